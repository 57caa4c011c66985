// The road search finds its routes by an estimate: from landmarks' cost
// tables, or the straight-line one (landmarkEstimateEnabled off); the plain
// expansion order (directedSearchEnabled off) is the reference. On a
// generated city all three must give the same length and the same points
// for every pair of ends, with and without the weak heuristic, for one leg
// and for legs through a waypoint; each estimate must also save work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "engine/route/RouteFile.h"
#include "engine/route/cGraph.h"
#include "tools/democity/net.h"

namespace
{
struct Counts
{
    int pairs = 0, routed = 0;
    long long plainExpanded = 0, straightExpanded = 0, landmarkExpanded = 0;
};

// The three ways the search can go, the reference first.
struct Mode
{
    bool directed, landmarks;
};
constexpr Mode kModes[] = {{false, false}, {true, false}, {true, true}};

void Set(cGraph& g, const Mode& m)
{
    g.directedSearchEnabled = m.directed;
    g.landmarkEstimateEnabled = m.landmarks;
}

void ComparePair(cGraph& g, const cVector2& a, const cVector2& b, Counts& n)
{
    std::vector<cVector2> want, got;
    float lw = 0;
    for (const Mode& m : kModes)
    {
        Set(g, m);
        std::vector<cVector2>& pts = &m == kModes ? want : got;
        const float l = g.findPath(pts, a.x, a.y, b.x, b.y);
        (m.landmarks  ? n.landmarkExpanded
         : m.directed ? n.straightExpanded
                      : n.plainExpanded) += g.lastSearchExpanded();
        if (&m == kModes)
        {
            lw = l;
            continue;
        }
        ASSERT_EQ(l, lw) << "landmarks " << m.landmarks << " (" << a.x << ", " << a.y << ") -> (" << b.x
                         << ", " << b.y << ")";
        ASSERT_EQ(got, want) << "landmarks " << m.landmarks;
    }
    ++n.pairs;
    n.routed += lw > 0 ? 1 : 0;
}

void ComparePairs(cGraph& g, const democity::CityModel& city, int pairs, uint32_t seed, Counts& n)
{
    const democity::City& c = city.MainCity();
    std::mt19937 rng(seed);
    // Ends also a little outside the streets, where they snap to the edge.
    std::uniform_real_distribution<double> x(c.origin.x - 300, c.origin.x + c.width + 300),
        y(c.origin.y - 300, c.origin.y + c.height + 300);
    for (int i = 0; i < pairs; ++i)
    {
        SCOPED_TRACE(i);
        const cVector2 a(float(x(rng)), float(y(rng))), b(float(x(rng)), float(y(rng)));
        ComparePair(g, a, b, n);
        if (i % 50 == 0) // start and end on one spot
            ComparePair(g, a, a, n);
        if (testing::Test::HasFatalFailure())
            return;
    }
    // Between the towns, which no street joins, and within each.
    for (const democity::City& t : city.cities)
        for (const democity::City& u : city.cities)
        {
            ComparePair(g, cVector2(float(t.origin.x + t.width / 3), float(t.origin.y + t.height / 4)),
                        cVector2(float(u.origin.x + u.width / 2), float(u.origin.y + u.height * 0.8)), n);
            if (testing::Test::HasFatalFailure())
                return;
        }
}

void CompareWaypoints(cGraph& g, const democity::City& c, int triples, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(c.origin.x, c.origin.x + c.width),
        y(c.origin.y, c.origin.y + c.height);
    for (int i = 0; i < triples; ++i)
    {
        const cVector2 a(float(x(rng)), float(y(rng))), b(float(x(rng)), float(y(rng))),
            m(float(x(rng)), float(y(rng)));
        std::vector<cVector2> w1, w2;
        float lw = 0, secondWant = 0;
        for (const Mode& mode : kModes)
        {
            Set(g, mode);
            std::vector<cVector2> g1, g2;
            float second = 0;
            const float l = g.findPathWithWaypoints(second, g1, g2, a.x, a.y, m.x, m.y, b.x, b.y);
            if (&mode == kModes)
            {
                lw = l, secondWant = second, w1 = g1, w2 = g2;
                continue;
            }
            ASSERT_EQ(l, lw) << "triple " << i << " landmarks " << mode.landmarks;
            ASSERT_EQ(second, secondWant) << "triple " << i;
            ASSERT_EQ(g1, w1) << "triple " << i;
            ASSERT_EQ(g2, w2) << "triple " << i;
        }
    }
}

// Every pair, triple and estimate of one city at both heuristic thresholds.
void CompareCity(const democity::CityModel& city, const std::vector<sRoadRecordOut>& records, int pairs,
                 int triples, float nearThreshold, bool straightSaves)
{
    cGraph g;
    ASSERT_TRUE(g.loadRoadGraphFromBytes(EncodeRoadGraph(records)));
    g.waitForLandmarks();
    EXPECT_GT(g.landmarkCount(), 3);
    for (const float threshold : {g.heuristicThreshold, nearThreshold})
    {
        SCOPED_TRACE(threshold);
        const bool near = threshold == nearThreshold;
        g.heuristicThreshold = threshold;
        Counts n;
        ComparePairs(g, city, pairs, near ? 12u : 11u, n);
        if (testing::Test::HasFatalFailure())
            return;
        CompareWaypoints(g, city.MainCity(), triples, near ? 14u : 13u);
        if (testing::Test::HasFatalFailure())
            return;
        EXPECT_GT(n.routed, n.pairs * 8 / 10);
        // The straight-line estimate settles far fewer records than the
        // plain order where costs are lengths, the landmarks fewer again.
        if (straightSaves)
        {
            EXPECT_LT(n.straightExpanded * 2, n.plainExpanded);
        }
        EXPECT_LT(n.landmarkExpanded * 3, n.straightExpanded * 2);
    }
}
} // namespace

