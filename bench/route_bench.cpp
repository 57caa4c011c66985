// Route searches on a scaled demo city: the road search (landmark estimate;
// its straight-line estimate and its plain order beside it) and peers on the
// same record graph (same queries, same run): Boost Graph Library Dijkstra,
// Boost's A* with the straight-line distance as heuristic, and a lean
// Dijkstra and a lean A* (same heuristic) that keep their maps and heap from
// one query to the next and reset only the records they touched; the
// public-transport search and the nearest-stop lookup.
//
// BM_RoadSearch runs passes over a mix of pairs: every pass runs each search
// over every pair, the order of the searches turned from one pass to the
// next, and reports each search's processor time a query as the median over
// the passes. Mix 0 draws 300 pairs of points over the streets of the whole
// city; mix 1 is the 64 pairs of random points in the main town's rectangle
// that the single-search benchmarks below loop over.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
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
    // Record centres by index, and the largest factor k for which k times the
    // straight distance between two centres never exceeds the cost of the road
    // between them (so the A* heuristic is consistent and its routes exact).
    std::vector<cVector2> centres;
    float heuristicScale = 0;
    std::vector<std::pair<cVector2, cVector2>> roadQueries;
    std::vector<std::pair<int, int>> bglQueries; // record indices of the snapped, oriented ends
    // Points on random streets of the whole city, each end a random point of
    // a forward record drawn uniformly over all of them; peers get the records.
    std::vector<std::pair<cVector2, cVector2>> cityQueries;
    std::vector<std::pair<int, int>> cityBglQueries;
    std::vector<std::pair<cVector2, cVector2>> transportQueries;
    // The random queries, then the main town's corners, edge middles and
    // centre to one another, and every town to every other: the longest
    // trips, where the slowest queries are.
    std::vector<std::pair<cVector2, cVector2>> transportProbes;
    std::vector<cVector2> stopQueries;
    // From the main town to another town: no line joins them, so the search
    // explores every change it allows before it gives up.
    std::pair<cVector2, cVector2> unreachable;
    // Route length against the shortest road distance between the route's
    // ends over every street segment (Boost Graph Library Dijkstra).
    double lengthRatioMean = 0, lengthRatioWorst = 0, longerShare = 0, tripRatioMean = 0;
    int differingRoutes = 0;         // directed against plain search, length or points
    int differingLandmarkRoutes = 0; // landmark against straight-line estimate

    void MeasureLengths(const std::vector<sRoadRecordOut>& records);
    // The record index of the forward record whose centre is nearest to p.
    int NearestForward(const cVector2& p) const
    {
        const cRoadNode* best = nullptr;
        float bestD = -1;
        for (const cRoadNode* n : graph.forwardNodes)
            if (const float d = distance2D(p, n->centre); bestD < 0 || d < bestD)
                bestD = d, best = n;
        return best->index;
    }

    Fixture()
    {
        const democity::CityModel city = democity::BuildCity(1, Scale());
        const std::vector<sRoadRecordOut> records = democity::BuildRoadRecords(city);
        graph.loadRoadGraphFromBytes(EncodeRoadGraph(records));
        graph.waitForLandmarks();
        std::vector<sStopOut> stops;
        std::vector<sRouteOut> routes;
        democity::BuildTransport(city, stops, routes);
        graph.loadTransportFromBytes(EncodeTransport(stops, routes));

        std::vector<const cRoadNode*> byIndex(graph.roadNodes.size());
        for (const cRoadNode& n : graph.roadNodes)
            byIndex[size_t(n.index)] = &n;
        bgl = std::make_unique<BglGraph>(byIndex.size());
        centres.resize(byIndex.size());
        float k = -1;
        for (const cRoadNode* n : byIndex)
        {
            centres[size_t(n->index)] = n->centre;
            for (int32_t nb : n->neighbours)
            {
                const cRoadNode* m = byIndex[size_t(nb)];
                boost::add_edge(size_t(n->index), size_t(nb), m->cost, *bgl);
                if (const float d = distance2D(n->centre, m->centre); d > 0 && (k < 0 || m->cost / d < k))
                    k = m->cost / d;
            }
        }
        heuristicScale = std::max(k, 0.0f);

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
            bglQueries.push_back({NearestForward(a), NearestForward(b)});
        }
        {
            std::uniform_int_distribution<size_t> pick(0, graph.forwardNodes.size() - 1);
            std::uniform_real_distribution<float> along(0.0f, 1.0f);
            auto onStreet = [&]
            {
                const cRoadNode* n = graph.forwardNodes[pick(rng)];
                const cVector2 p = n->points.front(), q = n->points.back();
                const float t = along(rng);
                return cVector2(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
            };
            for (int i = 0; i < 300; ++i)
            {
                const cVector2 a = onStreet(), b = onStreet();
                cityQueries.push_back({a, b});
                cityBglQueries.push_back({NearestForward(a), NearestForward(b)});
            }
        }
        transportProbes = transportQueries;
        const double fractions[] = {0.0, 0.25, 0.5, 0.75, 1.0};
        std::vector<cVector2> marks;
        for (double fx : fractions)
            for (double fy : fractions)
                marks.emplace_back(float(c.origin.x + fx * c.width), float(c.origin.y + fy * c.height));
        for (const cVector2& a : marks)
            for (const cVector2& b : marks)
                if (!(a == b))
                    transportProbes.push_back({a, b});
        for (const democity::City& t : city.cities)
            for (const democity::City& u : city.cities)
                if (&t != &u)
                    transportProbes.push_back(
                        {cVector2(float(t.origin.x + 50), float(t.origin.y + 50)),
                         cVector2(float(u.origin.x + u.width / 2), float(u.origin.y + u.height / 2))});
        MeasureLengths(records);
        for (const auto* mix : {&roadQueries, &cityQueries})
            for (const auto& [a, b] : *mix)
            {
                std::vector<cVector2> p1, p2;
                graph.directedSearchEnabled = false;
                const float l1 = graph.findPath(p1, a.x, a.y, b.x, b.y);
                graph.directedSearchEnabled = true;
                const float l2 = graph.findPath(p2, a.x, a.y, b.x, b.y);
                differingRoutes += l1 != l2 || !(p1 == p2) ? 1 : 0;
                graph.landmarkEstimateEnabled = false;
                const float l3 = graph.findPath(p1, a.x, a.y, b.x, b.y);
                graph.landmarkEstimateEnabled = true;
                differingLandmarkRoutes += l2 != l3 || !(p1 == p2) ? 1 : 0;
            }
        std::fprintf(stderr,
                     "landmark against straight-line estimate: %d of %zu routes differ (%d landmarks)\n",
                     differingLandmarkRoutes, roadQueries.size() + cityQueries.size(), graph.landmarkCount());
        std::fprintf(stderr, "directed against plain road search: %d of %zu routes differ\n", differingRoutes,
                     roadQueries.size() + cityQueries.size());
        for (const democity::City& t : city.cities)
            if (&t != &city.cities.front())
                unreachable = {cVector2(float(c.origin.x + 100), float(c.origin.y + 100)),
                               cVector2(float(t.origin.x + t.width / 2), float(t.origin.y + t.height / 2))};
    }
};

