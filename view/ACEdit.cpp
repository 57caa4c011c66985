/*
 * Draws and drives an autocomplete text field: CACEdit holds a native text entry (CACTextBox), an
 * optional clear button and radius label, and owns a pop-up list window (CACListWnd). Text, focus
 * and context-menu events from the entry go to CACEdit, which passes them to its
 * suggest::SuggestField. The field calls back through the host methods (ReadText, WriteText,
 * ListChanged and the rest), and ListChanged makes the list window Sync its size, place and
 * visibility with the model. The list reads rows, selection and scroll position from the same
 * model through its owner, and reports a clicked row back with WM_ACLIST_ROWCLICKED. Create must
 * run before Init, which builds the list window.
 */
#include "view/ACEdit.h"

#include "platform/base/cp1251.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"

#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <string_view>

namespace
{
// Timer ids of the list window: the watch timer polls the field while the list is shown, and the
// close timer ends the short highlight after a row click.
constexpr uintptr_t kWatchTimer = 1;
constexpr uintptr_t kCloseTimer = 2;
// Width in pixels of the list's scroll bar track, kept inside the one-pixel frame.
constexpr int kScrollBarWidth = 12;
// Caps the list's height: Sync never lays out more rows than this.
constexpr int kMaxRows = suggest::SuggestList::kMaxShownRows;

bool ContainsMetro(const std::string& text)
{
    // Lower-cases in CP1251 before searching, so the match ignores the case of the Cyrillic
    // letters.
    return cp1251::Lower(text).find("метро") != std::string::npos;
}

POINT PointFrom(LPARAM lp)
{
    // Mouse coordinates sit in the low and high words of lParam.
    POINT p;
    // The cast to short keeps negative coordinates, which arrive while the mouse is captured and
    // the pointer is left of or above the window: 0xFFFB becomes -5, not 65531.
    p.x = static_cast<short>(LOWORD(lp));
    p.y = static_cast<short>(HIWORD(lp));
    return p;
}

bool SameRect(const RECT& a, const RECT& b)
{
    // Exact comparison: a move or resize of the field by even one pixel counts as a change.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The field's key for a pressed key, false for keys the field leaves alone.
bool FieldKey(WPARAM vk, suggest::Key& key)
{
    // Only these eight keys belong to the list; any other key returns false and leaves key
    // untouched.
    switch (vk)
    {
    case VK_RETURN:
        key = suggest::Key::Enter;
        return true;
    case VK_ESCAPE:
        key = suggest::Key::Escape;
        return true;
    case VK_DOWN:
        key = suggest::Key::Down;
        return true;
    case VK_UP:
        key = suggest::Key::Up;
        return true;
    case VK_NEXT:
        key = suggest::Key::PageDown;
        return true;
    case VK_PRIOR:
        key = suggest::Key::PageUp;
        return true;
    case VK_HOME:
        key = suggest::Key::Home;
        return true;
    case VK_END:
        key = suggest::Key::End;
        return true;
    default:
        return false;
    }
}

// The pointer is over the top-level window holding the field.
bool PointerOverFieldWindow(const CWnd& field)
{
    wxWindow* native = field.GetNative();
    // Walks up from the native entry to its top-level window; without a native window there is
    // nothing to test.
    wxWindow* top = native ? wxGetTopLevelParent(native) : nullptr;
    // A hidden top-level window never counts, even if the pointer lies within its old rectangle.
    return top && top->IsShown() && top->GetScreenRect().Contains(wxGetMousePosition());
}
} // namespace

// --- list ------------------------------------------------------------------

bool CACListWnd::measureEachLabelOnce = true;

BOOL CACListWnd::Create(CACEdit* owner)
{
    m_owner = owner;
    // A placeholder size: Sync moves and sizes the window before it is ever shown.
    RECT rc{0, 0, 10, 10};
    if (!CreateEx(0, "", WS_POPUP, rc, owner, kId))
        return FALSE;
    ui::TakeKeysInPopup(this);
    // Line height: "Hg" in the first column's font, plus 2; two lines per row.
    CBitmap bmp;
    CDC dc;
    // A memory DC with a tiny bitmap is enough to measure text without a window to draw on; if
    // either fails, m_lineHeight keeps its default.
    if (dc.CreateCompatibleDC(nullptr) && bmp.CreateBitmap(4, 4))
    {
        dc.SelectObject(&bmp);
        const SuggestListLook* look = owner->GetColumns();
        if (look && !look->fonts.empty() && look->fonts[0])
            dc.SelectObject(look->fonts[0]);
        // For example "Hg" 14 pixels high gives a line height of 16.
        m_lineHeight = dc.GetTextExtent("Hg").cy + 2;
    }
    // Two lines plus 10 pixels of padding: with a line height of 16 a row is 42 pixels high.
    m_rowHeight = m_lineHeight * 2 + 10;
    return TRUE;
}

suggest::SuggestList& CACListWnd::Model() const
{
    // The model belongs to the owner's field, so every call here needs m_owner set by Create.
    return m_owner->Field().List();
}

void CACListWnd::Hide()
{
    // m_timer records whether the watch timer runs, so it is killed only when it was set.
    if (m_timer)
        KillTimer(kWatchTimer);
    m_timer = false;
    m_dragOffset = -1;
    // Ends a thumb drag that was still holding the mouse capture.
    if (GetCapture() == this)
        ReleaseCapture();
    if (IsWindowVisible())
        ShowWindow(SW_HIDE);
}

void CACListWnd::Sync()
{
    suggest::SuggestList& model = Model();
    if (!m_hWnd)
        return;
    // Any change that leaves the model hidden takes the window down through here.
    if (!model.IsShown())
    {
        Hide();
        return;
    }
    const SuggestListLook* look = m_owner->GetColumns();
    // The widest kind label stays free at the right of the shown text.
    m_reservedWidth = 0;
    {
        CBitmap bmp;
        CDC dc;
        if (dc.CreateCompatibleDC(nullptr) && bmp.CreateBitmap(4, 4))
        {
            dc.SelectObject(&bmp);
            // Kind labels (column 2) are measured in the column-2 font, the one DrawRow uses for
            // them.
            if (look && look->fonts.size() > 2 && look->fonts[2])
                dc.SelectObject(look->fonts[2]);
            if (measureEachLabelOnce)
            {
                // Few kinds label many rows: each text is measured once.
                std::vector<std::string_view> measured;
                const std::string* last = nullptr;
                for (const suggest::Row& row : model.ShownRows())
                {
                    // Rows without a kind label are skipped, and so is a label equal to the
                    // previous row's, the common run of like rows.
                    if (row.size() <= 2 || (last && *last == row[2]))
                        continue;
                    last = &row[2];
                    // Labels already measured earlier in the list, not just in the previous row,
                    // are skipped too.
                    if (std::find(measured.begin(), measured.end(), row[2]) != measured.end())
                        continue;
                    measured.push_back(row[2]);
                    m_reservedWidth = std::max<int>(m_reservedWidth, dc.GetTextExtent(row[2]).cx);
                }
            }
            else
                for (const suggest::Row& row : model.ShownRows())
                    if (row.size() > 2)
                        m_reservedWidth = std::max<int>(m_reservedWidth, dc.GetTextExtent(row[2]).cx);
            // A row that tells itself apart from a like one carries a further
            // label left of its kind: the few such rows widen the reserve.
            for (const suggest::Row& row : model.ShownRows())
            {
                // Column 3 holds the further label; rows without one add nothing here.
                if (row.size() <= 3 || row[3].empty())
                    continue;
                // The further label is measured in the column-3 font and the kind label again in
                // the column-2 font, as DrawRow draws them.
                if (look && look->fonts.size() > 3 && look->fonts[3])
                    dc.SelectObject(look->fonts[3]);
                int width = dc.GetTextExtent(row[3]).cx;
                if (look && look->fonts.size() > 2 && look->fonts[2])
                    dc.SelectObject(look->fonts[2]);
                if (!row[2].empty())
                    width += dc.GetTextExtent(row[2]).cx + 8;
                m_reservedWidth = std::max(m_reservedWidth, width);
            }
        }
    }
    // Saved so the watch timer can tell when the field has moved or resized since this layout.
    m_owner->GetWindowRect(&m_fieldRect);
    const int rows = std::min(model.RowCount(), kMaxRows);
    // Two extra pixels hold the top and bottom edges of the frame.
    const int height = rows * m_rowHeight + 2;
    const int width = m_fieldRect.right - m_fieldRect.left;
    // The model learns how many rows fit before the window is moved, so paging and hit tests use
    // the same count.
    model.SetVisibleRows(rows);
    // Placed one pixel up over the field's bottom edge and as wide as the field, so the two look
    // joined.
    MoveWindow(m_fieldRect.left, m_fieldRect.bottom - 1, width, height, FALSE);
    if (!IsWindowVisible())
        ShowWindow(SW_SHOWNOACTIVATE);
    if (!m_timer)
        SetTimer(kWatchTimer, 200);
    m_timer = true;
    Invalidate(FALSE);
}

bool CACListWnd::PointerInside() const
{
    if (!m_hWnd || !IsWindowVisible())
        return false;
    RECT rc;
    GetWindowRect(&rc);
    const wxPoint p = wxGetMousePosition();
    // Uses the whole window rectangle, frame included, in screen coordinates.
    return PtInRect(rc, POINT{p.x, p.y});
}

bool CACListWnd::ScrollBarShown() const
{
    return Model().NeedsScrollBar();
}

RECT CACListWnd::ScrollBarRect() const
{
    RECT rc;
    GetClientRect(&rc);
    // The track sits just inside the one-pixel frame at the right edge and spans the client height
    // minus the top and bottom frame pixels.
    rc.left = rc.right - 1 - kScrollBarWidth;
    rc.right -= 1;
    rc.top += 1;
    rc.bottom -= 1;
    return rc;
}

int CACListWnd::HitTest(POINT pt) const
{
    RECT rc;
    GetClientRect(&rc);
    // Points over the scroll bar and its gap pixel hit no row.
    const int width = rc.right - (ScrollBarShown() ? kScrollBarWidth + 1 : 0);
    if (pt.x < 0 || pt.x >= width || pt.y < 1 || m_rowHeight <= 0)
        return -1;
    // Rows start below the one-pixel top frame: with rows 42 high, y = 50 gives k = 49 / 42 = 1,
    // the second visible row.
    const int k = (pt.y - 1) / m_rowHeight;
    const suggest::SuggestList& model = Model();
    if (k >= model.VisibleRows())
        return -1;
    const int index = model.TopRow() + k;
    // Returns an absolute row index, counted from the top of the model, not from the first visible
    // row.
    return index < model.RowCount() ? index : -1;
}

void CACListWnd::ScrollBarClick(POINT pt)
{
    suggest::SuggestList& model = Model();
    const RECT track = ScrollBarRect();
    const int range = model.RowCount();
    const int trackHeight = track.bottom - track.top;
    // Same thumb geometry as Paint, so a click lands on what is drawn: a 210-pixel track, 5
    // visible rows of 20 give a thumb of max(16, 52) = 52.
    const int thumbHeight = std::max(16, trackHeight * model.VisibleRows() / std::max(1, range));
    // Kept at least 1 to avoid dividing by zero when all rows fit.
    const int maxTop = std::max(1, range - model.VisibleRows());
    // Continuing the example, top row 3 of the 15 possible gives 1 + 158 * 3 / 15 = 32.
    const int thumbTop = track.top + (trackHeight - thumbHeight) * model.TopRow() / maxTop;
    // A click above the thumb pages up by a screenful and one below it pages down.
    if (pt.y < thumbTop)
        model.ScrollTo(model.TopRow() - model.VisibleRows());
    else if (pt.y >= thumbTop + thumbHeight)
        model.ScrollTo(model.TopRow() + model.VisibleRows());
    else
    {
        // A click on the thumb starts a drag; the offset keeps the thumb from jumping under the
        // cursor.
        m_dragOffset = pt.y - thumbTop;
        // Capture keeps mouse moves coming while the cursor leaves the list during the drag.
        SetCapture();
    }
    Invalidate(FALSE);
}

void CACListWnd::DrawRow(CDC& dc, int index, int width)
{
    const suggest::SuggestList& model = Model();
    const suggest::Row& row = model.ShownRows()[index];
    const SuggestListLook* look = m_owner->GetColumns();
    // k is the row's place among the visible rows, which fixes its vertical position.
    const int k = index - model.TopRow();
    RECT rc{2, 1 + k * m_rowHeight, width, 1 + (k + 1) * m_rowHeight};
    const bool selected = index == model.Selected();
    // The stripe follows the absolute index, so stripes stay with their rows as the list scrolls.
    if (index % 2 == 1)
        dc.FillSolidRect(RECT{1, rc.top, width, rc.bottom}, look ? look->oddRow : RGB(240, 240, 240));
    if (selected)
        dc.FillSolidRect(RECT{1, rc.top, width, rc.bottom}, look ? look->selectedRow : RGB(10, 36, 106));
    // Without a look, three columns are tried in the default colours.
    const size_t columns = look ? look->fonts.size() : 3;
    int right = rc.right - 4;
    for (size_t c = 0; c < columns && c < row.size(); ++c)
    {
        // Column 1 is never drawn, and empty columns other than the first are skipped.
        if (c == 1 || (c > 0 && row[c].empty()))
            continue;
        if (look && c < look->fonts.size() && look->fonts[c])
            dc.SelectObject(look->fonts[c]);
        COLORREF colour = look && c < look->colours.size() ? look->colours[c] : RGB(0, 0, 0);
        if (selected)
            colour = kSelectedText;
        else if (c != 0 && ContainsMetro(row[c]))
            colour = kMetroText;
        dc.SetTextColor(colour);
        RECT box = rc;
        if (c == 0)
        {
            box.left += 4;
            // The main text ends before the reserve Sync measured plus 10 pixels, so it never runs
            // under the right-hand labels; DT_END_ELLIPSIS shortens it.
            box.right -= m_reservedWidth + 10;
            dc.DrawText(row[c], &box, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
        else
        {
            // Labels after the first are stacked from the right edge leftwards, each 8 pixels left
            // of the one drawn before it.
            box.right = right;
            dc.DrawText(row[c], &box, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
            right -= dc.GetTextExtent(row[c]).cx + 8;
        }
    }
}

void CACListWnd::Paint()
{
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    // The whole background is filled here, which is why WM_ERASEBKGND is answered without erasing.
    dc.FillSolidRect(rc, GetSysColor(COLOR_WINDOW));
    dc.SetBkMode(TRANSPARENT);
    suggest::SuggestList& model = Model();
    const bool bar = ScrollBarShown();
    const int width = rc.right - 1 - (bar ? kScrollBarWidth : 0);
    // Draws only the visible rows, clamped to the row count when the last page is short.
    const int last = std::min(model.RowCount(), model.TopRow() + model.VisibleRows());
    for (int i = model.TopRow(); i < last; ++i)
        DrawRow(dc, i, width);
    if (bar)
    {
        const RECT track = ScrollBarRect();
        dc.FillSolidRect(track, RGB(240, 240, 240));
        const int trackHeight = track.bottom - track.top;
        const int thumbHeight =
            std::max(16, trackHeight * model.VisibleRows() / std::max(1, model.RowCount()));
        const int maxTop = std::max(1, model.RowCount() - model.VisibleRows());
        // This thumb formula must stay in step with ScrollBarClick and the drag in WM_MOUSEMOVE.
        const int thumbTop = track.top + (trackHeight - thumbHeight) * model.TopRow() / maxTop;
        dc.FillSolidRect(RECT{track.left + 3, thumbTop + 2, track.right - 3, thumbTop + thumbHeight - 2},
                         RGB(180, 180, 180));
    }
    // A one-pixel frame; its top edge under the field stays white so the list
    // seems joined to the field.
    CBrush frame(kFrame);
    dc.FrameRect(rc, &frame);
    // Paints over the frame's top edge, leaving its corner pixels.
    dc.FillSolidRect(RECT{1, 0, std::max<LONG>(1, rc.right - 1), 1}, RGB(255, 255, 255));
}

LRESULT CACListWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased; Paint fills it, which avoids flicker.
        return 1;
    case WM_SETCURSOR:
        SetCursorKind(0);
        return TRUE;
    case WM_TIMER:
        if (wp == kWatchTimer)
        {
            RECT now;
            m_owner->GetWindowRect(&now);
            // A field that moved, resized or was hidden since Sync closes the list instead of
            // leaving it floating.
            if (!SameRect(now, m_fieldRect) || !m_owner->IsWindowVisible())
                m_owner->Field().CloseList();
            // Kept open for the pointer: the pointer gone elsewhere than the
            // list and the field's window (where the keyboard comes back) closes it.
            else if (m_owner->FocusLeftForList() && !PointerInside() && !PointerOverFieldWindow(*m_owner))
                m_owner->Field().CloseList();
        }
        else if (wp == kCloseTimer)
        {
            // One-shot: the highlight delay after a row click is over.
            KillTimer(kCloseTimer);
            m_closing = false;
            m_owner->Field().CloseList();
        }
        return 0;
    case WM_MOUSEMOVE:
    {
        const POINT pt = PointFrom(lp);
        // While dragging the thumb, moves scroll the list and do not change the selection.
        if (m_dragOffset >= 0)
        {
            suggest::SuggestList& model = Model();
            const RECT track = ScrollBarRect();
            const int trackHeight = track.bottom - track.top;
            const int thumbHeight =
                std::max(16, trackHeight * model.VisibleRows() / std::max(1, model.RowCount()));
            const int span = std::max(1, trackHeight - thumbHeight);
            // Example with the 210-pixel track and 52-pixel thumb: span 158, maxTop 15; the thumb
            // top dragged to y = 80 gives (80 - 1) * 15 / 158 = 7.
            const int maxTop = std::max(0, model.RowCount() - model.VisibleRows());
            model.ScrollTo((pt.y - m_dragOffset - track.top) * maxTop / span);
            Invalidate(FALSE);
            return 0;
        }
        const int row = HitTest(pt);
        // The selection follows the pointer, but not while a clicked row is showing its highlight.
        if (!m_closing && row >= 0 && row != Model().Selected())
        {
            Model().SelectRow(row);
            Invalidate(FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    {
        const POINT pt = PointFrom(lp);
        // Only the scroll bar acts on the press; a row is taken on the release.
        if (ScrollBarShown() && pt.x >= ScrollBarRect().left)
            ScrollBarClick(pt);
        return 0;
    }
    case WM_LBUTTONUP:
    {
        const POINT pt = PointFrom(lp);
        // The release that ends a thumb drag does not take a row.
        if (m_dragOffset >= 0)
        {
            m_dragOffset = -1;
            ReleaseCapture();
            return 0;
        }
        RECT rc;
        GetClientRect(&rc);
        // A release outside the client area closes the list without taking a row.
        if (pt.x < 0 || pt.y < 0 || pt.x >= rc.right || pt.y >= rc.bottom)
        {
            m_owner->Field().CloseList();
            return 0;
        }
        // Ignored during the highlight delay and over the scroll bar.
        if (m_closing || (ScrollBarShown() && pt.x >= ScrollBarRect().left))
            return 0;
        const int row = HitTest(pt);
        if (row < 0)
            return 0;
        suggest::SuggestList& model = Model();
        model.SelectRow(row);
        model.EnsureVisible(row);
        Invalidate(FALSE);
        // Paints the highlight at once, before the field handles the click.
        UpdateWindow();
        // The highlight stays in view a moment before the list closes.
        m_closing = true;
        // The owner's handling may tear the list down, so the handle is kept to check that the
        // window still exists.
        HWND self = m_hWnd;
        // The owner's WindowProc takes the model's selected row only when wParam is 0x100.
        m_owner->SendMessage(WM_ACLIST_ROWCLICKED, 0x100, kId);
        // The close timer is set only if the list is still up; otherwise the closing state is
        // dropped at once.
        if (IsWindow(self) && IsWindowVisible())
            SetTimer(kCloseTimer, 300);
        else
            m_closing = false;
        return 0;
    }
    case WM_RBUTTONDOWN:
        m_owner->Field().CloseList();
        return 0;
    case WM_MOUSEWHEEL:
    {
        // The sign of the wheel delta picks the direction; each message scrolls one row whatever
        // the size of the delta.
        const short delta = static_cast<short>(HIWORD(wp));
        Model().ScrollTo(Model().TopRow() + (delta > 0 ? -1 : 1));
        Invalidate(FALSE);
        return 0;
    }
    case WM_KEYDOWN:
    {
        // The keyboard follows the pointer onto the list: its keys are the field's.
        suggest::Key key;
        // Escape closes the list even during the highlight delay; every other key is ignored then.
        if (wp == VK_ESCAPE)
            m_owner->Field().CloseList();
        else if (!m_closing && FieldKey(wp, key))
        {
            m_owner->Field().OnKey(key);
            Invalidate(FALSE);
        }
        else if (!m_closing && wp == VK_BACK)
            m_owner->TextBox().Backspace();
        else if (!m_closing && wp == VK_DELETE)
            m_owner->TextBox().Delete();
        else if (!m_closing && (wp == VK_LEFT || wp == VK_RIGHT))
            m_owner->TextBox().MoveCaret(wp == VK_LEFT ? -1 : 1);
        return 0;
    }
    case WM_CHAR:
        // Control characters below 0x20 and DEL are not typed; others go to the entry as a
        // one-character string.
        if (!m_closing && wp >= 0x20 && wp != 0x7F)
            m_owner->TextBox().TypeText(std::string(1, char(wp)));
        return 0;
    case WM_SHOWWINDOW:
        // Hiding the list in any way stops both timers and ends the highlight delay.
        if (!wp)
        {
            if (m_timer)
                KillTimer(kWatchTimer);
            m_timer = false;
            KillTimer(kCloseTimer);
            m_closing = false;
        }
        break;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}

// --- text entry ------------------------------------------------------------

wxWindow* CACTextBox::CreateNative(wxWindow* parent, const RECT& rc)
{
    auto* t =
        new wxTextCtrl(parent, wxID_ANY, wxString(), wxPoint(rc.left, rc.top),
                       wxSize(std::max<LONG>(1, rc.right - rc.left), std::max<LONG>(1, rc.bottom - rc.top)),
                       wxTE_PROCESS_ENTER | wxBORDER_NONE);
    // The handlers capture the handle, not this, and look the wrapper up at each event; they do
    // nothing when no CACTextBox maps to the handle.
    HWND self = m_hWnd;
    auto owner = [self]() -> CACEdit*
    {
        auto* box = dynamic_cast<CACTextBox*>(CWnd::FromHandle(self));
        return box ? box->m_owner : nullptr;
    };
    t->Bind(wxEVT_TEXT,
            [owner](wxCommandEvent&)
            {
                if (CACEdit* o = owner())
                    o->OnTextChanged();
            });
    t->Bind(wxEVT_SET_FOCUS,
            [owner](wxFocusEvent& e)
            {
                if (CACEdit* o = owner())
                    o->OnTextFocus(true, e.GetWindow());
                // Skip lets the native control do its own focus handling as well.
                e.Skip();
            });
    t->Bind(wxEVT_KILL_FOCUS,
            [owner](wxFocusEvent& e)
            {
                if (CACEdit* o = owner())
                    o->OnTextFocus(false, e.GetWindow());
                e.Skip();
            });
    t->Bind(wxEVT_CONTEXT_MENU,
            [owner](wxContextMenuEvent& e)
            {
                if (CACEdit* o = owner())
                {
                    const wxPoint p =
                        e.GetPosition() == wxDefaultPosition ? wxGetMousePosition() : e.GetPosition();
                    o->OnContextMenu(POINT{p.x, p.y});
                }
            });
    // Enter is ours (the field's keys); the entry must not also activate anything.
    t->Bind(wxEVT_TEXT_ENTER, [](wxCommandEvent&) {});
    return t;
}

namespace
{
wxTextCtrl* Entry(const CWnd* w)
{
    // Null when there is no native window or it is not a wxTextCtrl; every caller checks.
    return dynamic_cast<wxTextCtrl*>(w->GetNative());
}

// Removes the selection, or else the letter before (after == false) or after the caret.
void EraseBesideCaret(wxTextCtrl* t, bool after)
{
    if (!t)
        return;
    long from = 0, to = 0;
    t->GetSelection(&from, &to);
    if (from != to)
        t->Remove(from, to);
    else if (!after && from > 0)
        t->Remove(from - 1, from);
    else if (after && from < t->GetLastPosition())
        t->Remove(from, from + 1);
}
} // namespace

std::string CACTextBox::GetText() const
{
    wxTextCtrl* t = Entry(this);
    return t ? ui::FromWx(t->GetValue()) : std::string();
}

void CACTextBox::SetText(const std::string& text)
{
    if (wxTextCtrl* t = Entry(this))
        t->SetValue(ui::Wx(text)); // the change notification runs now
}

void CACTextBox::SetHint(const std::string& hint)
{
    if (wxTextCtrl* t = Entry(this))
        t->SetHint(ui::Wx(hint));
}

void CACTextBox::SetCaretToEnd()
{
    if (wxTextCtrl* t = Entry(this))
        t->SetInsertionPointEnd();
}

void CACTextBox::TypeText(const std::string& text)
{
    if (wxTextCtrl* t = Entry(this))
    {
        long from = 0, to = 0;
        t->GetSelection(&from, &to);
        // Typed text replaces a selection, as it would in the entry itself.
        if (from != to)
            t->Remove(from, to);
        t->WriteText(ui::Wx(text));
    }
}

void CACTextBox::Backspace()
{
    EraseBesideCaret(Entry(this), false);
}

void CACTextBox::Delete()
{
    EraseBesideCaret(Entry(this), true);
}

void CACTextBox::MoveCaret(int step)
{
    wxTextCtrl* t = Entry(this);
    if (!t)
        return;
    long from = 0, to = 0;
    t->GetSelection(&from, &to);
    if (from != to)
        t->SetInsertionPoint(step < 0 ? from : to);
    else
        t->SetInsertionPoint(std::clamp<long>(from + step, 0, t->GetLastPosition()));
}

void CACTextBox::SetTextColour(COLORREF c)
{
    if (wxTextCtrl* t = Entry(this))
        t->SetForegroundColour(wxColour(GetRValue(c), GetGValue(c), GetBValue(c)));
}

void CACTextBox::ApplyFont(CFont* font)
{
    // Nothing happens without a font or without its native font.
    if (wxTextCtrl* t = Entry(this); t && font && font->Wx())
        t->SetFont(*font->Wx());
}

void CACTextBox::Copy()
{
    if (wxTextCtrl* t = Entry(this))
        t->Copy();
}

void CACTextBox::Cut()
{
    if (wxTextCtrl* t = Entry(this))
        t->Cut();
}

void CACTextBox::Paste()
{
    if (wxTextCtrl* t = Entry(this))
        t->Paste();
}

bool CACTextBox::CanCopy() const
{
    wxTextCtrl* t = Entry(this);
    if (!t)
        return false;
    long from = 0, to = 0;
    t->GetSelection(&from, &to);
    return to - from >= 2;
}

bool CACTextBox::HasFocus() const
{
    wxTextCtrl* t = Entry(this);
    return t && t->HasFocus();
}

// --- radius label ------------------------------------------------------------

void CRadiusLabel::Paint()
{
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, kBack);
    if (rc.right <= 0)
        return;
    if (m_font)
        dc.SelectObject(m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    const std::string lead = " Поиск в радиусе. ";
    RECT text = rc;
    dc.DrawText(lead, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    const SIZE leadSize = dc.GetTextExtent(lead);
    const std::string link = "Убрать";
    const SIZE linkSize = dc.GetTextExtent(link);
    m_linkRect = RECT{leadSize.cx, (rc.bottom - linkSize.cy) / 2, leadSize.cx + linkSize.cx,
                      (rc.bottom + linkSize.cy) / 2};
    dc.SetTextColor(kLink);
    RECT linkBox{m_linkRect.left, rc.top, rc.right, rc.bottom};
    dc.DrawText(link, &linkBox, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (!m_hot)
        dc.FillSolidRect(RECT{m_linkRect.left, m_linkRect.bottom, m_linkRect.right, m_linkRect.bottom + 1},
                         kLink);
}

LRESULT CRadiusLabel::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
    {
        const POINT pt = PointFrom(lp);
        const bool hot = pt.x >= m_linkRect.left && pt.x < m_linkRect.right && pt.y >= m_linkRect.top - 2 &&
                         pt.y < m_linkRect.bottom + 2;
        SetCursorKind(hot ? 1 : 0);
        if (hot != m_hot)
        {
            m_hot = hot;
            Invalidate(FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    {
        const POINT pt = PointFrom(lp);
        if (pt.x >= m_linkRect.left && pt.x < m_linkRect.right)
            if (CWnd* field = GetParent())
                field->SendMessage(WM_ACEDIT_RADIUS_OFF, 0, 0);
        return 0;
    }
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}

// --- field -------------------------------------------------------------------

CACEdit::CACEdit() : m_field(*this)
{
    // The list keeps a pointer to m_callbacks; SetCallbacks later replaces its contents in place,
    // so that pointer stays valid.
    m_field.List().SetCallbacks(&m_callbacks);
}

CACEdit::~CACEdit()
{
    // The list is a pop-up, not a child, so it is destroyed here along with the field.
    if (m_list.GetSafeHwnd())
        m_list.DestroyWindow();
}

BOOL CACEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (!CreateEx(0, "", style | WS_CHILD, rect, parent, id))
        return FALSE;
    // Set before the entry is created, so the entry's event handlers can already find the field.
    m_text.m_owner = this;
    RECT rc{0, 0, 10, 10};
    // A placeholder size; Layout places the entry inside the field.
    if (!m_text.CreateEx(0, "", WS_CHILD | WS_VISIBLE, rc, this, kTextId))
        return FALSE;
    Layout();
    return TRUE;
}

void CACEdit::Init()
{
    // Guarded so a second Init neither makes a second list window nor a second clear button.
    if (!m_list.GetSafeHwnd())
        m_list.Create(this);
    if (m_withClearButton && !m_clearButton)
    {
        m_clearButton = std::make_unique<CxSkinButton>();
        RECT rc{0, 0, 15, 15};
        m_clearButton->Create("", WS_CHILD | WS_VISIBLE, rc, this, kClearButtonId);
        m_clearButton->SetSkin(539, 540, 541, 538);
        // The button starts disabled until the field enables it.
        m_clearButton->EnableWindow(FALSE);
        RECT none{0, 0, 0, 0};
        // An empty rectangle keeps the label invisible until ShowRadiusLabel lets Layout give it
        // room.
        m_radiusLabel.Create("", WS_CHILD | WS_VISIBLE, none, this, kRadiusLabelId);
        m_radiusLabel.m_font = m_font;
    }
    m_text.SetHint(m_field.Prompt());
    m_text.ApplyFont(m_font);
    Layout();
}

void CACEdit::SetCallbacks(suggest::Callback cb1, suggest::Callback cb2, suggest::Callback cb3,
                           suggest::Callback cb4)
{
    m_callbacks = {std::move(cb1), std::move(cb2), std::move(cb3), std::move(cb4)};
}

void CACEdit::SetDefaultButton(CWnd* button, UINT command)
{
    m_defaultButton = button;
    m_defaultCommand = command;
    m_field.SetHasDefaultButton(button != nullptr);
}

void CACEdit::SetPromptText(const std::string& prompt)
{
    m_field.SetPrompt(prompt);
    if (m_text.GetSafeHwnd())
        m_text.SetHint(prompt);
}

void CACEdit::SetFieldFont(CFont* font)
{
    m_font = font;
    m_radiusLabel.m_font = font;
    if (m_text.GetSafeHwnd())
        m_text.ApplyFont(font);
}

void CACEdit::SetText(const std::string& text)
{
    // Text equal to the prompt is stored as empty, so the grey hint shows instead of it.
    m_text.SetText(text == m_field.Prompt() ? std::string() : text);
    m_text.SetTextColour(0);
}

std::string CACEdit::GetText()
{
    return m_field.GetText();
}

void CACEdit::ShowPrompt()
{
    m_field.CloseList();
    // Setting empty text raises the change notification and lets the hint show again.
    m_text.SetText(std::string());
}

void CACEdit::HideList(bool ignoreSelection)
{
    m_field.HideList(ignoreSelection);
}

void CACEdit::FocusText()
{
    // The entry is hidden while the radius label is shown, so it does not take focus then.
    if (m_text.GetSafeHwnd() && !m_radiusShown)
        m_text.SetFocus();
}

void CACEdit::ShowRadiusLabel(bool show)
{
    // Does nothing when the state is unchanged or the field was built without a clear button.
    if (show == m_radiusShown || !m_clearButton)
        return;
    if (show)
    {
        // Focus moves to the parent before the focused entry is hidden.
        if (m_text.HasFocus() && GetParent())
            GetParent()->SetFocus();
        m_field.CloseList();
        // The button's state is saved and the button enabled, so it can remove the radius; hiding
        // the label restores the saved state.
        m_clearWasEnabled = m_clearButton->IsWindowEnabled();
        m_clearButton->EnableWindow(TRUE);
        m_radiusShown = true;
        m_text.ShowWindow(SW_HIDE);
    }
    else
    {
        m_radiusShown = false;
        m_text.ShowWindow(SW_SHOW);
        m_clearButton->EnableWindow(m_clearWasEnabled);
    }
    Layout();
}

void CACEdit::Layout()
{
    if (!m_text.GetSafeHwnd())
        return;
    RECT rc;
    GetClientRect(&rc);
    const int h = rc.bottom;
    // Room kept on the right: a square as high as the field for the clear button, else 5 pixels.
    const int right = m_clearButton ? h : 5;
    // For a 200 by 24 client with a clear button: the entry is 171 wide and 22 high at (5, 1).
    m_text.MoveWindow(5, 1, std::max<LONG>(1, rc.right - 5 - right), std::max(1, h - 2));
    if (m_clearButton)
    {
        const int top = (h - 15) / 2;
        // Centred vertically and kept as far from the right edge as from the top: 15 pixels square
        // at (181, 4) in the same example.
        m_clearButton->MoveWindow(rc.right - top - 15, top, 15, 15);
        if (m_radiusShown)
            m_radiusLabel.MoveWindow(0, 0, std::max<LONG>(0, rc.right - h), h);
        else
            m_radiusLabel.MoveWindow(0, 0, 0, 0);
    }
}

void CACEdit::Paint()
{
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, GetSysColor(COLOR_WINDOW));
}

void CACEdit::OnTextChanged()
{
    m_field.OnTextChanged();
}

void CACEdit::OnTextFocus(bool gained, wxWindow* other)
{
    // Any focus change ends the earlier keep-open state.
    m_focusLeftForList = false;
    if (gained)
        return;
    // A click on the default button still sees the list as it was.
    if (m_defaultButton && other && other == m_defaultButton->GetNative())
        return;
    // The window system moves the keyboard with the pointer onto the list's
    // own window: the row about to be clicked must still be there.
    if (!other && m_list.PointerInside())
    {
        m_focusLeftForList = true;
        return;
    }
    m_field.CloseList();
}

void CACEdit::OnContextMenu(POINT screen)
{
    CMenu menu;
    menu.CreatePopupMenu();
    const UINT copyFlags = m_text.CanCopy() ? MF_STRING : MF_STRING | MF_GRAYED;
    menu.AppendMenu(copyFlags, 1, "Копировать");
    menu.AppendMenu(copyFlags, 2, "Вырезать");
    // Paste is greyed when the clipboard holds no text.
    menu.AppendMenu(ui::GetClipboardText().empty() ? MF_STRING | MF_GRAYED : MF_STRING, 3, "Вставить");
    m_inContextMenu = true;
    // TPM_RETURNCMD makes the call return the chosen command id, 0 when the menu is dismissed.
    const UINT cmd =
        menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, this);
    // The flag is set only while the modal menu runs.
    m_inContextMenu = false;
    menu.DestroyMenu();
    if (cmd == 1)
        m_text.Copy();
    else if (cmd == 2)
        m_text.Cut();
    else if (cmd == 3)
        m_text.Paste();
}

std::string CACEdit::ReadText()
{
    return m_text.GetText();
}

void CACEdit::WriteText(const std::string& text)
{
    m_text.SetText(text);
    // The caret goes to the end after the field writes a text; SetText has already run the change
    // notification.
    m_text.SetCaretToEnd();
}

void CACEdit::NotifyParentChanged()
{
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_ACEDIT_CHANGED, 0, 0);
}

void CACEdit::FireDefaultCommand()
{
    CWnd* parent = GetParent();
    if (parent && m_defaultButton)
        parent->SendMessage(WM_COMMAND, MAKELONG(WORD(m_defaultCommand), WORD(BN_CLICKED)),
                            LPARAM(m_defaultButton->GetSafeHwnd()));
}

void CACEdit::EnableClearButton(bool enable)
{
    if (m_clearButton && !m_radiusShown)
        m_clearButton->EnableWindow(enable);
}

void CACEdit::ListChanged()
{
    if (!m_field.List().IsShown())
        m_focusLeftForList = false;
    m_list.Sync();
}

BOOL CACEdit::PreTranslateMessage(MSG* msg)
{
    // Only key presses aimed at the text entry are looked at here.
    if (msg->message != WM_KEYDOWN || msg->hwnd != m_text.GetSafeHwnd())
        return CWnd::PreTranslateMessage(msg);
    // Tab moves to the previous field with Shift, else the next; it is consumed even when there is
    // no such field.
    if (msg->wParam == VK_TAB)
    {
        CACEdit* target = wxGetKeyState(WXK_SHIFT) ? m_prev : m_next;
        if (target)
            target->FocusText();
        return TRUE;
    }
    suggest::Key key;
    // A list key is consumed only when the field handles it; otherwise the entry gets it as usual.
    return FieldKey(msg->wParam, key) && m_field.OnKey(key);
}

LRESULT CACEdit::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_SIZE:
        Layout();
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
        // The field window passes focus on to its entry.
        FocusText();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == kClearButtonId)
        {
            // While the radius label is shown the clear button asks the parent to remove the
            // radius; otherwise it clears the text.
            if (m_radiusShown)
            {
                if (CWnd* parent = GetParent())
                    parent->SendMessage(WM_ACEDIT_RADIUS_OFF, 0, 0);
            }
            else
            {
                ShowPrompt();
                FocusText();
            }
            return 0;
        }
        break;
    case WM_ACLIST_ROWCLICKED:
        if (wp == 0x100)
            m_field.TakeClickedRow(m_field.List().Selected());
        return 0;
    case WM_ACEDIT_RADIUS_OFF:
        // The radius label sends this to the field, which relays it to its own parent.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_ACEDIT_RADIUS_OFF, 0, 0);
        return 0;
    case WM_MOUSEWHEEL:
        if (CWnd* parent = GetParent())
            return parent->SendMessage(msg, wp, lp);
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}
