/*
 * Implements Windows-style controls on top of wxWidgets and GTK: buttons, static text, edit
 * fields, combo boxes, list boxes, image lists, pop-up menus, tooltips, message boxes and
 * clipboard access. Edit and combo controls wrap a native wx widget and turn its events into
 * WM_COMMAND notifications to the parent. The other controls paint themselves and handle mouse and
 * keys in their DefWindowProc. Menus run a modal loop in which the first-level pop-up holds the
 * mouse capture and routes input to any open sub-menu. Tooltips live in a shared registry and wait
 * on timer 1 before showing, and no tip shows while a menu is open. Optional hooks can replace the
 * menu and message-box paths.
 */
#include "platform/ui/controls.h"

#include "platform/base/cp1251.h"
#include "platform/ui/htmltext.h"
#include "platform/ui/modalexit.h"
#include "platform/ui/wnd.h"

#include <wx/clipbrd.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>

namespace
{
// Sends WM_COMMAND synchronously, with the control ID in the low word of wParam, the code in the
// high word and the control's handle in lParam. A control with no parent notifies nobody.
void NotifyParent(CWnd* wnd, UINT code)
{
    if (CWnd* parent = wnd->GetParent())
        parent->SendMessage(WM_COMMAND, WPARAM(MAKELONG(WORD(wnd->GetDlgCtrlID()), WORD(code))),
                            LPARAM(wnd->m_hWnd));
}

// lp carries signed client coordinates, as in mouse messages, so a point left of or above the
// control gives negative values and counts as outside.
bool CursorInside(CWnd* wnd, LPARAM lp)
{
    RECT rc;
    wnd->GetClientRect(&rc);
    return PtInRect(rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
}

// A one-line field: white, framed, its text on one line, rightRoom pixels
// kept free on the right.
void DrawFieldPicture(CDC& dc, const RECT& rc, const std::string& text, int rightRoom, UINT format)
{
    dc.FillSolidRect(rc, GetSysColor(COLOR_WINDOW));
    CBrush frame(GetSysColor(COLOR_BTNSHADOW));
    dc.FrameRect(rc, &frame);
    RECT box = rc;
    box.left += 3;
    // rightRoom keeps room for drawing on the right; the combo box passes 16 for its arrow. The
    // text also starts 3 px in from the frame.
    box.right -= rightRoom;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.DrawText(text, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | format);
}
} // namespace

// --- buttons ---------------------------------------------------------------

UINT CButton::GetState() const
{
    // The low two bits of m_check are the BST check state (0 unchecked, 1 checked, 2
    // indeterminate); pushed and focus bits are added from live state.
    UINT s = UINT(m_check & 3);
    if (m_pushed)
        s |= BST_PUSHED;
    if (GetFocusWnd() == this)
        s |= BST_FOCUS;
    return s;
}

void CButton::SetButtonStyle(UINT style, BOOL redraw)
{
    // Only the BS_TYPEMASK bits are replaced, so other style bits survive a type change.
    m_style = (m_style & ~BS_TYPEMASK) | (style & BS_TYPEMASK);
    if (redraw)
        Invalidate();
}

// Handles WM_DRAWITEM reflected back from the parent by drawing with DrawItem and setting *result
// to TRUE. Every other message returns FALSE, so the caller keeps handling it.
BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* result)
{
    if (msg != WM_DRAWITEM)
        return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *result = TRUE;
    return TRUE;
}

