// Clicks on the map in the running program on the demo city, checked on the
// map's pixels: a click on a marker's head (with no move over it first) opens
// its firm in the information panel; a picked district is tinted so the map beneath stays readable. A
// camera's window follows the main window when it moves and comes back after a print preview hid it.
//
// The test program lives in its own program folder (build/mapclicks) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "engine/cEngine.h"
#include "engine/tools/sRule.h"
#include "mapview/HintManager.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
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
struct Rgb
{
    int r = 0, g = 0, b = 0;
};

Rgb PixelAt(const CBitmap& frame, int x, int y)
{
    if (!frame.Wx())
        return {};
    const wxImage img = frame.Wx()->ConvertToImage();
    if (x < 0 || y < 0 || x >= img.GetWidth() || y >= img.GetHeight())
        return {};
    return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}

int Distance(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

void Click(CWnd& wnd, POINT p)
{
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}
} // namespace

TEST(ProgramMapClicks, MarkerOverlayAndDistrictOnScreen)
{
    const std::string dir = ExeDir();
    MakeProgramFolderWithOwnData(dir);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_TRUE(ui::InitGui());
    ASSERT_TRUE(journey::InstallDemoCityOnly());
    std::vector<std::string> messages;
    journey::NoteMessages(messages);

    ASSERT_TRUE(StartProgramOrQuit());
    CMainFrame* frame = TheApp().m_pMainWnd;
    ASSERT_TRUE(frame);
    CChildView* view = frame->m_pView;
    ASSERT_TRUE(view);
    MapView& map = view->m_mapView;
    cEngine* e = map.m_pEngine->impl();
    view->m_pSettings->m_infoPanelItemsOnPage = 50;

    RECT client{};
    map.GetClientRect(&client);
    // A marker of exactly one firm of the list, in the window clear of the strips and the overlay.
    std::string markerId, firm;
    POINT head{};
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
    RECT cameraBefore{}, frameBefore{};

    OneStepAtATime main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"settle", Pause(1500)},
        {"a list with markers",
         [&]
         {
             // The first rubric of several firms.
             std::vector<RubricRecord> tree;
             view->m_db.GetRubricTree(tree);
             std::vector<const RubricRecord*> open;
             for (const RubricRecord& r : tree)
                 open.push_back(&r);
             for (size_t i = 0; i < open.size(); ++i)
             {
                 for (const RubricRecord& c : open[i]->children)
                     open.push_back(&c);
                 std::vector<FirmCard> firms;
                 view->m_db.GetBranchesByRubric(open[i]->idr, {}, firms);
                 if (firms.size() < 4)
                     continue;
                 int count = 0;
                 view->m_pageReady = false;
                 std::string page = view->BuildRubricFirmsPage(open[i]->idr, &count, {}, "");
                 view->ShowInfoPanelPage(std::move(page), count, true, true, false, true);
                 return true;
             }
             ADD_FAILURE() << "no rubric of several firms";
             return true;
         }},
        {"list shown", [&] { return view->m_pageReady.load() && !e->markers.empty(); }},
        {"markers in view",
         [&]
         {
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
             map.SetMarkers(none);
             const Rgb without = PixelAt(map.Frame(), head.x, head.y);
             EXPECT_GT(Distance(withPin, without), 60) << "no pin drawn at the head";
             view->ShowObjectMarkers(view->m_modePages[0]);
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
                 if (!divs->item(i)->getAttribute(u"object_type", kind) || kind.rfind(u"card_top_", 0) != 0)
                     continue;
                 (divs->item(i)->style(u"display") == u"none" ? hidden : shown)++;
             }
             EXPECT_GE(shown, 1);
             EXPECT_GT(hidden, 0);
             EXPECT_EQ(map.m_pHintManager->Hints().size(), hints0);
             for (const auto& m : e->currentMap->searchArray)
                 EXPECT_FALSE(m->selected) << m->id;
             Screenshot("map_marker_clicked.png");
             return true;
         }},
        {"a district's empty ground",
         [&]
         {
             std::vector<std::string> none;
             map.m_pEngine->SelectObjects(none);
             map.SetMarkers({});
             map.Render();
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
        {"a camera's window",
         [&]
         {
             view->EngineEventCameraClicked("Камера###file:///nonexistent.jpg###http://cam.invalid/");
             return view->m_pCameraDlg && view->m_pCameraDlg->IsWindowVisible();
         }},
        {"the main window moves",
         [&]
         {
             view->m_pCameraDlg->GetWindowRect(&cameraBefore);
             frame->GetWindowRect(&frameBefore);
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
             return rc.left == cameraBefore.left + 40 && rc.top == cameraBefore.top + 30;
         }},
        {"a print preview hides it",
         [&]
         {
             view->StartPrintPreview(false, true);
             EXPECT_TRUE(ui::IsPrintPreviewOpen());
             EXPECT_FALSE(view->m_pCameraDlg->IsWindowVisible());
             ui::ClosePrintPreview();
             return true;
         }},
        {"and it comes back after", [&] { return view->m_pCameraDlg->IsWindowVisible(); }},
        journey::CloseStep(*frame),
    };
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    EXPECT_EQ(TheApp().ExitInstance(), 0);
}
