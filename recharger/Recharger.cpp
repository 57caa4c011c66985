// Tarvix2Recharger: waits until the program has ended, installs the program
// packs named on its command line ("#"-separated paths) into its own folder,
// leaves the result for the program, and starts the program again.
//
// A pack is installed only when it is listed, with a matching SHA-256, in
// the signed update plan kept beside it, and when it is not older than the
// installed program. Each pack goes in as a journaled transaction; an
// install cut short by a kill or a power cut is finished or undone first.
// The exit status is 0 only when everything named was installed and the
// program was started.
#include "updates/StagedInstall.h"
#include "updates/UpdateInstall.h"
#include "updates/UpdatePlan.h"

#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/namedmutex.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/process.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
constexpr const char* kCaption = "Tarvix2Recharger";

// The applier has no window of its own: a message goes to standard error
// and, when a display is there, into the toolkit's plain message dialog.
void ShowMessage(const std::string& text)
{
    const std::string utf8 = cp1251::ToUtf8(text);
    std::fprintf(stderr, "%s: %s\n", kCaption, utf8.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", utf8.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kCaption);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
}
} // namespace

int main(int argc, char** argv)
{
    const std::string commandLine = argc > 1 ? paths::FromOs(argv[1]) : std::string();
    const std::string dataDir = paths::CommonDataDir();
    // A data folder made under a wide umask is narrowed; another user's is refused.
    if (std::string problem; !paths::EnsureOwnFolder(dataDir, &problem))
    {
        ShowMessage("Папка данных не годится: " + problem + ".");
        return 1;
    }
    // One applier at a time: a second one would find the packs half taken.
    CNamedMutex applierLock;
    if (applierLock.Create(updates::kApplierName) != CNamedMutex::CreateResult::CreatedOwned)
    {
        ShowMessage("Установка обновлений уже выполняется.");
        return 1;
    }
    // The program holds this lock while it runs; owning it means it has ended.
    CNamedMutex programLock;
    if (programLock.Open(updates::kProgramMutex))
        programLock.Wait(CNamedMutex::kInfinite);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));

    const std::string programDir = paths::ProgramDir();
    std::vector<updates::ApplierOutcome> outcomes;
    // An install cut short goes first; the packs wait while it cannot be undone.
    updates::RecoveryResult recovered = updates::RecoverInstall(programDir);
    if (recovered.kind != updates::RecoveryKind::None)
        outcomes.push_back(updates::RecoveryOutcome(recovered, false));
    std::vector<std::string> parts;
    SplitString(commandLine, "#", parts);
    for (const std::string& part : parts)
    {
        std::string path = updates::TrimSpace(part);
        if (path.empty())
            continue;
        if (recovered.kind == updates::RecoveryKind::Failed)
            outcomes.push_back({updates::ApplierOutcome::Failed, paths::FileName(path),
                                "прерванная ранее установка не завершена"});
        else
            outcomes.push_back(updates::ApplyProgramPack(path, programDir));
    }
    bool failed = false;
    for (const auto& o : outcomes)
        failed =
            failed || o.kind == updates::ApplierOutcome::Failed || o.kind == updates::ApplierOutcome::Kept;
    if (!outcomes.empty() && !updates::AppendApplierResult(dataDir, outcomes))
    {
        // The program would never learn of them: told here instead.
        std::string text =
            "Не удаётся записать результат установки обновлений в папку " + paths::ToText(dataDir) + ".";
        for (const auto& o : outcomes)
            text += "\n" + updates::OutcomeMessage(o);
        ShowMessage(text);
        failed = true;
    }
    for (const auto& o : outcomes)
        if (o.kind != updates::ApplierOutcome::Installed)
            std::fprintf(stderr, "%s: %s: %s\n", kCaption, paths::ToOs(o.pack).c_str(),
                         cp1251::ToUtf8(o.text).c_str());

    // The program must find its lock free, or it would take itself for a second instance.
    programLock.Close();
    process::StartInfo start;
    start.program = paths::Join(programDir, "Tarvix2");
    start.workDir = programDir;
    process::CProcess program;
    if (!program.Start(start))
    {
        std::fprintf(stderr, "%s: %s\n", kCaption, program.Error().c_str());
        ShowMessage("CreateProcess failed");
        return 1;
    }
    return failed ? 1 : 0;
}
