#include "platform/ui/signals.h"

#include <glib-unix.h>

#include <signal.h>

namespace ui
{
namespace
{
std::function<void()> g_handler;
bool g_installed = false;

// GLib notes the signal in its handler and dispatches this from the main
// context, on the thread that runs the loops: the GUI thread.
gboolean OnSignal(gpointer)
{
    // A repeated signal asks for the same close again: the handler ends
    // whatever modal run has started since.
    if (g_handler)
        g_handler();
    return G_SOURCE_CONTINUE;
}
} // namespace

void SetTerminationHandler(std::function<void()> handler)
{
    g_handler = std::move(handler);
    if (g_installed)
        return;
    g_installed = true;
    for (int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(signal, OnSignal, GINT_TO_POINTER(signal));
}
} // namespace ui
