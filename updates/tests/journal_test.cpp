// The journaled install: a process killed at any change of the target, or an
// undo whose rename fails, leaves a folder that the next start turns into the
// old or the new set of files, byte for byte, and says which.
#include "updates/StagedInstall.h"
#include "updates/tests/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

namespace fs = std::filesystem;
using namespace updates;

namespace
{
using Files = std::map<std::string, std::string>; // relative path -> bytes ("" for a folder, with "/")

// Maps each path under root to its bytes, with folders keyed by a trailing '/'. Leftover staging,
// backup or journal entries also appear, so comparing two snapshots also catches debris.
Files Snapshot(const std::string& root)
{
    Files files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory())
            files[rel + "/"] = "";
        else
            files[rel] = fixtures::Read(it->path().string());
    }
    return files;
}

// Rebuilds root from scratch, so every run starts from exactly the given set.
void Lay(const std::string& root, const Files& files)
{
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [rel, bytes] : files)
        if (rel.back() == '/')
            fs::create_directories(root + "/" + rel);
        else
            fixtures::Write(root + "/" + rel, bytes);
}

// What the folder holds after the pack went in.
Files Installed(Files old, const std::vector<fixtures::ZipItem>& pack)
{
    // Each item replaces or adds its file, and every parent folder gets its '/' entry.
    // "help/deep/index.html" adds "help/deep/" and "help/".
    for (const fixtures::ZipItem& item : pack)
    {
        old[item.name] = item.data;
        for (fs::path p = fs::path(item.name).parent_path(); !p.empty(); p = p.parent_path())
            old[p.generic_string() + "/"] = "";
    }
    return old;
}

bool InstallKilledAt(const std::string& pack, const std::string& target, int killAt)
{
    bool killed = false;
    // Returns false when the install ran to its end before change killAt. A throw also counts as a
    // failure and returns false.
    EXPECT_NO_THROW(killed = fixtures::InstallKilledAt(pack, target, killAt)) << "change " << killAt;
    return killed;
}

// Recovers and checks the folder is one of the two sets, as the result says.
void ExpectOldOrNew(const std::string& target, const Files& oldSet, const Files& newSet,
                    const std::string& what)
{
    // After recovery the folder must match the new set exactly, with result Finished and version
    // 2.0. Otherwise it must match the old set exactly and have been rolled back, or never
    // journaled. No journal may stay pending either way.
    RecoveryResult r = RecoverInstall(target);
    Files now = Snapshot(target);
    if (now == newSet)
    {
        EXPECT_EQ(r.kind, RecoveryKind::Finished) << what;
        EXPECT_EQ(r.version, "2.0") << what;
    }
    else
    {
        EXPECT_EQ(now, oldSet) << what << ": neither the old nor the new set";
        // No journal yet means nothing was moved.
        EXPECT_TRUE(r.kind == RecoveryKind::RolledBack || r.kind == RecoveryKind::None) << what;
    }
    EXPECT_FALSE(HasPendingInstall(target)) << what;
}
} // namespace

TEST(JournalTest, KillAtEveryChangeOfASmallPack)
{
    const std::string dir = fixtures::TempDir("journal-small");
    const std::string target = dir + "/program";
    const Files oldSet = {{"Tarvix2", "program 1"},
                          {"lib/", ""},
                          {"lib/libEngine.so", "engine 1"},
                          {"res/", ""},
                          {"res/old.txt", "kept as it is"}};
    const std::vector<fixtures::ZipItem> items = {{"Tarvix2", "program 2", 0100755u << 16},
                                                  {"lib/libEngine.so", "engine 2"},
                                                  {"res/readme.txt", "new"},
                                                  {"help/deep/index.html", "<p>help</p>"}};
    const Files newSet = Installed(oldSet, items);
    const std::string pack = dir + "/prog.zip";
    fixtures::Write(pack, fixtures::MakeZip(items));

    int killAt = 0;
    int sawNew = 0, sawOld = 0;
    // Kills at change 0, 1, 2 and so on, until the first run that completes, which ends the loop.
    for (;; ++killAt)
    {
        Lay(target, oldSet);
        if (!InstallKilledAt(pack, target, killAt))
            break;
        ExpectOldOrNew(target, oldSet, newSet, "killed at change " + std::to_string(killAt));
        (Snapshot(target) == newSet ? sawNew : sawOld)++;
    }
    // At least eleven change points must have been reached before a run completed.
    EXPECT_GT(killAt, 10); // journal, folders, links, renames, done, clean-up
    // Kills early and late must both occur, so recovery is tried in both directions.
    EXPECT_GT(sawNew, 0);
    EXPECT_GT(sawOld, 0);
    EXPECT_EQ(Snapshot(target), newSet); // the run that was not killed
}

