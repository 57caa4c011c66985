#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/route/RouteFile.h"
#include "engine/route/RouteTexts.h"
#include "engine/route/cGraph.h"

namespace
{
struct Net
{
    std::vector<sStopOut> stops;
    std::vector<sRouteOut> routes;

    int Stop(int id, const std::string& key, int type, float x, float y)
    {
        sStopOut s;
        s.id = id;
        s.key = key;
        s.name = "Остановка " + std::to_string(id);
        s.type = type;
        s.x = x;
        s.y = y;
        stops.push_back(s);
        return int(stops.size()) - 1;
    }
    int Route(int id, const std::string& key, int kind, uint8_t dir, std::vector<int32_t> stopIdx,
              std::vector<cVector2> pts = {})
    {
        sRouteOut r;
        r.id = id;
        r.key = key;
        r.kind = kind;
        r.direction = dir;
        r.name = "№" + std::to_string(id);
        if (pts.empty())
            for (int32_t i : stopIdx)
                pts.push_back({stops[size_t(i)].x, stops[size_t(i)].y});
        r.points = pts;
        r.stopIndices = stopIdx;
        routes.push_back(r);
        for (int32_t i : stopIdx)
        {
            auto& ri = stops[size_t(i)].routeIndices;
            if (std::find(ri.begin(), ri.end(), int32_t(routes.size() - 1)) == ri.end())
                ri.push_back(int32_t(routes.size() - 1));
        }
        return int(routes.size()) - 1;
    }
    void Link(int a, int b)
    {
        stops[size_t(a)].linkedStopIndices.push_back(b);
        stops[size_t(b)].linkedStopIndices.push_back(a);
    }
    std::string Bytes() const { return EncodeTransport(stops, routes); }
};

// Buses along y = 0 from (0,0) to (3000,0); two routes serve the very same
// stops; a tram turns north at (2000,0); the way back shares its key with line
// 7; a second stop carries the key of the first.
Net BusCity()
{
    Net n;
    n.Stop(100, "s100", 29, 0, 0);
    n.Stop(101, "s101", 29, 1000, 0);
    n.Stop(102, "s102", 29, 2000, 0);
    n.Stop(103, "s103", 29, 3000, 0);
    n.Stop(104, "s104", 30, 2000, 1000);
    n.Stop(105, "s105", 30, 2000, 2000);
    n.Stop(106, "s100", 29, 0, 400);
    n.Route(7, "L1", 0, 1, {0, 1, 2, 3});
    n.Route(12, "L2", 1, 1, {0, 1, 2, 3});
    n.Route(20, "L3", 2, 1, {2, 4, 5});
    n.Route(21, "L1", 0, 0, {3, 2, 1, 0}, {{3000, 10}, {2000, 10}, {1000, 10}, {0, 10}});
    return n;
}

void Load(cGraph& g, const Net& n)
{
    ASSERT_TRUE(g.loadTransportFromBytes(n.Bytes())) << g.lastError();
}

std::string Search(cGraph& g, cVector2 a, cVector2 b, std::vector<cTransportVariant>* out = nullptr)
{
    std::vector<cTransportVariant> v;
    const bool found = g.findPublicTransportRoutes(v, a.x, a.y, b.x, b.y, "-1", "-1");
    if (out)
        *out = v;
    return (found ? "" : "none:") + FormatPathMTChanged("a", "b", "-1", "-1", found ? &v : nullptr);
}
} // namespace

