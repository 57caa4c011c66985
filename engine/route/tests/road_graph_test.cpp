/*
 * Checks loading of road networks encoded with EncodeRoadGraph: node indices in id order,
 * neighbour links resolved by id, twin records at a fixed id offset, and the switch of the
 * heuristic threshold. It also checks that damaged files are refused and leave the previous graph
 * in place. findPath is tested on U-turns, same-segment trips, ties, failures, the injected clock,
 * waypoints and point merging. ScanSearch is a literal open-set scan that the heap search must
 * match point for point on random grids. A last test checks that landmark tables follow the graph
 * that was loaded last.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/route/RouteFile.h"
#include "engine/route/cGraph.h"
#include "platform/base/paths.h"

namespace
{
using Pts = std::vector<cVector2>;

// The fwd argument becomes the record's forward flag.
sRoadRecordOut Rec(int id, float cost, bool fwd, std::vector<int32_t> nbs, Pts pts)
{
    sRoadRecordOut r;
    r.id = id;
    r.cost = cost;
    r.forward = fwd;
    r.neighbours = std::move(nbs);
    r.points = std::move(pts);
    return r;
}

// A record and its reverse twin (ids id and id + offset).
void TwoWay(std::vector<sRoadRecordOut>& out, int id, int offset, float cost, std::vector<int32_t> fwdNbs,
            std::vector<int32_t> revNbs, Pts pts)
{
    out.push_back(Rec(id, cost, true, std::move(fwdNbs), pts));
    // pts is a by-value copy, so the reversed twin runs from the forward record's end back to its
    // start without touching the caller's list.
    std::reverse(pts.begin(), pts.end());
    out.push_back(Rec(id + offset, cost, false, std::move(revNbs), pts));
}

void Load(cGraph& g, const std::vector<sRoadRecordOut>& recs)
{
    // An ASSERT inside a helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(g.loadRoadGraphFromBytes(EncodeRoadGraph(recs))) << g.lastError();
}

void ExpectPoints(const Pts& got, const Pts& want)
{
    // Stops before indexing past got when the sizes differ.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << "point " << i;
    }
}

// Sum of the segment lengths; 0 for fewer than two points.
float PolylineLength(const Pts& p)
{
    float s = 0;
    for (size_t i = 1; i < p.size(); ++i)
        s += distance2D(p[i - 1], p[i]);
    return s;
}

// Dead end at (100,0): the only way on from segment 1 is its reverse twin,
// then a one-way detour to the end segment.
std::vector<sRoadRecordOut> UTurnGraph()
{
    return {
        Rec(1, 100, true, {5}, {{0, 0}, {100, 0}}),
        Rec(2, 500, true, {3}, {{0, 0}, {0, 100}, {200, 100}, {200, 0}}),
        Rec(3, 100, true, {}, {{200, 0}, {300, 0}}),
        Rec(5, 100, false, {2}, {{100, 0}, {0, 0}}),
    };
}
} // namespace

// roadNodeCount counts all four records, while forwardNodes holds only the three forward ones, in
// id order. Record 2's points (0,0),(0,100),(200,100),(200,0) give the centre (100,50).
TEST(RoadGraphLoad, ReadsRecordsTwinsAndThreshold)
{
    cGraph g;
    EXPECT_FALSE(g.hasRoadGraph());
    Load(g, UTurnGraph());
    EXPECT_TRUE(g.hasRoadGraph());
    EXPECT_EQ(g.roadNodeCount, 4);
    EXPECT_EQ(g.twinOffset, 4);
    ASSERT_EQ(g.forwardNodes.size(), 3u);
    EXPECT_EQ(g.forwardNodes[0]->id, 1);
    EXPECT_EQ(g.forwardNodes[2]->id, 3);
    ASSERT_NE(g.roadNodeById(2), nullptr);
    const cRoadNode& n2 = *g.roadNodeById(2);
    EXPECT_FLOAT_EQ(n2.centre.x, 100.0f);
    EXPECT_FLOAT_EQ(n2.centre.y, 50.0f);
    EXPECT_EQ(n2.neighbourCount, 1);
    EXPECT_FLOAT_EQ(g.heuristicThreshold, 20000.0f);
}

// Records in any file order give the same graph: indices in id order, links
// and twins by id; a link to an id inside the ids' range that no record has
// is dropped like one beyond it, with or without gaps among the ids (a few,
// or a range far wider than the count).
TEST(RoadGraphLoad, FileOrderAndGapsGiveTheSameGraph)
{
    // last = 0 adds no record. 9 adds a record after a small gap, and 100000 adds one whose id
    // range is far wider than the seven records.
    for (const int32_t last : {0, 9, 100000})
    {
        const bool gaps = last != 0;
        // Forward 1..3 (twins 4..6 when there are no gaps), then a record
        // whose id leaves a gap before it.
        std::vector<sRoadRecordOut> recs = {
            Rec(1, 10, true, {2, 5, 99}, {{0, 0}, {10, 0}}), Rec(2, 10, true, {3, 4}, {{10, 0}, {20, 0}}),
            Rec(3, 10, true, {6, 1}, {{20, 0}, {30, 0}}),    Rec(4, 10, false, {1}, {{10, 0}, {0, 0}}),
            Rec(5, 10, false, {4, 2}, {{20, 0}, {10, 0}}),   Rec(6, 10, false, {5}, {{30, 0}, {20, 0}}),
        };
        if (gaps)
            recs.push_back(Rec(last, 10, false, {last - 1, 3}, {{40, 0}, {30, 0}}));
        // Reversing and then swapping two entries gives a file order that is neither ascending nor
        // plainly descending. With seven records it is last,3,5,4,6,2,1.
        std::vector<sRoadRecordOut> shuffled(recs.rbegin(), recs.rend());
        std::swap(shuffled[1], shuffled[4]);
        cGraph a, b;
        Load(a, recs);
        Load(b, shuffled);
        ASSERT_EQ(a.roadNodeCount, int32_t(recs.size())) << gaps;
        EXPECT_EQ(a.twinOffset, 4) << gaps;
        for (const cGraph* g : {&a, &b})
        {
            int32_t expected = 0;
            for (const cRoadNode& node : g->roadNodes)
                EXPECT_EQ(node.index, expected++) << gaps << " " << node.id;
            auto at = [g](int32_t id)
            {
                const cRoadNode* n = g->roadNodeById(id);
                EXPECT_NE(n, nullptr) << id;
                return n ? *n : cRoadNode();
            };
            auto list = [](std::span<const int32_t> v) { return std::vector<int32_t>(v.begin(), v.end()); };
            // Record 1's link to 99 is dropped. Ids 2 and 5 sit at indices 1 and 4 because ids
            // 1..6 fill indices 0..5.
            EXPECT_EQ(list(at(1).neighbourIds), (std::vector<int32_t>{2, 5})) << gaps;
            EXPECT_EQ(list(at(1).neighbours), (std::vector<int32_t>{1, 4})) << gaps;
            // Twins: id + 4 where such a record exists, on forward records only.
            EXPECT_EQ(at(1).twin, 4) << gaps;
            EXPECT_EQ(at(2).twin, 5) << gaps;
            // 3 + 4 = 7 has no record, so there is no twin. Record 5 is not forward, so it gets no
            // twin either, although 9 exists when last is 9.
            EXPECT_EQ(at(3).twin, -1) << gaps;
            EXPECT_EQ(at(5).twin, -1) << gaps;
            // Each record's own points, whatever the file order.
            ASSERT_EQ(at(5).points.size(), 2u) << last;
            EXPECT_FLOAT_EQ(at(5).points[0].x, 20.0f) << last;
            EXPECT_FLOAT_EQ(at(5).points[1].x, 10.0f) << last;
            if (gaps)
            {
                // Of the links {last-1, 3}, last-1 (8 or 99999) lies inside the id range but has
                // no record, so it is dropped. Id 3 resolves to index 2.
                EXPECT_EQ(list(at(last).neighbourIds), (std::vector<int32_t>{3})) << last;
                EXPECT_EQ(list(at(last).neighbours), (std::vector<int32_t>{2})) << last;
                EXPECT_FLOAT_EQ(at(last).points[0].x, 40.0f) << last;
                EXPECT_EQ(g->roadNodeById(last - 1), nullptr) << last;
            }
        }
        Pts pa, pb;
        // Both file orders must give the same length and the same number of points for one query.
        EXPECT_NEAR(a.findPath(pa, 2, 0, 28, 0), b.findPath(pb, 2, 0, 28, 0), 1e-4) << gaps;
        EXPECT_EQ(pa.size(), pb.size()) << gaps;
    }
}

// 69999 records keep the 20000 threshold; 70000 switch it to 5000.
TEST(RoadGraphLoad, HeuristicThresholdSwitchesAtSeventyThousandRecords)
{
    for (int count : {69999, 70000})
    {
        std::vector<sRoadRecordOut> recs;
        recs.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            recs.push_back(Rec(i, 1, true, {}, {{float(i), 0}}));
        cGraph g;
        Load(g, recs);
        EXPECT_EQ(g.roadNodeCount, count);
        EXPECT_FLOAT_EQ(g.heuristicThreshold, count < 70000 ? 20000.0f : 5000.0f) << count;
    }
}

TEST(RoadGraphLoad, DamagedFilesAreRefusedAndLeaveTheGraphAsItWas)
{
    const std::string good = EncodeRoadGraph(UTurnGraph());
    // Overwrites the four bytes at the given offset with v in little-endian order; at + 4 must not
    // exceed the file size.
    auto withInt = [&](size_t at, int32_t v)
    {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
        return s;
    };
    // Record 1 starts at byte 4: id, cost, forward, neighbour count at byte 13.
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"negative record count", withInt(0, -1)},
        {"record count beyond the data", withInt(0, 1000)},
        {"neighbour count beyond the data", withInt(13, 1 << 28)},
        {"negative neighbour count", withInt(13, -2)},
        {"duplicate id", EncodeRoadGraph({Rec(1, 1, true, {}, {{0, 0}}), Rec(1, 1, true, {}, {{1, 1}})})},
        {"record without points", EncodeRoadGraph({Rec(1, 1, true, {}, {})})},
        {"cost not a number", EncodeRoadGraph({Rec(1, NAN, true, {}, {{0, 0}})})},
        {"point not a number", EncodeRoadGraph({Rec(1, 1, true, {}, {{0, INFINITY}})})},
    };
    for (const Case& c : cases)
    {
        cGraph g;
        // A valid one-record graph with id 7 is loaded first, so the checks after the refusal can
        // see it unchanged.
        Load(g, {Rec(7, 1, true, {}, {{0, 0}, {10, 0}})});
        EXPECT_FALSE(g.loadRoadGraphFromBytes(c.bytes)) << c.what;
        EXPECT_FALSE(g.lastError().empty()) << c.what;
        ASSERT_EQ(g.roadNodeCount, 1) << c.what;
        EXPECT_EQ(g.forwardNodes.at(0)->id, 7) << c.what;
    }
    // Every cut of a valid file is refused without reading past its end.
    for (size_t len = 0; len < good.size(); ++len)
    {
        cGraph g;
        EXPECT_FALSE(g.loadRoadGraphFromBytes(std::string_view(good).substr(0, len))) << len;
        EXPECT_FALSE(g.hasRoadGraph());
    }
}

// Record 1's link to 99 has no record and is dropped, leaving only 2.
TEST(RoadGraphLoad, UnknownNeighbourIsDroppedAndMissingFileRefused)
{
    cGraph g;
    Load(g, {Rec(1, 1, true, {99, 2}, {{0, 0}, {10, 0}}), Rec(2, 1, true, {}, {{10, 0}, {20, 0}})});
    ASSERT_NE(g.roadNodeById(1), nullptr);
    const cRoadNode& n = *g.roadNodeById(1);
    ASSERT_EQ(n.neighbourCount, 1);
    EXPECT_EQ(n.neighbourIds[0], 2);
    Pts pts;
    // From (2,0) to (18,0): 8 along record 1 plus 8 along record 2 gives 16.
    EXPECT_NEAR(g.findPath(pts, 2, 0, 18, 0), 16.0f, 1e-3);

    // Files go to the directory named by TARVIX_TEST_TMP, or to /tmp when it is unset.
    const std::string dir = std::getenv("TARVIX_TEST_TMP") ? std::getenv("TARVIX_TEST_TMP") : "/tmp";
    cGraph h;
    // A missing file and an empty file are both refused. A good file written to disk loads its
    // four records.
    EXPECT_FALSE(h.loadRoadGraph(dir + "/absent.ywg"));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/empty.ywg", ""));
    EXPECT_FALSE(h.loadRoadGraph(dir + "/empty.ywg"));
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/good.ywg", EncodeRoadGraph(UTurnGraph())));
    EXPECT_TRUE(h.loadRoadGraph(dir + "/good.ywg"));
    EXPECT_EQ(h.roadNodeCount, 4);
}

// (60,0) is nearest to record 1 (centre (50,0)) and (220,0) is nearest to record 3 (centre
// (250,0)). Record 1 dead-ends at (100,0), so the route begins on its twin 5. Record 1's own
// points are left out of the result. The length is 60 + 100 + 200 + 100 + 20 = 480.
TEST(RoadSearch, TurnAtTheStartLeavesTheStartSegmentOut)
{
    cGraph g;
    Load(g, UTurnGraph());
    Pts pts;
    const float len = g.findPath(pts, 60, 0, 220, 0);
    EXPECT_NEAR(len, 480.0f, 1e-3);
    ExpectPoints(pts, {{60, 0}, {0, 0}, {0, 100}, {200, 100}, {200, 0}, {220, 0}});
}

// In case two there is no twin and b lies behind a on the one-way record, so the search loops
// round record 2 and back. The length is 30 + 50 + 100 + 50 + 30 = 260. In the two-way cases the
// shortcut along one record gives 60 either way.
TEST(RoadSearch, SameSegmentCases)
{
    struct Case
    {
        const char* what;
        std::vector<sRoadRecordOut> graph;
        cVector2 a, b;
        float length;
        Pts points;
    } cases[] = {
        {"one-way, end ahead: the cut segment",
         {Rec(1, 100, true, {2}, {{0, 0}, {100, 0}}),
          Rec(2, 200, true, {1}, {{100, 0}, {100, 50}, {0, 50}, {0, 0}})},
         {30, 0},
         {70, 0},
         40,
         {{30, 0}, {70, 0}}},
        {"one-way, end behind: round the loop and back",
         {Rec(1, 100, true, {2}, {{0, 0}, {100, 0}}),
          Rec(2, 200, true, {1}, {{100, 0}, {100, 50}, {0, 50}, {0, 0}})},
         {70, 0},
         {30, 0},
         260,
         {{70, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}, {30, 0}}},
        {"two-way, retried the other way round",
         {Rec(1, 100, true, {}, {{0, 0}, {50, 0}, {100, 0}}),
          Rec(3, 100, false, {}, {{100, 0}, {50, 0}, {0, 0}})},
         {20, 0},
         {80, 0},
         60,
         {{20, 0}, {50, 0}, {80, 0}}},
        {"two-way, against the stored direction",
         {Rec(1, 100, true, {}, {{0, 0}, {50, 0}, {100, 0}}),
          Rec(3, 100, false, {}, {{100, 0}, {50, 0}, {0, 0}})},
         {80, 0},
         {20, 0},
         60,
         {{80, 0}, {50, 0}, {20, 0}}},
    };
    for (const Case& c : cases)
    {
        cGraph g;
        Load(g, c.graph);
        Pts pts;
        EXPECT_NEAR(g.findPath(pts, c.a.x, c.a.y, c.b.x, c.b.y), c.length, 1e-3) << c.what;
        ExpectPoints(pts, c.points);
        // The returned length must equal the length of the returned points.
        EXPECT_NEAR(PolylineLength(pts), c.length, 1e-3) << c.what;
    }
}

TEST(RoadSearch, TiesGoToTheLowerId)
{
    // Two centres at the same distance from (50,50): id 3 wins although id 10
    // comes first in the file.
    cGraph g;
    Load(g, {Rec(10, 1, true, {}, {{0, 0}, {0, 100}}), Rec(3, 1, true, {}, {{100, 0}, {100, 100}})});
    Pts pts;
    // (50,50) is 50 from both centres, (0,50) and (100,50). Id 3 wins, so both ends project onto
    // it at (100,50) and the length is 0.
    EXPECT_NEAR(g.findPath(pts, 50, 50, 50, 50), 0.0f, 1e-4);
    ExpectPoints(pts, {{100, 50}, {100, 50}});

    // Two ways of equal cost: the lower id is expanded first and becomes the
    // goal's parent, whatever order the neighbours are stored in.
    cGraph h;
    // 1→20→30 and 1→7→30 cost the same. The route through 7 and (15,-5) is expected, although 20
    // is listed first.
    Load(h, {Rec(1, 5, true, {20, 7}, {{0, 0}, {10, 0}}), Rec(20, 5, true, {30}, {{10, 0}, {15, 5}, {20, 0}}),
             Rec(7, 5, true, {30}, {{10, 0}, {15, -5}, {20, 0}}), Rec(30, 5, true, {}, {{20, 0}, {60, 0}})});
    EXPECT_GT(h.findPath(pts, 2, 0, 40, 0), 0.0f);
    ExpectPoints(pts, {{2, 0}, {10, 0}, {15, -5}, {20, 0}, {40, 0}});
}

TEST(RoadSearch, FailuresGiveTheirValuesWithoutPoints)
{
    // The output lists start non-empty so that the checks can see them cleared.
    Pts pts{{1, 1}};
    cGraph empty;
    EXPECT_FLOAT_EQ(empty.findPath(pts, 0, 0, 10, 10), -1.0f);
    EXPECT_TRUE(pts.empty());
    Pts p1{{1, 1}}, p2{{1, 1}};
    float second = 5;
    EXPECT_FLOAT_EQ(empty.findPathWithWaypoints(second, p1, p2, 0, 0, 1, 1, 2, 2), -1.0f);
    EXPECT_TRUE(p1.empty() && p2.empty());

    // Unreachable end (a detached component).
    cGraph g;
    Load(g, {Rec(1, 1, true, {}, {{0, 0}, {10, 0}}), Rec(2, 1, true, {}, {{100, 0}, {110, 0}})});
    pts = {{1, 1}};
    // An unreachable end gives 0, whereas an empty graph gives -1.
    EXPECT_FLOAT_EQ(g.findPath(pts, 0, 0, 105, 0), 0.0f);
    EXPECT_TRUE(pts.empty());

    // The only way costs more than the search will ever expand.
    cGraph h;
    // The 2e9 cost lies above the 1.0e9 ceiling below which ScanSearch's scan picks an open entry.
    Load(h, {Rec(1, 1, true, {2}, {{0, 0}, {10, 0}}), Rec(2, 2e9f, true, {3}, {{10, 0}, {20, 0}}),
             Rec(3, 1, true, {}, {{20, 0}, {30, 0}})});
    EXPECT_FLOAT_EQ(h.findPath(pts, 0, 0, 30, 0), 0.0f);
    EXPECT_TRUE(pts.empty());
}

TEST(RoadSearch, TimeLimitReadsTheInjectedClock)
{
    std::vector<sRoadRecordOut> chain;
    for (int i = 1; i <= 40; ++i)
        chain.push_back(Rec(i, 10, true, {i + 1}, {{float(i * 10), 0}, {float(i * 10 + 10), 0}}));
    // The last record gets no neighbours, so the chain ends there.
    chain.back().neighbours.clear();
    cGraph g;
    Load(g, chain);
    uint32_t now = 0;
    // Every reading advances the clock by 1000, so the 40-record search gives up with 0 and no
    // points.
    g.setClock([&] { return now += 1000; });
    Pts pts;
    EXPECT_FLOAT_EQ(g.findPath(pts, 10, 0, 410, 0), 0.0f);
    EXPECT_TRUE(pts.empty());

    // A slow clock never times out, also when the tick counter wraps.
    now = 0xFFFFFFF0u;
    g.setClock([&] { return now++; });
    EXPECT_NEAR(g.findPath(pts, 10, 0, 410, 0), 400.0f, 1e-2);
}

TEST(RoadSearch, WaypointsComputeBothLegs)
{
    // A two-way street (0,0)-(300,0) in three segments.
    const int off = 4;
    std::vector<sRoadRecordOut> g3;
    // With off = 4, the forward records are 1..3 and their twins are 5..7. Each twin links to the
    // twin before it, and 5 links nowhere.
    TwoWay(g3, 1, off, 100, {2}, {}, {{0, 0}, {100, 0}});
    TwoWay(g3, 2, off, 100, {3}, {1 + off}, {{100, 0}, {200, 0}});
    TwoWay(g3, 3, off, 100, {}, {2 + off}, {{200, 0}, {300, 0}});
    cGraph g;
    Load(g, g3);

    // a and b on the same segment: the first leg is the shortcut, the second is searched.
    float second = -5;
    Pts p1, p2;
    // First leg 10→40 gives 30; second leg 40→250 gives 210.
    EXPECT_NEAR(g.findPathWithWaypoints(second, p1, p2, 10, 0, 40, 0, 250, 0), 30.0f, 1e-3);
    EXPECT_NEAR(second, 210.0f, 1e-3);
    ExpectPoints(p1, {{10, 0}, {40, 0}});
    ExpectPoints(p2, {{40, 0}, {100, 0}, {200, 0}, {250, 0}});

    // b between a and c, then c turned back behind b.
    EXPECT_NEAR(g.findPathWithWaypoints(second, p1, p2, 250, 0, 150, 0, 20, 0), 100.0f, 1e-3);
    EXPECT_NEAR(second, 130.0f, 1e-3);
    ExpectPoints(p1, {{250, 0}, {200, 0}, {150, 0}});
    ExpectPoints(p2, {{150, 0}, {100, 0}, {20, 0}});

    // The time limit reached in the second leg keeps the first leg's points.
    uint32_t calls = 0;
    // The first reading is 0 and every later one is 20000, so the search of the second leg stops
    // on its time limit. It gives 0 and sets second to 0, while p1 keeps the shortcut of the first
    // leg.
    g.setClock([&] { return calls++ == 0 ? 0u : 20000u; });
    second = 5;
    EXPECT_FLOAT_EQ(g.findPathWithWaypoints(second, p1, p2, 10, 0, 40, 0, 250, 0), 0.0f);
    ExpectPoints(p1, {{10, 0}, {40, 0}});
    EXPECT_TRUE(p2.empty());
    EXPECT_FLOAT_EQ(second, 0.0f);
    g.setClock(nullptr);

    // Both legs agree with two single searches.
    Pts s1, s2;
    const float l1 = g.findPath(s1, 30, 0, 270, 0);
    const float l2 = g.findPath(s2, 270, 0, 120, 0);
    // The first leg must match the single search a→b and the second leg must match b→c.
    EXPECT_NEAR(g.findPathWithWaypoints(second, p1, p2, 30, 0, 270, 0, 120, 0), l1, 1e-3);
    EXPECT_NEAR(second, l2, 1e-3);
}

TEST(RoadSearch, NearDuplicatePointsAreMerged)
{
    // Consecutive records meet with a gap below 0.01 on both axes.
    cGraph g;
    // (10,0) and (10.005,0.005) differ by 0.005 on each axis; only the later point stays.
    Load(g, {Rec(1, 1, true, {2}, {{0, 0}, {10, 0}}), Rec(2, 1, true, {}, {{10.005f, 0.005f}, {10, 30}})});
    Pts pts;
    g.findPath(pts, 2, 0, 10, 25);
    ExpectPoints(pts, {{2, 0}, {10.005f, 0.005f}, {10, 25}});

    // A chain of such points, each near the next, keeps only its last.
    Load(g, {Rec(1, 1, true, {2}, {{0, 0}, {10, 0}, {10.003f, 0}, {10.006f, 0}, {10.009f, 0}, {10.009f, 0}}),
             Rec(2, 1, true, {}, {{10.012f, 0}, {10.012f, 30}})});
    g.findPath(pts, 2, 0, 10.012f, 25);
    ExpectPoints(pts, {{2, 0}, {10.012f, 0}, {10.012f, 25}});
}

TEST(RoadSearch, TrimmingAnEmptyListIsHarmless)
{
    cGraph g;
    Pts none;
    // An empty list gives length 0 and stays empty.
    EXPECT_FLOAT_EQ(g.trimPath(none, {0, 0}, {1, 1}, false), 0.0f);
    EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------------------
// The search keeps its open set in a heap. It must expand exactly the record
// a full scan of an id-ordered open set picks (lowest f, ties to the lowest
// id), so it is compared here with a literal scan implementation on random
// graphs, point for point.
namespace
{
// A reference search. It picks the nearest forward centres for a and b, switches either end to its
// twin by direction, and takes the single-record shortcut where it applies. Otherwise it expands
// an id-ordered open map by full scans, walks back from the goal collecting points, trims them and
// merges near duplicates.
float ScanSearch(cGraph& g, Pts& points, cVector2 a, cVector2 b)
{
    points.clear();
    // The straight-line estimate is used only when a and b are farther apart than
    // heuristicThreshold.
    g.useHeuristic = distance2D(a, b) > g.heuristicThreshold;
    auto nearest = [&](cVector2 p)
    {
        const cRoadNode* best = nullptr;
        float bd = -1;
        for (const cRoadNode* n : g.forwardNodes)
        {
            const float d = distance2D(p, n->centre);
            // The strict < keeps the first of equal distances, and forwardNodes is in id order, so
            // ties go to the lower id.
            if (bd < 0 || d < bd)
                best = n, bd = d;
        }
        return best;
    };
    auto twinOf = [&](const cRoadNode* n) -> const cRoadNode*
    { return g.roadNodeById(n->id + g.twinOffset); };
    const cRoadNode* S = nearest(a);
    const cRoadNode* E = nearest(b);
    if (!S || !E)
        return -1;
    if (S != E)
    {
        // The start moves to its twin when the start's end lies farther from b than its beginning.
        // The end moves to its twin when its end lies nearer a than its beginning.
        if (const cRoadNode* t = twinOf(S))
            if (distance2D(S->points.back(), b) > distance2D(S->points.front(), b))
                S = t;
        if (const cRoadNode* t = twinOf(E))
            if (distance2D(E->points.back(), a) < distance2D(E->points.front(), a))
                E = t;
    }
    g.searchTarget = E->points.front();
    // The shortcut is taken on a two-way record, or when b is not closer than a to the record's
    // first point. Otherwise the search loops round.
    if (S == E && (twinOf(S) || !(distance2D(b, S->points.front()) < distance2D(a, S->points.front()))))
    {
        points.assign(S->points.begin(), S->points.end());
        return g.trimPath(points, a, b, false);
    }
    struct R
    {
        const cRoadNode* node;
        R* parent;
        float f, g;
    };
    std::vector<std::unique_ptr<R>> all;
    std::map<int, R*> open, closed;
    auto cost = [&](R* r)
    {
        r->g = r->parent ? r->node->cost + r->parent->g : r->node->cost;
        // The estimate is the straight-line distance to the end record's first point divided by
        // 50.
        r->f = r->g + (g.useHeuristic ? distance2D(r->node->centre, g.searchTarget) / 50.0f : 0.0f);
    };
    all.push_back(std::make_unique<R>(R{S, nullptr, 0, 0}));
    cost(all.back().get());
    open[S->id] = all.back().get();
    R* goal = nullptr;
    while (!goal)
    {
        R* cur = nullptr;
        // The strict < over a map iterated in ascending id sends ties to the lowest id. An entry
        // whose f reaches 1.0e9 is never picked, which ends the search.
        float best = 1.0e9f;
        for (auto& [id, r] : open)
            if (r->f < best)
                best = r->f, cur = r;
        if (!cur)
            break;
        open.erase(cur->node->id);
        closed[cur->node->id] = cur;
        for (int nb : cur->node->neighbourIds)
        {
            // The end record may be reached again after it was closed. That is how a search with S
            // == E comes back round to its own record.
            if (nb != E->id && closed.count(nb))
                continue;
            auto it = open.find(nb);
            if (it == open.end())
            {
                all.push_back(std::make_unique<R>(R{g.roadNodeById(nb), cur, 0, 0}));
                cost(all.back().get());
                open[nb] = all.back().get();
                // The goal is fixed as soon as E is first added to the open set, before it is
                // expanded.
                if (nb == E->id)
                    goal = all.back().get();
            }
            else if (it->second->node->cost + cur->g < it->second->g)
            {
                it->second->parent = cur;
                cost(it->second);
            }
        }
        if (open.empty())
            break;
    }
    if (!goal)
        return 0;
    // Each record's points are appended in reverse order while walking from the goal back to the
    // root.
    for (R* r = goal; r; r = r->parent)
    {
        points.insert(points.end(), r->node->points.rbegin(), r->node->points.rend());
        // When the first step from the start is the start's twin, the walk stops before the root,
        // which leaves out the start record's points (the U-turn case).
        if (r->parent && !r->parent->parent &&
            (r->node->id == S->id + g.twinOffset || r->node->id + g.twinOffset == S->id))
            break;
    }
    const float len = g.trimPath(points, a, b, S == E);
    // Of a near-equal pair, the earlier point is erased and i stays put, so a chain of close
    // points keeps only its last.
    for (size_t i = 0; i + 1 < points.size();)
        if (pointsNearlyEqual(points[i], points[i + 1], 0.01f))
            points.erase(points.begin() + long(i));
        else
            ++i;
    return len;
}

// A grid of n by n crossings, streets `step` apart, some one-way, with costs
// drawn from a few multiples of the step so that equal sums are common.
std::vector<sRoadRecordOut> RandomGrid(int n, float step, std::mt19937& rng)
{
    std::vector<sRoadRecordOut> recs;
    std::uniform_int_distribution<int> costPick(1, 4), oneWay(0, 3);
    int id = 1;
    // startsAt lists, per crossing, the records that begin there; it supplies the neighbours of
    // every record that ends at that crossing.
    std::map<std::pair<int, int>, std::vector<int>> startsAt, endsAt;
    struct Seg
    {
        int id;
        cVector2 p, q;
        float cost;
        bool twoWay;
    };
    std::vector<Seg> segs;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            if (x + 1 < n)
                segs.push_back({id++,
                                {x * step, y * step},
                                {(x + 1) * step, y * step},
                                costPick(rng) * step,
                                oneWay(rng) != 0});
            if (y + 1 < n)
                segs.push_back({id++,
                                {x * step, y * step},
                                {x * step, (y + 1) * step},
                                costPick(rng) * step,
                                oneWay(rng) != 0});
        }
    // Twin ids are forward ids plus off, the first id after the last forward one.
    const int off = id;
    // The int key is exact because every crossing is a whole multiple of the step.
    auto key = [](cVector2 v) { return std::make_pair(int(v.x), int(v.y)); };
    for (const Seg& s : segs)
    {
        startsAt[key(s.p)].push_back(s.id);
        endsAt[key(s.q)].push_back(s.id);
        if (s.twoWay)
        {
            startsAt[key(s.q)].push_back(s.id + off);
            endsAt[key(s.p)].push_back(s.id + off);
        }
    }
    for (const Seg& s : segs)
    {
        // A forward record's neighbours include its own twin when that twin begins at the record's
        // end, so U-turns are possible. The twin's neighbours likewise include the forward record.
        recs.push_back(Rec(s.id, s.cost, true, startsAt[key(s.q)], {s.p, s.q}));
        if (s.twoWay)
            recs.push_back(Rec(s.id + off, s.cost, false, startsAt[key(s.p)], {s.q, s.p}));
    }
    return recs;
}
} // namespace

// With step 100 the 9×9 grid spans 800 and never reaches the 20000 threshold. With step 4000 it
// spans 32000, so many queries use the estimate.
TEST(RoadSearch, HeapPicksWhatTheScanPicks)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round)
    {
        // Round 3+ uses the heuristic.
        const int n = 9;
        const float step = round < 3 ? 100.0f : 4000.0f;
        cGraph g;
        Load(g, RandomGrid(n, step, rng));
        g.waitForLandmarks();
        std::uniform_real_distribution<float> coord(0, (n - 1) * step);
        for (int q = 0; q < 40; ++q)
        {
            const cVector2 a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
            Pts got, want;
            const float lg = g.findPath(got, a.x, a.y, b.x, b.y);
            const float lw = ScanSearch(g, want, a, b);
            // Lengths are compared exactly, not within a tolerance.
            ASSERT_EQ(lg, lw) << "round " << round << " query " << q;
            ASSERT_EQ(got.size(), want.size()) << "round " << round << " query " << q;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i] == want[i]) << "round " << round << " query " << q << " point " << i;
        }
    }
}

TEST(RoadSearch, LandmarkTablesFollowTheGraphLoaded)
{
    // Tables still being built when another graph loads, the graph clears or
    // goes: they are dropped, and the landmark search of the graph loaded
    // last gives the routes of the straight-line estimate and the plain order.
    std::mt19937 rng(9);
    const std::vector<sRoadRecordOut> large = RandomGrid(60, 100.0f, rng);
    {
        // gone is destroyed at the end of this block, possibly while its tables are still being
        // built.
        cGraph gone;
        Load(gone, large);
    }
    cGraph cleared;
    Load(cleared, large);
    cleared.clear();
    cleared.waitForLandmarks();
    EXPECT_EQ(cleared.landmarkCount(), 0);
    Pts pts;
    // A cleared graph has no landmarks, and a search on it gives -1 as an empty graph does.
    EXPECT_FLOAT_EQ(cleared.findPath(pts, 0, 0, 500, 500), -1.0f);

    cGraph g;
    Load(g, large);
    const int n = 12;
    // The small grid loads over the large one at once, and only the tables of the second grid may
    // remain.
    Load(g, RandomGrid(n, 100.0f, rng));
    g.waitForLandmarks();
    EXPECT_GT(g.landmarkCount(), 3);
    std::uniform_real_distribution<float> coord(0, (n - 1) * 100.0f);
    for (int q = 0; q < 200; ++q)
    {
        const cVector2 a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        Pts want;
        // With directedSearchEnabled off, the search gives the reference route. The directed
        // search, with and without the landmark estimate, must match it exactly in length and
        // points.
        g.directedSearchEnabled = false;
        const float lw = g.findPath(want, a.x, a.y, b.x, b.y);
        g.directedSearchEnabled = true;
        for (const bool landmarks : {false, true})
        {
            g.landmarkEstimateEnabled = landmarks;
            Pts got;
            ASSERT_EQ(g.findPath(got, a.x, a.y, b.x, b.y), lw) << "query " << q << " landmarks " << landmarks;
            ASSERT_EQ(got, want) << "query " << q << " landmarks " << landmarks;
        }
    }
}
