/*
 * Collects small engine helpers that share no state: merging of cBox bounds with Empty and
 * Infinite states, a process-wide load-abort flag readable from any thread, a mutex built on first
 * use, an append-only "log.txt", input files opened only when they are regular files, and a test
 * for names with no path parts.
 */
#include "engine/cLog.h"
#include "engine/cTypes.h"
#include "platform/base/paths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

const cVector3 kZeroVector3(0, 0, 0);

// Infinite absorbs everything and Empty is the identity; otherwise the result spans both boxes
// axis by axis. For example, (0,0,0)-(1,1,1) merged with (2,-1,0)-(3,0,0) gives (0,-1,0)-(3,1,1).
void cBox::merge(const cBox& o)
{
    if (o.state == Empty || state == Infinite)
        return;
    if (o.state == Infinite)
    {
        state = Infinite;
        return;
    }
    if (state == Empty)
    {
        minimum = o.minimum;
        maximum = o.maximum;
        state = Finite;
        return;
    }
    minimum = cVector3(std::min(minimum.x, o.minimum.x), std::min(minimum.y, o.minimum.y),
                       std::min(minimum.z, o.minimum.z));
    maximum = cVector3(std::max(maximum.x, o.maximum.x), std::max(maximum.y, o.maximum.y),
                       std::max(maximum.z, o.maximum.z));
}

void cBox::mergePoint(float x, float y, float z)
{
    merge(cBox(x, y, z, x, y, z));
}

namespace
{
std::atomic<bool> gLoadAborted{false};
}

std::mutex& callbackMutex()
{
    static std::mutex m;
    return m;
}

void setLoadAborted(bool value)
{
    gLoadAborted.store(value);
}
bool isLoadAborted()
{
    return gLoadAborted.load();
}

void clearLog()
{
    if (FILE* f = std::fopen("log.txt", "wb"))
        std::fclose(f);
}

void writeLog(const std::string& line)
{
    // Reopened for each line, so every line is on disk once the call returns, because fclose
    // flushes it.
    FILE* f = std::fopen("log.txt", "ab");
    if (!f)
        return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

void openInputFile(std::ifstream& stream, const std::string& path, bool binary)
{
    // Opened and checked as a regular file first: a FIFO or a device in a
    // dataset file's place would block the open or feed the reader for good.
    // The stream then opens the very file through the open descriptor.
    const int fd = paths::OpenRegularFile(path);
    if (fd < 0)
    {
        // The failbit lets callers test the stream as they would after any failed open.
        stream.setstate(std::ios::failbit);
        return;
    }
    stream.open("/proc/self/fd/" + std::to_string(fd),
                binary ? std::ios::in | std::ios::binary : std::ios::in);
    ::close(fd);
}

bool isBareFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // For example, "a.txt" passes, while "dir/a", "c:x" and even "a..b" are refused.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos && name.find(':') == std::string::npos;
}
