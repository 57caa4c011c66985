// A window's service calls on workers: answers only when the window runs
// them, in the order the calls started; a window gone leaves its running
// calls to end on their own.
#include "community/ServiceCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using community::ServiceCalls;

namespace
{
// Waits until the condition holds, a minute at most.
template <class F> bool WaitFor(F ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ready();
}
} // namespace

TEST(ServiceCalls, AnswersRunOnlyWhenTheWindowRunsThemInStartOrder)
{
    std::vector<int> answered;
    std::atomic<int> notices{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<std::thread::id> callThreads(3);
    {
        ServiceCalls calls;
        for (int i = 0; i < 3; ++i)
            calls.Start(
                [&, i, released]() -> ServiceCalls::Answer
                {
                    callThreads[size_t(i)] = std::this_thread::get_id();
                    if (i == 0)
                        released.wait(); // the first call is the slowest
                    if (i == 1)
                        return nullptr; // nothing to do with this answer
                    return [&answered, i] { answered.push_back(i); };
                },
                [&] { ++notices; });
        ASSERT_TRUE(WaitFor([&] { return notices.load() == 2; }));
        // Ended calls run until their answers have: nothing runs before the window asks.
        EXPECT_EQ(calls.Running(), 3);
        EXPECT_TRUE(answered.empty());
        calls.RunEnded(nullptr);
        EXPECT_EQ(answered, std::vector<int>{2});
        EXPECT_EQ(calls.Running(), 1);
        release.set_value();
        ASSERT_TRUE(WaitFor([&] { return notices.load() == 3; }));
        calls.RunEnded(nullptr);
        EXPECT_EQ(answered, (std::vector<int>{2, 0}));
        EXPECT_EQ(calls.Running(), 0);
    }
    for (const std::thread::id& id : callThreads)
        EXPECT_NE(id, gui);
}

TEST(ServiceCalls, AWindowGoneLeavesItsRunningCallToEndAlone)
{
    ASSERT_EQ(ServiceCalls::RunningAnywhere(), 0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    {
        ServiceCalls calls;
        calls.Start(
            [released, answered]() -> ServiceCalls::Answer
            {
                released.wait();
                return [answered] { *answered = true; };
            },
            nullptr);
        EXPECT_EQ(ServiceCalls::RunningAnywhere(), 1);
    } // the window goes at once while its call waits
    release.set_value();
    EXPECT_TRUE(WaitFor([] { return ServiceCalls::RunningAnywhere() == 0; }));
    EXPECT_FALSE(*answered);
}
