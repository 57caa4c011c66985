/*
 * Computes hint-card geometry without drawing. HintPlacement picks a new card's corner from the
 * click's side of the window and an estimated height. LayoutHintCard measures the text through
 * IHintTextMeasure, widens and shifts the card to fit, then emits an ordered list of draw
 * operations together with hit regions for links and buttons. Rows are stacked with two running
 * boxes, the text box T and the white band B, and each section advances both before drawing.
 * Separate helpers build the tail triangles, clip the card at the window's top and left edges, and
 * derive a photo file name from a GUID id and a URL.
 */
#include "mapview/HintLayout.h"

#include "platform/base/cp1251.h"
#include "platform/ui/gdi.h"

#include <algorithm>

namespace
{
int Width(const IHintTextMeasure& m, const std::string& text, int font)
{
    // Widths are capped at 500, so a single long text cannot widen a card without bound.
    return std::min<int>(500, m.Measure(text, font).cx);
}

std::string At(const std::vector<std::string>& v, std::size_t i)
{
    // Missing entries read as empty, so street and house lists of different lengths never index
    // out of range.
    return i < v.size() ? v[i] : std::string();
}

std::string AddressLine(const HintCardData& d, std::size_t i)
{
    const std::string house = At(d.houseNames, i);
    return At(d.streetNames, i) + (house.empty() ? std::string() : " " + house);
}

void FillAddressLines(HintCardData& d)
{
    // A card without address lines gets one line from its single street and house fields.
    if (d.streetNames.empty())
    {
        d.streetNames.push_back(d.street);
        d.houseNames.push_back(d.house);
    }
}

// Text rectangle (x, y, w, h) of the rows, and the white band under them.
struct Box
{
    int x, y, w, h;
    RECT Rc() const { return ui::MakeRect(x, y, x + w, y + h); }
};
} // namespace

int HintEstimatedHeight(int type)
{
    if (type == kHintHouse)
        return 335;
    if (type == kHintStreet)
        return 110;
    if (IsHintStop(type))
        return 130;
    return 60;
}

POINT HintPlacement(int x, int y, int clientWidth, int clientHeight, int type, int defaultWidth)
{
    const int estimated = HintEstimatedHeight(type);
    POINT p;
    // The card goes to the side of the click with more room: 50 pixels right of a click in the
    // left half, otherwise its default width plus 50 to the left. Example: x 600 in an 800-wide
    // window with width 250 gives 300.
    p.x = double(x) <= double(clientWidth) / 2 ? x + 50 : x - defaultWidth - 50;
    // Clicks in the upper half put the card below, pulled up when the estimate overflows. A house
    // (335) clicked at y 300 of 600 would start at 350, ends past 600, so it starts at 600-335-5 =
    // 260.
    if (double(y) <= double(clientHeight) / 2)
    {
        p.y = y + 50;
        if (p.y + estimated > clientHeight)
            p.y = clientHeight - estimated - 5;
    }
    else
    {
        p.y = y - estimated - 50;
        // Above the click, a top that would be negative becomes 10.
        if (p.y < 0)
            p.y = 10;
    }
    return p;
}

