// Installation of dataset packs from the updates folder, and the applier's
// result as the program reads it at its next start.
#include "updates/UpdateDecisions.h"
#include "updates/UpdateInstall.h"
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace updates;

namespace
{
struct Installation
{
    std::string root = fixtures::TempDir("install");
    std::string updates = root + "/updates";
    std::string program = root + "/program";
    std::string data = program + "/data";
    std::vector<UpdatePackInfo> packs{{"Город", "city", "2010.01.01"}};
    // The fourth field names the dataset's files. The tests see it only as "city", next to
    // city.db3 and the city folder.
    std::vector<InstalledDataset> datasets{{"Город", "city", "2010.01.01", "city"}};
    // In call order: "deactivate:<bytes>", "activate:<bytes>" or "fill".
    std::vector<std::string> calls;
    DatasetInstallContext ctx;

    Installation()
    {
        fixtures::Write(data + "/city.db3", "old database");
        fs::create_directories(updates);
        // The context holds pointers to these members and lambdas capturing this. An Installation
        // must therefore stay where it was built; a copy would still point at the original.
        ctx.packs = &packs;
        ctx.datasets = &datasets;
        // Index into datasets: the city dataset is the open one, so installing over its files
        // needs deactivate first.
        ctx.activeDataset = 0;
        // True means the program is running. The install then closes and reopens the open dataset
        // around the file change. With false, only fill is called, as the second test checks.
        ctx.startupDone = true;
        ctx.updatesFolder = updates;
        ctx.dataFolder = data;
        ctx.programFolder = program;
        // The open dataset must not see its files change while it is open.
        ctx.deactivate = [this] { calls.push_back("deactivate:" + fixtures::Read(data + "/city.db3")); };
        ctx.activate = [this] { calls.push_back("activate:" + fixtures::Read(data + "/city.db3")); };
        // Records only that the dataset list was rebuilt.
        ctx.fillDatasetList = [this] { calls.push_back("fill"); };
    }
};
} // namespace

TEST(InstallTest, DatasetPacksGoInOnlyWhenVerified)
{
    // Each test signs its plan with a key made the machine key here. A plan signed by any other
    // key is refused.
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    Installation in;
    const std::string cityPack =
        fixtures::MakeZip({{"city.db3", "new database"}, {"city/map.bin", "map"}},
                          "Город 2011#city#2011.01.01#city\r\nПригород#suburb#2011.01.01#city");
    // The first two bytes of a zip are swapped for lower-case "pk". IsZipFile still takes it for a
    // zip, but the archive carries no dataset information.
    const std::string lowerPk = "pk" + fixtures::MakeZip({{"x", "y"}}).substr(2); // "pk" counts as zip
    // Its plan line gives the checksum of "something else", so this file fails the check.
    const std::string tampered = fixtures::MakeZip({{"evil.db3", "evil"}}, "Злой#evil#2011.01.01#evil");
    std::string plan =
        fixtures::PlanHeader() +
        fixtures::PlanLine("city.t2data", "dataset", "2011.01.01", "", cityPack, "Город (январь)") +
        fixtures::PlanLine("evil.t2data", "dataset", "2011.01.01", "", "something else", "Злой") +
        fixtures::PlanLine("lower.t2data", "dataset", "2011.01.01", "", lowerPk, "L");
    ASSERT_TRUE(SavePlanCopy(in.updates, plan, key.Sign(plan)));
    fixtures::Write(in.updates + "/city.t2data", cityPack);
    fixtures::Write(in.updates + "/evil.t2data", tampered);
    fixtures::Write(in.updates + "/lower.t2data", lowerPk);
    // A pack in the folder that the plan does not list is refused too.
    fixtures::Write(in.updates + "/unlisted.t2data", cityPack);
    EXPECT_TRUE(IsZipFile(in.updates + "/lower.t2data"));

    // Four files, one goes in. evil fails its checksum, lower has no dataset information and
    // unlisted is not in the plan. The refusals add up to the three errors.
    InstallReport report = InstallDatasetPacks(in.ctx);
    EXPECT_EQ(report.installed, std::vector<std::string>{"city.t2data"});
    EXPECT_EQ(report.errors.size(), 3u); // evil (checksum), lower (no dataset information), unlisted
    EXPECT_EQ(fixtures::Read(in.data + "/city.db3"), "new database");
    EXPECT_EQ(fixtures::Read(in.data + "/city/map.bin"), "map");
    EXPECT_FALSE(fs::exists(in.data + "/evil.db3"));
    // The logged bytes show deactivate ran before city.db3 was replaced and activate after, so the
    // open dataset never saw the swap.
    EXPECT_EQ(in.calls[0], "deactivate:old database");
    EXPECT_EQ(in.calls[1], "activate:new database");
    // The two records of the pack's dataset information, separated there by CR LF, are stored
    // joined by '%'.
    EXPECT_EQ(registry::GetProfileString("", "InstalledDatasets"),
              "Город 2011#city#2011.01.01#city%Пригород#suburb#2011.01.01#city");
    // The pack is recorded under its display name from the plan, with the id city and the version
    // 2011.01.01.
    EXPECT_EQ(registry::GetProfileString("", "InstalledUpdatePacks"), "Город (январь)#city#2011.01.01");
    // The plan copy, the installed pack and every refused or unlisted file are all gone from the
    // updates folder.
    EXPECT_TRUE(fs::is_empty(in.updates));
}

