// Rectangles of the main view's search band, mode buttons and side panel.
#include <gtest/gtest.h>

#include "view/PanelLayout.h"

using namespace layout;

namespace
{
RECT R(int x, int y, int w, int h)
{
    // Turns x, y, width and height into a RECT, so R(0, 40, 316, 24) spans 0..316 across and
    // 40..64 down.
    return RECT{x, y, x + w, y + h};
}

void ExpectPlace(const Place& p, const RECT& rc, const char* what)
{
    // A place must be shown and have all four edges equal; what names the place in a failure.
    EXPECT_TRUE(p.shown) << what;
    EXPECT_EQ(p.rc.left, rc.left) << what;
    EXPECT_EQ(p.rc.top, rc.top) << what;
    EXPECT_EQ(p.rc.right, rc.right) << what;
    EXPECT_EQ(p.rc.bottom, rc.bottom) << what;
}
} // namespace

TEST(PanelLayout, SearchBandMovesLeftWhenASiteUserIsLoggedIn)
{
    // Four buttons sit 56 pixels further left when the site user is logged in, which leaves room
    // for the site user button that then ends 10 pixels before the edge.
    const SearchBar out = LayoutSearchBar(1300, false);
    EXPECT_EQ(out.what.left, 45);
    EXPECT_EQ(out.where.left, 390);
    EXPECT_EQ(out.search.left, 708);
    // a = 1300 + 56 - 102 = 1254.
    EXPECT_EQ(out.dataset.left, 1254 - 268);
    EXPECT_EQ(out.help.left, 1254 - 41);
    EXPECT_FALSE(out.siteUserShown);
    EXPECT_EQ(out.login.right, 1300 - 10); // the last button ends 10 pixels before the edge
    const SearchBar in = LayoutSearchBar(1300, true);
    EXPECT_TRUE(in.siteUserShown);
    EXPECT_EQ(in.siteUser.right, 1300 - 10);
    for (auto [a, b] : {std::pair{out.dataset, in.dataset}, std::pair{out.updates, in.updates},
                        std::pair{out.settings, in.settings}, std::pair{out.help, in.help}})
        EXPECT_EQ(a.left - b.left, 56);
}

TEST(PanelLayout, ModeButtonsFollowThePanelEdge)
{
    const std::array<RECT, 6> at317 = LayoutModeButtons(317), at0 = LayoutModeButtons(0);
    // Each left offset is the previous offset plus its width (0 + 140 = 140, 140 + 83 = 223, up to
    // 475 + 175 = 650), so the buttons touch, and the whole row moves with the panel edge, all
    // between 41 and 64.
    const int lefts[6] = {0, 140, 223, 368, 475, 650}, widths[6] = {140, 83, 145, 107, 175, 95};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(at0[size_t(i)].left, lefts[i]);
        EXPECT_EQ(at317[size_t(i)].left, 317 + lefts[i]);
        EXPECT_EQ(at317[size_t(i)].right - at317[size_t(i)].left, widths[i]);
        EXPECT_EQ(at317[size_t(i)].top, 41);
        EXPECT_EQ(at317[size_t(i)].bottom, 64);
    }
}

