/*
 * Implements a drop-down choice control: an owner-drawn button, a borderless pop-up window shown
 * just below it, and an owner-drawn list box filling that pop-up. The button builds the pop-up in
 * Create, and both the pop-up and its list keep raw pointers back to the button. A list selection
 * change reaches the pop-up's WindowProc, which hides the pop-up and sends WM_DROPLIST_CHOSEN to
 * the button (or undoes the change). The button then updates its caption, posts the choice to its
 * parent, and stores the index so the next OpenList highlights it again. Hover is tracked with
 * mouse capture, and focus leaving the list closes it.
 */
#include "controls/DropButton.h"

#include <algorithm>

namespace
{
// The list box inside every pop-up gets this child id, and the pop-up's WindowProc recognises
// selection notifications by it.
constexpr UINT kListId = 1125;
} // namespace

// --- list ----------------------------------------------------------------

CDropList::CDropList()
{
    m_backPen.CreatePen(PS_SOLID, 1, 0xFFFFFF);
    m_backBrush.CreateSolidBrush(0xFFFFFF);
    m_selBrush.CreateSolidBrush(0xD8D5D4);
    m_itemHeight = 16;
}

// Sets both the list box selection and the remembered choice; the caption is copied only for an
// index in range with a button attached, so -1 clears the selection and leaves the caption as it
// was.
void CDropList::SelectItem(int index)
{
    SetCurSel(index);
    m_selectedIndex = index;
    if (m_button && index >= 0 && index < GetCount())
    {
        m_button->SetWindowText(GetText(index));
        m_button->Invalidate();
    }
}

void CDropList::SetListFont(CFont* font)
{
    // Ignoring later fonts keeps the fixed item height matched to the font the items are drawn
    // with.
    if (m_font || !font)
        return;
    m_font = font;
    SetFont(font, FALSE);
    CDC dc;
    CBitmap probe;
    // A memory DC holding a 1x1 bitmap is enough to measure the font; a font reporting a height of
    // 0 still gives 1-pixel items.
    if (dc.CreateCompatibleDC(nullptr) && probe.CreateBitmap(1, 1))
    {
        dc.SelectObject(&probe);
        dc.SelectObject(font);
        TEXTMETRIC tm;
        dc.GetTextMetrics(&tm);
        SetItemHeight(0, UINT(std::max<LONG>(1, tm.tmHeight)));
    }
}

void CDropList::SetListColour(COLORREF colour)
{
    m_backPen.CreatePen(PS_SOLID, 1, colour);
    m_backBrush.CreateSolidBrush(colour);
    Invalidate();
}

BOOL CDropList::OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result)
{
    if (msg == WM_CTLCOLORLISTBOX)
    {
        *result = LRESULT(&m_backBrush);
        return TRUE;
    }
    return CListBox::OnChildNotify(msg, wp, lp, result);
}

void CDropList::DrawItem(DRAWITEMSTRUCT* dis)
{
    // An itemID of -1 means there is no item to paint, as with focus drawing in an empty list.
    if (int(dis->itemID) == -1 || !dis->pDC)
        return;
    CDC* dc = dis->pDC;
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    CPen* oldPen = dc->SelectObject(&m_backPen);
    CBrush* oldBrush = dc->SelectObject(selected ? &m_selBrush : &m_backBrush);
    RECT rc = dis->rcItem;
    // Grown by one pixel, the rectangle puts its background-coloured outline on neighbouring
    // pixels, so the fill covers the whole item.
    ui::InflateRect(rc, 1, 1);
    dc->Rectangle(rc);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    CFont* oldFont = dc->SelectObject(m_font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(0);
    // The text is inset 4 pixels on the left and 5 on the right, and is cut with an ellipsis when
    // it does not fit.
    RECT text = ui::MakeRect(4, dis->rcItem.top, dis->rcItem.right - 5, dis->rcItem.bottom);
    dc->DrawText(GetText(int(dis->itemID)), &text,
                 DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    dc->SelectObject(oldFont);
}

LRESULT CDropList::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_KILLFOCUS)
    {
        // Focus going anywhere but the button closes the pop-up.
        CWnd* to = CWnd::FromHandle(HWND(wp));
        // Focus moving to the button is left alone so the button's own click handler decides
        // whether to close; otherwise a click on the button would close the list and then reopen
        // it.
        if (m_button && to != m_button)
            m_button->CloseList();
    }
    return CListBox::WindowProc(msg, wp, lp);
}

// --- pop-up ----------------------------------------------------------------

