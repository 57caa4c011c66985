// The engine through its exported interface, on an off-screen GL context.
#include "engine/cEngine.h"
#include "engine/tools/sRadius.h"
#include "engine/tools/sRule.h"
#include "engine/include/Engine.h"
#include "engine/tests/TestSupport.h"
#include "platform/base/paths.h"
#include "tools/democity/mapbuttons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace enginetest;

namespace
{
constexpr int W = 320, H = 240;

FunctorMap Callbacks(Events& ev)
{
    FunctorMap f;
    for (const char* n : {"Loading", "Redraw", "MarkerClicked", "MarkerFocused", "CameraClicked",
                          "ShowMenuChoicesCamera", "LoadFailed"})
    {
        std::string name = n;
        f[name] = [&ev, name](std::string t) { ev.add(name, t); };
    }
    f["Loaded"] = [&ev](std::string t)
    {
        ev.add("Loaded", t);
        ev.loaded++;
    };
    return f;
}

Image Frame(Engine& e, bool scene = true)
{
    if (scene)
        e.DrawToTexture();
    e.DrawToScreen();
    return ReadImage(e, W, H);
}

class EngineGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = PrepareProgramFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "city", "city.lst", {SmallMap("city")}));
        engine.InitEngine(nullptr, W, H);
        engine.SetFunctors(Callbacks(events));
    }

    // Loads the map and draws until the streamed geometry shows.
    void LoadAndSettle()
    {
        engine.LoadMap(dir + "/data/city");
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 1; }));
        ASSERT_TRUE(engine.IsMapLoaded());
        ASSERT_TRUE(WaitFor(
            [&]
            {
                Image img = Frame(engine);
                int sx, sy;
                engine.GetScreenCoords(50, 50, 0, sx, sy);
                return img.rgbAt(sx, sy) == 0x5078C8u; // area-a fill (200, 120, 80)
            }));
    }

    std::string dir;
    Events events;
    Engine engine;
};
} // namespace

TEST_F(EngineGl, NoticeBeforeAnyLoad)
{
    Image img = Frame(engine, false);
    // White text on black, centred.
    int white = 0, black = 0;
    for (int x = 0; x < W; ++x)
    {
        const std::uint32_t c = img.rgbAt(x, H / 2);
        white += c == 0xFFFFFF ? 1 : 0;
        black += c == 0 ? 1 : 0;
    }
    EXPECT_GT(white, 5);
    EXPECT_GT(black, W / 3);
    EXPECT_EQ(img.rgbAt(5, 5), 0u);
}

TEST_F(EngineGl, LoadsDrawsAndPicks)
{
    LoadAndSettle();
    EXPECT_EQ(events.texts("Loading"), std::vector<std::string>{"Загрузка карты"});
    EXPECT_FALSE(events.texts("Redraw").empty());
    Image img = Frame(engine);
    WritePng(OutputPath("engine_small_map.png"), img);
    // Background where nothing is drawn.
    int sx, sy;
    engine.GetScreenCoords(150, 60, 0, sx, sy);
    EXPECT_EQ(img.rgbAt(sx, sy), 0xDBE6EBu); // (235, 230, 219)
    engine.GetScreenCoords(250, 50, 0, sx, sy);
    EXPECT_EQ(img.rgbAt(sx, sy), 0x46AA3Cu); // area-b fill

    std::string id;
    int stop = 7;
    engine.GetScreenCoords(250, 50, 0, sx, sy);
    ASSERT_TRUE(engine.GetObjectId(sx, sy, id, stop));
    EXPECT_EQ(id, "{area-b}");
    EXPECT_EQ(stop, -1);
    engine.GetScreenCoords(150, 60, 0, sx, sy);
    EXPECT_FALSE(engine.GetObjectId(sx, sy, id, stop));
    EXPECT_EQ(id, "");
    EXPECT_EQ(stop, -1);
    // A point icon is picked by its square and tinted red when selected.
    engine.GetScreenCoords(150, -50, 0, sx, sy);
    ASSERT_TRUE(engine.GetObjectId(sx + 6, sy - 6, id, stop));
    EXPECT_EQ(id, "{icon-1}");
    const std::uint32_t plain = Frame(engine).rgbAt(sx - 5, sy);
    ASSERT_TRUE(engine.SelectObject("{icon-1}"));
    const std::uint32_t tinted = Frame(engine).rgbAt(sx - 5, sy);
    EXPECT_EQ(tinted & 0xFF, plain & 0xFF); // red kept
    EXPECT_LT((tinted >> 8) & 0xFF, 40u);   // green and blue gone
    EXPECT_GT((plain >> 8) & 0xFF, 40u);
}

namespace
{
bool Near(std::uint32_t c, int r, int g, int b, int tol = 24)
{
    return std::abs(int(c & 255) - r) <= tol && std::abs(int((c >> 8) & 255) - g) <= tol &&
           std::abs(int((c >> 16) & 255) - b) <= tol;
}
} // namespace

TEST_F(EngineGl, SelectionIsDrawnRedAndFindObjectCentres)
{
    LoadAndSettle();
    int sx, sy;
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    ASSERT_TRUE(engine.SelectObject("{area-a}"));
    EXPECT_EQ(Frame(engine).rgbAt(sx, sy), 0x0000FFu);
    // An empty id keeps the selection.
    EXPECT_FALSE(engine.SelectObject(""));
    EXPECT_EQ(Frame(engine).rgbAt(sx, sy), 0x0000FFu);
    // SelectObjects clears first, strips the host's braces in place.
    std::vector<std::string> ids = {"{area-b}"};
    ASSERT_TRUE(engine.SelectObjects(ids));
    EXPECT_EQ(ids, std::vector<std::string>{"area-b"});
    EXPECT_EQ(Frame(engine).rgbAt(sx, sy), 0x5078C8u);

    int x = 0, y = 0;
    // The centre goes to the engine's log, not to the user's terminal.
    ::testing::internal::CaptureStderr();
    const bool found = engine.FindObject("{area-a}", x, y);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(found);
    std::string log;
    ASSERT_TRUE(paths::ReadFile(dir + "/log.txt", log));
    EXPECT_NE(log.find("FindObject centre -50.000000 -50.000000 5.000000\n"), std::string::npos) << log;
    EXPECT_EQ(x, W / 2);
    EXPECT_EQ(y, H / 2);
    EXPECT_FLOAT_EQ(engine.GetZoom(), 0.888896f); // a small object gets the close-up zoom
    double cx, cy;
    engine.GetPosCenter(cx, cy);
    EXPECT_DOUBLE_EQ(cx, -50.0);
    EXPECT_DOUBLE_EQ(cy, -50.0);
    Image img = Frame(engine);
    EXPECT_EQ(img.rgbAt(W / 2, H / 2), 0x0000FFu);
    std::string id;
    int stop;
    ASSERT_TRUE(engine.GetObjectId(W / 2, H / 2, id, stop));
    EXPECT_EQ(id, "{area-a}");
    EXPECT_FALSE(engine.FindObject("area-x", x, y));
    // The failed search cleared the selection.
    engine.SetZoom(1e9);
    engine.SetPosCenter(-150, -50);
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    Frame(engine);
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    EXPECT_EQ(Frame(engine).rgbAt(sx, sy), 0x5078C8u);
}