TEST(TransportLoad, ReadsStopsRoutesAndLinks)
{
    cGraph g;
    EXPECT_FALSE(g.hasTransport());
    Net n = BusCity();
    n.Link(0, 6);
    Load(g, n);
    EXPECT_TRUE(g.hasTransport());
    EXPECT_FALSE(g.hasMetro);
    ASSERT_EQ(g.stops.size(), 7u);
    ASSERT_EQ(g.routes.size(), 4u);
    const cStop& s2 = *g.stops[2];
    EXPECT_EQ(s2.id, 102);
    EXPECT_EQ(s2.name, "Остановка 102");
    EXPECT_EQ(s2.routeCount, 4);
    // The lists of every stop are its own (views into the network's arrays).
    ASSERT_EQ(s2.routes.size(), 4u);
    for (const cRoute* r : s2.routes)
        EXPECT_TRUE(std::find(r->stops.begin(), r->stops.end(), &s2) != r->stops.end()) << r->id;
    ASSERT_FALSE(g.stops[0]->linkedStops.empty());
    EXPECT_EQ(g.stops[0]->linkedStops[0], g.stops[6].get());
    const cRoute& back = *g.routes[3];
    EXPECT_EQ(back.direction, 0);
    EXPECT_EQ(back.stops.front(), g.stops[3].get());
    EXPECT_FLOAT_EQ(back.boxMin.y, 10.0f);
    EXPECT_FLOAT_EQ(back.boxMax.x, 3000.0f);
    EXPECT_EQ(g.routesByKey.count("L1"), 2u);
    EXPECT_EQ(g.stopsByKey.count("s100"), 2u);
}

TEST(TransportLoad, DamagedFilesAreRefusedAndLeaveTheNetworkAsItWas)
{
    const Net good = BusCity();
    const std::string bytes = good.Bytes();
    Net badStop = good;
    badStop.routes[0].stopIndices.push_back(7);
    Net badRoute = good;
    badRoute.stops[0].routeIndices.push_back(-1);
    Net badLink = good;
    badLink.stops[1].linkedStopIndices.push_back(70);
    Net longText = good;
    longText.stops[0].name.assign(1000, 'x');
    Net dupStop = good;
    dupStop.stops[1].id = 100;
    Net dupRoute = good;
    dupRoute.routes[1].id = 7;
    Net nanStop = good;
    nanStop.stops[0].x = NAN;
    std::string negative = bytes;
    negative[0] = negative[1] = negative[2] = negative[3] = char(0xFF);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"negative stop count", negative},
        {"stop index out of range", badStop.Bytes()},
        {"route index out of range", badRoute.Bytes()},
        {"linked stop out of range", badLink.Bytes()},
        {"text longer than 999 bytes", longText.Bytes()},
        {"duplicate stop id", dupStop.Bytes()},
        {"duplicate route id", dupRoute.Bytes()},
        {"stop position not a number", nanStop.Bytes()},
    };
    for (const Case& c : cases)
    {
        cGraph g;
        Net one;
        one.Stop(1, "k", 31, 5, 5);
        one.Route(2, "r", 3, 1, {0});
        Load(g, one);
        EXPECT_FALSE(g.loadTransportFromBytes(c.bytes)) << c.what;
        EXPECT_FALSE(g.lastError().empty()) << c.what;
        ASSERT_EQ(g.stops.size(), 1u) << c.what;
        EXPECT_EQ(g.stops[0]->id, 1) << c.what;
        EXPECT_TRUE(g.hasMetro) << c.what;
    }
    for (size_t len = 0; len < bytes.size(); ++len)
    {
        cGraph g;
        EXPECT_FALSE(g.loadTransportFromBytes(std::string_view(bytes).substr(0, len))) << len;
        EXPECT_FALSE(g.hasTransport());
    }
    // A text of exactly 999 bytes is still read.
    Net longest = good;
    longest.stops[0].name.assign(999, 'x');
    cGraph g;
    Load(g, longest);
    EXPECT_EQ(g.stops[0]->name.size(), 999u);
}

