#include "community/HtmlFormDlg.h"

#include "community/FormsLogic.h"
#include "community/ReviewsLogic.h"
#include "core/Helpers.h"
#include "platform/base/process.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"

#include <wx/window.h>

namespace
{
constexpr UINT IDC_CAPTION = 1046;
// Dialog sizes in pixels (the dialog units of the original templates at the
// dialog font's scale).
constexpr SIZE kErrorSize{368, 266}, kSmsSize{366, 176}, kSiteUserSize{363, 160};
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
    : CDialog(templateId, parent), m_htmlId(htmlId), m_sink([this](dom::IDomEvent* e) { OnDocumentEvent(e); })
{
    if (!ui::FindDialogLayout(templateId))
    {
        DialogLayout l;
        l.size = size;
        ui::RegisterDialogLayout(templateId, l);
    }
}

CHtmlFormDlg::~CHtmlFormDlg()
{
    if (m_sinkCookie)
        m_html.Unadvise(m_sinkCookie);
}

const community::TemplateMap* CHtmlFormDlg::Templates() const
{
    return m_pView ? &m_pView->m_templates : nullptr;
}

BOOL CHtmlFormDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_html.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, ui::MakeRect(0, 22, 300, 200),
                               this, m_htmlId))
    {
        m_sinkCookie = m_html.Advise(&m_sink);
        m_html.SetUpHost(m_scrollMode);
        m_html.ModifyStyle(WS_BORDER | 0x4, 0);
        m_html.LoadFromString(ComposePage());
    }
    m_caption.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 300, 25), this, IDC_CAPTION);
    community::SetUpCaptionStrip(m_caption, m_font);
    m_caption.SetCaption(CaptionText());
    m_html.SetFocus();
    LayoutHtmlDialog(this, m_html, m_caption);
    m_html.ShowWindow(SW_SHOW);
    RaiseCaption();
    return TRUE;
}

LRESULT CHtmlFormDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
    {
        if (wp)
        {
            RECT rc;
            GetClientRect(&rc);
            reinterpret_cast<CDC*>(wp)->FillSolidRect(rc, RGB(255, 255, 255));
        }
        return 1;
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
    if (dom::ElementPtr send = doc ? doc->getElementById(u"send") : nullptr)
        send->click();
}

// ---- Site-user login ------------------------------------------------------------------

namespace
{
CSiteUserDlg* g_activeSiteUserDlg = nullptr;
}

CSiteUserDlg::CSiteUserDlg(CWnd* parent) : CHtmlFormDlg(IDD, 323, kSiteUserSize, parent)
{
    g_activeSiteUserDlg = this;
}

CSiteUserDlg::~CSiteUserDlg()
{
    if (g_activeSiteUserDlg == this)
        g_activeSiteUserDlg = nullptr;
}

CSiteUserDlg* CSiteUserDlg::Active()
{
    return g_activeSiteUserDlg;
}

std::string CSiteUserDlg::ComposePage()
{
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
    if (community::SiteUserLogin(document, community::ViewClients(m_pView), m_siteUser) ==
        community::LoginOutcome::LoggedIn)
        EndDialog(IDOK);
}

void CSiteUserDlg::OnDocumentEvent(dom::IDomEvent* event)
{
    RaiseCaption();
    if (!event || event->type() != u"click")
        return;
    dom::ElementPtr source = event->srcElement();
    if (!source)
        return;
    if (source->tagName() == u"A")
    {
        if (community::Attr(source.Get(), "object_type") == "registration_link")
        {
            const std::string url = community::RegistrationUrl(LoadApiSettings().siteBaseUrl);
            if (!url.empty())
                shell::ShellOpen(url);
        }
    }
    else if (source->tagName() == u"INPUT" && community::Attr(source.Get(), "type") == "button")
    {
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
    if (community::HandleErrorReportEvent(event, doc.Get(), community::ViewClients(m_pView), m_firmId))
        EndDialog(IDOK);
}

// ---- SMS request ---------------------------------------------------------------------

CSmsDlg::CSmsDlg(CWnd* parent) : CHtmlFormDlg(IDD, 1049, kSmsSize, parent) {}

std::string CSmsDlg::ComposePage()
{
    m_offices.clear();
    if (m_pView && m_pView->m_db.IsOpen())
        m_pView->m_db.GetOfficeAddressList(m_firmId, false, m_offices);
    return community::BuildSmsPage(Templates(), community::InfoPanelImagePath(), m_offices);
}

void CSmsDlg::OnDocumentEvent(dom::IDomEvent* event)
{
    RaiseCaption();
    dom::DocumentPtr doc = community::PageDocument(m_html);
    if (community::HandleSmsEvent(event, doc.Get(), community::ViewClients(m_pView), m_firmId, m_offices,
                                  [](const std::string& text, const std::string& caption)
                                  { MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK); }))
        EndDialog(IDOK);
}