namespace
{
using PointGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;

// Shortest road distance from one point on the streets to another, over every
// directed street segment, cut where the two points lie.
double Shortest(const std::vector<sRoadRecordOut>& records, const cVector2& from, const cVector2& to)
{
    std::map<std::pair<long long, long long>, size_t> ids;
    auto vertex = [&](const cVector2& p)
    {
        return ids.emplace(std::make_pair(std::llround(p.x * 100.0), std::llround(p.y * 100.0)), ids.size())
            .first->second;
    };
    std::vector<std::tuple<size_t, size_t, double>> edges;
    const size_t sv = vertex(from), tv = vertex(to);
    for (const sRoadRecordOut& r : records)
        for (size_t i = 1; i < r.points.size(); ++i)
        {
            const cVector2 p = r.points[i - 1], q = r.points[i];
            std::vector<std::pair<double, cVector2>> cuts{{0.0, p}, {1.0, q}};
            const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, l2 = dx * dx + dy * dy;
            for (const cVector2& x : {from, to})
            {
                const double t = l2 > 0 ? ((double(x.x) - p.x) * dx + (double(x.y) - p.y) * dy) / l2 : -1;
                if (t > 0 && t < 1 && std::hypot(p.x + t * dx - x.x, p.y + t * dy - x.y) < 0.05)
                    cuts.push_back({t, x});
            }
            std::sort(cuts.begin(), cuts.end(),
                      [](const auto& u, const auto& v) { return u.first < v.first; });
            for (size_t k = 1; k < cuts.size(); ++k)
                edges.emplace_back(vertex(cuts[k - 1].second), vertex(cuts[k].second),
                                   double(distance2D(cuts[k - 1].second, cuts[k].second)));
        }
    PointGraph g(ids.size());
    for (const auto& [u, v, w] : edges)
        boost::add_edge(u, v, w, g);
    std::vector<double> dist(ids.size());
    boost::dijkstra_shortest_paths(g, sv, boost::distance_map(dist.data()));
    return dist[tv];
}

// The point of the streets nearest to p.
cVector2 OnStreet(const std::vector<sRoadRecordOut>& records, const cVector2& p)
{
    cVector2 best = p;
    double bestD = -1;
    for (const sRoadRecordOut& r : records)
        for (size_t i = 1; i < r.points.size(); ++i)
        {
            const cVector2 a = r.points[i - 1], b = r.points[i];
            const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / l2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const cVector2 f(float(a.x + t * dx), float(a.y + t * dy));
            const double d = distance2D(f, p);
            if (bestD < 0 || d < bestD)
                bestD = d, best = f;
        }
    return best;
}
} // namespace

