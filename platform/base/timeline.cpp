#include "platform/base/timeline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace timeline
{
namespace
{
long long ClockNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The process's start on the boot clock (field 22 of /proc/self/stat, in clock ticks).
long long ProcessStartNs()
{
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return 0;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The fields after the command name, which ends at the last ')'.
    const char* p = buf;
    for (const char* q = buf; *q; ++q)
        if (*q == ')')
            p = q + 1;
    unsigned long long ticks = 0;
    int field = 2;
    for (const char* q = p; *q && field < 22; ++q)
        if (*q == ' ' && ++field == 22)
            ticks = std::strtoull(q + 1, nullptr, 10);
    const long hz = sysconf(_SC_CLK_TCK);
    return hz > 0 ? static_cast<long long>(ticks) * (1000000000LL / hz) : 0;
}

// A loaded module has a log of its own: each appends whole lines to the file.
struct Log
{
    std::mutex lock;
    FILE* file = nullptr;
    long long start = 0; // the process's start on the boot clock
    unsigned ready = 0;
    Log()
    {
        const char* path = std::getenv("TARVIX_STARTUP_LOG");
        if (path && *path)
            file = std::fopen(path, "a");
        start = ProcessStartNs();
    }
};

Log& TheLog()
{
    static Log log;
    return log;
}
} // namespace

bool Enabled()
{
    return TheLog().file != nullptr;
}

void Mark(const char* step)
{
    Log& log = TheLog();
    if (!log.file)
        return;
    const long long now = ClockNs(CLOCK_MONOTONIC);
    const double sinceStart = double(ClockNs(CLOCK_BOOTTIME) - log.start) / 1e6;
    std::lock_guard<std::mutex> guard(log.lock);
    // Each line is written whole and flushed: a reader may look while the program runs.
    std::fprintf(log.file, "%lld %.1f %s\n", now, sinceStart, step);
    std::fflush(log.file);
}

void PartReady(Part part)
{
    Log& log = TheLog();
    if (!log.file)
        return;
    bool usable = false;
    {
        std::lock_guard<std::mutex> guard(log.lock);
        if (log.ready == kAllParts)
            return;
        log.ready |= part;
        usable = log.ready == kAllParts;
    }
    if (usable)
        Mark("usable");
}
} // namespace timeline
