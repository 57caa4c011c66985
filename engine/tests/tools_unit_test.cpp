// Rules of the map tools that need no drawing: point slots, one change per
// host call, hit areas, leg numbering, ruler and radius states.
#include "engine/cMap.h"
#include "engine/route/RouteFile.h"
#include "engine/route/cGraph.h"
#include "engine/tools/sPathfinding.h"
#include "engine/tools/sPathfinding_mt.h"
#include "engine/tools/sRadius.h"
#include "engine/tools/sRule.h"

#include <gtest/gtest.h>

namespace
{
cMapObject Object(const std::string& id, float x, float y)
{
    cMapObject o;
    o.id = id;
    o.center = cVector2(x, y);
    return o;
}

// A straight two-way road along y = 0 from 0 to 1000 in ten segments, objects
// A..E along it and one stop.
struct World
{
    cGraph graph;
    cLayer layer;
    std::vector<std::uint32_t> textures = std::vector<std::uint32_t>(24, 0);
    FunctorMap callbacks;
    std::vector<std::pair<std::string, std::string>> fired;
    sToolContext context;

    World()
    {
        std::vector<sRoadRecordOut> recs;
        for (int i = 0; i < 10; ++i)
        {
            sRoadRecordOut f;
            f.id = i + 1;
            f.cost = 100;
            f.points = {{i * 100.0f, 0}, {i * 100.0f + 100, 0}};
            if (i < 9)
                f.neighbours.push_back(i + 2);
            sRoadRecordOut r = f;
            r.id = i + 12;
            r.forward = false;
            std::swap(r.points[0], r.points[1]);
            r.neighbours.clear();
            if (i > 0)
                r.neighbours.push_back(i + 11);
            recs.push_back(f);
            recs.push_back(r);
        }
        EXPECT_TRUE(graph.loadRoadGraphFromBytes(EncodeRoadGraph(recs)));
        std::vector<sStopOut> stops(1);
        stops[0] = {900, "S", "Остановка", 29, 500, 10, {}, {}};
        EXPECT_TRUE(graph.loadTransportFromBytes(EncodeTransport(stops, {})));
        for (const char* id : {"A", "B", "C", "D", "E"})
            layer.objects.push_back(Object(id, float(100 * (id[0] - 'A') + 50), 20));
        for (const char* n : {"PathChanged", "PathMTChanged", "RadiusChanged"})
        {
            std::string name = n;
            callbacks[name] = [this, name](std::string t) { fired.emplace_back(name, t); };
        }
        context.network = &graph;
        context.callbacks = &callbacks;
        context.objectLayer = &layer;
        context.routeTextures = &textures;
        context.waypointTextureBase = 19;
    }
    std::string last() const { return fired.empty() ? "" : fired.back().second; }
};
} // namespace

TEST(RoadRouteTool, ClickSlotsFillUnsetPointsThenAppend)
{
    World w;
    sPathfinding t(w.context);
    t.setPoints({"", ""});
    EXPECT_EQ(w.last(), "0#{}=0,{}=0");
    t.mouseUp(40, 0); // nearest: A at (50,20)
    EXPECT_EQ(w.last(), "{A},0#{A}=0,{}=0");
    t.mouseUp(240, 0);
    EXPECT_EQ(w.last(), "{C},200#{A}=200,{C}=0");
    t.mouseUp(480, 0); // the stop at (500,10) is nearer than E
    EXPECT_EQ(w.last(), "{S},440#{A}=200,{C}=240,{S}=0");
    // With the first-point flag every click replaces the start.
    t.setFlagFirstPoint(true);
    t.mouseUp(140, 0);
    EXPECT_EQ(w.last(), "{B},340#{B}=100,{C}=240,{S}=0");
    t.setFlagFirstPoint(false);
    t.mouseUp(840, 0);
    t.mouseUp(940, 0);
    const size_t count = w.fired.size();
    t.mouseUp(640, 0); // a sixth click is consumed and ignored
    EXPECT_EQ(t.routePoints.size(), 5u);
    EXPECT_EQ(w.fired.size(), count);
}