TEST(JournalTest, KillAtRandomPointsOfALargePack)
{
    const std::string dir = fixtures::TempDir("journal-large");
    const std::string target = dir + "/data";
    Files oldSet;
    std::vector<fixtures::ZipItem> items;
    // Old files are 0 to 1499 and the pack holds 500 to 2499, so 1,000 files are replaced and
    // 1,000 are new. i % 40 spreads them over the folders d00 to d39.
    for (int i = 0; i < 2500; ++i)
    {
        char rel[32];
        std::snprintf(rel, sizeof rel, "d%02d/f%04d.bin", i % 40, i);
        if (i < 1500)
            oldSet[rel] = "old " + std::to_string(i);
        if (i >= 500)
        {
            items.emplace_back(rel, "new " + std::to_string(i) + std::string(size_t(i % 7), '*'));
            // Stored uncompressed.
            items.back().deflate = false;
        }
    }
    ASSERT_EQ(items.size(), 2000u);
    for (int d = 0; d < 40; ++d)
        oldSet["d" + std::string(d < 10 ? "0" : "") + std::to_string(d) + "/"] = "";
    const Files newSet = Installed(oldSet, items);
    const std::string pack = dir + "/big.t2data";
    fixtures::Write(pack, fixtures::MakeZip(items));

    // About 1,000 links and 2,000 renames: points spread over all of them.
    std::mt19937 random(32);
    std::uniform_int_distribution<int> point(0, 3100);
    for (int round = 0; round < 3; ++round)
    {
        const int killAt = point(random);
        Lay(target, oldSet);
        if (!InstallKilledAt(pack, target, killAt))
        {
            // A point past the last change lets the run finish, and then the new set must be in
            // place.
            EXPECT_EQ(Snapshot(target), newSet);
            continue;
        }
        ExpectOldOrNew(target, oldSet, newSet, "killed at change " + std::to_string(killAt));
    }
}

TEST(JournalTest, UndoWhoseRenameFailsKeepsEveryOldFile)
{
    const std::string dir = fixtures::TempDir("journal-undo");
    const std::string target = dir + "/program";
    const Files oldSet = {{"Tarvix2", "program 1"}, {"a.txt", "a 1"}, {"b.txt", "b 1"}, {"c.txt", "c 1"}};
    const std::vector<fixtures::ZipItem> items = {
        {"Tarvix2", "program 2"}, {"a.txt", "a 2"}, {"b.txt", "b 2"}, {"c.txt", "c 2"}, {"d.txt", "d 2"}};
    const std::string pack = dir + "/prog.zip";
    fixtures::Write(pack, fixtures::MakeZip(items));
    Lay(target, oldSet);

    // The fourth rename into place fails; then the undo's first rename back fails.
    int renames = 0;
    // The hook sees each install step. A nonzero return makes that step fail with the given errno.
    SetInstallStepHook(
        [&](const InstallStep& s)
        {
            if (std::string(s.op) != "rename")
                return 0;
            ++renames;
            // Rename 4 fails during the forward pass. Rename 5, the undo's first move back, fails
            // as well, so neither direction completes.
            return renames == 4 || renames == 5 ? EIO : 0;
        });
    StagedInstallResult r = InstallArchiveStaged(pack, target, {"prog.zip", "2.0", {"Tarvix2"}});
    SetInstallStepHook(nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.undoFailed);
    // The error points to the backup folder that still holds the moved-out files.
    EXPECT_NE(r.error.find(".tarvix-backup"), std::string::npos) << r.error;
    EXPECT_TRUE(HasPendingInstall(target));
    // Every old file is in place or in the backup.
    for (const auto& [rel, bytes] : oldSet)
    {
        std::string inPlace = fixtures::Read(target + "/" + rel);
        std::string backedUp = fixtures::Read(target + "/" + kBackupFolder + "/" + rel);
        EXPECT_TRUE(inPlace == bytes || backedUp == bytes) << rel;
    }
    // Another install does not touch the folder while the journal is pending and cannot be undone.
    SetInstallStepHook([](const InstallStep& s) { return std::string(s.op) == "rename" ? EIO : 0; });
    StagedInstallResult again = InstallArchiveStaged(pack, target);
    SetInstallStepHook(nullptr);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.undoFailed);
    EXPECT_TRUE(HasPendingInstall(target));

    // The next start puts the old set back.
    RecoveryResult rec = RecoverInstall(target);
    EXPECT_EQ(rec.kind, RecoveryKind::RolledBack) << rec.error;
    EXPECT_EQ(rec.pack, "prog.zip");
    EXPECT_EQ(Snapshot(target), oldSet);
}

TEST(JournalTest, PacksWithTheInstallersOwnNamesAreRefused)
{
    const std::string dir = fixtures::TempDir("journal-reserved");
    const std::string target = dir + "/program";
    const Files oldSet = {{"res/", ""}, {"res/readme.txt", "old"}};
    // The installer's reserved names, as a top-level path in another case or with backslashes.
    // Each is paired with a normal item.
    for (const std::string name : {".tarvix-staging/res/readme.txt", ".TARVIX-backup/res/readme.txt",
                                   ".tarvix-journal", ".tarvix-staging\\res\\readme.txt"})
    {
        Lay(target, oldSet);
        const std::string pack = dir + "/decoy.zip";
        fixtures::Write(pack, fixtures::MakeZip({{name, "decoy"}, {"res/readme.txt", "real"}}));
        StagedInstallResult r = InstallArchiveStaged(pack, target);
        // One reserved name refuses the whole pack: the normal item does not go in either.
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(Snapshot(target), oldSet) << name;
    }
    // Names are matched without regard to case, only at the top level and only with the leading
    // dot.
    EXPECT_TRUE(IsReservedInstallName(".Tarvix-Staging"));
    EXPECT_FALSE(IsReservedInstallName("res/.tarvix-staging"));
    EXPECT_FALSE(IsReservedInstallName("tarvix-staging/x"));
}