TEST_F(EngineGl, MarkersFocusAndClick)
{
    LoadAndSettle();
    std::set<std::string> ids = {"{area-a}", "{no-such}", "area-b"};
    engine.SetMarkers(ids);
    ASSERT_EQ(engine.impl()->markers.size(), 2u);
    int sx, sy;
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    // The pin's head sits above its point.
    EXPECT_TRUE(Near(Frame(engine).rgbAt(sx, sy - 13), 225, 40, 40));
    EXPECT_TRUE(engine.MouseMoveHandled(sx + 3, sy - 2));
    EXPECT_EQ(events.texts("MarkerFocused"), std::vector<std::string>{"{area-a}"});
    EXPECT_TRUE(Near(Frame(engine, false).rgbAt(sx, sy - 13), 30, 140, 230)); // the focused picture
    EXPECT_FALSE(engine.MouseMoveHandled(sx + 4, sy - 2));                    // same marker: nothing new
    EXPECT_TRUE(engine.MouseUpHandled(sx + 4, sy - 2));
    EXPECT_EQ(events.texts("MarkerClicked"), std::vector<std::string>{"{area-a}"});
    // Straight onto the other marker: one event with its id, no empty text between.
    int bx, by;
    engine.GetScreenCoords(250, 50, 0, bx, by);
    EXPECT_TRUE(engine.MouseMoveHandled(bx, by));
    EXPECT_EQ(events.texts("MarkerFocused"), (std::vector<std::string>{"{area-a}", "{area-b}"}));
    EXPECT_TRUE(engine.MouseMoveHandled(bx, by + 60));
    EXPECT_EQ(events.texts("MarkerFocused").back(), "");
    // The scene alone, read right after DrawToTexture, has no markers.
    engine.DrawToTexture();
    const Image scene = ReadImage(engine, W, H);
    EXPECT_EQ(scene.rgbAt(sx, sy - 13), 0x5078C8u);
}

TEST_F(EngineGl, AClickOnAnyDrawnPartOfAMarkerOpensItWithoutAMoveFirst)
{
    LoadAndSettle();
    std::set<std::string> ids = {"area-a"};
    engine.SetMarkers(ids);
    int sx, sy;
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    const Image frame = Frame(engine);
    // Points relative to the marker's point (y down), whether the drawn picture covers each, and
    // so whether a click there, with no move before it, opens the marker.
    const struct
    {
        const char* name;
        int dx, dy;
        bool hit;
    } cases[] = {
        {"head", 0, -22, true},          {"head's rim", 9, -20, true},
        {"near the tip", 0, -4, true},   {"beside the head", 20, -20, false},
        {"below the tip", 0, 12, false}, {"quad corner", -30, -30, false},
    };
    size_t clicks = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int x = sx + c.dx, y = sy + c.dy;
        const bool drawn = !Near(frame.rgbAt(x, y), 0xC8, 0x78, 0x50); // the area's own colour beneath
        EXPECT_EQ(drawn, c.hit) << std::hex << frame.rgbAt(x, y);
        EXPECT_EQ(engine.MouseUpHandled(x, y), c.hit);
        clicks += c.hit ? 1 : 0;
        EXPECT_EQ(events.texts("MarkerClicked").size(), clicks);
    }
    EXPECT_TRUE(events.texts("MarkerFocused").empty()); // no move was made
    EXPECT_EQ(events.texts("MarkerClicked").back(), "{area-a}");
}

TEST_F(EngineGl, APressOrClickOnTheLayersMenuReachesNoTool)
{
    LoadAndSettle();
    cEngine* e = engine.impl();
    const int menuX = e->extraLayersMenu.x, menuTop = H - e->extraLayersMenu.y;
    const int row = menuTop + 38, caption = menuTop + 8; // the "Камеры" row; the caption
    for (int kind : {1, 2})
    {
        SCOPED_TRACE(kind == 1 ? "ruler" : "radius");
        engine.SetTool(kind);
        ASSERT_EQ(e->currentMap->toolHolder.getKind(), kind);
        auto* radius = dynamic_cast<sRadius*>(e->currentMap->toolHolder.getTool());
        if (radius)
        {
            // A circle left of the menu first.
            EXPECT_TRUE(engine.MouseUpHandled(40, 150));
            EXPECT_TRUE(engine.MouseMoveHandled(90, 150));
            EXPECT_TRUE(engine.MouseUpHandled(90, 150));
        }
        const float radius0 = radius ? radius->radius : 0.f;
        const bool checked = e->extraLayersMenu.items[0].second;
        EXPECT_TRUE(engine.MouseDownHandled(menuX + 10, row));
        EXPECT_TRUE(engine.MouseUpHandled(menuX + 10, row));
        EXPECT_NE(e->extraLayersMenu.items[0].second, checked);
        EXPECT_TRUE(engine.MouseDownHandled(menuX + 20, caption));
        EXPECT_TRUE(engine.MouseUpHandled(menuX + 20, caption));
        EXPECT_TRUE(engine.MouseDoubleClickHandled(menuX + 20, caption));
        EXPECT_EQ(e->extraLayersMenu.items[0].second, !checked) << "the caption is no item";
        if (auto* ruler = dynamic_cast<sRule*>(e->currentMap->toolHolder.getTool()))
        {
            EXPECT_TRUE(ruler->points.empty());
        }
        if (radius)
        {
            EXPECT_EQ(radius->radius, radius0);
            // A drag of the circle's edge that ends over the menu is the tool's all the same.
            int hx = 0, hy = 0;
            engine.GetScreenCoords(radius->handles[2].x, radius->handles[2].y, 0, hx, hy);
            EXPECT_TRUE(engine.MouseMoveHandled(hx, hy));
            EXPECT_TRUE(engine.MouseDownHandled(hx, hy));
            EXPECT_TRUE(engine.MouseMoveHandled(menuX + 10, row));
            EXPECT_TRUE(engine.MouseUpHandled(menuX + 10, row));
            EXPECT_GT(radius->radius, radius0);
            EXPECT_NE(e->extraLayersMenu.items[0].second, checked) << "the release toggled the layer";
        }
        engine.MouseUpHandled(menuX + 10, row); // "Камеры" as it was
        engine.SetTool(0);
    }
}

TEST_F(EngineGl, ToolsTakeClicksExceptRadiusOverAMarker)
{
    LoadAndSettle();
    std::set<std::string> ids = {"area-a"};
    engine.SetMarkers(ids);
    int sx, sy;
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    EXPECT_TRUE(engine.MouseMoveHandled(sx, sy - 2)); // focuses the marker
    engine.SetTool(2);                                // radius
    ASSERT_EQ(engine.impl()->currentMap->toolHolder.getKind(), 2);
    EXPECT_TRUE(engine.MouseUpHandled(sx, sy - 2));
    EXPECT_EQ(events.texts("MarkerClicked").size(), 1u);
    engine.SetTool(1); // ruler: the same click goes to the ruler
    engine.MouseUpHandled(sx, sy - 2);
    EXPECT_EQ(events.texts("MarkerClicked").size(), 1u);
    engine.SetTool(7); // no such tool: none
    EXPECT_EQ(engine.impl()->currentMap->toolHolder.getKind(), -1);
    EXPECT_FALSE(engine.ExistTransport());
    engine.SetTool(4); // no public transport in this map
    EXPECT_EQ(engine.impl()->currentMap->toolHolder.getKind(), -1);
    EXPECT_TRUE(engine.GetGUIDsInRadius().empty());
}

