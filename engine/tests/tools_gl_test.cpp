// The map tools through the engine's exported calls, on an off-screen GL
// context: ruler and radius captions, radius objects and events, route
// points placed, dragged and removed, the event texts and the drawn routes.
#include "engine/cEngine.h"
#include "engine/cMap.h"
#include "engine/include/Engine.h"
#include "engine/route/RouteFile.h"
#include "engine/tests/TestSupport.h"
#include "engine/tools/sPathfinding.h"
#include "engine/tools/sPathfinding_mt.h"
#include "engine/tools/sRadius.h"
#include "engine/tools/sRule.h"
#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <regex>
#include <thread>

using namespace enginetest;

namespace
{
constexpr int W = 320, H = 240;

bool Near(std::uint32_t c, int r, int g, int b, int tol = 40)
{
    return std::abs(int(c & 255) - r) <= tol && std::abs(int((c >> 8) & 255) - g) <= tol &&
           std::abs(int((c >> 16) & 255) - b) <= tol;
}

// Any pixel of a short vertical run near the colour (a line of 2 pixels may
// fall a pixel off its computed row).
bool RunNear(const Image& img, int x, int y, int r, int g, int b)
{
    for (int dy = -3; dy <= 3; ++dy)
        if (y + dy >= 0 && y + dy < img.height && Near(img.rgbAt(x, y + dy), r, g, b, 60))
            return true;
    return false;
}

// Road along the drawn street y = 150 from x = -50 to 350, two-way, in four
// segments; stops beside it and one far east for a ride.
std::string RoadGraph()
{
    std::vector<sRoadRecordOut> recs;
    const float xs[] = {-50, 50, 150, 250, 350};
    const int off = 5;
    for (int i = 0; i < 4; ++i)
    {
        sRoadRecordOut f;
        f.id = i + 1;
        f.cost = 100;
        f.points = {{xs[i], 150}, {xs[i + 1], 150}};
        if (i < 3)
            f.neighbours.push_back(i + 2);
        if (i > 0)
            f.neighbours.push_back(i + off); // turn back onto the previous segment
        sRoadRecordOut r = f;
        r.id = i + 1 + off;
        r.forward = false;
        r.points = {{xs[i + 1], 150}, {xs[i], 150}};
        r.neighbours.clear();
        if (i > 0)
            r.neighbours.push_back(i + off);
        if (i < 3)
            r.neighbours.push_back(i + 2);
        recs.push_back(f);
        recs.push_back(r);
    }
    return EncodeRoadGraph(recs);
}

std::string Transport()
{
    std::vector<sStopOut> stops(3);
    stops[0] = {501, "stop-1", "Первая", 29, 50, 140, {0}, {}};
    stops[1] = {502, "stop-2", "Вторая", 29, 250, 140, {}, {}};
    stops[2] = {503, "stop-3", "Дальняя", 29, 1300, 140, {0}, {}};
    sRouteOut r;
    r.id = 77;
    r.key = "line-77";
    r.name = "77";
    r.points = {{50, 140}, {1300, 140}};
    r.stopIndices = {0, 2};
    return EncodeTransport(stops, {r});
}

class ToolsGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = PrepareProgramFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(dir.empty());
        mapfile::Map m = SmallMap("city");
        m.layers[0].toolObjects = true; // route points snap to area-a and area-b
        ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "city", "city.lst", {m}));
        ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/city.ywg", RoadGraph()));
        ASSERT_TRUE(paths::WriteFileAtomic(dir + "/data/city.ywf", Transport()));
        engine.InitEngine(nullptr, W, H);
        engine.LoadMap(dir + "/data/city");
        ASSERT_TRUE(WaitFor([&] { return engine.IsMapLoaded(); }));
        FunctorMap f;
        for (const char* n : {"RadiusChanged", "PathChanged", "PathMTChanged"})
        {
            std::string name = n;
            f[name] = [this, name](std::string t) { events.add(name, t); };
        }
        engine.SetFunctors(f);
        // The street lies some 60 pixels lower than the loaded view shows it
        // (whole world units, so clicks round as before): clear of the layer
        // menu top right, which takes the clicks on it.
        double px = 0, py = 0;
        engine.GetPosCenter(px, py);
        engine.SetPosCenter(px, py - std::round(60 * engine.GetZoom()));
    }

    Image Frame()
    {
        engine.DrawToTexture();
        engine.DrawToScreen();
        Image img;
        img.width = W;
        img.height = H;
        img.bgra.resize(std::size_t(W) * H * 4);
        engine.ReadBuffer(img.bgra.data(), W, H);
        return img;
    }

    void Screen(float x, float y, int& sx, int& sy) { engine.GetScreenCoords(x, y, 0, sx, sy); }
    sTools* Tool() { return engine.impl()->currentMap->toolHolder.getTool(); }
    void Click(float x, float y)
    {
        int sx, sy;
        Screen(x, y, sx, sy);
        engine.MouseMoveHandled(sx, sy);
        engine.MouseDownHandled(sx, sy);
        engine.MouseUpHandled(sx, sy);
    }

    std::string dir;
    Events events;
    Engine engine;
};
} // namespace

