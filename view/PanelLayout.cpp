/*
 * Lays out the search band, the mode buttons and the side panel as plain rectangles.
 * LayoutSidePanel picks a builder by mode, and each builder stacks its controls downward from
 * fixed offsets. Each builder gives the height left over to one stretching area (the info panel or
 * the route page) and puts the banner, when there are banners, at the bottom. Places a builder
 * does not set stay hidden with an empty rectangle.
 */
#include "view/PanelLayout.h"

#include <cstddef>

namespace layout
{
namespace
{
const int kCostCaption = 15; // height of a cost input's caption

RECT R(int x, int y, int w, int h)
{
    return RECT{x, y, x + w, y + h};
}

Place Show(int x, int y, int w, int h)
{
    return Place{true, R(x, y, w, h)};
}

// Banner area and banner picture height.
void Banner(const SidePanelInput& in, int& area, int& height)
{
    area = in.hasBanners ? 90 : 0;
    height = in.hasBanners ? 77 : 0;
}

void PlaceBanner(SidePanel& out, const SidePanelInput& in, int y)
{
    // The 292 x 77 picture is centred in the 317-wide, 90-high banner area: x = 25 / 2 + 1 = 13,
    // and the y offset is 13 / 2 + 1 = 7.
    if (in.hasBanners)
        out.banner = Show((kPanelWidth - 292) / 2 + 1, y + (90 - 77) / 2 + 1, 292, 77);
}

void ListPanel(SidePanel& out, const SidePanelInput& in)
{
    int area = 0, bannerHeight = 0;
    Banner(in, area, bannerHeight);
    const int paginator = in.paginatorShown ? 33 : 0;
    out.caption = Show(0, 40, 316, 24);
    int y = 64;
    // Mode 1 frames the caption and adds a 42-pixel row with an edit and its button above the info
    // panel.
    if (in.mode == 1)
    {
        out.captionFrame = true;
        out.networkEdit = Show(10, y + 11, 255, 20);
        out.networkButton = Show(273, y + 10, 17, 20);
        y += 42;
    }
    // The info panel takes what the paginator, the banner area and the rows above leave: height
    // 600 with paginator, banners and mode 1 gives 600 - 33 - 90 - 106 = 371.
    const int h = in.height - paginator - area - y;
    out.infoPanel = Show(0, y, kPanelWidth, h);
    y += h;
    if (in.paginatorShown)
    {
        out.paginator = Show(0, y, kPanelWidth, paginator);
        y += paginator;
    }
    PlaceBanner(out, in, y);
    // History buttons show only in mode 0.
    out.historyButtons = in.mode == 0;
    out.width = kPanelWidth;
}

void FavoritesPanel(SidePanel& out, const SidePanelInput& in)
{
    int area = 0, bannerHeight = 0;
    Banner(in, area, bannerHeight);
    out.addGroup = Show(5, 45, 94, 24);
    out.deleteGroup = Show(95, 45, 94, 24);
    out.renameGroup = Show(188, 45, 94, 24);
    out.favoritesTree = Show(5, 74, 295, 140);
    out.caption = Show(0, 219, 316, 24);
    const int h = in.height - 243 - area;
    out.infoPanel = Show(0, 243, kPanelWidth, h);
    PlaceBanner(out, in, 243 + h);
    out.width = kPanelWidth;
}

void TransportPanel(SidePanel& out, const SidePanelInput& in)
{
    int area = 0, bannerHeight = 0;
    Banner(in, area, bannerHeight);
    // A negative row count gives no rows.
    out.rows.assign(std::size_t(in.routePointRows > 0 ? in.routePointRows : 0), {});
    out.transportCaption = Show(0, 40, 316, 24);
    int y = 64;
    if (in.transportSubPanel == 1)
    {
        out.routeSearchCaption = Show(0, 64, 316, 24);
        y = 88;
    }
    y += 15;
    if (in.transportSubPanel == 1)
    {
        for (auto& row : out.rows)
        {
            row[0] = Show(5, y, 20, 20);
            row[1] = Show(30, y, 225, 20);
            row[2] = Show(260, y, 20, 20);
            y += 22;
        }
        y += 10;
        out.newSearchLink = Show(65, y, 80, 20);
        out.addPointLink = Show(155, y, 130, 20);
        y += 25;
        if (in.hasTransport)
        {
            out.publicRadio = Show(5, y, 220, 15);
            y += 15;
        }
        out.carRadio = Show(5, y, 220, 15);
        y += 15;
        out.taxiRadio = Show(5, y, 220, 15);
        y += 15;
        // Each cost input has its caption above it: a filled input no longer
        // shows its prompt.
        auto cost = [&](std::size_t i, int x)
        {
            out.costCaptions[i] = Show(x, y, 120, kCostCaption);
            out.costFields[i] = Show(x, y + kCostCaption, 120, 20);
        };
        // Route kind 2 shows cost inputs 0 to 2 on two lines, kind 1 shows inputs 3 and 4 on one
        // line, and any other kind shows none. Each line takes caption 15 + field 20 + gap 5 = 40
        // pixels.
        if (in.routeKind == 2)
        {
            y += 5;
            cost(0, 5);
            cost(1, 130);
            y += kCostCaption + 25;
            cost(2, 5);
            y += kCostCaption + 25;
        }
        else if (in.routeKind == 1)
        {
            y += 5;
            cost(3, 5);
            cost(4, 130);
            y += kCostCaption + 25;
        }
        y += 5;
        out.findButton = Show(200, y, 80, 25);
        y += 30;
    }
    else
    {
        // Undoes the 15-pixel gap added above, so the edit row sits at 64, as in the list panel's
        // mode 1.
        y -= 15;
        out.transportEdit = Show(10, y + 11, 255, 20);
        out.transportButton = Show(273, y + 10, 17, 20);
        y += 42;
    }
    int h = in.height - y - area;
    // Only sub-panel 0 reserves 24 pixels under the route page, for the route-search caption
    // placed below it.
    if (in.transportSubPanel == 0)
        h -= 24;
    out.routeHtml = Show(0, y, kPanelWidth, h);
    y += h;
    if (in.transportSubPanel == 0)
    {
        out.routeSearchCaption = Show(0, y, 316, 24);
        y += 24;
    }
    PlaceBanner(out, in, y);
    out.width = kPanelWidth;
}
} // namespace

SearchBar LayoutSearchBar(int width, bool siteUserLoggedIn)
{
    SearchBar b;
    b.what = R(45, 8, 300, 22);
    b.where = R(390, 8, 300, 22);
    b.search = R(708, 6, 26, 27);
    // The right-hand group is anchored at a = width - 102, or width - 46 when nobody is logged in.
    // Login and site-user share the left edge a - 10, and only one of them is shown. Example:
    // width 1200, logged in, gives a = 1098 and help at 1057.
    const int a = width + (siteUserLoggedIn ? 0 : 56) - 102;
    b.dataset = R(a - 268, 8, 150, 22);
    b.updates = R(a - 103, 6, 26, 27);
    b.settings = R(a - 72, 6, 26, 27);
    b.help = R(a - 41, 6, 26, 27);
    b.siteUser = R(a - 10, 6, 102, 27);
    b.login = R(a - 10, 6, 46, 27);
    b.siteUserShown = siteUserLoggedIn;
    return b;
}

std::array<RECT, 6> LayoutModeButtons(int x)
{
    return {R(x, 41, 140, 23),       R(x + 140, 41, 83, 23),  R(x + 223, 41, 145, 23),
            R(x + 368, 41, 107, 23), R(x + 475, 41, 175, 23), R(x + 650, 41, 95, 23)};
}

SidePanel LayoutSidePanel(const SidePanelInput& in)
{
    SidePanel out;
    if (!in.shown)
        return out;
    if (in.mode == 3)
        TransportPanel(out, in);
    else if (in.mode == 4)
        FavoritesPanel(out, in);
    else
        ListPanel(out, in);
    return out;
}
} // namespace layout
