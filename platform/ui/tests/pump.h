#pragma once
// Runs the toolkit's loop for GUI tests, header-only so that tests of the
// layers below the UI library use it too.
#include <glib.h>
#include <wx/app.h>

#include <chrono>
#include <functional>
#include <thread>

namespace uitest
{
// Runs the loop until done() holds; false when ms passed first.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        bool any = false;
        while (g_main_context_iteration(nullptr, FALSE))
            any = true;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle(); // windows whose destruction was deferred go here
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace uitest
