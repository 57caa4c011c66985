// Closing the program while a map loads: the loading dialog over the map goes
// with the frame, the program leaves its loops and exits, and the load that
// ends afterwards reaches no window.
//
// The map set's list file is a named pipe: the engine's load thread waits on
// it for as long as the test keeps it open, so the load is still running when
// the frame closes, however fast the machine.
//
// The test program lives in its own program folder (build/closing) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
// A dataset "slow" in the program folder's own data folder, whose list file
// is the pipe.
void MakeSlowDataset(const std::string& dir, const std::string& pipe)
{
    const std::string data = dir + "/data";
    journey::Link(journey::Env("TARVIX_BIN_DIR") + "/data/krasnobor.db3", data + "/slow.db3");
    std::string header("\x02\0\0\0", 4);
    const std::string list = "slow.lst";
    const uint32_t len = uint32_t(list.size());
    header.append(reinterpret_cast<const char*>(&len), 4);
    header += list;
    ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(data + "/slow.map"), header));
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
}
} // namespace

using ProgramClosing = journey::ProgramTest;

TEST_F(ProgramClosing, ClosingTheFrameWhileAMapLoadsEndsTheProgram)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    const std::string pipe = dir + "/data/slow.lst";
    MakeSlowDataset(dir, pipe);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(profile::WriteText(profile::kInstalledDatasets, "Красноборск#krasnobor#2010.10.20#krasnobor%"
                                                                "Медленный#slow#2010.10.20#slow"));

    ASSERT_TRUE(StartOnInstalled());

    int writer = -1;
    unsigned generation = 0;
    journey::Script main;
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"choose the slow dataset",
         [&]
         {
             generation = view->m_mapView.LoadGeneration();
             view->PostMessage(WM_VIEW_DATASET_CHOSEN, ID_DATASET_CHOOSER, 1);
             return true;
         }},
        // The pipe opens for writing only once the load thread has it open
        // for reading; it then waits for the list's words.
        {"load thread waits on the list",
         [&]
         {
             if (view->m_mapView.LoadGeneration() == generation)
                 return false;
             writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             return writer >= 0;
         }},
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
    ASSERT_GE(writer, 0);
    const std::string words = "nosuchmap\r\n";
    EXPECT_EQ(::write(writer, words.data(), words.size()), ssize_t(words.size()));
    ::close(writer);
    EXPECT_EQ(TheApp().ExitInstance(), 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
}