TEST_F(ToolsGl, RulerMeasuresAndEndsWithADoubleClick)
{
    engine.SetTool(1);
    Frame(); // gives the tool its scale
    auto* ruler = dynamic_cast<sRule*>(Tool());
    ASSERT_NE(ruler, nullptr);
    int ax, ay, bx, by;
    Screen(0, 150, ax, ay);
    Screen(300, 150, bx, by);
    EXPECT_FALSE(engine.MouseDownHandled(ax, ay)); // over nothing: not consumed
    EXPECT_TRUE(engine.MouseUpHandled(ax, ay));
    ASSERT_EQ(ruler->points.size(), 2u);
    EXPECT_EQ(ruler->labels(), (std::vector<std::string>{"0.00м", "0.00м"}));
    EXPECT_FALSE(engine.MouseMoveHandled(bx, by)); // the moving end follows; the host may pan
    EXPECT_TRUE(engine.MouseUpHandled(bx, by));
    EXPECT_TRUE(engine.MouseDoubleClickHandled(bx, by));
    EXPECT_TRUE(engine.MouseUpHandled(bx, by)); // the double click's release starts nothing
    ASSERT_EQ(ruler->points.size(), 2u);
    EXPECT_TRUE(ruler->finished);
    const std::vector<std::string> labels = ruler->labels();
    EXPECT_EQ(labels[0], "0.00м");
    EXPECT_EQ(labels[1], sRule::distanceText(distance2D(ruler->points[0], ruler->points[1])));
    EXPECT_NEAR(distance2D(ruler->points[0], ruler->points[1]), 300.0f, 4.0f);
    EXPECT_FALSE(engine.MouseDoubleClickHandled(bx, by));

    // The red line lies over the white street between the ends (left of the
    // layer menu that the map draws top right).
    int mx, my;
    Screen(80, 150, mx, my);
    const Image img = Frame();
    EXPECT_TRUE(RunNear(img, mx, my, 235, 30, 30));
    WritePng(OutputPath("tools_ruler.png"), img);

    // Selecting the ruler again discards the measurement.
    engine.SetTool(1);
    EXPECT_TRUE(dynamic_cast<sRule*>(Tool())->points.empty());
}

TEST(RulerText, MetresAndKilometres)
{
    struct Case
    {
        float d;
        const char* text;
    } cases[] = {{0.5f, "0.50м"},     {12.3f, "12.30м"},   {999.996f, "1000.00м"},
                 {1000.0f, "1.00км"}, {1500.0f, "1.50км"}, {1254.9f, "1.25км"}};
    for (const Case& c : cases)
        EXPECT_EQ(sRule::distanceText(c.d), c.text) << c.d;
}

