// Tarvix2Recharger: waits until the program has ended, installs the program
// packs named on its command line ("#"-separated paths) into its own folder,
// leaves the result for the program, and starts the program again.
//
// A pack is installed only when it is listed, with a matching SHA-256, in
// the signed update plan kept beside it. Each pack goes in as a whole
// (staging folder, then renames, old files kept until the swap succeeded);
// a pack that fails stays where it is.
#include "updates/StagedInstall.h"
#include "updates/UpdateInstall.h"
#include "updates/UpdateIntegrity.h"
#include "updates/UpdatePlan.h"

#include "core/Helpers.h"
#include "platform/base/namedmutex.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
updates::ApplierOutcome ApplyPack(const std::string& packPath, const std::string& programDir)
{
    updates::ApplierOutcome outcome;
    outcome.pack = paths::FileName(packPath);
    if (!updates::IsBareFileName(outcome.pack))
    {
        outcome.text = "the pack's name is refused";
        return outcome;
    }
    std::vector<UpdatePlanEntry> plan;
    if (!updates::ReadSignedPlanCopy(paths::Directory(packPath), plan, outcome.text))
        return outcome;
    const UpdatePlanEntry* entry = updates::VerifyPack(packPath, plan, outcome.text);
    if (!entry)
        return outcome;
    if (entry->type != "application")
    {
        outcome.text = "the pack is no program pack";
        return outcome;
    }
    updates::StagedInstallResult staged = updates::InstallArchiveStaged(packPath, programDir);
    if (!staged.ok)
    {
        outcome.text = staged.error;
        return outcome;
    }
    paths::RemoveFile(packPath);
    outcome.ok = true;
    outcome.text = entry->applicationVersion;
    return outcome;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string commandLine = argc > 1 ? paths::FromOs(argv[1]) : std::string();

    // The program holds this lock while it runs; owning it means it has ended.
    CNamedMutex programLock;
    if (programLock.Open(updates::kProgramMutex))
        programLock.Wait(CNamedMutex::kInfinite);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));

    const std::string programDir = paths::ProgramDir();
    std::vector<updates::ApplierOutcome> outcomes;
    std::vector<std::string> parts;
    SplitString(commandLine, "#", parts);
    for (const std::string& part : parts)
    {
        std::string path = updates::TrimSpace(part);
        if (!path.empty())
            outcomes.push_back(ApplyPack(path, programDir));
    }
    if (!outcomes.empty())
    {
        const std::string resultPath = paths::Join(paths::CommonDataDir(), updates::kApplierResultFile);
        if (!paths::WriteFileAtomic(resultPath, updates::FormatApplierResult(outcomes)))
            std::fprintf(stderr, "Tarvix2Recharger: cannot write %s\n", resultPath.c_str());
    }
    for (const auto& o : outcomes)
        if (!o.ok)
            std::fprintf(stderr, "Tarvix2Recharger: %s: %s\n", o.pack.c_str(), o.text.c_str());

    // The program must find its lock free, or it would take itself for a second instance.
    programLock.Close();
    process::StartInfo start;
    start.program = paths::Join(programDir, "Tarvix2");
    start.workDir = programDir;
    process::CProcess program;
    if (!program.Start(start))
        std::fprintf(stderr, "Tarvix2Recharger: CreateProcess failed: %s\n", program.Error().c_str());
    return 0;
}
