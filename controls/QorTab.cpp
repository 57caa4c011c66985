/*
 * Implements a static-control strip that draws rich text captions through a tag-aware drawer
 * (m_drawer) over a cached background. The strip can add a gradient, a rounded clip region, a
 * border and small skinned buttons placed at its right edge. WindowProc routes creation, text,
 * font, enable, size, paint and mouse messages into shared state, such as m_caption, m_clipRegion,
 * m_cachedBackground and m_textRect. Paint relies on that state and is always reached through
 * Invalidate, either from Repaint or from drawer callbacks. Two subclasses add buttons through the
 * CreateButtons, PlaceButtons, OnStripCommand and PatchAfterText hooks. CQorCameraTab offers a
 * close button. CQorTab turns back and forward clicks into history commands for its parent.
 */
#include "controls/QorTab.h"

#include "controls/ControlBitmaps.h"

#include <cstdio>

// All three background colours and the text colour start as system colours. The link styles are
// seeded here, and hover links are underlined.
CQorStrip::CQorStrip()
    : m_textRect(), m_textSize(), m_textColour(GetSysColor(COLOR_WINDOWTEXT)),
      m_backColour1(GetSysColor(COLOR_BTNFACE)), m_backColour2(GetSysColor(COLOR_BTNFACE)),
      m_backColour3(GetSysColor(COLOR_BTNFACE))
{
    SetLinkStyles(0xFF0000, FALSE, 0xFF0000, TRUE);
}

CQorStrip::~CQorStrip()
{
    // The window is destroyed only while the HWND still exists, so destroying a strip whose window
    // is already gone is harmless.
    if (m_hWnd)
        DestroyWindow();
}

// Repaints synchronously. With a clip region, pixels outside the region belong to the parent, so
// the parent is also invalidated and updated over the strip's window rectangle to redraw them.
void CQorStrip::Repaint()
{
    if (!m_hWnd)
        return;
    Invalidate();
    UpdateWindow();
    if (m_clipRegion)
        if (CWnd* parent = GetParent())
        {
            RECT rc;
            GetWindowRect(&rc);
            parent->ScreenToClient(&rc);
            parent->InvalidateRect(&rc, TRUE);
            parent->UpdateWindow();
        }
}

void CQorStrip::SetGradientBackground(COLORREF top, COLORREF bottom)
{
    m_gradientTop = top;
    m_gradientBottom = bottom;
    // The gradient is painted during WM_ERASEBKGND, and Paint copies what the erase painted into
    // its work bitmap before laying the cached background on top.
    m_gradientOn = 1;
    Repaint();
}

void CQorStrip::SetCaption(const std::string& text)
{
    // The text goes through WM_SETTEXT, whose handler stores it in m_caption and repaints, so the
    // padding and vcenter tag become part of the caption that is drawn.
    SetWindowText("   <vcenter>" + text + "</vcenter>");
}

void CQorStrip::SetAlign(int flags)
{
    // The low two bits choose the horizontal group and bits 2..3 the vertical group. Zero in
    // either group falls back to the window style, as Paint shows.
    m_alignment = flags;
    Repaint();
}

void CQorStrip::SetMargins(int x, int y)
{
    m_marginX = x;
    m_marginY = y;
    Repaint();
}

void CQorStrip::SetTextColour(COLORREF colour)
{
    m_textColour = colour;
    Repaint();
}

// In mode 1 the cached background is captured from the screen rather than filled with these
// colours, so the cache is kept.
void CQorStrip::SetBackgroundColours(COLORREF first, COLORREF second, COLORREF third)
{
    m_backColour1 = first;
    m_backColour2 = second;
    m_backColour3 = third;
    if (m_backMode != 1)
        DropBackground();
    Repaint();
}

void CQorStrip::SetBkMode(int mode)
{
    // The cache is dropped only when the mode actually changes, so setting the same mode again
    // keeps the cached bitmap.
    if (mode != m_backMode)
        DropBackground();
    m_backMode = mode;
    Repaint();
}

