// A benchmark whose first repetition fails, run with repetitions: the later
// repetitions fail as well, so the library computes no aggregate from the
// failed repetition's unset statistics (it crashed the program doing so).
#include "bench/RepetitionFailures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
benchutil::RepetitionFailures g_failures;
int g_runs = 0;

void BM_FirstRepetitionFails(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "first"))
        return;
    const bool fail = g_runs++ == 0;
    for (auto _ : state)
    {
        if (fail)
        {
            g_failures.Fail(state, "first", "no frame");
            break;
        }
        state.SetIterationTime(0.001);
    }
}

void BM_AllRepetitionsPass(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(0.001);
}

class Collect : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        all.insert(all.end(), runs.begin(), runs.end());
    }
    std::vector<Run> all;
};
} // namespace

TEST(RepetitionFailures, AFailedFirstRepetitionFailsTheLaterOnesInsteadOfCrashing)
{
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> benchmarks[] = {{"first", BM_FirstRepetitionFails},
                                                     {"pass", BM_AllRepetitionsPass}};
    for (const auto& [name, fn] : benchmarks)
        benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(5)->Repetitions(3);
    int argc = 1;
    char arg0[] = "bench_harness_tests";
    char* argv[] = {arg0, nullptr};
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::vector<std::string> failed, aggregates;
    int passed = 0;
    for (const auto& r : reporter.all)
    {
        const std::string name = r.benchmark_name();
        if (r.error_occurred)
            failed.push_back(r.error_message);
        else if (r.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate)
            aggregates.push_back(name);
        else if (name.rfind("pass/", 0) == 0)
            ++passed;
    }
    EXPECT_EQ(failed, (std::vector<std::string>{"no frame", "no frame (in an earlier repetition)",
                                                "no frame (in an earlier repetition)"}));
    EXPECT_EQ(g_runs, 1); // the later repetitions did not run again
    EXPECT_TRUE(g_failures.Any());
    // A benchmark without failures keeps its repetitions and aggregates.
    EXPECT_EQ(passed, 3);
    ASSERT_FALSE(aggregates.empty());
    for (const std::string& a : aggregates)
        EXPECT_EQ(a.rfind("pass/", 0), 0u) << a;
}
