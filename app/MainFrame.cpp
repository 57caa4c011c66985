/*
 * The main frame window. Its commands go to the view first, and the rest go through kMap. The
 * constructor loads the settings record. The destructor stops the update thread, deletes the child
 * frame before saving settings, empties the temporary folder and reports failed profile writes.
 * The frame stays hidden until ViewReady registers the view. SetView starts the update-check
 * thread, which is stopped through a mutex and a condition variable. HidePopups and RestorePopups
 * hide the view's pop-ups and show them again around the print preview.
 */
#include "app/MainFrame.h"
#include "core/ProgramName.h"

#include "app/ChildFrame.h"
#include "app/FrameRules.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "platform/base/profilewrites.h"
#include "platform/base/registry.h"
#include "view/ChildView.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <algorithm>

// DispatchMap uses this table; the empty entry ends it. Command 501 is accepted and does nothing.
const ui::MessageEntry<CMainFrame> CMainFrame::kMap[] = {
    ui::OnMessage(WM_CREATE, &CMainFrame::OnCreate),
    ui::OnMessage(WM_SIZE, &CMainFrame::OnSizeMessage),
    ui::OnMessage(WM_MOVE, &CMainFrame::OnMoveMessage),
    ui::OnMessage(WM_SETFOCUS, &CMainFrame::OnSetFocus),
    ui::OnMessage(WM_SHOWWINDOW, &CMainFrame::OnShowWindowMessage),
    ui::OnMessage(WM_MOUSEWHEEL, &CMainFrame::OnMouseWheel),
    ui::OnMessage(WM_CLOSE, &CMainFrame::OnClose),
    ui::OnMessage(WM_DESTROY, &CMainFrame::OnDestroyMessage),
    ui::OnCommand(501, &CMainFrame::OnIgnoredCommand),
    ui::OnCommand(ID_FILE_PRINT_SETUP, &CMainFrame::OnPrintSetup),
    ui::OnCommand(ID_PRINT_MAP, &CMainFrame::OnPrintMap),
    ui::OnCommand(ID_PRINT_FIRMS, &CMainFrame::OnPrintFirms),
    {}};

namespace
{
// Told once at close: settings whose writes failed during the session.
void TellSettingsNotKept()
{
    // Every value whose last write failed this session, told once.
    const std::string text = SettingsNotKeptMessage(registry::ProfileValuesNotWritten(),
                                                    registry::HiveDirectory(registry::Hive::CurrentUser));
    // The record is cleared before the message box, so each failure is reported once.
    registry::ForgetProfileValuesNotWritten();
    if (!text.empty())
        MessageBox(nullptr, text.c_str(), kProgramName, MB_OK | MB_ICONWARNING);
}
} // namespace

CMainFrame::CMainFrame()
{
    TheApp().m_nAppLook = unsigned(profile::GetInt(profile::kApplicationLook));
    CMainFrameSettings::ApplyMachineWideRule();
    m_settings.Load();
}

CMainFrame::~CMainFrame()
{
    // The update thread is joined before the window and the view go away, because it runs
    // UpdateCheckThread on this frame.
    StopUpdateThread();
    if (m_hWnd)
        DestroyWindow();
    // The view goes first: its map view stores the camera and the 3D state
    // into the settings record written below.
    delete m_pChildFrame;
    m_pChildFrame = nullptr;
    m_settings.Save();
    DeleteFilesInFolder(GetCommonDataDir() + "/Temp");
    TellSettingsNotKept();
}

BOOL CMainFrame::LoadFrame()
{
    // Size used when no display is found. Example: a client area of 1920x1040 gives clamp(1860) =
    // 1440 wide and clamp(980) = 900 high; small displays are raised to the minimums.
    int width = 1280, height = 800;
    if (wxDisplay::GetCount() > 0)
    {
        const wxRect area = wxDisplay(0u).GetClientArea();
        width = std::clamp(area.width - 60, kFrameMinWidth, 1440);
        height = std::clamp(area.height - 60, kFrameMinHeight, 900);
    }
    const RECT rc = ui::MakeRect(20, 20, 20 + width, 20 + height);
    if (!CreateEx(0, kProgramName, WS_OVERLAPPED | WS_CAPTION, rc, nullptr, 0))
        return FALSE;
    if (wxWindow* native = GetNative())
    {
        native->SetMinSize(wxSize(kFrameMinWidth, kFrameMinHeight));
        if (auto* frame = dynamic_cast<wxFrame*>(native))
            frame->Centre();
    }
    return TRUE;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    // The frame stays hidden until ViewReady shows it.
    cs.style &= ~WS_VISIBLE;
    return TRUE;
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Commands go to the view first.
    if (msg == WM_COMMAND && m_pView && m_pView->GetSafeHwnd())
    {
        if (m_pView->OnCmdMsg(wp, lp))
            return 0;
    }
    LRESULT r = 0;
    return ui::DispatchMap(this, kMap, msg, wp, lp, r) ? r : CWnd::WindowProc(msg, wp, lp);
}