void CQorStrip::SetEffect(int effect, BYTE granularity)
{
    m_effect = effect;
    m_granularity = granularity;
    if (m_backMode != 1)
        DropBackground();
    Repaint();
}

void CQorStrip::SetBorder(COLORREF colour, BOOL lineBorder, int width, int height)
{
    m_borderColour = colour;
    m_lineBorder = lineBorder ? 1 : 0;
    // The brush is built from the same colour. m_lineBorder decides whether Paint draws lines or a
    // frame.
    SetBorderBrush(std::make_unique<CBrush>(colour), width, height);
}

void CQorStrip::SetBorderBrush(std::unique_ptr<CBrush> brush, int width, int height)
{
    // The old brush is released first, so a null brush or a zero size leaves the strip with no
    // border. The previous width and height stay stored.
    m_borderBrush.reset();
    if (brush && width && height)
    {
        m_borderBrush = std::move(brush);
        m_borderWidth = width;
        m_borderHeight = height;
    }
    Repaint();
}

void CQorStrip::SetClipRegion(std::unique_ptr<CRgn> region)
{
    // Turning round corners off means the next WM_SIZE resets m_clipRegion instead of rebuilding
    // it, so a region set here lasts only until the next resize.
    m_roundCorners = 0;
    m_clipRegion = std::move(region);
    Repaint();
}

void CQorStrip::SetRoundCorners(int width, int height)
{
    // Only stores the settings. The rounded region is built from them on the next WM_SIZE.
    m_roundCorners = 1;
    m_cornerWidth = width;
    m_cornerHeight = height;
}

void CQorStrip::SetLinkStyles(COLORREF link, BOOL linkUnderline, COLORREF hover, BOOL hoverUnderline)
{
    char css[96];
    // The colour is printed as six hex digits of the COLORREF value. snprintf truncates at the
    // buffer size.
    std::snprintf(css, sizeof css, "color:0x%06X; text-decoration:%s", unsigned(link),
                  linkUnderline ? "underline" : "none");
    m_drawer.SetTagStyle("a:link", css);
    std::snprintf(css, sizeof css, "color:0x%06X; text-decoration:%s", unsigned(hover),
                  hoverUnderline ? "underline" : "none");
    m_drawer.SetTagStyle("a:hover", css);
    Repaint();
}

void CQorStrip::SetBodyStyleFromFont(CFont* font)
{
    LOGFONT lf;
    // A null font, or one whose LOGFONT cannot be read, leaves the body style unchanged.
    if (!font || !font->GetLogFont(&lf))
        return;
    char css[160];
    std::snprintf(css, sizeof css, "font-size:%dpt; color:0x%06X; font-family:%s; font-weight:%d",
                  int(lf.lfHeight), unsigned(GetSysColor(COLOR_WINDOWTEXT)), lf.lfFaceName, int(lf.lfWeight));
    std::string style = css;
    if (lf.lfItalic)
        style += "; font-style:italic";
    m_drawer.SetTagStyle("body", style);
}