int HintMeasureMaxLineWidth(const HintCardData& d, const IHintTextMeasure& m, int* titleWidth)
{
    int widest = 0;
    int title = 0;
    if (d.type == kHintDistrict)
        widest = Width(m, d.district, kHintTitleFont);
    else if (d.type == kHintSubdistrict)
        widest = Width(m, d.subdistrict, kHintTitleFont);
    else if (IsHintStop(d.type))
        widest = Width(m, d.name, kHintTitleFont);
    else
    {
        // For addresses the title width is the widest street-and-house line; for houses the
        // district row may raise it further.
        for (std::size_t i = 0; i < d.streetNames.size(); ++i)
            title = std::max(title, Width(m, AddressLine(d, i), kHintTitleFont));
        widest = title;
    }
    const bool house = d.type == kHintHouse, street = d.type == kHintStreet, stop = IsHintStop(d.type);
    if (house)
    {
        const int district = Width(m, "Район: ", kHintLabelFont) + Width(m, d.district, kHintValueFont);
        title = std::max(title, district);
        widest = std::max(widest, district);
    }
    if (house || street)
        widest = std::max(widest, Width(m, "Компьютерные сети: 888", kHintLabelFont));
    if (house && !d.nearestStopName.empty())
        widest = std::max(widest, Width(m, d.nearestStopType == 31 ? "Метро рядом: " : "Остановка рядом: ",
                                        kHintLabelFont) +
                                      Width(m, d.nearestStopName + "Ш", kHintValueFont));
    if (house || stop)
        widest = std::max(widest, Width(m, "Проехать отсюда  ::  сюда ", kHintLabelFont));
    if (stop)
        widest = std::max(widest, Width(m, "Показать маршруты ", kHintLabelFont));
    if (titleWidth)
        *titleWidth = title;
    return widest;
}

