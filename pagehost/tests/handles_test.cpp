/*
 * Checks the numbered event handles. A manual-reset event is set from another thread, and it stays
 * signalled until it is reset. Closing an event wakes a blocked waiter with WAIT_FAILED and
 * retires its number. An auto-reset event that is created signalled satisfies one zero-timeout
 * wait and then times out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "pagehost/Handles.h"
#include "pagehost/PagehostIds.h"

using namespace pagehost;

TEST(Handles, EventsWaitedOnFromAnotherThread)
{
    // The event starts unsignalled, so the zero-timeout wait times out rather than blocking.
    const uint32_t h = handles::NewEvent(true, false);
    EXPECT_EQ(handles::Wait(h, 0), WAIT_TIMEOUT);
    std::thread setter([h] { handles::SetEvent(h); });
    EXPECT_EQ(handles::Wait(h, 0xFFFFFFFF), WAIT_OBJECT_0);
    setter.join();
    // Manual reset: stays signalled until reset.
    EXPECT_EQ(handles::Wait(h, 0), WAIT_OBJECT_0);
    handles::ResetEvent(h);
    EXPECT_EQ(handles::Wait(h, 10), WAIT_TIMEOUT);

    // Closing wakes a waiter with a failure; the number is never valid again.
    std::thread waiter([h] { EXPECT_EQ(handles::Wait(h, 0xFFFFFFFF), WAIT_FAILED); });
    // The pause lets the waiter block before the close; if the close came first, the wait would
    // still fail but the wake-up path would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    handles::CloseEvent(h);
    waiter.join();
    EXPECT_EQ(handles::Wait(h, 0), WAIT_FAILED);
    EXPECT_FALSE(handles::SetEvent(h));
    EXPECT_NE(handles::NewEvent(true, false), h);
    EXPECT_EQ(handles::Wait(0, 0), WAIT_FAILED);

    const uint32_t autoReset = handles::NewEvent(false, true);
    EXPECT_EQ(handles::Wait(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(handles::Wait(autoReset, 0), WAIT_TIMEOUT);
    handles::CloseEvent(autoReset);
}