TEST(InstallTest, NothingInstalledWithoutAValidPlanCopy)
{
    // other signs the plan but is never installed as the machine key.
    fixtures::SigningKey key, other;
    fixtures::InstallMachineKey(key);
    Installation in;
    in.ctx.startupDone = false; // at start-up nothing is open: no deactivation
    const std::string pack = fixtures::MakeZip({{"city.db3", "new database"}}, "Город#city#2011.01.01#city");
    std::string plan = fixtures::PlanHeader() +
                       fixtures::PlanLine("city.t2data", "dataset", "2011.01.01", "", pack, "Город");
    ASSERT_TRUE(SavePlanCopy(in.updates, plan, other.Sign(plan)));
    fixtures::Write(in.updates + "/city.t2data", pack);
    // A prior record, to check that a refused plan leaves the profile as it was.
    registry::WriteProfileString("", "InstalledUpdatePacks", "Город#city#2010.01.01");

    InstallReport report = InstallDatasetPacks(in.ctx);
    EXPECT_TRUE(report.installed.empty());
    ASSERT_EQ(report.errors.size(), 1u);
    // The single error must mention the signature. The data file, the pack list and the profile
    // keep their old values.
    EXPECT_NE(report.errors[0].find("подпись"), std::string::npos) << report.errors[0];
    EXPECT_EQ(fixtures::Read(in.data + "/city.db3"), "old database");
    EXPECT_EQ(in.packs[0].version, "2010.01.01");
    EXPECT_EQ(registry::GetProfileString("", "InstalledUpdatePacks"), "Город#city#2010.01.01");

    // A valid plan at start-up installs without closing anything.
    ASSERT_TRUE(SavePlanCopy(in.updates, plan, key.Sign(plan)));
    fixtures::Write(in.updates + "/city.t2data", pack);
    report = InstallDatasetPacks(in.ctx);
    EXPECT_EQ(report.installed.size(), 1u);
    // At start-up there is no deactivate or activate, only the list refill.
    EXPECT_EQ(in.calls, std::vector<std::string>{"fill"});
    EXPECT_EQ(fixtures::Read(in.data + "/city.db3"), "new database");
}

