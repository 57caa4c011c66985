#pragma once
// Requests to end the program from outside (SIGTERM at logout or shutdown,
// SIGINT from a terminal) handed to the GUI thread, where the program closes
// as the user would close it. Nothing runs in the signal handler itself.
#include <functional>

namespace ui
{
// Installs the handler for SIGTERM and SIGINT; it runs on the GUI thread from
// the toolkit's loop, nested loops included (message boxes too), once per
// signal received.
void SetTerminationHandler(std::function<void()> handler);
} // namespace ui
