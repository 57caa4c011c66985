// The map under the real pointer in the running program on the demo city:
// the pointer is moved, pressed and released through the X server (xdotool),
// so the window system delivers the events as it does for a user.
//
// - A press that starts on an overlay (the "Камеры" row of the layers menu, a
//   web-camera icon, the zoom buttons, a hint card's caption) is the
//   overlay's until its release, whatever the pointer does meanwhile: with
//   each tool on (none, ruler, radius, road route, public transport) and a
//   move of 0, 1, 2 and 10 pixels between press and release, the overlay's
//   action runs, no tool point appears, no hint opens, the map does not pan.
// - Each tool shows its cursors over its points and handles and the arrow
//   elsewhere, as the X server shows them (the cursor's name, read back with
//   XFixes).
// - "Убрать" on the radius label leaves the radius button drawn released at
//   once, while the pointer rests on the label.
// - The printed map (PDF at 150 dpi) shows the markers where the screen does.
//
// The test program lives in its own program folder (build/mappointer) that
// links the real one's pieces.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "engine/cEngine.h"
#include "engine/tools/sPathfinding.h"
#include "engine/tools/sPathfinding_mt.h"
#include "engine/tools/sRadius.h"
#include "engine/tools/sRule.h"
#include "mapview/CameraDlg.h"
#include "infopanel/PrintLayout.h"
#include "mapview/HintManager.h"
#include "platform/ui/print.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"

#include <wx/image.h>
#include <wx/print.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Formats a point as the "x y" pair that xdotool's mousemove takes, so {120, 45} becomes "120 45";
// callers pass screen coordinates, not client ones.
std::string At(POINT p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// The point arrives by value and is converted in place by ClientToScreen, so the caller's client
// point stays unchanged.
POINT ToScreen(CWnd& wnd, POINT client)
{
    wnd.ClientToScreen(&client);
    return client;
}

POINT Middle(const RECT& rc)
{
    // Integer division truncates toward zero: a rectangle from 10 to 31 has its middle at 20.
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// The name of the cursor the X server shows now ("" for an unnamed one).
std::string CursorName()
{
    // Each call opens and closes its own display connection. "(no display)" and "(none)" mark
    // failures, so neither is confused with "", the name of an unnamed cursor.
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return "(no display)";
    std::string name = "(none)";
    if (XFixesCursorImage* img = XFixesGetCursorImage(d))
    {
        name = img->name ? img->name : "";
        XFree(img);
    }
    XCloseDisplay(d);
    return name;
}

// Points the current tool holds: ruler points, a placed circle, route points
// that stand for an object or a stop.
int ToolPoints(cEngine* e)
{
    // Counts by the holder's kind, and each cast relies on that kind matching the tool's type.
    // Route points count only when their id is non-empty, so a point placed on bare ground is not
    // counted.
    sToolHolder& th = e->currentMap->toolHolder;
    if (th.isEmpty())
        return 0;
    switch (th.getKind())
    {
    case 1:
        return int(static_cast<sRule*>(th.getTool())->points.size());
    case 2:
        return static_cast<sRadius*>(th.getTool())->exists ? 1 : 0;
    case 3:
    {
        int n = 0;
        for (const sRoutePoint& p : static_cast<sPathfinding*>(th.getTool())->routePoints)
            n += !p.id.empty();
        return n;
    }
    case 4:
    {
        int n = 0;
        for (const sRoutePointMT& p : static_cast<sPathfinding_mt*>(th.getTool())->routePoints)
            n += !p.id.empty();
        return n;
    }
    default:
        return 0;
    }
}

// Mean colour of a square of a picture.
struct Mean
{
    double r = 0, g = 0, b = 0;
};
Mean MeanOf(const wxImage& img, int cx, int cy, int half)
{
    // Averages a square of side 2*half+1, so half 3 gives 7 by 7, or 49 pixels. Pixels outside the
    // image are left out. If none fall inside, n stays 0 and the mean stays black.
    Mean m;
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x)
            if (x >= 0 && y >= 0 && x < img.GetWidth() && y < img.GetHeight())
            {
                m.r += img.GetRed(x, y);
                m.g += img.GetGreen(x, y);
                m.b += img.GetBlue(x, y);
                ++n;
            }
    if (n)
        m.r /= n, m.g /= n, m.b /= n;
    return m;
}
double Distance(const Mean& a, const Mean& b)
{
    // Sums the absolute differences of the three channels, giving 0 to 765. For example, (200,0,0)
    // against (0,0,200) gives 400.
    return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

// Of the pixels where a button's two pictures differ clearly, how many of a
// frame's rectangle show the first one and how many the second.
std::pair<int, int> LookOfButton(const wxImage& frame, const RECT& at, const CMapImage& first,
                                 const CMapImage& second)
{
    // The CMapImage bytes are read as blue, green, red, three per pixel, rows Stride() apart, and
    // compared with the frame in that order. A pixel is weighed only where the two pictures differ
    // by at least 60 in summed channels, and it is "near" a picture when within 24. Since 24+24 <
    // 60, no frame pixel counts for both pictures.
    std::pair<int, int> n{0, 0};
    auto px = [](const CMapImage& pic, int x, int y)
    { return pic.pixels.data() + std::size_t(y) * std::size_t(pic.Stride()) + std::size_t(x) * 3; };
    auto near = [&](int fx, int fy, const std::uint8_t* p)
    {
        return std::abs(frame.GetBlue(fx, fy) - p[0]) + std::abs(frame.GetGreen(fx, fy) - p[1]) +
                   std::abs(frame.GetRed(fx, fy) - p[2]) <
               24;
    };
    // Walks only the area both pictures cover; pixels that fall past the frame's right or bottom
    // edge are skipped.
    for (int y = 0; y < std::min(first.height, second.height); ++y)
        for (int x = 0; x < std::min(first.width, second.width); ++x)
        {
            const int fx = at.left + x, fy = at.top + y;
            const std::uint8_t *a = px(first, x, y), *b = px(second, x, y);
            if (fx >= frame.GetWidth() || fy >= frame.GetHeight() ||
                std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 60)
                continue;
            n.first += near(fx, fy, a);
            n.second += near(fx, fy, b);
        }
    return n;
}

// Prints the view's job and keeps the plan of each page.
struct Recorder : ui::IPrintView
{
    // Forwards every print callback to the view's print bridge, so printing runs as in the
    // program, and records what the checks after the run need.
    explicit Recorder(CChildView& v) : view(v) {}
    BOOL OnPreparePrinting(CPrintInfo& info) override { return view.m_printBridge.OnPreparePrinting(info); }
    void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) override
    {
        view.m_printBridge.OnBeginPrinting(dc, info);
        // mapSize stays {0, 0} when the map has no bitmap at the start of printing; the later
        // checks compare it with the client size.
        if (CBitmap* map = view.m_mapView.m_hMapBitmap)
            mapSize = map->GetSize();
    }
    void OnPrint(CPrintDC& dc, CPrintInfo& info) override
    {
        // The plan is computed from the same DC, page number and job inputs just before the bridge
        // prints that page, and keyed by m_nCurPage; the checks after the run look up page 1.
        plans[int(info.m_nCurPage)] = view.m_printState.Plan(dc, int(info.m_nCurPage), view.PrintJobInputs());
        view.m_printBridge.OnPrint(dc, info);
    }
    void OnEndPrinting(CPrintInfo& info) override { view.m_printBridge.OnEndPrinting(info); }
    void OnEndPrintPreview() override {}
    CChildView& view;
    std::map<int, infopanel::PrintPagePlan> plans;
    SIZE mapSize{0, 0};
};

// One resolution serves both to write the PDF and to read page 1 back into a picture, so pin
// positions scaled into the plan's map box can be sampled on that picture.
constexpr int kPdfDpi = 150;
} // namespace