void Fixture::MeasureLengths(const std::vector<sRoadRecordOut>& records)
{
    int routed = 0, longer = 0;
    double sum = 0, sumTrip = 0;
    for (const auto& [a, b] : roadQueries)
    {
        std::vector<cVector2> pts;
        const float len = graph.findPath(pts, a.x, a.y, b.x, b.y);
        if (len <= 0 || pts.size() < 2)
            continue;
        const double best = Shortest(records, pts.front(), pts.back());
        if (!(best < 1e12) || best <= 0)
            continue;
        ++routed;
        const double ratio = double(len) / best;
        sum += ratio;
        lengthRatioWorst = std::max(lengthRatioWorst, ratio);
        longer += double(len) > best + 0.5 ? 1 : 0;
        // Door to door: the walk to the route's ends included, against the
        // walk to the nearest street points and the shortest road between them.
        const cVector2 a2 = OnStreet(records, a), b2 = OnStreet(records, b);
        const double trip = distance2D(a, pts.front()) + len + distance2D(b, pts.back());
        const double bestTrip = distance2D(a, a2) + Shortest(records, a2, b2) + distance2D(b, b2);
        sumTrip += bestTrip > 0 ? trip / bestTrip : 1.0;
    }
    lengthRatioMean = routed ? sum / routed : 0;
    longerShare = routed ? double(longer) / routed : 0;
    tripRatioMean = routed ? sumTrip / routed : 0;
    std::fprintf(stderr,
                 "road routes: %d of %zu routed; against the shortest road between their ends: mean %.5f, "
                 "worst %.5f, longer %.3f; door to door: mean %.5f\n",
                 routed, roadQueries.size(), lengthRatioMean, lengthRatioWorst, longerShare, tripRatioMean);
}

Fixture& F()
{
    static Fixture f;
    return f;
}

struct Found
{
};

