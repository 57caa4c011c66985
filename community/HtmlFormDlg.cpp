/*
 * Implements the HTML form dialogs. CHtmlFormDlg hosts the HTML control under a caption strip,
 * sizes itself to the loaded page and turns Enter and Esc in the page into OK and Cancel.
 * Subclasses supply the page text, handle the remaining document events and react when their
 * service call ends. A call runs on a worker through m_calls and its end is posted as
 * kServiceCallDone. WindowProc then runs the answer on the GUI thread, which restores the caption
 * and calls OnServiceCallDone. Open dialogs are chained through g_latestFormDlg and m_previous, so
 * the innermost one can be found.
 */
#include "community/HtmlFormDlg.h"

#include "community/FormsLogic.h"
#include "community/ReviewsLogic.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "platform/base/process.h"
#include "platform/ui/controls.h"
#include "platform/ui/erase.h"
#include "webapi/ApiClient.h"

#include <wx/gdicmn.h>
#include <wx/window.h>

#include <utility>

namespace
{
constexpr UINT IDC_CAPTION = 1046;
// Dialog sizes in pixels: wide enough for the pages' rows; the height grows
// to the page once it is laid out.
// Form dialogs live on their creator's stack, one inside the other at most.
CHtmlFormDlg* g_latestFormDlg = nullptr;
// The minimum client sizes each subclass passes to the base constructor.
constexpr SIZE kErrorSize{440, 266}, kSmsSize{470, 176}, kSiteUserSize{440, 160};
} // namespace

void LayoutHtmlDialog(CWnd* dialog, CWnd& html, CWnd& caption)
{
    if (!dialog || !dialog->GetSafeHwnd())
        return;
    RECT client;
    dialog->GetClientRect(&client);
    RECT h, c;
    community::LayoutHtmlDialogRects(RectWidth(client), RectHeight(client), h, c);
    if (html.GetSafeHwnd())
        html.MoveWindow(h, TRUE);
    if (caption.GetSafeHwnd())
        caption.MoveWindow(c, TRUE);
}

CHtmlFormDlg::CHtmlFormDlg(UINT templateId, UINT htmlId, SIZE size, CWnd* parent)
    : CDialog(templateId, parent), m_htmlId(htmlId), m_minSize(size),
      m_sink([this](dom::IDomEvent* e) { OnPageEvent(e); }, [this] { FitToPage(); })
{
    // A default layout of this size is registered only when the template has none, so an existing
    // one is kept.
    if (!ui::FindDialogLayout(templateId))
    {
        DialogLayout l;
        l.size = size;
        ui::RegisterDialogLayout(templateId, l);
    }
    // Pushes this dialog on the chain; the destructor pops it only while it is still the latest.
    m_previous = g_latestFormDlg;
    g_latestFormDlg = this;
}

CHtmlFormDlg::~CHtmlFormDlg()
{
    if (g_latestFormDlg == this)
        g_latestFormDlg = m_previous;
    // The sink is disconnected only when Advise returned a cookie.
    if (m_sinkCookie)
        m_html.Unadvise(m_sinkCookie);
}

CHtmlFormDlg* CHtmlFormDlg::Latest()
{
    return g_latestFormDlg;
}

const community::TemplateMap* CHtmlFormDlg::Templates() const
{
    return m_pView ? &m_pView->PageTemplates() : nullptr;
}

BOOL CHtmlFormDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_html.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, ui::MakeRect(0, 22, 300, 200),
                               this, m_htmlId))
    {
        // The sink is connected before the page loads, so the page's ready event reaches
        // FitToPage.
        m_sinkCookie = m_html.Advise(&m_sink);
        m_html.SetUpHost(m_scrollMode);
        m_html.ModifyStyle(WS_BORDER | 0x4, 0);
        m_html.LoadFromString(ComposePage());
    }
    m_caption.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 25), this, IDC_CAPTION);
    community::SetUpCaptionStrip(m_caption, m_font);
    m_caption.SetCaption(CaptionText());
    // The window manager shows the window's own title (task bar, switcher).
    SetWindowText(CaptionText());
    m_html.SetFocus();
    // Layout runs after the strip is created, because LayoutHtmlDialog skips windows that have no
    // handle.
    LayoutHtmlDialog(this, m_html, m_caption);
    CentreOnOwner();
    m_html.ShowWindow(SW_SHOW);
    // The strip is raised last because the HTML control overlaps its lower edge.
    RaiseCaption();
    return TRUE;
}

void CHtmlFormDlg::OnPageEvent(dom::IDomEvent* event)
{
    // Enter and Esc are settled here, so subclasses only see other events.
    switch (community::FormKeyAction(event))
    {
    case community::FormKey::Ok:
        OnOK();
        return;
    case community::FormKey::Cancel:
        RaiseCaption();
        OnCancel();
        return;
    case community::FormKey::None:
        break;
    }
    OnDocumentEvent(event);
}