TEST(RoadRouteTool, HostListsChangeOnePointPerCall)
{
    World w;
    sPathfinding t(w.context);
    t.setPoints({"A", "E"});
    EXPECT_EQ(w.last(), "400#{A}=400,{E}=0");
    t.setPoints({"A", "C", "E"}); // inserted in the middle
    EXPECT_EQ(w.last(), "400#{A}=200,{C}=200,{E}=0");
    t.setPoints({"A", "X", "E"}); // an unknown id leaves the point unset
    EXPECT_EQ(w.last(), "200#{A}=200,{}=0,{E}=0");
    t.setPoints({"A", "", "E"}); // same ids: nothing changes, the total is told again
    EXPECT_EQ(w.last(), "200#{A}=200,{}=0,{E}=0");
    t.setPoints({"A", "E"}); // removal of the middle point: A leads to E again
    EXPECT_EQ(w.last(), "400#{A}=400,{E}=0");
    t.setPoints({"A"}); // removal of the last point
    EXPECT_EQ(w.last(), "0#{A}=0");
    EXPECT_TRUE(t.routePoints[0].legPoints.empty());
    cVector2 camera(7, 7);
    t.setPosPoint(0, &camera);
    EXPECT_FLOAT_EQ(camera.x, -50.0f);
    t.setPosPoint(3, &camera);
    EXPECT_FLOAT_EQ(camera.x, -50.0f);
}

TEST(RoadRouteTool, APointGivenToAnEmptyRowIsRoutedWhereverItLies)
{
    World w;
    sPathfinding t(w.context);
    t.setScale(10.0f); // zoomed out: moves under 200 units do not reroute a set point
    t.setPoints({"", ""});
    t.setPoints({"C", ""});
    // A lies within 200 units of where an empty row starts, yet it is new.
    t.setPoints({"C", "A"});
    EXPECT_EQ(w.last(), "200#{C}=200,{A}=0");
}

TEST(RoadRouteTool, MarkerAndDotHitAreas)
{
    World w;
    sPathfinding t(w.context);
    t.setPoints({"C", "E"});
    t.scale = 2.0f; // dot radius 10, marker from x-20 to x+20, y+20 to y+66
    EXPECT_EQ(t.hitPoint(250 + 9, 20), 0);
    EXPECT_EQ(t.hitPoint(250, 20 + 30), 0);
    EXPECT_FLOAT_EQ(t.routePoints[0].grabOffset.y, -30.0f);
    EXPECT_EQ(t.hitPoint(250 + 21, 20 + 30), -1);
    EXPECT_EQ(t.hitPoint(250, 20 + 67), -1);
    EXPECT_EQ(t.hitPoint(450, 20 + 20), -1); // the marker starts above its lower edge
    EXPECT_EQ(t.hitPoint(450, 20 + 21), 1);
}

TEST(RoadRouteTool, WaypointPicturesStayInTheirTable)
{
    World w;
    sPathfinding t(w.context);
    EXPECT_EQ(t.waypointPicture(0), 19u);
    EXPECT_EQ(t.waypointPicture(4), 23u);
    EXPECT_EQ(t.waypointPicture(5), 23u);
    EXPECT_EQ(t.waypointPicture(40), 23u);
}

