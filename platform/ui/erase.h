#pragma once
// WM_ERASEBKGND of windows with a plain face.
#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

namespace ui
{
// Fills the window's client in colour through the message's device context
// (when given); returns the message's answer.
inline LRESULT EraseClient(CWnd& wnd, WPARAM dc, COLORREF colour)
{
    if (dc)
    {
        RECT rc;
        wnd.GetClientRect(&rc);
        reinterpret_cast<CDC*>(dc)->FillSolidRect(rc, colour);
    }
    return 1;
}
} // namespace ui