// Ends a peer's search when it examines the target; counts what it examined.
template <class Visitor> struct StopAtTarget : Visitor
{
    size_t target;
    size_t* examined;
    StopAtTarget(size_t t, size_t* e) : target(t), examined(e) {}
    void examine_vertex(size_t v, const BglGraph&)
    {
        ++*examined;
        if (v == target)
            throw Found();
    }
};
using StopAt = StopAtTarget<boost::default_dijkstra_visitor>;
using AstarStopAt = StopAtTarget<boost::default_astar_visitor>;

// The road search alone over the main town's pairs, one query an iteration;
// with one of the graph's switches off, the fixture counts the queries whose
// routes differ from the switch's path.
void RoadSearchWithout(benchmark::State& state, bool cGraph::*enabled, size_t differing)
{
    Fixture& f = F();
    std::vector<cVector2> pts;
    size_t q = 0, expanded = 0, searches = 0;
    if (enabled)
        f.graph.*enabled = false;
    for (auto _ : state)
    {
        const auto& [a, b] = f.roadQueries[q++ % f.roadQueries.size()];
        benchmark::DoNotOptimize(f.graph.findPath(pts, a.x, a.y, b.x, b.y));
        expanded += size_t(f.graph.lastSearchExpanded());
        ++searches;
    }
    if (enabled)
        f.graph.*enabled = true;
    state.counters["examined_per_search"] = searches ? double(expanded) / double(searches) : 0;
    if (enabled)
        state.counters["differing_routes"] = double(differing);
}

void BM_RoadSearchAlone(benchmark::State& state)
{
    RoadSearchWithout(state, nullptr, 0);
}

// The straight-line estimate the landmark estimate is checked against.
void BM_RoadSearchStraightLine(benchmark::State& state)
{
    RoadSearchWithout(state, &cGraph::landmarkEstimateEnabled, F().differingLandmarkRoutes);
}

// The plain expansion order the directed search is checked against.
void BM_RoadSearchPlain(benchmark::State& state)
{
    RoadSearchWithout(state, &cGraph::directedSearchEnabled, F().differingRoutes);
}

void BM_BglDijkstraBaseline(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<float> dist(boost::num_vertices(*f.bgl));
    std::vector<size_t> pred(boost::num_vertices(*f.bgl));
    size_t q = 0, examined = 0, searches = 0;
    for (auto _ : state)
    {
        const auto& [s, e] = f.bglQueries[q++ % f.bglQueries.size()];
        ++searches;
        try
        {
            boost::dijkstra_shortest_paths(*f.bgl, size_t(s),
                                           boost::distance_map(dist.data())
                                               .predecessor_map(pred.data())
                                               .visitor(StopAt(size_t(e), &examined)));
        }
        catch (const Found&)
        {
        }
        benchmark::DoNotOptimize(dist[size_t(e)]);
    }
    state.counters["records"] = double(boost::num_vertices(*f.bgl));
    state.counters["examined_per_search"] = searches ? double(examined) / double(searches) : 0;
}

struct StraightLineTo
{
    const std::vector<cVector2>* centres = nullptr;
    cVector2 goal;
    float scale = 0;
    float operator()(size_t v) const { return scale * distance2D((*centres)[v], goal); }
};

struct StraightLine : boost::astar_heuristic<BglGraph, float>
{
    const std::vector<cVector2>* centres = nullptr;
    cVector2 goal;
    float scale = 0;
    float operator()(size_t v) const { return scale * distance2D((*centres)[v], goal); }
};

void BM_BglAstarStraightLine(benchmark::State& state)
{
    Fixture& f = F();
    const size_t n = boost::num_vertices(*f.bgl);
    std::vector<float> dist(n), rank(n);
    std::vector<size_t> pred(n);
    std::vector<boost::default_color_type> color(n);
    size_t q = 0, examined = 0, searches = 0;
    for (auto _ : state)
    {
        const auto& [s, e] = f.bglQueries[q++ % f.bglQueries.size()];
        StraightLine h;
        h.centres = &f.centres;
        h.goal = f.centres[size_t(e)];
        h.scale = f.heuristicScale;
        try
        {
            boost::astar_search(*f.bgl, size_t(s), h,
                                boost::visitor(AstarStopAt(size_t(e), &examined))
                                    .distance_map(dist.data())
                                    .predecessor_map(pred.data())
                                    .rank_map(rank.data())
                                    .color_map(color.data()));
        }
        catch (const Found&)
        {
        }
        ++searches;
        benchmark::DoNotOptimize(dist[size_t(e)]);
    }
    state.counters["records"] = double(n);
    state.counters["examined_per_search"] = searches ? double(examined) / double(searches) : 0;
    state.counters["heuristic_scale"] = f.heuristicScale;
}