TEST(PanelLayout, ListModesStackCaptionPanelPaginatorAndBanner)
{
    // The panel starts under the caption at 64, or at 106 when mode 1 adds the network field row.
    // Its height loses 33 for a paginator and 90 for the banner area, so 700 - 33 - 90 - 64 gives
    // 513.
    struct Case
    {
        int mode;
        bool paginator, banners;
        int panelTop, panelHeight;
        bool history, frame, network;
    } cases[] = {
        {0, false, false, 64, 700 - 64, true, false, false},
        {0, true, true, 64, 700 - 33 - 90 - 64, true, false, false},
        {1, false, true, 106, 700 - 90 - 106, false, true, true},
        {2, true, false, 64, 700 - 33 - 64, false, false, false},
    };
    for (const Case& c : cases)
    {
        SidePanelInput in;
        in.mode = c.mode;
        in.height = 700;
        in.paginatorShown = c.paginator;
        in.hasBanners = c.banners;
        const SidePanel p = LayoutSidePanel(in);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(p.width, 317);
        ExpectPlace(p.caption, R(0, 40, 316, 24), "caption");
        ExpectPlace(p.infoPanel, R(0, c.panelTop, 317, c.panelHeight), "info panel");
        EXPECT_EQ(p.historyButtons, c.history);
        EXPECT_EQ(p.captionFrame, c.frame);
        EXPECT_EQ(p.networkEdit.shown, c.network);
        if (c.network)
        {
            ExpectPlace(p.networkEdit, R(10, 75, 255, 20), "network field");
            ExpectPlace(p.networkButton, R(273, 74, 17, 20), "network button");
        }
        // The paginator sits right under the panel, and the banner starts 7 pixels below it, or
        // below the panel when there is no paginator, inset 13 and sized 292 by 77.
        const int bottom = c.panelTop + c.panelHeight;
        EXPECT_EQ(p.paginator.shown, c.paginator);
        if (c.paginator)
            ExpectPlace(p.paginator, R(0, bottom, 317, 33), "paginator");
        EXPECT_EQ(p.banner.shown, c.banners);
        if (c.banners)
            ExpectPlace(p.banner, R(13, bottom + (c.paginator ? 33 : 0) + 7, 292, 77), "banner");
        EXPECT_FALSE(p.favoritesTree.shown);
        EXPECT_FALSE(p.routeHtml.shown);
    }
}

TEST(PanelLayout, FavouritesModePutsTheTreeAboveThePanel)
{
    // The group buttons form a row at 45 and the tree runs from 74 to 214; the caption follows at
    // 219 and the panel at 243, ending 90 above the bottom because banners are present.
    SidePanelInput in;
    in.mode = 4;
    in.height = 700;
    in.hasBanners = true;
    const SidePanel p = LayoutSidePanel(in);
    ExpectPlace(p.addGroup, R(5, 45, 94, 24), "add");
    ExpectPlace(p.deleteGroup, R(95, 45, 94, 24), "delete");
    ExpectPlace(p.renameGroup, R(188, 45, 94, 24), "rename");
    ExpectPlace(p.favoritesTree, R(5, 74, 295, 140), "tree");
    ExpectPlace(p.caption, R(0, 219, 316, 24), "caption");
    ExpectPlace(p.infoPanel, R(0, 243, 317, 700 - 243 - 90), "info panel");
    EXPECT_FALSE(p.historyButtons);
    EXPECT_FALSE(p.paginator.shown);
}

