// The load watch with a fake engine whose load thread fires its events from
// another thread, as the real engine does.
#include "mapview/MapLoadWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Each load runs on its own thread and fires what the test scripts for it;
// a new load waits for the previous thread, as Engine::LoadMap does.
class FakeEngine : public IMapLoadEngine
{
public:
    enum class Ending
    {
        Loaded,
        Outdated, // "Loaded" without a map, then "LoadFailed"
        Failed
    };
    ~FakeEngine() override { Join(); }

    FunctorMap GetFunctors() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_functors;
    }
    void SetFunctors(FunctorMap f) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_functors = std::move(f);
    }
    bool IsMapLoaded() override { return m_loaded.load(); }
    void LoadMap(std::string path) override
    {
        Join();
        m_loaded = false;
        const Ending ending = m_nextEnding;
        const bool hold = m_holdNext;
        m_thread = std::thread(
            [this, ending, hold, path]
            {
                if (hold)
                {
                    std::unique_lock<std::mutex> lock(m_gateLock);
                    m_gate.wait(lock, [this] { return m_open; });
                }
                if (ending == Ending::Loaded)
                {
                    m_loaded = true;
                    Fire("Loaded", "");
                }
                else if (ending == Ending::Outdated)
                {
                    Fire("Loaded", "");
                    Fire("LoadFailed", "outdated " + path);
                }
                else
                    Fire("LoadFailed", "damaged " + path);
            });
        if (m_loadingAfterEnd)
            m_thread.join(); // a quick load ends before "Loading" is fired
        Fire("Loading", "Загрузка карты");
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_gateLock);
            m_open = true;
        }
        m_gate.notify_all();
    }
    void Join()
    {
        Open();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_open = false;
    }
    void Fire(const std::string& name, const std::string& text)
    {
        std::function<void(std::string)> fn;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_functors.find(name);
            if (it == m_functors.end())
                return;
            fn = it->second;
        }
        fn(text);
    }

    Ending m_nextEnding = Ending::Loaded;
    bool m_holdNext = false;
    bool m_loadingAfterEnd = false;

private:
    std::mutex m_lock;
    FunctorMap m_functors;
    std::atomic<bool> m_loaded{false};
    std::thread m_thread;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_open = false;
};

struct Listener : IMapLoadListener
{
    std::vector<std::string> heard;
    std::thread::id thread;
    void OnMapLoading(const std::string& t) override { Note("loading " + t); }
    void OnMapLoaded() override { Note("loaded"); }
    void OnMapLoadFailed(const std::string& r) override { Note("failed " + r); }
    void Note(const std::string& s)
    {
        heard.push_back(s);
        thread = std::this_thread::get_id();
    }
};

bool WaitFor(const std::function<bool()>& cond)
{
    for (int i = 0; i < 500; ++i)
    {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LoadWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FunctorMap f;
        f["Redraw"] = [this](std::string) { ++redraws; };
        f["Loaded"] = [this](std::string) { ++earlierLoaded; }; // e.g. another dialog's
        engine.SetFunctors(f);
    }
    FakeEngine engine;
    std::atomic<int> wakes{0};
    std::atomic<int> redraws{0};
    std::atomic<int> earlierLoaded{0};
    CMapLoadWatch watch{engine, [this] { ++wakes; }};
    Listener listener;
};
} // namespace

TEST_F(LoadWatch, LoadedFromTheLoadThreadReachesTheListenerOnlyThroughDeliver)
{
    watch.Begin(&listener);
    engine.m_holdNext = true;
    watch.Start("city");
    engine.Open();
    ASSERT_TRUE(WaitFor([&] { return wakes.load() == 2; })); // "Loading" here, "Loaded" on the thread
    EXPECT_TRUE(listener.heard.empty());                     // handlers only queued
    EXPECT_EQ(watch.Deliver(), 2);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loading Загрузка карты", "loaded"}));
    EXPECT_EQ(listener.thread, std::this_thread::get_id());
    watch.End();
    // The earlier map is back, without the watch's entries.
    FunctorMap f = engine.GetFunctors();
    EXPECT_EQ(f.size(), 2u);
    engine.Fire("Loaded", "");
    engine.Fire("Redraw", "");
    EXPECT_EQ(earlierLoaded.load(), 1);
    EXPECT_EQ(redraws.load(), 1);
    EXPECT_EQ(f.count("LoadFailed"), 0u);
    EXPECT_EQ(earlierLoaded.load(), 1); // the watch's own load did not call it
}

