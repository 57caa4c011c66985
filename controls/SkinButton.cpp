/*
 * Implements a button that paints itself from bitmap skins and, optionally, takes its window shape
 * from a mask. PreSubclassWindow turns the declared button style into a kind (push, check or
 * radio) and forces owner drawing. SetSkin loads the bitmaps and builds the shape. WindowProc
 * keeps the hover, pressed and checked state. DrawItem reads that state to choose a skin and a
 * text offset. Radio buttons uncheck the others in their group by posting WM_SKIN_UNCHECK to them.
 * Once menu items have been added, a click opens the drop-down menu instead of acting as a plain
 * click.
 */
#include "controls/SkinButton.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>

// Builds the two menu fonts: Tahoma at height -12, and the same font underlined for the
// highlighted item. The popup menu is created here so AddMenuItem can append to it at any time.
CxSkinButton::CxSkinButton() : m_textColour(GetSysColor(COLOR_BTNTEXT))
{
    LOGFONT lf;
    lf.lfHeight = -12;
    std::strcpy(lf.lfFaceName, "Tahoma");
    m_menuFont.CreateFontIndirect(lf);
    lf.lfUnderline = 1;
    m_menuFontHot.CreateFontIndirect(lf);
    m_menu.CreatePopupMenu();
}

// The window is destroyed before its shape region is released, so the window never outlives the
// region it was given.
CxSkinButton::~CxSkinButton()
{
    if (m_hWnd)
        DestroyWindow();
    m_shapeRegion.reset();
    m_menu.DestroyMenu();
}

void CxSkinButton::PreSubclassWindow()
{
    // Turns the style's button type into a kind. For example, BS_AUTOCHECKBOX (3) gives 2, a
    // toggling check box. BS_AUTORADIOBUTTON (9) gives 4, a radio button. BS_PUSHBUTTON (0) gives
    // 0, a plain button.
    DWORD type = m_style & BS_TYPEMASK;
    if ((type & 3) == 3)
        m_buttonKind = 2;
    else if ((type & 9) == 9)
        m_buttonKind = 4;
    else
        m_buttonKind = 0;
    // Swaps the type bits for BS_OWNERDRAW so the system hands all painting to DrawItem.
    m_style = (m_style & ~BS_TYPEMASK) | BS_OWNERDRAW;
}

void CxSkinButton::SetSkin(UINT normal, UINT down, UINT over, UINT disabled, UINT focus, UINT mask,
                           short drawMode, short edges, short focusMargin)
{
    // Drops any skins from an earlier call, so SetSkin can be called again to reskin the button.
    for (CBitmap* b : {&m_skinNormal, &m_skinDown, &m_skinDisabled, &m_skinMask, &m_skinOver, &m_skinFocus})
        b->DeleteObject();
    if (normal)
        m_skinNormal.LoadBitmap(normal);
    if (down)
        m_skinDown.LoadBitmap(down);
    if (over)
        m_skinOver.LoadBitmap(over);
    if (focus)
        m_skinFocus.LoadBitmap(focus);
    if (disabled)
        m_skinDisabled.LoadBitmap(disabled);
    else if (normal)
        m_skinDisabled.LoadBitmap(normal);
    // A negative draw mode becomes 0 and anything above 1 becomes 2 (tile). For example, 5 gives 2
    // and -3 gives 0. A negative focus margin becomes 0.
    m_drawMode = (drawMode & 0x8000) ? 0 : (drawMode > 1 ? 2 : drawMode);
    m_drawEdges = edges;
    m_focusMargin = (focusMargin & 0x8000) ? 0 : focusMargin;
    // Without a mask id, or when the mask fails to load, the button keeps its rectangular shape.
    if (!mask || !m_skinMask.LoadBitmap(mask) || !m_skinMask.Wx())
        return;
    // The shape: every run of non-white mask pixels, one row at a time, from the bottom up.
    wxImage img = m_skinMask.Wx()->ConvertToImage();
    auto region = std::make_unique<CRgn>();
    region->CreateRectRgn(0, 0, 0, 0);
    // Each row adds one 1-pixel-high rectangle per run of non-white pixels. For example, a row
    // reading white, white, dark, dark, dark, white adds the rectangle from x=2 to x=5.
    for (int y = img.GetHeight() - 1; y >= 0; --y)
    {
        int x = 0;
        while (x < img.GetWidth())
        {
            auto white = [&](int px)
            { return img.GetRed(px, y) == 255 && img.GetGreen(px, y) == 255 && img.GetBlue(px, y) == 255; };
            while (x < img.GetWidth() && white(x))
                ++x;
            int start = x;
            while (x < img.GetWidth() && !white(x))
                ++x;
            if (x > start)
            {
                CRgn run;
                run.CreateRectRgn(start, y, x, y + 1);
                region->CombineRgn(region.get(), &run, RGN_OR);
            }
        }
    }
    m_shapeRegion = std::move(region);
    // The window region limits both painting and hit-testing to the mask's shape.
    SetWindowRgn(m_shapeRegion.get(), TRUE);
    // In normal (unstretched) mode, the button is resized to the mask's size while its top-left
    // corner stays where it is. The screen rectangle is first converted to parent client
    // coordinates, because MoveWindow expects those.
    if (m_drawMode == 0 && m_hWnd)
    {
        SIZE s = m_skinMask.GetSize();
        RECT rc;
        GetWindowRect(&rc);
        if (CWnd* parent = GetParent())
            parent->ScreenToClient(&rc);
        MoveWindow(rc.left, rc.top, s.cx, s.cy);
    }
}

