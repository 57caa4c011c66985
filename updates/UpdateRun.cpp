/*
 * Performs the window-free steps of an update: choosing the server from the profile, fetching the
 * plan and its signature under size and time limits and verifying them, and downloading the
 * selected packs one after another into an emptied updates folder. DownloadSelection needs the
 * FetchedPlan that FetchPlan filled, because each downloaded pack is checked against plan.entries.
 * Progress and item states reach the caller only through the DownloadEvents callbacks.
 * Cancellation is read from the shared atomic flag before each pack and after each attempt.
 */
#include "updates/UpdateRun.h"

#include "updates/UpdateInstall.h"
#include "updates/UpdateIntegrity.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/registry.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace updates
{
void LowerThreadPriority()
{
    // SCHED_IDLE requires a static priority of 0, hence the zeroed parameter.
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    // Linux keeps a nice value per thread.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
}

namespace
{
// Caps on the plan (4 MiB) and the signature (64 KiB), passed to the download as maxBytes.
constexpr int64_t kPlanLimit = 4 * 1024 * 1024;
constexpr int64_t kSignatureLimit = 64 * 1024;
// The plan and its signature each within a minute, even from a server that
// sends a byte now and then.
constexpr long kPlanDeadlineSec = 60;
} // namespace

std::string ChooseServer(const std::string& defaultServer)
{
    // Any non-zero value picks the default server; otherwise the alternative one is used, and an
    // empty value is then refused by FetchPlan.
    if (registry::GetProfileInt("", "UseDefaultUpdateServer", 0) != 0)
        return defaultServer;
    return registry::GetProfileString("", "AlternativeUpdateServer", "");
}

bool FetchPlan(const std::string& server, FetchedPlan& plan, std::string& error,
               const DownloadOptions& options)
{
    // Reset first, so nothing from an earlier call survives in text, signature, entries or
    // rejected.
    plan = FetchedPlan{};
    if (TrimSpace(server).empty())
    {
        error = "не задан сервер обновлений";
        return false;
    }
    DownloadOptions o = options;
    o.maxBytes = kPlanLimit;
    // A caller's positive deadline is kept; only zero or a negative value falls back to 60
    // seconds.
    if (o.deadlineSec <= 0)
        o.deadlineSec = kPlanDeadlineSec;
    DownloadResult r = DownloadText(server + "/" + kPlanFileName, plan.text, o);
    if (!r.ok())
    {
        error = "не удалось загрузить план обновлений: " + r.error;
        return false;
    }
    // The signature reuses the same options with the smaller cap.
    o.maxBytes = kSignatureLimit;
    r = DownloadText(server + "/" + kPlanSignatureFileName, plan.signature, o);
    if (!r.ok())
    {
        error = "не удалось загрузить подпись плана обновлений: " + r.error;
        return false;
    }
    // rejected is set only here, so a failed download above leaves it false; the caller uses it to
    // tell a bad plan from an unreachable server.
    plan.rejected = !ReadSignedPlan(plan.text, plan.signature, plan.entries, error);
    return !plan.rejected;
}

int DownloadSelection(const std::string& server, const std::string& updatesFolder, const FetchedPlan& plan,
                      const std::vector<UpdatePlanEntry>& selected, const std::atomic<bool>& cancel,
                      const DownloadEvents& events, std::vector<UpdatePlanEntry>& downloadedDatasets,
                      std::string& error, const DownloadOptions& options)
{
    paths::MakeDirectories(updatesFolder);
    // Old files are deleted before the plan copy is written, so the folder holds only this run's
    // plan and packs.
    DeleteFilesInFolder(updatesFolder);
    if (!SavePlanCopy(updatesFolder, plan.text, plan.signature))
    {
        error = "не удалось записать в папку обновлений";
        return kOutcomeLocalFile;
    }
    // Bytes of packs that passed verification. Progress reports committed plus the current pack's
    // bytes, so a restarted pack drops the shown total back to committed.
    int64_t committed = 0;
    for (size_t i = 0; i < selected.size(); ++i)
    {
        const UpdatePlanEntry& e = selected[i];
        if (cancel.load())
            return kOutcomeCancelled;
        if (events.itemState)
            events.itemState(i, 1);
        const std::string local = paths::Join(updatesFolder, paths::FromText(e.fileName));
        DownloadResult r;
        for (int attempt = 0;; ++attempt)
        {
            r = DownloadPack(
                server + "/" + e.fileName, local, e.size, &cancel,
                [&](int64_t bytes)
                {
                    if (events.progress)
                        events.progress(committed + bytes);
                },
                options);
            // Only stalls are retried: with kStallRestarts = 3 a pack gets at most four attempts
            // (0 to 3), and a cancel ends the retries at once.
            if (!r.stalled || attempt == kStallRestarts || cancel.load())
                break;
            if (events.progress)
                events.progress(committed);
            if (events.itemState)
                events.itemState(i, 1);
        }
        // r holds the last attempt; the restart note is added only when a Failed result also has
        // stalled set.
        switch (r.status)
        {
        case DownloadStatus::Ok:
            break;
        case DownloadStatus::Cancelled:
            return kOutcomeCancelled;
        case DownloadStatus::LocalFile:
            error = e.fileName + ": " + r.error;
            return kOutcomeLocalFile;
        case DownloadStatus::TooLong:
            error = e.fileName + ": " + r.error;
            return kOutcomeTooLong;
        case DownloadStatus::Failed:
            error = e.fileName + ": " + r.error;
            if (r.stalled)
                error += " (загрузка начиналась заново " + std::to_string(kStallRestarts) + " раза)";
            return kOutcomeInternet;
        }
        std::string hashError;
        // The pack is checked against all entries of the signed plan; on a mismatch the file is
        // removed and the run ends.
        if (!VerifyPack(local, plan.entries, hashError))
        {
            paths::RemoveFile(local);
            error = hashError;
            return kOutcomeInternet;
        }
        committed += r.bytes;
        if (events.itemState)
            events.itemState(i, 2);
        // Only the exact type text "dataset" counts here.
        if (e.type == "dataset")
            downloadedDatasets.push_back(e);
    }
    return kOutcomeComplete;
}
} // namespace updates