TEST_F(LoadWatch, StaleLoadedOfAnEarlierGenerationEndsNothing)
{
    watch.Begin(&listener);
    engine.m_nextEnding = FakeEngine::Ending::Loaded;
    watch.Start("first");
    ASSERT_TRUE(WaitFor([&] { return wakes.load() == 2; })); // "Loaded" of the first load queued
    engine.m_holdNext = true;
    watch.Start("second"); // the user switched before the GUI thread saw it
    EXPECT_EQ(watch.Generation(), 2u);
    ASSERT_TRUE(WaitFor([&] { return wakes.load() == 3; })); // the second's "Loading"
    EXPECT_EQ(watch.Deliver(), 1);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loading Загрузка карты"}));
    engine.Open();
    ASSERT_TRUE(WaitFor([&] { return wakes.load() == 4; }));
    EXPECT_EQ(watch.Deliver(), 1);
    EXPECT_EQ(listener.heard.back(), "loaded");
    EXPECT_EQ(listener.heard.size(), 2u);
}

TEST_F(LoadWatch, FailuresEndTheLoadAndLaterEventsOfItAreDropped)
{
    struct Case
    {
        FakeEngine::Ending ending;
        std::string last;
    } cases[] = {
        {FakeEngine::Ending::Failed, "failed damaged set"},
        {FakeEngine::Ending::Outdated, "failed outdated set"}, // its "Loaded" has no map: not an end
        {FakeEngine::Ending::Loaded, "loaded"},
    };
    for (const Case& c : cases)
    {
        Listener l;
        watch.Begin(&l);
        engine.m_nextEnding = c.ending;
        engine.m_holdNext = true;
        const int before = wakes.load();
        watch.Start("set");
        engine.Open();
        const int expected = c.ending == FakeEngine::Ending::Outdated ? 3 : 2;
        ASSERT_TRUE(WaitFor([&] { return wakes.load() == before + expected; }));
        watch.Deliver();
        ASSERT_FALSE(l.heard.empty());
        EXPECT_EQ(l.heard.back(), c.last);
        EXPECT_EQ(l.heard.size(), 2u);
        // A repeated end of the same generation changes nothing.
        watch.OnLoadFailed("again");
        watch.OnLoaded("");
        EXPECT_EQ(watch.Deliver(), 0);
        watch.End();
    }
}

TEST_F(LoadWatch, LoadingAfterTheEndOfAQuickLoadIsDropped)
{
    watch.Begin(&listener);
    engine.m_loadingAfterEnd = true;
    watch.Start("quick");
    ASSERT_TRUE(WaitFor([&] { return wakes.load() == 2; }));
    EXPECT_EQ(watch.Deliver(), 1);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loaded"}));
}

TEST_F(LoadWatch, EventsAfterEndOrWithoutListenerAreDropped)
{
    watch.Start("unwatched"); // nothing hooked: the engine calls nobody of the watch
    ASSERT_TRUE(WaitFor([&] { return earlierLoaded.load() == 1; }));
    EXPECT_EQ(wakes.load(), 0);
    EXPECT_EQ(watch.Deliver(), 0);

    watch.Begin(&listener);
    engine.m_holdNext = true;
    watch.Start("late");
    watch.End(); // the dialog went away while the load runs
    engine.Open();
    engine.Join();
    EXPECT_EQ(watch.Deliver(), 0);
    EXPECT_TRUE(listener.heard.empty());
}
