// The demo city's road graph and public-transport network, read back through
// the engine's own loaders, and the road search checked against Boost Graph
// Library Dijkstra on the same streets.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/route/cGraph.h"
#include "platform/base/paths.h"
#include "tools/democity/Writers.h"
#include "tools/democity/mapcity.h"
#include "tools/democity/net.h"

namespace
{
// The city is built on the first call and then shared by every test in this file.
const democity::CityModel& City()
{
    // Large enough for rides: the bundled city is smaller than a walk.
    static const democity::CityModel city = democity::BuildCity(1, 20);
    return city;
}

// Holds the whole city's road graph and transport network loaded into one cGraph from encoded
// bytes, and keeps the road records for the oracle. Load failures are non-fatal expectations that
// print the loader's error.
struct Net
{
    cGraph graph;
    std::vector<sRoadRecordOut> records;
    Net()
    {
        records = democity::BuildRoadRecords(City());
        EXPECT_TRUE(graph.loadRoadGraphFromBytes(EncodeRoadGraph(records))) << graph.lastError();
        std::vector<sStopOut> stops;
        std::vector<sRouteOut> routes;
        democity::BuildTransport(City(), stops, routes);
        EXPECT_TRUE(graph.loadTransportFromBytes(EncodeTransport(stops, routes))) << graph.lastError();
    }
};

// A lazily built shared instance, so encoding and loading happen once for all tests here.
Net& TheNet()
{
    static Net net;
    return net;
}

// Distance from q to the segment p0-p1.
double SegmentDistance(const cVector2& p0, const cVector2& p1, const cVector2& q)
{
    // Projects q onto the line through p0 and p1, clamps the parameter to the segment, and
    // measures to that foot; a zero-length segment measures to p0. For p0 = (0,0), p1 = (10,0) and
    // q = (15,3), t = 1.5 clamps to 1, the foot is (10,0) and the distance is about 5.83.
    const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((double(q.x) - p0.x) * dx + (double(q.y) - p0.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double fx = p0.x + t * dx - q.x, fy = p0.y + t * dy - q.y;
    return std::sqrt(fx * fx + fy * fy);
}

// Shortest road distance between two points that lie on the streets, over
// every directed segment of the graph, by Boost Graph Library Dijkstra.
class Oracle
{
public:
    // Flattens every record, forward and twin alike, into its consecutive point pairs, keeping
    // their order as the direction of travel.
    explicit Oracle(const std::vector<sRoadRecordOut>& records)
    {
        for (const sRoadRecordOut& r : records)
            for (size_t i = 1; i < r.points.size(); ++i)
                m_segments.push_back({r.points[i - 1], r.points[i]});
    }

    // Every step of the route runs along a segment in its direction of travel.
    bool FollowsTheGraph(const std::vector<cVector2>& route, std::string& why) const
    {
        // A step passes when both of its ends lie within 0.05 of one segment and its dot product
        // with that segment is positive, meaning it moves the segment's way.
        for (size_t i = 1; i < route.size(); ++i)
        {
            const cVector2 u = route[i - 1], v = route[i];
            bool ok = false;
            for (const auto& [p, q] : m_segments)
                if (SegmentDistance(p, q, u) < 0.05 && SegmentDistance(p, q, v) < 0.05 &&
                    (double(v.x) - u.x) * (double(q.x) - p.x) + (double(v.y) - u.y) * (double(q.y) - p.y) > 0)
                {
                    ok = true;
                    break;
                }
            if (!ok)
            {
                // The message names the failing step and its coordinates for the assertion output.
                why = "step " + std::to_string(i) + " (" + std::to_string(u.x) + "," + std::to_string(u.y) +
                      ")->(" + std::to_string(v.x) + "," + std::to_string(v.y) + ") is on no segment";
                return false;
            }
        }
        return true;
    }

    // Builds a fresh Boost graph for each query. Vertices are points keyed by coordinates rounded
    // to hundredths, and edges are segment pieces weighted by their length. The query ends are
    // registered first, so they are vertices 0 and 1, or both 0 if they round to the same key.
    double Shortest(const cVector2& from, const cVector2& to) const
    {
        using G = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                        boost::property<boost::edge_weight_t, double>>;
        std::map<std::pair<long long, long long>, size_t> ids;
        auto vertex = [&](const cVector2& p)
        {
            const auto key = std::make_pair(std::llround(p.x * 100.0), std::llround(p.y * 100.0));
            // ids.size() is read before the insertion, so an unseen key gets the next id and a
            // known key returns its existing one.
            return ids.emplace(key, ids.size()).first->second;
        };
        std::vector<std::tuple<size_t, size_t, double>> edges;
        auto add = [&](const cVector2& a, const cVector2& b)
        { edges.emplace_back(vertex(a), vertex(b), double(distance2D(a, b))); };
        const size_t s = vertex(from), t = vertex(to);
        for (const auto& [p, q] : m_segments)
        {
            // The segment, cut where the two ends lie on it.
            std::vector<std::pair<double, cVector2>> cuts{{0.0, p}, {1.0, q}};
            const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, len2 = dx * dx + dy * dy;
            // An end within 0.05 of the segment splits it at its projection parameter. With from
            // at (4,0) on (0,0)-(10,0), t = 0.4 and the edges p to from and from to q replace p to
            // q. Zero-length segments stay uncut.
            for (const cVector2& x : {from, to})
                if (len2 > 0 && SegmentDistance(p, q, x) < 0.05)
                    cuts.push_back({((double(x.x) - p.x) * dx + (double(x.y) - p.y) * dy) / len2, x});
            // Sorting by parameter orders the pieces along the segment, so every added edge keeps
            // the segment's direction.
            std::sort(cuts.begin(), cuts.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 1; i < cuts.size(); ++i)
                add(cuts[i - 1].second, cuts[i].second);
        }
        // The vertex count is known only after all edges are collected, which is why the graph is
        // built here.
        G g(ids.size());
        for (const auto& [a, b, w] : edges)
            boost::add_edge(a, b, w, g);
        std::vector<double> dist(ids.size());
        // Vertices Dijkstra cannot reach keep the very large initial distance Boost assigns, which
        // the caller detects with its 1e12 bound.
        boost::dijkstra_shortest_paths(g, s, boost::distance_map(dist.data()));
        return dist[t];
    }

private:
    // Directed point pairs, from the first point to the second.
    std::vector<std::pair<cVector2, cVector2>> m_segments;
};
} // namespace

TEST(DemoCityNetworks, RoadGraphHasTwinsOneWayStreetsAndADetachedPart)
{
    cGraph& g = TheNet().graph;
    ASSERT_TRUE(g.hasRoadGraph());
    size_t twins = 0, oneWay = 0;
    // A forward node with a twin belongs to a two-way street; one without a twin is one way.
    for (const cRoadNode* n : g.forwardNodes)
        (n->twin >= 0 ? twins : oneWay)++;
    EXPECT_GT(twins, 0u);
    EXPECT_GT(oneWay, 0u);
    // The node count must equal the forward nodes plus one reverse node per twin, the layout
    // BuildRoadRecords produces.
    EXPECT_EQ(g.roadNodeCount, int32_t(g.forwardNodes.size() + twins));

    // Every city but the main one lies apart from it: no road leads there.
    const democity::CityModel& city = City();
    ASSERT_GE(city.cities.size(), 2u);
    const democity::City& main = city.MainCity();
    const cVector2 centre(float(main.origin.x + main.width / 2), float(main.origin.y + main.height / 2));
    bool detached = false;
    for (size_t i = 1; i < city.cities.size(); ++i)
    {
        const democity::City& c = city.cities[i];
        std::vector<cVector2> pts;
        // Towns of zero width are skipped. A path length of exactly zero is taken as no route, and
        // one unreachable town is enough.
        if (c.width > 0 &&
            g.findPath(pts, centre.x, centre.y, float(c.origin.x + c.width / 2), float(c.origin.y)) == 0.0f)
            detached = true;
    }
    EXPECT_TRUE(detached);
}

TEST(DemoCityNetworks, TransportMatchesTheDirectoryRows)
{
    cGraph& g = TheNet().graph;
    const democity::CityModel& city = City();
    // Stops must come back in model order with their ids, keys and names unchanged.
    ASSERT_EQ(g.stops.size(), city.stops.size());
    // Two directions per model route, at rows 2i and 2i+1, as BuildTransport emits them.
    ASSERT_EQ(g.routes.size(), 2 * city.routes.size());
    for (size_t i = 0; i < city.stops.size(); ++i)
    {
        EXPECT_EQ(g.stops[i]->id, city.stops[i].id);
        // The file key lacks the braces that the model id carries.
        EXPECT_EQ("{" + g.stops[i]->key + "}", city.stops[i].goid);
        EXPECT_EQ(g.stops[i]->name, city.stops[i].name);
    }
    std::set<int32_t> kinds;
    size_t linked = 0;
    for (size_t i = 0; i < city.routes.size(); ++i)
    {
        const cRoute& fwd = *g.routes[2 * i];
        const cRoute& back = *g.routes[2 * i + 1];
        EXPECT_EQ(fwd.id, city.routes[i].idForward);
        EXPECT_EQ(back.id, city.routes[i].idBackward);
        EXPECT_EQ(fwd.key, back.key);
        EXPECT_EQ(fwd.stops.size(), city.routes[i].forwardStops.size());
        EXPECT_EQ(back.stops.size(), city.routes[i].backwardStops.size());
        EXPECT_NE(fwd.direction, back.direction);
        ASSERT_GE(fwd.points.size(), 2u);
        kinds.insert(fwd.kind);
    }
    for (const auto& s : g.stops)
        linked += s->linkedStops.size();
    // Route kinds 0 to 3 must all appear among the forward directions, and nothing else.
    EXPECT_EQ(kinds, (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_GT(linked, 0u);
    EXPECT_TRUE(g.hasMetro);
}

TEST(DemoCityNetworks, EveryTownMapGetsItsOwnFiles)
{
    const std::string dir = std::getenv("TARVIX_TEST_TMP") ? std::getenv("TARVIX_TEST_TMP") : "/tmp";
    // The writers put their files under data in the given directory, which must exist first.
    ASSERT_TRUE(paths::MakeDirectories(dir + "/data"));
    std::string error;
    ASSERT_TRUE(democity::WriteRoadGraph(City(), dir, error)) << error;
    ASSERT_TRUE(democity::WriteTransport(City(), dir, error)) << error;
    size_t stops = 0, streets = 0;
    for (const democity::City& town : City().cities)
    {
        cGraph g;
        const std::string stem = dir + "/data/" + democity::TownMapName(City(), town);
        ASSERT_TRUE(g.loadRoadGraph(stem + ".ywg")) << g.lastError();
        ASSERT_TRUE(g.loadTransport(stem + ".ywf")) << g.lastError();
        for (const auto& s : g.stops)
            EXPECT_EQ(City().FindStop(s->id)->cityId, town.id) << s->id;
        stops += g.stops.size();
        // The main file carries every town's streets, so its node count matches the whole-city
        // graph.
        if (democity::TownMapName(City(), town) == democity::kDatasetId)
            EXPECT_EQ(g.roadNodeCount, TheNet().graph.roadNodeCount); // the other towns' streets too
        else
            streets += g.forwardNodes.size();
    }
    EXPECT_EQ(stops, City().stops.size());
    EXPECT_GT(streets, 0u);
    // The other towns' streets together must be fewer than the whole graph, which also holds the
    // main town.
    EXPECT_LT(streets, TheNet().graph.forwardNodes.size());
}

TEST(DemoCityNetworks, EachKindOfStopHasItsOwnPicture)
{
    std::map<std::string, std::string> pictureOfStop; // goid without braces -> picture
    // Layers of kind 3 are read as stop layers; each object maps its id to its layer's texture.
    for (const mapfile::Map& m : democity::BuildMapSet(City()))
        for (const mapfile::Layer& l : m.layers)
            if (l.kind == 3)
                for (const mapfile::Object& o : l.objects)
                    pictureOfStop[o.id] = l.texture;
    const std::map<int, std::string> expected = {{democity::kBusStop, "stop_a.tga"},
                                                 {democity::kTramStop, "stop_t.tga"},
                                                 {democity::kMetroStation, "stop_selected_m-1.tga"}};
    std::set<int> kinds;
    for (const democity::Stop& s : City().stops)
    {
        std::string id = s.goid;
        // The same brace stripping as WithoutBraces, so model ids match the map object ids.
        if (id.size() >= 2 && id.front() == '{')
            id = id.substr(1, id.size() - 2);
        auto it = pictureOfStop.find(id);
        ASSERT_NE(it, pictureOfStop.end()) << s.goid;
        // at throws when a stop type has no expected picture, which fails the test.
        EXPECT_EQ(it->second, expected.at(s.type)) << s.name;
        kinds.insert(s.type);
    }
    EXPECT_GE(kinds.size(), 2u) << "the city has trams as well as buses";
}

TEST(DemoCityNetworks, PublicTransportSearchFindsVariantsAcrossTheCity)
{
    cGraph& g = TheNet().graph;
    const democity::City& main = City().MainCity();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(main.origin.x, main.origin.x + main.width),
        y(main.origin.y, main.origin.y + main.height);
    int found = 0, rides = 0;
    for (int q = 0; q < 40; ++q)
    {
        std::vector<cTransportVariant> v;
        // Random pairs inside the main town; queries that find nothing are skipped, but more than
        // 30 of the 40 must succeed.
        if (!g.findPublicTransportRoutes(v, float(x(rng)), float(y(rng)), float(x(rng)), float(y(rng)), "-1",
                                         "-1"))
            continue;
        ++found;
        // At most five variants per query, in non-decreasing order of total, and each total must
        // equal the sum of its legs within 0.01.
        ASSERT_LE(v.size(), 5u);
        for (size_t i = 0; i < v.size(); ++i)
        {
            if (i > 0)
            {
                EXPECT_LE(v[i - 1].total, v[i].total);
            }
            EXPECT_NEAR(v[i].total, sumLegTimes(v[i].legs), 1e-2);
            // Legs of non-negative kind are counted as rides and must name both stops and carry at
            // least two points.
            for (const cTransportLeg& leg : v[i].legs)
                if (leg.kind >= 0)
                {
                    ++rides;
                    EXPECT_TRUE(leg.from && leg.to);
                    EXPECT_GE(leg.points.size(), 2u);
                }
        }
    }
    EXPECT_GT(found, 30);
    EXPECT_GT(rides, 30);
}

TEST(DemoCityNetworks, RoadRoutesAreGraphPathsNeverShorterThanDijkstra)
{
    // Ends drawn in the main town's rectangle, and on streets of the whole
    // city (a random point of a random forward record, towns no street joins
    // included: those pairs get no route).
    Net& net = TheNet();
    Oracle oracle(net.records);
    const democity::City& main = City().MainCity();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> x(main.origin.x, main.origin.x + main.width),
        y(main.origin.y, main.origin.y + main.height);
    // Picks a forward node uniformly; the range assumes the graph has at least one.
    std::uniform_int_distribution<size_t> record(0, net.graph.forwardNodes.size() - 1);
    std::uniform_real_distribution<float> along(0.0f, 1.0f);
    auto inMainTown = [&] { return cVector2(float(x(rng)), float(y(rng))); };
    auto onAnyStreet = [&]
    {
        // Interpolates between the node's first and last point. BuildRoadRecords gives each record
        // exactly two points, so the result lies on the street.
        const cRoadNode* n = net.graph.forwardNodes[record(rng)];
        const cVector2 p = n->points.front(), q = n->points.back();
        const float t = along(rng);
        return cVector2(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
    };
    struct Mix
    {
        const char* what;
        std::function<cVector2()> end;
    };
    for (const Mix& mix : {Mix{"main town", inMainTown}, Mix{"whole city", onAnyStreet}})
    {
        SCOPED_TRACE(mix.what);
        int routed = 0, longer = 0;
        double worst = 1.0, sumRatio = 0.0;
        for (int q = 0; q < 150; ++q)
        {
            const cVector2 a = mix.end(), b = mix.end();
            std::vector<cVector2> pts;
            const float len = net.graph.findPath(pts, a.x, a.y, b.x, b.y);
            // A zero length or a path of fewer than two points means no route; such pairs are
            // skipped, not failed.
            if (len <= 0.0f || pts.size() < 2)
                continue;
            ++routed;
            std::string why;
            EXPECT_TRUE(oracle.FollowsTheGraph(pts, why)) << "query " << q << ": " << why;
            // The oracle measures between the route's own ends, which may have snapped away from a
            // and b onto the streets.
            const double best = oracle.Shortest(pts.front(), pts.back());
            ASSERT_LT(best, 1e12) << "query " << q << ": the route's ends are not connected in the graph";
            // The route may fall short of Dijkstra only by 0.05 plus a relative 1e-5 for float
            // sums: a best of 1000 allows a length down to 999.94.
            EXPECT_GE(double(len), best - 0.05 - best * 1e-5) << "query " << q;
            const double ratio = best > 0 ? double(len) / best : 1.0;
            // Routes longer than the shortest by more than half a metre are only counted and
            // printed, not failed.
            if (double(len) > best + 0.5)
                ++longer;
            worst = std::max(worst, ratio);
            sumRatio += ratio;
        }
        ASSERT_GT(routed, 100);
        std::printf("road routes (%s): %d routed, %d longer than the shortest by more than 0.5 m, mean ratio "
                    "%.4f, worst ratio %.4f\n",
                    mix.what, routed, longer, sumRatio / routed, worst);
        RecordProperty(std::string("routed ") + mix.what, routed);
        RecordProperty(std::string("longer ") + mix.what, longer);
    }
}
