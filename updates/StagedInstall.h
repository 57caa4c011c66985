#pragma once
// All-or-nothing installation of a zip archive into a folder, as a journaled
// transaction that survives a kill or a power cut at any point:
//  1. every item is extracted into a staging folder inside the target and
//     written to disk; nothing of the target has changed yet;
//  2. a journal naming every folder to make and every file to move is
//     written and synced before the first change;
//  3. the files the pack replaces are linked into a backup folder (they stay
//     in place), the backup is synced;
//  4. each new file is renamed over its target, which is never missing;
//  5. the folders are synced, the journal is marked done, staging, backup
//     and journal are removed.
// Each step is idempotent: whoever finds a journal (the next install, the
// applier's or the program's start) finishes it from a complete staging
// folder or undoes it from the backup, so the target holds the old or the
// new set of files. A backup is removed only when it holds nothing that has
// not been put back.
#include <functional>
#include <string>
#include <vector>

namespace updates
{
// Names of the installer's own entries inside the target.
constexpr const char* kStagingFolder = ".tarvix-staging";
constexpr const char* kBackupFolder = ".tarvix-backup";
constexpr const char* kJournalFile = ".tarvix-journal";

// True when the first component of a relative item name is one of the
// installer's own names (anything beginning ".tarvix-", any case).
bool IsReservedInstallName(const std::string& rel);

struct StagedInstallOptions
{
    std::string pack;                   // recorded in the journal, for the messages of a recovery
    std::string version;                // likewise
    std::vector<std::string> movedLast; // relative files moved after all others (the program itself)
    int retryDelayMs = 0;               // a failed item is extracted once more after this pause (0: not)
};

struct StagedInstallResult
{
    bool ok = false;
    bool undoFailed = false; // the target may hold new files: the journal is kept for the next start
    std::string error;
    std::vector<std::string> files; // installed files, relative, "/" separators
};

// Finishes or undoes an install left behind in the target first; fails when
// that does not succeed.
StagedInstallResult InstallArchiveStaged(const std::string& archivePath, const std::string& targetDir,
                                         const StagedInstallOptions& options = {});

enum class RecoveryKind
{
    None,       // no install was left behind
    Finished,   // the interrupted install was completed: the new set is in place
    RolledBack, // it was undone: the old set is back
    Failed,     // neither: the journal, staging and backup are kept for the next try
};

struct RecoveryResult
{
    RecoveryKind kind = RecoveryKind::None;
    std::string pack, version; // as the journal names them
    std::string error;
};

// Finishes or undoes an install left behind in the target.
RecoveryResult RecoverInstall(const std::string& targetDir);
// True while a journal lies in the target.
bool HasPendingInstall(const std::string& targetDir);

// The user's text for an errno value (the system's own texts are English).
std::string SystemErrorText(int error);

// Fault injection for tests: called before every change of the target
// (step counts from 0 over one install or recovery); a non-zero result
// fails that change with that errno value.
struct InstallStep
{
    int index = 0;
    const char* op = ""; // "mkdir", "link", "rename", "unlink", "rmdir"
    std::string path;
};
void SetInstallStepHook(std::function<int(const InstallStep&)> hook);
// For tests: called before each extraction of an item into the staging
// folder (attempt 0, then 1 for the retry), with the item's path there.
void SetExtractAttemptHook(std::function<void(const std::string& stagedPath, int attempt)> hook);
} // namespace updates