void CHtmlFormDlg::CentreOnOwner()
{
    if (GetSafeHwnd())
        CenterWindow();
}

void CHtmlFormDlg::FitToPage()
{
    // Fonts differ from machine to machine, so the page is measured once it
    // has been laid out rather than trusted to fit the dialog's own size.
    dom::DocumentPtr doc = community::PageDocument(m_html);
    dom::ElementPtr root = doc ? doc->documentElement() : nullptr;
    if (!root || !GetSafeHwnd())
        return;
    const RECT page = root->boundingRect();
    RECT window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    const int frame = RectHeight(window) - RectHeight(client);
    // Example: a 300-pixel page, a 176 minimum and 700 pixels of room give 322. The window is
    // moved only when that differs from the current client height, keeping its top-left corner and
    // width.
    const int height = community::FormClientHeightForPage(RectHeight(page), m_minSize.cy,
                                                          wxGetClientDisplayRect().height - frame - 40);
    if (height != RectHeight(client))
    {
        MoveWindow(window.left, window.top, RectWidth(window), height + frame, TRUE);
        LayoutHtmlDialog(this, m_html, m_caption);
        CentreOnOwner();
        RaiseCaption();
    }
    // Set after every measurement, including when the size already fitted.
    m_fitted = true;
}

int CHtmlFormDlg::ServiceCallsRunning()
{
    // Counts the calls running in any dialog, through ServiceCalls' own counter.
    return community::ServiceCalls::RunningAnywhere();
}

bool CHtmlFormDlg::ServiceCallRunning() const
{
    return m_calls.Running() > 0;
}

void CHtmlFormDlg::StartServiceCall(community::FormCall call)
{
    // A null call, which the form logic returns for clicks that send nothing, is dropped, and so
    // is a second call while one is running.
    if (!call || ServiceCallRunning())
        return;
    m_caption.SetCaption(RunningCaption());
    // The handle is read here on the GUI thread; the worker only posts to it.
    const HWND window = GetSafeHwnd();
    m_calls.Start(
        [this, call = std::move(call)]() -> community::ServiceCalls::Answer
        {
            const bool ok = call();
            // The answer captures this. It runs only when WindowProc handles the posted message,
            // so the dialog still exists at that point.
            return [this, ok]
            {
                m_caption.SetCaption(CaptionText());
                OnServiceCallDone(ok);
            };
        },
        [window] { ::PostMessage(window, kServiceCallDone, 0, 0); });
}

LRESULT CHtmlFormDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Fills the background white through the shared erase helper.
    if (msg == WM_ERASEBKGND)
        return ui::EraseClient(*this, wp, RGB(255, 255, 255));
    if (msg == kServiceCallDone)
    {
        community::RunEndedCalls(m_calls);
        return 0;
    }
    return CDialog::WindowProc(msg, wp, lp);
}

void CHtmlFormDlg::RaiseCaption()
{
    if (m_caption.GetSafeHwnd())
    {
        m_caption.ShowWindow(SW_SHOW);
        if (wxWindow* w = m_caption.GetNative())
            w->Raise();
    }
}

void CHtmlFormDlg::ClickSend()
{
    dom::DocumentPtr doc = community::PageDocument(m_html);
    // Does nothing when the page has no element with id send.
    if (dom::ElementPtr send = doc ? doc->getElementById(u"send") : nullptr)
        send->click();
}

// ---- Site-user login ------------------------------------------------------------------

CSiteUserDlg::CSiteUserDlg(CWnd* parent) : CHtmlFormDlg(IDD, 323, kSiteUserSize, parent) {}

CSiteUserDlg::~CSiteUserDlg() = default;

CSiteUserDlg* CSiteUserDlg::Active()
{
    // Null when the latest form dialog is not a login dialog.
    return dynamic_cast<CSiteUserDlg*>(Latest());
}

std::string CSiteUserDlg::ComposePage()
{
    // m_pTemplates, when set, is used in place of the view's templates.
    return community::FormPage(m_pTemplates ? m_pTemplates : Templates(), "site_user",
                               community::InfoPanelImagePath());
}

void CSiteUserDlg::OnOK()
{
    dom::DocumentPtr doc = community::PageDocument(m_html);
    Login(doc.Get());
}

void CSiteUserDlg::Login(dom::IDomDocument* document)
{
    if (ServiceCallRunning())
        return; // one try at a time
    // The form and the answer live in one shared object. The worker writes answer, and the GUI
    // thread reads it in OnServiceCallDone once the call has ended.
    auto call = std::make_shared<LoginCall>();
    // A null document or an empty field returns here, so document is not null below.
    if (!community::ReadLoginForm(document, call->form))
        return;
    // m_login marks that an answer is awaited.
    m_login = call;
    community::ShowLoginStatus(document, "Вход на сайт...");
    if (dom::ElementPtr invalid = document->getElementById(u"invalid_login"))
        invalid->setStyle(u"display", u"none");
    FitToPage(); // the status line takes room below the fields
    StartServiceCall(
        [call, clients = community::ViewClients(m_pView)]
        {
            call->answer = community::AskSiteUser(clients, call->form);
            return call->answer.outcome == community::LoginOutcome::LoggedIn;
        });
}