void CQorStrip::Paint()
{
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    int cw = RectWidth(client), ch = RectHeight(client);
    // The background is built once and reused until DropBackground clears it. In mode 1 it copies
    // what is currently on the screen, and otherwise it is a solid fill in the first background
    // colour.
    if (!m_cachedBackground)
    {
        m_cachedBackground = std::make_unique<CBitmap>();
        // A zero-sized client area still gets a 1 x 1 bitmap.
        m_cachedBackground->CreateBitmap(std::max(1, cw), std::max(1, ch));
        CDC bg;
        bg.CreateCompatibleDC(&dc);
        bg.SelectObject(m_cachedBackground.get());
        if (m_backMode == 1)
            bg.BitBlt(0, 0, cw, ch, &dc, 0, 0);
        else
            bg.FillSolidRect(client, m_backColour1); // effect 0: a solid fill
        bg.SelectObject(static_cast<CBitmap*>(nullptr));
    }
    std::string text = m_caption;
    if (m_textColour != CLR_NONE)
    {
        char open[32];
        // For example, a text colour of 0x123456 wraps the caption in "<font color=0x123456>" and
        // "</font>". CLR_NONE leaves the drawer's body colour in charge.
        std::snprintf(open, sizeof open, "<font color=0x%06X>", unsigned(m_textColour));
        text = open + m_caption + "</font>";
    }
    // For example, a client width of 200 with a horizontal margin of 5 gives 189.
    int avail = cw - 2 * m_marginX - 1;
    // Single-line styles have no wrap width. The measured width is then widened to the available
    // width so alignment works within the full line.
    bool oneLine = (m_style & 0xC) != 0;
    m_drawer.SetMaxWidth(oneLine ? 0 : avail);
    m_drawer.PrepareOutput(&dc, text, &m_textSize);
    if (oneLine && m_textSize.cx < avail)
        m_textSize.cx = avail;

    int hGroup = m_alignment & 3, vGroup = m_alignment & 0xC;
    // When alignment is 0, the style decides: SS_CENTER (1) maps to group 3, centre, SS_RIGHT (2)
    // maps to group 2, right, and anything else maps to group 1, left.
    if (!hGroup)
        hGroup = (m_style & 3) == 1 ? 3 : ((m_style & 3) == 2 ? 2 : 1);
    if (!vGroup)
        vGroup = (m_style & SS_CENTERIMAGE) ? 12 : 4;
    int w = std::min<int>(m_textSize.cx, cw), h = std::min<int>(m_textSize.cy, ch);
    // For example, with cw 200, w 120 and marginX 5, left gives x = 5, centre gives x = 40 and
    // right gives x = 75. Vertical placement works the same way with 4 for top, 12 for centre and
    // other values for bottom.
    int x = hGroup == 1 ? m_marginX : (hGroup == 3 ? (cw - w) / 2 : cw - w - m_marginX);
    int y = vGroup == 4 ? m_marginY : (vGroup == 12 ? (ch - h) / 2 : ch - h - m_marginY);
    m_textRect = ui::MakeRect(x, y, x + w, y + h);

    CDC work;
    work.CreateCompatibleDC(&dc);
    CBitmap workBmp;
    // All drawing goes into this off-screen bitmap first and reaches the window in one BitBlt.
    workBmp.CreateBitmap(std::max(1, cw), std::max(1, ch));
    work.SelectObject(&workBmp);
    // What the erase just painted shows wherever the cached background does not reach.
    work.BitBlt(0, 0, cw, ch, &dc, 0, 0);
    CDC bg;
    bg.CreateCompatibleDC(&dc);
    bg.SelectObject(m_cachedBackground.get());
    work.BitBlt(0, 0, cw, ch, &bg, 0, 0);
    bg.SelectObject(static_cast<CBitmap*>(nullptr));
    // Disabled text is drawn twice: first offset by 1 pixel down and right in the highlight
    // colour, then at its real place in the shadow colour, which the second draw uses.
    if (!m_enabled)
    {
        RECT shifted = m_textRect;
        ui::OffsetRect(shifted, 1, 1);
        m_drawer.EnableOutput(FALSE);
        m_drawer.SetDisabledColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        m_drawer.DrawPreparedOutput(&work, &shifted);
        m_drawer.SetDisabledColor(GetSysColor(COLOR_BTNSHADOW));
    }
    int endX = m_drawer.DrawPreparedOutput(&work, &m_textRect);
    // Gives subclasses a chance to repaint the strip to the right of where the text ended.
    PatchAfterText(work, endX, client);
    if (m_clipRegion)
        dc.SelectClipRgn(m_clipRegion.get());
    dc.BitBlt(0, 0, cw, ch, &work, 0, 0);
    work.SelectObject(static_cast<CBitmap*>(nullptr));

    if (m_borderBrush)
    {
        // A line border draws only a 1-pixel bottom line, plus a top line when m_drawTopLine is
        // set. Otherwise the border frames the clip region or the client rectangle with the stored
        // brush and frame size.
        if (m_lineBorder)
        {
            dc.FillSolidRect(0, ch - 1, cw, 1, m_borderColour);
            if (m_drawTopLine)
                dc.FillSolidRect(0, 0, cw, 1, m_borderColour);
        }
        else if (m_clipRegion)
            dc.FrameRgn(m_clipRegion.get(), m_borderBrush.get(), m_borderWidth, m_borderHeight);
        else
        {
            CRgn frame;
            frame.CreateRectRgnIndirect(client);
            dc.FrameRgn(&frame, m_borderBrush.get(), m_borderWidth, m_borderHeight);
        }
    }
    dc.SelectClipRgn(nullptr);
}

