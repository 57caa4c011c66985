/*
 * Runs the about window as a modal dialog with a caption strip across the top and an HTML control
 * below it. OnInitDialog places the window and loads the "about" template, filled in by
 * ComposeAboutPage, into the control. It then builds the strip, and Layout fits both children
 * inside a one-pixel frame that WM_ERASEBKGND paints. While the page is loaded the control is
 * advised to m_sink, which routes each page event to OnDocumentEvent. That method opens a link
 * only when AboutLinkToOpen accepts it. g_active points at the dialog only for the duration of
 * DoModal.
 */
#include "app/AboutDlg.h"

#include "app/DialogRules.h"
#include "app/MainFrame.h"
#include "controls/MainFrameSettings.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/process.h"
#include "view/ChildView.h"
#include "platform/base/pathtext.h"

#include <wx/window.h>

namespace
{
constexpr int kWidth = 460, kHeight = 272;
constexpr int kStripHeight = 25;
constexpr COLORREF kBorder = 0x68655A;

// Runs once during this file's static initialization and registers the caption and the 460 x 272
// size under IDD_ABOUT.
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = "О программе";
    l.size = SIZE{kWidth, kHeight};
    ui::RegisterDialogLayout(IDD_ABOUT, l);
    return true;
}();

CAboutDlg* g_active = nullptr;

// Returns an empty string when the element is null or lacks the attribute; otherwise the value
// converted to cp1251.
std::string Attribute(dom::ElementPtr e, const char16_t* name)
{
    std::u16string value;
    return e && e->getAttribute(name, value) ? cp1251::FromUtf16(value) : std::string();
}
} // namespace

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUT, parent)
{
    (void)g_layoutRegistered;
    // The sink forwards every document event of the page to this dialog for as long as the advise
    // cookie is held.
    m_sink.onDocumentEvent = [this](dom::EventPtr e) { OnDocumentEvent(e); };
}

CAboutDlg::~CAboutDlg()
{
    // Clears the active pointer and releases the sink only if DoModal's close callback has not
    // already done so.
    if (g_active == this)
        g_active = nullptr;
    if (m_cookie)
        m_html.Unadvise(m_cookie);
}

CAboutDlg* CAboutDlg::Active()
{
    return g_active;
}

intptr_t CAboutDlg::DoModal()
{
    // Active() reports this dialog from here until the modal loop returns.
    g_active = this;
    // A frame without a caption: the strip takes the title bar's place.
    const intptr_t result = RunModalOver(TheApp().m_pMainWnd, WS_BORDER, &m_html,
                                         [this]
                                         {
                                             // The close callback zeroes m_cookie after
                                             // unadvising, so the destructor does not unadvise a
                                             // second time.
                                             g_active = nullptr;
                                             if (m_cookie)
                                             {
                                                 m_html.Unadvise(m_cookie);
                                                 m_cookie = 0;
                                             }
                                         });
    g_active = nullptr;
    return result;
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // Centred over the main window, or on the screen when there is none.
    if (wxWindow* native = GetNative())
    {
        // Example: for a main frame whose rect starts at left 100 and is 1000 wide, x = 100 +
        // (1000 - 460) / 2 = 370; y is worked out the same way from the frame's height.
        native->SetClientSize(kWidth, kHeight);
        CWnd* frame = TheApp().m_pMainWnd;
        if (frame && frame->GetSafeHwnd() && frame->IsWindowVisible())
        {
            RECT f;
            frame->GetWindowRect(&f);
            native->Move(int(f.left + (RectWidth(f) - kWidth) / 2),
                         int(f.top + (RectHeight(f) - kHeight) / 2));
        }
        else
            native->Centre(wxBOTH);
    }

    // The control starts hidden (WS_CHILD without WS_VISIBLE) and is shown only after Layout has
    // sized it. The sink is advised only when creation succeeds.
    if (m_html.CreateControlEx(nullptr, WS_CHILD, ui::MakeRect(0, kStripHeight, kWidth, kHeight), this,
                               IDC_ABOUT_HTML))
    {
        m_cookie = m_html.Advise(&m_sink);
        m_html.SetUpHost("no");
        m_html.MakeAnchorVisible(0); // no 3D frame around the page
        m_html.ModifyStyle(WS_BORDER | 0x4, 0);
    }

    // When no "about" template is present, the page stays empty and the control is given an empty
    // string.
    std::string page;
    if (m_pTemplates)
    {
        auto it = m_pTemplates->find("about");
        if (it != m_pTemplates->end())
            page = it->second;
    }
    if (!page.empty())
    {
        std::string date;
        // With no view or no active dataset, the date stays empty and is still passed to
        // ComposeAboutPage.
        if (m_pView)
            if (const InstalledDataset* active = m_pView->ActiveDataset())
                date = active->dataDate;
        page = ComposeAboutPage(page, paths::ToUrlPath(GetExeDir() + "/InfoPanelImages"),
                                profile::GetText(profile::kAppVersion), date);
    }
    m_page = page;
    if (m_html.GetSafeHwnd())
        m_html.LoadFromString(m_page);

    m_caption.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, kWidth, kStripHeight), this,
                     IDC_ABOUT_CAPTION);
    m_captionFont.CreatePointFont(90, "Tahoma");
    m_caption.SetFont(&m_captionFont);
    m_caption.SetBkMode(1);
    m_caption.SetGradientBackground(0xEFE9E6, 0xD6CDC7);
    m_caption.SetBorder(kBorder, TRUE, 1, 1);
    m_caption.SetAlign(12);
    m_caption.CreateCloseButton();
    m_caption.ShowCloseButton();
    m_caption.m_closeSendsCancel = 1;
    m_caption.SetCaption("О программе ИСС «ТарВикс»");

    // Layout runs once both children exist, because it skips any child that has no window yet.
    Layout();
    if (m_html.GetSafeHwnd())
        m_html.ShowWindow(SW_SHOW);
    m_caption.ShowWindow(SW_SHOW);
    return TRUE;
}

