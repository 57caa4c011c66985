/*
 * The reviews and photos pop-up and two helpers it shares with the add pop-up: one makes the
 * strip, page control and loading picture, the other places them over the view's map. A load goes
 * through ReviewsLogic on a worker, which posts WM_LOAD_DONE with its request number; on the GUI
 * thread the logic decides whether that answer is still wanted before anything is shown. Page
 * events go to the logic, which calls back through the IReviewsHost methods below. The destructor
 * stops running calls through the shared CallStop before dropping the logic and the event sink.
 */
#include "community/OtzyvyDlg.h"

#include "community/FormsLogic.h"
#include "core/Helpers.h"
#include "platform/base/process.h"
#include "platform/ui/erase.h"
#include "platform/ui/msgmap.h"

namespace
{
constexpr UINT IDC_LOADING = 1045, IDC_CAPTION = 1046, IDC_HTML = 1047;

// A layout already registered for the id is kept; only a missing one gets this size.
void RegisterLayout(UINT id, int w, int h)
{
    if (ui::FindDialogLayout(id))
        return;
    DialogLayout l;
    l.size = SIZE{w, h};
    ui::RegisterDialogLayout(id, l);
}
} // namespace

void PlacePopupOverView(CWnd* popup, community::ICommunityHost* view, CWnd& caption, CWnd& loading,
                        CWnd& html)
{
    CWnd* mapWindow = view ? view->MapWindow() : nullptr;
    // Before the window or the map has a handle (no view, or called before OnInitDialog), nothing
    // moves.
    if (!popup || !popup->GetSafeHwnd() || !mapWindow || !mapWindow->GetSafeHwnd())
        return;
    RECT map;
    mapWindow->GetWindowRect(&map);
    // The pop-up is moved first, because the child rectangles are worked out from the client size
    // it has after the move.
    popup->MoveWindow(community::PopupRectOverMap(map), TRUE);
    RECT client;
    popup->GetClientRect(&client);
    RECT h, l, c;
    community::LayoutPopupRects(RectWidth(client), RectHeight(client), h, l, c);
    if (html.GetSafeHwnd())
        html.MoveWindow(h, TRUE);
    if (loading.GetSafeHwnd())
        loading.MoveWindow(l, TRUE);
    if (caption.GetSafeHwnd())
        caption.MoveWindow(c, TRUE);
}

DWORD CreateReviewPopupControls(CWnd* popup, community::ICommunityHost* view, CPictureEx& loading,
                                CQorCameraTab& caption, CFont& font, CHTMLControlTarvix& html, UINT htmlId,
                                community::DocumentEventSink& sink)
{
    DWORD cookie = 0;
    // The loading picture is made hidden but already animating; StartLoad shows it and restarts
    // the animation.
    loading.Create(ui::MakeRect(43, 113, 63, 133), popup, IDC_LOADING, WS_CHILD);
    loading.Load(GetExeDir() + "/MapToolbarButtons/loading.gif");
    loading.StartAnimation();
    loading.ShowWindow(SW_HIDE);
    if (html.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, ui::MakeRect(0, 25, 310, 259),
                             popup, htmlId))
    {
        // The sink is connected only when the control was created; otherwise the cookie stays 0,
        // which the destructors test before Unadvise.
        cookie = html.Advise(&sink);
        html.SetUpHost("yes");
        html.ModifyStyle(WS_BORDER | 0x4, 0);
    }
    caption.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 189, 25), popup, IDC_CAPTION);
    community::SetUpCaptionStrip(caption, font);
    html.SetFocus();
    PlacePopupOverView(popup, view, caption, loading, html);
    html.ShowWindow(SW_SHOW);
    return cookie;
}

COtzyvyDlg::COtzyvyDlg(CWnd* parent)
    : CDialog(IDD, parent), m_sink([this](dom::IDomEvent* e) { OnDocumentEvent(e); })
{
    RegisterLayout(IDD, 612, 528);
}

COtzyvyDlg::~COtzyvyDlg()
{
    // Loads, votes and comments still running are stopped and left to end
    // alone: nothing waits on them.
    m_callStop->Stop();
    // The logic goes before the sink is disconnected: an event arriving in between finds no logic
    // and OnDocumentEvent drops it.
    m_logic.reset();
    if (m_sinkCookie)
        m_html.Unadvise(m_sinkCookie);
    if (GetSafeHwnd())
        DestroyWindow();
}

community::ReviewsLogic& COtzyvyDlg::Logic()
{
    // The sources and clients are built again on every call, so a view set or changed after the
    // first call reaches the existing logic through SetService.
    community::PageSources sources;
    if (m_pView)
    {
        sources.templates = &m_pView->PageTemplates();
        sources.cityId = m_pView->CityId();
        sources.dataset = m_pView->DatasetName();
    }
    sources.imagePath = community::InfoPanelImagePath();
    sources.settings = LoadApiSettings();
    if (!m_logic)
        m_logic = std::make_unique<community::ReviewsLogic>(
            *this, community::ViewClients(m_pView, m_callStop), sources);
    else
        m_logic->SetService(community::ViewClients(m_pView, m_callStop), sources);
    return *m_logic;
}

BOOL COtzyvyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_sinkCookie =
        CreateReviewPopupControls(this, m_pView, m_loading, m_caption, m_font, m_html, IDC_HTML, m_sink);
    return FALSE;
}

