// Wheel steps from smooth scrolling, the halving wheel counter and the
// size messages that reach the engine.
#include "mapview/MapInput.h"

#include <gtest/gtest.h>

#include <vector>

// The accumulator turns each 120 units of wheel delta into one step and keeps the rest. For
// example, 300 gives 2 steps with 60 kept. A delta against the sign of the kept rest drops that
// rest first: 100 is kept, -30 replaces it, and -90 then reaches -120 for one step down. A zero
// delta keeps what was stored.
TEST(WheelAccumulator, SmoothDeltasMakeWholeSteps)
{
    // Each case holds the deltas fed in order, the step count Add must return after each of them,
    // and the remainder left at the end.
    struct Case
    {
        const char* what;
        std::vector<int> deltas;
        std::vector<int> steps;
        int rest;
    } cases[] = {
        {"a classic notch", {120}, {1}, 0},
        {"a notch towards the user", {-120}, {-1}, 0},
        {"smooth fractions add up", {40, 40, 40, 40}, {0, 0, 1, 0}, 40},
        {"a fast flick gives several steps", {300}, {2}, 60},
        {"a turn back drops the remainder", {100, -30, -90}, {0, 0, -1}, 0},
        {"tiny deltas never step", {1, 1, 1}, {0, 0, 0}, 3},
        {"zero changes nothing", {0, 60, 0, 60}, {0, 0, 0, 1}, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh accumulator for each case, so no remainder carries over from the case before.
        CWheelAccumulator acc;
        std::vector<int> got;
        for (int d : c.deltas)
            got.push_back(acc.Add(d));
        EXPECT_EQ(got, c.steps) << c.what;
        EXPECT_EQ(acc.Remainder(), c.rest) << c.what;
    }
}

TEST(WheelAccumulator, ExtremeDeltasDoNotOverflow)
{
    CWheelAccumulator acc;
    // At 120 units per step, INT_MAX would make millions of steps, so the expected 1000 shows that
    // one call's steps are capped while the kept rest stays below one step.
    EXPECT_EQ(acc.Add(2147483647), 1000);
    EXPECT_LT(acc.Remainder(), CWheelAccumulator::kStep);
    CWheelAccumulator down;
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int, so negating it would
    // overflow.
    EXPECT_EQ(down.Add(-2147483647 - 1), -1000);
}

// Every other call acts, starting with the first one.
TEST(WheelCounter, FirstThirdFifthStepsAct)
{
    CWheelCounter c;
    std::vector<bool> acts;
    for (int i = 0; i < 5; ++i)
        acts.push_back(c.Step());
    EXPECT_EQ(acts, (std::vector<bool>{true, false, true, false, true}));
}

// Version 6 skips the first three sizes that have both sides non-zero, and the others skip one. A
// size with a zero side never reaches the engine and is not counted, as {0, 0} before 640x480
// shows for version 10.
TEST(ResizeSkipRule, LaterSizesReachTheEngineFromTheLimitOn)
{
    struct Size
    {
        int w, h;
        bool reaches;
    };
    struct Case
    {
        int version;
        std::vector<Size> sizes;
    } cases[] = {
        // Windows 6.x: the first three skipped, zero sizes never counted.
        {6,
         {{800, 600, false},
          {0, 600, false},
          {801, 600, false},
          {802, 600, false},
          {803, 600, true},
          {800, 0, false},
          {804, 600, true}}},
        // Other versions: only the first one skipped.
        {5, {{800, 600, false}, {800, 601, true}, {800, 602, true}}},
        {10, {{0, 0, false}, {640, 480, false}, {641, 480, true}}},
    };
    for (const Case& c : cases)
    {
        // A new rule for each case, since the rule counts sizes per object.
        CResizeSkipRule rule(c.version);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_EQ(rule.OnSize(c.sizes[i].w, c.sizes[i].h), c.sizes[i].reaches)
                << "version " << c.version << " size " << i;
    }
}
