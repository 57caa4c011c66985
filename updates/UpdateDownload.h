#pragma once
// Downloads of the update plan and of packs over libcurl (http, https, ftp,
// file). The length always comes from the transfer: an unknown length or a
// body that ends short fails. A stalled transfer ends on the low-speed
// time-out (the caller may start it again); a cancel flag is seen by the progress callback at least once a
// second. Packs are written to "<name>.part", every write and the close
// checked, and renamed to their name when complete.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace updates
{
enum class DownloadStatus
{
    Ok,
    Cancelled,
    Failed,    // the server or the connection failed, or the body was short
    LocalFile, // the local file could not be made or written
    TooLong,   // the pack is longer than the plan says
};

struct DownloadOptions
{
    long connectTimeoutSec = 30;
    long lowSpeedTimeSec = 30;  // no bytes for this long: the transfer fails
    int64_t maxBytes = 0;       // text downloads: the longest body taken; 0 none
    long deadlineSec = 0;       // the whole transfer, however the bytes come; 0 none
    std::function<bool()> stop; // asked at least once a second; true ends the transfer
};

struct DownloadResult
{
    DownloadStatus status = DownloadStatus::Failed;
    std::string error;
    int64_t bytes = 0;
    bool stalled = false; // no bytes came for the low-speed time
    bool ok() const { return status == DownloadStatus::Ok; }
};

// The body of a URL into memory (the update plan and its signature).
DownloadResult DownloadText(const std::string& url, std::string& body, const DownloadOptions& options = {});

// A pack into localPath. expectedSize (>= 0) must be the transfer's length:
// a longer one gives TooLong, a shorter one Failed, before anything is
// written. progress gets the pack's bytes so far. Nothing is left at
// localPath or its ".part" when the result is not Ok.
DownloadResult DownloadPack(const std::string& url, const std::string& localPath, int64_t expectedSize,
                            const std::atomic<bool>* cancel, const std::function<void(int64_t)>& progress,
                            const DownloadOptions& options = {});
} // namespace updates