// A* over the same graph and heuristic, its distance map, parent map and heap
// kept across queries: a query resets only the records it touched.
class LeanAstar
{
public:
    explicit LeanAstar(const BglGraph& g)
    {
        const size_t n = boost::num_vertices(g);
        offsets_.assign(n + 1, 0);
        for (size_t v = 0; v < n; ++v)
        {
            offsets_[v + 1] = offsets_[v] + uint32_t(boost::out_degree(v, g));
            for (const auto& e : boost::make_iterator_range(boost::out_edges(v, g)))
                edges_.push_back({uint32_t(boost::target(e, g)), boost::get(boost::edge_weight, g, e)});
        }
        dist_.assign(n, kUnreached);
        parent_.assign(n, uint32_t(-1));
        closed_.assign(n, 0);
    }
    // The cost from s to e, or kUnreached; `examined` counts the records taken off the heap.
    template <class Heuristic> float Search(size_t s, size_t e, const Heuristic& h, size_t& examined)
    {
        for (uint32_t v : touched_)
            dist_[v] = kUnreached, parent_[v] = uint32_t(-1), closed_[v] = 0;
        touched_.clear();
        heap_.clear();
        const auto push = [&](uint32_t v, float d)
        {
            if (dist_[v] == kUnreached)
                touched_.push_back(v);
            dist_[v] = d;
            heap_.push_back({d + h(v), v});
            std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
        };
        push(uint32_t(s), 0);
        while (!heap_.empty())
        {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
            const uint32_t v = heap_.back().second;
            heap_.pop_back();
            if (closed_[v])
                continue;
            closed_[v] = 1;
            ++examined;
            if (v == e)
                return dist_[v];
            for (uint32_t i = offsets_[v]; i < offsets_[v + 1]; ++i)
            {
                const auto [to, w] = edges_[i];
                if (!closed_[to] && dist_[v] + w < dist_[to])
                {
                    push(to, dist_[v] + w);
                    parent_[to] = v;
                }
            }
        }
        return kUnreached;
    }
    static constexpr float kUnreached = std::numeric_limits<float>::infinity();

private:
    std::vector<uint32_t> offsets_;
    std::vector<std::pair<uint32_t, float>> edges_;
    std::vector<float> dist_;
    std::vector<uint32_t> parent_;
    std::vector<uint8_t> closed_;
    std::vector<uint32_t> touched_;
    std::vector<std::pair<float, uint32_t>> heap_;
};