TEST_F(EngineGl, PresenterGetsFramesOfTheWindowSize)
{
    struct Presenter : gl::IPresenter
    {
        int w = 0, h = 0, frames = 0;
        std::uint32_t topLeft = 0;
        void present(const std::uint8_t* bgra, int width, int height) override
        {
            w = width, h = height, ++frames;
            topLeft = bgra[2] | (bgra[1] << 8) | (bgra[0] << 16);
        }
    } presenter;
    Engine e;
    e.InitEngine(&presenter, 200, 0); // a zero height is taken as 1
    EXPECT_EQ(e.impl()->renderer.getHeight(), 1);
    e.WindowResize(200, 100);
    e.DrawToScreen(); // the notice: black
    e.Swap();
    EXPECT_EQ(presenter.frames, 1);
    EXPECT_EQ(presenter.w, 200);
    EXPECT_EQ(presenter.h, 100);
    EXPECT_EQ(presenter.topLeft, 0u);
    e.WindowResize(0, 480); // width 0 is passed on, nothing breaks
    e.DrawToScreen();
    e.Swap();
    EXPECT_EQ(presenter.frames, 2);
}

TEST_F(EngineGl, CamerasAndMenus)
{
    LoadAndSettle();
    cEngine* e = engine.impl();
    int sx, sy;
    engine.GetScreenCoords(-40, -40, 0, sx, sy);
    EXPECT_FALSE(engine.MouseUpHandled(sx, sy)); // cameras off: no camera click
    const int menuX = e->extraLayersMenu.x, menuTop = H - e->extraLayersMenu.y;
    // Check "Камеры" on its row.
    ASSERT_TRUE(engine.MouseUpHandled(menuX + 10, menuTop + 38));
    ASSERT_TRUE(e->extraLayersMenu.items[0].second);
    Image img = Frame(engine);
    WritePng(OutputPath("engine_cameras.png"), img);
    EXPECT_TRUE(Near(img.rgbAt(sx, sy - 11), 60, 60, 70)); // icon of the lone camera
    // The lone camera fires at once.
    EXPECT_TRUE(engine.MouseUpHandled(sx + 3, sy - 3));
    EXPECT_EQ(events.texts("CameraClicked"),
              std::vector<std::string>{"Cam three###http://pic/3###http://page/3"});
    // Two cameras under one click open the choice menu.
    engine.GetScreenCoords(251, 200, 0, sx, sy);
    EXPECT_TRUE(engine.MouseUpHandled(sx, sy));
    EXPECT_EQ(events.texts("ShowMenuChoicesCamera").size(), 1u);
    ASSERT_EQ(e->cameraChoiceMenu.items.size(), 2u);
    Frame(engine, false);
    const int mx = e->cameraChoiceMenu.sx, mTop = H - e->cameraChoiceMenu.sy;
    EXPECT_TRUE(engine.MouseMoveHandled(mx + 5, mTop + 15 + 30)); // hover the second row
    EXPECT_EQ(e->cameraChoiceMenu.highlighted, 1);
    EXPECT_TRUE(engine.MouseUpHandled(mx + 5, mTop + 30));
    EXPECT_EQ(events.texts("CameraClicked").back(), "Cam one###http://pic/1###http://page/1");
    EXPECT_TRUE(e->cameraChoiceMenu.items.empty());
    // The button folds the menu; the folded menu has no rows to click.
    EXPECT_TRUE(engine.MouseUpHandled(menuX + e->extraLayersMenu.width - 13, menuTop + 13));
    EXPECT_FALSE(e->extraLayersMenu.open);
    EXPECT_FALSE(engine.MouseUpHandled(menuX + 10, menuTop + 38));
    EXPECT_TRUE(e->extraLayersMenu.items[0].second);
    // A camera with an empty picture address keeps both separators.
    engine.MouseUpHandled(sx, sy);
    Frame(engine, false);
    EXPECT_TRUE(engine.MouseUpHandled(e->cameraChoiceMenu.sx + 5, H - e->cameraChoiceMenu.sy + 45));
    EXPECT_EQ(events.texts("CameraClicked").back(), "Cam two######http://page/2");
}

TEST_F(EngineGl, WheelZoomKeepsThePointUnderTheCursor)
{
    LoadAndSettle();
    const int cx = 60, cy = 70;
    EXPECT_FALSE(engine.MouseMoveHandled(cx, cy)); // no markers: left to the host
    double x0, y0, z0;
    engine.GetWorldCoords(cx, cy, x0, y0, z0);
    const float before = engine.GetZoom();
    EXPECT_TRUE(engine.IncreaseZoom(false));
    EXPECT_FLOAT_EQ(engine.GetZoom(), float(before * 0.75));
    Frame(engine);
    double x1, y1, z1;
    engine.GetWorldCoords(cx, cy, x1, y1, z1);
    EXPECT_NEAR(x1, x0, 1.5 * before);
    EXPECT_NEAR(y1, y0, 1.5 * before);
    EXPECT_FALSE(engine.ReduceZoom(false)); // back to the largest fit zoom, no further step
    EXPECT_FLOAT_EQ(engine.GetZoom(), 1.25f);
    Frame(engine);
    engine.GetWorldCoords(cx, cy, x1, y1, z1);
    EXPECT_NEAR(x1, x0, 2.0);
    EXPECT_NEAR(y1, y0, 2.0);
}

TEST_F(EngineGl, ZoomAndCameraRules)
{
    LoadAndSettle();
    engine.SetZoom(0.1);
    EXPECT_FLOAT_EQ(engine.GetZoom(), 0.5f);
    engine.SetZoom(1e9);
    EXPECT_FLOAT_EQ(engine.GetZoom(), 1.25f); // 400 m across 320 pixels
    engine.SetZoom(0.8);
    EXPECT_FALSE(engine.IncreaseZoom(true));
    EXPECT_FLOAT_EQ(engine.GetZoom(), 0.6f);
    EXPECT_FALSE(engine.IncreaseZoom(true)); // 0.45 would pass the minimum
    EXPECT_FLOAT_EQ(engine.GetZoom(), 0.6f);
    engine.SetZoom(2.0);
    double x, y;
    engine.GetPosCenter(x, y);
    engine.MoveCamera(10, 0);
    engine.MoveCamera(0, 10);
    double x2, y2;
    engine.GetPosCenter(x2, y2);
    EXPECT_DOUBLE_EQ(x2, x + 12.5); // clamped zoom 1.25
    EXPECT_DOUBLE_EQ(y2, y - 12.5);
    // After a drag the next move stays with the host.
    EXPECT_FALSE(engine.MouseMoveHandled(10, 10));
}

