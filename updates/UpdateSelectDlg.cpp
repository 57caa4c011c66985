/*
 * Drives the update selection dialog through two stages held in m_nStage. In stage 1 a worker
 * fetches the plan and posts WM_PLAN_FETCHED; the GUI thread then joins it, classifies the entries
 * and shows the selection page. A button click collects the choice and starts stage 2. There
 * m_worker runs DownloadSelection and posts item states, whole-percent steps, done or failed,
 * while the GUI thread keeps the item states and redraws the page through ApplyDownloadState,
 * helped by a 250 ms timer. Finish, the destructor and WM_DESTROY each join both workers, and
 * m_nResult keeps the outcome.
 */
#include "updates/UpdateSelectDlg.h"

#include "updates/UpdateInstall.h"
#include "updates/UpdatePages.h"

#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/pathtext.h"
#include "platform/base/registry.h"

#include <wx/toplevel.h>

namespace
{
// 310 x 234 dialog units of an 8-point font.
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = "Обновление ТарВикс";
    l.size = SIZE{465, 380};
    ui::RegisterDialogLayout(IDD_UPDATE_SELECT, l);
    return true;
}();

constexpr uintptr_t kRestoreTimer = 1;
// Shows the bytes that came since the last whole percent.
constexpr uintptr_t kProgressTimer = 2;

// Gives the attribute as CP1251 text; a null element or a missing attribute gives an empty string.
std::string Attribute(const dom::ElementPtr& e, const std::u16string& name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string();
}

// Null when there is no window or its native object is not a top-level window.
wxTopLevelWindow* TopLevel(CWnd* wnd)
{
    return wnd ? dynamic_cast<wxTopLevelWindow*>(wnd->GetNative()) : nullptr;
}
} // namespace

CUpdateSelectDlg::CUpdateSelectDlg(CWnd* parent) : CDialog(IDD_UPDATE_SELECT, parent)
{
    (void)g_layoutRegistered;
    m_sink.onDocumentEvent = [this](dom::EventPtr e) { OnPageEvent(e); };
    m_sink.onReady = [this] { OnPageReady(); };
    // A 15-second connection timeout, used by the plan fetch and the pack downloads, which both
    // start from these options.
    m_downloadOptions.connectTimeoutSec = 15;
}

namespace
{
// Set in OnInitDialog and cleared by the destructor only while it still points at that dialog, so
// a newer dialog's registration survives an older one's destruction.
CUpdateSelectDlg* g_activeSelectDlg = nullptr;
}

CUpdateSelectDlg* CUpdateSelectDlg::Active()
{
    return g_activeSelectDlg;
}

CUpdateSelectDlg::~CUpdateSelectDlg()
{
    if (g_activeSelectDlg == this)
        g_activeSelectDlg = nullptr;
    StopPlanWorker();
    StopWorker();
    if (m_cookie)
        m_html.Unadvise(m_cookie);
}

// Both workers are joined before the reset, so no thread writes the fields being cleared.
void CUpdateSelectDlg::PrepareRun()
{
    StopPlanWorker();
    StopWorker();
    m_nStage = 1;
    m_nLoadedBytes = 0;
    m_bComplete = false;
    m_bCancel = false;
    m_bApplicationChosen = false;
    m_strApplicationVersion.clear();
    m_strApplierCommandLine.clear();
    m_nResult = 0;
    m_strError.clear();
    m_failed = false;
    m_downloadedDatasets.clear();
}

BOOL CUpdateSelectDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Registered here, so Active() returns null until a dialog has been initialised.
    g_activeSelectDlg = this;
    RECT rc;
    GetClientRect(&rc);
    if (m_html.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE, rc, this, 323))
    {
        m_cookie = m_html.Advise(&m_sink);
        m_html.SetUpHost("no");
        m_html.ModifyStyle(WS_BORDER | 0x4, 0);
    }
    // Ends in "/" because the application pack's path is made by appending its file name.
    m_strUpdatesDir = GetCommonDataDir() + "/updates/";
    LoadUpdatePlan();
    return TRUE;
}