TEST(TransportRouteTool, SlotsNumbersAndLegMapping)
{
    World w;
    sPathfinding_mt t(w.context);
    t.mouseUp(490, 10); // the stop
    EXPECT_EQ(w.last(), "{S},{},900,-1#");
    t.mouseUp(60, 20);
    EXPECT_EQ(t.routePoints[1].id, "A");
    EXPECT_EQ(w.fired.size(), 2u);
    t.mouseUp(0, 0); // both set, flag clear: consumed, nothing fired
    EXPECT_EQ(w.fired.size(), 2u);
    EXPECT_EQ(w.fired.back().first, "PathMTChanged");

    // Leg numbering of the host skips the walks between metro stations.
    cTransportVariant v;
    for (int kind : {-1, -3, 3, -3, 0})
    {
        cTransportLeg leg;
        leg.kind = kind;
        v.legs.push_back(leg);
    }
    t.routePoints[0].variants = {v};
    t.setDrawIndexMT(0);
    struct Case
    {
        int host, leg;
    } cases[] = {{0, 0}, {1, 2}, {2, 4}};
    for (const Case& c : cases)
    {
        t.setDrawSelectedIndexMT(c.host);
        EXPECT_EQ(t.selectedLeg, c.leg) << c.host;
    }
    t.setDrawIndexMT(3);
    EXPECT_EQ(t.selectedLeg, -1);

    cVector2 camera;
    EXPECT_TRUE(t.setPosStop(0, &camera));
    EXPECT_FLOAT_EQ(camera.x, -500.0f);
    EXPECT_FALSE(t.setPosStop(1, &camera));
    std::vector<std::string> one{"x"};
    t.setCaptionMT(one);
    EXPECT_TRUE(t.routePoints[0].caption.empty());
}

TEST(TransportRouteTool, StartMarkerReachesFurtherRightWhenTheEndIsSet)
{
    World w;
    sPathfinding_mt t(w.context);
    t.setPoints({"C", ""});
    EXPECT_TRUE(w.fired.empty()); // only one point set: nothing fired
    EXPECT_EQ(t.hitPoint(250 + 20, 20 + 20), -1);
    t.setPoints({"C", "E"});
    EXPECT_EQ(t.hitPoint(250 + 20, 20 + 20), 0);
    EXPECT_EQ(t.hitPoint(250 + 31, 20 + 20), -1);
    // The public-transport tool turns the captions of the map's tools black.
    cLabelStyle style;
    style.textColor = cColor{170, 0, 0, 255};
    w.context.captionStyle = &style;
    sPathfinding_mt black(w.context);
    EXPECT_EQ(style.textColor.r, 0);
}

TEST(RulerTool, MeasuresEndsAndStartsAgain)
{
    sRule r(nullptr, nullptr, nullptr);
    EXPECT_FALSE(r.mouseDoubleClick(0, 0));
    EXPECT_FALSE(r.mouseDown(0, 0));
    r.mouseUp(0, 0);
    EXPECT_EQ(r.labels(), (std::vector<std::string>{"0.00м", "0.00м"}));
    EXPECT_FALSE(r.mouseMove(1500, 0));
    EXPECT_TRUE(r.mouseUp(1500, 0)); // the double click's first click
    EXPECT_EQ(r.points.size(), 3u);
    EXPECT_TRUE(r.mouseDoubleClick(1500, 0));
    EXPECT_EQ(r.labels(), (std::vector<std::string>{"0.00м", "1.50км"}));
    EXPECT_TRUE(r.mouseUp(1500, 0)); // the double click's release
    EXPECT_EQ(r.points.size(), 2u);
    // Drag the end by its mark.
    EXPECT_FALSE(r.mouseMove(1502, 1));
    EXPECT_TRUE(r.handleHovered);
    EXPECT_TRUE(r.mouseDown(1502, 1));
    EXPECT_TRUE(r.mouseMove(2000, 0));
    EXPECT_TRUE(r.mouseUp(2000, 0));
    EXPECT_EQ(r.labels().back(), "2.00км");
    // The next click starts a new measurement there.
    r.handleHovered = false;
    r.mouseUp(10, 10);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.points.size(), 2u);
    EXPECT_FLOAT_EQ(r.points[0].x, 10.0f);
}

