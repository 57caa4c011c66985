/*
 * Turns firm records into printable lines and places them on pages. AppendFirmPrintLines builds
 * indented, styled lines per firm, and WrapPrintLines splits them against the printable width
 * through the measurer. PaginatePrintLines fills a page table of line ranges from the geometry
 * that ComputePrintGeometry derives from the device, and PlanPrintPage maps one page's range and
 * header pieces to boxes. Lines must be wrapped before paginating, because wrapping changes the
 * line count, and the table and geometry must exist before a page is planned.
 */
#include "infopanel/PrintLayout.h"

#include <algorithm>
#include <cmath>

namespace infopanel
{
namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string TrimBlank(const std::string& s)
{
    // Narrows from both ends; an all-blank string gives an empty result.
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Drops the separators a list leaves at its end.
std::string TrimListEnd(std::string s)
{
    // Strips any mix of trailing commas and spaces, so "a, b, " becomes "a, b"; the builders below
    // append ", " after every item and rely on this.
    while (!s.empty() && (s.back() == ',' || s.back() == ' '))
        s.pop_back();
    return s;
}

template <class T, class F> std::string Join(const std::vector<T>& items, F text)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + text(items[i]);
    return out;
}

std::string ContactsText(const std::vector<CTextPair>& phones, const std::vector<CTextPair>& faxes)
{
    std::string text;
    if (!phones.empty())
    {
        text += "тел. ";
        for (const CTextPair& p : phones)
            text += p.first + ", ";
        // Faxes are listed only when there are phones, so a record with faxes but no phones yields
        // an empty string.
        if (!faxes.empty())
        {
            text += "факс ";
            for (const CTextPair& f : faxes)
                text += f.first + ", ";
        }
    }
    return TrimListEnd(text);
}

void Add(std::vector<PrintLine>& lines, std::string text, int32_t indent, bool bold = false,
         bool italic = false)
{
    PrintLine line;
    line.text = std::move(text);
    line.indent = indent;
    line.bold = bold;
    line.italic = italic;
    lines.push_back(std::move(line));
}

void AddWorktime(std::vector<PrintLine>& lines, const std::map<int32_t, DayHours>& days, int32_t indent)
{
    // BuildWorktimeText leaves a trailing ", " that is trimmed here; an empty day map adds no
    // line.
    if (!days.empty())
        Add(lines, TrimListEnd(BuildWorktimeText(days)), indent);
}
} // namespace

PrintFont FontOf(const PrintLine& line)
{
    return line.bold ? PrintFont::Bold : (line.italic ? PrintFont::Italic : PrintFont::Text);
}

std::string IndentedText(const PrintLine& line)
{
    // Negative indents become no spaces, and the count is capped at 1000.
    return std::string(size_t(std::clamp(line.indent, 0, 1000)), ' ') + line.text;
}

PrintFontSizes FontSizesFor(int dpiY)
{
    PrintFontSizes sizes;
    // Example: at 600 dpi the text size is 120 × 1.43 × 600 / 1200 = 85.8 pixels and the title
    // 85.8 × 1.33 ≈ 114.1.
    sizes.text = 120.0 * 1.43 * double(dpiY) / 1200.0;
    sizes.title = sizes.text * 1.33;
    return sizes;
}

std::string BuildWorktimeText(std::map<int32_t, DayHours> days)
{
    // Index 0 is unused so day numbers index the table directly; days outside 1..7 are printed as
    // their number.
    static const char* const kNames[] = {"", "пн.", "вт.", "ср.", "чт.", "пт.", "сб.", "вс."};
    auto name = [](int32_t day)
    { return day >= 1 && day <= 7 ? std::string(kNames[day]) : std::to_string(day); };
    std::string out;
    const std::string* previous = nullptr;
    for (const auto& [day, hours] : days)
    {
        // The map is ordered by day, so a run starts at the first day or where a day's text
        // differs from the previous day's; the other days are skipped.
        const bool runStart = !previous || *previous != hours.text;
        previous = &hours.text;
        if (!runStart)
            continue;
        int32_t first = day, last = day;
        bool seen = false;
        // The range printed runs from the first to the last day in the whole map whose text equals
        // this one.
        for (const auto& [other, otherHours] : days)
        {
            if (otherHours.text != hours.text)
                continue;
            if (!seen)
                first = other;
            last = other;
            seen = true;
        }
        out += first == last ? name(first) : name(first) + "-" + name(last);
        std::string text = hours.text;
        // Trailing periods are dropped, so days 1 to 5 with "9-18." and day 6 with "10-15" give
        // the Monday-Friday range with "9-18", then Saturday with "10-15", each followed by ", ".
        while (!text.empty() && text.back() == '.')
            text.pop_back();
        out += " " + text + ", ";
    }
    return out;
}

