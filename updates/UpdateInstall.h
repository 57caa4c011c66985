#pragma once
// Installation of downloaded packs, without windows: dataset packs from the
// updates folder into the data folder, and the result the applier leaves for
// the program's next start. The view's operations come in as callbacks.
#include "core/Records.h"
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
// the profile only after it is installed, and empties the folder.
InstallReport InstallDatasetPacks(DatasetInstallContext& ctx);

// Keeps the verified plan and its signature beside the packs, for the
// installers that check the packs again.
bool SavePlanCopy(const std::string& updatesFolder, const std::string& plan, const std::string& signature);

// The applier's result: one line per pack, "ok#<file>#<version>" or
// "failed#<file>#<reason>".
struct ApplierOutcome
{
    bool ok = false;
    std::string pack;
    std::string text; // version when ok, reason otherwise
};
std::string FormatApplierResult(const std::vector<ApplierOutcome>& outcomes);
std::vector<ApplierOutcome> ParseApplierResult(const std::string& text);
// At start: reads and removes the result file of the common data folder,
// writes "AppVersion" for an applied program pack, and gives the texts of the
// packs that failed.
std::vector<std::string> TakeApplierResult(const std::string& commonDataFolder);
} // namespace updates
