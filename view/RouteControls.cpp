/*
 * Paints the route panel's small windows by overriding DefWindowProc. Each one handles WM_PAINT
 * itself: it fills the client area with the panel background, draws text and fills through the
 * platform DC, and draws circles, rounded boxes, lines and bitmaps through its wx DC. Other
 * messages mostly go to the base control. The link also turns a left-button release into
 * WM_ROUTE_LINK to its parent, and the link and the push button repaint when they are enabled or
 * disabled.
 */
#include "view/RouteControls.h"

#include "platform/ui/gdi.h"

#include <algorithm>

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/pen.h>

namespace
{
const COLORREF kPanelBack = RGB(250, 250, 250);
const wxColour kAccent(31, 95, 191);
const wxColour kAccentPressed(22, 70, 145);
const wxColour kMuted(160, 165, 172);
const COLORREF kText = RGB(31, 41, 51);
const COLORREF kCaption = RGB(96, 106, 118);

// Text of a control in its own font, clipped to the rectangle.
void DrawLabel(CDC& dc, CWnd& wnd, RECT rc, COLORREF colour, UINT format)
{
    dc.SetBkMode(TRANSPARENT);
    CFont* font = wnd.GetFont();
    // The window's font is selected only when it has one, and the earlier font is put back, so the
    // DC is left as it was found.
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    dc.SetTextColor(colour);
    dc.DrawText(wnd.GetWindowText(), &rc, format | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    if (old)
        dc.SelectObject(old);
}
} // namespace

void CRouteBadge::SetResource(UINT id)
{
    m_resource = id;
    // Without a window yet there is nothing to repaint; the resource shows at the first paint.
    if (GetSafeHwnd())
        Invalidate();
}

LRESULT CRouteBadge::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CStatic::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, kPanelBack);
    CBitmap bmp;
    // A zero id, a failed load or a bitmap without a wx form leaves just the background.
    if (m_resource && bmp.LoadBitmap(m_resource) && bmp.Wx())
    {
        const SIZE s = bmp.GetSize();
        // Centred by halving the free space: a 16-pixel bitmap in a 20-pixel badge starts at 2.
        // The last argument draws with the bitmap's mask.
        dc.Wx()->DrawBitmap(*bmp.Wx(), (rc.right - s.cx) / 2, (rc.bottom - s.cy) / 2, true);
    }
    return 0;
}

LRESULT CRouteLink::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_PAINT:
    {
        CPaintDC dc(this);
        RECT rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, kPanelBack);
        dc.SetBkMode(TRANSPARENT);
        CFont* font = GetFont();
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        const bool enabled = IsWindowEnabled();
        dc.SetTextColor(enabled ? RGB(31, 95, 191) : RGB(160, 165, 172));
        dc.DrawText(GetWindowText(), &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (enabled)
        {
            SIZE s = dc.GetTextExtent(GetWindowText());
            // The underline is one pixel row at the text's bottom. A 20-high client with 14-high
            // text puts it at y 17, as wide as the text, from the left edge.
            const int y = (rc.bottom + s.cy) / 2;
            dc.FillSolidRect(0, y, s.cx, 1, RGB(31, 95, 191));
        }
        if (old)
            dc.SelectObject(old);
        return 0;
    }
    case WM_LBUTTONUP:
        if (IsWindowEnabled() && GetParent())
            GetParent()->SendMessage(WM_ROUTE_LINK, WPARAM(&m_name), 0);
        return 0;
    case WM_ENABLE:
        // Repaints so that the colour and the underline follow the new state.
        Invalidate();
        return CStatic::DefWindowProc(msg, wp, lp);
    }
    return CStatic::DefWindowProc(msg, wp, lp);
}

LRESULT CRouteRadio::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CButton::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, kPanelBack);
    const bool enabled = IsWindowEnabled();
    // The mark is at most 13 pixels and one less than the height, so a 10-high control gets 9. The
    // filled dot inside a checked mark has radius d / 2 - 3, which is 3 for 13.
    const int d = std::min<int>(13, rc.bottom - 1);
    const int cx = 1 + d / 2, cy = rc.bottom / 2;
    if (wxDC* w = dc.Wx())
    {
        const wxColour ring = !enabled ? kMuted : (m_check ? kAccent : wxColour(138, 147, 158));
        w->SetPen(wxPen(ring, m_check ? 2 : 1));
        w->SetBrush(*wxWHITE_BRUSH);
        w->DrawCircle(cx, cy, d / 2);
        if (m_check)
        {
            w->SetPen(*wxTRANSPARENT_PEN);
            w->SetBrush(wxBrush(ring));
            w->DrawCircle(cx, cy, d / 2 - 3);
        }
    }
    RECT text = ui::MakeRect(d + 7, 0, rc.right, rc.bottom);
    DrawLabel(dc, *this, text, enabled ? kText : RGB(150, 156, 164), DT_LEFT);
    return 0;
}

LRESULT CRouteButton::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ENABLE)
    {
        Invalidate();
        return CButton::DefWindowProc(msg, wp, lp);
    }
    if (msg != WM_PAINT)
        return CButton::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, kPanelBack);
    const bool enabled = IsWindowEnabled();
    wxDC* w = dc.Wx();
    // Without a wx DC the button shows only its background.
    if (!w)
        return 0;
    if (m_look == Look::Main)
    {
        w->SetPen(*wxTRANSPARENT_PEN);
        w->SetBrush(wxBrush(!enabled ? kMuted : (m_pushed ? kAccentPressed : kAccent)));
        w->DrawRoundedRectangle(0, 0, rc.right, rc.bottom, 5);
        DrawLabel(dc, *this, rc, RGB(255, 255, 255), DT_CENTER);
        return 0;
    }
    // The row's cross: a light square while pressed, the mark itself in grey.
    if (m_pushed)
    {
        w->SetPen(*wxTRANSPARENT_PEN);
        w->SetBrush(wxBrush(wxColour(226, 230, 236)));
        w->DrawRoundedRectangle(1, 1, rc.right - 2, rc.bottom - 2, 4);
    }
    // The cross's half size is a quarter of the shorter side. A 20 x 20 button gives s = 5, with
    // strokes from (5, 5) to (16, 16) and from (5, 15) to (16, 4).
    const int s = std::min<int>(rc.right, rc.bottom) / 4;
    const int cx = rc.right / 2, cy = rc.bottom / 2;
    w->SetPen(wxPen(enabled ? wxColour(110, 118, 130) : wxColour(205, 209, 215), 2));
    w->DrawLine(cx - s, cy - s, cx + s + 1, cy + s + 1);
    w->DrawLine(cx - s, cy + s, cx + s + 1, cy - s - 1);
    return 0;
}

LRESULT CRouteCaption::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return CStatic::DefWindowProc(msg, wp, lp);
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, kPanelBack);
    DrawLabel(dc, *this, rc, kCaption, DT_LEFT);
    return 0;
}