TEST(TransportSearch, GoldenEventTexts)
{
    cGraph g;
    Load(g, BusCity());
    struct Case
    {
        cVector2 a, b;
        const char* text;
    } cases[] = {
        // Two routes with the very same stops become one option naming both.
        {{0, 0}, {3000, 0}, "{a},{b},-1,-1#[100,103]12,7(468,4)"},
        // A change from bus to tram at stop 102.
        {{0, 0}, {2000, 2000}, "{a},{b},-1,-1#[100,102]12,7(325,3)$[102,105]20(325,3)"},
        // Walks to and from the stops: 100 m is 72 s and shown.
        {{0, -100}, {3100, 0}, "{a},{b},-1,-1#[-1,100](72)$[100,103]12,7(468,4)$[103,-1](72)"},
        // The way back runs on line 21 only: line 7 runs the other way.
        {{3000, 0}, {1000, 0}, "{a},{b},-1,-1#[103,101]21(325,3)"},
        // The short walk: time and total are the distance itself.
        {{0, 0}, {999, 0}, "{a},{b},-1,-1#[-1,-1](999)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(g, c.a, c.b), c.text);

    std::vector<cTransportVariant> v;
    Search(g, {0, 0}, {999, 0}, &v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FLOAT_EQ(v[0].total, 999.0f);
    EXPECT_FLOAT_EQ(v[0].legs.at(0).time, 999.0f);
    EXPECT_EQ(v[0].legs[0].points.size(), 2u);

    // 1000 apart is no longer a walk: the stop search runs.
    Search(g, {0, 0}, {1000, 0}, &v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].legs.at(0).kind, 0);
    EXPECT_EQ(v[0].legs[0].from->id, 100);
}

TEST(TransportSearch, WalksOfAtMostFortyThreeSecondsAreLeftOut)
{
    EXPECT_EQ(walkLegThreshold, 43);
    cGraph g;
    Load(g, BusCity());
    std::vector<cTransportVariant> v;
    // 59 m take 42.5 s; 60.5 m take 43.6 s.
    Search(g, {0, -59.0f}, {3000, 0}, &v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].legs.size(), 1u);
    Search(g, {0, -60.5f}, {3000, 0}, &v);
    ASSERT_EQ(v[0].legs.size(), 2u);
    EXPECT_EQ(v[0].legs[0].kind, -1);
    EXPECT_NEAR(v[0].legs[0].time, 43.56f, 0.01f);
    EXPECT_NEAR(v[0].total, v[0].legs[0].time + v[0].legs[1].time, 1e-3);
}

TEST(TransportSearch, MetroStationsAreStartsAndChangesBetweenThemAreKept)
{
    Net n;
    n.Stop(300, "b1", 29, 10, 0);
    n.Stop(200, "m1", 31, 0, 0);
    n.Stop(201, "m2", 31, 5000, 0);
    n.Stop(202, "m3", 31, 5030, 0);
    n.Stop(203, "m4", 31, 5030, 5000);
    n.Route(30, "A", 3, 1, {1, 2});
    n.Route(31, "B", 3, 1, {3, 4});
    n.Route(40, "bus", 0, 1, {0, 4}, {{10, 0}, {5030, 5000}});
    n.Link(2, 3);
    cGraph g;
    Load(g, n);
    EXPECT_TRUE(g.hasMetro);

    // The bus stop at (10,0) is nearer, but the station within 1500 wins.
    int32_t s, e;
    g.findNearestStops({20, 0}, {5030, 5000}, s, e);
    EXPECT_EQ(g.stops[size_t(s)]->id, 200);
    EXPECT_EQ(g.stops[size_t(e)]->id, 203);
    // No station within 1500 of either end: the nearest stop of any type.
    g.findNearestStops({10, -1600}, {-2000, 0}, s, e);
    EXPECT_EQ(g.stops[size_t(s)]->id, 300);
    EXPECT_EQ(g.stops[size_t(e)]->id, 200);
    // Only one end near a station: the other takes any nearest stop.
    g.findNearestStops({20, 0}, {10, -1600}, s, e);
    EXPECT_EQ(g.stops[size_t(s)]->id, 200);
    EXPECT_EQ(g.stops[size_t(e)]->id, 300);

    // The 30 m change between the stations takes 21.6 s, yet stays as a leg of
    // kind -3; the event text leaves it out.
    std::vector<cTransportVariant> v;
    EXPECT_EQ(Search(g, {20, 0}, {5030, 5000}, &v), "{a},{b},-1,-1#[200,201]30(337,2)$[202,203]31(337,2)");
    ASSERT_EQ(v.at(0).legs.size(), 3u);
    EXPECT_EQ(v[0].legs[1].kind, -3);
    EXPECT_EQ(v[0].legs[1].caption, "[201,202](21)");
    EXPECT_NEAR(v[0].total, 2 * 337.1428f + 21.6f, 0.01f);
}

TEST(TransportSearch, ChangesAtTheSameStation)
{
    // Three metro lines end to end: the change at station 201 comes before an
    // inner ride (a leg of kind -3 taking no time), the change at 202 before
    // the last ride (no leg).
    Net n;
    for (int i = 0; i < 4; ++i)
        n.Stop(200 + i, "m" + std::to_string(i), 31, 2000.0f * i, 0);
    for (int i = 0; i < 3; ++i)
        n.Route(30 + i, "M" + std::to_string(i), 3, 1, {i, i + 1});
    cGraph g;
    Load(g, n);
    std::vector<cTransportVariant> v;
    EXPECT_EQ(Search(g, {0, 0}, {6000, 0}, &v),
              "{a},{b},-1,-1#[200,201]30(182,2)$[201,202]31(182,2)$[202,203]32(182,2)");
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].legs.size(), 4u);
    EXPECT_EQ(v[0].legs[1].kind, -3);
    EXPECT_FLOAT_EQ(v[0].legs[1].time, 0.0f);
    EXPECT_EQ(v[0].legs[1].caption, "[201,201](0)");
    EXPECT_EQ(v[0].legs[3].kind, 3);
}

