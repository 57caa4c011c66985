#pragma once
// Saving the map's picture under the name the user chose.
#include <string>

class CBitmap;
class CWnd;

// Writes the picture under the chosen name (".jpg" added to a name without
// an extension), asking first when that file exists; false when nothing was
// written (declined, or told that the write failed). Messages are owned by owner.
bool SaveMapPicture(CWnd* owner, const CBitmap& bitmap, const std::string& chosen);