LRESULT CQorStrip::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_CREATE:
    {
        // Records whether the creator asked for SS_NOTIFY before the style is forced on. The
        // static needs that style to receive mouse messages, but the parent gets STN_CLICKED only
        // if it was asked for at creation.
        m_notifyClicks = (GetStyle() & SS_NOTIFY) != 0;
        ModifyStyle(WS_HSCROLL | WS_VSCROLL, SS_NOTIFY);
        m_enabled = IsWindowEnabled();
        m_drawer.EnableOutput(m_enabled);
        m_drawer.SetCallbackRepaint(m_hWnd, WM_PPDRAWER_REPAINT);
        m_caption = GetWindowText();
        // The default GUI font until the owner sets its own.
        SendMessage(WM_SETFONT, WPARAM(ui::DefaultGuiFont()), 0);
        // The buttons need their skin bitmaps to be registered before CreateButtons.
        RegisterControlBitmaps();
        CreateButtons();
        return 0;
    }
    case WM_SETTEXT:
        CStatic::WindowProc(msg, wp, lp);
        // The caption is taken from the message rather than read back, so the base class's own
        // copy and m_caption agree. A null text becomes empty.
        m_caption = lp ? reinterpret_cast<const char*>(lp) : "";
        Repaint();
        return 0;
    case WM_SETFONT:
        m_fontHandle = reinterpret_cast<CFont*>(wp);
        // The base handler gets 0 as the redraw flag, and Repaint below redraws instead.
        CWnd::WindowProc(msg, wp, 0);
        SetBodyStyleFromFont(m_fontHandle);
        Repaint();
        return 0;
    case WM_GETFONT:
        return LRESULT(m_fontHandle);
    case WM_ENABLE:
        m_enabled = wp != 0;
        m_drawer.EnableOutput(m_enabled);
        Repaint();
        return 0;
    case WM_SIZE:
    {
        // The round region is rebuilt for the new size, and a non-captured background is dropped
        // because its size no longer matches.
        int w = LOWORD(lp), h = HIWORD(lp);
        if (m_roundCorners)
        {
            m_clipRegion = std::make_unique<CRgn>();
            m_clipRegion->CreateRoundRectRgn(0, 0, w, h, m_cornerWidth, m_cornerHeight);
        }
        else
            m_clipRegion.reset();
        if (m_backMode != 1)
            DropBackground();
        PlaceButtons(w, h);
        Repaint();
        return 0;
    }
    case WM_ERASEBKGND:
        if (m_gradientOn && wp)
        {
            RECT rc;
            GetClientRect(&rc);
            reinterpret_cast<CDC*>(wp)->GradientFillV(rc, m_gradientTop, m_gradientBottom);
        }
        // Reports the background as erased even when no gradient is painted, so the system does
        // not fill it.
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_MOUSEMOVE:
    {
        TRACKMOUSEEVENT t;
        t.dwFlags = TME_LEAVE;
        t.hwndTrack = m_hWnd;
        // Asks for WM_MOUSELEAVE, so the drawer can clear hover state when the pointer leaves.
        TrackMouseEvent(&t);
        m_drawer.OnMouseMove(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return 0;
    }
    case WM_MOUSELEAVE:
    {
        POINT pt;
        // The cursor is outside the strip by now, so passing its position lets the drawer drop any
        // hover.
        GetCursorPos(&pt);
        ScreenToClient(&pt);
        m_drawer.OnMouseMove(pt);
        return 0;
    }
    case WM_SETCURSOR:
    {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(&pt);
        // The drawer gets first chance to set a link cursor. Otherwise the cursor kind is reset
        // and default handling runs.
        if (m_enabled && m_drawer.OnSetCursor(this, pt))
            return TRUE;
        SetCursorKind(0);
        return CStatic::WindowProc(msg, wp, lp);
    }
    case WM_LBUTTONDOWN:
    {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // A click on a link inside the text rectangle is consumed by the drawer. Any other click
        // reaches the parent as STN_CLICKED, if the strip is enabled and notification was
        // requested.
        if (m_enabled && PtInRect(m_textRect, pt) && m_drawer.OnLButtonDown(pt))
            return 0;
        if (m_enabled && m_notifyClicks)
            if (CWnd* parent = GetParent())
                parent->SendMessage(WM_COMMAND, MAKELONG(WORD(GetDlgCtrlID()), WORD(STN_CLICKED)),
                                    LPARAM(m_hWnd));
        return 0;
    }
    case WM_PPDRAWER_REPAINT:
        Invalidate();
        UpdateWindow();
        return TRUE;
    case WM_COMMAND:
        // BN_CLICKED from the strip's child buttons goes to the subclass hook.
        if (HIWORD(wp) == BN_CLICKED)
        {
            OnStripCommand(LOWORD(wp));
            return 0;
        }
        break;
    case WM_DESTROY:
        m_clipRegion.reset();
        break;
    default:
        break;
    }
    return CStatic::WindowProc(msg, wp, lp);
}