TEST(TransportSearch, KeepsTheFiveFastestVariants)
{
    // Six routes from F each end at a stop linked to T, farther and farther
    // from the end point.
    Net n;
    const int f = n.Stop(1, "f", 29, 0, 0);
    const int t = n.Stop(2, "t", 29, 5000, 0);
    for (int i = 1; i <= 6; ++i)
    {
        const int l = n.Stop(10 + i, "l" + std::to_string(i), 29, 5000, 100.0f * i);
        n.Route(100 + i, "r" + std::to_string(i), 0, 1, {f, l});
        n.Link(t, l);
    }
    cGraph g;
    Load(g, n);
    std::vector<cTransportVariant> v;
    Search(g, {0, 0}, {5000, 0}, &v);
    ASSERT_EQ(v.size(), 5u);
    for (size_t i = 0; i < v.size(); ++i)
    {
        EXPECT_EQ(v[i].legs.at(0).caption.substr(0, 6), "[1," + std::to_string(11 + i) + "]") << i;
        if (i > 0)
        {
            EXPECT_LT(v[i - 1].total, v[i].total);
        }
    }
}

TEST(TransportSearch, NothingToFind)
{
    cGraph empty;
    std::vector<cTransportVariant> v(3);
    EXPECT_FALSE(empty.findPublicTransportRoutes(v, 0, 0, 5000, 0, "-1", "-1"));
    EXPECT_TRUE(v.empty());

    // Stops on two routes that never meet.
    Net n;
    n.Stop(1, "a", 29, 0, 0);
    n.Stop(2, "b", 29, 1000, 0);
    n.Stop(3, "c", 29, 5000, 0);
    n.Stop(4, "d", 29, 6000, 0);
    n.Route(1, "x", 0, 1, {0, 1});
    n.Route(2, "y", 0, 1, {2, 3});
    cGraph g;
    Load(g, n);
    EXPECT_EQ(Search(g, {0, 0}, {6000, 0}), "none:{a},{b},-1,-1#");
}