void AppendFirmPrintLines(const FirmCard& firm, std::vector<PrintLine>& lines)
{
    // Each firm gets its name in bold at indent 0, then italic rubrics, phones, sites and emails
    // at indent 4, then services and offices with their details at indent 6.
    Add(lines, firm.name, 0, true);
    if (!firm.rubrics.empty())
        Add(lines, "Рубрики: " + Join(firm.rubrics, [](const RubricRecord& r) { return r.name; }), 4, false,
            true);
    if (!firm.phones.empty())
        Add(lines, "Тел. " + Join(firm.phones, [](const CTextPair& p) { return p.first; }), 4);
    if (!firm.sites.empty())
        Add(lines, "Сайт: " + Join(firm.sites, [](const WebAddress& w) { return w.http; }), 4);
    if (!firm.emails.empty())
        Add(lines, "Email: " + Join(firm.emails, [](const CTextPair& p) { return p.first; }), 4);
    // Services are read from index 1 on. A service's name and contacts are shown only when it has
    // phones, while its work time is added either way.
    for (size_t i = 1; i < firm.services.size(); ++i)
    {
        const ServiceRecord& s = firm.services[i];
        if (!s.phones.empty())
        {
            Add(lines, s.name, 4);
            Add(lines, ContactsText(s.phones, s.faxes), 6);
        }
        AddWorktime(lines, s.dayHours, 6);
    }
    for (const OfficeRecord& office : firm.offices)
    {
        // Offices flagged as main are skipped. The others show their address text, then the room
        // after a comma, then the name in parentheses.
        if (office.isMain == 1)
            continue;
        std::string address = office.addressText;
        if (!office.room.empty())
            address += ", " + office.room;
        if (!office.name.empty())
            address += " (" + office.name + ")";
        Add(lines, address, 4);
        if (!office.phones.empty())
            Add(lines, ContactsText(office.phones, office.faxes), 6);
        AddWorktime(lines, office.dayHours, 6);
        for (const ServiceRecord& s : office.services)
        {
            // Services marked as office contacts are left out. A named service without phones
            // prints just its name, and an unnamed one without phones produces an empty text and
            // no line.
            if (s.isOfficeContact != 0)
                continue;
            std::string text = s.name.empty() ? std::string() : s.name + " - ";
            text = TrimListEnd(text + ContactsText(s.phones, s.faxes));
            if (!s.name.empty() && s.phones.empty())
                text = s.name;
            if (!text.empty())
                Add(lines, text, 6);
            AddWorktime(lines, s.dayHours, 6);
        }
    }
    // An empty line closes each firm and separates it from the next.
    Add(lines, std::string(), 0);
}