TEST(RadiusTool, PlacesResizesAndDragsHandles)
{
    World w;
    sRadius r(nullptr, nullptr, &w.callbacks);
    EXPECT_FALSE(r.containsPoint(0, 0)); // no circle: nothing inside
    EXPECT_TRUE(r.mouseUp(100, 100));
    EXPECT_TRUE(r.mouseMove(100, 399.9f));
    EXPECT_EQ(r.label(), "Радиус: 299м");
    EXPECT_TRUE(r.mouseUp(100, 399.9f));
    EXPECT_EQ(w.fired.size(), 1u);
    EXPECT_TRUE(r.containsPoint(100, 399.8f));
    EXPECT_FALSE(r.containsPoint(100, 400.0f));
    EXPECT_EQ(r.points.size(), 501u);
    EXPECT_EQ(r.pointIndices.size(), 1500u);
    // Over the north handle: hovered; elsewhere: not.
    EXPECT_TRUE(r.mouseMove(100, 399.9f));
    EXPECT_EQ(r.hoveredIndex, 3);
    EXPECT_FALSE(r.mouseMove(150, 150));
    // Press and release on a handle without moving still fires.
    EXPECT_TRUE(r.mouseMove(100, 399.9f));
    EXPECT_TRUE(r.mouseDown(100, 399.9f));
    EXPECT_TRUE(r.mouseUp(100, 399.9f));
    EXPECT_EQ(w.fired.size(), 2u);
    // The north handle dragged below the centre: the radius is the distance.
    EXPECT_TRUE(r.mouseMove(100, 399.9f));
    EXPECT_TRUE(r.mouseDown(100, 399.9f));
    EXPECT_TRUE(r.mouseMove(100, 40));
    EXPECT_FLOAT_EQ(r.radius, 60.0f);
    EXPECT_TRUE(r.mouseUp(100, 40));
    // A click away from the circle starts a new one and fires nothing yet.
    r.handleHovered = false;
    EXPECT_TRUE(r.mouseUp(900, 900));
    EXPECT_TRUE(r.resizing);
    EXPECT_EQ(w.fired.size(), 3u);
}

// The cursor each tool names after a move: the four-headed one over what a
// press would drag and while it is dragged, the circle's handles their own
// arrows, the arrow elsewhere and while a measurement or a new circle follows
// the pointer.
TEST(ToolCursors, EachToolNamesTheCursorOfWhatLiesUnderThePointer)
{
    World w;
    struct Move
    {
        float x, y;
        int cursor;
    };
    auto check = [](sTools& t, const char* tool, std::initializer_list<Move> moves)
    {
        for (const Move& m : moves)
        {
            t.mouseMove(m.x, m.y);
            EXPECT_EQ(t.cursor(), m.cursor) << tool << " at " << m.x << "," << m.y;
        }
    };

    sRule rule(nullptr, nullptr, nullptr);
    EXPECT_EQ(rule.cursor(), kMapCursorDefault);
    rule.mouseUp(0, 0);
    check(rule, "measuring ruler", {{0, 0, kMapCursorDefault}, {1500, 0, kMapCursorDefault}});
    rule.mouseUp(1500, 0);
    rule.mouseDoubleClick(1500, 0);
    rule.mouseUp(1500, 0);
    check(rule, "ended ruler",
          {{1502, 1, kMapCursorSizeAll}, {700, 0, kMapCursorDefault}, {2, 2, kMapCursorSizeAll}});
    rule.mouseDown(2, 2);
    check(rule, "dragged ruler point", {{400, 300, kMapCursorSizeAll}});
    rule.mouseUp(400, 300);

    sRadius radius(nullptr, nullptr, &w.callbacks);
    radius.mouseUp(100, 100);
    check(radius, "growing circle", {{100, 100, kMapCursorDefault}, {100, 400, kMapCursorDefault}});
    radius.mouseUp(100, 400);
    check(radius, "circle",
          {{100, 100, kMapCursorSizeAll},
           {100, 400, kMapCursorSizeNS},
           {100, -200, kMapCursorSizeNS},
           {400, 100, kMapCursorSizeWE},
           {-200, 100, kMapCursorSizeWE},
           {250, 250, kMapCursorDefault}});
    radius.mouseMove(-200, 100);
    radius.mouseDown(-200, 100);
    check(radius, "dragged west handle", {{-300, 40, kMapCursorSizeWE}});
    radius.mouseUp(-300, 40);

    sPathfinding road(w.context);
    road.setPoints({"C", "E"});
    check(road, "road route", {{250, 20, kMapCursorSizeAll}, {600, -200, kMapCursorDefault}});
    road.mouseMove(450, 20);
    road.mouseDown(450, 20);
    check(road, "dragged road point", {{700, -100, kMapCursorSizeAll}});

    sPathfinding_mt transport(w.context);
    transport.setPoints({"C", "E"});
    check(transport, "transport route", {{250, 20, kMapCursorSizeAll}, {600, -200, kMapCursorDefault}});
}