// Only the item's address is passed as item data, so the item must stay alive as long as the menu
// exists. A nonzero count makes WM_LBUTTONUP open the menu.
BOOL CxSkinButton::AddMenuItem(UINT flags, UINT id, SkinMenuItem* item)
{
    if (!m_menu.AppendMenu(flags, id, uintptr_t(item)))
        return FALSE;
    ++m_menuItemCount;
    return TRUE;
}

void CxSkinButton::DrawSkin(CDC* dc, const CBitmap& bmp, const RECT& rc)
{
    SIZE s = bmp.GetSize();
    // A bitmap that is missing or has no size draws nothing.
    if (!bmp.Wx() || s.cx <= 0 || s.cy <= 0)
        return;
    int w = RectWidth(rc), h = RectHeight(rc);
    // Tiling starts at the top-left of rc and cuts off the last tile in each direction. For
    // example, a 40-wide rect with a 15-wide bitmap gets tiles at 0, 15 and 30, and the last one
    // is 10 wide.
    if (m_drawMode == 2)
    {
        for (int y = rc.top; y < rc.bottom; y += s.cy)
            for (int x = rc.left; x < rc.right; x += s.cx)
            {
                CDC src;
                src.CreateCompatibleDC(dc);
                src.SelectObject(const_cast<CBitmap*>(&bmp));
                dc->BitBlt(x, y, std::min<int>(s.cx, rc.right - x), std::min<int>(s.cy, rc.bottom - y), &src,
                           0, 0);
                // Deselects the bitmap before the memory DC goes out of scope.
                src.SelectObject(static_cast<CBitmap*>(nullptr));
            }
        return;
    }
    // With a mask, drawing goes through the masked blit, which stretches only in mode 1.
    if (m_skinMask.Wx())
    {
        ui::BlitMasked(dc, rc, bmp, m_skinMask, m_drawMode == 1);
        return;
    }
    CDC src;
    src.CreateCompatibleDC(dc);
    src.SelectObject(const_cast<CBitmap*>(&bmp));
    if (m_drawMode == 1)
        dc->StretchBlt(rc.left, rc.top, w, h, &src, 0, 0, s.cx, s.cy);
    else
        dc->BitBlt(rc.left, rc.top, std::min<int>(w, s.cx), std::min<int>(h, s.cy), &src, 0, 0);
    src.SelectObject(static_cast<CBitmap*>(nullptr));
}

// True only when this button is the topmost window under the cursor; a window covering the button
// makes it false.
bool CxSkinButton::CursorOverMe() const
{
    POINT pt;
    GetCursorPos(&pt);
    return WindowFromPoint(pt) == this;
}