TEST_F(EngineGl, HostOverlayRowsAndReadBack)
{
    LoadAndSettle();
    Frame(engine);
    // 4 x 2 BGR raster, rows padded to 4 bytes, top row red, bottom row blue.
    std::vector<std::uint8_t> raster = {0,   0, 255, 0,   0, 255, 0,   0, 255, 0,   0, 255,
                                        255, 0, 0,   255, 0, 0,   255, 0, 0,   255, 0, 0};
    engine.beginDrawInterface();
    engine.DrawRaster(10, 20, 4, 2, raster.data());
    engine.DrawGradientTriangle(100, 100, 140, 100, 120, 140);
    engine.endDrawInterface();
    const Image img = ReadImage(engine, W, H);
    EXPECT_EQ(img.rgbAt(10, 20), 0x0000FFu);
    EXPECT_EQ(img.rgbAt(13, 21), 0xFF0000u);
    EXPECT_NE(img.rgbAt(10, 22), 0xFF0000u);
    EXPECT_GE(img.rgbAt(101, 101) & 0xFF, 245u); // nearly opaque white at the first corner
    // The read-back is bottom row first: the first stored row is the window's last.
    EXPECT_EQ(img.bgra[(std::size_t(H - 1 - 20) * W + 10) * 4 + 2], 255);
}

TEST_F(EngineGl, OutdatedMapShowsTheNotice)
{
    std::string header(4, '\0');
    header[0] = 1; // version 1
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/old.map", header + std::string(8, '\0')));
    engine.LoadMap(dir + "/data/old");
    ASSERT_TRUE(WaitFor([&] { return events.texts("LoadFailed").size() == 1; }));
    EXPECT_EQ(events.loaded.load(), 1); // "Loaded" first, then the failure
    EXPECT_EQ(events.texts("LoadFailed")[0], "Файл карты отсутствует или устарел.");
    EXPECT_FALSE(engine.IsMapLoaded());
    Image img = Frame(engine);
    int white = 0;
    for (int x = 0; x < W; ++x)
        white += img.rgbAt(x, H / 2) == 0xFFFFFF ? 1 : 0;
    EXPECT_GT(white, 5);
    EXPECT_EQ(img.rgbAt(3, 3), 0u);
    // A missing file is outdated too.
    engine.LoadMap(dir + "/data/none");
    ASSERT_TRUE(WaitFor([&] { return events.texts("LoadFailed").size() == 2; }));
    EXPECT_EQ(events.loaded.load(), 2);
    EXPECT_FALSE(engine.IsMapLoaded());
}

TEST_F(EngineGl, ReloadingTheSameSetReusesIt)
{
    LoadAndSettle();
    cMap* first = engine.impl()->currentMap;
    std::set<std::string> ids = {"area-a"};
    engine.SetMarkers(ids);
    engine.MoveCamera(50, 50);
    engine.LoadMap(dir + "/data/city");
    ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 2; }));
    EXPECT_EQ(engine.impl()->currentMap, first); // no file read again
    EXPECT_TRUE(engine.impl()->markers.empty());
    double x, y;
    engine.GetPosCenter(x, y);
    EXPECT_DOUBLE_EQ(x, -150.0);
    EXPECT_DOUBLE_EQ(y, -50.0);
    Frame(engine);
}

TEST_F(EngineGl, AReuseFollowedAtOnceByAnotherLoadLeavesNoMapLoaded)
{
    std::string header(4, '\0');
    header[0] = 1; // an outdated set
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/old.map", header + std::string(8, '\0')));
    for (int i = 0; i < 5; ++i)
    {
        const int before = events.loaded.load();
        engine.LoadMap(dir + "/data/city");
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == before + 1; })) << i;
        ASSERT_TRUE(engine.IsMapLoaded()) << i;
        engine.LoadMap(dir + "/data/city"); // reuses the loaded set
        engine.LoadMap(dir + "/data/old");  // and is replaced at once
        ASSERT_TRUE(WaitFor([&] { return !engine.impl()->loadRunning(); })) << i;
        EXPECT_FALSE(engine.IsMapLoaded()) << i;
        EXPECT_EQ(engine.impl()->currentMap, nullptr) << i;
    }
}

TEST_F(EngineGl, TheHostsCallsDuringLoadsLeaveTheRendererToTheLoad)
{
    // What a host window does while its loading dialog is up: size changes,
    // the render timer, mouse moves and picking, over several loads.
    ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "big", "big.lst", {GridMap("big", 120)}));
    int w = W, h = H;
    for (int round = 0; round < 3; ++round)
    {
        const int before = events.loaded.load();
        engine.LoadMap(dir + (round % 2 ? "/data/city" : "/data/big"));
        while (events.loaded.load() == before || engine.impl()->loadRunning())
        {
            // The load holds the context until this thread takes it back in
            // DrawToTexture; the load thread may still be ending after that.
            if (engine.impl()->loadRunning() && !engine.impl()->context.isCurrent())
            {
                const int held = engine.impl()->renderer.getWidth();
                w = W - 10 + (w + 3) % 20;
                h = H - 10 + (h + 7) % 20;
                engine.WindowResize(w, h);
                EXPECT_EQ(engine.impl()->renderer.getWidth(), held) << "the load owns the renderer's size";
            }
            engine.DrawToTexture();
            engine.DrawToScreen();
            engine.MouseMoveHandled(W / 2, H / 2);
            std::string id;
            int stop = -1;
            engine.GetObjectId(W / 2, H / 2, id, stop);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(engine.IsMapLoaded()) << round;
        // The size given during the load is the one of the next frame.
        engine.DrawToTexture();
        EXPECT_EQ(engine.impl()->renderer.getWidth(), w) << round;
        EXPECT_EQ(engine.impl()->renderer.getHeight(), h) << round;
    }
}

