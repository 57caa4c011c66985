// The real program started in a program folder where a program update was
// killed in the middle of its swap: it finishes the install before anything
// else and, as the old program, goes on as the new one in the same process.
#include "updates/StagedInstall.h"
#include "updates/UpdateInstall.h"
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/paths.h"
#include "platform/base/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}
} // namespace

TEST(ProgramRestart, KilledProgramSwapIsFinishedAndTheNewProgramStarted)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // A program folder of its own with the real program in it (its libraries beside it).
    const std::string bin = Env("TARVIX_BIN_DIR");
    const std::string dir = Env("TARVIX_TEST_TMP") + "/program";
    fs::create_directories(dir);
    std::error_code ec;
    fs::create_hard_link(bin + "/Tarvix2", dir + "/Tarvix2", ec);
    if (ec)
        fs::copy_file(bin + "/Tarvix2", dir + "/Tarvix2");
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin)))
        if (name.find(".so") != std::string::npos)
            fs::create_symlink(bin + "/" + name, dir + "/" + name);
    fixtures::Write(dir + "/res/readme.txt", "old");

    // The new program records how it was started.
    const std::string marker = Env("TARVIX_TEST_TMP") + "/started";
    const std::string newProgram = "#!/bin/sh\necho \"$$ $0 $*\" >> \"$TARVIX_TEST_TMP/started\"\n";
    const std::string pack = Env("TARVIX_TEST_TMP") + "/prog.zip";
    fixtures::Write(pack,
                    fixtures::MakeZip({{"Tarvix2", newProgram, 0100755u << 16}, {"res/readme.txt", "new"}}));
    // Killed after the journal, before the program itself was replaced.
    ASSERT_TRUE(fixtures::InstallKilledAt(pack, dir, 4));
    ASSERT_TRUE(updates::HasPendingInstall(dir));
    ASSERT_NE(fixtures::Read(dir + "/Tarvix2"), newProgram);

    process::StartInfo start;
    start.program = dir + "/Tarvix2";
    start.workDir = dir;
    process::CProcess program;
    ASSERT_TRUE(program.Start(start)) << program.Error();
    const process::CProcess::WaitResult ended = program.Wait(60000);
    if (ended != process::CProcess::WaitResult::Exited)
        program.Terminate();
    ASSERT_EQ(ended, process::CProcess::WaitResult::Exited) << "the program did not start itself anew";
    EXPECT_EQ(program.ExitCode(), 0);
    // The same process went on as the program folder's new program, without arguments.
    EXPECT_EQ(fixtures::Read(marker),
              std::to_string(program.Pid()) + " " + fs::canonical(dir).string() + "/Tarvix2 \n");
    EXPECT_EQ(fixtures::Read(dir + "/Tarvix2"), newProgram);
    EXPECT_EQ(fixtures::Read(dir + "/res/readme.txt"), "new");
    EXPECT_FALSE(updates::HasPendingInstall(dir));
    EXPECT_FALSE(fs::exists(dir + "/.tarvix-staging"));
    EXPECT_FALSE(fs::exists(dir + "/.tarvix-backup"));
    // The new program is told at its start.
    const updates::ApplierReport report = updates::TakeApplierResult(paths::CommonDataDir());
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_NE(report.messages[0].find("программы"), std::string::npos) << report.messages[0];
    EXPECT_NE(report.messages[0].find("завершена"), std::string::npos) << report.messages[0];
}

// Under a umask that lets the group write (the default of many desktops):
// the program makes its data folders owner-only, and the applier then runs on
// them, as it does on a data folder an earlier start made group-writable.
TEST(ProgramRestart, ProgramAndApplierRunUnderAGroupWritableUmask)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const mode_t saved = ::umask(002);
    struct Restore
    {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{saved};
    const std::string bin = Env("TARVIX_BIN_DIR");
    const std::string data = Env("TARVIX_TEST_TMP") + "/umask/share/Tarvix2";
    ASSERT_EQ(::setenv("TARVIX_COMMON_DATA", data.c_str(), 1), 0);
    const auto mode = [](const std::string& path)
    {
        struct stat st
        {
        };
        return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };

    process::StartInfo start;
    start.program = bin + "/Tarvix2";
    start.workDir = bin;
    process::CProcess program;
    ASSERT_TRUE(program.Start(start)) << program.Error();
    for (int i = 0; i < 600 && !fs::exists(data + "/user.db3") && program.IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool running = program.IsRunning();
    ::kill(program.Pid(), SIGTERM);
    if (program.Wait(30000) != process::CProcess::WaitResult::Exited)
        program.Terminate();
    ASSERT_TRUE(running) << "the program ended at its start";
    ASSERT_TRUE(fs::exists(data + "/user.db3"));
    for (const char* sub : {"", "/Temp", "/updates", "/banners", "/articles", "/Photos"})
        EXPECT_EQ(mode(data + sub), 0700) << sub;

    // The applier in a program folder of its own, with a stand-in program.
    const std::string dir = fixtures::TempDir("umask-program");
    fs::copy_file(bin + "/Tarvix2Recharger", dir + "/Tarvix2Recharger");
    const std::string marker = Env("TARVIX_TEST_TMP") + "/umask-started";
    fixtures::Write(dir + "/Tarvix2", "#!/bin/sh\necho started >> '" + marker + "'\n");
    fs::permissions(dir + "/Tarvix2", fs::perms::owner_all);
    for (const int earlier : {0700, 0775})
    {
        ASSERT_EQ(::chmod(data.c_str(), mode_t(earlier)), 0);
        process::CProcess applier;
        ASSERT_TRUE(applier.Start(dir + "/Tarvix2Recharger", ""));
        const process::CProcess::WaitResult ended = applier.Wait(60000);
        if (ended != process::CProcess::WaitResult::Exited)
            applier.Terminate();
        ASSERT_EQ(ended, process::CProcess::WaitResult::Exited) << std::oct << earlier;
        EXPECT_EQ(applier.ExitCode(), 0) << std::oct << earlier;
        EXPECT_EQ(mode(data), 0700) << std::oct << earlier;
    }
    for (int i = 0; i < 100 && fixtures::Read(marker) != "started\nstarted\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fixtures::Read(marker), "started\nstarted\n");
}