BOOL CListWnd::CreateList(CDropButton* button, CWnd* owner, UINT)
{
    m_button = button;
    // The pop-up is created hidden at a placeholder size; OpenList moves and sizes it before each
    // showing.
    if (!CreateEx(0, "", WS_POPUP, ui::MakeRect(0, 0, 200, 200), owner, 0))
        return FALSE;
    m_list.m_button = button;
    RECT rc;
    GetClientRect(&rc);
    // LBS_NOTIFY is needed for the LBN_SELCHANGE handled below, and LBS_NOINTEGRALHEIGHT lets
    // OpenList give the list an exact pixel height.
    return m_list.Create("",
                         WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                             LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                         rc, this, kListId);
}

LRESULT CListWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Any selection change hides the pop-up at once, whether or not it is reported.
    if (msg == WM_COMMAND && LOWORD(wp) == kListId && HIWORD(wp) == LBN_SELCHANGE)
    {
        ShowWindow(SW_HIDE);
        POINT pt;
        GetCursorPos(&pt);
        RECT rc;
        GetWindowRect(&rc);
        // Only a change made with the cursor over the pop-up, as by clicking an item, is reported;
        // any other change, such as one from the keyboard with the cursor elsewhere, is reverted
        // to the last confirmed choice.
        if (PtInRect(rc, pt) && m_button)
            m_button->SendMessage(WM_DROPLIST_CHOSEN, WPARAM(m_list.GetCurSel()), 0);
        else
            m_list.SelectItem(m_list.m_selectedIndex);
        return 0;
    }
    if (msg == WM_PAINT)
    {
        // The thin border around the list.
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        // OpenList places the list one pixel in from every edge, so this frame stays visible
        // around it.
        CBrush frame(GetSysColor(COLOR_WINDOWFRAME));
        dc.FrameRect(rc, &frame);
        return 0;
    }
    // Hiding the pop-up repaints the button.
    if (msg == WM_SHOWWINDOW && !wp && m_button)
        m_button->Invalidate();
    return CWnd::WindowProc(msg, wp, lp);
}

// --- button ----------------------------------------------------------------

CDropButton::CDropButton() = default;