TEST_F(EngineGl, QuickSecondLoadFiresOnceAndDestructionDuringLoadReturns)
{
    ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "big", "big.lst", {GridMap("big", 220)}));
    engine.LoadMap(dir + "/data/big");
    engine.LoadMap(dir + "/data/city");
    ASSERT_TRUE(WaitFor([&] { return events.loaded.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.loaded.load(), 1);
    ASSERT_NE(engine.impl()->currentMap, nullptr);
    EXPECT_EQ(engine.impl()->currentMap->name, "city");

    std::atomic<int> loaded{0};
    {
        Engine other;
        other.InitEngine(nullptr, 64, 64);
        FunctorMap f;
        f["Loaded"] = [&loaded](std::string) { loaded++; };
        other.SetFunctors(f);
        other.LoadMap(dir + "/data/big");
    } // destroyed while it loads
    EXPECT_EQ(loaded.load(), 0);
    EXPECT_TRUE(events.texts("LoadFailed").empty()); // the aborted load reports nothing
}

TEST(EngineObject, CopyMovesTheImplementation)
{
    Engine a;
    EXPECT_EQ(a.GetVersionInfo(), "2.0.0");
    cEngine* impl = a.impl();
    Engine b(a);
    EXPECT_EQ(a.impl(), nullptr);
    EXPECT_EQ(b.impl(), impl);
    Engine c;
    c = b;
    EXPECT_EQ(c.impl(), impl);
    EXPECT_EQ(b.impl(), nullptr);
    // Before any map: the zoom ends at the minimum, mouse calls are not taken.
    c.SetZoom(100);
    EXPECT_FLOAT_EQ(c.GetZoom(), 0.5f);
    EXPECT_FALSE(c.MouseUpHandled(1, 1));
    std::string id;
    int stop = 3;
    EXPECT_FALSE(c.GetObjectId(1, 1, id, stop));
    // The emptied source answers without its implementation.
    EXPECT_FALSE(a.IsMapLoaded());
    EXPECT_EQ(a.ReturnIdNearestStop("x"), -1);
    EXPECT_TRUE(a.GetGUIDsInRadius().empty());
    EXPECT_EQ(a.GetVersionInfo(), "2.0.0");
    a.LoadMap("nothing");
    a.DrawToTexture();
    a.DrawToScreen();
}

TEST_F(EngineGl, BadSetsFailTheLoadQuietly)
{
    const std::string data = dir + "/data/";
    mapfile::Map good = SmallMap("good");
    ASSERT_TRUE(mapfile::WriteMapSet(data, "good", "good.lst", {good}));
    std::string goodMap;
    ASSERT_TRUE(paths::ReadFile(data + "good.map", goodMap));
    struct Case
    {
        const char* what;
        std::function<void()> make;
        const char* dataset;
        const char* logLine;
        const char* reason;
    } cases[] = {
        {"list without the dataset",
         [&] { ASSERT_TRUE(mapfile::WriteMapSet(data, "nolist", "nolist.lst", {SmallMap("neighbour")})); },
         "nolist", "does not name nolist", "Список карт не называет этот набор данных."},
        {"map named with a folder",
         [&]
         {
             ASSERT_TRUE(mapfile::WriteMapSet(data, "path", "path.lst", {SmallMap("path")}));
             paths::WriteFileAtomic(data + "path.lst", "path ../good\n");
         },
         "path", "bad map name ../good", "Список карт повреждён."},
        {"damaged map of the list",
         [&]
         {
             ASSERT_TRUE(mapfile::WriteMapSet(data, "cut", "cut.lst", {SmallMap("cut")}));
             std::string bytes;
             ASSERT_TRUE(paths::ReadFile(data + "cut.map", bytes));
             paths::WriteFileAtomic(data + "cut.map", bytes.substr(0, bytes.size() / 2));
         },
         "cut", "Ошибка карты", "Файл карты повреждён."},
        {"list file named with a folder",
         [&]
         {
             std::string h = goodMap.substr(0, 4);
             const std::string list = "../x.lst";
             const std::int32_t n = std::int32_t(list.size());
             h.append(reinterpret_cast<const char*>(&n), 4);
             paths::WriteFileAtomic(data + "evil.map", h + list);
         },
         "evil", "bad list file name", "Файл карты повреждён: неверное имя списка карт."},
    };
    std::size_t failures = 0;
    for (const Case& c : cases)
    {
        c.make();
        engine.LoadMap(data + c.dataset);
        ASSERT_TRUE(WaitFor([&] { return events.texts("LoadFailed").size() == failures + 1; })) << c.what;
        EXPECT_EQ(events.texts("LoadFailed")[failures++], c.reason) << c.what;
        ASSERT_TRUE(WaitFor([&] { return !engine.impl()->loadRunning(); })) << c.what;
        EXPECT_FALSE(engine.IsMapLoaded()) << c.what;
        EXPECT_EQ(events.loaded.load(), 0) << c.what;
        std::string log;
        paths::ReadFile(dir + "/log.txt", log);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << c.what << "\n" << log;
        Frame(engine); // draws nothing, crashes nothing
    }
    // A good set loads after all of them.
    engine.LoadMap(data + "good");
    ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 1; }));
    EXPECT_TRUE(engine.IsMapLoaded());
}

// A FIFO, a device, a link to /dev/zero, a folder or an empty file in the
// place of one of a dataset's files fails the load with a message at once:
// nothing waits on a FIFO for a writer or reads a device for good. A watchdog
// ends the test run if a load hangs again.
TEST_F(EngineGl, SpecialFilesInADatasetFilesPlaceFailTheLoadAtOnce)
{
    struct Watchdog
    {
        Watchdog() { ::alarm(120); } // SIGALRM ends the run: a hang fails, never waits
        ~Watchdog() { ::alarm(0); }
    } watchdog;
    const std::string data = dir + "/data/";
    enum Kind
    {
        Fifo,
        Device,
        ZeroLink,
        Folder,
        Empty
    };
    const auto place = [](const std::string& path, Kind kind)
    {
        std::remove(path.c_str());
        switch (kind)
        {
        case Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Device:
            // A character device node when allowed (/dev/null's numbers), else a link to one.
            return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 ||
                   ::symlink("/dev/null", path.c_str()) == 0;
        case ZeroLink:
            return ::symlink("/dev/zero", path.c_str()) == 0;
        case Folder:
            return ::mkdir(path.c_str(), 0700) == 0;
        case Empty:
            return paths::WriteFileAtomic(path, "");
        }
        return false;
    };
    struct File
    {
        const char* extension;
        const char* damaged; // the message for anything but a regular file
        const char* empty;   // the message for an empty file
    } files[] = {
        {".map", "Файл карты повреждён.", "Файл карты отсутствует или устарел."},
        {".lst", "Список карт повреждён.", "Список карт не называет этот набор данных."},
        {".geo", "Файл карты повреждён.", "Файл карты повреждён."},
    };
    const char* kindNames[] = {"fifo", "device", "link to /dev/zero", "folder", "empty"};
    std::size_t failures = 0;
    int n = 0;
    for (const File& f : files)
        for (Kind kind : {Fifo, Device, ZeroLink, Folder, Empty})
        {
            const std::string name = "s" + std::to_string(n++);
            const std::string what = std::string(f.extension) + " " + kindNames[kind];
            ASSERT_TRUE(mapfile::WriteMapSet(data, name, name + ".lst", {SmallMap(name)})) << what;
            ASSERT_TRUE(paths::Exists(data + name + ".geo")) << what;
            ASSERT_TRUE(place(data + name + f.extension, kind)) << what;
            const auto start = std::chrono::steady_clock::now();
            engine.LoadMap(data + name);
            ASSERT_TRUE(WaitFor([&] { return events.texts("LoadFailed").size() == failures + 1; })) << what;
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(events.texts("LoadFailed")[failures++], kind == Empty ? f.empty : f.damaged) << what;
            ASSERT_TRUE(WaitFor([&] { return !engine.impl()->loadRunning(); })) << what;
            EXPECT_FALSE(engine.IsMapLoaded()) << what;
            std::printf(
                "%s: refused after %lld ms\n", what.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
    // The good set still loads after all of them (an empty map file, taken
    // for one of another format version, has said "Loaded" once).
    engine.LoadMap(dir + "/data/city");
    ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 2; }));
    EXPECT_TRUE(engine.IsMapLoaded());
}