LRESULT CMainFrame::OnCreate(WPARAM, LPARAM)
{
    ModifyStyle(WS_VISIBLE, 0);
    SetWindowText(InitialFrameTitle(std::string()));
    // The look is fixed: the silver style, recorded as such.
    TheApp().m_nAppLook = profile::kApplicationLookSilver;
    // The look is written back to the profile as well as set in the app.
    profile::WriteInt(profile::kApplicationLook, profile::kApplicationLookSilver);
    return 0;
}

LRESULT CMainFrame::OnSizeMessage(WPARAM, LPARAM)
{
    RECT rc;
    GetClientRect(&rc);
    // The child frame always fills the client area.
    if (m_pChildFrame && m_pChildFrame->GetSafeHwnd())
        m_pChildFrame->MoveWindow(0, 0, rc.right, rc.bottom, TRUE);
    return 0;
}

LRESULT CMainFrame::OnMoveMessage(WPARAM, LPARAM)
{
    // The view's pop-ups keep their places over it.
    if (m_pView && m_pView->GetSafeHwnd())
        m_pView->RepositionPopups();
    return 0;
}

LRESULT CMainFrame::OnSetFocus(WPARAM, LPARAM)
{
    if (m_pView && m_pView->GetSafeHwnd())
        m_pView->SetFocus();
    return 0;
}

LRESULT CMainFrame::OnShowWindowMessage(WPARAM, LPARAM)
{
    return 0;
}

BOOL CMainFrame::AllowShow(BOOL show)
{
    // Nothing shows the frame before the view has registered.
    return !show || m_viewRegistered;
}

LRESULT CMainFrame::OnMouseWheel(WPARAM wp, LPARAM lp)
{
    if (m_pView && m_pView->GetSafeHwnd())
        m_pView->RouteMouseWheel(wp, lp);
    // Returning 1 marks the wheel as handled once the view has had it.
    return 1;
}

LRESULT CMainFrame::OnClose(WPARAM, LPARAM)
{
    // During print preview, a close ends the preview with this command instead of closing the
    // frame; a close after that destroys the frame.
    if (m_previewActive)
    {
        m_previewActive = false;
        SendMessage(WM_COMMAND, 0xE300, 0);
        return 0;
    }
    DestroyWindow();
    return 0;
}

void CMainFrame::CloseForRequest()
{
    if (m_previewActive)
    {
        m_previewActive = false;
        SendMessage(WM_COMMAND, 0xE300, 0);
    }
    // The posted WM_CLOSE reaches OnClose after the preview flag is cleared, so it destroys the
    // frame.
    PostMessage(WM_CLOSE);
}

LRESULT CMainFrame::OnDestroyMessage(WPARAM, LPARAM)
{
    // The destructor calls this again; a second call only sets the flag, since join runs only
    // while the thread is joinable.
    StopUpdateThread();
    return 0;
}

void CMainFrame::PostNcDestroy()
{
    // Quits the application once the native window is gone.
    TheApp().Quit();
}

LRESULT CMainFrame::OnIgnoredCommand(WPARAM, LPARAM)
{
    return 0;
}

LRESULT CMainFrame::OnPrintSetup(WPARAM, LPARAM)
{
    TheApp().OnFilePrintSetup();
    RefreshPrintPreview();
    return 0;
}

LRESULT CMainFrame::OnPrintMap(WPARAM, LPARAM)
{
    // Each command toggles the option, and the preview is then redrawn to show it.
    if (m_pView)
        m_pView->m_printMap = !m_pView->m_printMap;
    RefreshPrintPreview();
    return 0;
}

LRESULT CMainFrame::OnPrintFirms(WPARAM, LPARAM)
{
    if (m_pView)
        m_pView->m_printFirms = !m_pView->m_printFirms;
    RefreshPrintPreview();
    return 0;
}

