// The main frame's part of the updates: the hourly check, the update run with
// the selection dialog, the hand-over to the applier and the installation of
// dataset packs.
#include "app/MainFrame.h"
#include "updates/UpdateMessages.h"
#include "updates/UpdateInstall.h"
#include "updates/UpdateRun.h"
#include "updates/UpdateSelectDlg.h"
#include "view/ChildView.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"

#include <wx/utils.h>

#include <memory>

namespace
{
constexpr int kCheckIntervalMs = 3600000;

void ShowErrors(HWND owner, const std::string& title, const std::vector<std::string>& errors)
{
    if (errors.empty())
        return;
    std::string text = title;
    for (const std::string& e : errors)
        text += "\n- " + e;
    MessageBox(owner, text.c_str(), updates::kPackCaption, MB_OK | MB_ICONWARNING);
}
} // namespace

void CMainFrame::UpdateCheckThread()
{
    // Only the download and the checks of the plan run here; the decision is
    // made on the GUI thread, which owns the lists it compares with.
    const HWND view = m_pView ? m_pView->GetSafeHwnd() : nullptr;
    do
    {
        auto result = std::make_unique<updates::UpdateCheckResult>();
        updates::DownloadOptions options;
        options.stop = [this] { return WaitForStop(0); };
        // The default server as the profile holds it: the program never writes it.
        const std::string server = updates::ChooseServer(profile::GetText(profile::kDefaultUpdateServer));
        result->ok = updates::FetchPlan(server, result->plan, result->error, options);
        if (WaitForStop(0))
            return;
        if (view && ::PostMessage(view, WM_UPDATE_CHECK_RESULT, 0, LPARAM(result.get())))
            result.release();
    } while (!WaitForStopOrCheck(kCheckIntervalMs));
}

bool CMainFrame::WaitForStopOrCheck(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    m_stopCv.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return m_stopRequested || m_checkRequested; });
    m_checkRequested = false;
    return m_stopRequested;
}

void CMainFrame::CheckForUpdates()
{
    // The plan is fetched on the update thread, never on the GUI thread: the
    // thread checks at once and its result reaches the view as a message.
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_checkRequested = true;
    }
    m_stopCv.notify_all();
}

void CMainFrame::InstallUpdates()
{
    if (m_updateDialogOpen || !m_pView)
        return;
    CUpdateSelectDlg dlg(this);
    dlg.m_pView = m_pView;
    dlg.onSettings = [this] { ShowSettingsDialog(); };
    dlg.m_strDefaultServer = m_settings.m_defaultUpdateServer;
    dlg.PrepareRun();
    m_updateDialogOpen = true;
    dlg.DoModal();
    m_updateDialogOpen = false;

    CheckForUpdates();
    const std::string updatesDir = GetCommonDataDir() + "/updates";
    if (dlg.m_nResult != updates::kOutcomeComplete)
    {
        DeleteFilesInFolder(updatesDir);
        return;
    }
    // The frame was closed under the dialog: the program is ending, and the
    // downloaded packs wait for the next start.
    if (!GetSafeHwnd())
        return;
    bool activePack = false;
    const InstalledDataset* active = m_pView->ActiveDataset();
    for (const UpdatePlanEntry& e : dlg.m_downloadedDatasets)
    {
        const std::string packId = updates::PackIdOf(e.fileName);
        if (m_pView->FindInstalledPackIndex(packId) >= 0 && active && active->updatePackId == packId)
            activePack = true;
    }
    if (!dlg.m_bApplicationChosen && !activePack)
    {
        InstallDatasetPacks(nullptr);
        return;
    }
    // The program pack, or the open dataset's pack, goes in while the program
    // is closed: the applier waits for this process to end.
    process::StartInfo start;
    start.program = paths::ProgramDir() + "/" + updates::kApplierName;
    start.workDir = paths::ProgramDir();
    if (dlg.m_bApplicationChosen && !dlg.m_strApplierCommandLine.empty())
        start.args.push_back(dlg.m_strApplierCommandLine);
    process::CProcess applier;
    if (!applier.Start(start))
    {
        MessageBox(GetSafeHwnd(),
                   "Не удалось запустить установку обновлений (Tarvix2Recharger). Загруженные наборы данных "
                   "будут установлены при следующем запуске.",
                   updates::kProgramCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    MessageBox(GetSafeHwnd(), "Обновление завершено. Перезапуск приложения.", updates::kProgramCaption,
               MB_OK);
    PostMessage(WM_CLOSE);
}

void CMainFrame::InstallWaitingDatasetPacks()
{
    InstallDatasetPacks(m_pView);
    m_startupDone = true;
}

void CMainFrame::InstallDatasetPacks(CChildView* view)
{
    wxBusyCursor wait;
    if (view)
        m_pView = view;
    if (!m_pView)
        return;
    CChildView* v = m_pView;
    // At start-up: what the applier did while the program was closed.
    if (view)
    {
        updates::ApplierReport applied = updates::TakeApplierResult(GetCommonDataDir());
        std::string text;
        for (const std::string& m : applied.messages)
            text += (text.empty() ? "" : "\n") + m;
        if (!text.empty())
            MessageBox(GetSafeHwnd(), text.c_str(), updates::kProgramCaption,
                       MB_OK | (applied.failed ? MB_ICONWARNING : MB_ICONINFORMATION));
    }

    updates::DatasetInstallContext ctx;
    ctx.packs = &v->m_installedPacks;
    ctx.datasets = &v->m_installedDatasets;
    ctx.activeDataset = v->m_activeDataset;
    ctx.startupDone = m_startupDone;
    ctx.updatesFolder = GetCommonDataDir() + "/updates";
    ctx.dataFolder = paths::ProgramDir() + "/data";
    ctx.programFolder = paths::ProgramDir();
    ctx.deactivate = [v] { v->DeactivateDataset(); };
    ctx.activate = [v] { v->ActivateDataset(); };
    ctx.fillDatasetList = [v] { v->FillDatasetList(); };
    updates::InstallReport report = updates::InstallDatasetPacks(ctx);
    ShowErrors(GetSafeHwnd(), "Не все обновления установлены:", report.errors);
}
