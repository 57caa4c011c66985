// Growth of decoders fed hostile shapes: each runs over doubling sizes with a
// fitted complexity, beside a well-formed input of the same size (the
// baseline, same run). Linear decoders fit O(N) with ratios that stay flat.
#include <benchmark/benchmark.h>

#include "engine/route/RouteFile.h"
#include "engine/route/cGraph.h"
#include "platform/ui/htmltext.h"

#include <string>
#include <vector>

namespace
{
// "<A" without "HREF=" or ">", as a tooltip may hold it: each used to search the rest of the text.
void BM_HtmlTokenizeOpenAnchors(benchmark::State& state)
{
    std::string text;
    for (int64_t i = 0; i < state.range(0) / 2; ++i)
        text += "<A";
    for (auto _ : state)
        benchmark::DoNotOptimize(htmltext::Tokenize(text));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HtmlTokenizeOpenAnchors)->RangeMultiplier(2)->Range(10 << 10, 160 << 10)->Complexity();

void BM_HtmlTokenizeLinks(benchmark::State& state)
{
    std::string text;
    while (int64_t(text.size()) < state.range(0))
        text += "<A HREF=\"x\">y</A>";
    for (auto _ : state)
        benchmark::DoNotOptimize(htmltext::Tokenize(text));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_HtmlTokenizeLinks)->RangeMultiplier(2)->Range(10 << 10, 160 << 10)->Complexity();

void BM_HtmlStripLoneOpens(benchmark::State& state)
{
    const std::string text(size_t(state.range(0)), '<');
    for (auto _ : state)
        benchmark::DoNotOptimize(htmltext::StripTags(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HtmlStripLoneOpens)->RangeMultiplier(2)->Range(10 << 10, 160 << 10)->Complexity();

// A road search across one record of N points, whose found path goes through
// near-duplicate removal: N equal points, or (the baseline) N points 0.02
// apart, which all stay.
void RoadSearch(benchmark::State& state, bool equal)
{
    const int64_t n = state.range(0);
    const float end = 2.0f + 0.02f * float(n);
    sRoadRecordOut a, b;
    a.id = 1;
    a.cost = 100;
    a.forward = true;
    a.neighbours = {2};
    a.points.push_back(cVector2(0, 0));
    for (int64_t i = 0; i < n; ++i)
        a.points.push_back(cVector2(equal ? end / 2 : 1.0f + 0.02f * float(i), 0));
    a.points.push_back(cVector2(end, 0));
    b.id = 2;
    b.cost = 100;
    b.forward = true;
    b.points = {cVector2(end, 0), cVector2(end + 100, 0)};
    cGraph g;
    if (!g.loadRoadGraphFromBytes(EncodeRoadGraph({a, b})))
    {
        state.SkipWithError(g.lastError().c_str());
        return;
    }
    std::vector<cVector2> path;
    for (auto _ : state)
        benchmark::DoNotOptimize(g.findPath(path, 0.5f, 0, end + 90, 0));
    state.counters["path_points"] = double(path.size());
    state.SetComplexityN(n);
}
void BM_RoadSearchEqualPoints(benchmark::State& state)
{
    RoadSearch(state, true);
}
void BM_RoadSearchDistinctPoints(benchmark::State& state)
{
    RoadSearch(state, false);
}
BENCHMARK(BM_RoadSearchEqualPoints)->RangeMultiplier(2)->Range(10000, 160000)->Complexity();
BENCHMARK(BM_RoadSearchDistinctPoints)->RangeMultiplier(2)->Range(10000, 160000)->Complexity();
} // namespace

BENCHMARK_MAIN();