TEST(RoadSearchOnACity, DirectedSearchGivesThePlainSearchsRoutes)
{
    // A small town with many pairs, and a town ten times its size whose
    // longer routes carry larger sums; each without the heuristic (the town
    // is smaller than the threshold), then with it on for most pairs (from a
    // few blocks on, or from the threshold of a large map).
    struct Case
    {
        int scale, pairs, triples;
        float nearThreshold;
    };
    for (const Case& k : {Case{20, 6000, 500, 600.0f}, Case{200, 500, 40, 5000.0f}})
    {
        SCOPED_TRACE(k.scale);
        const democity::CityModel city = democity::BuildCity(1, k.scale);
        CompareCity(city, democity::BuildRoadRecords(city), k.pairs, k.triples, k.nearThreshold, true);
        if (HasFatalFailure())
            return;
    }
}

TEST(RoadSearchOnACity, UnevenCostsGiveThePlainSearchsRoutes)
{
    // Streets of the generated city at one to three times their length
    // (slow streets, sums that float rounds): few ties, other routes.
    const democity::CityModel city = democity::BuildCity(1, 60);
    std::vector<sRoadRecordOut> records = democity::BuildRoadRecords(city);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> factor(1.0f, 3.0f);
    for (sRoadRecordOut& r : records)
        r.cost *= factor(rng);
    CompareCity(city, records, 1500, 100, 2000.0f, false);
}

TEST(RoadSearchOnACity, CostsTheEstimateCannotBoundTakeThePlainOrder)
{
    // Costs far below the lengths of the links (a zero, a negative one, or
    // just tiny ones) leave no room for the estimate: the search must still
    // give the plain order's routes, and expand the same records.
    const democity::CityModel city = democity::BuildCity(1, 4);
    std::vector<sRoadRecordOut> base = democity::BuildRoadRecords(city);
    struct Case
    {
        const char* what;
        float cost;
    };
    for (const Case& k : {Case{"zero", 0.0f}, Case{"negative", -5.0f}, Case{"tiny", 1.0e-6f}})
    {
        SCOPED_TRACE(k.what);
        std::vector<sRoadRecordOut> recs = base;
        for (size_t i = 0; i < recs.size(); i += 7)
            recs[i].cost = k.cost;
        cGraph g;
        ASSERT_TRUE(g.loadRoadGraphFromBytes(EncodeRoadGraph(recs)));
        g.waitForLandmarks();
        EXPECT_EQ(g.landmarkCount(), 0);
        Counts n;
        ComparePairs(g, city, 300, 21u, n);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(n.straightExpanded, n.plainExpanded);
        EXPECT_EQ(n.landmarkExpanded, n.plainExpanded);
    }
}

