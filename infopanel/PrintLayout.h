#pragma once
// Layout of printed pages: the firm lines, their wrapping to the printable
// width, the page table, the page geometry (margins, map room, the map turned
// when it alone is printed) and where each piece of a page goes. Pure: text is
// measured through IPrintMeasurer, so the layout runs without a printer.
#include "core/Records.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace infopanel
{
// One line of firm text.
struct PrintLine
{
    std::string text;
    bool bold = false;
    bool italic = false;
    int32_t indent = 0; // spaces put in front of the text
    bool operator==(const PrintLine&) const = default;
};

enum class PrintFont
{
    Title,
    Text,
    Bold,
    Italic,
};

// The font a firm line is measured and drawn with.
PrintFont FontOf(const PrintLine& line);
// The text of a line as drawn: indent spaces + text.
std::string IndentedText(const PrintLine& line);

// Measures text on the print device.
class IPrintMeasurer
{
public:
    virtual ~IPrintMeasurer() = default;
    // How many leading characters of text fit into width device pixels.
    virtual int FittingChars(const std::string& text, PrintFont font, int width) = 0;
};

// Font sizes in device pixels for a device of dpiY dots per inch.
struct PrintFontSizes
{
    double title = 0;
    double text = 0;
};
PrintFontSizes FontSizesFor(int dpiY);

// Work-time line of a day map (1 Monday .. 7 Sunday).
std::string BuildWorktimeText(std::map<int32_t, DayHours> days);
// Appends the lines of one firm read with its full record.
void AppendFirmPrintLines(const FirmCard& firm, std::vector<PrintLine>& lines);

// Splits every line that does not fit into width at the last space that
// fits; a line without such a space is cut where it stops fitting. Added lines
// keep flags and indent and are wrapped in their turn. Always terminates.
void WrapPrintLines(std::vector<PrintLine>& lines, IPrintMeasurer& measurer, int width);

// Page number -> (first line, end line).
using PrintPageTable = std::map<int32_t, std::pair<int32_t, int32_t>>;
// Fills the page table from `page` on and returns the number of pages from
// there. A page that no line fits on still takes one line, so it ends.
int32_t PaginatePrintLines(PrintPageTable& table, int32_t lineCount, int32_t page, int32_t firstLine,
                           int32_t top, int32_t bottom, int32_t mapHeight, int32_t lineHeight, int32_t gap);

// What the geometry is computed from.
struct PrintDevice
{
    int32_t horzRes = 0;    // device pixels
    int32_t vertRes = 0;    // device pixels
    int32_t paperWidth = 0; // tenths of a millimetre
    int32_t lineHeight = 0; // device pixels
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    bool printMap = true;
    bool printFirms = true;
};

struct PrintGeometry
{
    int32_t margin = 0;
    int32_t printableWidth = 0;
    int32_t printableHeight = 0;
    int32_t lineHeight = 0;
    int32_t lineGap = 0;
    int32_t contentTop = 0;
    int32_t contentBottom = 0;
    int32_t mapRoom = 0;
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    double mapScale = 0;
    bool pictureLandscape = false;
    bool paperLandscape = false;
    // The map alone is printed a quarter turn when picture and paper differ.
    bool mapTurned = false;
};
PrintGeometry ComputePrintGeometry(const PrintDevice& device);

// Number of pages of a job.
int32_t PrintPageCount(PrintPageTable& table, const PrintGeometry& g, int32_t lineCount, bool printMap,
                       bool printFirms);

struct PrintBox
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PrintBox&) const = default;
};

// Where the pieces of one page go.
struct PrintPagePlan
{
    PrintBox logo; // empty without a logo
    PrintBox title;
    PrintBox dates;
    PrintBox map; // empty when the page has no map
    bool mapTurned = false;
    std::vector<std::pair<int32_t, PrintBox>> lines; // line index, box
    PrintBox footer;
};
// logoWidth/logoHeight: the logo picture's size (0 when none); datesWidth and
// footerWidth: the measured widths of the two grey texts.
PrintPagePlan PlanPrintPage(const PrintGeometry& g, const PrintPageTable& table, int32_t page, bool printMap,
                            bool printFirms, int32_t logoWidth, int32_t logoHeight, int32_t datesWidth,
                            int32_t footerWidth);
} // namespace infopanel