// The page sits at x 1 and is two pixels narrower than the client and one pixel shorter below the
// strip, which leaves room for the frame drawn on erase. Example: a 460 x 272 client gives the
// page (1, 25) with size 458 x 246. Both sizes are held at a minimum of 1.
void CAboutDlg::Layout()
{
    RECT rc;
    GetClientRect(&rc);
    // A one-pixel frame around the page; the strip draws its own.
    if (m_caption.GetSafeHwnd())
        m_caption.MoveWindow(0, 0, rc.right, kStripHeight, TRUE);
    if (m_html.GetSafeHwnd())
        m_html.MoveWindow(1, kStripHeight, std::max<LONG>(1, rc.right - 2),
                          std::max<LONG>(1, rc.bottom - kStripHeight - 1), TRUE);
}

void CAboutDlg::OnDocumentEvent(dom::EventPtr event)
{
    // The strip and the page do not overlap: the strip only has to stay shown.
    if (m_caption.GetSafeHwnd() && !m_caption.IsWindowVisible())
        m_caption.ShowWindow(SW_SHOW);
    // Null events and events with no source element are ignored.
    if (!event)
        return;
    dom::ElementPtr source = event->srcElement();
    if (!source)
        return;
    const std::string url =
        AboutLinkToOpen(cp1251::FromUtf16(event->type()), cp1251::FromUtf16(source->tagName()),
                        Attribute(source, u"site_href"));
    // AboutLinkToOpen returns an empty string for anything other than a click on an http or https
    // link, so only those open.
    if (!url.empty())
        shell::ShellOpen(url);
}

// Swallowing Enter before the base class runs keeps the dialog's default-button handling from
// firing.
BOOL CAboutDlg::PreTranslateMessage(MSG* msg)
{
    // Enter does nothing; Escape closes.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

LRESULT CAboutDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_ERASEBKGND:
    {
        // The paint context arrives in wParam. The white fill and kBorder frame show only where
        // the children leave the client uncovered.
        CDC* dc = reinterpret_cast<CDC*>(wp);
        RECT rc;
        GetClientRect(&rc);
        if (dc)
        {
            dc->FillSolidRect(rc, 0xFFFFFF);
            CBrush frame;
            frame.CreateSolidBrush(kBorder);
            dc->FrameRect(rc, &frame);
        }
        // Returns 1 without calling the base, so the default erase cannot paint over the frame.
        return 1;
    }
    case WM_SIZE:
        // Relays out the children and then falls through to the base handler.
        Layout();
        break;
    default:
        break;
    }
    return CDialog::WindowProc(msg, wp, lp);
}
