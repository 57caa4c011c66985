#pragma once
// 32-bit handle numbers for what the control's interface hands out as
// numbers: its window and its ready event. Numbers are never reused, so a
// stale number is detected instead of naming something else.
#include <cstdint>

#include "platform/base/wintypes.h"

class wxWindow;

namespace pagehost::handles
{
uint32_t NewEvent(bool manualReset, bool signalled);
void CloseEvent(uint32_t h);
bool SetEvent(uint32_t h);
bool ResetEvent(uint32_t h);
bool IsSignalled(uint32_t h);
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (unknown or closed handle).
DWORD Wait(uint32_t h, uint32_t milliseconds);

uint32_t AddWindow(wxWindow* w);
void RemoveWindow(uint32_t h);
wxWindow* WindowFromHandle(uint32_t h);
} // namespace pagehost::handles
