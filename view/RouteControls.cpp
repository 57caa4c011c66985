#include "view/RouteControls.h"

#include "platform/ui/gdi.h"

#include <wx/dc.h>

namespace
{
const COLORREF kPanelBack = RGB(250, 250, 250);
} // namespace

void CRouteBadge::SetResource(UINT id)
{
    m_resource = id;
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
    if (m_resource && bmp.LoadBitmap(m_resource) && bmp.Wx())
    {
        const SIZE s = bmp.GetSize();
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
        Invalidate();
        return CStatic::DefWindowProc(msg, wp, lp);
    }
    return CStatic::DefWindowProc(msg, wp, lp);
}
