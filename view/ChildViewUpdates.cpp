// The main view's part of the updates: the reminder over the map, the
// result of each update check and the update windows' host.
#include "updates/UpdateDecisions.h"
#include "updates/UpdateInstall.h"
#include "updates/UpdateMessages.h"
#include "updates/UpdateReminderDlg.h"
#include "updates/UpdateRun.h"
#include "view/ChildView.h"

#include "platform/base/registry.h"
#include "view/ViewHost.h"

#include <ctime>
#include <memory>

const ui::MessageEntry<CChildView> CChildView::kUpdatesMap[] = {
    ui::OnMessage(WM_UPDATE_CHECK_RESULT, &CChildView::OnUpdateCheckResult),
    ui::OnCommand(ID_INSTALL_UPDATES, &CChildView::OnInstallUpdatesCommand),
    {}};

void CChildView::CreateUpdateReminder()
{
    auto reminder = std::make_shared<CUpdateReminderDlg>(this);
    reminder->m_pView = this;
    if (!reminder->CreateReminder(&m_mapView))
        return;
    m_updateReminder = reminder;
    m_pUpdateReminderDlg = reminder.get();
}

void CChildView::RepositionUpdateReminder()
{
    if (m_updateReminder)
        m_updateReminder->Reposition();
}

void CChildView::InstallUpdates()
{
    if (m_pHost)
        m_pHost->InstallUpdates();
}

void CChildView::PostInstallUpdates()
{
    PostMessage(WM_COMMAND, ID_INSTALL_UPDATES, 0);
}

void CChildView::ShowUpdateReminder(int flags)
{
    if (m_updateReminder)
        m_updateReminder->ShowReminder(flags);
}

void CChildView::OnUpdateCheckDone()
{
    // The map view has nothing to do after a check.
}

LRESULT CChildView::OnUpdateCheckResult(WPARAM, LPARAM lp)
{
    std::unique_ptr<updates::UpdateCheckResult> result(reinterpret_cast<updates::UpdateCheckResult*>(lp));
    if (!result)
        return 0;
    int flags = 0;
    if (result->ok)
    {
        updates::InstalledState state;
        state.packs = m_installedPacks;
        state.datasets = m_installedDatasets;
        state.activeDataset = m_activeDataset;
        state.appVersion = updates::InstalledAppVersion();
        state.nextUpdateTime = int(registry::GetProfileInt("", "NextUpdateTime", 0));
        std::optional<int> evaluated =
            updates::EvaluateUpdatePlan(result->plan.entries, state, std::time(nullptr));
        if (!evaluated)
            return 0; // a date of the plan cannot be read: the reminder keeps its state
        flags = *evaluated;
    }
    ShowUpdateReminder(flags);
    OnUpdateCheckDone();
    return 0;
}

LRESULT CChildView::OnInstallUpdatesCommand(WPARAM, LPARAM)
{
    if (m_updateReminder)
        m_updateReminder->ShowWindow(SW_HIDE);
    InstallUpdates();
    return 0;
}