TEST_F(ToolsGl, RadiusFiresAndSelectsObjectsInside)
{
    engine.SetTool(2);
    Frame();
    auto* radius = dynamic_cast<sRadius*>(Tool());
    ASSERT_NE(radius, nullptr);
    EXPECT_TRUE(engine.GetGUIDsInRadius().empty()); // no circle yet: nothing inside
    int cx, cy, ex, ey;
    Screen(50, 50, cx, cy);
    Screen(230, 50, ex, ey);
    EXPECT_TRUE(engine.MouseUpHandled(cx, cy));
    EXPECT_TRUE(engine.MouseMoveHandled(ex, ey));
    EXPECT_TRUE(events.texts("RadiusChanged").empty());
    EXPECT_TRUE(engine.MouseUpHandled(ex, ey));
    EXPECT_EQ(events.texts("RadiusChanged"), std::vector<std::string>{""});
    EXPECT_NEAR(radius->radius, 180.0f, 4.0f);
    EXPECT_EQ(radius->label(), "Радиус: " + std::to_string(int(radius->radius)) + "м");
    // Object centres of every layer count: area-a at the centre, street-1 and
    // icon-1 141 away; area-b's centre is 200 away: outside.
    EXPECT_EQ(engine.GetGUIDsInRadius(), (std::set<std::string>{"{area-a}", "{icon-1}", "{street-1}"}));

    // Drag the east handle out to 210: area-b comes inside.
    Frame();
    int hx, hy, fx, fy;
    Screen(radius->handles[2].x, radius->handles[2].y, hx, hy);
    Screen(260, 50, fx, fy);
    EXPECT_TRUE(engine.MouseMoveHandled(hx, hy));
    EXPECT_TRUE(engine.MouseDownHandled(hx, hy));
    EXPECT_TRUE(engine.MouseMoveHandled(fx, fy));
    EXPECT_TRUE(engine.MouseUpHandled(fx, fy));
    EXPECT_EQ(events.texts("RadiusChanged").size(), 2u);
    EXPECT_EQ(engine.GetGUIDsInRadius(),
              (std::set<std::string>{"{area-a}", "{area-b}", "{icon-1}", "{street-1}"}));

    // The disc is drawn half-transparent red over the map.
    const Image img = Frame();
    int px, py;
    Screen(50, 120, px, py);
    std::uint32_t c = img.rgbAt(px, py);
    EXPECT_GT(int(c & 255), int((c >> 16) & 255)) << std::hex << c;
    WritePng(OutputPath("tools_radius.png"), img);
}

TEST_F(ToolsGl, RoadRouteFromClicksDragsAndHostTexts)
{
    engine.SetTool(3);
    Frame();
    auto* route = dynamic_cast<sPathfinding*>(Tool());
    ASSERT_NE(route, nullptr);
    engine.SetPoints({"", ""});
    EXPECT_EQ(events.texts("PathChanged").back(), "0#{}=0,{}=0");
    Click(-40, 150);
    EXPECT_EQ(events.texts("PathChanged").back(), "{stop-1},0#{stop-1}=0,{}=0");
    Click(240, 150);
    const std::string text = events.texts("PathChanged").back();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\{stop-2\},(\d+)#\{stop-1\}=(\d+),\{stop-2\}=0)")))
        << text;
    EXPECT_EQ(m[1], m[2]);
    EXPECT_NEAR(std::stoi(m[1]), 280, 4);
    ASSERT_EQ(route->routePoints.size(), 2u);
    EXPECT_FALSE(route->routePoints[0].legPoints.empty());

    // The leg is drawn in red along the street, between the two markers.
    Image img = Frame();
    int mx, my;
    Screen(100, 150, mx, my);
    EXPECT_TRUE(RunNear(img, mx, my, 235, 30, 30));
    WritePng(OutputPath("tools_road_route.png"), img);

    // Drag the end by its dot onto area-b's side of the street.
    int ex, ey, tx, ty;
    Screen(route->routePoints[1].position.x, route->routePoints[1].position.y, ex, ey);
    Screen(330, 150, tx, ty);
    EXPECT_FALSE(engine.MouseMoveHandled(ex, ey));
    EXPECT_TRUE(route->handleHovered);
    EXPECT_TRUE(engine.MouseDownHandled(ex, ey));
    EXPECT_TRUE(engine.MouseMoveHandled(tx, ty));
    EXPECT_TRUE(engine.MouseUpHandled(tx, ty));
    const std::string dragged = events.texts("PathChanged").back();
    ASSERT_TRUE(
        std::regex_match(dragged, m, std::regex(R"(1,\{stop-2\},(\d+)#\{stop-1\}=(\d+),\{stop-2\}=0)")))
        << dragged;
    EXPECT_NEAR(std::stoi(m[1]), 370, 4);

    // A third point from the host, then its removal: one change per call.
    engine.SetPoints({"stop-1", "stop-2", "{area-b}"});
    const std::string three = events.texts("PathChanged").back();
    EXPECT_TRUE(std::regex_match(three, std::regex(R"(\d+#\{stop-1\}=\d+,\{stop-2\}=\d+,\{area-b\}=0)")))
        << three;
    engine.SetPoints({"stop-1", "stop-2"});
    EXPECT_TRUE(std::regex_match(events.texts("PathChanged").back(),
                                 std::regex(R"(\d+#\{stop-1\}=\d+,\{stop-2\}=0)")))
        << events.texts("PathChanged").back();
    EXPECT_TRUE(route->routePoints[1].legPoints.empty());
}