using ProgramMapPointer = journey::ProgramTest;

TEST_F(ProgramMapPointer, OverlaysKeepTheirGesturesToolsShowCursorsPrintShowsMarkers)
{
    // Paper size and orientation are set before the program starts; the later check that the map
    // is not turned depends on landscape paper.
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    ui::PrintSettings().SetPaperId(wxPAPER_A4);
    ui::PrintSettings().SetOrientation(wxLANDSCAPE);
    ASSERT_TRUE(StartOnDemoCity());
    MapView& map = view->m_mapView;
    // The engine's inner state is read directly to check tools, layers, cameras and markers.
    cEngine* e = map.m_pEngine->impl();
    RECT client{};

    // A non-zero exit of xdotool is recorded as a failure, but the step still returns and the
    // script goes on.
    auto xdotool = [](const std::string& args)
    {
        const std::string cmd = "xdotool " + args;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    auto pointerTo = [&](POINT client)
    {
        const std::string cmd = "xdotool mousemove " + At(ToScreen(map, client));
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    };
    // Used as a wait condition: true only when the system reports the pointer on exactly that
    // client point's screen position.
    auto pointerAt = [&](POINT client)
    {
        POINT p{};
        GetCursorPos(&p);
        const POINT want = ToScreen(map, client);
        return p.x == want.x && p.y == want.y;
    };

    // The overlays and what each does.
    const cWebCamera* camera = nullptr;
    POINT cameraAt{}, hintPress{};
    CQORHint2* card = nullptr;
    // The order of these values must match the names array in the "checked" step, which is indexed
    // by the overlay.
    enum Overlay
    {
        Layers,
        Camera,
        ZoomIn,
        HintCaption,
        ZoomOut
    };
    // Snapshot taken just before each press and compared after its release.
    struct Before
    {
        bool camerasChecked = false;
        float zoom = 0;
        double x = 0, y = 0;
        RECT card{};
        size_t hints = 0;
        int points = 0;
    } before;
    // Steps are collected here and run later, one at a time, by OneStepAtATime. Every lambda
    // captures the test's locals by reference, and those locals live until RunAndExit returns. A
    // step whose function returns false is tried again, as the waiting steps rely on.
    std::vector<Script::Step> steps;
    // ReleasesHandled() is read at each press, so the "handled" step can wait for the count to
    // grow past it.
    int releases = 0;
    POINT pressAt{};

    steps.push_back({"info panel ready", [&] { return view->m_pageReady.load(); }});
    steps.push_back({"settle", Pause(1000)});
    steps.push_back({"a lone camera in the middle, its layer on", [&]
                     {
                         map.GetClientRect(&client);
                         // Item 0 of the extra layers menu is treated as the cameras row
                         // throughout; its second member is that row's checked state.
                         e->extraLayersMenu.items[0].second = true;
                         // A camera no other lies near (one click, one camera).
                         for (const cWebCamera& c : e->currentMap->cameras)
                         {
                             // A camera is alone when every other camera is more than 400 map
                             // units away: two cameras 300 apart both fail.
                             bool alone = true;
                             for (const cWebCamera& o : e->currentMap->cameras)
                                 alone = alone && (&o == &c || std::hypot(o.x - c.x, o.y - c.y) > 400);
                             if (alone)
                             {
                                 camera = &c;
                                 break;
                             }
                         }
                         if (!camera)
                         {
                             ADD_FAILURE() << "no lone camera in the demo city";
                             // Returns true even on failure, so the script moves on and the
                             // timeout does not fire.
                             return true;
                         }
                         // The centre is set to the camera's negated coordinates and then
                         // rendered, so the screen position read next belongs to the new view.
                         map.m_pEngine->SetPosCenter(-camera->x, -camera->y);
                         map.Render();
                         int sx = 0, sy = 0;
                         map.m_pEngine->GetScreenCoords(camera->x, camera->y, 0, sx, sy);
                         cameraAt = POINT{sx, sy};
                         // Checks that the engine itself reports an overlay under the camera's
                         // pixel before any gesture presses there.
                         EXPECT_TRUE(map.m_pEngine->OverlayAt(sx, sy));
                         return true;
                     }});
    steps.push_back({"a card opened by a click on the map", [&]
                     {
                         // An object left of the middle, clear of the strips and the camera.
                         for (int y = client.bottom / 2; y < client.bottom - 120; y += 17)
                             for (int x = client.right / 4; x < client.right / 2 - 80; x += 17)
                             {
                                 std::string id;
                                 int stop = -1;
                                 if (map.m_pEngine->GetObjectId(x, y, id, stop) &&
                                     view->m_db.GetObjectType(id) == 4)
                                 {
                                     // Rendered before the click so the window shows what the
                                     // engine's hit test just used.
                                     map.Render();
                                     const std::string cmd =
                                         "xdotool mousemove " + At(ToScreen(map, POINT{x, y})) + " click 1";
                                     EXPECT_EQ(std::system(cmd.c_str()), 0);
                                     return true;
                                 }
                             }
                         ADD_FAILURE() << "no house to click";
                         return true;
                     }});
    steps.push_back({"the card is up", [&]
                     {
                         // Polled until exactly one hint exists; a second hint would make front()
                         // ambiguous.
                         if (map.m_pHintManager->Hints().size() != 1)
                             return false;
                         card = map.m_pHintManager->Hints().front().get();
                         card->m_pinned = true; // it stays through the tools' panel modes
                         return true;
                     }});
    steps.push_back({"paint", Pause(500)});
    steps.push_back({"the overlays on screen", [&]
                     {
                         Screenshot("map_pointer_overlays.png");
                         return true;
                     }});

    // The table: each tool, each move, each overlay. Neighbouring gestures
    // press on different overlays, so that no two make a double click.
    struct ToolCase
    {
        int kind;
        const char* name;
    };
    // Kind 0 leaves no tool; kinds 1 to 4 match the cases of ToolPoints.
    static const ToolCase tools[] = {
        {0, "none"}, {1, "ruler"}, {2, "radius"}, {3, "road route"}, {4, "public transport"}};
    for (const ToolCase& tool : tools)
    {
        steps.push_back(
            {tool.name, [&, tool]
             {
                 map.SetTool(tool.kind);
                 // For kind 0 both sides become -1, so nothing is asserted about the holder; for
                 // the others the holder's kind must equal the one set.
                 EXPECT_EQ(tool.kind ? e->currentMap->toolHolder.getKind() : -1, tool.kind ? tool.kind : -1)
                     << tool.name;
                 return true;
             }});
        // Five tools, four moves and five overlays give 100 gestures, each a press, optional
        // moves, a release and a check.
        for (int move : {0, 1, 2, 10})
            for (Overlay overlay : {Layers, Camera, ZoomIn, HintCaption, ZoomOut})
            {
                // Records the snapshot and presses only. The release comes in a later step, so the
                // program handles the press before the pointer moves.
                steps.push_back({"gesture", [&, move, overlay]
                                 {
                                     before.camerasChecked = e->extraLayersMenu.items[0].second;
                                     before.zoom = map.m_pEngine->GetZoom();
                                     map.m_pEngine->GetPosCenter(before.x, before.y);
                                     before.card = card->m_regions[kRegionCard];
                                     before.hints = map.m_pHintManager->Hints().size();
                                     before.points = ToolPoints(e);
                                     releases = map.ReleasesHandled();
                                     POINT press{};
                                     switch (overlay)
                                     {
                                     case Layers:
                                         // The same point is used for the layers menu in the
                                         // ruler's cursor cases: 10 pixels right of the menu's x,
                                         // and 38 pixels below the point that lies the menu's y
                                         // above the client bottom.
                                         press = POINT{e->extraLayersMenu.x + 10,
                                                       client.bottom - e->extraLayersMenu.y + 38};
                                         break;
                                     case Camera:
                                         press = cameraAt;
                                         break;
                                     case ZoomIn:
                                         press = Middle(map.m_pZoomInBar->Button(0).rect);
                                         break;
                                     case ZoomOut:
                                         press = Middle(map.m_pZoomOutBar->Button(0).rect);
                                         break;
                                     case HintCaption:
                                         // Pressed 20 pixels right of and 10 below the card's
                                         // top-left corner, where its caption is taken to be.
                                         press = POINT{before.card.left + 20, before.card.top + 10};
                                         hintPress = press;
                                         break;
                                     }
                                     pressAt = ToScreen(map, press);
                                     // The short sleep lets the move arrive before the button goes
                                     // down, so the press lands on the overlay.
                                     xdotool("mousemove " + At(pressAt) + " sleep 0.05 mousedown 1");
                                     return true;
                                 }});
                // The program runs between the moves: the toolkit passes on
                // no single move made while the press's capture begins, so
                // the pointer goes one pixel further first, then back.
                if (move)
                    for (int to : {move + 1, move})
                    {
                        steps.push_back({"a moment", Pause(100)});
                        steps.push_back({"move", [&, to]
                                         {
                                             xdotool("mousemove " + At(POINT{pressAt.x + to, pressAt.y}));
                                             return true;
                                         }});
                    }
                steps.push_back({"a moment", Pause(100)});
                steps.push_back({"release", [&]
                                 {
                                     xdotool("mouseup 1");
                                     return true;
                                 }});
                // Waits up to 10000 for the map to report one more handled release before anything
                // is checked.
                steps.push_back({"handled", [&] { return map.ReleasesHandled() > releases; }, 10000});
                steps.push_back(
                    {"checked", [&, tool, move, overlay]
                     {
                         // Indexed by the Overlay value, so its order follows the enum.
                         static const char* names[] = {"layers menu", "camera icon", "zoom in",
                                                       "hint caption", "zoom out"};
                         SCOPED_TRACE(std::string(tool.name) + ", " + names[overlay] + ", moved " +
                                      std::to_string(move) + " px");
                         const RECT now = card->m_regions[kRegionCard];
                         EXPECT_EQ(ToolPoints(e), before.points) << "a tool point appeared";
                         EXPECT_EQ(map.m_pHintManager->Hints().size(), before.hints) << "a hint opened";
                         // The camera dialog may not exist yet, so a null pointer counts as not
                         // shown.
                         const bool cameraShown = view->m_pCameraDlg && view->m_pCameraDlg->IsWindowVisible();
                         EXPECT_EQ(cameraShown, overlay == Camera);
                         // Zoom is compared exactly: any gesture on a non-zoom overlay must leave
                         // it untouched.
                         if (overlay != ZoomIn && overlay != ZoomOut)
                         {
                             EXPECT_EQ(map.m_pEngine->GetZoom(), before.zoom);
                         }
                         double x = 0, y = 0;
                         map.m_pEngine->GetPosCenter(x, y);
                         // An exact match of the centre; a pan of any size fails.
                         EXPECT_TRUE(x == before.x && y == before.y) << "the map panned";
                         switch (overlay)
                         {
                         case Layers:
                             // A press on the cameras row must toggle it whatever the move. The
                             // row is then set back on, so the camera icon stays to be pressed in
                             // later gestures.
                             EXPECT_NE(e->extraLayersMenu.items[0].second, before.camerasChecked);
                             e->extraLayersMenu.items[0].second = true; // the camera stays shown
                             break;
                         case Camera:
                             if (cameraShown)
                             {
                                 auto* dlg = dynamic_cast<CCameraDlg*>(view->m_pCameraDlg);
                                 EXPECT_TRUE(dlg && dlg->m_cameraName == camera->name);
                                 // Hidden again so the next gesture starts with the dialog closed,
                                 // as its check expects unless it presses the camera.
                                 view->m_pCameraDlg->ShowWindow(SW_HIDE);
                             }
                             break;
                         case ZoomIn:
                             // Zooming in must make the engine's zoom value smaller, and zooming
                             // out larger.
                             EXPECT_LT(map.m_pEngine->GetZoom(), before.zoom);
                             break;
                         case ZoomOut:
                             EXPECT_GT(map.m_pEngine->GetZoom(), before.zoom);
                             break;
                         case HintCaption:
                             // The pinned card is dragged by its caption, so it must move right by
                             // exactly the move: 0 for 0 and 10 for 10.
                             EXPECT_EQ(now.left, before.card.left + move) << "the card follows its drag";
                             EXPECT_EQ(now.top, before.card.top);
                             break;
                         }
                         // Only a press on the layers menu may change the cameras row.
                         if (overlay != Layers)
                         {
                             EXPECT_EQ(e->extraLayersMenu.items[0].second, before.camerasChecked);
                         }
                         // Rendered so the next gesture's snapshot and press points come from a
                         // fresh frame.
                         map.Render();
                         return true;
                     }});
            }
        steps.push_back({"paint", Pause(300)});
        steps.push_back({"shot", [&, tool]
                         {
                             // The tool's kind becomes one digit of the file name, such as
                             // map_pointer_gestures_3.png for the road route.
                             Screenshot(std::string("map_pointer_gestures_") + char('0' + tool.kind) +
                                        ".png");
                             return true;
                         }});
    }

    // Cursors, read back from the X server, per tool and place.
    struct CursorCase
    {
        const char* place;
        POINT at;
        const char* cursor;
    };
    // The list is filled when a prepare step runs, not when steps are built, because the places
    // depend on where the tool's points end up.
    auto cursors = std::make_shared<std::vector<CursorCase>>();
    auto cursorSteps = [&](const char* name, std::function<void()> prepare)
    {
        // prepare is copied into the step because the std::function argument dies when cursorSteps
        // returns.
        steps.push_back({name, [&, prepare]
                         {
                             cursors->clear();
                             prepare();
                             return true;
                         }});
        // Eight slots per case; the fullest list here, the radius, has seven places, and slots
        // past the list's size do nothing.
        for (int i = 0; i < 8; ++i)
        {
            // A move alone may wait in the toolkit until the next input:
            // the pointer comes in two steps, the program running between them.
            for (int off : {2, 1})
            {
                steps.push_back(
                    {"pointer beside the place", [&, i, off]
                     {
                         // The pointer comes from 2, then 1 pixel to the left, with pauses, so
                         // that at least one move reaches the program before the final one.
                         if (size_t(i) < cursors->size())
                             pointerTo(POINT{(*cursors)[size_t(i)].at.x - off, (*cursors)[size_t(i)].at.y});
                         return true;
                     }});
                steps.push_back({"a moment", Pause(150)});
            }
            steps.push_back({"pointer to the place", [&, i]
                             {
                                 if (size_t(i) < cursors->size())
                                     pointerTo((*cursors)[size_t(i)].at);
                                 return true;
                             }});
            // The cursor is read only after the pointer has reached the exact place, or the slot
            // is unused; up to 10000 is waited.
            steps.push_back({"pointer there",
                             [&, i]
                             { return size_t(i) >= cursors->size() || pointerAt((*cursors)[size_t(i)].at); },
                             10000});
            steps.push_back({"cursor", [&, i, name]
                             {
                                 if (size_t(i) >= cursors->size())
                                     return true;
                                 const CursorCase& c = (*cursors)[size_t(i)];
                                 // Compared with the X cursor's name, such as "left_ptr" or
                                 // "fleur".
                                 EXPECT_EQ(CursorName(), c.cursor) << name << ", " << c.place;
                                 return true;
                             }});
        }
    };
    auto screenOf = [&](const cVector2& p)
    {
        int x = 0, y = 0;
        // A height of 0 maps a map point on the ground to client pixels.
        map.m_pEngine->GetScreenCoords(p.x, p.y, 0, x, y);
        return POINT{x, y};
    };
    POINT mid{};
    steps.push_back({"tools off, card closed", [&]
                     {
                         map.SetTool(0);
                         map.ClearHints();
                         card = nullptr;
                         map.Render();
                         // A start point 150 pixels left of and 40 below the middle: in a 1200 by
                         // 800 client that is (450, 440).
                         mid = POINT{client.right / 2 - 150, client.bottom / 2 + 40};
                         return true;
                     }});
    cursorSteps("no tool",
                [&]
                {
                    cursors->push_back({"map", mid, "left_ptr"});
                    cursors->push_back({"zoom button", Middle(map.m_pZoomInBar->Button(0).rect), "left_ptr"});
                });
    // A measurement made with the pointer: two clicks and a double click.
    steps.push_back({"the ruler measures", [&]
                     {
                         map.SetTool(1);
                         // The second point is 160 pixels right of and 30 below the first on
                         // screen. The double click there ends the measurement, and the next step
                         // requires exactly two points.
                         const POINT a = ToScreen(map, mid), b{a.x + 160, a.y + 30};
                         const std::string cmd = "xdotool mousemove " + At(a) +
                                                 " click 1 sleep 0.5 mousemove " + At(b) +
                                                 " sleep 0.2 click --repeat 2 --delay 60 1 sleep 0.3";
                         EXPECT_EQ(std::system(cmd.c_str()), 0);
                         return true;
                     }});
    steps.push_back({"the measurement ended", [&]
                     {
                         // The tool may not be set yet, so a null ruler keeps the step waiting.
                         auto* ruler = static_cast<sRule*>(e->currentMap->toolHolder.getTool());
                         return ruler && ruler->finished && ruler->points.size() == 2;
                     }});
    cursorSteps("ruler",
                [&]
                {
                    auto* ruler = static_cast<sRule*>(e->currentMap->toolHolder.getTool());
                    const POINT a = screenOf(ruler->points[0]), b = screenOf(ruler->points[1]);
                    cursors->push_back({"first point", a, "fleur"});
                    // The midpoint moved 12 pixels down, so it lies off the ruler's line and must
                    // show the arrow.
                    cursors->push_back({"between", POINT{(a.x + b.x) / 2, (a.y + b.y) / 2 + 12}, "left_ptr"});
                    cursors->push_back({"last point", b, "fleur"});
                    cursors->push_back(
                        {"layers menu",
                         POINT{e->extraLayersMenu.x + 10, client.bottom - e->extraLayersMenu.y + 38},
                         "left_ptr"});
                });
    steps.push_back({"shot", [&]
                     {
                         Screenshot("map_pointer_ruler.png");
                         return true;
                     }});
    // A circle drawn with the pointer.
    // A circle drawn with the pointer: a click, the pointer out, a click.
    POINT centre{};
    steps.push_back({"a circle", [&]
                     {
                         map.SetTool(2);
                         centre = ToScreen(map, mid);
                         xdotool("mousemove " + At(centre) + " click 1");
                         return true;
                     }});
    // The pointer moves out 88, 89 and then 90 pixels, one pixel at a time with pauses, so the
    // program sees a move before the click that fixes the circle.
    for (int dx : {88, 89, 90})
    {
        steps.push_back({"a moment", Pause(150)});
        steps.push_back({"the edge", [&, dx]
                         {
                             xdotool("mousemove " + At(POINT{centre.x + dx, centre.y}));
                             return true;
                         }});
    }
    steps.push_back({"a moment", Pause(150)});
    steps.push_back({"fixed with a click", [&]
                     {
                         xdotool("click 1");
                         return true;
                     }});
    steps.push_back({"the circle is fixed", [&]
                     {
                         auto* r = static_cast<sRadius*>(e->currentMap->toolHolder.getTool());
                         // resizing false with a positive radius means the second click fixed the
                         // circle.
                         return r && r->exists && !r->resizing && r->radius > 0;
                     }});
    cursorSteps(
        "radius",
        [&]
        {
            auto* r = static_cast<sRadius*>(e->currentMap->toolHolder.getTool());
            const POINT c = screenOf(r->centre);
            cursors->push_back({"centre", c, "fleur"});
            // The handles are read as west, south, east and north, the order these expected
            // cursors follow.
            cursors->push_back({"west", screenOf(r->handles[0]), "sb_h_double_arrow"});
            cursors->push_back({"south", screenOf(r->handles[1]), "sb_v_double_arrow"});
            cursors->push_back({"east", screenOf(r->handles[2]), "sb_h_double_arrow"});
            cursors->push_back({"north", screenOf(r->handles[3]), "sb_v_double_arrow"});
            // (25, 25) from the centre is about 35 pixels away: inside the 90-pixel circle but
            // away from its centre and its handles.
            cursors->push_back({"inside", POINT{c.x + 25, c.y + 25}, "left_ptr"});
            cursors->push_back({"zoom button", Middle(map.m_pZoomOutBar->Button(0).rect), "left_ptr"});
        });
    steps.push_back({"shot", [&]
                     {
                         Screenshot("map_pointer_radius.png");
                         return true;
                     }});
    // Route points placed with the pointer, by car and by public transport.
    for (int kind : {3, 4})
    {
        steps.push_back({"route points", [&, kind]
                         {
                             map.SetTool(kind);
                             // The second point is 200 pixels right of and 40 above the first.
                             const POINT a = ToScreen(map, mid), b{a.x + 200, a.y - 40};
                             const std::string cmd = "xdotool mousemove " + At(a) +
                                                     " click 1 sleep 0.5 mousemove " + At(b) +
                                                     " click 1 sleep 0.5";
                             EXPECT_EQ(std::system(cmd.c_str()), 0);
                             return true;
                         }});
        // Both clicks must land on something that gives the route point an id, or ToolPoints will
        // not reach 2.
        steps.push_back({"both points set", [&] { return ToolPoints(e) == 2; }});
        cursorSteps(kind == 3 ? "road route" : "public transport",
                    [&, kind]
                    {
                        sTools* t = e->currentMap->toolHolder.getTool();
                        const cVector2 p = kind == 3
                                               ? static_cast<sPathfinding*>(t)->routePoints[0].position
                                               : static_cast<sPathfinding_mt*>(t)->routePoints[0].position;
                        const POINT s = screenOf(p);
                        cursors->push_back({"start point", s, "fleur"});
                        cursors->push_back({"beside it", POINT{s.x - 40, s.y + 40}, "left_ptr"});
                    });
        steps.push_back({"shot", [&, kind]
                         {
                             Screenshot(std::string("map_pointer_route_") + char('0' + kind) + ".png");
                             // The tool is turned off after the shot, so the next kind starts
                             // without points.
                             map.SetTool(0);
                             return true;
                         }});
    }

    // "Убрать" on the radius label, clicked with the pointer, which then rests on the label.
    steps.push_back({"the radius button pressed with the pointer", [&]
                     {
                         // The earlier circle is cleared before the tools bar's button 1 is
                         // clicked; the next step expects tool 2 after that click.
                         map.SetTool(0);
                         map.ResetTool();
                         const std::string cmd = "xdotool mousemove " +
                                                 At(ToScreen(map, Middle(map.m_pToolsBar->Button(1).rect))) +
                                                 " click 1";
                         EXPECT_EQ(std::system(cmd.c_str()), 0);
                         return true;
                     }});
    steps.push_back({"the radius label shown",
                     [&] { return map.m_tool == 2 && view->m_whereEdit.IsRadiusLabelShown(); }});
    steps.push_back({"paint the label", Pause(500)});
    steps.push_back({"the link clicked", [&]
                     {
                         // The button must show as pressed before the link is clicked, so the
                         // released look that follows comes from "Убрать".
                         EXPECT_TRUE(map.m_pToolsBar->Button(1).checkedState);
                         CRadiusLabel& label = view->m_whereEdit.RadiusLabel();
                         POINT link = Middle(label.LinkRect());
                         // The link's rectangle is in the label's own client coordinates, so the
                         // label's window converts it.
                         label.ClientToScreen(&link);
                         const std::string cmd = "xdotool mousemove " + At(link) + " click 1";
                         EXPECT_EQ(std::system(cmd.c_str()), 0);
                         return true;
                     }});
    steps.push_back({"the label gone", [&] { return !view->m_whereEdit.IsRadiusLabelShown(); }});
    // The pause lets the repaint happen before the frame is captured.
    steps.push_back({"a moment", Pause(400)});
    steps.push_back({"the button drawn released", [&]
                     {
                         Screenshot("map_pointer_radius_removed.png");
                         EXPECT_EQ(map.m_tool, 0);
                         const MapToolbarButton& b = map.m_pToolsBar->Button(1);
                         EXPECT_FALSE(b.checkedState);
                         const wxImage frame =
                             map.Frame().Wx() ? map.Frame().Wx()->ConvertToImage() : wxImage();
                         EXPECT_TRUE(frame.IsOk());
                         if (!frame.IsOk())
                             return true;
                         const auto [normal, checked] = LookOfButton(frame, b.rect, b.normal, b.checked);
                         // More than 20 pixels must match the released picture and none the
                         // pressed one, while the pointer still rests on the label.
                         EXPECT_GT(normal, 20) << "the released picture is not drawn";
                         EXPECT_EQ(checked, 0) << "the pressed picture is still drawn";
                         return true;
                     }});

    // The printed map: markers of a list, the map in 2D as printing draws it.
    std::vector<std::pair<POINT, Mean>> pins; // screen point of a pin's head, its colour there
    std::string pdf = Env("TARVIX_TEST_OUTPUT").empty() ? dir + "/map_markers.pdf"
                                                        : Env("TARVIX_TEST_OUTPUT") + "/map_markers.pdf";
    // Shared so the recorded plans and map size are still there after the run ends.
    auto recorder = std::make_shared<Recorder>(*view);
    bool printed = false;
    steps.push_back({"a list with markers", [&]
                     {
                         // Both the view's flag and the engine are set to 2D, as printing draws
                         // the map.
                         map.m_b3DView = false;
                         map.m_pEngine->Set3DView(false);
                         ShowRubricOfSeveralFirms(view);
                         return true;
                     }});
    steps.push_back({"list shown", [&] { return view->m_pageReady.load() && !e->markers.empty(); }});
    steps.push_back({"markers framed", [&]
                     {
                         view->FrameMarkedObjects();
                         map.Render();
                         return true;
                     }});
    steps.push_back({"paint", Pause(500)});
    steps.push_back({"the pins on screen", [&]
                     {
                         map.Render();
                         Screenshot("map_pointer_markers.png");
                         // Frames are taken with and without markers. The ids are given in braces,
                         // as SetMarkers receives them here, and the markers are restored after
                         // the second capture.
                         const wxImage with = map.Frame().Wx()->ConvertToImage();
                         std::set<std::string> ids;
                         for (const cMarker& m : e->markers)
                             ids.insert("{" + m.id + "}");
                         const std::set<std::string> none;
                         map.SetMarkers(none);
                         const wxImage without = map.Frame().Wx()->ConvertToImage();
                         map.SetMarkers(ids);
                         for (const cMarker& m : e->markers)
                         {
                             int sx = 0, sy = 0;
                             map.m_pEngine->GetScreenCoords(m.position.x, m.position.y, 0, sx, sy);
                             // A pin's head is sampled 13 pixels above its map point.
                             const POINT head{sx, sy - 13};
                             // Clear of the strips, the layers menu and the mark at the bottom right.
                             if (head.x < 240 || head.x > client.right - 240 || head.y < 150 ||
                                 head.y > client.bottom - 60)
                                 continue;
                             const Mean pin = MeanOf(with, head.x, head.y, 3);
                             // A pin is kept only where markers change the 7 by 7 mean by more
                             // than 90. For example, (200,40,40) against a plain (230,230,230)
                             // differs by 410.
                             if (Distance(pin, MeanOf(without, head.x, head.y, 3)) > 90)
                                 pins.emplace_back(head, pin);
                         }
                         EXPECT_FALSE(pins.empty()) << "no pin stands clear on screen";
                         return true;
                     }});
    steps.push_back({"printed", [&]
                     {
                         // Printing starts from an open preview; the recorder then writes the job
                         // to the PDF, and the preview is closed.
                         view->StartPrintPreview(false, true);
                         EXPECT_TRUE(ui::IsPrintPreviewOpen());
                         printed = ui::PrintToPdf(*recorder, pdf, kPdfDpi);
                         ui::ClosePrintPreview();
                         return true;
                     }});
    steps.push_back({"preview closed", [&] { return !ui::IsPrintPreviewOpen(); }});
    steps.push_back(journey::CloseStep(*frame));

    OneStepAtATime main;
    main.steps = std::move(steps);
    // On a timed-out step the main window is closed, so the run ends instead of hanging.
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    RunAndExit(main);

    // The printed map's pins where the screen shows them.
    ASSERT_TRUE(printed);
    // Everything from here on uses what the run recorded: the printed flag, the recorder's plans
    // and map size, and the pins.
    ASSERT_EQ(uitest::PdfPages(pdf), 1);
    const auto plan = recorder->plans.find(1);
    ASSERT_NE(plan, recorder->plans.end());
    const infopanel::PrintBox box = plan->second.map;
    ASSERT_GT(box.width, 0);
    ASSERT_FALSE(plan->second.mapTurned) << "a landscape map on landscape paper";
    // The printed bitmap must have the client's size, so a client pixel scales straight into the
    // map box.
    ASSERT_EQ(recorder->mapSize.cx, client.right);
    ASSERT_EQ(recorder->mapSize.cy, client.bottom);
    const wxImage page = uitest::PdfPage(pdf, 1, kPdfDpi);
    ASSERT_TRUE(page.IsOk());
    // For example, a box 1500 wide for a client 1200 wide gives sx 1.25, so a head at x 400 lands
    // 500 pixels right of box.x.
    const double sx = double(box.width) / double(client.right),
                 sy = double(box.height) / double(client.bottom);
    for (const auto& [head, colour] : pins)
    {
        const int px = box.x + int(std::lround(head.x * sx)), py = box.y + int(std::lround(head.y * sy));
        // Sampled over a 5 by 5 square and held to the same limit of 90 as the screen sample.
        const Mean printedPin = MeanOf(page, px, py, 2);
        EXPECT_LT(Distance(printedPin, colour), 90)
            << "no pin printed at " << head.x << "," << head.y << ": " << printedPin.r << " " << printedPin.g
            << " " << printedPin.b << " for " << colour.r << " " << colour.g << " " << colour.b;
    }
}
