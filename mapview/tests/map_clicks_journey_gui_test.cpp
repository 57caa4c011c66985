// Clicks on the map in the running program on the demo city, checked on the
// map's pixels: a click on a marker's head (with no move over it first) opens
// its firm in the information panel and tints nothing under it; a click on
// the "Дополнительные слои" overlay while the ruler or the radius tool is on
// ticks the layer and leaves the tool as it was; a picked district is tinted so the map beneath stays
// readable. Stop cards close when the panel leaves public transport, but for
// a pinned one. A camera's window follows the main window when it moves and comes back after a print preview
// hid it.
//
// The test program lives in its own program folder (build/mapclicks) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "engine/cEngine.h"
#include "engine/tools/sRadius.h"
#include "engine/tools/sRule.h"
#include "mapview/HintManager.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "tools/democity/CityModel.h"
#include "view/ChildView.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <unistd.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Channels are 0..255 as read from wxImage, and all zero when no pixel could be read.
struct Rgb
{
    int r = 0, g = 0, b = 0;
};

// A missing bitmap or a point outside the image gives black, so a failed read shows up as a large
// distance and not as an exception.
Rgb PixelAt(const CBitmap& frame, int x, int y)
{
    if (!frame.Wx())
        return {};
    const wxImage img = frame.Wx()->ConvertToImage();
    if (x < 0 || y < 0 || x >= img.GetWidth() || y >= img.GetHeight())
        return {};
    return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}

// An empty wxImage when there is no bitmap, which ChangedPixels then counts as zero changed
// pixels.
wxImage Picture(const CBitmap& frame)
{
    return frame.Wx() ? frame.Wx()->ConvertToImage() : wxImage();
}

// Pixels of a rectangle that differ clearly between two pictures.
int ChangedPixels(const wxImage& a, const wxImage& b, RECT rc)
{
    // A pixel counts only if both images are valid and the point lies inside both, so the part of
    // a rectangle off either image adds nothing.
    int n = 0;
    // The threshold is the summed channel difference above 40. For example, (200,100,50) against
    // (180,90,40) differs by 20+10+10=40 and is not counted.
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            if (a.IsOk() && b.IsOk() && x >= 0 && y >= 0 && x < a.GetWidth() && y < a.GetHeight() &&
                x < b.GetWidth() && y < b.GetHeight() &&
                std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                        std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) >
                    40)
                ++n;
    return n;
}