// --- camera strip --------------------------------------------------------------

void CQorCameraTab::CreateButtons()
{
    // The close button uses the same id and skin ids as CQorTab's third button.
    m_close.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 15, 15), this, ID_STRIP_THIRD);
    m_close.SetSkin(548, 550, 549, 551, 0, 0, 1, 0, 0);
    m_close.EnableWindow(TRUE);
}

// Creates the button only if it is missing, then applies a second set of skin ids. It places the
// button immediately, because WM_SIZE may already have passed.
void CQorCameraTab::CreateCloseButton()
{
    if (!m_close.m_hWnd)
        m_close.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 15, 15), this, ID_STRIP_THIRD);
    m_close.SetSkin(539, 540, 541, 538, 0, 0, 1, 0, 0);
    m_close.EnableWindow(TRUE);
    RECT rc;
    GetClientRect(&rc);
    PlaceButtons(rc.right, rc.bottom);
}

void CQorCameraTab::ShowCloseButton()
{
    m_close.ShowWindow(SW_SHOW);
}

void CQorCameraTab::HideCloseButton()
{
    m_close.ShowWindow(SW_HIDE);
}

void CQorCameraTab::PlaceButtons(int w, int h)
{
    if (m_close.m_hWnd)
        m_close.MoveWindow(w - 20, (h - 15) / 2, 15, 15);
}

LRESULT CQorCameraTab::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_SIZE)
    {
        int w = LOWORD(lp), h = HIWORD(lp);
        // When the strip widens, for example from 300 to 400, the patch covers x 270 to 400 and
        // the full height minus 1. The width is recorded only after the base handler has run.
        if (m_lastWidth < w)
            m_gradientPatch = ui::MakeRect(m_lastWidth - 30, 0, w, h - 1);
        LRESULT r = CQorStrip::WindowProc(msg, wp, lp);
        m_lastWidth = w;
        return r;
    }
    return CQorStrip::WindowProc(msg, wp, lp);
}

