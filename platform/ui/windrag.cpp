// The window manager's own move and resize, started from a press inside a
// window: GTK hands the drag to the window manager (or follows the pointer
// itself where the manager cannot). The keyboard and the size of pop-ups.
#include "platform/ui/messages.h"
#include "platform/ui/wnd.h"

#include <gtk/gtk.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace ui
{
bool BeginWindowDrag(CWnd* wnd, int hitCode, POINT screen)
{
    wxWindow* native = wnd ? wnd->GetNative() : nullptr;
    if (!native || !HaveGui())
        return false;
    wxWindow* top = wxGetTopLevelParent(native);
    GtkWidget* widget = top ? static_cast<GtkWidget*>(top->GetHandle()) : nullptr;
    if (!widget || !GTK_IS_WINDOW(widget))
        return false;
    const guint32 time = gtk_get_current_event_time();
    if (hitCode == HTCAPTION)
    {
        gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, screen.x, screen.y, time);
        return true;
    }
    GdkWindowEdge edge;
    switch (hitCode)
    {
    case HTBOTTOM:
        edge = GDK_WINDOW_EDGE_SOUTH;
        break;
    case HTTOP:
        edge = GDK_WINDOW_EDGE_NORTH;
        break;
    case HTLEFT:
        edge = GDK_WINDOW_EDGE_WEST;
        break;
    case HTRIGHT:
        edge = GDK_WINDOW_EDGE_EAST;
        break;
    default:
        return false;
    }
    gtk_window_begin_resize_drag(GTK_WINDOW(widget), edge, 1, screen.x, screen.y, time);
    return true;
}

bool TakeKeysInPopup(CWnd* popup)
{
    wxWindow* native = popup ? popup->GetNative() : nullptr;
    if (!native || !HaveGui() || !native->IsTopLevel() || !(popup->GetStyle() & WS_POPUP))
        return false;
    GtkWidget* top = native->m_widget;
    GtkWidget* inner = native->m_wxwindow;
    if (!top || !inner || !GTK_IS_WINDOW(top))
        return false;
    // The pop-up's own focus widget: without one its keys go nowhere.
    gtk_widget_set_can_focus(inner, TRUE);
    gtk_window_set_focus(GTK_WINDOW(top), inner);
    return true;
}

void ApplyPopupSize(CWnd* popup, int width, int height)
{
    wxWindow* native = popup ? popup->GetNative() : nullptr;
    if (!native || !HaveGui() || !native->IsTopLevel() || width <= 0 || height <= 0)
        return;
    GtkWidget* top = native->m_widget;
    if (top && GTK_IS_WINDOW(top))
        gtk_window_resize(GTK_WINDOW(top), width, height);
}
} // namespace ui