// Summed absolute channel difference, from 0 for equal colours up to 765 for black against white.
int Distance(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The result can be null before the panel has a document, which the card step checks before using
// it.
dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

// The centre of a button of the map's tool strip (1 radius, 2 ruler).
POINT ToolButton(MapView& map, int index)
{
    // The centre is the integer midpoint of the button's rectangle in map client coordinates.
    const RECT rc = map.m_pToolsBar->Button(index).rect;
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// Down and up at the same point, with no WM_MOUSEMOVE in between. The marker step relies on that
// for its click with no move over the pin first. SendMessage returns only after the handler has
// run, so callers can check its effect right away.
void Click(CWnd& wnd, POINT p)
{
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}
} // namespace

using ProgramMapClicks = journey::ProgramTest;

// One test drives the running program through a list of steps that share captured locals: the
// marker, the district point, the earlier pictures and the window rectangles.
TEST_F(ProgramMapClicks, MarkerOverlayAndDistrictOnScreen)
{
    // ASSERT stops the test at once, since every later step needs the program started from its own
    // folder.
    ASSERT_TRUE(EnterProgramFolder(Data::Own));

    ASSERT_TRUE(StartOnDemoCity());
    MapView& map = view->m_mapView;
    cEngine* e = map.m_pEngine->impl();
    view->m_pSettings->m_infoPanelItemsOnPage = 50;

    RECT client{};
    map.GetClientRect(&client);
    // A marker of exactly one firm of the list, in the window clear of the strips and the overlay.
    std::string markerId, firm;
    POINT head{};
    // It picks the first marker whose braced id maps to exactly one firm and whose screen point
    // lies in the allowed band. For a 1000x700 client, x must be in 80..780 and y in 160..660. It
    // returns false when none fits, so its step fails and can be tried after the next render.
    auto pickMarker = [&]
    {
        for (const cMarker& m : e->markers)
        {
            const std::string id = "{" + m.id + "}";
            if (view->m_markerFirms.count(id) != 1)
                continue;
            int sx = 0, sy = 0;
            map.m_pEngine->GetScreenCoords(m.position.x, m.position.y, 0, sx, sy);
            if (sx < 80 || sx > client.right - 220 || sy < 160 || sy > client.bottom - 40)
                continue;
            markerId = id;
            firm = view->m_markerFirms.find(id)->second;
            head = POINT{sx, sy - 20}; // the pin's head, well above its point
            return true;
        }
        return false;
    };
    Rgb beforeTint;
    POINT district{};
    size_t hints0 = 0;
    bool checked0 = false;
    wxImage groundBefore;
    RECT cameraBefore{}, frameBefore{};

    // The steps are listed in the order they must happen. On timeout the frame is closed, so a
    // step that never succeeds ends the program and does not hang.
    OneStepAtATime main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"settle", Pause(1500)},
        {"a list with markers",
         [&]
         {
             ShowRubricOfSeveralFirms(view);
             return true;
         }},
        {"list shown", [&] { return view->m_pageReady.load() && !e->markers.empty(); }},
        {"markers in view",
         [&]
         {
             // Fitting the marked objects into view before rendering gives pickMarker markers on
             // screen to choose from.
             view->FrameMarkedObjects();
             map.Render();
             return true;
         }},
        {"paint", Pause(600)},
        {"a marker found",
         [&]
         {
             map.Render();
             return pickMarker();
         }},
        {"the head is drawn where it is clicked",
         [&]
         {
             Screenshot("map_markers.png");
             // The pin's head covers the point: the frame differs from the scene without markers.
             const Rgb withPin = PixelAt(map.Frame(), head.x, head.y);
             const std::set<std::string> none;
             // With the markers removed, the same pixel is sampled again, and a distance above 60
             // proves the pin covers the point that is clicked.
             map.SetMarkers(none);
             const Rgb without = PixelAt(map.Frame(), head.x, head.y);
             EXPECT_GT(Distance(withPin, without), 60) << "no pin drawn at the head";
             // The markers come back before groundBefore is taken, so the later comparison sees
             // only changes caused by the click.
             view->ShowObjectMarkers(view->m_modePages[0]);
             map.Render();
             groundBefore = Picture(map.Frame());
             // The hint count is stored before the click, so a later step can show that the click
             // added no hint card.
             hints0 = map.m_pHintManager->Hints().size();
             view->m_pageReady = false;
             // A click with no move over the marker first.
             Click(map, head);
             return true;
         }},
        {"the firm's card alone",
         [&]
         {
             dom::DocumentPtr doc = Document(view->m_infoPanel);
             // The step returns false until the panel has a document and the firm's card is shown
             // as a block, so it waits for the panel to update.
             dom::ElementPtr card = doc ? doc->getElementById(cp1251::ToUtf16("firm_card_" + firm)) : nullptr;
             return card && card->style(u"display") == u"block";
         }},
        {"others hidden, no hint, no highlight",
         [&]
         {
             dom::DocumentPtr doc = Document(view->m_infoPanel);
             dom::ElementPtr all = doc->getElementById(u"mshow_all");
             EXPECT_TRUE(all && all->style(u"display") == u"block");
             int shown = 0, hidden = 0;
             dom::CollectionPtr divs = doc->getElementsByTagName(u"div");
             for (long i = 0; i < divs->length(); ++i)
             {
                 std::u16string kind;
                 // rfind with position 0 tests for the prefix. Divs without object_type, or with
                 // another type, are skipped, and the rest are counted as shown or hidden.
                 if (!divs->item(i)->getAttribute(u"object_type", kind) || kind.rfind(u"card_top_", 0) != 0)
                     continue;
                 (divs->item(i)->style(u"display") == u"none" ? hidden : shown)++;
             }
             EXPECT_GE(shown, 1);
             EXPECT_GT(hidden, 0);
             EXPECT_EQ(map.m_pHintManager->Hints().size(), hints0);
             // No search result was selected by the click, so nothing is highlighted.
             for (const auto& m : e->currentMap->searchArray)
                 EXPECT_FALSE(m->selected) << m->id;
             // On screen: the ground under and around the pin is as it was, nothing tinted.
             map.Render();
             // Since head is 20 px above the marker's point, this 120x40 band lies 10..50 px below
             // that point. Fewer than 10 changed pixels are allowed for small differences in
             // drawing.
             const RECT ground{head.x - 60, head.y + 30, head.x + 60, head.y + 70};
             EXPECT_LT(ChangedPixels(groundBefore, Picture(map.Frame()), ground), 10)
                 << "tinted under the marker";
             Screenshot("map_marker_clicked.png");
             return true;
         }},
        {"the overlay with the ruler on",
         [&]
         {
             Click(map, ToolButton(map, 2)); // the ruler's button on the map's strip
             map.Render();
             EXPECT_EQ(e->currentMap->toolHolder.getKind(), 1);
             checked0 = e->extraLayersMenu.items[0].second;
             const int menuX = e->extraLayersMenu.x, menuTop = client.bottom - e->extraLayersMenu.y;
             const POINT row{menuX + 10, menuTop + 38}; // the "Камеры" row
             const wxImage before = Picture(map.Frame());
             Click(map, row);
             map.Render();
             // The click toggles the first item of the menu, so its state must differ from
             // checked0.
             EXPECT_NE(e->extraLayersMenu.items[0].second, checked0);
             // The box of the row changed its picture.
             const RECT box{menuX + 5, menuTop + 30, menuX + 21, menuTop + 46};
             EXPECT_GT(ChangedPixels(before, Picture(map.Frame()), box), 5) << "the box did not change";
             // The ruler has no point: no red end drawn beside the row either.
             if (e->currentMap->toolHolder.getKind() == 1)
             {
                 EXPECT_TRUE(static_cast<sRule*>(e->currentMap->toolHolder.getTool())->points.empty());
             }
             const RECT beside{menuX - 30, menuTop + 20, menuX, menuTop + 56};
             // The 30 px strip left of the menu must stay exactly unchanged.
             EXPECT_EQ(ChangedPixels(before, Picture(map.Frame()), beside), 0) << "something drawn beside";
             return true;
         }},
        {"paint", Pause(600)},
        {"the ruler off",
         [&]
         {
             Screenshot("map_overlay_ruler.png");
             // Clicking the same row again puts the item back to checked0, which the radius step
             // later expects. The ruler button then turns the tool off.
             Click(map,
                   POINT{e->extraLayersMenu.x + 10, client.bottom - e->extraLayersMenu.y + 38}); // as it was
             Click(map, ToolButton(map, 2));
             EXPECT_TRUE(e->currentMap->toolHolder.isEmpty());
             return true;
         }},
        {"the overlay with the radius tool on",
         [&]
         {
             Click(map, ToolButton(map, 1));
             EXPECT_EQ(e->currentMap->toolHolder.getKind(), 2);
             // A circle in the middle of the map first.
             const POINT centre{client.right / 2, client.bottom / 2}, edge{centre.x + 80, centre.y};
             // A click at the centre, a move, and a click 80 px to the right draw a circle, which
             // must end with a positive radius.
             Click(map, centre);
             map.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(edge.x, edge.y));
             Click(map, edge);
             map.Render();
             auto* radius = e->currentMap->toolHolder.getKind() == 2
                                ? static_cast<sRadius*>(e->currentMap->toolHolder.getTool())
                                : nullptr;
             EXPECT_TRUE(radius && radius->radius > 0);
             const float radius0 = radius ? radius->radius : 0.f;
             const int menuX = e->extraLayersMenu.x, menuTop = client.bottom - e->extraLayersMenu.y;
             const POINT row{menuX + 10, menuTop + 38}, caption{menuX + 20, menuTop + 8};
             const wxImage before = Picture(map.Frame());
             // A click on the menu's caption must change neither the radius nor any pixel of the
             // 200x200 square around the circle.
             Click(map, caption);
             map.Render();
             EXPECT_EQ(radius ? radius->radius : 0.f, radius0);
             // The circle's picture stays as it was.
             const RECT disc{centre.x - 100, centre.y - 100, centre.x + 100, centre.y + 100};
             EXPECT_EQ(ChangedPixels(before, Picture(map.Frame()), disc), 0) << "the circle changed";
             // Two clicks on the row toggle the item twice, so it ends at checked0. An unchanged
             // radius shows both clicks were taken by the menu and not by the tool.
             Click(map, row);
             Click(map, row);
             EXPECT_EQ(radius ? radius->radius : 0.f, radius0);
             EXPECT_EQ(e->extraLayersMenu.items[0].second, checked0);
             return true;
         }},
        {"paint", Pause(600)},
        {"the radius tool off",
         [&]
         {
             Screenshot("map_overlay_radius.png");
             Click(map, ToolButton(map, 1));
             EXPECT_TRUE(e->currentMap->toolHolder.isEmpty());
             return true;
         }},
        {"a district's empty ground",
         [&]
         {
             // Clearing the selection and the markers makes the sampled pixel bare ground, and the
             // hit test cannot find a marker there.
             std::vector<std::string> none;
             map.m_pEngine->SelectObjects(none);
             map.SetMarkers({});
             map.Render();
             // A 23 px grid inside nearly the same margins as the marker search. The first point
             // whose object has type 19 is used. If there is none, the step returns false.
             for (int y = 150; y < client.bottom - 40; y += 23)
                 for (int x = 60; x < client.right - 220; x += 23)
                 {
                     std::string id;
                     int stop = -1;
                     if (map.m_pEngine->GetObjectId(x, y, id, stop) && view->m_db.GetObjectType(id) == 19)
                     {
                         district = POINT{x, y};
                         map.Render();
                         beforeTint = PixelAt(map.Frame(), x, y);
                         return true;
                     }
                 }
             return false;
         }},
        {"the district picked",
         [&]
         {
             Click(map, district);
             // Its hint card goes; the highlight stays.
             map.ClearHints();
             map.Render();
             return true;
         }},
        {"tinted, the map readable",
         [&]
         {
             const Rgb after = PixelAt(map.Frame(), district.x, district.y);
             Screenshot("map_district.png");
             // Redder than before, yet the ground's own colour still shows through.
             EXPECT_GT(after.r - after.g, beforeTint.r - beforeTint.g + 15);
             EXPECT_GT(after.g, 100) << "the fill hides the map";
             EXPECT_GT(after.b, 80) << "the fill hides the map";
             return true;
         }},
        {"two stop cards, the first pinned",
         [&]
         {
             // Stops of the main town that a click on their point picks.
             const democity::CityModel city = democity::BuildCity(1, 1);
             // Stops come from a freshly built city model. Each one is centred and looked up by
             // its goid, and it is skipped unless the hit test at its screen point gives back that
             // same id.
             std::vector<POINT> points;
             for (const democity::Stop& s : city.stops)
             {
                 // It uses continue, not break, to ignore the rest once two points are found. Only
                 // stops of the main town are used.
                 if (s.cityId != city.MainCity().id || points.size() == 2)
                     continue;
                 map.CenterOnObject(s.goid);
                 int x = 0, y = 0, stop = -1;
                 std::string id;
                 if (!map.m_pEngine->FindObject(s.goid, x, y) ||
                     !map.m_pEngine->GetObjectId(x, y, id, stop) || id != s.goid)
                     continue;
                 Click(map, POINT{x, y});
                 const auto& cards = map.m_pHintManager->Hints();
                 EXPECT_FALSE(cards.empty());
                 if (cards.empty())
                     return true;
                 EXPECT_EQ(cards.front()->m_type, s.type);
                 EXPECT_EQ(view->m_panelMode, PanelTransport);
                 // Only the first stop's card is pinned, by a click at the centre of its pin
                 // region. The second card stays unpinned.
                 if (points.empty())
                     Click(map, POINT{(cards.front()->m_regions[kRegionPin].left +
                                       cards.front()->m_regions[kRegionPin].right) /
                                          2,
                                      (cards.front()->m_regions[kRegionPin].top +
                                       cards.front()->m_regions[kRegionPin].bottom) /
                                          2});
                 points.push_back(POINT{x, y});
             }
             EXPECT_EQ(points.size(), 2u);
             // Both cards stay open, one for each stop clicked.
             EXPECT_EQ(map.m_pHintManager->Hints().size(), 2u);
             map.Render();
             return true;
         }},
        {"paint the stop cards", Pause(500)},
        {"the search mode takes the stop card along, the pinned one stays",
         [&]
         {
             Screenshot("map_stop_cards.png");
             // This command is checked only by its effect: the panel mode becomes PanelSearch, and
             // only pinned cards remain.
             view->SendMessage(WM_COMMAND, 32940, 0);
             EXPECT_EQ(view->m_panelMode, PanelSearch);
             const auto& cards = map.m_pHintManager->Hints();
             EXPECT_EQ(cards.size(), 1u);
             for (const auto& card : cards)
                 EXPECT_TRUE(card->m_pinned) << card->m_objectId;
             map.Render();
             return true;
         }},
        {"paint the search mode", Pause(500)},
        {"the pinned card on screen",
         [&]
         {
             Screenshot("map_stop_cards_after_mode.png");
             map.ClearHints();
             map.Render();
             return true;
         }},
        {"a camera's window",
         [&]
         {
             // The step passes once the camera dialog exists and is visible.
             view->EngineEventCameraClicked("Камера###file:///nonexistent.jpg###http://cam.invalid/");
             return view->m_pCameraDlg && view->m_pCameraDlg->IsWindowVisible();
         }},
        {"the main window moves",
         [&]
         {
             view->m_pCameraDlg->GetWindowRect(&cameraBefore);
             frame->GetWindowRect(&frameBefore);
             // The frame moves by (40, 30) and keeps its width and height, so only its position
             // changes.
             frame->MoveWindow(frameBefore.left + 40, frameBefore.top + 30,
                               frameBefore.right - frameBefore.left, frameBefore.bottom - frameBefore.top,
                               TRUE);
             return true;
         }},
        {"the camera's window follows",
         [&]
         {
             RECT rc;
             view->m_pCameraDlg->GetWindowRect(&rc);
             // Polled until the camera window has moved by the same (40, 30) offset as the frame.
             return rc.left == cameraBefore.left + 40 && rc.top == cameraBefore.top + 30;
         }},
        {"a print preview hides it",
         [&]
         {
             // While the preview is open, the camera window must be hidden. The next step waits
             // for it to be visible again after the preview closes.
             view->StartPrintPreview(false, true);
             EXPECT_TRUE(ui::IsPrintPreviewOpen());
             EXPECT_FALSE(view->m_pCameraDlg->IsWindowVisible());
             ui::ClosePrintPreview();
             return true;
         }},
        {"and it comes back after", [&] { return view->m_pCameraDlg->IsWindowVisible(); }},
        journey::CloseStep(*frame),
    };
    RunAndExit(main);
}