// A route point's position found through the map's search array and the
// stops' keys, and by scanning the tool layer and the stops: the same answers
// for every id, repeated ids and ids of other layers included.
TEST(RoutePointLookup, IndexFindsWhatTheScanFinds)
{
    cMap map;
    // An id pool small enough for many repeats; the other layer shares ids.
    auto id = [](unsigned k) { return "{" + std::to_string(k % 97) + (k % 3 ? "-long-id-tail}" : "}"); };
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int l = 0; l < 2; ++l)
    {
        map.layers.push_back(std::make_unique<cLayer>());
        for (int i = 0; i < 400; ++i)
            map.layers.back()->objects.push_back(Object(id(next()), float(i), float(l)));
    }
    // Stops: a repeated key, one also an object's id, one of no object.
    std::vector<sStopOut> stops = {{1, "{stop}", "A", 29, 1, 1, {}, {}},
                                   {2, "{stop}", "B", 29, 2, 2, {}, {}},
                                   {3, map.layers[1]->objects[0].id.str(), "C", 29, 3, 3, {}, {}},
                                   {4, "{other}", "D", 29, 4, 4, {}, {}}};
    cGraph graph;
    ASSERT_TRUE(graph.loadTransportFromBytes(EncodeTransport(stops, {})));
    map.buildSearchArray();
    const cLayer& tools = *map.layers[1];
    std::vector<std::string> ids = {"", "{}", "{stop}", "{other}", "{none}"};
    for (unsigned k = 0; k < 200; ++k)
        ids.push_back(id(k));
    int found = 0, atStops = 0;
    for (const std::string& text : ids)
    {
        cVector2 scanned(-1, -1), indexed(-1, -1);
        const cStop *scanStop = nullptr, *indexStop = nullptr;
        pointIndexEnabled = false;
        const bool a = findPointPosition(&tools, &map, &graph, text, scanned, &scanStop);
        pointIndexEnabled = true;
        const bool b = findPointPosition(&tools, &map, &graph, text, indexed, &indexStop);
        EXPECT_EQ(a, b) << text;
        EXPECT_EQ(scanned.x, indexed.x) << text;
        EXPECT_EQ(scanned.y, indexed.y) << text;
        EXPECT_EQ(scanStop, indexStop) << text;
        found += a;
        atStops += scanStop != nullptr;
    }
    EXPECT_GT(found, 60);
    EXPECT_EQ(atStops, 2); // "{stop}" (the first of two) and "{other}"
    // Through the tools, and with no search array to search.
    World w;
    w.context.objectLayer = map.layers[1].get();
    w.context.map = &map;
    w.context.network = &graph;
    sPathfinding_mt mt(w.context);
    cVector2 p;
    std::string number;
    EXPECT_TRUE(mt.findPosition("{stop}", p, number));
    EXPECT_EQ(number, "1");
    EXPECT_TRUE(mt.findPosition(tools.objects[5].id.str(), p, number));
    EXPECT_EQ(number, "-1");
    map.dropSearchArray();
    for (const std::string& text : ids)
    {
        cVector2 scanned(-1, -1), indexed(-1, -1);
        pointIndexEnabled = false;
        const bool a = findPointPosition(&tools, &map, &graph, text, scanned);
        pointIndexEnabled = true;
        EXPECT_EQ(a, findPointPosition(&tools, &map, &graph, text, indexed)) << text;
        EXPECT_EQ(scanned.x, indexed.x) << text;
    }
}