void CUpdateSelectDlg::LoadUpdatePlan()
{
    // A fetch still running from an earlier call is stopped and joined before its results are
    // reset and a new thread starts.
    StopPlanWorker();
    m_offer = updates::PlanOffer{};
    m_selected.clear();
    m_strServer = updates::ChooseServer(m_strDefaultServer);
    if (m_html.GetSafeHwnd())
        m_html.LoadFromString(updates::ComposeFetchingPage());
    m_planStop = false;
    m_planOk = false;
    m_planError.clear();
    m_fetchedPlan = updates::FetchedPlan{};
    updates::DownloadOptions options = m_downloadOptions;
    // The download polls this; StopPlanWorker sets m_planStop to end the fetch early.
    options.stop = [this] { return m_planStop.load(); };
    const HWND self = GetSafeHwnd();
    m_planWorker = std::thread(
        [this, self, options = std::move(options)]
        {
            try
            {
                m_planOk = updates::FetchPlan(m_strServer, m_fetchedPlan, m_planError, options);
            }
            catch (...)
            {
                m_planOk = false;
                m_planError = "the plan could not be read";
            }
            // A stopped fetch posts nothing; its joiner discards the results.
            if (!m_planStop)
                ::PostMessage(self, WM_PLAN_FETCHED, 0, 0);
        });
}

void CUpdateSelectDlg::StopPlanWorker()
{
    if (!m_planWorker.joinable())
        return;
    m_planStop = true; // the fetch sees it within a second
    m_planWorker.join();
}

LRESULT CUpdateSelectDlg::OnPlanFetched(WPARAM, LPARAM)
{
    // A message that arrives after the worker was already joined finds nothing joinable and is
    // ignored.
    if (!m_planWorker.joinable())
        return 0;
    // Joining first makes the worker's writes to m_fetchedPlan, m_planOk and m_planError complete
    // before they are read.
    m_planWorker.join();
    m_plan = std::move(m_fetchedPlan);
    if (!m_planOk)
    {
        // rejected tells a plan that failed its checks from one that could not be fetched at all.
        std::string text = m_plan.rejected
                               ? "Обновления отклонены: план обновлений не прошёл проверку подлинности."
                               : "Не удалось подключиться к серверу обновлений";
        MessageBox(GetSafeHwnd(), (text + "\n\n(" + m_planError + ")").c_str(), updates::kProgramCaption,
                   MB_OK | MB_ICONWARNING);
        EndDialog(2);
        return 0;
    }
    updates::IUpdatesHost* view = m_pView;
    // Without a host view the installed list is empty.
    m_offer =
        updates::ClassifyPlan(m_plan.entries, view ? view->InstalledPacks() : std::vector<UpdatePackInfo>{},
                              updates::InstalledAppVersion());
    if (m_html.GetSafeHwnd())
        m_html.LoadFromString(updates::ComposeSelectionPage(m_offer));
    return 0;
}

dom::DocumentPtr CUpdateSelectDlg::Document()
{
    com::ComPtr<IDispatch> doc = m_html.GetSafeHwnd() ? m_html.get_Document() : nullptr;
    return dom::AsDocument(doc.Get());
}

void CUpdateSelectDlg::OnPageReady()
{
    // When a page has loaded: in stage 1 an offer with no applications and no updated datasets
    // keeps OK disabled; in stage 2 the new download page receives every stored item state.
    if (m_nStage == 1 && m_offer.applications.empty() && m_offer.updatedDatasets.empty())
        updates::SetOkButtonDisabled(Document().Get(), true);
    else if (m_nStage == 2)
        ApplyDownloadState(true);
}

void CUpdateSelectDlg::OnPageEvent(dom::EventPtr event)
{
    if (!event || event->type() != u"click")
        return;
    dom::ElementPtr source = event->srcElement();
    if (!source)
        return;
    const std::u16string tag = source->tagName();
    // A link opens the settings, then the plan is fetched again, because LoadUpdatePlan reads the
    // server choice anew.
    if (tag == u"A")
    {
        if (m_nStage != 1)
            return;
        if (onSettings)
            onSettings();
        LoadUpdatePlan();
        return;
    }
    if (tag != u"INPUT")
        return;
    const std::string type = cp1251::Lower(Attribute(source, u"type"));
    dom::DocumentPtr doc = Document();
    if (type == "checkbox")
    {
        // Each checkbox click recounts the checked items to enable or disable the button.
        updates::SetOkButtonDisabled(doc.Get(), !updates::IsAnyItemChecked(doc.Get()));
        return;
    }
    std::u16string disabled;
    if (type != "button")
        return;
    // A button that has a disabled attribute, whatever its value, is ignored.
    if (source->getAttribute(u"disabled", disabled))
        return;
    // In stage 1 the button starts the download; in stage 2 it ends the dialog with 1 after a
    // complete download, otherwise 2.
    if (m_nStage == 1)
    {
        updates::Selection s = updates::CollectSelection(doc.Get(), m_offer);
        if (s.selected.empty())
            return;
        m_selected = s.selected;
        m_bApplicationChosen = s.applicationChosen;
        m_strApplicationVersion = s.applicationVersion;
        // Only a chosen application pack gets an applier command line: the updates folder plus its
        // file name.
        m_strApplierCommandLine =
            s.applicationChosen ? m_strUpdatesDir + paths::FromText(s.applicationFile) : std::string();
        StartDownload();
    }
    else
        Finish(m_bComplete ? 1 : 2);
}

