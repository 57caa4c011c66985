#pragma once
// The engine's "Loading", "Loaded" and "LoadFailed" events arrive on engine
// threads. The watch's handlers only queue them and wake the GUI thread;
// Deliver() hands them to the listener there. Every load gets a generation
// number: an event fired for an earlier load ends nothing.
#include "engine/include/Engine.h"
#include "mapview/MapViewHost.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// What the watch needs of the engine (the map window adapts Engine to it).
class IMapLoadEngine
{
public:
    virtual ~IMapLoadEngine() = default;
    virtual FunctorMap GetFunctors() = 0;
    virtual void SetFunctors(FunctorMap functors) = 0;
    virtual void LoadMap(std::string path) = 0;
    virtual bool IsMapLoaded() = 0;
};

class CMapLoadWatch
{
public:
    // wake: called on any thread after an event was queued; it must only post.
    CMapLoadWatch(IMapLoadEngine& engine, std::function<void()> wake);
    ~CMapLoadWatch();
    CMapLoadWatch(const CMapLoadWatch&) = delete;
    CMapLoadWatch& operator=(const CMapLoadWatch&) = delete;

    // GUI thread. Saves the engine's callback map and adds the three load
    // events to it; the listener hears about loads until End().
    void Begin(IMapLoadListener* listener);
    // GUI thread. Gives the engine its saved callback map back (which also
    // hands a newly loaded map's tools the callbacks) and drops queued events.
    void End();
    bool IsWatching() const { return m_listener != nullptr; }

    // GUI thread. Starts a load as a new generation.
    void Start(const std::string& path);
    unsigned Generation() const { return m_generation.load(); }

    // GUI thread. Hands queued events of the current load to the listener.
    // "Loaded" counts only when the engine has a map (an outdated map file
    // fires "Loaded" too, followed by "LoadFailed"); the first "Loaded" or
    // "LoadFailed" ends the load, later events of it are dropped. The
    // listener may call End() from its handler. Returns how many events
    // reached the listener.
    int Deliver();

    // The engine's handlers (any thread).
    void OnLoading(std::string text);
    void OnLoaded(std::string text);
    void OnLoadFailed(std::string reason);

private:
    enum class Kind
    {
        Loading,
        Loaded,
        Failed
    };
    struct Event
    {
        Kind kind;
        unsigned generation;
        std::string text;
    };
    void Queue(Kind kind, std::string text);

    IMapLoadEngine& m_engine;
    std::function<void()> m_wake;
    IMapLoadListener* m_listener = nullptr;
    FunctorMap m_saved;
    std::atomic<unsigned> m_generation{0};
    unsigned m_endedGeneration = 0;
    std::mutex m_queueLock;
    std::deque<Event> m_queue;
};