// A pack installed while the profile cannot be written: the datasets would
// be missing from the list at the next start, so the install says so and the
// packs stay for that start, which installs and records them.
TEST(InstallTest, ListsTheProfileDoesNotTakeKeepThePacksForTheNextStart)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    Installation in;
    const std::string pack =
        fixtures::MakeZip({{"town.db3", "town database"}}, "Посёлок#town#2011.01.01#town");
    std::string plan = fixtures::PlanHeader() +
                       fixtures::PlanLine("town.t2data", "dataset", "2011.01.01", "", pack, "Посёлок");
    ASSERT_TRUE(SavePlanCopy(in.updates, plan, key.Sign(plan)));
    fixtures::Write(in.updates + "/town.t2data", pack);
    const std::string before = "Город#city#2010.01.01#city";
    // Profile contents before the failing install, to prove the failed write changed nothing.
    ASSERT_TRUE(registry::WriteProfileString("", "InstalledDatasets", before));

    // A file where the settings folder should be.
    const std::string settings = registry::HiveDirectory(registry::Hive::CurrentUser);
    fs::rename(settings, settings + ".aside");
    fixtures::Write(settings, "not a folder");
    InstallReport report = InstallDatasetPacks(in.ctx);
    // The real settings folder comes back before any assertion, so a failing ASSERT cannot leave
    // later tests without a profile.
    fs::remove(settings);
    fs::rename(settings + ".aside", settings);

    ASSERT_EQ(report.errors.size(), 1u);
    // The files are copied but the profile write fails. The single error must say the list was not
    // saved, and the pack and plan copy must stay.
    EXPECT_NE(report.errors[0].find("не сохранён"), std::string::npos) << report.errors[0];
    EXPECT_EQ(fixtures::Read(in.data + "/town.db3"), "town database");
    EXPECT_EQ(registry::GetProfileString("", "InstalledDatasets"), before);
    EXPECT_EQ(fixtures::Read(in.updates + "/town.t2data"), pack);
    EXPECT_TRUE(fs::exists(in.updates + "/UpdatePlan.txt"));

    // The retry with a writable profile installs the same pack again, records it and empties the
    // updates folder.
    report = InstallDatasetPacks(in.ctx);
    EXPECT_TRUE(report.errors.empty()) << report.errors[0];
    EXPECT_EQ(report.installed, std::vector<std::string>{"town.t2data"});
    EXPECT_NE(registry::GetProfileString("", "InstalledDatasets").find("Посёлок#town#2011.01.01#town"),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(in.updates));
}

TEST(InstallTest, ApplierResultsOfEveryRunAreReadOnce)
{
    const std::string dir = fixtures::TempDir("result");
    // Starting version. The results read below must move it to 3.0.
    registry::WriteProfileString("", "AppVersion", "1.0");
    using O = ApplierOutcome;
    // Two calls append to the same result file in the folder. Both runs are read back by one
    // TakeApplierResult.
    ASSERT_TRUE(AppendApplierResult(
        dir, {{O::Installed, "prog.zip", "2.0"}, {O::Failed, "prog2.zip", "контрольная # сумма"}}));
    ASSERT_TRUE(AppendApplierResult(dir, {{O::Finished, "prog3.zip", "3.0"},
                                          {O::RolledBack, "city.t2data", "", true},
                                          {O::Kept, "prog4.zip", "нет доступа"}}));
    // An unparsable line appended to the file must be skipped, not stop the reading.
    fixtures::Write(dir + "/RechargerResult.txt",
                    fixtures::Read(dir + "/RechargerResult.txt") + "garbage line\n");
    ApplierReport report = TakeApplierResult(dir);
    // Five results give four messages. The plain Installed entry for prog.zip gives none, and the
    // Failed one sets report.failed.
    ASSERT_EQ(report.messages.size(), 4u);
    EXPECT_TRUE(report.failed);
    EXPECT_NE(report.messages[0].find("prog2.zip"), std::string::npos);
    EXPECT_NE(report.messages[1].find("завершена"), std::string::npos) << report.messages[1];
    EXPECT_NE(report.messages[1].find("3.0"), std::string::npos);
    EXPECT_NE(report.messages[2].find("набора данных"), std::string::npos) << report.messages[2];
    EXPECT_NE(report.messages[2].find("восстановлены прежние файлы"), std::string::npos);
    EXPECT_NE(report.messages[3].find("нет доступа"), std::string::npos);
    // The program pack finished after the interruption is the installed version.
    EXPECT_EQ(registry::GetProfileString("", "AppVersion"), "3.0");
    EXPECT_FALSE(fs::exists(dir + "/RechargerResult.txt"));
    // The file is removed once read, so a second take finds nothing.
    EXPECT_TRUE(TakeApplierResult(dir).messages.empty());
}

