// Settings that cannot be written while the program runs: the settings folder
// turns read-only (or its disk full, TARVIX_SETTINGS_FAILURE=full) while the
// start dialog shows; the city chosen there, the city switched to later, the
// map's place and its 3D state at close are not kept, and the user is told so
// once, at close, with the folder and each of them.
//
// The folder is a small tmpfs in a mount namespace of the test's own (root
// only; skipped with a reason otherwise).
#include <gtest/gtest.h>

#include "app/FrameRules.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "view/ChildView.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <vector>

namespace
{
using Script = journey::OneStepAtATime;
using journey::Pause;

// Made before any thread starts, so every thread of the test shares it.
const bool g_ownMounts = []
{ return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; }();

bool Fill(const std::string& dir)
{
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0)
    {
    }
    const bool full = errno == ENOSPC;
    while (::write(fd, "f", 1) > 0)
    {
    }
    ::close(fd);
    return full;
}
} // namespace

using SettingsFailure = journey::ProgramTest;

TEST_F(SettingsFailure, SettingsNotWrittenAreToldOnceAtClose)
{
    if (!g_ownMounts)
        GTEST_SKIP() << "a read-only or full settings folder needs a mount namespace (root)";
    const bool full = journey::Env("TARVIX_SETTINGS_FAILURE") == "full";
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    std::string secondId;
    journey::AddSecondTownAndBrokenSet(dir, secondId);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(profile::WriteText(profile::kInstalledDatasets, "Красноборск#krasnobor#2010.10.20#krasnobor%"
                                                                "Второй#" +
                                                                    secondId + "#2011.02.03#" + secondId));
    ASSERT_TRUE(profile::WriteInt(profile::kActiveDatasetIndex, 0));
    // The settings folder on a file system of its own, holding the settings as they are.
    const std::string folder = registry::HiveDirectory(registry::Hive::CurrentUser);
    const std::string hiveFile = registry::HiveFile(registry::Hive::CurrentUser);
    std::string hive;
    ASSERT_TRUE(paths::ReadFile(hiveFile, hive));
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k"), 0) << folder;
    ASSERT_TRUE(paths::WriteFileAtomic(hiveFile, hive));

    std::string atFailure;
    auto fail = [&]
    {
        EXPECT_TRUE(paths::ReadFile(hiveFile, atFailure));
        if (full)
            return Fill(folder);
        return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    ASSERT_TRUE(StartOnInstalled({
        {"map loaded", [] { return CStartDlg::Active() && CStartDlg::Active()->m_loaded; }},
        {"the folder fails; the second city chosen",
         [&]
         {
             EXPECT_TRUE(fail());
             CStartDlg::Active()->ChooseDataset(1);
             return true;
         }},
    }));
    EXPECT_EQ(view->m_activeDataset, 1);

    Script main;
    main.onTimeout = [&] { frame->PostMessage(WM_CLOSE); };
    main.steps = {
        {"nothing told while running",
         [&]
         {
             EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
             // Back to the first city, from the view's list.
             view->SendMessage(WM_VIEW_DATASET_CHOSEN, 0, 0);
             return true;
         }},
        {"switched", [&] { return view->m_activeDataset == 0 && view->m_datasetName == "krasnobor"; }},
        {"settle", Pause(500)},
        journey::CloseStep(*frame),
    };
    RunAndExit(main);

    // Told once, at close: the folder and what was not kept.
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    for (const char* what : {"выбранный город", "положение карты", "режим 3D"})
        EXPECT_NE(messages[0].find(std::string("- ") + what), std::string::npos)
            << what << ": " << messages[0];
    EXPECT_NE(messages[0].find(folder), std::string::npos) << messages[0];
    // The file holds the settings as they were when the folder failed.
    std::string after;
    ASSERT_TRUE(paths::ReadFile(hiveFile, after));
    EXPECT_EQ(after, atFailure);
    ::umount2(folder.c_str(), MNT_DETACH);
}
