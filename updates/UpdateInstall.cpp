#include "updates/UpdateInstall.h"

#include "updates/StagedInstall.h"
#include "updates/UpdateDecisions.h"
#include "updates/UpdateIntegrity.h"
#include "updates/ZipLayer.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"

#include <cstdio>
#include <memory>

namespace updates
{
namespace
{
void WriteLists(const DatasetInstallContext& ctx)
{
    registry::WriteProfileString("", "InstalledDatasets", FormatInstalledDatasets(*ctx.datasets));
    registry::WriteProfileString("", "InstalledUpdatePacks", FormatInstalledPacks(*ctx.packs));
}

void Call(const std::function<void()>& f)
{
    if (f)
        f();
}

// Installs one verified pack; false with a message when nothing changed.
bool InstallZipPack(DatasetInstallContext& ctx, const std::string& path, std::string& error)
{
    UnzipHandle* zip = OpenZipArchive(path, nullptr);
    if (!zip)
    {
        error = "is not a readable zip archive";
        return false;
    }
    std::string comment;
    uint32_t rc = GetZipComment(zip, comment);
    CloseZipArchive(zip);
    std::vector<InstalledDataset> records =
        rc == ZipOk ? ParseDatasetInfo(comment) : std::vector<InstalledDataset>{};
    if (records.empty())
    {
        error = "carries no dataset information (damaged pack)";
        return false;
    }
    bool replacesActive = false;
    if (ctx.startupDone && ctx.activeDataset >= 0 && size_t(ctx.activeDataset) < ctx.datasets->size())
        for (const InstalledDataset& r : records)
            if (r.datasetId == (*ctx.datasets)[size_t(ctx.activeDataset)].datasetId)
                replacesActive = true;
    // The open dataset lets go of its files before any of them is replaced.
    if (replacesActive)
        Call(ctx.deactivate);
    StagedInstallResult staged = InstallArchiveStaged(path, ctx.dataFolder);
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

bool InstallOtherPack(DatasetInstallContext& ctx, const std::string& path, std::string& error)
{
    const std::string infoPath = paths::Join(ctx.programFolder, "DatasetInfo.txt");
    paths::RemoveFile(infoPath);
    // The unpacker may write any dataset: the open one lets go first.
    bool deactivated = ctx.startupDone && ctx.activeDataset >= 0;
    if (deactivated)
        Call(ctx.deactivate);
    process::StartInfo start;
    start.program = kUnpackerName;
    start.args = {paths::FromOs(paths::ToOs(path)) + "#" + ctx.dataFolder};
    start.workDir = ctx.programFolder;
    start.firstDir = ctx.programFolder;
    process::CProcess unpacker;
    bool ran = unpacker.Start(start) && unpacker.Wait() == process::CProcess::WaitResult::Exited &&
               unpacker.ExitCode() == 0;
    std::vector<InstalledDataset> records =
        ran ? ParseDatasetInfo(ReadFileToString(infoPath)) : std::vector<InstalledDataset>{};
    paths::RemoveFile(infoPath);
    if (!records.empty())
        MergeDatasetInfo(*ctx.datasets, ctx.activeDataset, records);
    if (deactivated)
        Call(ctx.activate);
    if (!ran)
    {
        error = "cannot be unpacked: the unpacker " + std::string(kUnpackerName) + " did not run";
        return false;
    }
    if (records.empty())
    {
        error = "brought no dataset information";
        return false;
    }
    return true;
}
} // namespace

bool IsZipFile(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(paths::ToOs(path).c_str(), "rb"), &std::fclose);
    char head[2];
    if (!f || std::fread(head, 1, 2, f.get()) != 2)
        return false;
    return (head[0] == 'P' || head[0] == 'p') && (head[1] == 'K' || head[1] == 'k');
}

InstallReport InstallDatasetPacks(DatasetInstallContext& ctx)
{
    InstallReport report;
    std::vector<std::string> packs;
    EnumerateFolder(ctx.updatesFolder, kDatasetPackExtension,
                    [&](const std::string& path) { packs.push_back(path); });
    if (!packs.empty())
    {
        std::vector<UpdatePlanEntry> plan;
        std::string planError;
        bool planOk = ReadSignedPlanCopy(ctx.updatesFolder, plan, planError);
        for (const std::string& path : packs)
        {
            const std::string name = paths::FileName(path);
            std::string error;
            const UpdatePlanEntry* entry = planOk ? VerifyPack(path, plan, error) : nullptr;
            if (!planOk)
                error = planError;
            else if (entry && entry->type != "dataset")
            {
                error = "the pack " + name + " is no dataset pack";
                entry = nullptr;
            }
            if (!entry)
            {
                report.errors.push_back(error);
                continue;
            }
            bool ok = IsZipFile(path) ? InstallZipPack(ctx, path, error) : InstallOtherPack(ctx, path, error);
            if (ok)
            {
                RecordInstalledPack(*ctx.packs, *entry);
                report.installed.push_back(name);
            }
            else
                report.errors.push_back("the pack " + name + " " + error);
            WriteLists(ctx);
            Call(ctx.fillDatasetList);
        }
    }
    DeleteFilesInFolder(ctx.updatesFolder);
    return report;
}

bool SavePlanCopy(const std::string& updatesFolder, const std::string& plan, const std::string& signature)
{
    return paths::WriteFileAtomic(paths::Join(updatesFolder, kPlanFileName), plan) &&
           paths::WriteFileAtomic(paths::Join(updatesFolder, kPlanSignatureFileName), signature);
}

std::string FormatApplierResult(const std::vector<ApplierOutcome>& outcomes)
{
    std::string text;
    for (const ApplierOutcome& o : outcomes)
        text += std::string(o.ok ? "ok" : "failed") + "#" + ProfileField(o.pack) + "#" +
                ProfileField(o.text) + "\n";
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
        if (f.size() != 3 || (f[0] != "ok" && f[0] != "failed"))
            continue;
        outcomes.push_back({f[0] == "ok", f[1], f[2]});
    }
    return outcomes;
}

std::vector<std::string> TakeApplierResult(const std::string& commonDataFolder)
{
    std::vector<std::string> failures;
    const std::string path = paths::Join(commonDataFolder, kApplierResultFile);
    std::string text;
    if (!paths::ReadFile(path, text))
        return failures;
    paths::RemoveFile(path);
    for (const ApplierOutcome& o : ParseApplierResult(text))
    {
        if (o.ok)
            registry::WriteProfileString("", "AppVersion", o.text);
        else
            failures.push_back("the program pack " + o.pack + " was not installed: " + o.text);
    }
    return failures;
}
} // namespace updates