void CSiteUserDlg::OnServiceCallDone(bool)
{
    // Moved out so that each answer is shown only once.
    std::shared_ptr<LoginCall> call = std::move(m_login);
    if (!call)
        return;
    dom::DocumentPtr doc = community::PageDocument(m_html);
    if (community::ShowLoginAnswer(doc.Get(), call->form, call->answer, m_siteUser) ==
        community::LoginOutcome::LoggedIn)
        EndDialog(IDOK);
    else
        FitToPage(); // an answer shown under the fields keeps the buttons in view
}

void CSiteUserDlg::OnDocumentEvent(dom::IDomEvent* event)
{
    RaiseCaption();
    dom::ElementPtr source = community::ClickedElement(event);
    if (!source)
        return;
    if (source->tagName() == u"A")
    {
        // Only links marked registration_link open the site; other links do nothing here.
        if (community::Attr(source.Get(), "object_type") == "registration_link")
        {
            const std::string url = community::RegistrationUrl(LoadApiSettings().siteBaseUrl);
            if (!url.empty())
                shell::ShellOpen(url);
        }
    }
    else if (source->tagName() == u"INPUT" && community::Attr(source.Get(), "type") == "button")
    {
        // Any INPUT of type button starts the login, just as Enter does through OnOK.
        dom::DocumentPtr doc = community::PageDocument(m_html);
        Login(doc.Get());
    }
}

// ---- Error report --------------------------------------------------------------------

CSendErrorDlg::CSendErrorDlg(CWnd* parent) : CHtmlFormDlg(IDD, 1050, kErrorSize, parent) {}

std::string CSendErrorDlg::ComposePage()
{
    return community::FormPage(Templates(), "error", community::InfoPanelImagePath());
}

void CSendErrorDlg::OnDocumentEvent(dom::IDomEvent* event)
{
    RaiseCaption();
    dom::DocumentPtr doc = community::PageDocument(m_html);
    // Checked before m_failure is replaced, so a running call keeps writing to its own string.
    if (ServiceCallRunning())
        return; // one report at a time
    // A fresh string each time, so an earlier report's message is not shown again. For a click
    // that is not a send, ErrorReportCall gives null and nothing starts.
    m_failure = std::make_shared<std::string>();
    StartServiceCall(
        community::ErrorReportCall(event, doc.Get(), community::ViewClients(m_pView), m_firmId, m_failure));
}

void CSendErrorDlg::OnServiceCallDone(bool ok)
{
    // On failure the dialog stays open with its text; a box appears only when the call wrote a
    // message.
    if (ok)
        EndDialog(IDOK);
    else if (m_failure && !m_failure->empty())
        MessageBox(m_hWnd, m_failure->c_str(), community::kErrorReportMessageCaption, MB_OK | MB_ICONERROR);
}

// ---- SMS request ---------------------------------------------------------------------

CSmsDlg::CSmsDlg(CWnd* parent) : CHtmlFormDlg(IDD, 1049, kSmsSize, parent) {}

std::string CSmsDlg::ComposePage()
{
    // Cleared and reloaded each time the page is composed, so the list matches the offices written
    // into the page. The page's selected index then picks the right entry in SmsCall.
    m_offices.clear();
    // Without a view or a database the page lists no office, and SmsCall then starts nothing.
    if (CDBWrapper* db = m_pView ? m_pView->GetDatabase() : nullptr)
        db->GetOfficeAddressList(m_firmId, false, m_offices);
    return community::BuildSmsPage(Templates(), community::InfoPanelImagePath(), m_offices);
}

void CSmsDlg::OnDocumentEvent(dom::IDomEvent* event)
{
    RaiseCaption();
    dom::DocumentPtr doc = community::PageDocument(m_html);
    if (ServiceCallRunning())
        return; // one request at a time
    m_failure = std::make_shared<std::string>();
    // The prompt for a missing number goes to a box with no owner and no icon.
    StartServiceCall(community::SmsCall(
        event, doc.Get(), community::ViewClients(m_pView), m_firmId, m_offices,
        [](const std::string& text, const std::string& caption)
        { MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK); },
        m_failure));
}

void CSmsDlg::OnServiceCallDone(bool ok)
{
    // A refused request writes no failure, so only a connection problem produces a box here.
    if (ok)
        EndDialog(IDOK);
    else if (m_failure && !m_failure->empty())
        MessageBox(m_hWnd, m_failure->c_str(), community::kSmsMessageCaption, MB_OK | MB_ICONERROR);
}