TEST(PanelLayout, TransportModeSubPanels)
{
    // Route search with taxi: the two captions are stacked at 40 and 64 and the route rows lie 22
    // apart (103, 125). Cost fields go two to a row at x 5 and 130 with their caption 15 above,
    // and the third wraps 25 lower to 287. The find button comes 10 below the last field, at 287 +
    // 20 + 10 = 317, and the route page starts 5 below that button, at 347.
    SidePanelInput in;
    in.mode = 3;
    in.height = 700;
    in.transportSubPanel = 1;
    in.routeKind = 2; // taxi: three cost fields
    const SidePanel route = LayoutSidePanel(in);
    ExpectPlace(route.transportCaption, R(0, 40, 316, 24), "transport caption");
    ExpectPlace(route.routeSearchCaption, R(0, 64, 316, 24), "route caption");
    ASSERT_EQ(route.rows.size(), 2u);
    ExpectPlace(route.rows[0][1], R(30, 103, 225, 20), "first field");
    ExpectPlace(route.rows[1][2], R(260, 125, 20, 20), "second remove button");
    ExpectPlace(route.newSearchLink, R(65, 157, 80, 20), "new search");
    ExpectPlace(route.publicRadio, R(5, 182, 220, 15), "public transport");
    ExpectPlace(route.taxiRadio, R(5, 212, 220, 15), "taxi");
    // Each cost field under its caption.
    ExpectPlace(route.costCaptions[0], R(5, 232, 120, 15), "call charge caption");
    ExpectPlace(route.costFields[0], R(5, 247, 120, 20), "call charge");
    ExpectPlace(route.costCaptions[1], R(130, 232, 120, 15), "km included caption");
    ExpectPlace(route.costFields[1], R(130, 247, 120, 20), "km included");
    ExpectPlace(route.costCaptions[2], R(5, 272, 120, 15), "price per km caption");
    ExpectPlace(route.costFields[2], R(5, 287, 120, 20), "price per km");
    EXPECT_FALSE(route.costFields[3].shown);
    EXPECT_FALSE(route.costCaptions[3].shown);
    ExpectPlace(route.findButton, R(200, 317, 80, 25), "find");
    ExpectPlace(route.routeHtml, R(0, 347, 317, 700 - 347), "route page");

    // Own car: the fuel inputs with their captions, one row.
    in.routeKind = 1;
    // The own-car layout uses the fuel inputs at indices 3 and 4 on one row, so the find button
    // rises to 247 + 20 + 10 = 277.
    const SidePanel car = LayoutSidePanel(in);
    EXPECT_FALSE(car.costFields[0].shown);
    EXPECT_FALSE(car.costCaptions[2].shown);
    ExpectPlace(car.costCaptions[3], R(5, 232, 120, 15), "fuel price caption");
    ExpectPlace(car.costFields[4], R(130, 247, 120, 20), "consumption");
    ExpectPlace(car.findButton, R(200, 277, 80, 25), "find under the fuel inputs");
    // The route kind goes back to taxi for the layouts that follow.
    in.routeKind = 2;
    EXPECT_FALSE(route.infoPanel.shown);
    EXPECT_FALSE(route.caption.shown);

    // Without public transport the first radio button goes and the others move up.
    in.hasTransport = false;
    // Without public transport every radio button below the first moves up by the 15 its row took.
    const SidePanel noTransport = LayoutSidePanel(in);
    EXPECT_FALSE(noTransport.publicRadio.shown);
    EXPECT_EQ(noTransport.carRadio.rc.top, route.carRadio.rc.top - 15);
    EXPECT_EQ(noTransport.taxiRadio.rc.top, route.taxiRadio.rc.top - 15);

    in.transportSubPanel = 0;
    in.hasBanners = true;
    // The lookup sub-panel puts its field and button where the network row goes; the side page
    // runs from 106 down to the route caption, which sits 24 above the 90 reserved for the banner,
    // at 700 - 90 - 24 = 586.
    const SidePanel lookup = LayoutSidePanel(in);
    ExpectPlace(lookup.transportEdit, R(10, 75, 255, 20), "lookup field");
    ExpectPlace(lookup.transportButton, R(273, 74, 17, 20), "lookup button");
    ExpectPlace(lookup.routeHtml, R(0, 106, 317, 700 - 106 - 90 - 24), "side page");
    ExpectPlace(lookup.routeSearchCaption, R(0, 700 - 90 - 24, 316, 24), "route caption under the page");
    ExpectPlace(lookup.banner, R(13, 700 - 90 + 7, 292, 77), "banner");
    EXPECT_FALSE(lookup.rows[0][1].shown);
}

TEST(PanelLayout, HiddenPanelTakesNoWidth)
{
    SidePanelInput in;
    in.shown = false;
    in.height = 700;
    // A hidden panel reports width 0 and shows neither the info panel nor the caption.
    const SidePanel p = LayoutSidePanel(in);
    EXPECT_EQ(p.width, 0);
    EXPECT_FALSE(p.infoPanel.shown);
    EXPECT_FALSE(p.caption.shown);
}