TEST(TransportSearch, RoutesWithoutAPolylineGiveNoOption)
{
    Net n = BusCity();
    n.routes[1].points.resize(1); // line 12 keeps one point
    cGraph g;
    Load(g, n);
    EXPECT_EQ(Search(g, {0, 0}, {3000, 0}), "{a},{b},-1,-1#[100,103]7(468,4)");
    n.routes[0].points.clear(); // now neither can carry the ride
    n.routes[3].points.clear();
    cGraph h;
    Load(h, n);
    std::vector<cTransportVariant> v;
    Search(h, {0, 0}, {3000, 0}, &v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_GE(v[0].total, 9999999.0f);
}

TEST(RouteDisplay, ShowRouteSelectsBothDirectionsAndFitsTheCamera)
{
    cGraph g;
    Load(g, BusCity());
    float cx = 1, cy = 1;
    double zoom = 2;
    std::vector<std::string> keys;
    g.showRoute("L1", cx, cy, zoom, 300, 100, keys);
    ASSERT_EQ(g.selectedRoutes.size(), 2u);
    EXPECT_EQ(g.selectedRoutes[0]->id, 7);
    EXPECT_EQ(g.selectedRoutes[1]->id, 21);
    EXPECT_EQ(keys, (std::vector<std::string>{"s100", "s101", "s102", "s103"}));
    EXPECT_FLOAT_EQ(cx, -1500.0f);
    EXPECT_FLOAT_EQ(cy, -5.0f);
    EXPECT_DOUBLE_EQ(zoom, 10.0);

    const std::vector<sRouteStroke> strokes = g.selectedRouteStrokes();
    ASSERT_EQ(strokes.size(), 4u);
    EXPECT_EQ(strokes[0].rgba[0], 255);
    EXPECT_FLOAT_EQ(strokes[1].width, 4.0f);
    EXPECT_EQ(strokes[2].points, &g.selectedRoutes[0]->points);
    EXPECT_EQ((std::vector<int>{strokes[2].rgba[0], strokes[2].rgba[1], strokes[2].rgba[2]}),
              (std::vector<int>{255, 77, 77}));
    EXPECT_EQ((std::vector<int>{strokes[3].rgba[0], strokes[3].rgba[1], strokes[3].rgba[2]}),
              (std::vector<int>{51, 38, 133}));
    EXPECT_FLOAT_EQ(strokes[3].width, 2.0f);

    // An unknown key clears the display and leaves the camera alone.
    keys.clear();
    g.showRoute("nope", cx, cy, zoom, 300, 100, keys);
    EXPECT_TRUE(g.selectedRoutes.empty());
    EXPECT_TRUE(keys.empty());
    EXPECT_FLOAT_EQ(cx, -1500.0f);
    EXPECT_TRUE(g.selectedRouteStrokes().empty());
}

TEST(RouteDisplay, LinesOfOneOrNoPointsKeepAUsableCamera)
{
    Net n;
    const int a = n.Stop(1, "a", 29, 100, 50);
    const int b = n.Stop(2, "b", 29, 900, 50);
    n.Route(5, "one", 0, 1, {a, b}, {{100, 50}});
    n.Route(6, "none", 0, 1, {a, b});
    n.routes.back().points.clear();
    cGraph g;
    Load(g, n);
    struct Case
    {
        const char* key;
        float cx, cy;
    } cases[] = {{"one", -100.0f, -50.0f}, {"none", 7.0f, 8.0f}};
    for (const Case& c : cases)
    {
        float cx = 7, cy = 8;
        double zoom = 3;
        std::vector<std::string> keys;
        g.showRoute(c.key, cx, cy, zoom, 300, 100, keys);
        EXPECT_EQ(g.selectedRoutes.size(), 1u) << c.key;
        EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"})) << c.key;
        EXPECT_FLOAT_EQ(cx, c.cx) << c.key;
        EXPECT_FLOAT_EQ(cy, c.cy) << c.key;
        EXPECT_DOUBLE_EQ(zoom, 3.0) << c.key;
    }
}

TEST(TransportLoad, TextsEndAtTheirFirstNul)
{
    Net n = BusCity();
    n.stops[0].key = std::string("s100\0junk", 9);
    n.routes[0].key = std::string("L1\0", 3);
    cGraph g;
    Load(g, n);
    EXPECT_EQ(g.stops[0]->key, "s100");
    EXPECT_EQ(g.stopsByKey.count("s100"), 2u);
    EXPECT_EQ(g.routesByKey.count("L1"), 2u);
}

TEST(TransportLoad, AFolderIsRefusedNotThrown)
{
    const std::string dir = std::getenv("TARVIX_TEST_TMP");
    cGraph g;
    EXPECT_FALSE(g.loadTransport(dir));
    EXPECT_FALSE(g.loadRoadGraph(dir));
    EXPECT_FALSE(g.hasTransport());
}

TEST(RouteDisplay, NearestStopLookups)
{
    cGraph g;
    Load(g, BusCity());
    struct Case
    {
        float x, y;
        int32_t id;
    } bus[] = {{0, 450, 106}, {3000, 500, 103}, {3000, 501, -1}, {10000, 0, -1}};
    for (const Case& c : bus)
        EXPECT_EQ(g.nearestStopId(c.x, c.y), c.id) << c.x << "," << c.y;
    EXPECT_EQ(g.stopIdByKey("s100", 0, 300), 106);
    EXPECT_EQ(g.stopIdByKey("s100", 0, 100), 100);
    EXPECT_EQ(g.stopIdByKey("s100", 0, 200), 100); // equal distance: the first in the file
    EXPECT_EQ(g.stopIdByKey("none", 0, 0), -1);

    // With metro stations only they count.
    Net n;
    n.Stop(1, "bus", 29, 10, 0);
    n.Stop(2, "metro", 31, 501, 0);
    cGraph m;
    Load(m, n);
    EXPECT_EQ(m.nearestStopId(0, 0), -1);
    EXPECT_EQ(m.nearestStopId(1, 0), 2);
    cGraph none;
    EXPECT_EQ(none.nearestStopId(0, 0), -1);
}

TEST(TransportSearch, StopsJoinedOnlyThroughALinkOrARouteTheyListAreSearched)
{
    // Two lines that never meet; the end of one is linked to the start of
    // the other, or the first stop lists the second line without being on
    // it. Either way a search between the far ends must still run.
    struct Case
    {
        const char* what;
        bool link;
        bool listed;
        const char* want;
    };
    for (const Case& k : {Case{"apart", false, false, "none:"}, Case{"linked", true, false, ""},
                          Case{"listed", false, true, ""}})
    {
        SCOPED_TRACE(k.what);
        Net n;
        n.Stop(1, "a", 29, 0, 0);
        n.Stop(2, "b", 29, 2000, 0);
        n.Stop(3, "c", 29, 2100, 0);
        n.Stop(4, "d", 29, 6000, 0);
        n.Route(1, "x", 0, 1, {0, 1});
        n.Route(2, "y", 0, 1, {2, 3});
        if (k.link)
            n.Link(1, 2);
        if (k.listed)
            n.stops[0].routeIndices.push_back(1);
        cGraph g;
        Load(g, n);
        const std::string got = Search(g, {0, 0}, {6000, 0});
        EXPECT_EQ(got.rfind("none:", 0) == 0 ? "none:" : "", std::string(k.want)) << got;
    }
}

TEST(TransportSearch, ChainsOfLinesUpToTheDepthAreFound)
{
    // Lines in a row, each meeting the next at one stop: five lines (four
    // changes) are the most a search follows.
    for (const int lines : {2, 5, 6})
    {
        SCOPED_TRACE(lines);
        Net n;
        for (int i = 0; i <= lines; ++i)
            n.Stop(i + 1, "s" + std::to_string(i), 29, float(i) * 1000.0f, 0);
        for (int i = 0; i < lines; ++i)
            n.Route(i + 1, "L" + std::to_string(i), 0, 1, {i, i + 1});
        cGraph g;
        Load(g, n);
        std::vector<cTransportVariant> v;
        const bool found = g.findPublicTransportRoutes(v, 0, 0, float(lines) * 1000.0f, 0, "-1", "-1");
        EXPECT_EQ(found, lines <= 5);
        if (found)
        {
            ASSERT_FALSE(v.empty());
            int rides = 0;
            for (const cTransportLeg& leg : v.front().legs)
                rides += leg.kind >= 0 ? 1 : 0;
            EXPECT_EQ(rides, lines);
        }
    }
}