// Default owner-draw picture: the face colour, a sunken edge while selected or raised otherwise,
// and the caption centred, greyed when disabled.
void CButton::DrawItem(DRAWITEMSTRUCT* dis)
{
    CDC* dc = dis->pDC;
    dc->FillSolidRect(dis->rcItem, GetSysColor(COLOR_BTNFACE));
    dc->DrawEdge(dis->rcItem, (dis->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT rc = dis->rcItem;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor((dis->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    dc->DrawText(GetWindowText(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CButton::PaintButton()
{
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    UINT type = m_style & BS_TYPEMASK;
    // For owner-draw buttons, DRAWITEMSTRUCT is filled from the current pushed, focus and enabled
    // state and offered to the parent. A parent that reflects it comes back through OnChildNotify.
    // Without a parent the button draws itself.
    if (type == BS_OWNERDRAW)
    {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = m_id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (m_pushed ? ODS_SELECTED : 0) | (GetFocusWnd() == this ? ODS_FOCUS : 0) |
                        (IsWindowEnabled() ? 0 : ODS_DISABLED);
        dis.hwndItem = m_hWnd;
        dis.pDC = &dc;
        dis.rcItem = rc;
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_DRAWITEM, m_id, LPARAM(&dis));
        else
            DrawItem(&dis);
        return;
    }
    dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // Check boxes and radio buttons get a box of side min(13, height), centred vertically, with
    // the caption 4 px to its right. With a height of 20: s = 13, the box spans y 3..16, and the
    // text starts at x 17.
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON)
    {
        int s = std::min<LONG>(13, rc.bottom);
        RECT box = ui::MakeRect(0, (rc.bottom - s) / 2, s, (rc.bottom - s) / 2 + s);
        dc.DrawFrameControl(box, DFC_BUTTON, DFCS_FLAT | (m_check ? DFCS_CHECKED : 0));
        RECT text = ui::MakeRect(s + 4, 0, rc.right, rc.bottom);
        dc.DrawText(GetWindowText(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    // Push buttons (and any other type) draw an edge that follows m_pushed, with the caption
    // centred.
    dc.DrawEdge(rc, m_pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    dc.DrawText(GetWindowText(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT CButton::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
        PaintButton();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A double-click is handled like a press, so quick clicks each go through the full press
        // and release cycle.
        m_tracking = true;
        m_pushed = true;
        SetCapture();
        SetFocus();
        Invalidate();
        return 0;
    case WM_MOUSEMOVE:
        // Only while this button holds the capture does the pushed look follow the pointer in and
        // out. It repaints only when inside/outside changes.
        if (m_tracking && GetCapture() == this)
        {
            bool inside = CursorInside(this, lp);
            if (inside != m_pushed)
            {
                m_pushed = inside;
                Invalidate();
            }
        }
        return 0;
    case WM_LBUTTONUP:
    {
        // A release with no press started here is ignored.
        if (!m_tracking)
            return 0;
        m_tracking = false;
        // A click needs the pointer still inside at release. Dragging out and releasing cancels
        // the click.
        bool click = m_pushed && CursorInside(this, lp);
        m_pushed = false;
        // The handle is saved because releasing capture can run handlers that destroy this window.
        // The IsWindow check stops any member use afterwards.
        HWND self = m_hWnd;
        if (GetCapture() == this)
            ReleaseCapture();
        if (!IsWindow(self))
            return 0;
        Invalidate();
        // Auto check boxes toggle (0 becomes 1, and any nonzero value becomes 0), and auto radio
        // buttons set themselves to 1. The check is changed before BN_CLICKED, so the parent reads
        // the new state.
        if (click)
        {
            UINT type = m_style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX)
                SetCheck(!m_check);
            else if (type == BS_AUTORADIOBUTTON)
                SetCheck(1);
            NotifyParent(this, BN_CLICKED);
        }
        return 0;
    }
    case WM_KEYUP:
        // Releasing Space sends BN_CLICKED directly, without the press tracking the mouse path
        // uses.
        if (wp == VK_SPACE)
            NotifyParent(this, BN_CLICKED);
        return 0;
    case WM_KILLFOCUS:
    case WM_CAPTURECHANGED:
        // Losing focus ends any press and drops capture. Losing capture alone only repaints, and
        // later mouse moves are ignored because the capture test in WM_MOUSEMOVE fails.
        if (m_tracking && msg == WM_KILLFOCUS && GetCapture() == this)
            ReleaseCapture();
        if (msg == WM_KILLFOCUS)
        {
            m_tracking = false;
            m_pushed = false;
        }
        Invalidate();
        return 0;
    case BM_SETCHECK:
        // The check value is stored as given, so BM_GETCHECK returns exactly what was set.
        m_check = int(wp);
        Invalidate();
        return 0;
    case BM_GETCHECK:
        return m_check;
    case BM_SETSTATE:
        // BM_SETSTATE changes only the pushed look. It sends no notification.
        m_pushed = wp != 0;
        Invalidate();
        return 0;
    case BM_GETSTATE:
        return LRESULT(GetState());
    case WM_SETTEXT:
        // The base stores the text; the repaint shows it, and TRUE reports success.
        CWnd::DefWindowProc(msg, wp, lp);
        Invalidate();
        return TRUE;
    default:
        return CWnd::DefWindowProc(msg, wp, lp);
    }
}

LRESULT CStatic::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT)
    {
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        // The low two style bits pick horizontal alignment: 1 centres, 2 aligns right, and
        // anything else aligns left. SS_CENTERIMAGE also centres one line vertically.
        UINT h = (m_style & 3) == 1 ? DT_CENTER : ((m_style & 3) == 2 ? DT_RIGHT : DT_LEFT);
        dc.DrawText(GetWindowText(), &rc, h | ((m_style & SS_CENTERIMAGE) ? DT_VCENTER | DT_SINGLELINE : 0));
        return 0;
    }
    if (msg == WM_SETTEXT)
    {
        CWnd::DefWindowProc(msg, wp, lp);
        Invalidate();
        return TRUE;
    }
    return CWnd::DefWindowProc(msg, wp, lp);
}

// --- edit ------------------------------------------------------------------

wxWindow* CEdit::CreateNative(wxWindow* parent, const RECT& rc)
{
    // The widget starts with the current window text. Width and height are raised to at least 1,
    // so a zero-sized rectangle still gives a 1×1 widget.
    auto* t = new wxTextCtrl(parent, wxID_ANY, ui::Wx(GetWindowText()), wxPoint(rc.left, rc.top),
                             wxSize(std::max<LONG>(1, RectWidth(rc)), std::max<LONG>(1, RectHeight(rc))),
                             wxTE_PROCESS_ENTER | wxBORDER_SIMPLE);
    // The handlers capture the handle rather than the object and look it up on each event, so an
    // event arriving after the wrapper is gone finds nothing and is dropped.
    HWND h = m_hWnd;
    t->Bind(wxEVT_TEXT,
            [h](wxCommandEvent&)
            {
                if (CWnd* w = CWnd::FromHandle(h))
                    NotifyParent(w, EN_CHANGE);
            });
    t->Bind(wxEVT_SET_FOCUS,
            [h](wxFocusEvent& e)
            {
                if (CWnd* w = CWnd::FromHandle(h))
                    NotifyParent(w, EN_SETFOCUS);
                // Skip lets the widget's own focus handling run after the notification.
                e.Skip();
            });
    return t;
}

void CEdit::SetSel(int start, int end)
{
    if (auto* t = dynamic_cast<wxTextCtrl*>(GetNative()))
        t->SetSelection(start, end < 0 ? t->GetLastPosition() : end);
}

LRESULT CEdit::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // The native widget may not exist, for example before creation. The text and paint paths then
    // fall back to the base window text.
    auto* t = dynamic_cast<wxTextCtrl*>(GetNative());
    if (t && msg == WM_SETTEXT)
    {
        // ChangeValue sets the text without raising wxEVT_TEXT, so a programmatic set sends no
        // EN_CHANGE. A null lParam sets empty text.
        t->ChangeValue(ui::Wx(lp ? reinterpret_cast<const char*>(lp) : ""));
        return TRUE;
    }
    if (msg == WM_PAINT)
    {
        // The widget draws itself on screen; this picture is what window shots show.
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        // With a widget, its live value is drawn, which can differ from the base window text.
        DrawFieldPicture(dc, rc, t ? ui::FromWx(t->GetValue()) : GetWindowText(), 0, 0);
        return 0;
    }
    if (msg == WM_CLOSE)
        wp = VK_ESCAPE; // closing an in-place edit cancels it
    if ((msg == WM_KEYDOWN || msg == WM_CLOSE) && (wp == VK_RETURN || wp == VK_ESCAPE))
    {
        // Ends an in-place edit; posted so the widget is not destroyed inside its own event.
        if (CWnd* parent = GetParent())
            parent->PostMessage(
                WM_COMMAND,
                WPARAM(MAKELONG(WORD(m_id), WORD(wp == VK_RETURN ? EN_ENDEDIT_OK : EN_ENDEDIT_CANCEL))),
                LPARAM(m_hWnd));
        // The ending key is consumed and not passed to the base handler.
        return 0;
    }
    if (t && (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH))
    {
        std::string s = ui::FromWx(t->GetValue());
        // Before a text query, the widget's current value is copied into the base window text, so
        // the base answers with what the user typed.
        CWnd::DefWindowProc(WM_SETTEXT, 0, LPARAM(s.c_str()));
    }
    return CWnd::DefWindowProc(msg, wp, lp);
}

// --- combo box -------------------------------------------------------------

wxWindow* CComboBox::CreateNative(wxWindow* parent, const RECT& rc)
{
    // A wxChoice gives a fixed list without free typing. The items are also kept in m_items, so
    // GetLBText and the painted picture work without the widget.
    auto* c = new wxChoice(parent, wxID_ANY, wxPoint(rc.left, rc.top),
                           wxSize(std::max<LONG>(1, RectWidth(rc)), std::max<LONG>(1, RectHeight(rc))));
    HWND h = m_hWnd;
    c->Bind(wxEVT_CHOICE,
            [h](wxCommandEvent& e)
            {
                if (auto* w = dynamic_cast<CComboBox*>(CWnd::FromHandle(h)))
                {
                    // m_sel is updated from the event before CBN_SELCHANGE, so a parent calling
                    // GetCurSel in its handler sees the new choice.
                    w->m_sel = e.GetSelection();
                    NotifyParent(w, CBN_SELCHANGE);
                }
            });
    return c;
}

int CComboBox::AddString(const char* text)
{
    // A null text is stored as empty. The return value is the new item's index, so the first add
    // returns 0.
    m_items.emplace_back(text ? text : "");
    if (auto* c = dynamic_cast<wxChoice*>(GetNative()))
        c->Append(ui::Wx(m_items.back()));
    return int(m_items.size()) - 1;
}

void CComboBox::ResetContent()
{
    m_items.clear();
    // Clearing the items also clears the selection to -1.
    m_sel = -1;
    if (auto* c = dynamic_cast<wxChoice*>(GetNative()))
        c->Clear();
}

int CComboBox::SetCurSel(int index)
{
    // -1 is accepted and clears the selection. Any other out-of-range index returns -1 and leaves
    // the selection unchanged, so -1 is returned both for a clear and for a rejected index.
    if (index < -1 || index >= int(m_items.size()))
        return -1;
    m_sel = index;
    if (auto* c = dynamic_cast<wxChoice*>(GetNative()))
        c->SetSelection(index);
    Invalidate();
    return m_sel;
}

std::string CComboBox::GetLBText(int index) const
{
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)] : std::string();
}

void CComboBox::Choose(int index)
{
    // Selects as if the user chose: CBN_SELCHANGE goes out only when a real item ends up selected,
    // so Choose(-1) or a bad index notifies nobody.
    if (SetCurSel(index) >= 0)
        NotifyParent(this, CBN_SELCHANGE);
}

LRESULT CComboBox::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT)
    {
        // The widget draws itself on screen; this picture is what window shots show.
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        // The selected text is drawn with an ellipsis, keeping 16 px free for the arrow. With no
        // selection, GetLBText(-1) gives an empty field.
        DrawFieldPicture(dc, rc, GetLBText(m_sel), 16, DT_END_ELLIPSIS);
        // The arrow is four rows, 7, 5, 3 and 1 px wide, each shifted right by 1, forming a
        // downward triangle centred on cx. For a height of 20, cy = 9 and the rows fall on y
        // 9..12.
        int cx = rc.right - 9, cy = rc.bottom / 2 - 1;
        for (int i = 0; i < 4; ++i)
            dc.FillSolidRect(cx - 3 + i, cy + i, 7 - 2 * i, 1, GetSysColor(COLOR_WINDOWTEXT));
        return 0;
    }
    return CWnd::DefWindowProc(msg, wp, lp);
}

// --- list box --------------------------------------------------------------

int CListBox::AddString(const char* text)
{
    // The list box draws entirely by itself from m_items, the selection m_sel and the first
    // visible row m_top.
    m_items.emplace_back(text ? text : "");
    Invalidate();
    return int(m_items.size()) - 1;
}

void CListBox::ResetContent()
{
    m_items.clear();
    m_sel = -1;
    m_top = 0;
    Invalidate();
}

int CListBox::SetCurSel(int index)
{
    // An out-of-range index clears the selection and returns LB_ERR, whereas the combo box keeps
    // its selection in that case.
    if (index < -1 || index >= int(m_items.size()))
    {
        m_sel = -1;
        Invalidate();
        return LB_ERR;
    }
    m_sel = index;
    if (m_sel >= 0)
    {
        // The selection is scrolled into view, treating a client too small for a row as one row.
        // With 5 visible rows and m_top 0, selecting 7 sets m_top to 3, so rows 3..7 show.
        int rows = std::max(1, VisibleRows());
        if (m_sel < m_top)
            m_top = m_sel;
        else if (m_sel >= m_top + rows)
            m_top = m_sel - rows + 1;
    }
    Invalidate();
    return m_sel;
}

std::string CListBox::GetText(int index) const
{
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)] : std::string();
}

