/*
 * Runs the floating card window. On init it creates the page control, connects its document events
 * through m_sink, and builds three skinned buttons whose widths come from CardButtonWidths
 * measured with the dialog font. AddFirmPage passes each new card to FirmCardList, reloads the
 * whole composed page and updates the title. Page events go out through onPageEvent and come back
 * through AfterPageEvent, which brings the list in line with the document after a card is removed.
 * On each WM_SIZE, Layout gets the page and button rectangles from LayoutCardWindow; WindowProc
 * paints the background, turns edge presses into moves or sizing, and handles the three buttons.
 */
#include "app/FirmCardDlg.h"

#include "app/DialogBitmaps.h"
#include "infopanel/ScriptPolicy.h"
#include "view/ChildView.h"
#include "platform/base/cp1251.h"

#include <wx/window.h>

namespace
{
// Default client size; the page control starts 40 pixels short of kHeight, which leaves room for
// the button row until Layout places it.
constexpr int kWidth = 400, kHeight = 560;
constexpr int kButtonGap = 8;

// Runs once during static initialisation, so the caption and size are registered before any Create
// with IDD_FIRM_CARD. The caption is kTitlePrefix followed by "0".
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = FirmCardList::kTitlePrefix + std::string("0");
    l.size = SIZE{kWidth, kHeight};
    ui::RegisterDialogLayout(IDD_FIRM_CARD, l);
    return true;
}();

// Tooltips in the order of kCardButtons and m_buttons: print, favourites, clear.
const char* const kTips[3] = {"Печать текущего списка", "Добавить текущий список в избранное",
                              "Очистить весь список"};
} // namespace

CFirmCardDlg::CFirmCardDlg(CChildView* view) : CDialog(IDD_FIRM_CARD, nullptr), m_pView(view)
{
    (void)g_layoutRegistered;
    // The sink sends each document event of the page to OnDocumentEvent, but only after
    // OnInitDialog has advised it to the page control.
    m_sink.onDocumentEvent = [this](dom::EventPtr e) { OnDocumentEvent(e); };
}

CFirmCardDlg::~CFirmCardDlg()
{
    // m_cookie stays 0 when the page control was never created or advised, so only a real
    // connection is undone.
    if (m_cookie)
        m_html.Unadvise(m_cookie);
}

BOOL CFirmCardDlg::CreateWindowFor(CWnd* owner)
{
    // Without a GUI no window is made and FALSE is returned; the object then has no window, which
    // the GetSafeHwnd checks in the other methods allow for.
    if (!ui::HaveGui())
        return FALSE;
    return Create(IDD_FIRM_CARD, owner);
}

BOOL CFirmCardDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_html.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, kWidth, kHeight - 40), this,
                               IDC_CARD_HTML))
    {
        // When creation fails nothing is advised and m_cookie stays 0.
        m_cookie = m_html.Advise(&m_sink);
        m_html.SetUpHost("yes");
        m_html.MakeAnchorVisible(0); // no 3D frame around the page
    }

    CreateDialogFont(m_font, 13);
    // The bitmaps are registered at the measured widths, so each picture matches the size of its
    // button.
    const std::vector<int> widths = CardButtonWidths(MeasureWith(m_font));
    RegisterCardButtonBitmaps(widths, kCardButtonHeight);
    m_toolTip.Create(this);
    // Buttons are placed left to right, each followed by a gap, so after the loop x is the width
    // of the whole row. For example, widths 100, 120 and 90 give x = 8+100+8+120+8+90+8 = 342.
    int x = kButtonGap;
    for (int i = 0; i < 3; ++i)
    {
        const UINT id = kCardButtons[i].id;
        // The picture carries the text.
        m_buttons[i].Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                            ui::MakeRect(x, 0, x + widths[size_t(i)], kCardButtonHeight), this, id);
        // Normal, pressed, hover, disabled.
        m_buttons[i].SetSkin(UINT(512 + i), UINT(520 + i), UINT(516 + i), UINT(512 + i), 0, 0, 1, 0, 0);
        m_toolTip.AddTool(&m_buttons[i], kTips[i], nullptr, id);
        x += widths[size_t(i)] + kButtonGap;
    }
    // The window cannot be made narrower than the full row of buttons.
    if (wxWindow* native = GetNative())
        native->SetMinClientSize(wxSize(x, 200));
    UpdateTitle();
    // Layout moves the buttons to the bottom and keeps the x values set above.
    Layout();
    return TRUE;
}

void CFirmCardDlg::Layout()
{
    RECT rc;
    GetClientRect(&rc);
    std::vector<RECT> buttons;
    // Buttons are read in client coordinates because LayoutCardWindow keeps their x and width and
    // only places them vertically; a button without a window gives an empty rectangle.
    for (CxSkinButton& b : m_buttons)
    {
        RECT r{};
        if (b.GetSafeHwnd())
        {
            b.GetWindowRect(&r);
            ScreenToClient(&r);
        }
        buttons.push_back(r);
    }
    RECT html;
    // html receives the page area above the button row.
    LayoutCardWindow(int(rc.right), int(rc.bottom), kCardButtonHeight, html, buttons);
    if (m_html.GetSafeHwnd())
        m_html.MoveWindow(html, TRUE);
    for (size_t i = 0; i < 3; ++i)
        if (m_buttons[i].GetSafeHwnd())
            m_buttons[i].MoveWindow(buttons[i], TRUE);
}

void CFirmCardDlg::UpdateTitle()
{
    SetWindowText(m_list.Title());
}