TEST(InstallTest, PacksWaitWhileAnInterruptedInstallIsPending)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    Installation in;
    const std::string pack = fixtures::MakeZip({{"city.db3", "new database"}}, "Город#city#2011.01.01#city");
    std::string plan = fixtures::PlanHeader() +
                       fixtures::PlanLine("city.t2data", "dataset", "2011.01.01", "", pack, "Город");
    ASSERT_TRUE(SavePlanCopy(in.updates, plan, key.Sign(plan)));
    fixtures::Write(in.updates + "/city.t2data", pack);
    // A program pack in the updates folder, to show a blocked install leaves it too.
    fixtures::Write(in.updates + "/prog.zip", "program pack");
    // A journal the start could not finish or undo (unreadable here).
    fixtures::Write(in.program + "/" + kJournalFile, "tarvix-journal 1\nstate forward\n");
    EXPECT_EQ(RecoverInstall(in.program).kind, RecoveryKind::Failed);

    // While the program folder has a pending journal, the dataset pack is not installed. One error
    // is reported, and the data, the program pack and the plan copy stay.
    InstallReport report = InstallDatasetPacks(in.ctx);
    EXPECT_TRUE(report.installed.empty());
    EXPECT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(fixtures::Read(in.data + "/city.db3"), "old database");
    EXPECT_EQ(fixtures::Read(in.updates + "/prog.zip"), "program pack");
    EXPECT_TRUE(fs::exists(in.updates + "/UpdatePlan.txt"));

    // Once the journal is gone, the next call installs the pack and clears the whole updates
    // folder, the program pack included.
    fs::remove(in.program + "/" + kJournalFile);
    report = InstallDatasetPacks(in.ctx);
    EXPECT_EQ(report.installed, std::vector<std::string>{"city.t2data"});
    EXPECT_TRUE(fs::is_empty(in.updates));
}

// A pack that is no zip archive goes to the outside unpacker as the open file
// that was verified: a file put at the pack's path after the check is not read.
TEST(InstallTest, UnpackerReadsTheVerifiedPack)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    Installation in;
    // Not starting with a zip signature, so it goes to the outside unpacker.
    const std::string pack = "BUNDLE: the verified city data";
    std::string plan = fixtures::PlanHeader() +
                       fixtures::PlanLine("city.t2data", "dataset", "2011.01.01", "", pack, "Город");
    ASSERT_TRUE(SavePlanCopy(in.updates, plan, key.Sign(plan)));
    fixtures::Write(in.updates + "/city.t2data", pack);
    // Copies what it is given ("<pack>#<data folder>") into the data folder.
    fixtures::Write(in.program + "/Bundlespread", "#!/bin/sh\n"
                                                  "pack=\"${1%%#*}\"\n"
                                                  "cat \"$pack\" > \"${1#*#}/unpacked\" || exit 1\n"
                                                  "printf 'City#city#2011.01.01#city' > DatasetInfo.txt\n");
    // The unpacker must be executable to be run.
    fs::permissions(in.program + "/Bundlespread", fs::perms::owner_all);
    // Once the pack is checked, the open dataset lets go of its files; here
    // someone puts another file at the pack's path meanwhile.
    in.ctx.deactivate = [&]
    {
        fixtures::Write(in.updates + "/swapped", "BUNDLE: evil");
        // rename puts the new file at the pack's path in one step, after the checksum check and
        // before unpacking.
        fs::rename(in.updates + "/swapped", in.updates + "/city.t2data");
    };

    InstallReport report = InstallDatasetPacks(in.ctx);
    EXPECT_EQ(report.installed, std::vector<std::string>{"city.t2data"});
    EXPECT_TRUE(report.errors.empty()) << report.errors[0];
    // The unpacker got the verified bytes, not "BUNDLE: evil" that sat at the path by then.
    EXPECT_EQ(fixtures::Read(in.data + "/unpacked"), pack);
    EXPECT_EQ(registry::GetProfileString("", "InstalledDatasets"), "City#city#2011.01.01#city");
    // The unpacker's info file is not left behind in the program folder.
    EXPECT_FALSE(fs::exists(in.program + "/DatasetInfo.txt"));
}

