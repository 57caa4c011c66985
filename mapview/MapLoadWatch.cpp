/*
 * Routes the engine's load callbacks through a mutex-guarded queue. Begin swaps in hooks that call
 * Queue from engine threads, and Start bumps the generation before asking for a load. Deliver, on
 * the GUI thread, passes only events of the current, unfinished generation to the listener. End
 * restores the saved callbacks; the destructor calls it because the hooks capture this.
 */
#include "mapview/MapLoadWatch.h"

CMapLoadWatch::CMapLoadWatch(IMapLoadEngine& engine, std::function<void()> wake)
    : m_engine(engine), m_wake(std::move(wake))
{
}

CMapLoadWatch::~CMapLoadWatch()
{
    if (m_listener)
        End();
}

void CMapLoadWatch::Begin(IMapLoadListener* listener)
{
    if (m_listener)
        End();
    m_listener = listener;
    m_saved = m_engine.GetFunctors();
    FunctorMap hooked = m_saved;
    hooked.erase("Loaded");
    hooked.erase("Loading");
    hooked.erase("LoadFailed");
    hooked["Loading"] = [this](std::string text) { OnLoading(std::move(text)); };
    hooked["Loaded"] = [this](std::string text) { OnLoaded(std::move(text)); };
    hooked["LoadFailed"] = [this](std::string text) { OnLoadFailed(std::move(text)); };
    m_engine.SetFunctors(std::move(hooked));
}

void CMapLoadWatch::End()
{
    if (!m_listener)
        return;
    m_listener = nullptr;
    // Also hands a freshly loaded map's tools the callback map.
    m_engine.SetFunctors(m_saved);
    m_saved.clear();
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
}

void CMapLoadWatch::Start(const std::string& path)
{
    // Incremented before LoadMap so events fired during the load carry the new number. Events
    // queued before any Start carry 0, which equals m_endedGeneration's start value, so they are
    // dropped.
    ++m_generation;
    m_engine.LoadMap(path);
}

void CMapLoadWatch::Queue(Kind kind, std::string text)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(Event{kind, m_generation.load(), std::move(text)});
    }
    if (m_wake)
        m_wake();
}

void CMapLoadWatch::OnLoading(std::string text)
{
    Queue(Kind::Loading, std::move(text));
}

void CMapLoadWatch::OnLoaded(std::string text)
{
    Queue(Kind::Loaded, std::move(text));
}

void CMapLoadWatch::OnLoadFailed(std::string reason)
{
    Queue(Kind::Failed, std::move(reason));
}

int CMapLoadWatch::Deliver()
{
    int delivered = 0;
    for (;;)
    {
        Event ev;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (m_queue.empty())
                break;
            ev = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The listener is called with the lock released and m_listener is read again for each
        // event. A handler that calls End, which locks and clears the queue, therefore neither
        // deadlocks nor gets later events.
        IMapLoadListener* listener = m_listener;
        if (!listener)
            continue;
        const unsigned current = m_generation.load();
        if (ev.generation != current || m_endedGeneration == current)
            continue;
        switch (ev.kind)
        {
        case Kind::Loading:
            ++delivered;
            listener->OnMapLoading(ev.text);
            break;
        case Kind::Loaded:
            // Example: generation 3 queues Loading, Loaded with no map, then LoadFailed. Deliver
            // passes Loading, skips Loaded, passes the failure and returns 2.
            if (!m_engine.IsMapLoaded())
                break;
            m_endedGeneration = current;
            ++delivered;
            listener->OnMapLoaded();
            return delivered;
        case Kind::Failed:
            m_endedGeneration = current;
            ++delivered;
            listener->OnMapLoadFailed(ev.text);
            return delivered;
        }
    }
    return delivered;
}
