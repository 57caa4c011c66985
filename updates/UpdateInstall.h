#pragma once
// Installation of downloaded packs, without windows: dataset packs from the
// updates folder into the data folder, and the result the applier leaves for
// the program's next start. The view's operations come in as callbacks.
#include "core/Records.h"
#include "updates/StagedInstall.h"
#include "updates/UpdatePlan.h"

#include <functional>
#include <string>
#include <vector>

namespace updates
{
constexpr const char* kDatasetPackExtension = "t2data";
constexpr const char* kApplierResultFile = "RechargerResult.txt";
constexpr const char* kUnpackerName = "Bundlespread";
constexpr const char* kApplierName = "Tarvix2Recharger";
constexpr const char* kProgramMutex = "Tarvix2Mutex";
// The captions of the update messages: the update run's (plan, applier), and
// the dataset packs' (the application's name).
constexpr const char* kProgramCaption = "TarVix";
constexpr const char* kPackCaption = "Tarvix2";

struct DatasetInstallContext
{
    std::vector<UpdatePackInfo>* packs = nullptr;
    std::vector<InstalledDataset>* datasets = nullptr;
    int activeDataset = -1;
    bool startupDone = false; // false at start-up: nothing is open yet
    std::string updatesFolder;
    std::string dataFolder;    // the program folder's "data"
    std::string programFolder; // where the outside unpacker lies and runs
    std::function<void()> deactivate, activate, fillDatasetList;
};

struct InstallReport
{
    std::vector<std::string> installed; // pack file names
    std::vector<std::string> errors;    // one clear text per refused or failed pack
};

// True when the file's first two bytes are "PK" (any case).
bool IsZipFile(const std::string& path);

// Installs every "*.t2data" of the updates folder that matches the signed
// plan kept beside it, records each pack and its datasets in the lists and
// the profile only after it is installed, and empties the folder. While an
// install cut short is pending in the program or the data folder, nothing is
// installed and the folder is kept; it is kept too when the profile did not
// take the lists (an error says so).
InstallReport InstallDatasetPacks(DatasetInstallContext& ctx);

// Keeps the verified plan and its signature beside the packs, for the
// installers that check the packs again.
bool SavePlanCopy(const std::string& updatesFolder, const std::string& plan, const std::string& signature);

// The version this program and its applier were built as.
std::string BuiltAppVersion();
// The version of the installed program, the floor for program packs: the
// built version, or the machine-wide "AppVersion" the installation recorded
// when that is newer. Never the profile's.
std::string InstalledAppVersion();

// The applier's result: one line per pack or recovered install,
// "<kind>#<file>#<text>", where the text is the version for "ok" and
// "finished", the reason otherwise. Each run of the applier adds its lines.
struct ApplierOutcome
{
    enum Kind
    {
        Installed,  // "ok"
        Failed,     // "failed": nothing changed
        Finished,   // "finished": an install cut short was completed
        RolledBack, // "undone": it was undone, the old files are back
        Kept,       // "kept": neither; its journal and backup wait for the next start
    } kind = Failed;
    std::string pack;
    std::string text;
    bool dataset = false; // of the data folder, not the program's ("data-" before the kind)
};
std::string FormatApplierResult(const std::vector<ApplierOutcome>& outcomes);
std::vector<ApplierOutcome> ParseApplierResult(const std::string& text);
bool AppendApplierResult(const std::string& commonDataFolder, const std::vector<ApplierOutcome>& outcomes);
// The outcome as the user reads it.
std::string OutcomeMessage(const ApplierOutcome& outcome);
ApplierOutcome RecoveryOutcome(const RecoveryResult& result, bool dataset);

// The applier's install of one program pack into the program folder: only
// when the signed plan kept beside it lists it with a matching SHA-256 and it
// is not older than the installed program. It is verified and extracted
// through one open file; an item that fails is extracted once more after
// kApplierRetryDelayMs. The pack is deleted once installed.
constexpr int kApplierRetryDelayMs = 1000;
ApplierOutcome ApplyProgramPack(const std::string& packPath, const std::string& programFolder);

// At start: reads and removes the result file of the common data folder,
// writes "AppVersion" for an applied program pack, and gives the messages
// for the user.
struct ApplierReport
{
    std::vector<std::string> messages;
    bool failed = false; // something was not installed or not put back
};
ApplierReport TakeApplierResult(const std::string& commonDataFolder);

// First thing at the program's start: finishes or undoes installs cut short
// in the program folder and its data folder, and records each outcome for
// the messages of TakeApplierResult. True when files of the program folder
// were put in place: the running program is then the old one and starts
// itself again.
bool RecoverInterruptedInstalls(const std::string& programFolder, const std::string& commonDataFolder);
} // namespace updates
