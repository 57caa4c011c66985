#pragma once
// Messages between the update check and the main view.
#include "platform/ui/messages.h"

// Posted (from the check thread) or sent (from the GUI thread) to the view;
// lParam owns an updates::UpdateCheckResult that the view deletes.
constexpr UINT WM_UPDATE_CHECK_RESULT = 0x0FBC;
// The view's install-updates command (its updates button, the reminder's button).
constexpr UINT ID_INSTALL_UPDATES = 32917;
