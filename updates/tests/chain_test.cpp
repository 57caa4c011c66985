// The whole update chain in a temporary program folder: a signed plan on a
// loopback server, the check finds it, the packs are downloaded, the program
// pack goes to the real applier (copied beside a stand-in program), which
// waits for the program's lock, replaces the program and starts it; the next
// start installs the dataset pack. A pack tampered after download is refused
// and nothing changes.
#include "updates/UpdateDecisions.h"
#include "updates/StagedInstall.h"
#include "updates/UpdateInstall.h"
#include "updates/UpdateIntegrity.h"
#include "updates/UpdateRun.h"
#include "updates/tests/LoopbackServer.h"
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/namedmutex.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace updates;

namespace
{
std::string StandIn(const std::string& version)
{
    return "#!/bin/sh\necho " + version + " >> \"$TARVIX_TEST_TMP/started\"\n";
}

bool WaitForFile(const std::string& path, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i)
    {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// True once the process has the file open; polled for 20 s at most.
bool WaitUntilOpenIn(pid_t pid, const std::string& file)
{
    const fs::path wanted = paths::ToOs(file);
    for (int i = 0; i < 400; ++i)
    {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
            if (fs::read_symlink(fd.path(), ec) == wanted)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Chain : testing::Test
{
    fixtures::SigningKey key;
    LoopbackServer server;
    std::string tmp = std::getenv("TARVIX_TEST_TMP");
    std::string program = fixtures::TempDir("program");
    std::string updatesDir = paths::CommonDataDir() + "/updates";
    std::string programPack, cityPack, plan;

    void SetUp() override
    {
        fixtures::InstallMachineKey(key);
        fs::copy_file(std::string(std::getenv("TARVIX_BIN_DIR")) + "/Tarvix2Recharger",
                      program + "/Tarvix2Recharger");
        fixtures::Write(program + "/Tarvix2", StandIn("v1"));
        fs::permissions(program + "/Tarvix2", fs::perms::owner_all);
        fixtures::Write(program + "/data/city.db3", "old city");
        fs::remove(tmp + "/started");

        programPack =
            fixtures::MakeZip({{"Tarvix2", StandIn("v2"), 0100755u << 16}, {"res/readme.txt", "new"}});
        cityPack = fixtures::MakeZip({{"city.db3", "new city"}}, "Город#city#2011.02.15#city");
        plan = fixtures::PlanHeader() +
               fixtures::PlanLine("prog-2.1.zip", "application", "", "2.1", programPack, "Программа 2.1") +
               fixtures::PlanLine("city.t2data", "dataset", "2011.02.15", "", cityPack, "Город, февраль");
        server.Set("/UpdatePlan.txt", plan);
        server.Set("/UpdatePlan.txt.sig", key.Sign(plan));
        server.Set("/prog-2.1.zip", programPack);
        server.Set("/city.t2data", cityPack);

        registry::WriteProfileInt("", "UseDefaultUpdateServer", 0);
        registry::WriteProfileString("", "AlternativeUpdateServer", server.Url());
        registry::WriteProfileString("", "AppVersion", "1.0");
        // The applier's messages go to standard error only: no dialog waits for a click here.
        ::unsetenv("DISPLAY");
    }

    // What the program holds while it runs.
    InstalledState State()
    {
        InstalledState s;
        s.packs = ParseInstalledPacks("Город#city#2011.01.01");
        s.datasets = ParseInstalledDatasets("Город#city#2011.01.01#city");
        s.activeDataset = 0;
        s.appVersion = registry::GetProfileString("", "AppVersion");
        return s;
    }

    // Check, choose everything offered, download.
    int CheckAndDownload(std::vector<UpdatePlanEntry>& downloadedDatasets)
    {
        FetchedPlan fetched;
        std::string error;
        EXPECT_TRUE(FetchPlan(ChooseServer(""), fetched, error)) << error;
        EXPECT_EQ(EvaluateUpdatePlan(fetched.entries, State(), 0), kReminderBinary | kReminderMedium);
        PlanOffer offer = ClassifyPlan(fetched.entries, State().packs, State().appVersion);
        EXPECT_EQ(offer.applications.size(), 1u);
        EXPECT_EQ(offer.updatedDatasets.size(), 1u);
        std::vector<UpdatePlanEntry> selected = offer.applications;
        selected.insert(selected.end(), offer.updatedDatasets.begin(), offer.updatedDatasets.end());
        std::atomic<bool> cancel{false};
        return DownloadSelection(server.Url(), updatesDir, fetched, selected, cancel, {}, downloadedDatasets,
                                 error);
    }

    // Starts the applier as the program does, then ends "the program".
    void RunApplier(const std::string& commandLine, bool expectWaiting = true, int expectedExit = 0)
    {
        CNamedMutex lock;
        ASSERT_EQ(lock.Create(kProgramMutex), CNamedMutex::CreateResult::CreatedOwned);
        process::CProcess applier;
        ASSERT_TRUE(applier.Start(program + "/Tarvix2Recharger", commandLine)) << applier.Error();
        if (expectWaiting)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            EXPECT_TRUE(applier.IsRunning()); // still waiting for the program
            EXPECT_FALSE(fs::exists(tmp + "/started"));
        }
        lock.Close();
        ASSERT_EQ(applier.Wait(60000), process::CProcess::WaitResult::Exited);
        EXPECT_EQ(applier.ExitCode(), expectedExit);
    }
};
} // namespace

TEST_F(Chain, ProgramAndDatasetPacksEndToEnd)
{
    std::vector<UpdatePlanEntry> datasets;
    ASSERT_EQ(CheckAndDownload(datasets), kOutcomeComplete);
    ASSERT_EQ(datasets.size(), 1u);

    RunApplier(updatesDir + "/prog-2.1.zip");
    ASSERT_TRUE(WaitForFile(tmp + "/started", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fixtures::Read(tmp + "/started"), "v2\n"); // the new program was started
    EXPECT_EQ(fixtures::Read(program + "/Tarvix2"), StandIn("v2"));
    EXPECT_EQ(fixtures::Read(program + "/res/readme.txt"), "new");
    struct stat st
    {
    };
    ASSERT_EQ(::stat((program + "/Tarvix2").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_FALSE(fs::exists(updatesDir + "/prog-2.1.zip"));
    EXPECT_FALSE(fs::exists(program + "/.tarvix-staging"));
    EXPECT_FALSE(fs::exists(program + "/.tarvix-backup"));
    // Not recorded before the program reads the applier's result.
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "1.0");

    // The next start: the applier's result, then the waiting dataset pack.
    EXPECT_TRUE(TakeApplierResult(paths::CommonDataDir()).messages.empty());
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "2.1");
    InstalledState state = State();
    DatasetInstallContext ctx;
    ctx.packs = &state.packs;
    ctx.datasets = &state.datasets;
    ctx.activeDataset = 0;
    ctx.updatesFolder = updatesDir;
    ctx.dataFolder = program + "/data";
    ctx.programFolder = program;
    InstallReport report = InstallDatasetPacks(ctx);
    EXPECT_EQ(report.installed, std::vector<std::string>{"city.t2data"});
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(fixtures::Read(program + "/data/city.db3"), "new city");
    EXPECT_EQ(state.datasets[0].dataDate, "2011.02.15");
    EXPECT_EQ(registry::GetProfileString("", "InstalledUpdatePacks"), "Город, февраль#city#2011.02.15");
    EXPECT_TRUE(fs::is_empty(updatesDir));

    // The check after the update finds nothing to remind of.
    FetchedPlan fetched;
    std::string error;
    ASSERT_TRUE(FetchPlan(server.Url(), fetched, error));
    EXPECT_EQ(EvaluateUpdatePlan(fetched.entries, state, 0), 0);
}

TEST_F(Chain, TamperedProgramPackChangesNothing)
{
    std::vector<UpdatePlanEntry> datasets;
    ASSERT_EQ(CheckAndDownload(datasets), kOutcomeComplete);
    // Someone swaps the pack in the updates folder after the download.
    const std::string evil = fixtures::MakeZip({{"Tarvix2", StandIn("evil"), 0100755u << 16}});
    fixtures::Write(updatesDir + "/prog-2.1.zip", evil);
    auto before = fs::last_write_time(program + "/Tarvix2");

    RunApplier(updatesDir + "/prog-2.1.zip", false, 1);
    ASSERT_TRUE(WaitForFile(tmp + "/started", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fixtures::Read(tmp + "/started"), "v1\n"); // the old program runs again
    EXPECT_EQ(fixtures::Read(program + "/Tarvix2"), StandIn("v1"));
    EXPECT_EQ(fs::last_write_time(program + "/Tarvix2"), before);
    EXPECT_FALSE(fs::exists(program + "/res"));
    EXPECT_EQ(fixtures::Read(updatesDir + "/prog-2.1.zip"), evil); // kept

    std::vector<std::string> failures = TakeApplierResult(paths::CommonDataDir()).messages;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Поврежденный файл"), std::string::npos) << failures[0];
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "1.0");

    // An empty command line only restarts the program.
    fs::remove(tmp + "/started");
    RunApplier("", false);
    ASSERT_TRUE(WaitForFile(tmp + "/started", 10));
    EXPECT_FALSE(fs::exists(paths::CommonDataDir() + "/RechargerResult.txt"));
}

TEST_F(Chain, KilledSwapIsFinishedByTheNextApplierStart)
{
    fixtures::Write(program + "/res/readme.txt", "old");
    fixtures::Write(updatesDir + "/prog-2.1.zip", programPack);
    // Killed in the middle of the swap: after the journal, before the last rename.
    ASSERT_TRUE(fixtures::InstallKilledAt(updatesDir + "/prog-2.1.zip", program, 4));
    ASSERT_TRUE(HasPendingInstall(program));

    RunApplier("", false);
    ASSERT_TRUE(WaitForFile(tmp + "/started", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fixtures::Read(tmp + "/started"), "v2\n");
    EXPECT_EQ(fixtures::Read(program + "/Tarvix2"), StandIn("v2"));
    EXPECT_EQ(fixtures::Read(program + "/res/readme.txt"), "new");
    EXPECT_FALSE(HasPendingInstall(program));
    EXPECT_FALSE(fs::exists(program + "/.tarvix-staging"));
    EXPECT_FALSE(fs::exists(program + "/.tarvix-backup"));
    // The program is told, and records the version.
    ApplierReport report = TakeApplierResult(paths::CommonDataDir());
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_NE(report.messages[0].find("завершена"), std::string::npos) << report.messages[0];
    // The version the interrupted install recorded in its journal.
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "2.0");
}

TEST_F(Chain, OlderProgramPackIsRefused)
{
    std::vector<UpdatePlanEntry> datasets;
    ASSERT_EQ(CheckAndDownload(datasets), kOutcomeComplete);
    // Since the download, a newer program was installed (as the machine
    // records it; the profile's value counts for nothing).
    registry::Key machine;
    ASSERT_EQ(machine.Create(registry::Hive::LocalMachine, kMachineKey, registry::Access::Register),
              registry::Status::Ok);
    ASSERT_EQ(machine.SetString("AppVersion", "2.10"), registry::Status::Ok);
    registry::WriteProfileString("", "AppVersion", "1.0");
    RunApplier(updatesDir + "/prog-2.1.zip", false, 1);
    ASSERT_TRUE(WaitForFile(tmp + "/started", 10));
    EXPECT_EQ(fixtures::Read(program + "/Tarvix2"), StandIn("v1"));
    EXPECT_TRUE(fs::exists(updatesDir + "/prog-2.1.zip"));
    ApplierReport report = TakeApplierResult(paths::CommonDataDir());
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_TRUE(report.failed);
    EXPECT_NE(report.messages[0].find("старее"), std::string::npos) << report.messages[0];
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "1.0");
    machine.DeleteValue("AppVersion");
}

TEST_F(Chain, OneApplierAtATime)
{
    std::vector<UpdatePlanEntry> datasets;
    ASSERT_EQ(CheckAndDownload(datasets), kOutcomeComplete);
    CNamedMutex lock;
    ASSERT_EQ(lock.Create(kProgramMutex), CNamedMutex::CreateResult::CreatedOwned);
    process::CProcess first, second;
    ASSERT_TRUE(first.Start(program + "/Tarvix2Recharger", updatesDir + "/prog-2.1.zip"));
    // The first holds the applier's lock once it waits on the program's.
    ASSERT_TRUE(WaitUntilOpenIn(first.Pid(), CNamedMutex::LockFilePath(kProgramMutex)));
    ASSERT_TRUE(second.Start(program + "/Tarvix2Recharger", updatesDir + "/prog-2.1.zip"));
    // The second one ends at once, touching nothing.
    ASSERT_EQ(second.Wait(20000), process::CProcess::WaitResult::Exited);
    EXPECT_NE(second.ExitCode(), 0);
    EXPECT_TRUE(first.IsRunning());
    EXPECT_FALSE(fs::exists(paths::CommonDataDir() + "/RechargerResult.txt"));
    lock.Close();
    ASSERT_EQ(first.Wait(60000), process::CProcess::WaitResult::Exited);
    EXPECT_EQ(first.ExitCode(), 0);
    EXPECT_EQ(fixtures::Read(program + "/Tarvix2"), StandIn("v2"));
    // One result, of the run that installed.
    ApplierReport report = TakeApplierResult(paths::CommonDataDir());
    EXPECT_TRUE(report.messages.empty());
    EXPECT_FALSE(report.failed);
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "2.1");
}

TEST_F(Chain, MachineSettingsRecordTheVersionAndDropAnOldKey)
{
    const std::string tool = std::string(std::getenv("TARVIX_BIN_DIR")) + "/tarvix-machine-settings";
    const std::string pem = tmp + "/key.pem";
    fixtures::Write(pem, key.PublicPem());
    process::StartInfo start;
    start.program = tool;
    start.args = {pem};
    process::CProcess run;
    ASSERT_TRUE(run.Start(start));
    ASSERT_EQ(run.Wait(20000), process::CProcess::WaitResult::Exited);
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(UpdatePublicKey(), key.PublicPem());
    start.args.clear();
    process::CProcess clear;
    ASSERT_TRUE(clear.Start(start));
    ASSERT_EQ(clear.Wait(20000), process::CProcess::WaitResult::Exited);
    EXPECT_EQ(clear.ExitCode(), 0);
    EXPECT_EQ(UpdatePublicKey(), "");
    // The installed version is what the build made, whatever a profile says.
    EXPECT_EQ(InstalledAppVersion(), BuiltAppVersion());
    EXPECT_EQ(CompareVersions(BuiltAppVersion(), "1.0"), 1) << BuiltAppVersion();
    for (const char* profileVersion : {"", "1.0", "99.0"})
    {
        registry::WriteProfileString("", "AppVersion", profileVersion);
        EXPECT_EQ(InstalledAppVersion(), BuiltAppVersion()) << profileVersion;
    }
}