// The pop-up is destroyed before the button's own window.
CDropButton::~CDropButton()
{
    if (m_popup)
        m_popup->DestroyWindow();
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDropButton::Create(const char* caption, const RECT& rect, CWnd* parent, UINT id, COLORREF normal,
                         COLORREF hover, COLORREF text, CFont* font, COLORREF listColour)
{
    // CLR_NONE as the normal colour selects a default pair and discards any hover colour passed
    // in.
    if (normal == CLR_NONE)
    {
        normal = 0xCDD9DD;
        hover = 0xAEAEEF;
    }
    m_normalBrush.CreateSolidBrush(normal);
    m_hoverBrush.CreateSolidBrush(hover);
    m_borderPen.CreatePen(PS_SOLID, 1, 0);
    // Without a caller's font the button creates its own; m_myFont keeps it alive for as long as
    // the button exists.
    if (font)
        m_font = font;
    else
    {
        m_myFont = std::make_unique<CFont>();
        m_myFont->CreateFont(16, 0, 0, 0, 400, 0, 0, 0, 204, 2, 16, 5, 34, "Tahoma");
        m_font = m_myFont.get();
        m_ownFont = true;
    }
    // The text colour (black for CLR_NONE) also fills and outlines the arrow.
    m_textColour = text == CLR_NONE ? 0 : text;
    m_arrowBrush.CreateSolidBrush(m_textColour);
    m_arrowPen.CreatePen(PS_SOLID, 1, m_textColour);
    if (!CButton::Create(caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect, parent, id))
        return FALSE;
    // The width is taken once here; both the caption area and the pop-up's width are based on it.
    GetClientRect(&m_clientRect);
    m_width = RectWidth(m_clientRect);
    m_popup = std::make_unique<CListWnd>();
    if (!m_popup->CreateList(this, parent, id + 1))
        return FALSE;
    m_popup->m_list.SetListFont(m_font);
    m_popup->m_list.SetListColour(listColour == CLR_NONE ? 0xFFFFFF : listColour);
    // Chosen items are posted to the parent given here.
    m_target = parent;
    m_controlId = id;
    return TRUE;
}

// Sizes come from the width of "M": the arrow is m.cx wide and m.cx/2 tall, 5 pixels from the
// right edge. With M 10x16 and a 20-pixel-high button, y = 2 and y0 = 7, so the triangle spans
// right-15 to right-5 at y 7 with its tip at y 12.
void CDropButton::DrawItem(DRAWITEMSTRUCT* dis)
{
    CDC* dc = dis->pDC;
    RECT rc = dis->rcItem;
    CPen* oldPen = dc->SelectObject(&m_borderPen);
    CBrush* oldBrush = dc->SelectObject(m_hover ? &m_hoverBrush : &m_normalBrush);
    dc->Rectangle(rc);
    CFont* oldFont = dc->SelectObject(m_font);
    SIZE m = dc->GetTextExtent("M");
    std::string caption = GetWindowText();
    SIZE c = dc->GetTextExtent(caption);
    int h = RectHeight(rc);
    int y = (h - c.cy) / 2;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_textColour);
    int x = rc.right - m.cx - 5;
    int y0 = m.cy / 3 + y;
    POINT tri[3] = {{x, y0}, {x + m.cx, y0}, {x + m.cx / 2, y0 + m.cx / 2}};
    dc->SelectObject(&m_arrowPen);
    dc->SelectObject(&m_arrowBrush);
    dc->Polygon(tri, 3);
    // The caption area ends m.cx + 10 pixels before the width, so text never runs under the arrow.
    RECT text = ui::MakeRect(5, 0, m_width - m.cx - 10, h);
    dc->DrawText(caption, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    dc->SelectObject(oldFont);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

void CDropButton::OpenList()
{
    CDropList& list = m_popup->m_list;
    int count = list.GetCount();
    int height = m_maxListHeight;
    // The list height is count x item height, capped at m_maxListHeight; 3 items of 16 give 48, 10
    // items give 100, and an empty list gets the full cap.
    if (count > 0 && count * list.GetItemHeight(0) < height)
        height = count * list.GetItemHeight(0);
    RECT btn;
    GetWindowRect(&btn);
    // The list box gets exactly the height; the pop-up's border lies around it.
    RECT listRc = ui::MakeRect(btn.left, btn.bottom - 1, btn.left + m_width, btn.bottom - 1 + height);
    m_popupRect = listRc;
    ui::InflateRect(m_popupRect, 1, 1);
    m_popup->MoveWindow(m_popupRect);
    list.MoveWindow(1, 1, m_width, height);
    list.SetCurSel(list.m_selectedIndex);
    // Shown without activation, so the window holding the button stays active.
    m_popup->ShowWindow(SW_SHOWNOACTIVATE);
}

void CDropButton::CloseList()
{
    if (m_popup && m_popup->IsWindowVisible())
        m_popup->ShowWindow(SW_HIDE);
}

void CDropButton::OnMouseMove()
{
    bool listVisible = m_popup && m_popup->IsWindowVisible();
    // Capture is taken on the first move so moves outside the button still arrive here and hover
    // can be cleared when the cursor leaves.
    if (!m_hover && !listVisible && GetCapture() != this)
        SetCapture();
    POINT pt;
    GetCursorPos(&pt);
    RECT rc;
    GetWindowRect(&rc);
    if (!PtInRect(rc, pt))
    {
        // While the list is open, hover does not change; leaving both the button and the pop-up
        // closes the list.
        if (listVisible)
        {
            RECT lr;
            m_popup->GetWindowRect(&lr);
            if (!PtInRect(lr, pt))
                CloseList();
        }
        else
        {
            m_hover = false;
            Invalidate();
            if (GetCapture() == this)
                ReleaseCapture();
        }
    }
    else if (!m_hover && !listVisible)
    {
        m_hover = true;
        Invalidate();
    }
}

LRESULT CDropButton::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_MOUSEMOVE:
        OnMouseMove();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        // The button toggles on the press itself: a hidden list opens, and an open one closes
        // unless the point lies within the pop-up's screen rectangle.
        m_hover = false;
        if (GetCapture() == this)
            ReleaseCapture();
        if (m_popup->IsWindowVisible())
        {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(&pt);
            RECT lr;
            m_popup->GetWindowRect(&lr);
            if (!PtInRect(lr, pt))
                CloseList();
        }
        else
            OpenList();
        Invalidate();
        return 0;
    }
    // The release is swallowed, like the press, so the base button handles neither.
    case WM_LBUTTONUP:
        return 0;
    case WM_SETFOCUS:
        // Focus given to an open control passes to the list, so keyboard input goes there.
        if (m_popup && m_popup->IsWindowVisible())
            m_popup->m_list.SetFocus();
        return 0;
    case WM_DROPLIST_CHOSEN:
    {
        int index = int(wp);
        CDropList& list = m_popup->m_list;
        if (m_captionFollowsChoice)
        {
            SetWindowText(list.GetText(index));
            Invalidate();
        }
        // Posted, not sent: the parent sees wParam = control id and lParam = item index after this
        // handler returns.
        if (m_target)
            m_target->PostMessage(WM_DROPLIST_CHOSEN, m_controlId, LPARAM(index));
        // Remembering the index is what lets the pop-up undo later unreported changes and lets
        // OpenList restore the highlight.
        list.m_selectedIndex = index;
        return 0;
    }
    case WM_DESTROY:
        // Destroying the button takes its pop-up window with it.
        if (m_popup)
            m_popup->DestroyWindow();
        break;
    default:
        break;
    }
    return CButton::WindowProc(msg, wp, lp);
}
