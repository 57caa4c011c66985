/*
 * Keeps a process-wide table that hands out 32-bit numbers for event objects and window pointers,
 * with event calls modelled on Win32 events. SetEvent marks an event signalled and wakes every
 * waiter, and Wait blocks until the event is signalled or closed; an auto-reset event clears
 * itself on a successful wait. Every call looks the number up under the table lock and copies out
 * the shared_ptr, then works under the event's own lock. Because of that copy, CloseEvent can drop
 * an event from the table while waiters still hold it and are woken to fail.
 */
#include "pagehost/Handles.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "pagehost/PagehostIds.h"

namespace pagehost::handles
{
namespace
{
struct Event
{
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    bool manualReset = true;
    bool closed = false;
};

struct Table
{
    std::mutex mutex;
    // One counter serves both maps, so an event and a window never share a number; steps of 4 give
    // 0x1000, 0x1004, 0x1008 and so on.
    uint32_t next = 0x1000;
    std::map<uint32_t, std::shared_ptr<Event>> events;
    std::map<uint32_t, wxWindow*> windows;
};

Table& T()
{
    static Table t;
    return t;
}

// Returns a copy of the shared_ptr so the event stays alive after CloseEvent erases it, while the
// caller still locks and waits on it.
std::shared_ptr<Event> Find(uint32_t h)
{
    std::lock_guard lock(T().mutex);
    auto it = T().events.find(h);
    return it == T().events.end() ? nullptr : it->second;
}
} // namespace

uint32_t NewEvent(bool manualReset, bool signalled)
{
    auto e = std::make_shared<Event>();
    e->manualReset = manualReset;
    e->signalled = signalled;
    std::lock_guard lock(T().mutex);
    uint32_t h = T().next;
    T().next += 4;
    T().events.emplace(h, std::move(e));
    return h;
}

// The table lock is released before the event lock is taken, so no thread ever holds both at once.
void CloseEvent(uint32_t h)
{
    std::shared_ptr<Event> e;
    {
        std::lock_guard lock(T().mutex);
        auto it = T().events.find(h);
        if (it == T().events.end())
            return;
        e = it->second;
        T().events.erase(it);
    }
    std::lock_guard lock(e->mutex);
    e->closed = true;
    e->cv.notify_all(); // waiters end with WAIT_FAILED
}

bool SetEvent(uint32_t h)
{
    auto e = Find(h);
    if (!e)
        return false;
    std::lock_guard lock(e->mutex);
    e->signalled = true;
    e->cv.notify_all();
    return true;
}

// Nothing becomes ready by clearing, so no waiter is notified.
bool ResetEvent(uint32_t h)
{
    auto e = Find(h);
    if (!e)
        return false;
    std::lock_guard lock(e->mutex);
    e->signalled = false;
    return true;
}

bool IsSignalled(uint32_t h)
{
    auto e = Find(h);
    if (!e)
        return false;
    std::lock_guard lock(e->mutex);
    return e->signalled;
}

// 0xFFFFFFFF waits without limit; ms 0 checks the state once without blocking. Closed wins over
// signalled. For an auto-reset event notify_all wakes every waiter, but they re-check one at a
// time under the mutex: the first clears the flag and returns, and the rest find it false and keep
// waiting.
DWORD Wait(uint32_t h, uint32_t ms)
{
    auto e = Find(h);
    if (!e)
        return WAIT_FAILED;
    std::unique_lock lock(e->mutex);
    auto ready = [&] { return e->signalled || e->closed; };
    if (ms == 0xFFFFFFFF)
        e->cv.wait(lock, ready);
    else if (!e->cv.wait_for(lock, std::chrono::milliseconds(ms), ready))
        return WAIT_TIMEOUT;
    if (e->closed)
        return WAIT_FAILED;
    if (!e->manualReset)
        e->signalled = false;
    return WAIT_OBJECT_0;
}

// The pointer is stored as given; the table does not own the window.
uint32_t AddWindow(wxWindow* w)
{
    std::lock_guard lock(T().mutex);
    uint32_t h = T().next;
    T().next += 4;
    T().windows.emplace(h, w);
    return h;
}

void RemoveWindow(uint32_t h)
{
    std::lock_guard lock(T().mutex);
    T().windows.erase(h);
}

wxWindow* WindowFromHandle(uint32_t h)
{
    std::lock_guard lock(T().mutex);
    auto it = T().windows.find(h);
    return it == T().windows.end() ? nullptr : it->second;
}
} // namespace pagehost::handles
