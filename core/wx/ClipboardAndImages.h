#pragma once
// Helpers that need the window system: the clipboard and the image encoders.
// GUI thread only.
#include <string>

#include <wx/defs.h>
#include <wx/gdicmn.h>

// Puts the Windows-1251 text on the clipboard as plain text. True when it is there.
bool CopyTextToClipboard(const std::string& text);

// Sends the directory layer's one message ("user.db not attached") to the
// program's message box, with an OK button, without an owner window.
void InstallDirectoryMessageBox();

// Index of the image handler that can write the given MIME type (exact,
// case-sensitive match), with its bitmap type; -1 when there is none.
int GetEncoderClsid(const std::u16string& mimeType, wxBitmapType* type);
