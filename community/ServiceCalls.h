#pragma once
// The web-service calls of one window, each on its own worker: a call runs
// off the GUI thread and returns what is to be done with its answer there.
// The worker announces its end through a callback (which posts to the
// window); the window then runs the ended calls' answers on the GUI thread,
// with the messages the client had for the user. A window that goes leaves
// its running calls to end on the client's time-outs: they own all they use,
// and their answers are dropped.
#include "platform/dom/dom.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace community
{
// A window logic's call: it runs on a worker and returns what its answer does
// to the window's page on the GUI thread (empty: nothing).
using PageAnswer = std::function<void(dom::IDomDocument* document)>;
using PageCall = std::function<PageAnswer()>;

class ServiceCalls
{
public:
    // Runs on the GUI thread once the call has ended; may be empty.
    using Answer = std::function<void()>;
    // Runs on a worker.
    using Call = std::function<Answer()>;
    using Notify = std::function<void()>;
    using ShowMessage = std::function<void(const std::string& text, const std::string& caption)>;

    ServiceCalls() = default;
    ~ServiceCalls();
    ServiceCalls(const ServiceCalls&) = delete;
    ServiceCalls& operator=(const ServiceCalls&) = delete;

    // notify runs on the worker after the call; it must only post.
    void Start(Call call, Notify notify);
    // On the GUI thread: shows the ended calls' messages and runs their
    // answers, in the order the calls were started.
    void RunEnded(const ShowMessage& show);
    // Calls of this window whose answers have not run yet (ended or not).
    int Running() const;
    // Calls still running in the whole program, those of gone windows included.
    static int RunningAnywhere();

private:
    struct State;
    struct Worker
    {
        std::shared_ptr<State> state;
        std::thread thread;
    };
    std::list<Worker> m_workers;
};
} // namespace community
