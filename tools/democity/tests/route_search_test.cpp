// The road search finds its routes by a straight-line estimate; the plain
// expansion order (directedSearchEnabled off) is the reference. On a
// generated city both must give the same length and the same points for
// every pair of ends, with and without the weak heuristic, for one leg and
// for legs through a waypoint; the estimate must also save work.
#include <gtest/gtest.h>

#include <random>

#include "engine/route/RouteFile.h"
#include "engine/route/cGraph.h"
#include "tools/democity/net.h"

namespace
{
struct Counts
{
    int pairs = 0, routed = 0;
    long long plainExpanded = 0, directedExpanded = 0;
};

void ComparePairs(cGraph& g, const democity::City& c, int pairs, uint32_t seed, Counts& n)
{
    std::mt19937 rng(seed);
    // Ends also a little outside the streets, where they snap to the edge.
    std::uniform_real_distribution<double> x(c.origin.x - 300, c.origin.x + c.width + 300),
        y(c.origin.y - 300, c.origin.y + c.height + 300);
    std::vector<cVector2> got, want;
    for (int i = 0; i < pairs; ++i)
    {
        const cVector2 a(float(x(rng)), float(y(rng))), b(float(x(rng)), float(y(rng)));
        g.directedSearchEnabled = false;
        const float lw = g.findPath(want, a.x, a.y, b.x, b.y);
        n.plainExpanded += g.lastSearchExpanded();
        g.directedSearchEnabled = true;
        const float lg = g.findPath(got, a.x, a.y, b.x, b.y);
        n.directedExpanded += g.lastSearchExpanded();
        ++n.pairs;
        n.routed += lw > 0 ? 1 : 0;
        ASSERT_EQ(lg, lw) << "pair " << i << " (" << a.x << ", " << a.y << ") -> (" << b.x << ", " << b.y
                          << ")";
        ASSERT_EQ(got, want) << "pair " << i;
    }
}

void CompareWaypoints(cGraph& g, const democity::City& c, int triples, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(c.origin.x, c.origin.x + c.width),
        y(c.origin.y, c.origin.y + c.height);
    std::vector<cVector2> g1, g2, w1, w2;
    for (int i = 0; i < triples; ++i)
    {
        const cVector2 a(float(x(rng)), float(y(rng))), b(float(x(rng)), float(y(rng))),
            m(float(x(rng)), float(y(rng)));
        float secondGot = 0, secondWant = 0;
        g.directedSearchEnabled = false;
        const float lw = g.findPathWithWaypoints(secondWant, w1, w2, a.x, a.y, m.x, m.y, b.x, b.y);
        g.directedSearchEnabled = true;
        const float lg = g.findPathWithWaypoints(secondGot, g1, g2, a.x, a.y, m.x, m.y, b.x, b.y);
        ASSERT_EQ(lg, lw) << "triple " << i;
        ASSERT_EQ(secondGot, secondWant) << "triple " << i;
        ASSERT_EQ(g1, w1) << "triple " << i;
        ASSERT_EQ(g2, w2) << "triple " << i;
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
        cGraph g;
        ASSERT_TRUE(g.loadRoadGraphFromBytes(EncodeRoadGraph(democity::BuildRoadRecords(city))));
        const democity::City& c = city.MainCity();
        for (const float threshold : {g.heuristicThreshold, k.nearThreshold})
        {
            SCOPED_TRACE(threshold);
            const bool near = threshold == k.nearThreshold;
            g.heuristicThreshold = threshold;
            Counts n;
            ComparePairs(g, c, k.pairs, near ? 12u : 11u, n);
            if (HasFatalFailure())
                return;
            CompareWaypoints(g, c, k.triples, near ? 14u : 13u);
            if (HasFatalFailure())
                return;
            EXPECT_GT(n.routed, n.pairs * 9 / 10);
            // The estimate settles far fewer records than the plain order.
            EXPECT_LT(n.directedExpanded * 2, n.plainExpanded);
        }
    }
}

TEST(RoadSearchOnACity, CostsTheEstimateCannotBoundTakeThePlainOrder)
{
    // Costs far below the lengths of the links (a zero, a negative one, or
    // just tiny ones) leave no room for the estimate: the search must still
    // give the plain order's routes, and expand the same records.
    const democity::CityModel city = democity::BuildCity(1, 4);
    std::vector<sRoadRecordOut> base = democity::BuildRoadRecords(city);
    const democity::City& c = city.MainCity();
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
        Counts n;
        ComparePairs(g, c, 300, 21u, n);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(n.directedExpanded, n.plainExpanded);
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