void CxSkinButton::DrawItem(DRAWITEMSTRUCT* dis)
{
    if (dis->CtlType == ODT_MENU)
    {
        DrawMenuItem(dis);
        return;
    }
    CDC* dc = dis->pDC;
    RECT rc = dis->rcItem;
    // While the button is held with capture, the cursor moving on or off the button only flips the
    // pushed state and returns without painting.
    if (m_pressed && GetCapture() == this)
    {
        bool over = CursorOverMe();
        bool shown = (GetState() & BST_PUSHED) != 0;
        if (over != shown)
        {
            SetState(over);
            return;
        }
    }
    std::string caption = GetWindowText();
    RECT text = rc;
    // Text is kept inside the focus margin plus 2 pixels on each side.
    text.left += m_focusMargin + 2;
    text.right -= m_focusMargin + 2;
    dc->SetBkMode(TRANSPARENT);
    CFont* oldFont = dc->SelectObject(GetFont());
    const UINT fmt = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
    if (dis->itemState & ODS_DISABLED)
    {
        if (m_skinDisabled.Wx())
            DrawSkin(dc, m_skinDisabled, rc);
        else
            dc->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        if (m_drawEdges)
            dc->DrawEdge(rc, EDGE_RAISED, BF_RECT);
        // A checked disabled button keeps its text shifted by 1 pixel, like the pressed look.
        RECT t = text;
        if (m_checked)
            ui::OffsetRect(t, 1, 1);
        // Embossed look: a highlight copy of the caption one pixel down and right, with the gray
        // text drawn over it.
        RECT embossed = t;
        ui::OffsetRect(embossed, 1, 1);
        dc->SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->DrawText(caption, &embossed, fmt);
        dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc->DrawText(caption, &t, fmt);
    }
    else if ((dis->itemState & ODS_SELECTED) || m_checked)
    {
        if (m_skinDown.Wx())
            DrawSkin(dc, m_skinDown, rc);
        else
            dc->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        // The pressed and checked look moves the caption 1 pixel down and right.
        ui::OffsetRect(text, 1, 1);
        dc->SetTextColor(m_textColour);
        dc->DrawText(caption, &text, fmt);
        if (m_drawEdges)
            dc->DrawEdge(rc, EDGE_SUNKEN, BF_RECT);
    }
    else
    {
        bool focused = (dis->itemState & ODS_FOCUS) != 0;
        // Order of choice: no normal skin gives a plain face fill, then the hover skin, then the
        // focus skin, then the normal skin.
        if (!m_skinNormal.Wx())
            dc->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        else if (m_hover && m_skinOver.Wx())
            DrawSkin(dc, m_skinOver, rc);
        else if (focused && m_skinFocus.Wx())
            DrawSkin(dc, m_skinFocus, rc);
        else
            DrawSkin(dc, m_skinNormal, rc);
        if (m_drawEdges)
            dc->DrawEdge(rc, EDGE_RAISED, BF_RECT);
        // The focus rectangle appears only when a positive focus margin was set; it is inset by
        // that margin.
        if (focused && m_focusMargin > 0)
        {
            RECT f = rc;
            ui::InflateRect(f, -m_focusMargin, -m_focusMargin);
            dc->DrawFocusRect(f);
        }
        dc->SetTextColor(m_textColour);
        dc->DrawText(caption, &text, fmt);
    }
    dc->SelectObject(oldFont);
}

void CxSkinButton::DrawMenuItem(DRAWITEMSTRUCT* dis)
{
    CDC* dc = dis->pDC;
    // The background is filled first, so an item without data still clears its area.
    dc->FillSolidRect(dis->rcItem, m_menuBack);
    auto* item = reinterpret_cast<SkinMenuItem*>(dis->itemData);
    if (!item)
        return;
    // Highlighted items use the underlined font, but only on full draws or selection changes.
    bool hot = (dis->itemState & ODS_SELECTED) && (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT));
    CFont* old = dc->SelectObject(hot ? &m_menuFontHot : &m_menuFont);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_menuText);
    RECT rc = dis->rcItem;
    dc->DrawText(item->text, &rc, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    dc->SelectObject(old);
}

