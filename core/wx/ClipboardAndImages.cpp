/*
 * Connects the program to the window system. Clipboard text goes through the ui layer, and the
 * directory layer's notifier shows a plain message box. Image writers are found by MIME type among
 * wxWidgets' registered image handlers.
 */
#include "core/wx/ClipboardAndImages.h"

#include "core/DBWrapper.h"
#include "platform/base/cp1251.h"
#include "platform/ui/controls.h"

#include <wx/image.h>

bool CopyTextToClipboard(const std::string& text)
{
    return ui::SetClipboardText(text);
}

void InstallDirectoryMessageBox()
{
    CDBWrapper::SetNotifier([](const std::string& text, const std::string& caption)
                            { ::MessageBox(nullptr, text.c_str(), caption.c_str(), MB_OK); });
}

int GetEncoderClsid(const std::u16string& mimeType, wxBitmapType* type)
{
    // A count of one or less means the full handler set was never registered, so only the first
    // lookup pays for wxInitAllImageHandlers.
    if (wxImage::GetHandlers().GetCount() <= 1) // only the built-in BMP handler so far
        wxInitAllImageHandlers();
    // The UTF-16 MIME type is narrowed through Windows-1251 to UTF-8, the form the handlers'
    // strings are compared in.
    const std::string wanted = cp1251::ToUtf8(cp1251::FromUtf16(mimeType));
    int index = 0;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext(), ++index)
    {
        auto* handler = static_cast<wxImageHandler*>(node->GetData());
        if (handler && handler->GetMimeType().utf8_string() == wanted)
        {
            if (type)
                *type = handler->GetType();
            return index;
        }
    }
    return -1;
}
