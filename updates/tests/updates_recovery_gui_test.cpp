// The program's start after a dataset install was killed in the middle of
// its swap: the install is finished before anything else, and the user is
// told so once the frame is up.
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "platform/ui/controls.h"
#include "updates/StagedInstall.h"
#include "updates/tests/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace journey;

using UpdatesAtStart = journey::ProgramTest;

TEST_F(UpdatesAtStart, KilledDatasetSwapIsFinishedAndTold)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));

    const std::string data = dir + "/data";
    const std::string pack = Env("TARVIX_TEST_TMP") + "/pack.zip";
    fixtures::Write(pack, fixtures::MakeZip({{"notes/readme.txt", "new notes"}, {"extra.txt", "extra"}}));
    // Killed after the journal and the first rename into place.
    ASSERT_TRUE(fixtures::InstallKilledAt(pack, data, 3));
    ASSERT_TRUE(updates::HasPendingInstall(data));

    ASSERT_TRUE(StartOnDemoCity());
    Screenshot("updates_recovered_at_start.png");
    EXPECT_FALSE(updates::HasPendingInstall(data));
    EXPECT_EQ(fixtures::Read(data + "/notes/readme.txt"), "new notes");
    EXPECT_EQ(fixtures::Read(data + "/extra.txt"), "extra");
    EXPECT_FALSE(fs::exists(data + "/.tarvix-staging"));
    bool told = false;
    for (const std::string& m : messages)
        told = told ||
               (m.find("набора данных") != std::string::npos && m.find("завершена") != std::string::npos);
    EXPECT_TRUE(told) << (messages.empty() ? std::string("no message") : messages.back());
    EXPECT_EQ(TheApp().ExitInstance(), 0);
}
