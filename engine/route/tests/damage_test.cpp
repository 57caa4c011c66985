// Randomly damaged network files: every one is refused or loads into a
// network that the searches walk without fault.
#include <gtest/gtest.h>

#include <random>

#include "engine/route/RouteFile.h"
#include "engine/route/cGraph.h"

namespace
{
// Applies one to four random edits to a copy of the bytes, each of one of four kinds. Positions
// are drawn modulo the current size, so the loop stops early once a cut or an erase leaves the
// string empty.
std::string Damage(std::string bytes, std::mt19937& rng)
{
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
    // rng() % 4 is 0..3, so edits is 1..4.
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        const size_t at = rng() % bytes.size();
        switch (kind(rng))
        {
        case 0: // one byte
            bytes[at] = char(byte(rng));
            break;
        case 1: // a whole little-endian word, often a small or negative number
        {
            // v lies in -4..11. It is written as up to four little-endian bytes, and stops short
            // when the word would run past the end.
            const int32_t v = int32_t(rng() % 16) - 4;
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = char((uint32_t(v) >> (8 * i)) & 0xFF);
            break;
        }
        case 2: // cut
            bytes.resize(at);
            break;
        default: // drop a few bytes in the middle
            // Erases 1..8 bytes, capped at what remains after at.
            bytes.erase(at, std::min<size_t>(bytes.size() - at, 1 + rng() % 8));
            break;
        }
    }
    return bytes;
}
} // namespace

// Builds one valid road file and one valid transport file, then loads thousands of damaged copies.
// Each load must either be refused with an error or give a network that every search and lookup
// below can run on.
TEST(DamagedNetworkFiles, AreRefusedOrSearchedSafely)
{
    std::vector<sRoadRecordOut> roads;
    for (int i = 0; i < 6; ++i)
    {
        sRoadRecordOut r;
        r.id = i + 1;
        r.cost = 10.0f * float(i + 1);
        r.points = {{float(i * 10), 0}, {float(i * 10 + 10), float(i % 2)}};
        // Each record links to the next id cyclically (id 6 back to 1) and to the previous id;
        // record 1 links to 9 instead, the extra record added below.
        r.neighbours = {(i + 1) % 6 + 1, i == 0 ? 9 : i};
        roads.push_back(r);
    }
    roads.push_back({9, 5.0f, false, {1, 2}, {{10, 0}, {0, 0}}});
    const std::string road = EncodeRoadGraph(roads);

    std::vector<sStopOut> stops;
    // Five stops, ids 100..104, spaced 800 apart along the x axis from 0 to 3200.
    for (int i = 0; i < 5; ++i)
        stops.push_back({100 + i,
                         "s" + std::to_string(i),
                         "stop",
                         i == 2 ? 31 : 29,
                         float(i * 800),
                         0,
                         {0, 1},
                         {(i + 1) % 5}});
    // Route a runs through the stops in order 0..4; route b below runs the same line backwards.
    sRouteOut a{7, "a", 0, 1, "7", {{0, 0}, {1600, 0}, {3200, 0}}, {0, 1, 2, 3, 4}};
    sRouteOut b{8, "b", 3, 0, "8", {{3200, 0}, {0, 0}}, {4, 3, 2, 1, 0}};
    const std::string transport = EncodeTransport(stops, {a, b});

    // A fixed seed makes every damaged file repeatable.
    std::mt19937 rng(1234);
    int roadLoaded = 0, transportLoaded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        cGraph g;
        // A refused file must leave a message in lastError; a loaded one is searched from and to
        // points beyond its ends, and the results are ignored because only the absence of faults
        // is checked.
        if (g.loadRoadGraphFromBytes(Damage(road, rng)))
        {
            ++roadLoaded;
            std::vector<cVector2> p1, p2;
            float second = 0;
            g.findPath(p1, 1, 1, 55, 0);
            g.findPath(p1, 55, 0, 1, 1);
            g.findPathWithWaypoints(second, p1, p2, 0, 0, 30, 1, 5, 0);
        }
        else
            EXPECT_FALSE(g.lastError().empty());
        // The transport copy is damaged independently of the road copy in the same round.
        if (g.loadTransportFromBytes(Damage(transport, rng)))
        {
            ++transportLoaded;
            std::vector<cTransportVariant> v;
            g.findPublicTransportRoutes(v, 0, 0, 3200, 0, "-1", "-1");
            g.findPublicTransportRoutes(v, 3200, 0, 0, 0, "-1", "-1");
            // Whatever the damage, a query gives at most five variants.
            EXPECT_LE(v.size(), 5u);
            float x = 0, y = 0;
            double zoom = 1;
            std::vector<std::string> keys;
            g.showRoute("a", x, y, zoom, 100, 100, keys);
            g.selectedRouteStrokes();
            g.nearestStopId(10, 10);
            g.stopIdByKey("s1", 0, 0);
        }
    }
    // Some damage leaves a valid file (a changed cost or coordinate): both
    // paths of the loaders were taken.
    EXPECT_GT(roadLoaded, 0);
    EXPECT_GT(transportLoaded, 0);
    // Together with the checks above, this shows that some damaged files were refused and some
    // were loaded.
    EXPECT_LT(roadLoaded, 3000);
    EXPECT_LT(transportLoaded, 3000);
}
