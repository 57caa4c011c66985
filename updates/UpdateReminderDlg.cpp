/*
 * Runs the update reminder pop-up. ShowReminder takes the size and page text for the flags, shows
 * the window and posts WM_USER + 1, so the page is loaded only when that message is processed.
 * Reposition then centres the window over the owner's lower edge. OnInitDialog creates the HTML
 * control and connects the sink that the constructor wired to OnPageEvent, and the destructor
 * disconnects it with the saved cookie. A click on the page becomes one action: hide the window,
 * store the next reminder time, or ask the view to install.
 */
#include "updates/UpdateReminderDlg.h"
#include "core/ProgramName.h"

#include "updates/UpdatePages.h"

#include "platform/base/registry.h"

#include <ctime>

namespace
{
// 310 x 89 dialog units of an 8-point font.
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = kProgramName;
    l.size = SIZE{465, 145};
    ui::RegisterDialogLayout(IDD_UPDATE_REMINDER, l);
    return true;
}();

// One week in seconds (7 × 24 × 3600 = 604800), added to the current time when the user postpones
// the reminder.
constexpr int kRemindLaterSeconds = 7 * 24 * 3600;
} // namespace

CUpdateReminderDlg::CUpdateReminderDlg(CWnd* parent) : CDialog(IDD_UPDATE_REMINDER, parent)
{
    (void)g_layoutRegistered;
    m_sink.onDocumentEvent = [this](dom::EventPtr e) { OnPageEvent(e); };
}

CUpdateReminderDlg::~CUpdateReminderDlg()
{
    // The cookie is set only after the control was created and advised, so a failed creation
    // leaves 0 and nothing to disconnect.
    if (m_cookie)
        m_html.Unadvise(m_cookie);
}

BOOL CUpdateReminderDlg::CreateReminder(CWnd* owner)
{
    m_pOwnerWnd = owner;
    return CreateBorderedPopup(owner);
}

BOOL CUpdateReminderDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Created at the current m_nWidth × m_nHeight; Reposition resizes it to the layout chosen by
    // ShowReminder.
    if (m_html.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, m_nWidth, m_nHeight), this,
                               323))
    {
        m_cookie = m_html.Advise(&m_sink);
        m_html.SetUpHost("no");
        m_html.MakeAnchorVisible(0);
        m_html.ModifyStyle(WS_BORDER | 0x4, 0);
    }
    return TRUE;
}

LRESULT CUpdateReminderDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_USER + 1)
        return OnLoadPage(wp, lp);
    return CDialog::WindowProc(msg, wp, lp);
}

LRESULT CUpdateReminderDlg::OnLoadPage(WPARAM, LPARAM)
{
    if (m_html.GetSafeHwnd())
        m_html.LoadFromString(m_strPage);
    return 0;
}

void CUpdateReminderDlg::ShowReminder(int flags)
{
    m_nFlags = flags;
    if (flags == 0)
        ShowWindow(SW_HIDE);
    else
    {
        const updates::ReminderLayout layout = updates::ReminderLayoutFor(flags);
        m_nWidth = layout.width;
        m_nHeight = layout.height;
        m_nBottomOffset = layout.bottomOffset;
        m_strPage = updates::ComposeReminderPage(flags);
        ShowWindow(SW_SHOW);
        // The page itself is loaded by OnLoadPage when the message loop reaches this message, not
        // during this call.
        PostMessage(WM_USER + 1, 0, 0);
    }
    // Runs for flags 0 too; Reposition returns at once when this window, the owner or the owner's
    // window handle is missing.
    Reposition();
}

void CUpdateReminderDlg::Reposition()
{
    if (!GetSafeHwnd() || !m_pOwnerWnd || !m_pOwnerWnd->GetSafeHwnd())
        return;
    RECT owner;
    m_pOwnerWnd->GetWindowRect(&owner);
    // Owner 1000 pixels wide, width 540: x = left + 230; with height 130 and offset 30, y = bottom
    // − 160.
    const int x = owner.left + (RectWidth(owner) - m_nWidth) / 2;
    const int y = owner.bottom - (m_nHeight + m_nBottomOffset);
    MoveWindow(x, y, m_nWidth, m_nHeight, TRUE);
    if (m_html.GetSafeHwnd())
    {
        m_html.MoveWindow(0, 0, m_nWidth, m_nHeight, TRUE);
        m_html.ShowWindow(SW_SHOW);
    }
}

void CUpdateReminderDlg::OnPageEvent(dom::EventPtr event)
{
    if (!event)
        return;
    switch (updates::ReminderClick(event->srcElement(), event->type()))
    {
    case updates::ReminderAction::RemindLater:
        ShowWindow(SW_HIDE);
        // Stored as an int count of seconds since the epoch.
        registry::WriteProfileInt("", "NextUpdateTime", int(std::time(nullptr) + kRemindLaterSeconds));
        break;
    case updates::ReminderAction::Close:
        ShowWindow(SW_HIDE);
        break;
    case updates::ReminderAction::Install:
        // The update run is modal: it starts after this page event has returned.
        ShowWindow(SW_HIDE);
        if (m_pView)
            m_pView->PostInstallUpdates();
        break;
    case updates::ReminderAction::None:
        break;
    }
}