// The applier extracts an item that failed once more after a pause: an item
// whose place is taken at the first attempt and free at the second goes in;
// one whose place stays taken fails the pack, and nothing changes.
TEST(InstallTest, ApplierRetriesAFailedItemOnce)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    registry::WriteProfileString("", "AppVersion", "1.0");
    const std::string pack =
        fixtures::MakeZip({{"Tarvix2", "new program", 0100755u << 16}, {"res/readme.txt", "new"}});
    const std::string plan = fixtures::PlanHeader() +
                             fixtures::PlanLine("prog.zip", "application", "", "2.1", pack, "Программа 2.1");
    // One pass where the blocker is removed before the second attempt, and one where it stays.
    for (bool freed : {true, false})
    {
        SCOPED_TRACE(freed ? "freed for the retry" : "taken at both attempts");
        const std::string root = fixtures::TempDir(freed ? "retry-freed" : "retry-taken");
        const std::string program = root + "/program", updatesDir = root + "/updates";
        fixtures::Write(program + "/Tarvix2", "old program");
        fixtures::Write(program + "/res/readme.txt", "old");
        fixtures::Write(updatesDir + "/prog.zip", pack);
        ASSERT_TRUE(SavePlanCopy(updatesDir, plan, key.Sign(plan)));
        std::vector<std::pair<std::string, int>> attempts;
        // Called before each extraction attempt with the staged path under .tarvix-staging and the
        // attempt number from 0.
        SetExtractAttemptHook(
            [&](const std::string& staged, int attempt)
            {
                const std::string rel = fs::relative(staged, program + "/.tarvix-staging").generic_string();
                attempts.emplace_back(rel, attempt);
                // A folder in the file's place makes its extraction fail.
                if (rel == "res/readme.txt" && attempt == 0)
                    fs::create_directories(staged);
                if (rel == "res/readme.txt" && attempt == 1 && freed)
                    fs::remove(staged);
            });
        ApplierOutcome outcome = ApplyProgramPack(updatesDir + "/prog.zip", program);
        // Reset before the checks, because the hook captures attempts and program, which end with
        // this loop pass.
        SetExtractAttemptHook(nullptr);
        const std::vector<std::pair<std::string, int>> tried{
            {"Tarvix2", 0}, {"res/readme.txt", 0}, {"res/readme.txt", 1}};
        EXPECT_EQ(attempts, tried);
        EXPECT_EQ(outcome.kind, freed ? ApplierOutcome::Installed : ApplierOutcome::Failed) << outcome.text;
        EXPECT_EQ(fixtures::Read(program + "/Tarvix2"), freed ? "new program" : "old program");
        EXPECT_EQ(fixtures::Read(program + "/res/readme.txt"), freed ? "new" : "old");
        // A failed pack is kept and an installed one removed. In both passes no journal or staging
        // folder remains.
        EXPECT_EQ(fs::exists(updatesDir + "/prog.zip"), !freed); // a failed pack is kept
        EXPECT_FALSE(HasPendingInstall(program));
        EXPECT_FALSE(fs::exists(program + "/.tarvix-staging"));
    }
}

