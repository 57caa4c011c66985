#pragma once
// One download on a worker thread owned by the window that waits for it: the
// body of a URL under the limits given (size cap, overall deadline), with its
// progress and its end announced through a callback that runs on the worker
// and posts to the GUI thread. Stopping the worker, starting another download
// or destroying it ends the transfer (within a tenth of a second) and joins
// the thread; nothing is left running behind the window.
#include "core/Helpers.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CDownloadWorker
{
public:
    struct Progress
    {
        int64_t received = 0;
        int64_t length = -1; // announced length; -1 unknown
    };
    // Called on the worker after progress (at most every 100 ms) and once at the end.
    using Notify = std::function<void()>;

    CDownloadWorker() = default;
    ~CDownloadWorker();
    CDownloadWorker(const CDownloadWorker&) = delete;
    CDownloadWorker& operator=(const CDownloadWorker&) = delete;

    // The limits' own stop flag and progress callback are replaced by the worker's.
    void Start(const std::string& url, DownloadLimits limits, Notify notify);
    // Ends a running download without a result.
    void Stop();
    bool Running() const;
    Progress GetProgress() const;
    // The ended download's body (empty on failure) and error; false while one
    // runs or when the result was taken already.
    bool Take(std::string& body, inet::Error& error);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    Progress m_progress;
    bool m_running = false;
    bool m_finished = false;
    std::string m_body;
    inet::Error m_error = inet::Error::None;
};