void BM_LeanAstarStraightLine(benchmark::State& state)
{
    Fixture& f = F();
    LeanAstar astar(*f.bgl);
    // Its costs against Boost's A* on every query: a peer that finds other
    // routes is no peer.
    size_t differing = 0, ignored = 0;
    {
        const size_t n = boost::num_vertices(*f.bgl);
        std::vector<float> dist(n), rank(n);
        std::vector<size_t> pred(n);
        std::vector<boost::default_color_type> color(n);
        for (const auto& [s, e] : f.bglQueries)
        {
            const StraightLineTo h{&f.centres, f.centres[size_t(e)], f.heuristicScale};
            StraightLine bh;
            bh.centres = &f.centres;
            bh.goal = h.goal;
            bh.scale = h.scale;
            std::fill(dist.begin(), dist.end(), LeanAstar::kUnreached);
            try
            {
                boost::astar_search(*f.bgl, size_t(s), bh,
                                    boost::visitor(AstarStopAt(size_t(e), &ignored))
                                        .distance_map(dist.data())
                                        .predecessor_map(pred.data())
                                        .rank_map(rank.data())
                                        .color_map(color.data()));
            }
            catch (const Found&)
            {
            }
            // Equal costs over other records may sum in another order.
            const float lean = astar.Search(size_t(s), size_t(e), h, ignored), boostCost = dist[size_t(e)];
            differing += std::abs(lean - boostCost) > 1e-4f * std::max(1.0f, boostCost) ? 1 : 0;
        }
    }
    size_t q = 0, examined = 0, searches = 0;
    for (auto _ : state)
    {
        const auto& [s, e] = f.bglQueries[q++ % f.bglQueries.size()];
        const StraightLineTo h{&f.centres, f.centres[size_t(e)], f.heuristicScale};
        benchmark::DoNotOptimize(astar.Search(size_t(s), size_t(e), h, examined));
        ++searches;
    }
    state.counters["records"] = double(boost::num_vertices(*f.bgl));
    state.counters["examined_per_search"] = searches ? double(examined) / double(searches) : 0;
    state.counters["costs_unlike_boost_astar"] = double(differing);
}

// Dijkstra's order: the lean A* with no estimate.
struct NoEstimate
{
    float operator()(size_t) const { return 0.0f; }
};

// Processor time of the calling thread, in microseconds.
double ThreadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1.0e6 + double(ts.tv_nsec) / 1.0e3;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

enum Mix
{
    kCityWide = 0,
    kMainTown = 1
};