void WrapPrintLines(std::vector<PrintLine>& lines, IPrintMeasurer& measurer, int width)
{
    // Indexing is used rather than iterators because the insert below grows the vector; each
    // inserted remainder is visited next and wrapped again if it is still too long.
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string text = IndentedText(lines[i]);
        const size_t indent = text.size() - lines[i].text.size();
        const int fit = measurer.FittingChars(text, FontOf(lines[i]), width);
        // A negative count, or one covering the whole text, means the line fits and stays as it
        // is.
        if (fit < 0 || size_t(fit) >= text.size())
            continue;
        const std::string whole = TrimBlank(lines[i].text);
        // A line of only blanks is left unchanged.
        if (whole.empty())
            continue;
        std::string head, tail;
        // The last space that fits, outside the indent.
        const size_t p = text.rfind(' ', size_t(fit));
        // Example: with indent 0, text "ab cd" and fit 3, the space at index 2 gives head "ab" and
        // tail "cd".
        if (p != std::string::npos && p >= indent)
        {
            head = TrimBlank(text.substr(0, p));
            tail = TrimBlank(text.substr(p));
        }
        // No such space, or one that leaves nothing before it: cut where the
        // text stops fitting, at least one character, so every split shortens.
        if (head.empty() || tail.size() >= whole.size())
        {
            // The cut is counted within the unindented text, so indent 4 with fit 10 cuts after 6
            // characters; a fit that ends inside the indent still cuts one character.
            const size_t cut = std::max<size_t>(1, size_t(fit) > indent ? size_t(fit) - indent : 0);
            head = TrimBlank(whole.substr(0, cut));
            tail = TrimBlank(whole.substr(std::min(cut, whole.size())));
        }
        lines[i].text = head;
        // A tail of only blanks adds no line.
        if (tail.empty())
            continue;
        // The remainder keeps the line's font flags and indent.
        PrintLine rest = lines[i];
        rest.text = tail;
        lines.insert(lines.begin() + std::ptrdiff_t(i) + 1, std::move(rest));
    }
}

int32_t PaginatePrintLines(PrintPageTable& table, int32_t lineCount, int32_t page, int32_t firstLine,
                           int32_t top, int32_t bottom, int32_t mapHeight, int32_t lineHeight, int32_t gap)
{
    // Starting at page 1 resets the table; a later start keeps the earlier pages.
    if (page == 1)
        table.clear();
    const int32_t startPage = page;
    // Each line takes its height plus the gap, summed in 64 bits. Example: with top 100, bottom
    // 400, height 40 and gap 10, lines end at 150 through 400, so six fit and the seventh opens
    // the next page.
    const int64_t step = int64_t(lineHeight) + gap;
    for (;;)
    {
        int64_t y = top;
        // Only page 1 reserves room for a map: its height plus one gap.
        const bool mapOnPage = page == 1 && mapHeight != 0;
        if (mapOnPage)
            y += int64_t(mapHeight) + gap;
        int32_t end = firstLine;
        bool full = false;
        for (; end < lineCount; ++end)
        {
            y += step;
            if (y > bottom)
            {
                full = true;
                break;
            }
        }
        // Paper too small for a single line: the line goes on the page anyway.
        if (full && end == firstLine && !mapOnPage)
        {
            ++end;
            full = end < lineCount;
        }
        // Each page records the half-open range [first, end). A page 1 filled by the map alone
        // records an empty range, and page 2 has no map, so its forced line keeps the loop
        // advancing. With no lines at all, one empty page is recorded and 1 is returned.
        table[page] = {firstLine, end};
        if (!full)
            return page - startPage + 1;
        firstLine = end;
        ++page;
    }
}