TEST(TransportSearchOnACity, CutsLeaveTheVariantsAsTheyWere)
{
    // Between random points of the main town and from it to the other towns
    // (no line joins them): the same variants, legs, times and points with
    // and without the cuts that skip what cannot reach the end.
    const democity::CityModel city = democity::BuildCity(1, 20);
    std::vector<sStopOut> stops;
    std::vector<sRouteOut> routes;
    democity::BuildTransport(city, stops, routes);
    cGraph g;
    ASSERT_TRUE(g.loadTransportFromBytes(EncodeTransport(stops, routes)));
    const democity::City& c = city.MainCity();
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> x(c.origin.x, c.origin.x + c.width),
        y(c.origin.y, c.origin.y + c.height);
    int found = 0, queries = 0;
    auto compare = [&](const cVector2& a, const cVector2& b)
    {
        std::vector<cTransportVariant> got, want;
        g.transportShortcutsEnabled = false;
        const bool fw = g.findPublicTransportRoutes(want, a.x, a.y, b.x, b.y, "a", "b");
        g.transportShortcutsEnabled = true;
        const bool fg = g.findPublicTransportRoutes(got, a.x, a.y, b.x, b.y, "a", "b");
        ++queries;
        found += fg ? 1 : 0;
        ASSERT_EQ(fg, fw);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ(got[i].total, want[i].total);
            ASSERT_EQ(got[i].legs.size(), want[i].legs.size());
            for (size_t k = 0; k < got[i].legs.size(); ++k)
            {
                const cTransportLeg &l = got[i].legs[k], &m = want[i].legs[k];
                ASSERT_EQ(l.kind, m.kind);
                ASSERT_EQ(l.from, m.from);
                ASSERT_EQ(l.to, m.to);
                ASSERT_EQ(l.time, m.time);
                ASSERT_EQ(l.caption, m.caption);
                ASSERT_EQ(l.points, m.points);
            }
        }
    };
    for (int i = 0; i < 1500; ++i)
    {
        compare({float(x(rng)), float(y(rng))}, {float(x(rng)), float(y(rng))});
        if (HasFatalFailure())
            return;
    }
    for (const democity::City& t : city.cities)
        if (&t != &c)
        {
            compare({float(c.origin.x + 100), float(c.origin.y + 100)},
                    {float(t.origin.x + t.width / 2), float(t.origin.y + t.height / 2)});
            if (HasFatalFailure())
                return;
        }
    EXPECT_GT(found, queries / 2);
}

TEST(TransportSearchOnACity, TripsOfTwoKilometresChangeOnceAtMostAndTakeAtMostTwiceTheWalk)
{
    // Points 2 km apart all over a large town, far from the metro and near
    // it: a trip north-south in every column of blocks, one east-west in every
    // row, and pairs at random angles. With lines both ways across town the
    // best variant changes at most once and takes no longer than walking
    // twice the straight distance.
    constexpr double kApart = 2000.0, kBlock = 200.0;
    const float limit = float(2.0 * kApart / 1.3888888);
    for (const int scale : {60, 200})
    {
        SCOPED_TRACE(scale);
        const democity::CityModel city = democity::BuildCity(1, scale);
        std::vector<sStopOut> stops;
        std::vector<sRouteOut> routes;
        democity::BuildTransport(city, stops, routes);
        cGraph g;
        ASSERT_TRUE(g.loadTransportFromBytes(EncodeTransport(stops, routes)));
        const democity::City& c = city.MainCity();
        const double x0 = c.origin.x, y0 = c.origin.y, x1 = x0 + c.width, y1 = y0 + c.height;
        const double midX = (x0 + x1) / 2, midY = (y0 + y1) / 2;
        std::vector<std::pair<cVector2, cVector2>> trips;
        auto add = [&](double ax, double ay, double bx, double by) {
            trips.push_back({cVector2(float(ax), float(ay)), cVector2(float(bx), float(by))});
        };
        for (double x = x0 + kBlock / 2; x < x1; x += kBlock)
            add(x, midY - kApart / 2, x, midY + kApart / 2);
        for (double y = y0 + kBlock / 2; y < y1; y += kBlock)
            add(midX + kApart / 2, y, midX - kApart / 2, y);
        std::mt19937 rng(41u + unsigned(scale));
        std::uniform_real_distribution<double> x(x0, x1), y(y0, y1), turn(0.0, 2 * M_PI);
        for (int random = 0; random < 100;)
        {
            const double ax = x(rng), ay = y(rng), angle = turn(rng);
            const double bx = ax + kApart * std::cos(angle), by = ay + kApart * std::sin(angle);
            if (bx >= x0 && bx <= x1 && by >= y0 && by <= y1)
                add(ax, ay, bx, by), ++random;
        }
        float worst = 0;
        for (const auto& [a, b] : trips)
        {
            std::vector<cTransportVariant> v;
            ASSERT_TRUE(g.findPublicTransportRoutes(v, a.x, a.y, b.x, b.y, "a", "b"))
                << "(" << a.x << ", " << a.y << ") -> (" << b.x << ", " << b.y << ")";
            ASSERT_FALSE(v.empty());
            worst = std::max(worst, v.front().total);
            std::string legs;
            int rides = 0;
            for (const cTransportLeg& leg : v.front().legs)
            {
                legs += " " + leg.caption;
                rides += leg.kind >= 0 ? 1 : 0;
            }
            EXPECT_LE(v.front().total, limit)
                << "(" << a.x << ", " << a.y << ") -> (" << b.x << ", " << b.y << "):" << legs;
            EXPECT_LE(rides, 2) << "(" << a.x << ", " << a.y << ") -> (" << b.x << ", " << b.y
                                << "):" << legs;
        }
        std::printf("scale %d: %zu trips of 2 km, the slowest %.0f s, the walk %.0f s\n", scale, trips.size(),
                    worst, limit / 2);
    }
}