bool CFirmCardDlg::AddFirmPage(int firmId, const std::string& page)
{
    // For a firm already in the list, the list, page and title stay as they are.
    if (!m_list.Add(firmId, page))
        return false;
    if (m_html.GetSafeHwnd())
    {
        // The cards' pages run only the scripts of the view's templates, read by now.
        if (m_pView && !m_pView->m_templates.empty())
            m_html.SetScriptPolicy(infopanel::ScriptPolicy(m_pView->m_templates));
        // The whole list's page is reloaded, because FirmCardList holds the full composed text and
        // not just the new card.
        m_html.LoadFromString(m_list.Page());
    }
    // The title is updated even without a page control, so it keeps up with the count.
    UpdateTitle();
    return true;
}

dom::DocumentPtr CFirmCardDlg::Document()
{
    // Null when there is no page control.
    if (!m_html.GetSafeHwnd())
        return nullptr;
    com::ComPtr<IDispatch> doc = m_html.get_Document();
    return dom::AsDocument(doc.Get());
}

void CFirmCardDlg::ClearList()
{
    // Uses the same WM_COMMAND path as the clear button; the zero high word of wParam equals
    // BN_CLICKED.
    SendMessage(WM_COMMAND, IDC_CARD_CLEAR, 0);
}

void CFirmCardDlg::OnDocumentEvent(dom::EventPtr event)
{
    // Without a handler, page events are dropped.
    if (!event || !onPageEvent)
        return;
    int removed = 0;
    bool redraw = false;
    // The handler reports what it did at once through removed and redraw, and gets a callback for
    // a command that finishes later; both outcomes go through AfterPageEvent.
    onPageEvent(event->srcElement(), event->type(), removed, redraw,
                [this](int removedLater, bool redrawLater) { AfterPageEvent(removedLater, redrawLater); });
    AfterPageEvent(removed, redraw);
}

void CFirmCardDlg::AfterPageEvent(int removed, bool redraw)
{
    // The later callback may arrive after the window is gone; in that case nothing happens.
    if (!GetSafeHwnd())
        return;
    if (redraw && m_html.GetSafeHwnd())
        m_html.RedrawWindow();
    if (removed > 0)
    {
        std::string pageNow;
        // The list's page becomes the document's current markup, converted from UTF-16 to cp1251,
        // so a later AddFirmPage reloads without the removed card. If the document cannot be read,
        // pageNow stays empty.
        if (dom::DocumentPtr doc = Document())
            if (dom::ElementPtr root = doc->documentElement())
                pageNow = cp1251::FromUtf16(root->outerHTML());
        // The title changes only when the firm was in the list.
        if (m_list.Remove(removed, pageNow))
            UpdateTitle();
        if (onHideTooltip)
            onHideTooltip();
        RedrawWindow();
    }
}

void CFirmCardDlg::OnCancel()
{
    // The close button hides the window; it lives as long as the view.
    ShowWindow(SW_HIDE);
}

BOOL CFirmCardDlg::PreTranslateMessage(MSG* msg)
{
    // The tooltip sees each message first so it can react to hovering.
    if (m_toolTip.GetSafeHwnd())
        m_toolTip.RelayEvent(msg);
    // Escape does nothing here, Enter neither: the page takes its keys.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

LRESULT CFirmCardDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_ERASEBKGND:
        // For WM_ERASEBKGND, wParam carries the device context; returning 1 reports the background
        // as painted, so the default erase is skipped.
        if (CDC* dc = reinterpret_cast<CDC*>(wp))
        {
            RECT rc;
            GetClientRect(&rc);
            dc->FillSolidRect(rc, kCardWindowFace);
            // A rule between the page and the buttons.
            dc->FillSolidRect(0, int(rc.bottom) - kCardButtonHeight - 10, int(rc.right), 1,
                              dialogface::kLine);
        }
        return 1;
    case WM_SIZE:
        Layout();
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    {
        // The window's edges move and size it through the window manager.
        RECT rc;
        GetClientRect(&rc);
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // The hit test works from the client size at the moment of the message, so it follows
        // resizes.
        const int hit = CardWindowHitTest(pt, SIZE{rc.right, rc.bottom});
        if (msg == WM_MOUSEMOVE)
        {
            // The cursor follows the hit result, so the sizing and moving edges show before a
            // press.
            SetCursorKind(hit == HTBOTTOM ? 2 : hit == HTCAPTION ? 3 : 0);
            break;
        }
        // A press on an edge hands a drag to the window manager from the screen point and consumes
        // the message.
        if (hit != HTCLIENT)
        {
            ClientToScreen(&pt);
            ui::BeginWindowDrag(this, hit, pt);
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        // Only button clicks are handled here; other notifications go to the default handler.
        if (HIWORD(wp) != BN_CLICKED)
            break;
        switch (LOWORD(wp))
        {
        case IDC_CARD_PRINT:
            if (onPrint)
                onPrint();
            return 0;
        case IDC_CARD_FAVORITES:
            if (onAddToFavorites)
                onAddToFavorites(std::set<int>(m_list.Ids()));
            return 0;
        case IDC_CARD_CLEAR:
        {
            // Every card of the page goes, from the last to the first.
            if (dom::DocumentPtr doc = Document())
                if (dom::CollectionPtr divs = doc->getElementsByTagName(u"div"))
                    for (long i = divs->length() - 1; i >= 0; --i)
                    {
                        dom::ElementPtr div = divs->item(i);
                        std::u16string type;
                        // Only divs whose object_type IsCardTop accepts are removed;
                        // removeNode(true) also removes their children.
                        if (div && div->getAttribute(u"object_type", type) &&
                            IsCardTop(cp1251::FromUtf16(type)))
                            div->removeNode(true);
                    }
            // The list is emptied however many divs were found, so the count returns to zero.
            m_list.Clear();
            UpdateTitle();
            return 0;
        }
        default:
            break;
        }
        break;
    default:
        break;
    }
    return CDialog::WindowProc(msg, wp, lp);
}