LRESULT CxSkinButton::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    {
        // Ends leave-tracking and clears hover, so the pressed skin shows instead of the hover
        // skin.
        if (m_hover)
        {
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_CANCEL | TME_LEAVE;
            t.hwndTrack = m_hWnd;
            TrackMouseEvent(&t);
            m_hover = 0;
        }
        LRESULT r = CButton::WindowProc(msg, wp, lp);
        m_pressed = 1;
        return r;
    }
    case WM_LBUTTONDBLCLK:
        // A double click is handled as another press, so a fast second click still works as a
        // click.
        return SendMessage(WM_LBUTTONDOWN, wp, lp);
    case WM_MOUSEMOVE:
        // Leave-tracking starts once per entry and not during a captured press. Hover is set only
        // if tracking started, which makes sure a WM_MOUSELEAVE will clear it.
        if (!(m_pressed && GetCapture() == this) && !m_hover)
        {
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = m_hWnd;
            if (TrackMouseEvent(&t))
            {
                m_hover = 1;
                Invalidate();
            }
        }
        break;
    case WM_MOUSELEAVE:
        m_hover = 0;
        Invalidate();
        return 0;
    case WM_LBUTTONUP:
    {
        // The release counts as on the button if the button is under the cursor, or, while it
        // holds capture, if the release point lies in its client area.
        bool over = CursorOverMe() || (GetCapture() == this &&
                                       [&]
                                       {
                                           RECT rc;
                                           GetClientRect(&rc);
                                           return PtInRect(rc, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
                                       }());
        if (over && m_buttonKind == 2)
            m_checked = !m_checked;
        else if (over && m_buttonKind == 4)
            SendMessage(BM_SETCHECK, 1, 0);
        // The handle is saved because the menu loop or the default handling may destroy the
        // button. IsWindow on the saved handle tells whether it still exists.
        HWND self = m_hWnd;
        if (m_menuItemCount > 0)
        {
            // Capture and the pushed look are cleared before the modal menu opens, so the button
            // does not stay drawn as pressed.
            m_tracking = false;
            if (GetCapture() == this)
                ReleaseCapture();
            m_pressed = 0;
            SetState(FALSE);
            RECT rc;
            GetWindowRect(&rc);
            // The menu's right edge lines up with the button's bottom-right corner. TPM_RETURNCMD
            // makes the call return the chosen id instead of sending it, and that id is then
            // posted to the parent as a WM_COMMAND.
            UINT cmd = m_menu.TrackPopupMenu(TPM_RIGHTALIGN | TPM_RETURNCMD, rc.right, rc.bottom, this);
            if (!IsWindow(self))
                return 0;
            if (CWnd* parent = GetParent())
                parent->PostMessage(WM_COMMAND, WPARAM(MAKELONG(WORD(cmd), 0)), LPARAM(m_hWnd));
            return 0;
        }
        // For a plain click, the default handling runs after m_pressed is cleared, and the pushed
        // state is reset only if the window still exists.
        m_pressed = 0;
        LRESULT r = CButton::WindowProc(msg, wp, lp);
        if (IsWindow(self))
            SetState(FALSE);
        return r;
    }
    case WM_KEYDOWN:
        // The space bar changes the check on key-down, before the default button handling.
        if (wp == VK_SPACE)
        {
            if (m_buttonKind == 2)
                m_checked = !m_checked;
            else if (m_buttonKind == 4)
                SendMessage(BM_SETCHECK, 1, 0);
            Invalidate();
        }
        break;
    case WM_KILLFOCUS:
        // Losing focus in the middle of a press releases capture, so m_pressed does not stay set.
        if (GetCapture() == this)
        {
            ReleaseCapture();
            m_pressed = 0;
        }
        break;
    case WM_MEASUREITEM:
    {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        if (mis && mis->CtlType == ODT_MENU)
        {
            // Every menu item gets a fixed 127 x 18 size.
            mis->itemWidth = 127;
            mis->itemHeight = 18;
            return TRUE;
        }
        break;
    }
    case WM_DRAWITEM:
    {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        if (dis && dis->CtlType == ODT_MENU)
        {
            DrawMenuItem(dis);
            return TRUE;
        }
        break;
    }
    case BM_SETCHECK:
    {
        // A push button (kind 0) always stays unchecked. For check and radio kinds, any nonzero
        // wParam checks. The value is mirrored into m_check.
        m_checked = (wp != 0 && m_buttonKind != 0) ? 1 : 0;
        m_check = m_checked;
        // Checking a radio button posts WM_SKIN_UNCHECK to every other item in its dialog group.
        // The walk stops when it comes back to this button or reaches null. Because the messages
        // are posted, the others clear afterwards.
        if (m_checked && m_buttonKind == 4)
            if (CWnd* parent = GetParent())
                for (CWnd* w = parent->GetNextDlgGroupItem(this); w && w != this;
                     w = parent->GetNextDlgGroupItem(w))
                    w->PostMessage(WM_SKIN_UNCHECK, 0, 0);
        Invalidate();
        return 0;
    }
    case BM_GETCHECK:
        return m_checked;
    case WM_SKIN_UNCHECK:
        // Repaints only if the button was checked.
        if (m_checked)
        {
            m_checked = 0;
            m_check = 0;
            Invalidate();
        }
        return 0;
    default:
        break;
    }
    return CButton::WindowProc(msg, wp, lp);
}