void CUpdateSelectDlg::StartDownload()
{
    StopWorker();
    m_nStage = 2;
    m_nTotalBytes = 0;
    for (const UpdatePlanEntry& e : m_selected)
        m_nTotalBytes += e.size;
    m_nLoadedBytes = 0;
    // One state per selected pack: 0 waiting, 1 started, 2 done.
    m_itemStates.assign(m_selected.size(), 0);
    if (m_html.GetSafeHwnd())
        m_html.LoadFromString(updates::ComposeDownloadPage(m_selected, m_nTotalBytes));
    m_bCancel = false;
    m_worker = std::thread([this] { DownloadWorker(); });
    // Between the worker's percent-step messages, this timer keeps the shown byte count moving.
    SetTimer(kProgressTimer, 250);
}

void CUpdateSelectDlg::DownloadWorker()
{
    const HWND self = GetSafeHwnd();
    updates::LowerThreadPriority();
    try
    {
        // A progress message is posted only when ProgressPercent's value changes, which limits the
        // messages to one per whole percent.
        int lastPercent = -1;
        updates::DownloadEvents events;
        events.itemState = [&](size_t i, int state)
        { ::PostMessage(self, WM_DOWNLOAD_ITEM_STATE, i, state); };
        events.progress = [&](int64_t loaded)
        {
            // Written here on the worker, read by ApplyDownloadState on the GUI thread.
            m_nLoadedBytes = loaded;
            const int percent = updates::ProgressPercent(loaded, m_nTotalBytes);
            if (percent != lastPercent)
            {
                lastPercent = percent;
                ::PostMessage(self, WM_DOWNLOAD_PROGRESS, 0, 0);
            }
        };
        std::string error;
        std::vector<UpdatePlanEntry> datasets;
        const int outcome = updates::DownloadSelection(m_strServer, m_strUpdatesDir, m_plan, m_selected,
                                                       m_bCancel, events, datasets, error, m_downloadOptions);
        // These are stored before the done or failed message is posted, and the handlers join the
        // worker before they read them.
        m_downloadedDatasets = std::move(datasets);
        m_strError = error;
        m_workerOutcome = outcome;
        // A cancelled run posts nothing; the code that set m_bCancel ends the dialog itself.
        if (outcome == updates::kOutcomeComplete)
            ::PostMessage(self, WM_DOWNLOAD_DONE, 0, 0);
        else if (outcome != updates::kOutcomeCancelled)
            ::PostMessage(self, WM_DOWNLOAD_FAILED, 0, 0);
    }
    catch (...)
    {
        // Any exception counts as an internet failure.
        m_workerOutcome = updates::kOutcomeInternet;
        m_strError = "внутренняя ошибка загрузки";
        ::PostMessage(self, WM_DOWNLOAD_FAILED, 0, 0);
    }
}

void CUpdateSelectDlg::StopWorker()
{
    if (!m_worker.joinable())
        return;
    m_bCancel = true;
    m_worker.join();
    // Copied only after the join, when the worker has stored its outcome.
    m_nResult = m_workerOutcome;
}

void CUpdateSelectDlg::Finish(int code)
{
    StopPlanWorker();
    StopWorker();
    // Ending in stage 2 without a worker outcome records the run as cancelled.
    if (m_nResult == 0 && m_nStage == 2)
        m_nResult = updates::kOutcomeCancelled;
    KillTimer(kRestoreTimer);
    KillTimer(kProgressTimer);
    EndDialog(code);
}

void CUpdateSelectDlg::ApplyDownloadState(bool items)
{
    // Page calls wait for the web view by running the loop, where the
    // worker's messages and the timer arrive again. A display begun meanwhile
    // would be overwritten by the one it interrupted, with older values: the
    // running display does it instead, going round until nothing changed.
    m_itemsChanged = m_itemsChanged || items;
    // A call made while a display runs only marks it changed; the running display goes round once
    // more.
    if (m_showingState)
    {
        m_stateChanged = true;
        return;
    }
    m_showingState = true;
    do
    {
        m_stateChanged = false;
        const bool showItems = m_itemsChanged;
        m_itemsChanged = false;
        // The document is fetched anew on each round; without one, nothing is shown.
        dom::DocumentPtr doc = Document();
        if (!doc)
            break;
        // Each item's states are replayed from 1 up to its stored state, so a done item also gets
        // the started display, e.g. after the page was reloaded.
        if (showItems)
            for (size_t i = 0; i < m_itemStates.size(); ++i)
                for (int state = 1; state <= m_itemStates[i]; ++state)
                    updates::ShowItemState(doc.Get(), i, state);
        updates::ShowProgress(doc.Get(), m_nLoadedBytes, m_nTotalBytes);
        if (m_bComplete)
            updates::ShowDownloadDone(doc.Get());
        if (m_failed)
        {
            if (dom::ElementPtr info = doc->getElementById(u"progress_info"))
                info->setInnerText(cp1251::ToUtf16("Загрузка прервана: " + m_strError));
            if (dom::ElementPtr cancel = doc->getElementById(u"cancel"))
                cancel->setValue(cp1251::ToUtf16("Закрыть"));
        }
    } while (m_stateChanged);
    m_showingState = false;
}