TEST_F(EngineGl, NodesLeavingTheViewAreReleasedAndComeBack)
{
    LoadAndSettle();
    cMap* map = engine.impl()->currentMap;
    cMapNode* nodeA = nullptr;
    for (auto& c : map->layers[0]->root->children)
        if (!c->objects.empty() && c->objects[0]->id == "area-a")
            nodeA = c.get();
    ASSERT_NE(nodeA, nullptr);
    EXPECT_EQ(nodeA->state.load(), cMapNode::Loaded);
    engine.SetPosCenter(-5000, -5000);
    Frame(engine);
    EXPECT_EQ(nodeA->state.load(), cMapNode::NotRequested);
    EXPECT_TRUE(nodeA->geometry->empty());
    engine.SetPosCenter(-150, -50);
    Frame(engine);
    EXPECT_NE(nodeA->state.load(), cMapNode::NotRequested);
    int sx, sy;
    engine.GetScreenCoords(50, 50, 0, sx, sy);
    ASSERT_TRUE(WaitFor([&] { return Frame(engine).rgbAt(sx, sy) == 0x5078C8u; }));
}

// The scene pass's shortcuts (fills of full alpha unblended, no selection pass
// without a selection, the composition reusing the frame the scene pass left)
// draw the pixels of the plain pass. Translucent colours and textures keep
// their blending; a pick between the passes makes the composition draw again.
TEST_F(EngineGl, SceneShortcutsDrawThePixelsOfThePlainPass)
{
    std::vector<std::uint8_t> solid(16 * 16 * 4), holes(16 * 16 * 4);
    for (int i = 0; i < 16 * 16; ++i)
    {
        const std::uint8_t px[4] = {std::uint8_t(i * 7), std::uint8_t(255 - i), 90, 255};
        std::copy(px, px + 4, &solid[std::size_t(i) * 4]);
        const std::uint8_t hx[4] = {250, 200, std::uint8_t(i), std::uint8_t(i % 3 == 0 ? 0 : 140)};
        std::copy(hx, hx + 4, &holes[std::size_t(i) * 4]);
    }
    ASSERT_TRUE(
        paths::WriteFileAtomic(dir + "/MapToolbarButtons/solid.tga", mapbuttons::EncodeTga(solid, 16, 16)));
    ASSERT_TRUE(
        paths::WriteFileAtomic(dir + "/MapToolbarButtons/holes.tga", mapbuttons::EncodeTga(holes, 16, 16)));
    mapfile::Map m;
    m.name = "fills";
    m.zooms = {50.f, 10.f};
    mapfile::Layer plain;
    plain.kind = 4;
    plain.levelStyles.assign(3, mapfile::LevelStyle{0, -1});
    plain.objects.push_back(Square("opaque", 0, 0, 100, 100, {200, 120, 80, 255}, {90, 60, 40, 255}));
    plain.objects.push_back(Square("glass", 50, 50, 150, 150, {40, 90, 220, 120}, {20, 40, 90, 255}));
    mapfile::Layer solidTex = plain, holesTex = plain;
    solidTex.kind = holesTex.kind = 2;
    solidTex.texture = "solid.tga";
    solidTex.objects = {Square("solid", 200, 0, 300, 100, {255, 255, 255, 255}, {0, 0, 0, 255})};
    holesTex.texture = "holes.tga";
    holesTex.objects = {Square("holes", 20, 20, 80, 80, {255, 255, 255, 255}, {0, 0, 0, 255})};
    m.layers = {plain, solidTex, holesTex};
    ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "fills", "fills.lst", {m}));
    engine.LoadMap(dir + "/data/fills");
    ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 1; }));
    ASSERT_TRUE(engine.IsMapLoaded());
    engine.SetPosCenter(-150, -75);

    // Drawn through the engine code linked into this test, whose switches the
    // test sets (the shared library keeps its own copy of them).
    cEngine* x = engine.impl();
    auto grab = [&] { return ReadImage(engine, W, H); };
    auto frame = [&]
    {
        x->drawToTexture();
        x->drawToScreen();
        return grab();
    };
    auto shortcuts = [](bool on)
    {
        cRender::reuseSceneInFrame = on;
        cMap::opaqueFillsAndSelectionSkip = on;
        cEngine::reuseUnchangedScene = on;
        cMap::offscreenPrimitivesCulled = on;
    };
    const auto differing = DifferingBytes;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const Image a = frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return x->currentMap->layers[2]->root->state.load() == cMapNode::Loaded &&
                   differing(a, frame()) == 0;
        }));
    int ox, oy, gx, gy;
    engine.GetScreenCoords(25, 25, 0, ox, oy);   // opaque under the clear texels
    engine.GetScreenCoords(120, 120, 0, gx, gy); // glass alone
    for (const char* selection : {"", "{opaque}", "{glass}", "{holes}"})
    {
        std::vector<std::string> ids;
        if (*selection)
            ids.push_back(selection);
        x->selectObjects(ids);
        shortcuts(true);
        const Image fast = frame();
        x->drawToScreen(); // composition only: from the tiles
        const Image composed = grab();
        const std::uint64_t passes = x->scenePasses;
        const Image reused = frame(); // nothing changed: the tiles are composed
        EXPECT_EQ(x->scenePasses, passes) << selection;
        x->drawToTexture();
        std::string id;
        int stop = 0;
        x->getObjectId(W / 2, H / 2, id, stop); // the pick pass draws over the frame
        x->drawToScreen();
        const Image afterPick = grab();
        shortcuts(false);
        const Image plainFrame = frame();
        EXPECT_EQ(differing(fast, plainFrame), 0u) << selection;
        EXPECT_EQ(differing(composed, plainFrame), 0u) << selection;
        EXPECT_EQ(differing(reused, plainFrame), 0u) << selection;
        EXPECT_EQ(differing(afterPick, plainFrame), 0u) << selection;
        if (!*selection)
        {
            WritePng(OutputPath("scene_shortcuts_fills.png"), fast);
            // The fixture blends: the glass is neither its colour nor the ground.
            const std::uint32_t glass = fast.rgbAt(gx, gy);
            EXPECT_NE(glass, 0xDC5A28u);
            EXPECT_NE(glass, 0xDBE6EBu);
            EXPECT_NE(fast.rgbAt(ox, oy), 0x5078C8u); // the clear texels' colour shows over the fill
        }
    }
    shortcuts(true);
}