HintCardLayout LayoutHintCard(HintCardData d, const IHintTextMeasure& m, int left, int top, int width,
                              int viewWidth, POINT pointer, bool pinned)
{
    HintCardLayout L;
    const bool house = d.type == kHintHouse, street = d.type == kHintStreet, stop = IsHintStop(d.type);
    // The address lines are complete before they are measured.
    FillAddressLines(d);
    // Several lines that are one address written alike show once.
    if (house && d.streetNames.size() > 1 && !d.houseNames.empty() && !d.houseNames[0].empty() &&
        d.streetNames.size() == d.houseNames.size())
    {
        const std::string first = cp1251::Lower(d.streetNames[0] + d.houseNames[0]);
        bool same = true;
        for (std::size_t i = 1; i < d.streetNames.size() && same; ++i)
            same = cp1251::Lower(d.streetNames[i] + d.houseNames[i]) == first;
        if (same)
        {
            d.streetNames.resize(1);
            d.houseNames.resize(1);
        }
    }

    int titleWidth = 0;
    const int measured = HintMeasureMaxLineWidth(d, m, &titleWidth);
    // The title needs 70 pixels beyond its text. If the given width leaves under 10 pixels spare,
    // it becomes widest+11; for example, widest 240 with width 245 gives 251.
    const int widest = std::max(measured, titleWidth + 70);
    if (width - widest < 10)
        width = widest + 11;
    if (viewWidth < left + width + 50)
    {
        // A card ending within 50 pixels of the window's right edge moves left by the overshoot.
        // Example: left 700, width 260, view 900 gives a shift of 110 and a new left of 590.
        L.anchorShiftX = left + width - viewWidth + 50;
        left -= L.anchorShiftX;
    }
    const int right = left + width;
    const int cb = top + 20;
    L.left = left;
    L.top = top;
    L.width = width;
    // Regions not laid out below stay empty rectangles, so hit tests for links this card type
    // lacks never match.
    for (RECT& rc : L.regions)
        rc = RECT();
    L.regions[kRegionCaption] = ui::MakeRect(left, top, right, cb);
    L.regions[kRegionClose] = ui::MakeRect(right - 17, top + 3, right - 2, top + 19);
    L.regions[kRegionPin] = ui::MakeRect(right - 34, top + 3, right - 19, top + 19);

    auto op = [&L](HintDrawOp::Kind kind, RECT rc, std::string text = {}, int font = kHintValueFont,
                   COLORREF colour = 0)
    {
        HintDrawOp o;
        o.kind = kind;
        o.rect = rc;
        o.text = std::move(text);
        o.font = font;
        o.colour = colour;
        L.ops.push_back(std::move(o));
    };
    const RECT strip = L.regions[kRegionCaption];
    op(HintDrawOp::FillWhite, strip);
    op(HintDrawOp::Outline, strip, {}, 0, kHintBorder);
    op(HintDrawOp::Gradient, strip);
    op(HintDrawOp::CloseButton, ui::MakeRect(right - 17, top + 3, right - 2, top + 19),
       PtInRect(L.regions[kRegionClose], pointer) ? "active" : "normal");
    op(HintDrawOp::PinButton, ui::MakeRect(right - 34, top + 3, right - 19, top + 19),
       PtInRect(L.regions[kRegionPin], pointer) ? "active" : (pinned ? "pinned" : "normal"));

    const int n = int(d.streetNames.size());
    // Title band height: 13 pixels per line, 7 between lines, 28 padding, and 55 more for houses.
    // One line gives 41, or 96 for a house. FillAddressLines guarantees at least one line. T is
    // inset 5 pixels on each side and shares B's top and height.
    Box B{left, cb, width, 13 * n + 7 * (n - 1) + 28 + (house ? 55 : 0)};
    Box T{left + 5, cb, width - 10, B.h};
    op(HintDrawOp::FillWhite, B.Rc());

    std::vector<std::string> names = d.streetNames;
    // Districts, subdistricts and stops show one title from their own field instead of the address
    // lines; house numbers are still appended by index.
    if (d.type == kHintDistrict)
        names = {d.district};
    else if (d.type == kHintSubdistrict)
        names = {d.subdistrict};
    else if (stop)
        names = {d.name};
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const std::string houseNo = At(d.houseNames, i);
        const std::string line = names[i] + (houseNo.empty() ? std::string() : " " + houseNo);
        L.titleLines.push_back(line);
        op(HintDrawOp::Text,
           ui::MakeRect(left + 5, cb + 14 + 20 * int(i), right - 5, cb + 14 + 20 * int(i) + 13), line,
           kHintTitleFont, kHintGreen);
    }
    if (house)
    {
        op(HintDrawOp::Photo, ui::MakeRect(right - 69, cb + 6, right - 5, cb + 70));
        L.regions[kRegionPhoto] = ui::MakeRect(right - 70, cb + 6, right - 3, cb + 70);
        // addressText joins the first street and house with a space even when the house is empty.
        L.addressText = At(d.streetNames, 0) + " " + At(d.houseNames, 0);
    }
    if (house || street || stop)
        op(HintDrawOp::FillWhite, ui::MakeRect(left, B.y + B.h, right, B.y + B.h + 10));

    // A label in T, then its value or link right after it.
    auto labelled = [&](const std::string& label, const std::string& value, int linkRegion)
    {
        const SIZE ls = m.Measure(label, kHintLabelFont);
        const int lw = std::min<int>(500, ls.cx);
        op(HintDrawOp::Text, T.Rc(), label, kHintLabelFont, kHintGrey);
        const RECT valueRc = ui::MakeRect(T.x + lw, T.y, T.x + T.w, T.y + T.h);
        // With a negative linkRegion the value is plain green text. Otherwise it is blue, its
        // measured extent, centred vertically in T, becomes the link's hit region, and the hover
        // font is used while the pointer is inside.
        if (linkRegion < 0)
        {
            op(HintDrawOp::Text, valueRc, value, kHintValueFont, kHintGreen);
            return;
        }
        const SIZE vs = m.Measure(value, kHintLabelFont);
        const int vtop = T.y + (T.h - int(vs.cy)) / 2;
        const RECT region =
            ui::MakeRect(T.x + lw, vtop, T.x + lw + std::min<int>(500, vs.cx), vtop + int(vs.cy));
        L.regions[std::size_t(linkRegion)] = region;
        op(HintDrawOp::Text, valueRc, value, PtInRect(region, pointer) ? kHintLinkHoverFont : kHintValueFont,
           kHintBlue);
    };
    auto fill = [&] { op(HintDrawOp::FillWhite, B.Rc()); };

    if (stop)
    {
        // Each section moves T below the previous row and moves B to cover the new row, painting
        // it white before its text.
        T.y += T.h + 10;
        T.h = 15;
        B.y += B.h + 1;
        B.h = 24;
        fill();
        const SIZE s = m.Measure("Показать маршруты", kHintLabelFont);
        const int vtop = T.y + (T.h - int(s.cy)) / 2;
        const RECT region = ui::MakeRect(T.x, vtop, T.x + std::min<int>(500, s.cx), vtop + int(s.cy));
        L.regions[kRegionShowRoutes] = region;
        op(HintDrawOp::Text, T.Rc(), "Показать маршруты",
           PtInRect(region, pointer) ? kHintLinkHoverFont : kHintValueFont, kHintBlue);
    }
    if (house)
    {
        // House rows start 60 pixels higher, inside the band's extra 55, so the postal and
        // district rows sit beside the photo within the white already painted; hence they skip
        // fill().
        T.y += T.h + 10 - 60;
        T.h = 15;
        B.y += B.h + 1 - 60;
        B.h = 24;
        labelled("Почтовый индекс: ", d.postIndex, -1);
        T.y += T.h;
        B.y += B.h - 1;
        B.h = 16;
        labelled("Район: ", d.district, -1);
        T.y += T.h;
        B.y += B.h - 1;
        B.h = 16;
        fill();
        labelled("Этажность: ", std::to_string(d.levels), -1);
        if (!d.nearestStopName.empty())
        {
            T.y += T.h;
            B.y += B.h - 1;
            B.h = 16;
            fill();
            labelled(d.nearestStopType == 31 ? "Метро рядом: " : "Остановка рядом: ", d.nearestStopName,
                     kRegionNearestStop);
        }
    }
    if (house || street)
    {
        // Streets get a 10-pixel gap and taller bands because their counters follow the title
        // directly. A counter becomes a link only when its count is at least one.
        T.y += T.h + (street ? 10 : 0);
        T.h = 15;
        B.y += B.h + (street ? 1 : -1);
        B.h = street ? 24 : 16;
        fill();
        labelled("Организации: ", std::to_string(d.firmCount), d.firmCount >= 1 ? kRegionFirms : -1);
        T.y += T.h;
        B.y += B.h - 1;
        B.h = street ? 26 : 16;
        fill();
        labelled("Компьютерные сети: ", std::to_string(d.networkCount),
                 d.networkCount >= 1 ? kRegionNetworks : -1);
    }
    if (house || stop)
    {
        B.y += B.h - 1;
        B.h = 21;
        fill();
        // The separator sits 10 pixels below the last text row, and T then moves 20 pixels further
        // down to the route row.
        op(HintDrawOp::Separator, ui::MakeRect(left, T.y + T.h + 10, right, T.y + T.h + 10));
        T.y += 20 + T.h;
        T.h = 15;
        B.y += B.h - 1;
        B.h = 26;
        fill();
        int x = T.x;
        // Lays the route phrase out left to right, advancing x by each capped width, so the from
        // and to regions fall under their own words.
        auto piece = [&](const std::string& text, int font, COLORREF colour, int region)
        {
            const SIZE s = m.Measure(text, font);
            const int w = std::min<int>(500, s.cx);
            const int vtop = T.y + (T.h - int(s.cy)) / 2;
            if (region >= 0)
                L.regions[std::size_t(region)] = ui::MakeRect(x, vtop, x + w, vtop + int(s.cy));
            op(HintDrawOp::Text, ui::MakeRect(x, T.y, T.x + T.w, T.y + T.h), text, font, colour);
            x += w;
        };
        piece("Проехать ", kHintLabelFont, kHintGrey, -1);
        piece("отсюда", kHintValueFont, kHintBlue, kRegionFrom);
        piece(" :: ", kHintValueFont, kHintGrey, -1);
        piece("сюда", kHintValueFont, kHintBlue, kRegionTo);
    }
    const int bottom = B.y + B.h;
    op(HintDrawOp::Line, ui::MakeRect(left, top, left, bottom), {}, 0, kHintBorder);
    op(HintDrawOp::Line, ui::MakeRect(right, top, right, bottom), {}, 0, kHintBorder);
    op(HintDrawOp::Separator, ui::MakeRect(left, bottom, right, bottom));
    L.bottom = bottom;
    L.regions[kRegionCard] = ui::MakeRect(left, top, right, bottom);
    return L;
}

