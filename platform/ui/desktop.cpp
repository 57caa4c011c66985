// What the window manager learns of the program's top-level windows: which
// window a dialog belongs to, which dialog runs modally, which windows are
// dialogs and which are pop-ups of the main frame; and the pop-ups kept under
// the dialogs whenever the window manager restacks.
#include "platform/ui/messages.h"
#include "platform/ui/wnd.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <vector>

namespace
{
GtkWindow* TopGtkWindow(CWnd* wnd)
{
    wxWindow* native = wnd ? wnd->GetNative() : nullptr;
    if (!native || !ui::HaveGui() || !native->IsTopLevel())
        return nullptr;
    GtkWidget* widget = static_cast<GtkWidget*>(native->GetHandle());
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

// A dialog window (the toolkit's message boxes included) on screen.
bool IsShownDialog(GdkWindow* w)
{
    return w && gdk_window_is_visible(w) && gdk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_DIALOG;
}

bool KeepBelow(GtkWindow* window)
{
    GdkWindow* own = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (!own || !gdk_window_is_visible(own))
        return false;
    GdkScreen* screen = gdk_window_get_screen(own);
    // Bottom to top, as the window manager stacks them (null without one).
    GList* stack = screen ? gdk_screen_get_window_stack(screen) : nullptr;
    GdkWindow* lowest = nullptr;
    bool found = false;
    for (GList* it = stack; it && !found; it = it->next)
    {
        GdkWindow* w = static_cast<GdkWindow*>(it->data);
        if (w == own)
            found = true;
        else if (!lowest && gdk_window_get_window_type(w) != GDK_WINDOW_FOREIGN && IsShownDialog(w))
            lowest = w;
    }
    // Not yet stacked by the window manager: it is placed once it maps.
    if (found && lowest)
        gdk_window_restack(own, lowest, FALSE);
    g_list_free_full(stack, g_object_unref);
    return found && lowest;
}

// The pop-up windows of the program, kept under its dialogs.
std::vector<GtkWindow*>& Popups()
{
    static std::vector<GtkWindow*> popups;
    return popups;
}

void PopupGone(GtkWidget* widget, gpointer)
{
    std::erase(Popups(), GTK_WINDOW(widget));
}

guint g_restackPending = 0;

gboolean KeepPopupsBelow(gpointer)
{
    g_restackPending = 0;
    for (GtkWindow* popup : std::vector<GtkWindow*>(Popups()))
        KeepBelow(popup);
    return G_SOURCE_REMOVE;
}

// The window manager changed its stacking (a window mapped, raised, clicked):
// once the toolkit is idle, pop-ups that came over a dialog go back under it.
GdkFilterReturn StackingChanged(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    const XEvent* e = static_cast<const XEvent*>(xevent);
    static const Atom stacking =
        gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), "_NET_CLIENT_LIST_STACKING");
    if (e->type == PropertyNotify && e->xproperty.atom == stacking && !Popups().empty() && !g_restackPending)
        g_restackPending = g_idle_add(KeepPopupsBelow, nullptr);
    return GDK_FILTER_CONTINUE;
}
} // namespace

namespace ui
{
void SetTransientFor(CWnd* wnd, CWnd* owner)
{
    GtkWindow* window = TopGtkWindow(wnd);
    if (!window)
        return;
    GtkWindow* parent = owner && owner != wnd ? TopGtkWindow(owner) : nullptr;
    gtk_window_set_transient_for(window, parent);
}

CWnd* TransientOwner(CWnd* wnd)
{
    GtkWindow* window = TopGtkWindow(wnd);
    GtkWindow* parent = window ? gtk_window_get_transient_for(window) : nullptr;
    if (!parent)
        return nullptr;
    for (wxWindow* top : wxTopLevelWindows)
        if (top->GetHandle() == GTK_WIDGET(parent))
            return FromNative(top);
    return nullptr;
}

void SetModalHint(CWnd* wnd, bool modal)
{
    GtkWindow* window = TopGtkWindow(wnd);
    if (!window)
        return;
    // The hint alone: a modal toolkit window would also grab the input of
    // the program's other windows (menus and lists a dialog opens included).
    gtk_widget_realize(GTK_WIDGET(window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_set_modal_hint(gdk, modal);
}

void MarkDialogWindow(CWnd* wnd, bool popup)
{
    GtkWindow* window = TopGtkWindow(wnd);
    if (!window || gtk_widget_get_mapped(GTK_WIDGET(window)))
        return;
    // Without a caption of its own, no title bar from the window manager
    // either (a caption strip of the window takes its place).
    if ((wnd->GetStyle() & WS_CAPTION) != WS_CAPTION || popup)
        gtk_window_set_decorated(window, FALSE);
    if (popup)
    {
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        // It shows what the user pointed at; the keyboard stays where it was,
        // also when it is clicked.
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_window_set_accept_focus(window, FALSE);
        Popups().push_back(window);
        g_signal_connect(window, "destroy", G_CALLBACK(PopupGone), nullptr);
        static bool watching = false;
        GdkDisplay* display = gdk_display_get_default();
        if (!watching && display && GDK_IS_X11_DISPLAY(display))
        {
            GdkWindow* root = gdk_get_default_root_window();
            gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
            gdk_window_add_filter(root, StackingChanged, nullptr);
            watching = true;
        }
    }
    else
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
}
} // namespace ui