void CMainFrame::ViewReady(CChildView* view)
{
    SetView(view);
    m_viewRegistered = true;
    // m_viewRegistered is set first so that AllowShow lets this show through.
    ShowWindow(SW_SHOW);
    UpdateWindow();
}

void CMainFrame::ShowAsStarted()
{
    ShowWindow(TheApp().m_nCmdShow);
}

void CMainFrame::SetView(CChildView* view)
{
    m_pView = view;
    // The rubrics dialog is created once, for the first view set.
    if (view && !m_pRubricsDlg)
        m_pRubricsDlg = view->CreateRubricsDialog();
    // Any earlier thread is stopped, and the flag is reset under the mutex before the new thread
    // starts; otherwise the new thread would see the old stop request.
    StopUpdateThread();
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested = false;
    }
    m_updateThread = std::thread(
        [this]
        {
            // Exceptions are caught, because one leaving a std::thread function would call
            // std::terminate.
            try
            {
                UpdateCheckThread();
            }
            catch (...)
            {
            }
        });
}

void CMainFrame::StopUpdateThread()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        // The flag is set under the mutex so a thread waiting in WaitForStop cannot miss it.
        m_stopRequested = true;
    }
    m_stopCv.notify_all();
    if (m_updateThread.joinable())
        m_updateThread.join();
}

bool CMainFrame::WaitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // Returns true when a stop is requested within ms milliseconds and false on timeout; the
    // predicate covers spurious wakeups and a stop that was already set.
    return m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopRequested; });
}

void CMainFrame::UpdateTitle()
{
    if (!m_pView)
        return;
    const InstalledDataset* ds = m_pView->ActiveDataset();
    // With no active dataset the title falls back to the one used before any dataset is open.
    m_title = ds ? BuildFrameTitle(ds->displayName, ds->dataDate) : InitialFrameTitle(std::string());
    SetWindowText(m_title);
    RedrawWindow();
}

LRESULT CMainFrame::OnSettings(WPARAM, LPARAM)
{
    ShowSettingsDialog();
    return 0;
}

LRESULT CMainFrame::OnInstallUpdates(WPARAM, LPARAM)
{
    InstallUpdates();
    return 0;
}

void CMainFrame::HidePopups()
{
    auto hide = [](CWnd* w)
    {
        if (w && w->GetSafeHwnd() && w->IsWindowVisible())
        {
            w->ShowWindow(SW_HIDE);
            return true;
        }
        return false;
    };
    // Records which pop-ups were visible as they are hidden and marks the preview active;
    // RestorePopups shows only those again.
    m_rubricsWasVisible = hide(m_pRubricsDlg);
    // Without a view, the short-circuit leaves these flags false.
    m_firmCardWasVisible = m_pView && hide(m_pView->m_pFirmCardDlg);
    m_reminderWasVisible = m_pView && hide(m_pView->m_pUpdateReminderDlg);
    m_reviewsWasVisible = m_pView && hide(m_pView->m_pReviewsDlg);
    m_addReviewWasVisible = m_pView && hide(m_pView->m_pAddReviewDlg);
    m_cameraWasVisible = m_pView && hide(m_pView->m_pCameraDlg);
    m_addressPhotoWasVisible = m_pView && hide(m_pView->m_pAddressPhotoDlg);
    m_previewActive = true;
}

void CMainFrame::RestorePopups()
{
    auto show = [](CWnd* w, bool was)
    {
        if (was && w && w->GetSafeHwnd())
            w->ShowWindow(SW_SHOWNORMAL);
    };
    show(m_pRubricsDlg, m_rubricsWasVisible);
    if (m_pView)
    {
        show(m_pView->m_pFirmCardDlg, m_firmCardWasVisible);
        show(m_pView->m_pUpdateReminderDlg, m_reminderWasVisible);
        show(m_pView->m_pReviewsDlg, m_reviewsWasVisible);
        show(m_pView->m_pAddReviewDlg, m_addReviewWasVisible);
        show(m_pView->m_pCameraDlg, m_cameraWasVisible);
        show(m_pView->m_pAddressPhotoDlg, m_addressPhotoWasVisible);
        m_pView->RepositionPopups(); // the frame may have moved meanwhile
        m_pView->ClearPrintLines();
    }
    // Clears the flag so that OnClose closes the frame again.
    m_previewActive = false;
}
