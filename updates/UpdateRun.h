#pragma once
// One update run without windows: fetch and verify the plan, download the
// chosen packs into the updates folder. The check, the selection dialog and
// its worker are thin over these.
#include "updates/UpdateDownload.h"
#include "updates/UpdatePlan.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace updates
{
// The base URL by the profile: "UseDefaultUpdateServer" chooses the default
// server (from the settings record) or "AlternativeUpdateServer".
std::string ChooseServer(const std::string& defaultServer);

struct FetchedPlan
{
    std::string text;
    std::string signature;
    std::vector<UpdatePlanEntry> entries;
    bool rejected = false; // it came, but failed its checks (not a connection failure)
};

// What an update check hands to the GUI thread.
struct UpdateCheckResult
{
    bool ok = false;
    FetchedPlan plan;
    std::string error;
};

// Downloads "UpdatePlan.txt" and its signature from the server and checks
// them. False with a message when the plan cannot be used.
bool FetchPlan(const std::string& server, FetchedPlan& plan, std::string& error,
               const DownloadOptions& options = {});

// Lowers the calling thread to idle priority (SCHED_IDLE, nice 19): a
// download never competes with the program's own work.
void LowerThreadPriority();

// Outcomes of a download run, as the installation reads them.
enum DownloadOutcome
{
    kOutcomeNone = 0,
    kOutcomeComplete = 1,
    kOutcomeCancelled = 2,
    kOutcomeInternet = 3,
    kOutcomeLocalFile = 4,
    kOutcomeTooLong = 5,
};

struct DownloadEvents
{
    std::function<void(size_t index, int state)> itemState; // 1 started, 2 done
    std::function<void(int64_t loaded)> progress;           // bytes of the run so far
};

// How often a pack whose transfer stalled is started again from its beginning.
constexpr int kStallRestarts = 3;

// Empties the updates folder, keeps the plan there, downloads each selected
// pack and checks its SHA-256. A pack whose transfer stalls starts again
// from its beginning (itemState 1 again, progress back to the finished
// packs), at most kStallRestarts times. Finished dataset packs ("dataset")
// are added to downloadedDatasets. A pack that fails is removed; earlier
// ones stay.
int DownloadSelection(const std::string& server, const std::string& updatesFolder, const FetchedPlan& plan,
                      const std::vector<UpdatePlanEntry>& selected, const std::atomic<bool>& cancel,
                      const DownloadEvents& events, std::vector<UpdatePlanEntry>& downloadedDatasets,
                      std::string& error, const DownloadOptions& options = {});
} // namespace updates