int CListBox::SetItemHeight(int, UINT height)
{
    // Heights of 1..255 are accepted. The index is ignored because every row shares one height.
    if (height == 0 || height > 255)
        return LB_ERR;
    m_itemHeight = int(height);
    Invalidate();
    return 0;
}

int CListBox::GetItemHeight(int) const
{
    return m_itemHeight;
}

int CListBox::SetTopIndex(int index)
{
    // The top row is clamped to 0..count-visible. With 10 items and 4 visible rows, the top can be
    // 0..6. It always returns 0.
    int maxTop = std::max(0, int(m_items.size()) - VisibleRows());
    m_top = std::clamp(index, 0, maxTop);
    Invalidate();
    return 0;
}

int CListBox::VisibleRows() const
{
    RECT rc;
    GetClientRect(&rc);
    // Counts whole rows only: a 50 px client with 16 px rows gives 3. A zero item height gives 0
    // instead of dividing.
    return m_itemHeight > 0 ? int(rc.bottom) / m_itemHeight : 0;
}

bool CListBox::HasScrollBar() const
{
    // A scroll bar appears only with WS_VSCROLL and more items than whole visible rows.
    return (m_style & WS_VSCROLL) && int(m_items.size()) > VisibleRows();
}

BOOL CListBox::GetItemRect(int index, RECT* rc) const
{
    if (!rc || index < 0 || index >= int(m_items.size()))
        return FALSE;
    RECT client;
    GetClientRect(&client);
    int right = client.right - (HasScrollBar() ? kScrollWidth : 0);
    // y is relative to m_top, so rows above the top get negative positions. The width leaves out
    // the scroll bar strip.
    int y = (index - m_top) * m_itemHeight;
    *rc = ui::MakeRect(0, y, right, y + m_itemHeight);
    return TRUE;
}

int CListBox::ItemFromPoint(POINT pt, BOOL& outside) const
{
    RECT client;
    GetClientRect(&client);
    // Integer division truncates toward zero, so y = -5 maps to m_top, but PtInRect then marks the
    // point outside. With m_top 2 and 16 px rows, y = 40 gives index 4.
    int index = m_itemHeight > 0 ? m_top + int(pt.y) / m_itemHeight : -1;
    outside = !PtInRect(client, pt) || index < 0 || index >= int(m_items.size());
    // The returned index is always clamped into the item range, even when outside is set. An empty
    // list returns 0 with outside set.
    return std::clamp(index, 0, std::max(0, int(m_items.size()) - 1));
}

BOOL CListBox::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* result)
{
    // Reflected WM_DRAWITEM is taken only when the list is owner-drawn fixed. Otherwise FALSE lets
    // the caller handle it.
    if (msg == WM_DRAWITEM && (m_style & LBS_OWNERDRAWFIXED))
    {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        *result = TRUE;
        return TRUE;
    }
    return FALSE;
}

void CListBox::NotifySelChange()
{
    // LBN_SELCHANGE goes out only when the list has the LBS_NOTIFY style.
    if (m_style & LBS_NOTIFY)
        NotifyParent(this, LBN_SELCHANGE);
}