LRESULT CUpdateSelectDlg::OnDownloadItemState(WPARAM wp, LPARAM lp)
{
    // Indexes outside the selection and states other than 1 or 2 are ignored, but the redraw still
    // happens.
    if (wp < m_itemStates.size() && (lp == 1 || lp == 2))
        m_itemStates[wp] = int(lp);
    ApplyDownloadState(true);
    return 0;
}

LRESULT CUpdateSelectDlg::OnDownloadProgress(WPARAM, LPARAM)
{
    ApplyDownloadState(false);
    return 0;
}

LRESULT CUpdateSelectDlg::OnDownloadDone(WPARAM, LPARAM)
{
    // Joins the finished worker, so its stored datasets and outcome are complete.
    StopWorker();
    m_bComplete = true;
    ApplyDownloadState(false);
    Finish(1);
    return 0;
}

LRESULT CUpdateSelectDlg::OnDownloadFailed(WPARAM, LPARAM)
{
    StopWorker();
    // Only the progress timer stops; the dialog stays open with the error and a Close button.
    KillTimer(kProgressTimer);
    m_failed = true;
    ApplyDownloadState(false);
    // A hidden dialog comes back to show what happened.
    if (!IsWindowVisible())
        ShowWindow(SW_SHOW);
    return 0;
}

void CUpdateSelectDlg::OnCancel()
{
    // End code 0, as opposed to 1 for a finished download and 2 otherwise.
    Finish(0);
}

BOOL CUpdateSelectDlg::PreTranslateMessage(MSG* msg)
{
    // Escape never ends the dialog, and the page has no default button.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CUpdateSelectDlg::OnCloseFromWindowManager()
{
    // Before a download starts or after it ended, closing acts as a cancel.
    if (m_nStage == 1 || m_bComplete || m_failed)
    {
        OnCancel();
        return;
    }
    // The download goes on: the dialog goes away with the minimised frame and
    // comes back when the frame is restored.
    ShowWindow(SW_HIDE);
    // Without a top-level frame the dialog is only hidden; otherwise a 250 ms timer watches for
    // the frame's restore.
    if (wxTopLevelWindow* frame = TopLevel(m_parentWnd))
    {
        frame->Iconize(true);
        m_hiddenWithFrame = true;
        SetTimer(kRestoreTimer, 250);
    }
}

LRESULT CUpdateSelectDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_DOWNLOAD_ITEM_STATE:
        return OnDownloadItemState(wp, lp);
    case WM_DOWNLOAD_PROGRESS:
        return OnDownloadProgress(wp, lp);
    case WM_DOWNLOAD_DONE:
        return OnDownloadDone(wp, lp);
    case WM_DOWNLOAD_FAILED:
        return OnDownloadFailed(wp, lp);
    case WM_PLAN_FETCHED:
        return OnPlanFetched(wp, lp);
    case WM_CLOSE:
        OnCloseFromWindowManager();
        return 0;
    case WM_DESTROY:
        // Destroyed without ending (the frame went under it): the download
        // stops with the window, as a cancel.
        StopPlanWorker();
        StopWorker();
        if (m_nResult == 0 && m_nStage == 2)
            m_nResult = updates::kOutcomeCancelled;
        break;
    case WM_TIMER:
        if (wp == kProgressTimer)
            return OnDownloadProgress(0, 0);
        if (wp == kRestoreTimer)
        {
            wxTopLevelWindow* frame = TopLevel(m_parentWnd);
            // Shown again once the frame is restored or no longer found.
            if (!frame || !frame->IsIconized())
            {
                KillTimer(kRestoreTimer);
                m_hiddenWithFrame = false;
                ShowWindow(SW_SHOW);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    // WM_DESTROY, other timers and all unhandled messages go on to the default handling.
    return CDialog::WindowProc(msg, wp, lp);
}