// Lines and triangles of a partly visible node that lie wholly beyond one side
// of the window are left out, with the pixels of the pass that draws them all:
// a block below the ground whose plan lies beyond the window is seen in
// perspective, a triangle with a corner above the camera crosses the view in
// 3D, and casings whose centre lines lie just outside are kept (a GL that
// widens lines before clipping them draws them into the window).
TEST_F(EngineGl, LeftOutPrimitivesGiveNoPixelOfTheWindow)
{
    // The view: centre (0, 0), 1 m a pixel, so the window spans x -160..160
    // and y -120..120; in 3D the camera is 286 m above the ground.
    constexpr float kEdge = -float(W) / 2, kTop = float(H) / 2;
    mapfile::Map m;
    m.name = "edges";
    m.zooms = {50.f, 10.f};
    mapfile::Layer streets;
    streets.kind = 1;
    streets.lineWidth = 6;
    streets.outlineWidth = 4; // casing 10 px wide
    streets.levelStyles.assign(3, mapfile::LevelStyle{0, -1});
    const mapfile::Rgba white{255, 255, 255, 255}, grey{110, 110, 110, 255};
    streets.objects = {Segment("outside-left", "", kEdge - 3, -100, kEdge - 3, 100, white, grey),
                       Segment("outside-top", "", -100, kTop + 3, 100, kTop + 3, white, grey),
                       Segment("crossing", "", kEdge - 200, 50, 0, 50, white, grey),
                       Segment("far", "", -1000, -1000, -900, -1000, white, grey),
                       Segment("far-corner", "", 1000, 1000, 900, 1000, white, grey)};
    mapfile::Layer blocks;
    blocks.kind = 4;
    blocks.is3D = true;
    blocks.outlineWidth = 3;
    blocks.levelStyles.assign(3, mapfile::LevelStyle{0, -1});
    auto solid = [](const std::string& id, std::vector<float> xyz, std::vector<std::uint32_t> lines,
                    std::vector<std::uint32_t> triangles, mapfile::Rgba fill)
    {
        mapfile::Object o;
        o.id = id;
        o.main = fill;
        o.second = {20, 20, 20, 255};
        o.vertices = std::move(xyz);
        o.lods.push_back(mapfile::Lod{std::move(lines), std::move(triangles)});
        return o;
    };
    const std::vector<std::uint32_t> quadLines{0, 1, 1, 2, 2, 3, 3, 0}, quadTriangles{0, 1, 2, 0, 2, 3};
    blocks.objects = {// 100 m below the ground, 40 m beyond the right edge in plan.
                      solid("sunken", {200, -20, -100, 260, -20, -100, 260, 20, -100, 200, 20, -100},
                            quadLines, quadTriangles, {60, 170, 70, 255}),
                      // Two corners beyond the left edge, one 143 m above the camera on the right.
                      solid("overhead", {-400, 0, 0, 400, 0, 429, -400, 100, 0}, {0, 1, 1, 2, 2, 0},
                            {0, 1, 2}, {40, 90, 220, 255}),
                      solid("far-block", {-1000, 900, 0, -900, 900, 0, -900, 1000, 0, -1000, 1000, 0},
                            quadLines, quadTriangles, {200, 120, 80, 255})};
    m.layers = {blocks, streets};
    ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "edges", "edges.lst", {m}));
    engine.LoadMap(dir + "/data/edges");
    ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 1; }));
    ASSERT_TRUE(engine.IsMapLoaded());

    cEngine* x = engine.impl();
    auto frame = [&]
    {
        x->drawToTexture();
        x->drawToScreen();
        return ReadImage(engine, W, H);
    };
    auto culled = [&]
    {
        std::uint64_t n = 0;
        for (const auto& map : x->maps)
            n += map->culledPrimitives;
        return n;
    };
    struct View
    {
        const char* name;
        bool is3D;
        double zoom;
        bool street; // the view cuts the nodes: something is left out
        int sunkenX; // a pixel of the sunken block in this view, -1: none
    } const views[] = {{"2D street", false, 1.0, true, -1},
                       {"3D street", true, 1.0, true, 314},
                       {"2D whole map", false, 1e9, false, -1},
                       {"3D whole map", true, 1e9, false, -1}};
    for (const View& v : views)
    {
        engine.Set3DView(v.is3D);
        engine.SetZoom(v.zoom);
        engine.SetPosCenter(0, 0);
        ASSERT_TRUE(WaitFor(
            [&]
            {
                frame();
                bool all = true;
                for (const auto& l : x->currentMap->layers)
                    all = all && l->root->state.load() == cMapNode::Loaded;
                return all;
            }))
            << v.name;
        cMap::offscreenPrimitivesCulled = false;
        const std::uint64_t before = culled();
        const Image plain = frame();
        EXPECT_EQ(culled(), before) << v.name;
        cMap::offscreenPrimitivesCulled = true;
        const Image fast = frame();
        if (v.street)
        {
            EXPECT_GT(culled(), before) << v.name;
        }
        EXPECT_EQ(DifferingBytes(fast, plain), 0u) << v.name;
        if (v.street)
        {
            // The triangle with a corner over the camera crosses the middle.
            EXPECT_EQ(plain.rgbAt(W / 2, H / 2 - 10), 0xDC5A28u) << v.name;
        }
        if (v.sunkenX >= 0)
        {
            EXPECT_EQ(plain.rgbAt(v.sunkenX, H / 2 + 8), 0x46AA3Cu) << v.name;
        }
        WritePng(OutputPath(std::string("left_out_") + (v.is3D ? "3d_" : "2d_") +
                            (v.street ? "street" : "whole") + ".png"),
                 fast);
    }
}

// A frame whose scene has not changed composes the tiles of the last scene
// pass; every change of what the scene shows draws it again, with the pixels
// of a pass drawn from scratch.
TEST_F(EngineGl, UnchangedSceneIsReusedAndEveryChangeDrawsItAgain)
{
    LoadAndSettle();
    cEngine* x = engine.impl(); // the code linked into this test, whose switch it sets
    auto frame = [&]
    {
        x->drawToTexture();
        x->drawToScreen();
        return ReadImage(engine, W, H);
    };
    const float pixel = float(x->zoom);
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool draws;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"an area selected", [&] { x->selectObject("{area-a}"); }, true},
        {"the street selected as well",
         [&]
         {
             std::vector<std::string> ids = {"{area-a}", "{street-1}"};
             x->selectObjects(ids);
         },
         true},
        {"nothing again", [] {}, false},
        {"the selection cleared",
         [&]
         {
             std::vector<std::string> none;
             x->selectObjects(none);
         },
         true},
        {"moved by a pixel", [&] { x->position.x += pixel; }, true},
        {"zoomed in", [&] { x->setZoom(x->zoom / 2); }, true},
        {"2D", [&] { x->renderer.set3D(!x->renderer.get3D()); }, true},
        {"3D", [&] { x->renderer.set3D(!x->renderer.get3D()); }, true},
        {"a pick pass over the frame",
         [&]
         {
             std::string id;
             int stop = 0;
             x->getObjectId(W / 2, H / 2, id, stop);
         },
         true},
        {"resized and back", [&] { x->windowResize(W / 2, H / 2), x->windowResize(W, H); }, true},
        {"texturing kept on", [&] { cMap::texturingOffWithoutTexture = false; }, true},
        {"texturing off again", [&] { cMap::texturingOffWithoutTexture = true; }, true},
        {"nothing at the end", [] {}, false},
    };
    // Until the nodes a view asks for are streamed in; each of them drawn.
    auto settle = [&]
    {
        return WaitFor(
            [&]
            {
                frame();
                for (const auto& l : x->currentMap->layers)
                    if (AnyRequested(*l->root))
                        return false;
                return true;
            });
    };
    const auto differing = DifferingBytes;
    ASSERT_TRUE(settle());
    for (const Case& c : cases)
    {
        c.change();
        std::uint64_t before = x->scenePasses;
        frame();
        EXPECT_EQ(x->scenePasses - before, c.draws ? 1u : 0u) << c.what;
        ASSERT_TRUE(settle()) << c.what;
        const Image img = frame(); // what the streamed nodes add included
        before = x->scenePasses;
        x->drawToTexture();
        const Image sceneAlone = ReadImage(engine, W, H);
        x->drawToScreen();
        const Image reused = frame();
        EXPECT_EQ(x->scenePasses, before) << c.what;
        cEngine::reuseUnchangedScene = false;
        const Image plain = frame();
        x->drawToTexture();
        const Image plainScene = ReadImage(engine, W, H);
        cEngine::reuseUnchangedScene = true;
        EXPECT_EQ(differing(img, plain), 0u) << c.what;
        EXPECT_EQ(differing(reused, plain), 0u) << c.what;
        // Read right after the scene pass, the frame holds the scene alone.
        EXPECT_EQ(differing(sceneAlone, plainScene), 0u) << c.what;
    }
}