PrintGeometry ComputePrintGeometry(const PrintDevice& d)
{
    PrintGeometry g;
    // The margin is 127 tenths of a millimetre converted to device pixels: 4800 pixels across 2100
    // tenths gives 4800 / 2100 × 127 ≈ 290. A zero paper width gives no margin.
    g.margin = d.paperWidth > 0 ? int32_t(double(d.horzRes) / d.paperWidth * 127.0) : 0;
    g.printableWidth = d.horzRes - 2 * g.margin;
    g.printableHeight = d.vertRes - 2 * g.margin;
    g.lineHeight = d.lineHeight;
    g.lineGap = d.lineHeight / 4;
    // Content starts three lines below the top margin and ends three lines above the bottom one;
    // the map may use the height minus four lines.
    g.contentTop = 3 * d.lineHeight + g.margin;
    g.contentBottom = d.vertRes - g.margin - 3 * d.lineHeight;
    g.mapRoom = d.vertRes - 2 * g.margin - 4 * d.lineHeight;
    const double pw = d.pictureWidth, ph = d.pictureHeight;
    g.pictureLandscape = d.pictureHeight < d.pictureWidth;
    g.paperLandscape = g.printableWidth > g.printableHeight;
    // Without a picture size, the map fields stay zero.
    if (pw <= 0 || ph <= 0)
        return g;
    g.mapTurned = d.printMap && !d.printFirms && g.pictureLandscape != g.paperLandscape;
    if (!g.mapTurned)
    {
        // The scale is the smaller of the width and height ratios, so the picture fits both: a
        // 1000 × 500 picture in a 4000 × 3000 room scales by 4 to 4000 × 2000. A turned map swaps
        // the picture's sides before this.
        g.mapScale = std::min(g.printableWidth / pw, g.mapRoom / ph);
        g.mapHeight = int32_t(ph * g.mapScale);
        g.mapWidth = int32_t(pw * g.mapScale);
    }
    else
    {
        g.mapScale = std::min(g.printableWidth / ph, g.mapRoom / pw);
        g.mapHeight = int32_t(pw * g.mapScale);
        g.mapWidth = int32_t(ph * g.mapScale);
    }
    g.mapHeight = std::max(g.mapHeight, 0);
    g.mapWidth = std::max(g.mapWidth, 0);
    return g;
}

int32_t PrintPageCount(PrintPageTable& table, const PrintGeometry& g, int32_t lineCount, bool printMap,
                       bool printFirms)
{
    const int32_t pages = PaginatePrintLines(table, lineCount, 1, 0, g.contentTop, g.contentBottom,
                                             printMap ? g.mapHeight : 0, g.lineHeight, g.lineGap);
    // When only the map is printed the job has one page whatever the table holds, but the table is
    // filled either way.
    return printMap && !printFirms ? 1 : pages;
}

PrintPagePlan PlanPrintPage(const PrintGeometry& g, const PrintPageTable& table, int32_t page, bool printMap,
                            bool printFirms, int32_t logoWidth, int32_t logoHeight, int32_t datesWidth,
                            int32_t footerWidth)
{
    PrintPagePlan plan;
    int32_t logoDrawn = 0;
    if (logoWidth > 0 && logoHeight > 0)
    {
        // The logo is drawn 1.8 lines tall with its aspect kept: a 300 × 100 picture at line
        // height 50 becomes 90 tall and 270 wide.
        const int32_t h = int32_t(g.lineHeight * 1.8);
        logoDrawn = int32_t(double(logoWidth) / logoHeight * h);
        plan.logo = {g.margin, g.margin, logoDrawn, h};
    }
    // The title begins a line height behind the drawn logo.
    const int32_t titleX = g.margin + (logoDrawn > 0 ? logoDrawn + g.lineHeight : 0);
    plan.title = {titleX, g.margin, g.printableWidth, g.lineHeight};
    plan.dates = {g.printableWidth + g.margin - datesWidth, g.margin, datesWidth, g.lineHeight};
    // The body starts where contentTop does. On page 1 the map sits two lines below the margin and
    // pushes the lines down by its height plus a gap.
    int32_t y = 3 * g.lineHeight + g.margin;
    if (page == 1 && printMap && g.mapWidth > 0 && g.mapHeight > 0)
    {
        plan.map = {g.margin, g.margin + 2 * g.lineHeight, g.mapWidth, g.mapHeight};
        plan.mapTurned = g.mapTurned;
        y += g.mapHeight + g.lineGap;
    }
    const auto range = table.find(page);
    // A page missing from the table, or a job without firms, gets no line boxes.
    if (printFirms && range != table.end())
    {
        for (int32_t i = range->second.first; i < range->second.second; ++i)
        {
            plan.lines.push_back({i, {g.margin, y, g.printableWidth, g.lineHeight}});
            y += g.lineHeight + g.lineGap;
        }
    }
    // The dates and footer are right-aligned to the printable area's right edge; the footer sits
    // on the last line above the bottom margin.
    plan.footer = {g.printableWidth + g.margin - footerWidth, g.printableHeight + g.margin - g.lineHeight,
                   footerWidth, g.lineHeight};
    return plan;
}
} // namespace infopanel
