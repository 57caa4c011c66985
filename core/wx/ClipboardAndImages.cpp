#include "core/wx/ClipboardAndImages.h"

#include "platform/base/cp1251.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

bool CopyTextToClipboard(const std::string& text)
{
    if (!wxTheClipboard || !wxTheClipboard->Open())
        return false;
    wxTheClipboard->Clear();
    const std::string utf8 = cp1251::ToUtf8(text);
    const bool ok =
        wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8.data(), utf8.size())));
    wxTheClipboard->Flush(); // keep the text after the program ends
    wxTheClipboard->Close();
    return ok;
}

int GetEncoderClsid(const std::u16string& mimeType, wxBitmapType* type)
{
    if (wxImage::GetHandlers().GetCount() <= 1) // only the built-in BMP handler so far
        wxInitAllImageHandlers();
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
