#pragma once
// Pictures written for the photo tests.
#include "platform/base/paths.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/palette.h>
#include <wx/quantize.h>

#include <memory>

#include <string>

namespace community_test
{
// A w x h picture, left half red and right half blue, in the file's type.
inline bool WritePicture(const std::string& path, int w, int h)
{
    if (wxImage::GetHandlers().GetCount() <= 1)
        wxInitAllImageHandlers();
    wxImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetRGB(x, y, x < w / 2 ? 255 : 0, 0, x < w / 2 ? 0 : 255);
    wxLogNull quiet;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".gif") == 0)
    {
        wxImage reduced;
        wxPalette* palette = nullptr;
        wxQuantize::Quantize(img, reduced, &palette, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE);
        std::unique_ptr<wxPalette> owned(palette);
        if (owned)
            reduced.SetPalette(*owned);
        return reduced.SaveFile(wxString::FromUTF8(paths::ToOs(path)), wxBITMAP_TYPE_GIF);
    }
    return img.SaveFile(wxString::FromUTF8(paths::ToOs(path)));
}

inline wxSize PictureSize(const std::string& path)
{
    wxImage img;
    wxLogNull quiet;
    if (!img.LoadFile(wxString::FromUTF8(paths::ToOs(path))))
        return wxSize(-1, -1);
    return img.GetSize();
}

// Colour of a pixel: 'r' red, 'b' blue, '?' other.
inline char Pixel(const std::string& path, int x, int y)
{
    wxImage img;
    wxLogNull quiet;
    if (!img.LoadFile(wxString::FromUTF8(paths::ToOs(path))))
        return '?';
    const int r = img.GetRed(x, y), b = img.GetBlue(x, y);
    return r > 200 && b < 60 ? 'r' : (b > 200 && r < 60 ? 'b' : '?');
}
} // namespace community_test