void CListBox::Paint()
{
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    COLORREF back = GetSysColor(COLOR_WINDOW);
    // The parent can answer WM_CTLCOLORLISTBOX with a brush whose colour becomes the background. A
    // zero reply keeps the system window colour.
    if (CWnd* parent = GetParent())
        if (auto* brush = reinterpret_cast<CBrush*>(
                parent->SendMessage(WM_CTLCOLORLISTBOX, WPARAM(&dc), LPARAM(m_hWnd))))
            back = brush->m_colour;
    dc.FillSolidRect(client, back);
    HWND self = m_hWnd;
    // Drawing starts at m_top and continues while a row's top is inside the client, so a partly
    // visible last row is still drawn.
    for (int i = m_top; i < int(m_items.size()) && (i - m_top) * m_itemHeight < client.bottom; ++i)
    {
        RECT rc;
        GetItemRect(i, &rc);
        if (m_style & LBS_OWNERDRAWFIXED)
        {
            DRAWITEMSTRUCT dis;
            dis.CtlType = ODT_LISTBOX;
            dis.CtlID = m_id;
            dis.itemID = UINT(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = i == m_sel ? ODS_SELECTED : 0;
            dis.hwndItem = m_hWnd;
            dis.pDC = &dc;
            dis.rcItem = rc;
            if (CWnd* parent = GetParent())
                parent->SendMessage(WM_DRAWITEM, m_id, LPARAM(&dis));
            // The parent's draw handler may destroy the list, so the saved handle is checked
            // before the next row.
            if (!IsWindow(self))
                return;
        }
        else
        {
            bool sel = i == m_sel;
            if (sel)
                dc.FillSolidRect(rc, GetSysColor(COLOR_HIGHLIGHT));
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT text = rc;
            text.left += 2;
            dc.DrawText(m_items[size_t(i)], &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }
    if (HasScrollBar())
    {
        // Track with a thumb sized by the share of rows shown.
        RECT track = ui::MakeRect(client.right - kScrollWidth, 0, client.right, client.bottom);
        dc.FillSolidRect(track, GetSysColor(COLOR_SCROLLBAR));
        int n = int(m_items.size()), rows = VisibleRows();
        // Thumb height is the client height times the shown share, at least 8 px. Its offset
        // follows m_top. For a 160 px client, 10 visible rows, 40 items and m_top 15: th = 40 and
        // ty = 120*15/30 = 60.
        int th = std::max(8, int(client.bottom) * rows / std::max(1, n));
        int ty = (int(client.bottom) - th) * m_top / std::max(1, n - rows);
        RECT thumb = ui::MakeRect(track.left + 2, ty + 1, track.right - 2, ty + th - 1);
        dc.FillSolidRect(thumb, GetSysColor(COLOR_BTNSHADOW));
    }
}

LRESULT CListBox::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        RECT client;
        GetClientRect(&client);
        // A click on the scroll strip pages: the upper half moves up a page of rows and the lower
        // half moves down. SetTopIndex clamps the result.
        if (HasScrollBar() && pt.x >= client.right - kScrollWidth)
        {
            int rows = VisibleRows();
            SetTopIndex(pt.y < client.bottom / 2 ? m_top - rows : m_top + rows);
            return 0;
        }
        BOOL outside = FALSE;
        int index = ItemFromPoint(pt, outside);
        // A click inside sets m_sel directly without scrolling, and notifies even when the same
        // row is clicked again.
        if (!outside)
        {
            m_sel = index;
            Invalidate();
            NotifySelChange();
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // HIWORD holds the signed wheel delta. A standard notch of 120 moves 3 rows, with positive
        // values moving toward the top.
        SetTopIndex(m_top - short(HIWORD(wp)) / 40);
        return 0;
    case WM_KEYDOWN:
        if ((wp == VK_DOWN || wp == VK_UP) && !m_items.empty())
        {
            // Arrow keys move the selection one row, clamped to the list. From no selection (-1),
            // both Down and Up land on row 0. The parent is told only when the row actually
            // changes.
            int next = std::clamp(m_sel + (wp == VK_DOWN ? 1 : -1), 0, int(m_items.size()) - 1);
            if (next != m_sel)
            {
                SetCurSel(next);
                NotifySelChange();
            }
        }
        return 0;
    case LB_ADDSTRING:
        return AddString(reinterpret_cast<const char*>(lp));
    case LB_RESETCONTENT:
        ResetContent();
        return 0;
    case LB_SETCURSEL:
        // LB_SETCURSEL returns LB_ERR for an out-of-range index, as SetCurSel does.
        return SetCurSel(int(wp));
    case LB_GETCURSEL:
        return m_sel;
    case LB_GETCOUNT:
        return LRESULT(m_items.size());
    case LB_SETITEMHEIGHT:
        return SetItemHeight(int(wp), UINT(lp));
    case LB_GETITEMHEIGHT:
        return m_itemHeight;
    default:
        return CWnd::DefWindowProc(msg, wp, lp);
    }
}

// --- image lists -----------------------------------------------------------

struct CImageList::Image
{
    wxImage image; // with alpha: 0 where the mask colour was
};

BOOL CImageList::Create(int cx, int cy, UINT, int, int)
{
    if (cx <= 0 || cy <= 0)
        return FALSE;
    m_cx = cx;
    m_cy = cy;
    m_images.clear();
    return TRUE;
}

int CImageList::Add(const CBitmap* bitmap, COLORREF mask)
{
    if (IsNull() || !bitmap || !bitmap->Wx())
        return -1;
    // The bitmap is cut into cells m_cx wide, left to right. A narrower leftover at the right is
    // dropped: a 50 px strip with cx 16 gives 3 images, losing 2 px. Each cell's height is the
    // smaller of m_cy and the bitmap's height.
    wxImage all = bitmap->Wx()->ConvertToImage();
    int first = int(m_images.size());
    for (int x0 = 0; x0 + m_cx <= all.GetWidth(); x0 += m_cx)
    {
        auto img = std::make_shared<Image>();
        img->image = all.GetSubImage(wxRect(x0, 0, m_cx, std::min(m_cy, all.GetHeight())));
        img->image.SetAlpha();
        for (int y = 0; y < img->image.GetHeight(); ++y)
            for (int x = 0; x < m_cx; ++x)
            {
                // A pixel becomes fully transparent only when its colour equals mask exactly.
                // Every other pixel stays opaque.
                bool masked =
                    RGB(img->image.GetRed(x, y), img->image.GetGreen(x, y), img->image.GetBlue(x, y)) == mask;
                img->image.SetAlpha(x, y, masked ? 0 : 255);
            }
        m_images.push_back(img);
    }
    // Returns the index of the first image added, or -1 when the bitmap was narrower than one
    // cell.
    return int(m_images.size()) > first ? first : -1;
}

SIZE CImageList::GetImageSize() const
{
    SIZE s;
    s.cx = m_cx;
    s.cy = m_cy;
    return s;
}

BOOL CImageList::Draw(CDC* dc, int index, POINT pt, UINT) const
{
    if (!dc || !dc->Wx() || index < 0 || index >= int(m_images.size()))
        return FALSE;
    // The image is drawn with its alpha, so masked pixels show the background. The style flags are
    // ignored.
    dc->Wx()->DrawBitmap(wxBitmap(m_images[size_t(index)]->image, 32), pt.x, pt.y, true);
    return TRUE;
}

COLORREF CImageList::GetPixel(int index, int x, int y) const
{
    if (index < 0 || index >= int(m_images.size()))
        return CLR_NONE;
    const wxImage& img = m_images[size_t(index)]->image;
    // CLR_NONE covers a bad index, a point outside the image and a transparent (masked) pixel
    // alike.
    if (x < 0 || y < 0 || x >= img.GetWidth() || y >= img.GetHeight() || img.GetAlpha(x, y) == 0)
        return CLR_NONE;
    return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

void CImageList::DeleteImageList()
{
    m_images.clear();
    m_cx = m_cy = 0;
}

// --- menus -----------------------------------------------------------------

namespace
{
ui::MenuHook& MenuHookRef()
{
    // When set, TrackPopupMenu calls this instead of showing a pop-up, and uses its return value
    // as the chosen command.
    static ui::MenuHook hook;
    return hook;
}

// The pop-up of a tracked menu: items measured and drawn by the owner when
// owner-drawn. The first level holds the pointer; an open sub-menu is a
// pop-up of its own beside its item, and every level hands its mouse
// messages to the first level, which finds the level under the pointer.
class CMenuPopup;
std::vector<CMenuPopup*>& OpenLevels()
{
    // Open menu windows in the order opened: the first level, then each deeper sub-menu.
    // OpenMenuLevel reads it by depth.
    static std::vector<CMenuPopup*> levels;
    return levels;
}

class CMenuPopup : public CWnd
{
public:
    // The entries are held by reference, so the menu's entry vector must outlive the pop-up. A
    // pop-up made without a root is itself the first level.
    CMenuPopup(const std::vector<CMenu::Entry>& entries, CWnd* owner, CMenuPopup* root)
        : m_entries(entries), m_owner(owner), m_root(root ? root : this)
    {
    }
    ~CMenuPopup() override
    {
        // Destroying a level first closes its open sub-menus, then removes it from the open-level
        // list.
        CloseSub();
        std::erase(OpenLevels(), this);
    }
    // m_chosen and m_done record the outcome, so only the first Finish counts. m_hot is the
    // highlighted row, -1 for none.
    UINT m_chosen = 0;
    bool m_done = false;
    std::vector<int> m_heights;
    int m_width = 0;
    int m_hot = -1;

    void Measure()
    {
        // A memory DC with a 1×1 bitmap selected is used only for measuring text.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap probe;
        probe.CreateBitmap(1, 1);
        dc.SelectObject(&probe);
        for (const CMenu::Entry& e : m_entries)
        {
            int w = 0, h = 0;
            // Separators are 7 px high. Owner-drawn items take their size from the owner's
            // WM_MEASUREITEM reply. Text items get their text width plus 24, plus the arrow width
            // for sub-menus, and at least 20 px of height. For text 60×14: width 84, height 20.
            // m_width ends as the widest item.
            if (e.flags & MF_SEPARATOR)
                h = 7;
            else if (e.flags & MF_OWNERDRAW)
            {
                MEASUREITEMSTRUCT mis;
                mis.CtlType = ODT_MENU;
                mis.itemID = e.id;
                mis.itemData = e.data;
                if (m_owner)
                    m_owner->SendMessage(WM_MEASUREITEM, 0, LPARAM(&mis));
                w = int(mis.itemWidth);
                h = int(mis.itemHeight);
            }
            else
            {
                SIZE s = dc.GetTextExtent(e.text);
                w = s.cx + 24 + ((e.flags & MF_POPUP) ? kArrowWidth : 0);
                h = std::max<int>(20, s.cy + 6);
            }
            m_heights.push_back(h);
            m_width = std::max(m_width, w);
        }
    }
    int TotalHeight() const
    {
        int h = 0;
        for (int v : m_heights)
            h += v;
        return h;
    }
    int ItemTop(int index) const
    {
        int y = 0;
        // The top of a row is the sum of the heights before it.
        for (int i = 0; i < index && i < int(m_heights.size()); ++i)
            y += m_heights[size_t(i)];
        return y;
    }
    bool Open(const RECT& rc, CWnd* parent)
    {
        // The level joins the open list only after its window is created, so a failed open leaves
        // the list unchanged.
        if (!CreateEx(0, "", WS_POPUP | WS_BORDER, rc, parent, 0))
            return false;
        OpenLevels().push_back(this);
        ShowWindow(SW_SHOW);
        return true;
    }
    int Hit(POINT pt) const
    {
        RECT rc;
        GetClientRect(&rc);
        // Returns the row under a client point by walking the row heights, or -1 outside the
        // window or below the last row.
        if (!PtInRect(rc, pt))
            return -1;
        int y = 0;
        for (size_t i = 0; i < m_heights.size(); ++i)
        {
            if (pt.y >= y && pt.y < y + m_heights[i])
                return int(i);
            y += m_heights[i];
        }
        return -1;
    }
    void Finish(UINT cmd)
    {
        if (m_done)
            return;
        // m_done is set before capture is released, so a WM_CAPTURECHANGED reaching WindowProc
        // then calls Finish(0) as a no-op. The modal loop ends with cmd, which is 0 for no
        // command.
        m_done = true;
        m_chosen = cmd;
        CloseSub();
        if (GetCapture() == this)
            ReleaseCapture();
        ui::EndModalLoop(this, int(cmd));
    }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        switch (msg)
        {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_LBUTTONDOWN:
        {
            // The first level holds the capture, but each level's messages carry its own client
            // coordinates. They are turned into screen coordinates and handed to the root, which
            // finds the level under the pointer.
            POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(&screen);
            m_root->Mouse(msg, screen);
            return 0;
        }
        case WM_KEYDOWN:
            // Escape on any level ends the whole menu with no command.
            if (wp == VK_ESCAPE)
                m_root->Finish(0);
            return 0;
        case WM_CAPTURECHANGED:
            // Only the first level reacts to losing capture, and it ends the menu with no command.
            if (m_root == this)
                Finish(0);
            return 0;
        default:
            return CWnd::WindowProc(msg, wp, lp);
        }
    }

private:
    static constexpr int kArrowWidth = 16;

    bool Enabled(const CMenu::Entry& e) const
    {
        // Separators and grey or disabled items can be neither highlighted nor chosen.
        return !(e.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
    }

    // The deepest open level whose window holds the screen point.
    CMenuPopup* LevelAt(POINT screen)
    {
        // Deeper levels are asked first, so a sub-menu overlapping its parent wins.
        if (m_sub)
            if (CMenuPopup* deeper = m_sub->LevelAt(screen))
                return deeper;
        RECT rc;
        GetWindowRect(&rc);
        return PtInRect(rc, screen) ? this : nullptr;
    }

    void Mouse(UINT msg, POINT screen)
    {
        CMenuPopup* level = LevelAt(screen);
        if (!level)
        {
            // Outside every level, a press cancels the menu, while moves and releases do nothing.
            if (msg == WM_LBUTTONDOWN)
                Finish(0);
            return;
        }
        POINT pt = screen;
        level->ScreenToClient(&pt);
        const int hit = level->Hit(pt);
        if (msg == WM_MOUSEMOVE)
            return level->Hover(hit);
        if (hit < 0)
            return;
        const CMenu::Entry& e = level->m_entries[size_t(hit)];
        if (!Enabled(e))
            return;
        // A sub-menu item opens on press or release. A plain item is chosen only on release, so
        // pressing, dragging onto an item and releasing chooses it.
        if (e.flags & MF_POPUP)
            level->Hover(hit); // a press on a sub-menu item opens it
        else if (msg == WM_LBUTTONUP)
            Finish(e.id);
    }

    void Hover(int hot)
    {
        // Repaints only when the highlighted row changes.
        if (hot != m_hot)
        {
            m_hot = hot;
            Invalidate();
        }
        if (hot < 0)
            return; // the pointer left the level: an open sub-menu stays
        const CMenu::Entry& e = m_entries[size_t(hot)];
        // A different enabled sub-menu item with entries opens its sub-menu. Hovering the item
        // whose sub-menu is already open keeps it. Any other row closes it.
        if ((e.flags & MF_POPUP) && Enabled(e) && !e.subEntries.empty())
        {
            if (m_subItem != hot)
                OpenSub(hot);
        }
        else
            CloseSub();
    }

    void OpenSub(int index)
    {
        CloseSub();
        RECT own;
        GetWindowRect(&own);
        auto sub = std::make_unique<CMenuPopup>(m_entries[size_t(index)].subEntries, m_owner, m_root);
        sub->Measure();
        // The sub-menu overlaps this level's right edge by 2 px, with its top aligned to the item.
        // With a right edge of 200, a top of 100 and an item offset of 40: left 198, top 140.
        const int left = own.right - 2, top = own.top + ItemTop(index);
        // The sub-menu window's parent is the first level. If creation fails, nothing stays open.
        if (!sub->Open(ui::MakeRect(left, top, left + sub->m_width, top + sub->TotalHeight()), m_root))
            return;
        m_sub = std::move(sub);
        m_subItem = index;
        // Showing a window must not take the pointer from the first level.
        if (GetCapture() != m_root && !m_root->m_done)
            m_root->SetCapture();
    }

    void CloseSub()
    {
        if (!m_sub)
            return;
        // Deeper levels close first, so each level is removed from the open list and destroyed
        // before its parent.
        m_sub->CloseSub();
        std::erase(OpenLevels(), m_sub.get());
        if (m_sub->GetSafeHwnd())
            m_sub->DestroyWindow();
        // Kept until the menu ends: the closing message may be the sub-menu's own.
        m_root->m_closed.push_back(std::move(m_sub));
        m_subItem = -1;
    }

    void Paint()
    {
        CPaintDC dc(this);
        RECT client;
        GetClientRect(&client);
        dc.FillSolidRect(client, GetSysColor(COLOR_MENU));
        int y = 0;
        for (size_t i = 0; i < m_heights.size(); ++i)
        {
            const CMenu::Entry& e = m_entries[i];
            RECT rc = ui::MakeRect(0, y, client.right, y + m_heights[i]);
            const bool hot = int(i) == m_hot && Enabled(e);
            if (e.flags & MF_SEPARATOR)
                dc.FillSolidRect(ui::MakeRect(2, y + 3, client.right - 2, y + 4),
                                 GetSysColor(COLOR_BTNSHADOW));
            else if (e.flags & MF_OWNERDRAW)
            {
                DRAWITEMSTRUCT dis;
                dis.CtlType = ODT_MENU;
                dis.itemID = e.id;
                dis.itemAction = ODA_DRAWENTIRE;
                // Owner-drawn rows are drawn by the owner, with ODS_SELECTED while the row is hot.
                dis.itemState = hot ? ODS_SELECTED : 0;
                dis.pDC = &dc;
                dis.rcItem = rc;
                dis.itemData = e.data;
                if (m_owner)
                    m_owner->SendMessage(WM_DRAWITEM, 0, LPARAM(&dis));
            }
            else
            {
                if (hot)
                    dc.FillSolidRect(rc, GetSysColor(COLOR_MENUHILIGHT));
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(GetSysColor(!Enabled(e) ? COLOR_GRAYTEXT
                                            : hot       ? COLOR_HIGHLIGHTTEXT
                                                        : COLOR_MENUTEXT));
                RECT t = rc;
                // Text is inset 12 px, and sub-menu items carry a marker in the arrow column at
                // the right.
                t.left += 12;
                dc.DrawText(e.text, &t, DT_SINGLELINE | DT_VCENTER);
                if (e.flags & MF_POPUP)
                {
                    RECT a = rc;
                    a.left = a.right - kArrowWidth;
                    dc.DrawText("»", &a, DT_SINGLELINE | DT_VCENTER);
                }
            }
            y += m_heights[i];
        }
    }

    const std::vector<CMenu::Entry>& m_entries;
    CWnd* m_owner;
    CMenuPopup* m_root;
    std::unique_ptr<CMenuPopup> m_sub;
    int m_subItem = -1;
    // Only the first level collects these. Closed sub-menus live until it is destroyed with the
    // menu.
    std::vector<std::unique_ptr<CMenuPopup>> m_closed;
};
} // namespace

BOOL CMenu::CreatePopupMenu()
{
    // Must be called before AppendMenu, which fails until then. It also empties any earlier
    // entries.
    m_created = true;
    m_entries.clear();
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text)
{
    if (!m_created)
        return FALSE;
    m_entries.push_back(Entry{flags, id, text ? text : "", 0, {}});
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, const CMenu& subMenu, const char* text)
{
    if (!m_created)
        return FALSE;
    // The sub-menu's entries are copied in at append time, so later changes to subMenu do not
    // reach this menu. MF_POPUP is always added.
    m_entries.push_back(Entry{flags | MF_POPUP, 0, text ? text : "", 0, subMenu.m_entries});
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, uintptr_t itemData)
{
    if (!m_created)
        return FALSE;
    // A data item has no text. itemData is passed to the owner in WM_MEASUREITEM and WM_DRAWITEM,
    // which apply when flags include MF_OWNERDRAW.
    m_entries.push_back(Entry{flags, id, {}, itemData, {}});
    return TRUE;
}

void CMenu::DestroyMenu()
{
    // Further appends fail until CreatePopupMenu is called again.
    m_created = false;
    m_entries.clear();
}

namespace
{
std::vector<CToolTipCtrl*>& Tooltips()
{
    // Every tooltip control that has been created and not yet destroyed.
    static std::vector<CToolTipCtrl*> tips;
    return tips;
}

// Count of TrackPopupMenu calls in progress. Tips do not show while it is above zero.
int g_menusOpen = 0;
} // namespace

// Mouse input reached target: the tips of other tools go.
void PopTipsAway(CWnd* target)
{
    // Iterates over a copy of the registry. A tip is skipped when the input hit the tip window
    // itself or when it is neither shown nor pending. The tool is the pending tool's window while
    // waiting, or the shown tip's tool. A tip shown by ShowText has no tool, so any input pops it.
    const HWND h = target ? target->GetSafeHwnd() : nullptr;
    for (CToolTipCtrl* tip : std::vector<CToolTipCtrl*>(Tooltips()))
    {
        if (h == tip->GetSafeHwnd() || (tip->m_shown.empty() && tip->m_pending < 0))
            continue;
        const HWND tool = tip->m_pending >= 0 && tip->m_pending < int(tip->m_tools.size())
                              ? tip->m_tools[size_t(tip->m_pending)].wnd
                              : tip->m_tipTool;
        if (!tool || tool != h)
            tip->Pop();
    }
}

UINT CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner)
{
    // No tip stays over a menu or shows while it is open.
    for (CToolTipCtrl* tip : std::vector<CToolTipCtrl*>(Tooltips()))
        tip->Pop();
    // The counter is raised for the whole call and lowered on every return path by the destructor.
    struct MenuOpen
    {
        MenuOpen() { ++g_menusOpen; }
        ~MenuOpen() { --g_menusOpen; }
    } open;
    UINT cmd = 0;
    if (MenuHookRef())
        cmd = MenuHookRef()(*this, owner);
    else if (ui::HaveGui() && !m_entries.empty())
    {
        CMenuPopup popup(m_entries, owner, nullptr);
        popup.Measure();
        const int h = popup.TotalHeight();
        // TPM_RIGHTALIGN puts the menu's right edge at x: for x = 300 and a width of 120, left is
        // 180.
        int left = (flags & TPM_RIGHTALIGN) ? x - popup.m_width : x;
        if (popup.Open(ui::MakeRect(left, y, left + popup.m_width, y + h), owner))
        {
            // The first level takes the capture so it gets all mouse input. A cancel result of 0
            // makes an externally ended loop yield no command.
            popup.SetCapture();
            ui::SetModalCancelResult(&popup, 0); // no command
            cmd = UINT(ui::RunModalLoop(&popup));
            popup.DestroyWindow();
        }
    }
    // Without TPM_RETURNCMD, a chosen command is also posted to the owner as WM_COMMAND. The
    // command is returned either way, 0 when none was chosen.
    if (!(flags & TPM_RETURNCMD) && cmd && owner)
        owner->PostMessage(WM_COMMAND, cmd, 0);
    return cmd;
}

// --- tooltips --------------------------------------------------------------

CToolTipCtrl::~CToolTipCtrl()
{
    std::erase(Tooltips(), this);
}

BOOL CToolTipCtrl::Create(CWnd* parent)
{
    // Each control is registered once, however often Create runs. The global mouse watch sends all
    // mouse input through PopTipsAway.
    if (std::find(Tooltips().begin(), Tooltips().end(), this) == Tooltips().end())
        Tooltips().push_back(this);
    ui::SetMouseInputWatch(&PopTipsAway);
    // Without a GUI, a message-only window is made instead of a pop-up. The pop-up's initial 10×10
    // size is replaced when a tip shows.
    if (!ui::HaveGui())
        return CreateMessageOnly(parent, 0);
    return CreateEx(0, "", WS_POPUP, ui::MakeRect(0, 0, 10, 10), parent, 0);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, const char* text, const RECT* rc, UINT id)
{
    if (!wnd)
        return FALSE;
    // With LPSTR_TEXTCALLBACK, the text is asked from the tool window through TTN_NEEDTEXT each
    // time the tip shows. A null text is stored as empty, and ShowTip then shows nothing.
    bool callback = text == LPSTR_TEXTCALLBACK;
    // rc is in the tool window's client coordinates. Without rc the rectangle is empty, and
    // RelayEvent never matches that tool.
    Tool t{wnd->m_hWnd, id, rc ? *rc : RECT(), callback || !text ? std::string() : std::string(text),
           callback};
    m_tools.push_back(t);
    return TRUE;
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT id)
{
    // Removes every tool registered for this window with this id.
    std::erase_if(m_tools, [&](const Tool& t) { return t.wnd == wnd->m_hWnd && t.id == id; });
}

void CToolTipCtrl::Activate(BOOL active)
{
    // Deactivating also hides any tip, and RelayEvent ignores input until reactivated.
    m_active = active != 0;
    if (!m_active)
        Pop();
}

void CToolTipCtrl::Pop()
{
    // Clears the pending tool, its delay timer, the shown tip's tool, text and lines, and hides
    // the window.
    m_pending = -1;
    m_tipTool = nullptr;
    KillTimer(1);
    m_shown.clear();
    m_lines.clear();
    if (IsWindowVisible())
        ShowWindow(SW_HIDE);
}

void CToolTipCtrl::RelayEvent(MSG* msg)
{
    if (!msg || !m_active || !m_hWnd)
        return;
    // Presses, leaving the window and key presses hide the tip at once.
    if (msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN || msg->message == WM_MOUSELEAVE ||
        msg->message == WM_KEYDOWN)
    {
        Pop();
        return;
    }
    if (msg->message != WM_MOUSEMOVE)
        return;
    POINT pt{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    int hit = -1;
    // The first tool of the message's window whose rectangle holds the pointer wins.
    for (size_t i = 0; i < m_tools.size(); ++i)
        if (m_tools[i].wnd == msg->hwnd && PtInRect(m_tools[i].rc, pt))
        {
            hit = int(i);
            break;
        }
    // Moving within the pending tool keeps the running delay or the shown tip. m_pending stays set
    // after ShowTip.
    if (hit == m_pending && hit >= 0)
        return;
    Pop();
    if (hit < 0)
        return;
    // A new tool starts the kDelayMs timer, and the pointer position is kept for placing the tip.
    m_pending = hit;
    m_pendingPt = pt;
    SetTimer(1, kDelayMs);
}

void CToolTipCtrl::ShowTip()
{
    KillTimer(1);
    if (m_pending < 0 || m_pending >= int(m_tools.size()))
        return;
    // The tool is copied because the tool window's notification handler may change m_tools.
    Tool t = m_tools[size_t(m_pending)];
    CWnd* wnd = CWnd::FromHandle(t.wnd);
    // Nothing shows if the tool window is gone or a menu is open.
    if (!wnd || g_menusOpen > 0)
        return;
    std::string text = t.text;
    if (t.callback)
    {
        NMTTDISPINFO di;
        di.hdr.hwndFrom = m_hWnd;
        di.hdr.idFrom = t.id;
        di.hdr.code = TTN_NEEDTEXT;
        di.pt = m_pendingPt;
        HWND self = m_hWnd;
        wnd->SendMessage(WM_NOTIFY, t.id, LPARAM(&di));
        // The notification handler may destroy the tooltip, so the saved handle is checked before
        // members are used.
        if (!IsWindow(self))
            return;
        // A text pointer from the handler takes precedence over the inline buffer.
        text = di.lpszText ? std::string(di.lpszText) : std::string(di.szText);
    }
    if (text.empty())
        return;
    const SIZE s = TextSize(text);
    POINT at = m_pendingPt;
    wnd->ClientToScreen(&at);
    m_tipTool = t.wnd;
    // The tip sits 2 px right of and 20 px below the pointer, in screen coordinates.
    MoveWindow(at.x + 2, at.y + 20, s.cx, s.cy);
    ShowWindow(SW_SHOWNOACTIVATE);
    Invalidate();
}

// Lays the text out as the shown one: wrapped at spaces to the maximum tip
// width (a word longer than a line keeps a line of its own). Returns the
// window size, borders included.
namespace
{
constexpr COLORREF kTipHeadingColour = RGB(0xEB, 0x9C, 0x12);

// The tip's heading font: the text's face, bold and larger.
void MakeHeadingFont(CFont& font)
{
    // A negative height asks for a character height of 16 px.
    font.CreateFont(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, "Arial");
}

// Splits "<center><h2>H</h2></center><br><hr color=c><br>body" into its
// heading, rule and body; a text without a heading stays whole.
std::string SplitTipHeading(const std::string& text, std::string& heading, bool& rule, COLORREF& ruleColour)
{
    heading.clear();
    rule = false;
    // The search is case-insensitive. Without both "<h2>" and a later "</h2>", the text is
    // returned unchanged, tags and all, with no heading.
    const size_t open = htmltext::FindNoCase(text, "<h2>");
    const size_t close = open == std::string::npos ? open : htmltext::FindNoCase(text, "</h2>", open);
    if (close == std::string::npos)
        return text;
    // 4 and 5 are the lengths of "<h2>" and "</h2>". The heading is the tag-stripped text between
    // them, and the rest follows the closing tag.
    heading = htmltext::StripTags(text.substr(open + 4, close - open - 4));
    std::string rest = text.substr(close + 5);
    const size_t hr = htmltext::FindNoCase(rest, "<hr");
    if (hr != std::string::npos)
    {
        // Any "<hr" in the rest turns the rule on with a fixed default colour. A color= value
        // inside the same tag replaces it only if it parses. Quotes are removed first, so
        // color="red" yields red.
        rule = true;
        ruleColour = RGB(0, 128, 0);
        const size_t end = rest.find('>', hr);
        const size_t colour = htmltext::FindNoCase(rest, "color=", hr);
        if (colour != std::string::npos && colour < end)
        {
            std::string value = rest.substr(colour + 6, end - colour - 6);
            value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
            bool ok = false;
            const COLORREF c = htmltext::ParseColour(value, false, &ok);
            if (ok)
                ruleColour = c;
        }
    }
    // The body is the rest with tags stripped and surrounding whitespace trimmed. An all-blank
    // body becomes empty.
    std::string body = htmltext::StripTags(rest);
    const size_t first = body.find_first_not_of(" \t\r\n");
    const size_t last = body.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : body.substr(first, last - first + 1);
}
} // namespace

SIZE CToolTipCtrl::TextSize(const std::string& whole)
{
    // m_shown marks that a tip is up, which PopTipsAway checks. The heading and rule fields are
    // set for WM_PAINT.
    m_shown = whole;
    const std::string text = SplitTipHeading(whole, m_heading, m_rule, m_ruleColour);
    CDC dc;
    CBitmap probe;
    // If the DC or bitmap cannot be made, sizes are estimated instead: 7 px per body character, 9
    // px per heading character by 20 px, and 16 px per line.
    const bool measured = dc.CreateCompatibleDC(nullptr) && probe.CreateBitmap(1, 1);
    if (measured)
        dc.SelectObject(&probe);
    int headingWidth = 0;
    m_headingHeight = 0;
    if (!m_heading.empty())
    {
        CFont bold;
        MakeHeadingFont(bold);
        CFont* old = measured ? dc.SelectObject(&bold) : nullptr;
        const SIZE h = measured ? dc.GetTextExtent(m_heading) : SIZE{LONG(m_heading.size()) * 9, 20};
        if (measured)
            dc.SelectObject(old);
        headingWidth = int(h.cx) + 8;
        // The heading band adds 9 px below the heading when a rule follows, else 4. WM_PAINT
        // subtracts the same amounts back.
        m_headingHeight = int(h.cy) + (m_rule ? 9 : 4);
    }
    auto width = [&](const std::string& t)
    { return measured ? int(dc.GetTextExtent(t).cx) : int(t.size()) * 7; };
    m_lineHeight = measured ? int(dc.GetTextExtent("Ag").cy) : 16;
    m_lines.clear();
    // Room is the maximum width less 8 px padding. A maximum width of 0 or less means no wrapping.
    const int room = m_maxWidth > 0 ? std::max(1, m_maxWidth - 8) : INT_MAX;
    std::string line;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(pos, end - pos);
        const std::string joined = line.empty() ? word : line + " " + word;
        // Words are split at single spaces, and a word is added to the line unless the line is
        // non-empty and the result would overflow. A word wider than the room thus keeps a line of
        // its own. Estimated at 7 px, room 60: "aaaa bbbb cccc" gives the lines "aaaa", "bbbb" and
        // "cccc".
        if (!line.empty() && width(joined) > room)
        {
            m_lines.push_back(line);
            line = word;
        }
        else
            line = joined;
        pos = end + 1;
    }
    // An empty body still yields one empty line, so m_lines is never empty after a call.
    if (!line.empty() || m_lines.empty())
        m_lines.push_back(line);
    int w = headingWidth;
    for (const std::string& l : m_lines)
        w = std::max(w, width(l) + 8);
    if (m_maxWidth > 0)
        w = std::min(w, m_maxWidth);
    // Width is the widest line or heading plus padding, capped at the maximum. Height is the
    // heading band, one line height per line and 6 px of frame and margin.
    return SIZE{w, m_headingHeight + m_lineHeight * int(m_lines.size()) + 6};
}

void CToolTipCtrl::ShowText(POINT screen, const std::string& text)
{
    // Showing text directly cancels any pending hover tip. Empty text, a missing window or an open
    // menu hides the tip instead.
    m_pending = -1;
    KillTimer(1);
    if (!m_hWnd || text.empty() || g_menusOpen > 0)
    {
        Pop();
        return;
    }
    // With no tool recorded, the next mouse input anywhere pops this tip through PopTipsAway.
    m_tipTool = nullptr;
    const SIZE s = TextSize(text);
    // The tip is centred horizontally on the given screen point, 12 px below it.
    MoveWindow(screen.x - s.cx / 2, screen.y + 12, s.cx, s.cy);
    ShowWindow(SW_SHOWNOACTIVATE);
    Invalidate();
}

LRESULT CToolTipCtrl::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_TIMER:
        // Timer 1 is the hover delay started by RelayEvent.
        if (wp == 1)
            ShowTip();
        return 0;
    case WM_PAINT:
    {
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, GetSysColor(COLOR_INFOBK));
        CBrush frame(GetSysColor(COLOR_WINDOWFRAME));
        dc.FrameRect(rc, &frame);
        dc.SetBkMode(TRANSPARENT);
        if (!m_heading.empty())
        {
            CFont bold;
            MakeHeadingFont(bold);
            CFont* old = dc.SelectObject(&bold);
            dc.SetTextColor(kTipHeadingColour);
            RECT h = rc;
            h.top += 3;
            // The heading rectangle is the band height less the rule spacing. The rule is 1 px
            // high, 4 px below the heading and 4 px in from each side.
            h.bottom = h.top + m_headingHeight - (m_rule ? 9 : 4);
            dc.DrawText(m_heading, &h,
                        DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            dc.SelectObject(old);
            if (m_rule)
                dc.FillSolidRect(ui::MakeRect(rc.left + 4, h.bottom + 4, rc.right - 4, h.bottom + 5),
                                 m_ruleColour);
        }
        dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
        for (size_t i = 0; i < m_lines.size(); ++i)
        {
            RECT t = rc;
            t.left += 4;
            // Lines come from the last TextSize call, placed 3 px from the top under the heading
            // band, each m_lineHeight high and 4 px in from the left.
            t.top = rc.top + 3 + m_headingHeight + int(i) * m_lineHeight;
            t.bottom = t.top + m_lineHeight;
            dc.DrawText(m_lines[i], &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return CWnd::WindowProc(msg, wp, lp);
    }
}

// --- message boxes and clipboard -------------------------------------------

namespace
{
ui::MessageBoxHook& BoxHook()
{
    // When set, MessageBox returns the hook's answer without showing anything.
    static ui::MessageBoxHook hook;
    return hook;
}
} // namespace

namespace ui
{
void SetMessageBoxHook(MessageBoxHook hook)
{
    BoxHook() = std::move(hook);
}

CWnd* OpenMenuLevel(size_t depth)
{
    // Depth 0 is the first level. Any depth past the open levels gives nullptr.
    return depth < OpenLevels().size() ? OpenLevels()[depth] : nullptr;
}

void SetMenuHook(MenuHook hook)
{
    MenuHookRef() = std::move(hook);
}

bool SetClipboardText(std::string_view cp1251)
{
    // Fails without a GUI or when the clipboard cannot be opened. The text is converted from the
    // program's encoding. wx takes ownership of the data object passed to SetData.
    if (!HaveGui() || !wxTheClipboard->Open())
        return false;
    bool ok = wxTheClipboard->SetData(new wxTextDataObject(Wx(cp1251)));
    wxTheClipboard->Close();
    return ok;
}

std::string GetClipboardText()
{
    if (!HaveGui() || !wxTheClipboard->Open())
        return {};
    wxTextDataObject data;
    std::string out;
    // Only Unicode text is read. Any other clipboard content gives an empty string.
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
        out = FromWx(data.GetText());
    wxTheClipboard->Close();
    return out;
}
} // namespace ui

namespace
{
// The message boxes shown, innermost last.
std::vector<wxMessageDialog*>& OpenBoxes()
{
    // Boxes are registered only for the duration of ShowModal.
    static std::vector<wxMessageDialog*> boxes;
    return boxes;
}

// What a box answers when it is closed without a choice.
int CancelAnswer(UINT type)
{
    // The low four bits pick the button set: MB_OKCANCEL | MB_ICONERROR gives IDCANCEL. Sets other
    // than yes/no and OK/cancel answer IDOK.
    switch (type & 0xF)
    {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}
} // namespace

void ui::EndModalRunsForExit()
{
    // The program's own modal loops end first. Then each message box's GTK dialog is answered as
    // if deleted.
    ui::EndModalLoopsForExit();
    // Each box's own loop ends as if its window were closed.
    std::vector<GtkWidget*> ended;
    for (wxMessageDialog* box : OpenBoxes())
        if (GtkWidget* widget = static_cast<GtkWidget*>(box->GetHandle()); widget && GTK_IS_DIALOG(widget))
        {
            // Answered dialogs are remembered so the sweep over all top-level windows does not
            // answer them twice.
            ended.push_back(widget);
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
        }
    // So do the toolkit's own dialogs (file, print, page set-up), which run
    // loops of their own: each answers as closed, which their callers take
    // as cancelled. The program's own dialogs are no toolkit dialogs.
    GList* windows = gtk_window_list_toplevels();
    // Only visible dialogs are answered. g_list_free frees the list itself, not the windows in it.
    for (GList* w = windows; w; w = w->next)
    {
        GtkWidget* widget = GTK_WIDGET(w->data);
        if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget) &&
            std::find(ended.begin(), ended.end(), widget) == ended.end())
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free(windows);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    std::string t = text ? text : "", c = caption ? caption : "";
    // Once modal runs have ended, text and caption go to stderr converted to UTF-8, and the box's
    // cancel answer is returned.
    if (ui::ModalRunsEnded())
    {
        // The program is ending: nobody would see the box, so it goes to the log.
        std::fprintf(stderr, "%s: %s\n", cp1251::ToUtf8(c).c_str(), cp1251::ToUtf8(t).c_str());
        return CancelAnswer(type);
    }
    if (BoxHook())
        return BoxHook()(t, c, type);
    // Without a GUI, yes/no boxes answer IDNO and all others IDOK, including OK/cancel.
    if (!ui::HaveGui())
        return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
    long style = (type & 0xF) == MB_YESNO ? wxYES_NO : ((type & 0xF) == MB_OKCANCEL ? wxOK | wxCANCEL : wxOK);
    // The icon is chosen from bits 0xF0 by exact match. Unmatched values get no icon.
    if ((type & 0xF0) == MB_ICONERROR)
        style |= wxICON_ERROR;
    else if ((type & 0xF0) == MB_ICONWARNING)
        style |= wxICON_WARNING;
    else if ((type & 0xF0) == MB_ICONQUESTION)
        style |= wxICON_QUESTION;
    else if ((type & 0xF0) == MB_ICONINFORMATION)
        style |= wxICON_INFORMATION;
    // The box belongs to its owner's top-level window (the main window for
    // none, the innermost modal dialog when one runs over that), which the
    // window manager keeps it over, centred; with none on screen, to none.
    CWnd* o = ui::OwnerWindow(CWnd::FromHandle(owner));
    wxMessageDialog dlg(o ? o->GetNative() : nullptr, ui::Wx(t), ui::Wx(c),
                        style | wxCENTRE | (o ? 0 : wxDIALOG_NO_PARENT));
    // The box is listed while it runs, so EndModalRunsForExit can answer it, and is removed once
    // ShowModal returns.
    OpenBoxes().push_back(&dlg);
    int r = dlg.ShowModal();
    std::erase(OpenBoxes(), &dlg);
    // wx results map to Win32 IDs, and any other result reads as IDOK.
    return r == wxID_YES ? IDYES : r == wxID_NO ? IDNO : r == wxID_CANCEL ? IDCANCEL : IDOK;
}