// Triangles join the anchor to the box edges that face it. From a corner zone, two triangles cover
// both facing edges; from beside one edge, a single triangle does. An anchor inside the box gives
// none. Example: an anchor left of and above the box joins the top edge (rt, lt) and the left edge
// (lt, lb).
std::vector<std::array<POINT, 3>> HintTailTriangles(POINT a, const RECT& box)
{
    auto pt = [](int x, int y)
    {
        POINT p;
        p.x = x;
        p.y = y;
        return p;
    };
    const int l = box.left, t = box.top, r = box.right, b = box.bottom;
    const POINT lt = pt(l, t), rt = pt(r, t), lb = pt(l, b), rb = pt(r, b);
    std::vector<std::array<POINT, 3>> out;
    if (a.x < l)
    {
        if (a.y < t)
            out = {{a, rt, lt}, {a, lt, lb}};
        else if (a.y > b)
            out = {{a, lt, lb}, {a, lb, rb}};
        else
            out = {{a, lt, lb}};
    }
    else if (a.x > r)
    {
        if (a.y < t)
            out = {{a, rb, rt}, {a, rt, lt}};
        else if (a.y > b)
            out = {{a, lb, rb}, {a, rb, rt}};
        else
            out = {{a, rb, rt}};
    }
    else if (a.y < t)
        out = {{a, rt, lt}};
    else if (a.y > b)
        out = {{a, rb, lb}};
    return out;
}

