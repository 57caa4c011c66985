#pragma once
// Rules of the main frame that need no window: its title and its sizing clamp.
#include "platform/base/wintypes.h"

#include <string>
#include <vector>

// "Информационная система ТарВикс – " + name + ", данные от " + the data
// date (year.month.day) written day.month.year.
std::string BuildFrameTitle(const std::string& displayName, const std::string& dataDate);
// The title before any dataset is open.
std::string InitialFrameTitle(const std::string& defaultCityName);
// A proposed window rectangle narrower than minWidth or lower than minHeight
// grows at its right or bottom edge, whichever edge is dragged.
void ClampSizingRect(RECT& rc, int minWidth, int minHeight);

// What the user is told at close when settings could not be written: the
// folder, and what each value not written held (names of the profile's
// values); empty when everything was written.
std::string SettingsNotKeptMessage(const std::vector<std::string>& values, const std::string& folder);