LRESULT COtzyvyDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_ERASEBKGND:
        return ui::EraseClient(*this, wp, RGB(255, 255, 255));
    case WM_SHOWWINDOW:
    {
        // The base handler runs first. The pop-up is placed only when it is being shown (wp
        // nonzero), so hiding it never moves it.
        LRESULT r = CDialog::WindowProc(msg, wp, lp);
        if (wp)
            PlacePopupOverView(this, m_pView, m_caption, m_loading, m_html);
        return r;
    }
    case WM_LOAD_DONE:
        return OnLoadDone(wp, lp);
    case WM_RELOAD_REVIEWS:
        return OnReloadReviews(wp, lp);
    case WM_SERVICE_CALL_DONE:
        community::RunEndedCalls(m_calls);
        return 0;
    default:
        return CDialog::WindowProc(msg, wp, lp);
    }
}

void COtzyvyDlg::StartServiceCall(community::PageCall call)
{
    // No check for a call already running here: each vote or comment starts its own call in
    // m_calls.
    community::StartWindowCall(m_calls, std::move(call), m_html, GetSafeHwnd(), WM_SERVICE_CALL_DONE);
}

void COtzyvyDlg::StartLoad(int firmId, bool photos)
{
    m_firmId = firmId;
    m_caption.SetCaption(photos ? "Загрузка фото" : "Загрузка отзывов");
    m_html.ShowWindow(SW_HIDE);
    m_loading.ShowWindow(SW_SHOW);
    // Stop then StartAnimation makes the picture start again from its first frame on every load.
    m_loading.Stop();
    m_loading.StartAnimation();
    PlacePopupOverView(this, m_pView, m_caption, m_loading, m_html);
    ShowWindow(SW_SHOW);
    const HWND self = GetSafeHwnd();
    // The worker reaches the window only through its handle, which the
    // dispatcher checks: a window gone meanwhile gets nothing.
    Logic().BeginLoad(firmId, photos,
                      [self, photos](int request)
                      { ::PostMessage(self, WM_LOAD_DONE, WPARAM(request), photos ? 1 : 0); });
}

void COtzyvyDlg::ShowReviews(int firmId)
{
    StartLoad(firmId, false);
}

void COtzyvyDlg::ShowPhotos(int firmId)
{
    StartLoad(firmId, true);
}

LRESULT COtzyvyDlg::OnLoadDone(WPARAM wp, LPARAM)
{
    // FinishLoad fills the caption only for the current request; the window's state is untouched
    // for any other.
    std::string caption;
    if (!m_logic || !m_logic->FinishLoad(int(wp), caption))
        return 0; // an older request's answer
    m_loading.Stop();
    m_loading.ShowWindow(SW_HIDE);
    ShowWindow(SW_SHOW);
    m_caption.SetCaption(caption);
    // With no page from the logic, the page control stays hidden and only the caption shows.
    if (!m_logic->CurrentPage().empty())
        m_html.ShowWindow(SW_SHOW);
    return 0;
}

LRESULT COtzyvyDlg::OnReloadReviews(WPARAM, LPARAM)
{
    // The stored firm is reloaded as reviews, even when the last load was of photos.
    ShowReviews(m_firmId);
    return 0;
}

void COtzyvyDlg::ShowSortedReviews(bool byUsefulness)
{
    Logic().ShowSortedReviews(byUsefulness);
}

void COtzyvyDlg::OnCancel()
{
    // When the logic's Cancel returns true, it has taken the key and the window stays. Otherwise
    // loads stop and the window is only hidden, not destroyed.
    if (m_logic && m_logic->Cancel())
        return;
    if (m_logic)
        m_logic->StopLoads();
    ShowWindow(SW_HIDE);
}

void COtzyvyDlg::OnDocumentEvent(dom::IDomEvent* event)
{
    // Esc typed in the page: the control keeps the key from the window.
    if (community::FormKeyAction(event) == community::FormKey::Cancel)
    {
        OnCancel();
        return;
    }
    if (!m_logic)
        return;
    dom::DocumentPtr doc = community::PageDocument(m_html);
    m_logic->OnDocumentEvent(event, doc.Get());
}

void COtzyvyDlg::LoadPage(const std::string& html)
{
    m_html.ShowWindow(SW_SHOW);
    m_html.LoadFromString(html);
}

void COtzyvyDlg::HideWindow()
{
    ShowWindow(SW_HIDE);
}

void COtzyvyDlg::ShowAddReview(int firmId)
{
    if (m_pView)
        m_pView->ShowAddReview(firmId);
}

void COtzyvyDlg::ShowAddPhoto(int firmId)
{
    if (m_pView)
        m_pView->ShowAddPhoto(firmId);
}

bool COtzyvyDlg::EnsureSiteUser()
{
    return community::EnsureViewSiteUser(m_pView);
}

const CSiteUserInfo& COtzyvyDlg::SiteUser()
{
    return community::ViewSiteUser(m_pView);
}

void COtzyvyDlg::OpenUrl(const std::string& url)
{
    shell::ShellOpen(url);
}

void COtzyvyDlg::PostReload()
{
    // Posted rather than called, so the reload runs after the page event that asked for it has
    // returned.
    PostMessage(WM_RELOAD_REVIEWS, 0, 0);
}