HintVisiblePart HintVisible(int left, int top, int width, int height)
{
    HintVisiblePart v;
    // Only a negative left or top is cut, and the source origin moves by the hidden amount.
    // Example: left -30 and width 200 show 170 pixels from srcX 30 at x 0. The right and bottom
    // edges are not clipped here.
    v.width = left < 0 ? width + left : width;
    v.height = top < 0 ? height + top : height;
    v.srcX = width - v.width;
    v.srcY = height - v.height;
    v.x = left < 0 ? 0 : left;
    v.y = top < 0 ? 0 : top;
    return v;
}

std::string HintObjectGuid(const std::string& objectId)
{
    std::string id = objectId;
    // A braced id must be exactly 38 characters; the result always carries braces and keeps the
    // original letter case.
    if (id.size() == 38 && id.front() == '{' && id.back() == '}')
        id = id.substr(1, 36);
    if (id.size() != 36)
        return {};
    for (std::size_t i = 0; i < id.size(); ++i)
    {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return {};
    }
    return "{" + id + "}";
}

std::string HintPhotoFileName(const std::string& folder, const std::string& objectId, int index,
                              const std::string& url)
{
    const std::string id = HintObjectGuid(objectId);
    if (id.empty() || index < 0)
        return {};
    // The extension comes from the URL's path only.
    std::string path = url;
    // With a scheme, the path starts at the first slash after the host, and a host-only URL leaves
    // an empty path and so "jpg". Query and fragment are cut off before the extension is sought.
    if (const std::size_t scheme = path.find("://"); scheme != std::string::npos)
    {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t lastSlash = path.find_last_of('/');
    const std::string file = path.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1);
    std::string ext = "jpg";
    if (const std::size_t dot = file.find_last_of('.'); dot != std::string::npos)
    {
        const std::string e = cp1251::Lower(file.substr(dot + 1));
        // Only these five are accepted, compared in lower case: "/a/B.PNG?x=1" gives "png" and
        // "/a/b.webp" gives "jpg".
        for (const char* known : {"jpg", "jpeg", "png", "gif", "bmp"})
            if (e == known)
                ext = e;
    }
    std::string dir = folder;
    // A slash is added only to a non-empty folder, so an empty folder yields a bare name such as
    // "{GUID}_0.jpg".
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + id + "_" + std::to_string(index) + "." + ext;
}
