// Route searches on a scaled demo city: the road search beside Boost Graph
// Library Dijkstra on the same record graph (the baseline, same queries, same
// run), the public-transport search and the nearest-stop lookup.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <cstdlib>
#include <memory>
#include <random>

#include "engine/route/cGraph.h"
#include "tools/democity/net.h"

namespace
{
int Scale()
{
    const char* s = std::getenv("TARVIX_BENCH_SCALE");
    return s ? std::max(1, std::atoi(s)) : 500;
}

using BglGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                       boost::property<boost::edge_weight_t, float>>;

struct Fixture
{
    cGraph graph;
    std::unique_ptr<BglGraph> bgl;
    std::vector<std::pair<cVector2, cVector2>> roadQueries;
    std::vector<std::pair<int, int>> bglQueries; // record indices of the snapped, oriented ends
    std::vector<std::pair<cVector2, cVector2>> transportQueries;
    std::vector<cVector2> stopQueries;

    Fixture()
    {
        const democity::CityModel city = democity::BuildCity(1, Scale());
        const std::vector<sRoadRecordOut> records = democity::BuildRoadRecords(city);
        graph.loadRoadGraphFromBytes(EncodeRoadGraph(records));
        std::vector<sStopOut> stops;
        std::vector<sRouteOut> routes;
        democity::BuildTransport(city, stops, routes);
        graph.loadTransportFromBytes(EncodeTransport(stops, routes));

        std::vector<const cRoadNode*> byIndex(graph.roadNodes.size());
        for (const auto& [id, n] : graph.roadNodes)
            byIndex[size_t(n->index)] = n.get();
        bgl = std::make_unique<BglGraph>(byIndex.size());
        for (const cRoadNode* n : byIndex)
            for (int32_t nb : n->neighbours)
                boost::add_edge(size_t(n->index), size_t(nb), byIndex[size_t(nb)]->cost, *bgl);

        const democity::City& c = city.MainCity();
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> x(c.origin.x, c.origin.x + c.width),
            y(c.origin.y, c.origin.y + c.height);
        for (int i = 0; i < 64; ++i)
        {
            const cVector2 a(float(x(rng)), float(y(rng))), b(float(x(rng)), float(y(rng)));
            roadQueries.push_back({a, b});
            transportQueries.push_back({a, b});
            stopQueries.push_back(a);
            // The baseline gets the records our search starts and ends on.
            const cRoadNode* s = nullptr;
            const cRoadNode* e = nullptr;
            float best = -1;
            for (const cRoadNode* n : graph.forwardNodes)
                if (const float d = distance2D(a, n->centre); best < 0 || d < best)
                    best = d, s = n;
            best = -1;
            for (const cRoadNode* n : graph.forwardNodes)
                if (const float d = distance2D(b, n->centre); best < 0 || d < best)
                    best = d, e = n;
            bglQueries.push_back({s->index, e->index});
        }
    }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

struct Found
{
};

struct StopAt : boost::default_dijkstra_visitor
{
    size_t target;
    explicit StopAt(size_t t) : target(t) {}
    void examine_vertex(size_t v, const BglGraph&)
    {
        if (v == target)
            throw Found();
    }
};

void BM_RoadSearch(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<cVector2> pts;
    size_t q = 0;
    for (auto _ : state)
    {
        const auto& [a, b] = f.roadQueries[q++ % f.roadQueries.size()];
        benchmark::DoNotOptimize(f.graph.findPath(pts, a.x, a.y, b.x, b.y));
    }
    state.counters["records"] = double(f.graph.roadNodeCount);
}

void BM_BglDijkstraBaseline(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<float> dist(boost::num_vertices(*f.bgl));
    std::vector<size_t> pred(boost::num_vertices(*f.bgl));
    size_t q = 0;
    for (auto _ : state)
    {
        const auto& [s, e] = f.bglQueries[q++ % f.bglQueries.size()];
        try
        {
            boost::dijkstra_shortest_paths(
                *f.bgl, size_t(s),
                boost::distance_map(dist.data()).predecessor_map(pred.data()).visitor(StopAt(size_t(e))));
        }
        catch (const Found&)
        {
        }
        benchmark::DoNotOptimize(dist[size_t(e)]);
    }
    state.counters["records"] = double(boost::num_vertices(*f.bgl));
}

void BM_PublicTransportSearch(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<cTransportVariant> variants;
    size_t q = 0;
    for (auto _ : state)
    {
        const auto& [a, b] = f.transportQueries[q++ % f.transportQueries.size()];
        benchmark::DoNotOptimize(f.graph.findPublicTransportRoutes(variants, a.x, a.y, b.x, b.y, "-1", "-1"));
    }
    state.counters["stops"] = double(f.graph.stops.size());
    state.counters["routes"] = double(f.graph.routes.size());
}

void BM_NearestStop(benchmark::State& state)
{
    Fixture& f = F();
    size_t q = 0;
    for (auto _ : state)
    {
        const cVector2& p = f.stopQueries[q++ % f.stopQueries.size()];
        benchmark::DoNotOptimize(f.graph.nearestStopId(p.x, p.y));
    }
}
} // namespace

BENCHMARK(BM_BglDijkstraBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublicTransportSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestStop)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
