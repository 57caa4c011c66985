#pragma once
// Skins of the card window's buttons (print 512/520/516, favourites
// 513/521/517, clear 514/522/518: normal, pressed, hover) and of the note
// dialog's OK (543/544/542) and cancel (546/547/545) buttons, painted at
// the sizes their windows lay out. The card window's face colour is given.
#include "platform/base/wintypes.h"

#include <vector>

constexpr COLORREF kCardWindowFace = 0xF7F5F3;

// widths: print, favourites, clear.
void RegisterCardButtonBitmaps(const std::vector<int>& widths, int height);
void RegisterNoteButtonBitmaps(int width, int height, COLORREF face);
