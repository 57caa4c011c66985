// Closing the program while a map loads: the loading dialog over the map goes
// with the frame, the program leaves its loops and exits, and the load that
// ends afterwards reaches no window.
//
// The engine's load thread is held before it reads the map set's list for as
// long as the test wants, so the load is still running when the frame closes,
// however fast the machine.
//
// The test program lives in its own program folder (build/closing) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "engine/cEngine.h"
#include "platform/base/paths.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// A dataset "slow" in the program folder's own data folder, whose list names
// no map (its load fails once let go).
void MakeSlowDataset(const std::string& dir)
{
    const std::string data = dir + "/data";
    journey::Link(journey::Env("TARVIX_BIN_DIR") + "/data/krasnobor.db3", data + "/slow.db3");
    std::string header("\x02\0\0\0", 4);
    const std::string list = "slow.lst";
    const uint32_t len = uint32_t(list.size());
    header.append(reinterpret_cast<const char*>(&len), 4);
    header += list;
    ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(data + "/slow.map"), header));
    ASSERT_TRUE(paths::WriteFileAtomic(data + "/slow.lst", "nosuchmap\r\n"));
}

// Holds the load of the slow dataset on the engine's load thread until let go.
struct LoadHold
{
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;

    cEngine* engine = nullptr;

    // Set once the start's load has ended, before the slow one starts.
    void Install(cEngine* e)
    {
        engine = e;
        engine->beforeMapList = [this](const std::string& path)
        {
            if (path.size() < 5 || path.compare(path.size() - 5, 5, "/slow") != 0)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            held = true;
            changed.wait(lock, [this] { return released; });
        };
    }
    ~LoadHold() { Release(); }
    bool Held()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};
} // namespace

using ProgramClosing = journey::ProgramTest;

TEST_F(ProgramClosing, ClosingTheFrameWhileAMapLoadsEndsTheProgram)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    MakeSlowDataset(dir);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(profile::WriteText(profile::kInstalledDatasets, "Красноборск#krasnobor#2010.10.20#krasnobor%"
                                                                "Медленный#slow#2010.10.20#slow"));

    ASSERT_TRUE(StartOnInstalled());

    LoadHold hold;
    unsigned generation = 0;
    journey::Script main;
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"choose the slow dataset",
         [&]
         {
             hold.Install(view->m_mapView.m_pEngine->impl());
             generation = view->m_mapView.LoadGeneration();
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 1);
             return true;
         }},
        {"load thread held before the list",
         [&] { return view->m_mapView.LoadGeneration() != generation && hold.Held(); }},
        {"paint", journey::Pause(500)},
        {"close while loading",
         [&]
         {
             journey::Screenshot("closing_while_loading.png");
             EXPECT_FALSE(view->m_mapView.m_pEngine->IsMapLoaded());
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    main.onTimeout = [&] { frame->PostMessage(WM_CLOSE); };
    uitest::HangGuard guard(60000);
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    guard.Stop();
    EXPECT_FALSE(guard.fired) << "the program did not leave its loops after the frame closed";
    EXPECT_FALSE(frame->GetSafeHwnd());
    EXPECT_FALSE(view->GetSafeHwnd());

    // The load ends now, with its windows gone: it fails (the list names no
    // map), and nobody is told.
    EXPECT_TRUE(hold.Held());
    hold.Release();
    EXPECT_EQ(TheApp().ExitInstance(), 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
}
