/*
 * Holds one print job's state between Begin and the per-page calls. Begin builds the fonts, loads
 * the logo, measures the line height, computes the geometry, wraps the lines and fills the page
 * table. PrintPage then plans each page from that state and draws it. The lines must be filled
 * before Begin, and Begin must run before Plan or PrintPage, since the wrapping, the page table
 * and the geometry all come from it.
 */
#include "infopanel/PrintState.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"

#include <wx/image.h>
#include <wx/log.h>

#include <cmath>

namespace infopanel
{
namespace
{
constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kGrey = RGB(127, 127, 127);

RECT Rect(const PrintBox& b)
{
    return ui::MakeRect(b.x, b.y, b.x + b.width, b.y + b.height);
}

bool MakeFont(CFont& font, double size, bool bold, bool italic)
{
    font.DeleteObject();
    // The size is rounded and kept at least one pixel; the previous font is released first, so
    // Begin can rebuild the fonts for a new job.
    const int px = std::max(1, int(std::lround(size)));
    return font.CreateFont(-px, 0, 0, 0, bold ? 700 : 400, italic ? 1 : 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
}

// Measures firm lines with the job's fonts on the print device.
class DcMeasurer : public IPrintMeasurer
{
public:
    DcMeasurer(CPrintDC& dc, std::function<CFont*(PrintFont)> font) : dc_(dc), font_(std::move(font)) {}
    int FittingChars(const std::string& text, PrintFont font, int width) override
    {
        // The font is selected for every measurement because wrapping mixes fonts across lines.
        dc_.SelectObject(font_(font));
        return dc_.FittingChars(text, width);
    }

private:
    CPrintDC& dc_;
    std::function<CFont*(PrintFont)> font_;
};
} // namespace

PrintState::PrintState() = default;
PrintState::~PrintState() = default;

CFont* PrintState::FontFor(PrintFont font)
{
    switch (font)
    {
    case PrintFont::Title:
        return &titleFont;
    case PrintFont::Bold:
        return &boldFont;
    case PrintFont::Italic:
        return &italicFont;
    case PrintFont::Text:
        break;
    }
    // Text, and any value outside the switch, falls back to the text font.
    return &textFont;
}

int32_t PrintState::TextWidth(CPrintDC& dc, const std::string& text)
{
    dc.SelectObject(&textFont);
    // Measured with the text font and capped at the printable width, which keeps the right-aligned
    // boxes inside the page; a negative width counts as zero.
    return std::min<int32_t>(dc.GetTextExtent(text).cx, std::max(0, geometry.printableWidth));
}

std::string PrintState::DatesText(const PrintInputs& in)
{
    std::string today;
    // Without a today callback, or when formatting fails, the print date is left empty.
    if (in.today)
    {
        const std::tm t = in.today();
        char buf[32];
        if (std::strftime(buf, sizeof buf, "%d.%m.%Y", &t) > 0)
            today = buf;
    }
    return "Данные от " + FormatDateDMY(in.dataDate) + " | Дата печати " + today;
}

std::string PrintState::FooterText(int32_t page)
{
    return "Страница " + std::to_string(page);
}

void PrintState::Begin(CPrintDC& dc, CPrintInfo& info, const PrintInputs& in)
{
    paperWidth = info.paperWidth;
    paperLength = info.paperLength;
    fontSizes = FontSizesFor(info.logPixelsY);
    MakeFont(titleFont, fontSizes.title, true, false);
    MakeFont(textFont, fontSizes.text, false, false);
    MakeFont(boldFont, fontSizes.text, true, false);
    MakeFont(italicFont, fontSizes.text, false, true);

    // Dropped first, so a missing or unreadable file leaves no logo rather than the previous one;
    // wxLogNull silences wxWidgets' load errors.
    logo.DeleteObject();
    const std::string logoPath = in.programDir + "/InfoPanelImages/logo_print.bmp";
    if (paths::Exists(logoPath))
    {
        wxLogNull quiet;
        wxImage image;
        if (image.LoadFile(wxString::FromUTF8(paths::ToOs(logoPath)), wxBITMAP_TYPE_BMP) && image.IsOk())
            logo.FromImage(image);
    }

    dc.SelectObject(&textFont);
    PrintDevice device;
    device.horzRes = info.horzRes;
    device.vertRes = info.vertRes;
    device.paperWidth = info.paperWidth;
    // The line height is the extent height in the text font, which must be selected first; the
    // whole geometry scales from it.
    device.lineHeight = dc.GetTextExtent("ЩЙ").cy;
    if (in.map && !in.map->IsNull())
    {
        const SIZE size = in.map->GetSize();
        device.pictureWidth = size.cx;
        device.pictureHeight = size.cy;
    }
    device.printMap = in.printMap;
    device.printFirms = in.printFirms;
    geometry = ComputePrintGeometry(device);

    DcMeasurer measurer(dc, [this](PrintFont f) { return FontFor(f); });
    // Wrapping needs the geometry's width, and the page count needs the wrapped line count, so
    // these steps must run in this order.
    WrapPrintLines(lines, measurer, geometry.printableWidth);
    pageCount = PrintPageCount(pages, geometry, int32_t(lines.size()), in.printMap, in.printFirms);
    info.SetMinPage(1);
    // The maximum page is at least 1 even when no page was counted.
    info.SetMaxPage(UINT(std::max(pageCount, 1)));
}

PrintPagePlan PrintState::Plan(CPrintDC& dc, int32_t page, const PrintInputs& in)
{
    const SIZE logoSize = logo.IsNull() ? SIZE{0, 0} : logo.GetSize();
    // The map counts only when it is requested, present and not null; the dates and footer widths
    // are measured for right alignment.
    return PlanPrintPage(geometry, pages, page, in.printMap && in.map && !in.map->IsNull(), in.printFirms,
                         logoSize.cx, logoSize.cy, TextWidth(dc, DatesText(in)),
                         TextWidth(dc, FooterText(page)));
}

void PrintState::PrintPage(CPrintDC& dc, const CPrintInfo& info, const PrintInputs& in)
{
    const int32_t page = int32_t(info.m_nCurPage);
    const PrintPagePlan plan = Plan(dc, page, in);
    dc.SetBkMode(TRANSPARENT);
    // The background mode is transparent, so the title and the lines are filled white explicitly
    // before they are drawn.
    if (!logo.IsNull() && plan.logo.width > 0)
        dc.DrawPicture(logo, Rect(plan.logo), false);

    RECT rc = Rect(plan.title);
    dc.FillSolidRect(rc, kWhite);
    dc.SelectObject(&titleFont);
    dc.SetTextColor(kBlack);
    dc.DrawBoxText("Информация из ТарВикс", rc);

    dc.SelectObject(&textFont);
    dc.SetTextColor(kGrey);
    rc = Rect(plan.dates);
    dc.DrawBoxText(DatesText(in), rc);

    if (plan.map.width > 0 && in.map)
        dc.DrawPicture(*in.map, Rect(plan.map), plan.mapTurned);

    dc.SetTextColor(kBlack);
    for (const auto& [index, box] : plan.lines)
    {
        // Line indices outside the current lines are skipped.
        if (index < 0 || size_t(index) >= lines.size())
            continue;
        const PrintLine& line = lines[size_t(index)];
        rc = Rect(box);
        dc.FillSolidRect(rc, kWhite);
        dc.SelectObject(FontFor(FontOf(line)));
        dc.DrawBoxText(IndentedText(line), rc);
    }

    // The dates and footer both use the text font in grey.
    dc.SelectObject(&textFont);
    dc.SetTextColor(kGrey);
    rc = Rect(plan.footer);
    dc.DrawBoxText(FooterText(page), rc);
}
} // namespace infopanel
