#include "community/ServiceCalls.h"

#include "webapi/ApiClient.h"

#include <atomic>
#include <mutex>

namespace community
{
namespace
{
std::atomic<int> g_running{0};
}

struct ServiceCalls::State
{
    std::mutex lock;
    bool done = false;
    Answer answer;
    std::vector<std::pair<std::string, std::string>> messages; // text, caption
};

ServiceCalls::~ServiceCalls()
{
    for (Worker& w : m_workers)
    {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(w.state->lock);
            done = w.state->done;
        }
        if (done)
            w.thread.join();
        else
            w.thread.detach(); // it owns what it uses; its notice finds no window
    }
}

void ServiceCalls::Start(Call call, Notify notify)
{
    if (!call)
        return;
    auto state = std::make_shared<State>();
    ++g_running;
    std::thread thread(
        [state, call = std::move(call), notify = std::move(notify)]
        {
            std::vector<std::pair<std::string, std::string>> messages;
            SetThreadApiMessageBoxHandler([&messages](const std::string& text, const std::string& caption)
                                          { messages.emplace_back(text, caption); });
            Answer answer;
            try
            {
                answer = call();
            }
            catch (...)
            {
                answer = nullptr;
            }
            SetThreadApiMessageBoxHandler(nullptr);
            {
                std::lock_guard<std::mutex> lock(state->lock);
                state->answer = std::move(answer);
                state->messages = std::move(messages);
                state->done = true;
            }
            if (notify)
                notify();
            --g_running;
        });
    m_workers.push_back(Worker{std::move(state), std::move(thread)});
}

void ServiceCalls::RunEnded(const ShowMessage& show)
{
    // Answers may show modal messages and so run the loop, which may bring
    // this back: each ended call is taken off the list before its answer runs.
    for (auto it = m_workers.begin(); it != m_workers.end();)
    {
        Answer answer;
        std::vector<std::pair<std::string, std::string>> messages;
        {
            std::lock_guard<std::mutex> lock(it->state->lock);
            if (!it->state->done)
            {
                ++it;
                continue;
            }
            answer = std::move(it->state->answer);
            messages = std::move(it->state->messages);
        }
        it->thread.join();
        it = m_workers.erase(it);
        for (const auto& [text, caption] : messages)
            if (show)
                show(text, caption);
        if (answer)
            answer();
        it = m_workers.begin(); // the list may have changed meanwhile
    }
}

int ServiceCalls::Running() const
{
    // A call whose worker has ended still runs until its answer has: a window
    // that saw none running would otherwise miss the answer's message.
    return int(m_workers.size());
}

int ServiceCalls::RunningAnywhere()
{
    return g_running;
}
} // namespace community