// One iteration is a pass: each search over every pair of the mix, the
// searches in turn, the first of them one later each pass. Counters: each
// search's processor time a query (median over the passes), records it
// examined a query, time a record examined, and the road search's time
// against each peer's (the median of the passes' ratios).
void BM_RoadSearch(benchmark::State& state)
{
    Fixture& f = F();
    const bool city = state.range(0) == kCityWide;
    const auto& queries = city ? f.cityQueries : f.roadQueries;
    const auto& records = city ? f.cityBglQueries : f.bglQueries;
    LeanAstar lean(*f.bgl);
    std::vector<cVector2> pts;
    enum
    {
        kEngine,
        kEngineStraight,
        kDijkstra,
        kAstar,
        kSearches
    };
    const char* names[kSearches] = {"engine", "engine_straight", "dijkstra", "astar"};
    std::vector<double> times[kSearches];
    std::vector<double> vsDijkstra, vsAstar;
    size_t examined[kSearches] = {};
    size_t costsDiffer = 0, pass = 0;
    auto run = [&](int which)
    {
        size_t& n = examined[which];
        float sum = 0;
        const double t0 = ThreadCpuUs();
        for (size_t i = 0; i < queries.size(); ++i)
        {
            const auto& [a, b] = queries[i];
            const auto [s, e] = records[i];
            switch (which)
            {
            case kEngine:
            case kEngineStraight:
                f.graph.landmarkEstimateEnabled = which == kEngine;
                sum += f.graph.findPath(pts, a.x, a.y, b.x, b.y);
                n += size_t(f.graph.lastSearchExpanded());
                break;
            case kDijkstra:
                sum += lean.Search(size_t(s), size_t(e), NoEstimate(), n);
                break;
            case kAstar:
                sum += lean.Search(size_t(s), size_t(e),
                                   StraightLineTo{&f.centres, f.centres[size_t(e)], f.heuristicScale}, n);
                break;
            }
        }
        const double t = ThreadCpuUs() - t0;
        f.graph.landmarkEstimateEnabled = true;
        benchmark::DoNotOptimize(sum);
        return t / double(queries.size());
    };
    // The peers must agree on every cost: a peer that finds other routes is no peer.
    {
        size_t ignored = 0;
        for (const auto& [s, e] : records)
        {
            const float d = lean.Search(size_t(s), size_t(e), NoEstimate(), ignored);
            const float a =
                lean.Search(size_t(s), size_t(e),
                            StraightLineTo{&f.centres, f.centres[size_t(e)], f.heuristicScale}, ignored);
            costsDiffer += std::abs(d - a) > 1e-4f * std::max(1.0f, d) ? 1 : 0;
        }
    }
    for (auto _ : state)
    {
        double t[kSearches];
        for (int k = 0; k < kSearches; ++k)
        {
            const int which = int((pass + size_t(k)) % kSearches);
            t[which] = run(which);
            times[which].push_back(t[which]);
        }
        vsDijkstra.push_back(t[kEngine] / t[kDijkstra]);
        vsAstar.push_back(t[kEngine] / t[kAstar]);
        ++pass;
    }
    const double searches = double(pass * queries.size());
    for (int k = 0; k < kSearches; ++k)
    {
        const double us = Median(times[k]), per = searches > 0 ? double(examined[k]) / searches : 0;
        state.counters[std::string(names[k]) + "_us"] = us;
        state.counters[std::string(names[k]) + "_examined"] = per;
        state.counters[std::string(names[k]) + "_ns_per_examined"] = per > 0 ? us * 1000.0 / per : 0;
    }
    state.counters["engine_vs_dijkstra"] = Median(vsDijkstra);
    state.counters["engine_vs_astar"] = Median(vsAstar);
    state.counters["pairs"] = double(queries.size());
    state.counters["peer_costs_differ"] = double(costsDiffer);
    state.counters["records"] = double(f.graph.roadNodeCount);
    state.counters["landmarks"] = double(f.graph.landmarkCount());
    if (!city)
    {
        state.counters["len_ratio_mean"] = f.lengthRatioMean;
        state.counters["len_ratio_worst"] = f.lengthRatioWorst;
        state.counters["longer_share"] = f.longerShare;
        state.counters["trip_ratio_mean"] = f.tripRatioMean;
    }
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
    // The slowest query besides the mean, in the thread's processor time (a
    // loaded machine stretches wall time): three passes over the probes,
    // each query timed once a pass after another query, and its median taken,
    // so that a pause of the machine does not pass for the query's own cost.
    auto cpuMs = []
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1.0e6;
    };
    const size_t n = f.transportProbes.size();
    std::vector<double> times[3];
    double worstSingle = 0;
    for (std::vector<double>& pass : times)
        for (const auto& [a, b] : f.transportProbes)
        {
            const double t0 = cpuMs();
            f.graph.findPublicTransportRoutes(variants, a.x, a.y, b.x, b.y, "-1", "-1");
            pass.push_back(cpuMs() - t0);
            worstSingle = std::max(worstSingle, pass.back());
        }
    double worst = 0;
    int over10 = 0;
    for (size_t i = 0; i < n; ++i)
    {
        double t[3] = {times[0][i], times[1][i], times[2][i]};
        std::sort(t, t + 3);
        worst = std::max(worst, t[1]);
        over10 += t[1] > 10.0 ? 1 : 0;
    }
    state.counters["worst_query_ms"] = worst;
    state.counters["worst_single_run_ms"] = worstSingle;
    state.counters["queries_over_10ms"] = over10;
    state.counters["probe_queries"] = double(n);
    state.counters["stops"] = double(f.graph.stops.size());
    state.counters["routes"] = double(f.graph.routes.size());
}

void BM_PublicTransportSearchNoConnection(benchmark::State& state)
{
    Fixture& f = F();
    std::vector<cTransportVariant> variants;
    const auto& [a, b] = f.unreachable;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.graph.findPublicTransportRoutes(variants, a.x, a.y, b.x, b.y, "-1", "-1"));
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
BENCHMARK(BM_BglAstarStraightLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeanAstarStraightLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadSearch)
    ->ArgName("mix")
    ->Arg(kCityWide)
    ->Arg(kMainTown)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadSearchAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadSearchStraightLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadSearchPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublicTransportSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PublicTransportSearchNoConnection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestStop)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