void CQorCameraTab::PatchAfterText(CDC& dc, int endX, const RECT& client)
{
    // Does nothing without a gradient, or when the text already reaches the patch's right edge.
    if (!m_gradientOn || endX >= m_gradientPatch.right)
        return;
    // The gradient is that of the whole strip, so the patch matches what is around it.
    RECT full = ui::MakeRect(0, 0, client.right, client.bottom);
    CDC grad;
    grad.CreateCompatibleDC(&dc);
    CBitmap bmp;
    bmp.CreateBitmap(std::max<LONG>(1, full.right), std::max<LONG>(1, full.bottom));
    grad.SelectObject(&bmp);
    grad.GradientFillV(full, m_gradientTop, m_gradientBottom);
    int top = m_gradientPatch.top, bottom = std::min<LONG>(m_gradientPatch.bottom, client.bottom);
    // Copies the gradient columns from endX to the patch's right edge, with the bottom clamped to
    // the client height.
    dc.BitBlt(endX, top, m_gradientPatch.right - endX, bottom - top, &grad, endX, top);
    grad.SelectObject(static_cast<CBitmap*>(nullptr));
}

void CQorCameraTab::OnStripCommand(UINT id)
{
    if (id != ID_STRIP_THIRD)
        return;
    CWnd* parent = GetParent();
    if (!parent)
        return;
    // The close button either cancels the parent through IDCANCEL or simply hides it, depending on
    // m_closeSendsCancel.
    if (m_closeSendsCancel)
        parent->SendMessage(WM_COMMAND, IDCANCEL, 0);
    else
        parent->ShowWindow(SW_HIDE);
}

// --- panel strip -----------------------------------------------------------------

void CQorTab::CreateButtons()
{
    // Back and forward start disabled, and the third button starts enabled.
    m_back.Create("", WS_CHILD | WS_VISIBLE | WS_DISABLED, ui::MakeRect(0, 0, 15, 15), this, ID_STRIP_BACK);
    m_back.SetSkin(552, 554, 553, 555, 0, 0, 1, 0, 0);
    m_forward.Create("", WS_CHILD | WS_VISIBLE | WS_DISABLED, ui::MakeRect(0, 0, 15, 15), this,
                     ID_STRIP_FORWARD);
    m_forward.SetSkin(556, 558, 557, 559, 0, 0, 1, 0, 0);
    m_third.Create("", WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 0, 15, 15), this, ID_STRIP_THIRD);
    m_third.SetSkin(548, 550, 549, 551, 0, 0, 1, 0, 0);
}

void CQorTab::PlaceButtons(int w, int h)
{
    // For example, with w 300 and h 25, y is 5, and the buttons sit at x 245, 260 and 280.
    int y = (h - 15) / 2;
    if (m_back.m_hWnd)
        m_back.MoveWindow(w - 55, y, 15, 15);
    if (m_forward.m_hWnd)
        m_forward.MoveWindow(w - 40, y, 15, 15);
    if (m_third.m_hWnd)
        m_third.MoveWindow(w - 20, y, 15, 15);
}

void CQorTab::ShowButtons()
{
    // Only back and forward are toggled. The third button has its own hide call.
    m_back.ShowWindow(SW_SHOW);
    m_forward.ShowWindow(SW_SHOW);
}

void CQorTab::HideButtons()
{
    m_back.ShowWindow(SW_HIDE);
    m_forward.ShowWindow(SW_HIDE);
}

void CQorTab::HideThirdButton()
{
    m_third.ShowWindow(SW_HIDE);
}

void CQorTab::OnStripCommand(UINT id)
{
    // Back and forward become history commands and the third id passes through unchanged. Any
    // other id is dropped before anything is sent.
    UINT out = id == ID_STRIP_BACK ? ID_HISTORY_BACK
                                   : (id == ID_STRIP_FORWARD ? ID_HISTORY_FORWARD : ID_STRIP_THIRD);
    if (id != ID_STRIP_BACK && id != ID_STRIP_FORWARD && id != ID_STRIP_THIRD)
        return;
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, out, 0);
}