TEST_F(ToolsGl, RoadRouteClicksStopAtFivePointsAndMarkersStayInTheirTable)
{
    engine.SetTool(3);
    Frame();
    auto* route = dynamic_cast<sPathfinding*>(Tool());
    ASSERT_NE(route, nullptr);
    for (float x : {0.f, 60.f, 120.f, 180.f, 240.f, 300.f})
        Click(x, 150);
    EXPECT_EQ(route->routePoints.size(), 5u);
    EXPECT_EQ(events.texts("PathChanged").size(), 5u);
    // Host points beyond the fifth reuse the last waypoint picture.
    engine.SetPoints({"stop-1", "stop-2", "area-a", "area-b", "stop-1", "stop-2"});
    EXPECT_EQ(route->routePoints.size(), 6u);
    Frame();
}

TEST_F(ToolsGl, PublicTransportRouteFromHostTexts)
{
    EXPECT_TRUE(engine.ExistTransport());
    engine.SetTool(4);
    Frame();
    auto* mt = dynamic_cast<sPathfinding_mt*>(Tool());
    ASSERT_NE(mt, nullptr);
    // A third text is ignored.
    engine.SetPoints({"{stop-1}", "stop-3", "area-a"});
    EXPECT_EQ(events.texts("PathMTChanged"),
              std::vector<std::string>{"{stop-1},{stop-3},501,503#[501,503]77(208,2)"});
    std::vector<std::string> captions{"Откуда", "Куда"};
    engine.SetCaptionMT(captions);
    EXPECT_EQ(mt->routePoints[0].caption, "Откуда");
    engine.SetDrawSelectedIndexMT(0);
    EXPECT_EQ(mt->selectedLeg, 0);
    // Points 200 apart: one walk, its time the distance itself.
    engine.SetPoints({"stop-1", "stop-2"});
    EXPECT_EQ(events.texts("PathMTChanged").back(), "{stop-1},{stop-2},501,502#[501,502](200)");
    WritePng(OutputPath("tools_transport_route.png"), Frame());

    // A click with both points set and the first-point flag clear changes nothing.
    const size_t fired = events.texts("PathMTChanged").size();
    Click(150, 150);
    EXPECT_EQ(events.texts("PathMTChanged").size(), fired);
    engine.SetFlagFirstPoint(true);
    Click(240, 60);
    // The walk from the clicked point: a pixel's rounding away from 80.
    std::smatch walk;
    const std::string text = events.texts("PathMTChanged").back();
    ASSERT_TRUE(
        std::regex_match(text, walk, std::regex(R"(\{area-b\},\{stop-2\},-1,502#\[-1,502\]\((\d+)\))")))
        << text;
    EXPECT_NEAR(std::stoi(walk[1]), 80, 2);
}