// Every way a load can end without a map reports it, so no host waits forever.
TEST(EngineLoadFailure, NoContextAndMissingFontsAreReported)
{
    const std::string dir = PrepareProgramFolder("NoContextAndMissingFonts");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "city", "city.lst", {SmallMap("city")}));
    {
        Events ev;
        Engine engine; // never initialised: no GL context
        engine.SetFunctors(Callbacks(ev));
        engine.LoadMap(dir + "/data/city");
        ASSERT_TRUE(WaitFor([&] { return ev.texts("LoadFailed").size() == 1; }));
        EXPECT_EQ(ev.texts("LoadFailed")[0], "Нет контекста OpenGL: карту нельзя показать.");
        EXPECT_EQ(ev.loaded.load(), 0);
        EXPECT_FALSE(engine.IsMapLoaded());
    }
    std::remove((dir + "/arial.ttf").c_str());
    std::remove((dir + "/tahoma.ttf").c_str());
    Events ev;
    Engine engine;
    engine.InitEngine(nullptr, W, H);
    engine.SetFunctors(Callbacks(ev));
    engine.LoadMap(dir + "/data/city");
    ASSERT_TRUE(WaitFor([&] { return ev.texts("LoadFailed").size() == 1; }));
    EXPECT_EQ(ev.texts("LoadFailed")[0], "Не найдены шрифты карты (arial.ttf, tahoma.ttf).");
    EXPECT_EQ(ev.loaded.load(), 0);
}

// A load made while the streaming thread reads nodes stops it at its next
// node, where the earlier path finished the walk first; the nodes it left
// requested are read by the streaming of the reused set, which ends with the
// maps and geometry of the finished walk. A load made while the thread
// pauses does not wait for it to end.
TEST_F(EngineGl, ALoadStopsTheStreamingAtItsNextNode)
{
    ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "big", "big.lst", {GridMap("big", 60)}));
    // The code linked into this test, whose switches it sets; its callbacks
    // are set through it too, since the library's copy of the engine code
    // guards them with a lock of its own.
    cEngine* x = engine.impl();
    // The first node the streaming thread reads waits until a load stops it.
    struct Probe
    {
        std::mutex m;
        std::thread::id streamer;
        int streamerCalls = 0;
        std::atomic<bool> held{false};
    };
    std::string ends[2];
    int withGeometry[2] = {};
    for (int prompt = 0; prompt < 2; ++prompt)
    {
        cEngine::streamStopsPromptly = prompt != 0;
        cEngine::pausedStreamLeftToEnd = prompt != 0;
        int loads = events.loaded.load();
        x->loadMap(dir + "/data/city"); // the big set is read afresh below
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == loads + 1; })) << prompt;
        x->loadMap(dir + "/data/big");
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == loads + 2; })) << prompt;
        loads += 2;
        ASSERT_TRUE(engine.IsMapLoaded());
        auto probe = std::make_shared<Probe>();
        FunctorMap f = Callbacks(events);
        f["Redraw"] = [probe, x](std::string)
        {
            std::unique_lock<std::mutex> lock(probe->m);
            if (probe->streamer == std::thread::id())
            {
                probe->streamer = std::this_thread::get_id();
                probe->held = true;
                lock.unlock();
                WaitFor([x] { return x->streamStop.load(); }, 10000);
                lock.lock();
            }
            if (probe->streamer == std::this_thread::get_id())
                ++probe->streamerCalls;
        };
        x->setFunctors(f);
        Frame(engine); // asks for the nodes in view
        ASSERT_TRUE(WaitFor([&] { return probe->held.load(); })) << prompt;
        int requested = 0;
        std::function<void(const cMapNode&)> count = [&](const cMapNode& n)
        {
            requested += n.state.load() == cMapNode::Requested ? 1 : 0;
            for (const auto& c : n.children)
                count(*c);
        };
        for (const auto& l : x->currentMap->layers)
            count(*l->root);
        ASSERT_GE(requested, 3) << prompt;
        cMap* big = x->currentMap;
        x->loadMap(dir + "/data/big"); // reuses the set; returns once streaming has stopped
        {
            std::lock_guard<std::mutex> lock(probe->m);
            // Redraw comes before and after each node read.
            EXPECT_EQ(probe->streamerCalls, prompt ? 2 : 2 * requested) << prompt;
        }
        ++loads;
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == loads; })) << prompt;
        ASSERT_EQ(x->currentMap, big) << prompt;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                Frame(engine);
                for (const auto& l : big->layers)
                    if (AnyRequested(*l->root))
                        return false;
                return true;
            }))
            << prompt;
        x->setFunctors(Callbacks(events));
        // The map with its nodes' states, then every node's geometry.
        ends[prompt] = DumpMap(*big);
        std::function<void(const cMapNode&)> geometry = [&](const cMapNode& n)
        {
            const cGeometry& g = *n.geometry;
            auto add = [&](const auto& v)
            {
                ends[prompt] += " " + std::to_string(v.size()) + ":";
                const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
                ends[prompt].append(bytes, bytes + v.size() * sizeof(v[0]));
            };
            ends[prompt] += "\nnode " + std::to_string(g.vertexCount);
            withGeometry[prompt] += g.vertexCount > 0 ? 1 : 0;
            add(g.vertices2D), add(g.vertices3D), add(g.mainColors), add(g.secondColors), add(g.texCoords);
            for (const cIndexSet& s : g.lods)
                add(s.lines), add(s.triangles);
            for (const auto& c : n.children)
                geometry(*c);
        };
        for (const auto& l : big->layers)
            geometry(*l->root);
        // With nothing left to read the thread pauses (the earlier path sleeps
        // instead): a load waits for it to end only on the earlier path.
        ASSERT_TRUE(!prompt || WaitFor(
                                   [&]
                                   {
                                       std::lock_guard<std::mutex> lock(x->streamWakeMutex);
                                       return x->streamControl && x->streamControl->paused;
                                   }));
        x->loadMap(dir + "/data/city");
        EXPECT_EQ(x->retiredStream.joinable(), prompt == 1) << prompt;
        ++loads;
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == loads; })) << prompt;
        ASSERT_TRUE(x->currentMap && x->currentMap->name == "city") << prompt;
    }
    cEngine::streamStopsPromptly = true;
    cEngine::pausedStreamLeftToEnd = true;
    EXPECT_EQ(ends[1], ends[0]);
    EXPECT_GE(withGeometry[1], 3); // the nodes in view were read
}
