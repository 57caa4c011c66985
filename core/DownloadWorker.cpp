/*
 * Runs one download on its own thread and publishes progress, body and error under m_lock, where
 * the owning thread polls them through Running, GetProgress and Take. Start always stops and joins
 * any earlier transfer first. m_stop both cancels the transfer through the limits and suppresses
 * the final notify, so a stopped or replaced download reports nothing.
 */
#include "core/DownloadWorker.h"

#include <chrono>
#include <utility>

CDownloadWorker::~CDownloadWorker()
{
    Stop();
}

void CDownloadWorker::Start(const std::string& url, DownloadLimits limits, Notify notify)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = Progress();
        m_running = true;
        m_finished = false;
        m_body.clear();
        m_error = inet::Error::None;
    }
    m_stop = false;
    // Any stop flag the caller set in limits is overwritten, so only Stop can end this transfer
    // early.
    limits.stop = &m_stop;
    m_thread = std::thread(
        [this, url, limits = std::move(limits), notify = std::move(notify)]() mutable
        {
            // Backdated by a second so the first progress report notifies at once; later ones are
            // throttled to one per 100 ms.
            auto lastNotice = std::chrono::steady_clock::now() - std::chrono::seconds(1);
            limits.progress = [&](int64_t received, int64_t length)
            {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_progress = Progress{received, length};
                }
                const auto now = std::chrono::steady_clock::now();
                if (notify && now - lastNotice >= std::chrono::milliseconds(100))
                {
                    lastNotice = now;
                    notify();
                }
            };
            inet::Error error = inet::Error::None;
            std::string body;
            try
            {
                body = DownloadUrlToString(url, limits, error);
            }
            catch (...)
            {
                body.clear();
                error = inet::Error::Transfer;
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_body = std::move(body);
                m_error = error;
                m_running = false;
                m_finished = true;
            }
            // After Stop has set m_stop, no final notice is sent, since Stop clears the result
            // once the join returns.
            if (notify && !m_stop)
                notify();
        });
}

void CDownloadWorker::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_finished = false;
    m_body.clear();
}

bool CDownloadWorker::Running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

CDownloadWorker::Progress CDownloadWorker::GetProgress() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_progress;
}

bool CDownloadWorker::Take(std::string& body, inet::Error& error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_finished)
        return false;
    // Clearing m_finished makes a second Take return false until the next download ends.
    m_finished = false;
    body = std::move(m_body);
    m_body.clear();
    error = m_error;
    return true;
}
