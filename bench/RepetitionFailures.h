#pragma once
// The installed benchmark library takes a benchmark's aggregates from the
// statistics of its first repetition, which a repetition that ended in an
// error leaves unset: a failed first repetition followed by two good ones
// crashes the program while it computes the median. So once a repetition of
// a benchmark instance failed, every later repetition of it fails too (no
// aggregates are then computed), and the failure is printed when it happens:
// with only aggregates reported it would not show otherwise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace benchutil
{
class RepetitionFailures
{
public:
    // True, with the state skipped, when an earlier repetition of this
    // instance failed; the benchmark then returns at once.
    bool FailedBefore(benchmark::State& state, const std::string& instance)
    {
        const auto it = failed_.find(instance);
        if (it == failed_.end())
            return false;
        state.SkipWithError(it->second.c_str());
        return true;
    }
    // Ends this repetition with an error; the benchmark returns after it.
    void Fail(benchmark::State& state, const std::string& instance, const std::string& message)
    {
        std::fprintf(stderr, "%s: %s\n", instance.c_str(), message.c_str());
        failed_.emplace(instance, message + " (in an earlier repetition)");
        state.SkipWithError(message.c_str());
    }
    bool Any() const { return !failed_.empty(); }

private:
    std::map<std::string, std::string> failed_;
};
} // namespace benchutil
