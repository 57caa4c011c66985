#pragma once
// The program's own pictures, registered as bitmap resources by id: the start
// dialog's background and enter button, the search band's buttons, the mode
// buttons, the favourites buttons and folder image, the small search buttons
// of the side panel and the route-point number icons.
#include "platform/base/wintypes.h"

// The start dialog's face colour (0x00BBGGRR).
constexpr COLORREF kStartDialogFace = 0xF3F5F7;
constexpr UINT IDB_START_BACKGROUND_ID = 560, IDB_START_ENTER_ID = 561, IDB_START_ENTER_HOVER_ID = 562,
               IDB_START_ENTER_DOWN_ID = 563;

void RegisterProgramBitmaps();
