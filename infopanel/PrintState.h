#pragma once
// The view's print job: the firm lines, the page table, the device geometry,
// the fonts and the logo, and the drawing of a page (header with logo, title
// and dates, the map on page 1, the firm lines, the footer with the page
// number). The layout itself is PrintLayout's.
#include "infopanel/PrintLayout.h"
#include "platform/ui/print.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace infopanel
{
// What a job needs from its view at its start and for each page.
struct PrintInputs
{
    bool printMap = true;
    bool printFirms = true;
    const CBitmap* map = nullptr; // the map picture; null when there is none
    std::string programDir;       // the logo lies in its InfoPanelImages
    std::string dataDate;         // the active dataset's date, year.month.day
    std::function<std::tm()> today;
};

class PrintState
{
public:
    PrintState();
    ~PrintState();

    // Lays the job out for the device: fonts, logo, line height, geometry,
    // wrapping and the page table; sets the job's page range.
    void Begin(CPrintDC& dc, CPrintInfo& info, const PrintInputs& in);
    void PrintPage(CPrintDC& dc, const CPrintInfo& info, const PrintInputs& in);
    // Where the pieces of a page go with the current layout.
    PrintPagePlan Plan(CPrintDC& dc, int32_t page, const PrintInputs& in);
    // "Данные от ... | Дата печати ..." and "Страница N".
    static std::string DatesText(const PrintInputs& in);
    static std::string FooterText(int32_t page);

    std::vector<PrintLine> lines;
    PrintPageTable pages;
    int32_t paperWidth = 0;
    int32_t paperLength = 0;
    PrintGeometry geometry;
    PrintFontSizes fontSizes;
    CFont titleFont, textFont, boldFont, italicFont;
    CBitmap logo;
    int32_t pageCount = 0;

private:
    CFont* FontFor(PrintFont font);
    int32_t TextWidth(CPrintDC& dc, const std::string& text);
};
} // namespace infopanel
