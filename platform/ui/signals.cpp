#include "platform/ui/signals.h"

#include <glib-unix.h>

#include <signal.h>

#include <cstdlib>

namespace ui
{
namespace
{
std::function<void()> g_handler;
bool g_installed = false;
int g_received = 0;

// GLib notes the signal in its handler and dispatches this from the main
// context, on the thread that runs the loops: the GUI thread.
gboolean OnSignal(gpointer data)
{
    const int signal = GPOINTER_TO_INT(data);
    if (++g_received > 1)
        std::_Exit(128 + signal); // asked again: the close did not end the program
    if (g_handler)
        g_handler();
    return G_SOURCE_CONTINUE;
}
} // namespace

void SetTerminationHandler(std::function<void()> handler)
{
    g_handler = std::move(handler);
    g_received = 0;
    if (g_installed)
        return;
    g_installed = true;
    for (int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(signal, OnSignal, GINT_TO_POINTER(signal));
}
} // namespace ui
