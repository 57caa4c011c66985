/*
 * Installs dataset packs from the updates folder, and carries the applier's outcomes from one run
 * to the program's next start. InstallDatasetPacks reads the saved signed plan once. For each pack
 * it opens one descriptor and verifies name and SHA-256 through it, then refuses a pack that is
 * not a dataset pack or is older than what is installed. A pack that passes is installed through
 * the staged zip installer or the outside unpacker, and the profile lists are rewritten after
 * every pack. The applier side writes "<kind>#<pack>#<text>" lines to a result file in the common
 * data folder, and TakeApplierResult reads and removes that file at start.
 */
#include "updates/UpdateInstall.h"

#include "updates/StagedInstall.h"
#include "updates/UpdateDecisions.h"
#include "updates/UpdateIntegrity.h"
#include "updates/ZipLayer.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

namespace updates
{
namespace
{
// False when the profile did not take them: the datasets would be gone from
// the list at the next start.
bool WriteLists(const DatasetInstallContext& ctx)
{
    // Each list is written whatever the other's result: the datasets write is kept in a local, and
    // the packs write stands before the && so short-circuiting cannot skip it.
    const bool datasets =
        registry::WriteProfileString("", "InstalledDatasets", FormatInstalledDatasets(*ctx.datasets));
    return registry::WriteProfileString("", "InstalledUpdatePacks", FormatInstalledPacks(*ctx.packs)) &&
           datasets;
}

// "PK", any case.
bool IsZipHead(const std::string& head)
{
    // Exactly two bytes must have been read, so a file of one byte or none is never taken as a
    // zip.
    return head.size() == 2 && (head[0] == 'P' || head[0] == 'p') && (head[1] == 'K' || head[1] == 'k');
}

// Runs an optional view callback; an empty std::function is skipped rather than throwing
// bad_function_call.
void Call(const std::function<void()>& f)
{
    if (f)
        f();
}

// A dataset pack is no older than what it replaces: the installed pack of its
// id and the datasets that came with it. False with a message otherwise.
bool NotOlderThanInstalled(const DatasetInstallContext& ctx, const UpdatePlanEntry& entry, std::string& error)
{
    // Gathers every version recorded under this pack id: the pack list's version and each
    // dataset's date. The entry must not compare below any of them.
    const std::string packId = PackIdOf(entry.fileName);
    std::vector<std::string> installed;
    for (const UpdatePackInfo& p : *ctx.packs)
        if (p.id == packId)
            installed.push_back(p.version);
    for (const InstalledDataset& d : *ctx.datasets)
        if (d.updatePackId == packId)
            installed.push_back(d.dataDate);
    // Only a strictly older version is refused (< 0), so the same version can be installed again.
    for (const std::string& version : installed)
        if (CompareVersions(entry.datasetVersion, version) < 0)
        {
            error = "пакет " + entry.fileName + ": данные от " + entry.datasetVersion +
                    " старее установленных (от " + version + ")";
            return false;
        }
    return true;
}

// The same for each dataset the pack brings, by its dataset id.
bool RecordsNotOlderThanInstalled(const DatasetInstallContext& ctx,
                                  const std::vector<InstalledDataset>& records, std::string& error)
{
    // Each record the pack brings is compared with every installed dataset of the same id; a
    // dataset id the list does not hold yet always passes.
    for (const InstalledDataset& r : records)
        for (const InstalledDataset& d : *ctx.datasets)
            if (d.datasetId == r.datasetId && CompareVersions(r.dataDate, d.dataDate) < 0)
            {
                error = "набор данных «" + r.displayName + "» от " + r.dataDate +
                        " старее установленного (от " + d.dataDate + ")";
                return false;
            }
    return true;
}

// Installs one verified pack; false with a message when nothing changed.
bool InstallZipPack(DatasetInstallContext& ctx, const OpenPack& pack, std::string& error)
{
    // The archive is read through the verified descriptor's /proc path, not the folder path, so it
    // is the file whose hash VerifyPack checked.
    UnzipHandle* zip = OpenZipArchive(pack.ProcPath(), nullptr);
    if (!zip)
    {
        error = "не является архивом zip";
        return false;
    }
    std::string comment;
    // A failed comment read and a comment without records both end as a damaged file, before any
    // file, list or open dataset is touched.
    uint32_t rc = GetZipComment(zip, comment);
    CloseZipArchive(zip);
    std::vector<InstalledDataset> records =
        rc == ZipOk ? ParseDatasetInfo(comment) : std::vector<InstalledDataset>{};
    if (records.empty())
    {
        error = "Поврежденный файл";
        return false;
    }
    // Checked before any deactivation, so a refused pack leaves the open dataset as it was.
    if (!RecordsNotOlderThanInstalled(ctx, records, error))
        return false;
    bool replacesActive = false;
    // The view is asked to let go only after start-up, with an in-range active index, and when the
    // pack brings a record with the active dataset's id.
    if (ctx.startupDone && ctx.activeDataset >= 0 && size_t(ctx.activeDataset) < ctx.datasets->size())
        for (const InstalledDataset& r : records)
            if (r.datasetId == (*ctx.datasets)[size_t(ctx.activeDataset)].datasetId)
                replacesActive = true;
    // The open dataset lets go of its files before any of them is replaced.
    if (replacesActive)
        Call(ctx.deactivate);
    StagedInstallOptions options;
    options.pack = pack.Name();
    StagedInstallResult staged = InstallArchiveStaged(pack.ProcPath(), ctx.dataFolder, options);
    // Records are merged only after a good staged install, but the dataset is activated again
    // either way, so a failed install reopens it on its old files.
    if (staged.ok)
        MergeDatasetInfo(*ctx.datasets, ctx.activeDataset, records);
    if (replacesActive)
        Call(ctx.activate);
    if (!staged.ok)
    {
        error = staged.error;
        return false;
    }
    return true;
}

bool InstallOtherPack(DatasetInstallContext& ctx, const OpenPack& pack, std::string& error)
{
    // The unpacker reports what it installed in this file. An old copy is removed first so that an
    // earlier run's records are never taken as this pack's.
    const std::string infoPath = paths::Join(ctx.programFolder, "DatasetInfo.txt");
    paths::RemoveFile(infoPath);
    // The unpacker may write any dataset: the open one lets go first.
    bool deactivated = ctx.startupDone && ctx.activeDataset >= 0;
    if (deactivated)
        Call(ctx.deactivate);
    process::StartInfo start;
    start.program = kUnpackerName;
    // The unpacker reads the verified open file, which it inherits under the
    // same number: a file put at the pack's path after the check is never read.
    start.args = {pack.ProcPath() + "#" + ctx.dataFolder};
    start.inheritFds = {pack.Fd()};
    start.workDir = ctx.programFolder;
    start.firstDir = ctx.programFolder;
    process::CProcess unpacker;
    // Success needs all three: the process started, exited normally, and returned 0.
    bool ran = unpacker.Start(start) && unpacker.Wait() == process::CProcess::WaitResult::Exited &&
               unpacker.ExitCode() == 0;
    // The info file is read only after a successful run and is removed in every case; no records
    // means the pack failed even when the unpacker returned 0.
    std::vector<InstalledDataset> records =
        ran ? ParseDatasetInfo(ReadFileToString(infoPath)) : std::vector<InstalledDataset>{};
    paths::RemoveFile(infoPath);
    if (!records.empty())
        MergeDatasetInfo(*ctx.datasets, ctx.activeDataset, records);
    if (deactivated)
        Call(ctx.activate);
    if (!ran)
    {
        error = "не распакован: программа распаковки " + std::string(kUnpackerName) + " не сработала";
        return false;
    }
    if (records.empty())
    {
        error = "не содержит сведений о наборах данных";
        return false;
    }
    return true;
}
} // namespace

// Uses the installers' own open, so a symlink, a non-regular file or a file of another owner is
// never reported as a zip.
bool IsZipFile(const std::string& path)
{
    OpenPack pack;
    std::string error;
    return pack.Open(path, error) && IsZipHead(pack.Head(2));
}

InstallReport InstallDatasetPacks(DatasetInstallContext& ctx)
{
    InstallReport report;
    // The packs and their plan stay until an install cut short is done with.
    if (HasPendingInstall(ctx.programFolder) || HasPendingInstall(ctx.dataFolder))
    {
        report.errors.push_back(
            "прерванная установка обновления ещё не завершена; загруженные пакеты сохранены");
        return report;
    }
    // Without a usable updates folder nothing is enumerated or deleted.
    if (std::string problem; !paths::EnsureOwnFolder(ctx.updatesFolder, &problem))
    {
        report.errors.push_back(problem + "; пакеты не установлены");
        return report;
    }
    std::vector<std::string> packs;
    bool listsWritten = true;
    EnumerateFolder(ctx.updatesFolder, kDatasetPackExtension,
                    [&](const std::string& path) { packs.push_back(path); });
    if (!packs.empty())
    {
        std::vector<UpdatePlanEntry> plan;
        std::string planError;
        // The saved plan is read once for all packs without the serial check. When it fails, its
        // message becomes every pack's error.
        bool planOk = ReadSignedPlanCopy(ctx.updatesFolder, plan, planError);
        for (const std::string& path : packs)
        {
            const std::string name = paths::ToText(paths::FileName(path)); // as the plan names it
            std::string error = planError;
            OpenPack pack;
            // Open runs only when the plan was read; VerifyPack then finds the entry by name and
            // hashes through the same descriptor the installer later uses.
            const UpdatePlanEntry* entry =
                planOk && pack.Open(path, error) ? VerifyPack(pack, plan, error) : nullptr;
            // A verified pack of any type but "dataset" is refused here.
            if (entry && entry->type != "dataset")
            {
                error = "пакет " + name + " не является пакетом данных";
                entry = nullptr;
            }
            if (entry && !NotOlderThanInstalled(ctx, *entry, error))
                entry = nullptr;
            if (!entry)
            {
                report.errors.push_back(error);
                continue;
            }
            // The head picks the installer: "PK" in either case goes to the zip path, anything
            // else to the outside unpacker.
            bool ok = IsZipHead(pack.Head(2)) ? InstallZipPack(ctx, pack, error)
                                              : InstallOtherPack(ctx, pack, error);
            if (ok)
            {
                // The pack enters the installed list only after its install succeeded.
                RecordInstalledPack(*ctx.packs, *entry);
                report.installed.push_back(name);
            }
            else
                report.errors.push_back("пакет " + name + ": " + error);
            // The lists are written after every pack, failed or not. The profile error is reported
            // once however many writes fail, and a single failure keeps the packs.
            if (!WriteLists(ctx) && listsWritten)
            {
                listsWritten = false;
                report.errors.push_back(
                    "список установленных наборов данных не сохранён: не удаётся записать "
                    "файл настроек " +
                    registry::HiveFile(registry::Hive::CurrentUser) +
                    "; загруженные пакеты сохранены до следующего запуска");
            }
            Call(ctx.fillDatasetList);
        }
    }
    // A dataset install that could not be undone, or whose lists the profile
    // did not take, keeps the packs for the next start.
    if (listsWritten && !HasPendingInstall(ctx.dataFolder))
        DeleteFilesInFolder(ctx.updatesFolder);
    return report;
}

bool SavePlanCopy(const std::string& updatesFolder, const std::string& plan, const std::string& signature)
{
    // The plan is written before its signature. If the second write fails, the folder holds a plan
    // whose signature does not match, and ReadSignedPlanCopy refuses it.
    return paths::WriteFileAtomic(paths::Join(updatesFolder, kPlanFileName), plan) &&
           paths::WriteFileAtomic(paths::Join(updatesFolder, kPlanSignatureFileName), signature);
}

namespace
{
// Indexed by ApplierOutcome::Kind: Format uses the kind as index and Parse turns the found
// position back into a kind, so the two orders must stay the same.
const char* const kKindNames[] = {"ok", "failed", "finished", "undone", "kept"};
} // namespace

std::string BuiltAppVersion()
{
    return TARVIX_APP_VERSION;
}

std::string InstalledAppVersion()
{
    // The profile's "AppVersion" is only what a user's start recorded: a new,
    // reset or edited profile must not let an older program in.
    std::string version = BuiltAppVersion(), machine;
    registry::Key key;
    if (key.Open(registry::Hive::LocalMachine, kMachineKey, registry::Access::Read) == registry::Status::Ok &&
        key.QueryString("AppVersion", machine) == registry::Status::Ok &&
        CompareVersions(machine, version) > 0)
        version = machine;
    return version;
}

std::string FormatApplierResult(const std::vector<ApplierOutcome>& outcomes)
{
    std::string text;
    for (const ApplierOutcome& o : outcomes)
        text += std::string(o.dataset ? "data-" : "") + kKindNames[o.kind] + "#" + ProfileField(o.pack) +
                "#" + ProfileField(o.text) + "\n";
    return text;
}

std::vector<ApplierOutcome> ParseApplierResult(const std::string& text)
{
    std::vector<ApplierOutcome> outcomes;
    std::vector<std::string> lines;
    SplitString(text, "\n", lines);
    for (const std::string& line : lines)
    {
        std::vector<std::string> f;
        SplitString(line, "#", f);
        // A line that does not split into exactly three fields, or whose kind is not in the table,
        // is skipped without an error.
        if (f.size() != 3)
            continue;
        ApplierOutcome o;
        std::string kind = f[0];
        if (kind.rfind("data-", 0) == 0)
        {
            o.dataset = true;
            // Drops the five-character "data-" before the table lookup.
            kind = kind.substr(5);
        }
        auto it = std::find(std::begin(kKindNames), std::end(kKindNames), kind);
        if (it == std::end(kKindNames))
            continue;
        o.kind = ApplierOutcome::Kind(it - std::begin(kKindNames));
        o.pack = f[1];
        o.text = f[2];
        outcomes.push_back(o);
    }
    return outcomes;
}

bool AppendApplierResult(const std::string& commonDataFolder, const std::vector<ApplierOutcome>& outcomes)
{
    const std::string path = paths::Join(commonDataFolder, kApplierResultFile);
    std::string text;
    // The read's result is not checked: the new lines go after whatever text it left, so earlier
    // runs' lines come first.
    paths::ReadFile(path, text);
    return paths::WriteFileAtomic(path, text + FormatApplierResult(outcomes), 0600);
}

ApplierOutcome RecoveryOutcome(const RecoveryResult& result, bool dataset)
{
    ApplierOutcome o;
    o.dataset = dataset;
    o.pack = result.pack;
    // Finished carries the version; every other kind falls to Kept with the recovery error as its
    // text.
    switch (result.kind)
    {
    case RecoveryKind::Finished:
        o.kind = ApplierOutcome::Finished;
        o.text = result.version;
        break;
    case RecoveryKind::RolledBack:
        o.kind = ApplierOutcome::RolledBack;
        break;
    default:
        o.kind = ApplierOutcome::Kept;
        o.text = result.error;
        break;
    }
    return o;
}

ApplierOutcome ApplyProgramPack(const std::string& packPath, const std::string& programFolder)
{
    // The outcome's kind starts as Failed, so each early return below reports a failure with its
    // text.
    ApplierOutcome outcome;
    outcome.pack = paths::ToText(paths::FileName(packPath)); // as the plan and the messages name it
    if (!IsBareFileName(outcome.pack))
    {
        outcome.text = "недопустимое имя пакета";
        return outcome;
    }
    std::vector<UpdatePlanEntry> plan;
    // The plan is read from the pack's own folder, without the serial check.
    if (!ReadSignedPlanCopy(paths::Directory(packPath), plan, outcome.text))
        return outcome;
    OpenPack pack;
    if (!pack.Open(packPath, outcome.text))
        return outcome;
    const UpdatePlanEntry* entry = VerifyPack(pack, plan, outcome.text);
    if (!entry)
        return outcome;
    if (entry->type != "application")
    {
        outcome.text = "пакет " + outcome.pack + " не является пакетом программы";
        return outcome;
    }
    const std::string installed = InstalledAppVersion();
    // An equal version passes; only a strictly older one than the installed floor is refused.
    if (CompareVersions(entry->applicationVersion, installed) < 0)
    {
        outcome.text = "версия " + entry->applicationVersion + " пакета " + outcome.pack +
                       " старее установленной версии " + installed;
        return outcome;
    }
    StagedInstallOptions options;
    options.pack = outcome.pack;
    options.version = entry->applicationVersion;
    options.movedLast = {"Tarvix2"};
    options.retryDelayMs = kApplierRetryDelayMs;
    StagedInstallResult staged = InstallArchiveStaged(pack.ProcPath(), programFolder, options);
    if (!staged.ok)
    {
        outcome.text = staged.error;
        return outcome;
    }
    // The descriptor is closed before the pack is deleted; on any failure above the pack stays in
    // place.
    pack.Close();
    paths::RemoveFile(packPath);
    outcome.kind = ApplierOutcome::Installed;
    outcome.text = entry->applicationVersion;
    return outcome;
}

std::string OutcomeMessage(const ApplierOutcome& o)
{
    const std::string what = o.dataset ? "набора данных" : "программы";
    const std::string pack = o.pack.empty() ? "" : " (" + o.pack + ")";
    switch (o.kind)
    {
    case ApplierOutcome::Installed:
        return "Обновление " + what + pack + " установлено" + (o.text.empty() ? "" : ", версия " + o.text) +
               ".";
    case ApplierOutcome::Failed:
        return "Обновление " + what + pack + " не установлено: " + o.text + ".";
    case ApplierOutcome::Finished:
        return "Прерванная установка обновления " + what + pack + " завершена: установлены новые файлы" +
               (o.text.empty() ? std::string() : ", версия " + o.text) + ".";
    case ApplierOutcome::RolledBack:
        return "Прерванная установка обновления " + what + pack + " отменена: восстановлены прежние файлы.";
    case ApplierOutcome::Kept:
        return "Прерванную установку обновления " + what + pack +
               " не удалось ни завершить, ни отменить: " + o.text +
               ". Прежние файлы сохранены и будут восстановлены при следующем запуске.";
    }
    // Reached only for a kind value outside the enum.
    return std::string();
}

ApplierReport TakeApplierResult(const std::string& commonDataFolder)
{
    ApplierReport report;
    const std::string path = paths::Join(commonDataFolder, kApplierResultFile);
    std::string text;
    if (!paths::ReadFile(path, text))
        return report;
    // The file is removed right after it is read, before parsing, so each outcome is reported at
    // most once.
    paths::RemoveFile(path);
    for (const ApplierOutcome& o : ParseApplierResult(text))
    {
        // Only program outcomes that installed, or finished with a version, set "AppVersion"; a
        // later line overwrites an earlier one.
        if ((o.kind == ApplierOutcome::Installed ||
             (o.kind == ApplierOutcome::Finished && !o.text.empty())) &&
            !o.dataset)
            registry::WriteProfileString("", "AppVersion", o.text);
        // Any Failed or Kept outcome marks the report failed.
        report.failed = report.failed || o.kind == ApplierOutcome::Failed || o.kind == ApplierOutcome::Kept;
        // An install that went through is told by the program itself.
        if (o.kind != ApplierOutcome::Installed)
            report.messages.push_back(OutcomeMessage(o));
    }
    return report;
}

bool RecoverInterruptedInstalls(const std::string& programFolder, const std::string& commonDataFolder)
{
    std::vector<ApplierOutcome> outcomes;
    RecoveryResult program = RecoverInstall(programFolder);
    if (program.kind != RecoveryKind::None)
        outcomes.push_back(RecoveryOutcome(program, false));
    // The data folder is recovered after the program folder, as the program folder's "data".
    RecoveryResult data = RecoverInstall(paths::Join(programFolder, "data"));
    if (data.kind != RecoveryKind::None)
        outcomes.push_back(RecoveryOutcome(data, true));
    if (!outcomes.empty())
        AppendApplierResult(commonDataFolder, outcomes);
    // Only the program folder's outcome counts here, and both finishing and rolling back put its
    // files in place; nothing is appended when neither folder had a pending install.
    return program.kind == RecoveryKind::Finished || program.kind == RecoveryKind::RolledBack;
}
} // namespace updates