// The floor for a program pack is the installed program: the version it was
// built as, whatever the profile that runs the applier says.
TEST(InstallTest, ProgramPackFloorIsTheInstalledProgramForEveryProfile)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    // The floor is the version the program was built as. It must be above 1.99, so the 1.5 and
    // 1.99 cases test the floor and not the profile's 1.0.
    const std::string built = BuiltAppVersion();
    ASSERT_GT(CompareVersions(built, "1.99"), 0) << built;
    const std::vector<fixtures::OtherProfile> profiles =
        fixtures::OtherProfiles(fixtures::TempDir("version-profiles"), {{"AppVersion", "1.0"}});
    struct Case
    {
        std::string version;
        bool installed;
    } cases[] = {{"1.5", false}, {"1.99", false},      {built + "-rc", false},
                 {built, true},  {built + ".0", true}, {built + ".1", true}};
    int n = 0;
    for (const fixtures::OtherProfile& profile : profiles)
    {
        fixtures::ProfileAt p(profile.dir);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(profile.name) + ", pack " + c.version);
            // n gives every profile and case pair its own folder.
            const std::string root = fixtures::TempDir("floor" + std::to_string(++n));
            const std::string program = root + "/program", updatesDir = root + "/updates";
            const std::string pack = fixtures::MakeZip({{"Tarvix2", "pack program", 0100755u << 16}});
            const std::string plan = fixtures::PlanHeader() +
                                     fixtures::PlanLine("prog.zip", "application", "", c.version, pack, "P");
            fixtures::Write(program + "/Tarvix2", "installed program");
            fixtures::Write(updatesDir + "/prog.zip", pack);
            ASSERT_TRUE(SavePlanCopy(updatesDir, plan, key.Sign(plan)));
            const ApplierOutcome outcome = ApplyProgramPack(updatesDir + "/prog.zip", program);
            EXPECT_EQ(outcome.kind, c.installed ? ApplierOutcome::Installed : ApplierOutcome::Failed)
                << outcome.text;
            EXPECT_EQ(fixtures::Read(program + "/Tarvix2"),
                      c.installed ? "pack program" : "installed program");
            // A refused pack names the built version in its error.
            if (!c.installed)
                EXPECT_NE(outcome.text.find("старее установленной версии " + built), std::string::npos)
                    << outcome.text;
        }
    }
}

// A dataset pack older than the installed data of its pack, or one that
// brings a dataset older than the installed one, is refused; an equal or
// newer one goes in.
TEST(InstallTest, DatasetPackOlderThanTheInstalledDataIsRefused)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    struct Case
    {
        const char* name;
        std::string planVersion; // of the pack, in the plan
        std::string recordDate;  // of the dataset, in the pack
        std::vector<UpdatePackInfo> packs;
        bool installed;
    } cases[] = {
        {"an older pack", "2009.12.31", "2011.01.01", {{"Город", "city", "2010.01.01"}}, false},
        {"an older dataset in a newer pack",
         "2011.01.01",
         "2009.06.01",
         {{"Город", "city", "2010.01.01"}},
         false},
        // The dataset's own date holds when no pack of its id was recorded.
        {"older than the dataset, no pack recorded", "2009.12.31", "2009.12.31", {}, false},
        {"the same data again", "2010.01.01", "2010.01.01", {{"Город", "city", "2010.01.01"}}, true},
        {"newer", "2010.02.01", "2010.02.01", {{"Город", "city", "2010.01.01"}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Installation in;
        // Assigning keeps the same vector object, so ctx.packs still points at it.
        in.packs = c.packs;
        const std::string pack =
            fixtures::MakeZip({{"city.db3", "new database"}}, "Город#city#" + c.recordDate + "#city");
        const std::string plan =
            fixtures::PlanHeader() +
            fixtures::PlanLine("city.t2data", "dataset", c.planVersion, "", pack, "Город");
        ASSERT_TRUE(SavePlanCopy(in.updates, plan, key.Sign(plan)));
        fixtures::Write(in.updates + "/city.t2data", pack);
        const InstallReport report = InstallDatasetPacks(in.ctx);
        EXPECT_EQ(report.installed.size(), c.installed ? 1u : 0u);
        EXPECT_EQ(fixtures::Read(in.data + "/city.db3"), c.installed ? "new database" : "old database");
        // A refused pack leaves the dataset date at 2010.01.01. One that goes in takes its
        // record's date.
        EXPECT_EQ(in.datasets[0].dataDate, c.installed ? c.recordDate : "2010.01.01");
        if (!c.installed)
        {
            ASSERT_EQ(report.errors.size(), 1u);
            EXPECT_NE(report.errors[0].find("старее установленн"), std::string::npos) << report.errors[0];
            // The refusal comes before any deactivate, so the open dataset is never closed for a
            // pack that is not installed.
            EXPECT_TRUE(std::find(in.calls.begin(), in.calls.end(), "deactivate:old database") ==
                        in.calls.end())
                << "the open dataset was closed for nothing";
        }
    }
}
