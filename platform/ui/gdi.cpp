/*
 * Implements a drawing layer on wxWidgets, cairo and fontconfig: fonts, pens, brushes, bitmaps,
 * regions and device contexts shaped like their Win32 counterparts. Pens and brushes only record a
 * colour and style, and CDC turns them into toolkit objects at each draw call. Most fills, frames
 * and straight lines are drawn as solid rectangles for pixel-exact edges. Strings cross to the
 * toolkit through Wx and FromWx, converting between cp1251 and UTF-8. Face aliases and bitmap
 * resources live in process-wide registries. Paint and client contexts draw into the window's
 * back-buffer bitmap through a memory DC.
 */
#include "platform/ui/gdi.h"

#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/ui/wnd.h"

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/renderer.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace
{
// Each COLORREF channel maps one to one; any high byte is dropped.
wxColour Col(COLORREF c)
{
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Guards the alias map shared by RegisterFontFile and ResolveFace.
std::mutex& FaceMutex()
{
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& FaceAliases()
{
    static std::map<std::string, std::string> m;
    return m;
}
// Maps resource ids to images registered in code; LoadBitmap copies from here.
std::map<UINT, wxImage>& BitmapResources()
{
    static std::map<UINT, wxImage> m;
    return m;
}
} // namespace

// Each system index returns a fixed colour that does not depend on the desktop theme; unknown
// indices give 0, black.
COLORREF GetSysColor(int index)
{
    switch (index)
    {
    case COLOR_SCROLLBAR:
        return RGB(200, 200, 200);
    case COLOR_BACKGROUND:
        return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION:
        return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION:
        return RGB(191, 205, 219);
    case COLOR_MENU:
        return RGB(240, 240, 240);
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
        return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
        return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT:
        return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER:
        return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER:
        return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE:
        return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT:
        return RGB(51, 153, 255);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
        return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
        return RGB(227, 227, 227);
    case COLOR_INFOTEXT:
        return RGB(0, 0, 0);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    case COLOR_HOTLIGHT:
        return RGB(0, 102, 204);
    case COLOR_GRADIENTACTIVECAPTION:
        return RGB(185, 209, 234);
    case COLOR_GRADIENTINACTIVECAPTION:
        return RGB(215, 228, 242);
    case COLOR_MENUHILIGHT:
        return RGB(51, 153, 255);
    case COLOR_MENUBAR:
        return RGB(240, 240, 240);
    default:
        return 0;
    }
}

namespace ui
{
wxString Wx(std::string_view cp1251)
{
    // The program keeps text in cp1251, and wx gets UTF-8; FromWx converts the other way.
    return wxString::FromUTF8(cp1251::ToUtf8(cp1251));
}

std::string FromWx(const wxString& s)
{
    return cp1251::FromUtf8(s.utf8_string());
}

bool RegisterFontFile(const std::string& utf8Path, const std::string& faceAlias)
{
    int count = 0;
    FcBlanks* blanks = nullptr;
    // Queries face index 0 of the file through fontconfig to learn the family name under which the
    // toolkit will know it.
    FcPattern* pat = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(utf8Path.c_str()), 0, blanks, &count);
    if (!pat)
        return false;
    FcChar8* family = nullptr;
    std::string name;
    if (FcPatternGetString(pat, FC_FAMILY, 0, &family) == FcResultMatch && family)
        name = reinterpret_cast<const char*>(family);
    FcPatternDestroy(pat);
    // A file without a family name is rejected before it is added to the toolkit.
    if (name.empty())
        return false;
    if (!wxFont::AddPrivateFont(wxString::FromUTF8(utf8Path)))
        return false;
    std::lock_guard<std::mutex> lock(FaceMutex());
    // The alias is stored lower-case so lookups ignore case. Example: alias "Tahoma" for a file
    // whose family is X makes ResolveFace("TAHOMA") return X.
    FaceAliases()[cp1251::Lower(faceAlias)] = name;
    return true;
}

int RegisterProgramFonts()
{
    int n = 0;
    // Only files that exist in the program folder and that RegisterFontFile accepts are counted,
    // so the result is 0 to 2.
    for (auto [file, face] : {std::pair{"tahoma.ttf", "Tahoma"}, std::pair{"arial.ttf", "Arial"}})
    {
        std::string path = paths::Join(paths::ProgramDir(), file);
        if (paths::Exists(path) && RegisterFontFile(paths::ToOs(path), face))
            ++n;
    }
    return n;
}

CFont* DefaultGuiFont()
{
    // Created once and never freed, so the pointer stays valid until the program exits.
    static CFont* font = []
    {
        auto* f = new CFont;
        // 8 pt at 96 dpi gives 80/10*96/72 = 10.67, rounded to an 11 px character height.
        f->CreatePointFont(80, "Tahoma");
        return f;
    }();
    return font;
}

std::string ResolveFace(std::string_view face)
{
    std::lock_guard<std::mutex> lock(FaceMutex());
    auto it = FaceAliases().find(cp1251::Lower(face));
    // A name that was never registered passes through unchanged.
    return it == FaceAliases().end() ? std::string(face) : it->second;
}

namespace
{
// Family of the font fontconfig picks for a pattern name; empty when none.
std::string MatchedFamily(const std::string& utf8Name)
{
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(utf8Name.c_str()));
    if (!pat)
        return std::string();
    // The config and default substitutions must run before FcFontMatch, as fontconfig requires for
    // a meaningful match.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    std::string family;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        family = reinterpret_cast<const char*>(name);
    // The family string is copied before the match is destroyed, because the name pointer points
    // into the match.
    if (match)
        FcPatternDestroy(match);
    return family;
}
} // namespace

// Returns face itself when fontconfig matches its resolved name to that same family, ignoring
// case. Otherwise it returns the family fontconfig picks for generic, or an empty string when it
// picks none.
std::string InstalledFaceOr(std::string_view face, std::string_view generic)
{
    const std::string wanted = ResolveFace(face);
    const std::string found = cp1251::FromUtf8(MatchedFamily(cp1251::ToUtf8(wanted)));
    // fontconfig returns a substitute for unknown names, so a match only counts when the family
    // names agree.
    if (!found.empty() && cp1251::Lower(found) == cp1251::Lower(wanted))
        return std::string(face);
    return cp1251::FromUtf8(MatchedFamily(cp1251::ToUtf8(generic)));
}

void RegisterBitmapResource(UINT id, const wxImage& image)
{
    // Replaces any image already registered under the same id.
    BitmapResources()[id] = image;
}

bool HasBitmapResource(UINT id)
{
    return BitmapResources().count(id) != 0;
}
} // namespace ui

// --- fonts -----------------------------------------------------------------

CFont::CFont() = default;
CFont::~CFont() = default;

namespace
{
// Upper limit, in pixels, for any font height requested.
constexpr long long kMaxFontPixels = 16384;
} // namespace

BOOL CFont::CreateFontIndirect(const LOGFONT& lf)
{
    m_lf = lf;
    // Forces termination of the 32-character face buffer even if the caller filled all of it.
    m_lf.lfFaceName[31] = 0;
    // A negative height is the character height, a positive one the cell
    // height (ascent plus descent), which is measured on the face itself.
    // Heights come from page text too: an absurd one is held to a size the toolkit can make.
    const long long h = lf.lfHeight;
    // A height of 0 uses 13 px. Example: lfHeight -16 asks for a 16 px character height, and +16
    // asks for a 16 px cell.
    const long long want = h < 0 ? -h : (h > 0 ? h : 13);
    const std::string face = ui::ResolveFace(m_lf.lfFaceName);
    auto make = [&](int px)
    {
        wxFontInfo info(wxSize(0, px));
        if (!face.empty())
            info.FaceName(ui::Wx(face));
        else
            info.Family(wxFONTFAMILY_SWISS);
        // A weight of 0 or below means normal, 400.
        info.Weight(lf.lfWeight <= 0 ? 400 : int(lf.lfWeight));
        info.Italic(lf.lfItalic != 0).Underlined(lf.lfUnderline != 0).Strikethrough(lf.lfStrikeOut != 0);
        return std::make_unique<wxFont>(info);
    };
    // Example: a height of -100000 is held to 16384 px.
    int px = int(std::min(want, kMaxFontPixels));
    m_font = make(px);
    // Only positive heights mean cell heights. The face is measured once and the size is scaled in
    // proportion: want 16, measured cell 19, so px = round(16*16/19) = 13 and the font is made
    // again. Fonts held at the limit skip this.
    if (m_font->IsOk() && h > 0 && px < kMaxFontPixels)
    {
        wxBitmap probe(1, 1);
        wxMemoryDC dc(probe);
        dc.SetFont(*m_font);
        const int cell = dc.GetFontMetrics().height;
        // The bitmap is released from the DC before both leave scope.
        dc.SelectObject(wxNullBitmap);
        if (cell > 0 && cell != px)
        {
            px = int(std::clamp<long long>(std::llround(double(px) * double(px) / cell), 1, kMaxFontPixels));
            m_font = make(px);
        }
    }
    // On failure no toolkit font is kept, though m_lf still holds the request.
    if (!m_font->IsOk())
    {
        m_font.reset();
        return FALSE;
    }
    return TRUE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, const char* face)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    // At most 31 characters are copied; CreateFontIndirect terminates the name at index 31.
    if (face)
        std::strncpy(lf.lfFaceName, face, 31);
    return CreateFontIndirect(lf);
}

BOOL CFont::CreatePointFont(int pointSizeTenths, const char* face)
{
    LOGFONT lf;
    // A negative height means the character height, at 96 dpi. Example: 100 tenths (10 pt) gives
    // -round(13.33) = -13 px.
    lf.lfHeight = -std::lround(pointSizeTenths / 10.0 * 96.0 / 72.0);
    if (face)
        std::strncpy(lf.lfFaceName, face, 31);
    return CreateFontIndirect(lf);
}

int CFont::GetLogFont(LOGFONT* lf) const
{
    // Returns 0 when no font was made, even though a LOGFONT was stored.
    if (!lf || !m_font)
        return 0;
    *lf = m_lf;
    return int(sizeof(LOGFONT));
}

void CFont::DeleteObject()
{
    m_font.reset();
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour)
{
    m_style = style;
    // A width below 1 is drawn as 1.
    m_width = std::max(1, width);
    m_colour = colour;
    m_valid = true;
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour)
{
    m_colour = colour;
    m_valid = true;
    return TRUE;
}

// --- bitmaps ---------------------------------------------------------------

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

// Read once at static initialisation. Unless the environment variable is set, new bitmaps are
// filled directly on their cairo surface.
bool CBitmap::fillOnSurface = std::getenv("TARVIX_BITMAPS_THROUGH_IMAGE") == nullptr;

namespace
{
// The 32-bit RGB image surface a bitmap draws on (made now for a new one),
// flushed for direct writes, or null when it has none. Destroy the context
// once done; mark the surface dirty after writing.
cairo_surface_t* ImageSurface(wxBitmap& bitmap, cairo_t*& cr)
{
    cr = bitmap.CairoCreate();
    cairo_surface_t* surface = cr ? cairo_get_target(cr) : nullptr;
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ || !surface ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
        return nullptr;
    // The flush makes pending cairo drawing land before the pixel data is touched.
    cairo_surface_flush(surface);
    return surface;
}
} // namespace

BOOL CBitmap::CreateBitmap(int width, int height, COLORREF fill)
{
    if (width <= 0 || height <= 0 || !ui::HaveGui())
        return FALSE;
    if (fillOnSurface)
    {
        // Filled where it is drawn: no image, no conversion on the first paint.
        auto bitmap = std::make_unique<wxBitmap>(width, height, 24);
        cairo_t* cr = nullptr;
        cairo_surface_t* surface = bitmap->IsOk() ? ImageSurface(*bitmap, cr) : nullptr;
        if (surface)
        {
            // Example: RGB(10,20,30) becomes 0xFF0A141E; RGB24 ignores the top byte.
            const std::uint32_t pixel = 0xFF000000u | std::uint32_t(GetRValue(fill)) << 16 |
                                        std::uint32_t(GetGValue(fill)) << 8 | GetBValue(fill);
            unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < height; ++y)
            {
                // Rows are addressed by the stride, which can exceed width*4.
                auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
                std::fill(row, row + width, pixel);
            }
            // Tells cairo the pixels changed outside its drawing calls.
            cairo_surface_mark_dirty(surface);
        }
        if (cr)
            cairo_destroy(cr);
        if (surface)
        {
            m_bitmap = std::move(bitmap);
            return TRUE;
        }
    }
    // Used when the surface path is off or no usable surface exists: an RGB image is filled and
    // converted.
    wxImage img(width, height, false);
    img.SetRGB(wxRect(0, 0, width, height), GetRValue(fill), GetGValue(fill), GetBValue(fill));
    return FromImage(img);
}

BOOL CBitmap::FromImage(const wxImage& image)
{
    if (!image.IsOk() || !ui::HaveGui())
        return FALSE;
    // Alpha and mask are dropped so the result is a plain 24-bit bitmap, like the one the surface
    // path makes.
    wxImage copy = image.Copy();
    if (copy.HasAlpha())
        copy.ClearAlpha();
    copy.SetMask(false);
    m_bitmap = std::make_unique<wxBitmap>(copy, 24);
    if (!m_bitmap->IsOk())
    {
        m_bitmap.reset();
        return FALSE;
    }
    return TRUE;
}

BOOL CBitmap::FromBgra(const std::uint8_t* bgra, int width, int height)
{
    if (!bgra || width <= 0 || height <= 0 || !ui::HaveGui())
        return FALSE;
    // The existing bitmap is reused only when its size matches and no other copy shares its data,
    // since writing into shared data would change those copies too.
    if (!m_bitmap || m_bitmap->GetWidth() != width || m_bitmap->GetHeight() != height ||
        m_bitmap->GetRefData()->GetRefCount() != 1)
        m_bitmap = std::make_unique<wxBitmap>(width, height, 24);
    if (!m_bitmap->IsOk())
    {
        m_bitmap.reset();
        return FALSE;
    }
    // The surface is cairo's 32-bit RGB: on this little-endian layout the
    // same bytes as the read-back, so rows are copied as they stand.
    cairo_t* cr = nullptr;
    cairo_surface_t* surface = ImageSurface(*m_bitmap, cr);
    if (surface)
    {
        unsigned char* dst = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Each source row is width*4 bytes with no padding; the destination rows follow the
        // surface stride.
        const std::size_t row = std::size_t(width) * 4;
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + std::size_t(y) * std::size_t(stride), bgra + std::size_t(y) * row, row);
        cairo_surface_mark_dirty(surface);
    }
    if (cr)
        cairo_destroy(cr);
    // With no usable surface the pixels go through an image instead.
    return surface ? TRUE : FromBgraThroughImage(bgra, width, height);
}

BOOL CBitmap::FromBgraThroughImage(const std::uint8_t* bgra, int width, int height)
{
    if (!bgra || width <= 0 || height <= 0)
        return FALSE;
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    const std::size_t n = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < n; ++i)
    {
        // BGRA to RGB: byte 2 is red, byte 1 green and byte 0 blue; alpha is dropped.
        rgb[i * 3] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4];
    }
    return FromImage(image);
}

BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    auto it = BitmapResources().find(resourceId);
    if (it == BitmapResources().end())
        return FALSE;
    return FromImage(it->second);
}

SIZE CBitmap::GetSize() const
{
    SIZE s;
    if (m_bitmap)
    {
        s.cx = m_bitmap->GetWidth();
        s.cy = m_bitmap->GetHeight();
    }
    return s;
}

void CBitmap::DeleteObject()
{
    m_bitmap.reset();
}

COLORREF CBitmap::GetPixel(int x, int y) const
{
    // Coordinates outside the bitmap, or no bitmap at all, give CLR_NONE.
    if (!m_bitmap || x < 0 || y < 0 || x >= m_bitmap->GetWidth() || y >= m_bitmap->GetHeight())
        return CLR_NONE;
    // Each call converts the whole bitmap to an image before reading one pixel.
    wxImage img = m_bitmap->ConvertToImage();
    return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

bool CBitmap::SavePng(const std::string& utf8Path) const
{
    return m_bitmap && m_bitmap->SaveFile(wxString::FromUTF8(utf8Path), wxBITMAP_TYPE_PNG);
}

// --- regions ---------------------------------------------------------------

CRgn::CRgn() = default;
CRgn::~CRgn() = default;

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b)
{
    // Inverted coordinates give an empty rectangle instead of a negative size.
    m_region = std::make_unique<wxRegion>(wxRect(l, t, std::max(0, r - l), std::max(0, b - t)));
    return TRUE;
}

BOOL CRgn::CreatePolygonRgn(const POINT* pts, int count)
{
    // With fewer than 3 points the old region is kept and FALSE is returned.
    if (!pts || count < 3)
        return FALSE;
    std::vector<wxPoint> p;
    for (int i = 0; i < count; ++i)
        p.emplace_back(pts[i].x, pts[i].y);
    m_region = std::make_unique<wxRegion>(size_t(count), p.data(), wxODDEVEN_RULE);
    return TRUE;
}

BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int ew, int eh)
{
    // Corners follow quarter ellipses of the given size, as a polygon.
    double rx = std::max(0, ew) / 2.0, ry = std::max(0, eh) / 2.0;
    rx = std::min(rx, (r - l) / 2.0);
    ry = std::min(ry, (b - t) / 2.0);
    std::vector<POINT> pts;
    auto corner = [&](double cx, double cy, double a0)
    {
        // Nine points per quarter, 36 in all, with y subtracted because screen y grows downward.
        // Example: the top-right corner runs from angle 0 at (r, t+ry) to 90 degrees at (r-rx, t).
        for (int i = 0; i <= 8; ++i)
        {
            double a = a0 + i * (M_PI / 2) / 8;
            pts.push_back(
                POINT{LONG(std::lround(cx + rx * std::cos(a))), LONG(std::lround(cy - ry * std::sin(a)))});
        }
    };
    corner(r - rx, t + ry, 0);
    corner(l + rx, t + ry, M_PI / 2);
    corner(l + rx, b - ry, M_PI);
    corner(r - rx, b - ry, 3 * M_PI / 2);
    return CreatePolygonRgn(pts.data(), int(pts.size()));
}

int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int op)
{
    if (!a || !a->m_region)
        return RGN_ERROR;
    wxRegion r(*a->m_region);
    r = wxRegion(r); // own copy
    // RGN_COPY ignores b; every other operation needs b's region.
    if (op != RGN_COPY)
    {
        if (!b || !b->m_region)
            return RGN_ERROR;
        switch (op)
        {
        case RGN_AND:
            r.Intersect(*b->m_region);
            break;
        case RGN_OR:
            r.Union(*b->m_region);
            break;
        case RGN_XOR:
            r.Xor(*b->m_region);
            break;
        case RGN_DIFF:
            r.Subtract(*b->m_region);
            break;
        default:
            return RGN_ERROR;
        }
    }
    // Any non-empty result is reported as COMPLEXREGION, even a single rectangle.
    m_region = std::make_unique<wxRegion>(r);
    if (m_region->IsEmpty())
        return NULLREGION;
    return COMPLEXREGION;
}

void CRgn::Assign(const wxRegion& r)
{
    m_region = std::make_unique<wxRegion>(r);
}

BOOL CRgn::PtInRegion(int x, int y) const
{
    return m_region && m_region->Contains(x, y) == wxInRegion;
}

int CRgn::GetRgnBox(RECT* rc) const
{
    if (!m_region || !rc)
        return RGN_ERROR;
    wxRect b = m_region->GetBox();
    *rc = ui::MakeRect(b.x, b.y, b.x + b.width, b.y + b.height);
    // The box is filled in even for an empty region.
    return m_region->IsEmpty() ? NULLREGION : COMPLEXREGION;
}

void CRgn::OffsetRgn(int dx, int dy)
{
    if (m_region)
        m_region->Offset(dx, dy);
}

void CRgn::DeleteObject()
{
    m_region.reset();
}

// --- device contexts -------------------------------------------------------

CDC::CDC() = default;

CDC::~CDC()
{
    // Releases the context when this object owns it.
    DeleteDC();
}

// With owned set, DeleteDC deletes dc. window is the window a client context invalidates when it
// is done.
void CDC::Attach(wxDC* dc, bool owned, CWnd* window)
{
    m_dc = dc;
    m_owned = owned;
    m_window = window;
}

BOOL CDC::CreateCompatibleDC(CDC*)
{
    DeleteDC();
    // Drawing needs the toolkit; headless code gets no context and draws nothing.
    if (!ui::HaveGui())
        return FALSE;
    Attach(new wxMemoryDC(), true, nullptr);
    return TRUE;
}

void CDC::DeleteDC()
{
    if (m_dc && m_owned)
    {
        // The bitmap is released from the memory DC before the DC is deleted.
        if (auto* mem = dynamic_cast<wxMemoryDC*>(m_dc))
            mem->SelectObject(wxNullBitmap);
        delete m_dc;
    }
    m_dc = nullptr;
    m_owned = false;
    m_bitmap = nullptr;
}

// Selecting only records the pointer, and it is applied at each draw call, so the object must
// outlive its use with this context.
CFont* CDC::SelectObject(CFont* font)
{
    CFont* old = m_font;
    m_font = font;
    return old;
}

CPen* CDC::SelectObject(CPen* pen)
{
    CPen* old = m_pen;
    m_pen = pen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    CBrush* old = m_brush;
    m_brush = brush;
    return old;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    CBitmap* old = m_bitmap;
    auto* mem = dynamic_cast<wxMemoryDC*>(m_dc);
    // On a context that is not a memory DC nothing is selected and nullptr is returned.
    if (!mem)
        return nullptr;
    // The previous bitmap is released first. A bitmap without a toolkit bitmap leaves the DC with
    // none selected.
    mem->SelectObject(wxNullBitmap);
    m_bitmap = bitmap;
    if (bitmap && bitmap->Wx())
        mem->SelectObject(*bitmap->Wx());
    return old;
}

COLORREF CDC::SetTextColor(COLORREF c)
{
    COLORREF old = m_textColour;
    m_textColour = c;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF c)
{
    COLORREF old = m_bkColour;
    m_bkColour = c;
    return old;
}

int CDC::SetBkMode(int mode)
{
    int old = m_bkMode;
    m_bkMode = mode;
    return old;
}

void CDC::ApplyPen()
{
    // No pen, a null pen or PS_NULL all draw no outline.
    if (!m_pen || m_pen->IsNull() || m_pen->m_style == PS_NULL)
        m_dc->SetPen(*wxTRANSPARENT_PEN);
    else
        m_dc->SetPen(wxPen(Col(m_pen->m_colour), m_pen->m_width));
}

void CDC::ApplyBrush()
{
    // Without a brush, shapes are filled white.
    if (!m_brush || m_brush->IsNull())
        m_dc->SetBrush(*wxWHITE_BRUSH);
    else
        m_dc->SetBrush(wxBrush(Col(m_brush->m_colour)));
}

void CDC::ApplyFont() const
{
    if (m_font && m_font->Wx())
        m_dc->SetFont(*m_font->Wx());
    else
    {
        // The same 8 pt fallback face as DefaultGuiFont, created once and kept.
        static CFont* system = []
        {
            auto* f = new CFont;
            f->CreatePointFont(80, "Tahoma");
            return f;
        }();
        if (system->Wx())
            m_dc->SetFont(*system->Wx());
    }
}

void CDC::FillSolidRect(const RECT& rc, COLORREF c)
{
    if (!m_dc || ui::IsRectEmpty(rc))
        return;
    // Drawn with no outline, so the fill covers exactly width by height pixels.
    m_dc->SetPen(*wxTRANSPARENT_PEN);
    m_dc->SetBrush(wxBrush(Col(c)));
    m_dc->DrawRectangle(rc.left, rc.top, RectWidth(rc), RectHeight(rc));
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF c)
{
    FillSolidRect(ui::MakeRect(x, y, x + w, y + h), c);
}

void CDC::FillRect(const RECT& rc, const CBrush* brush)
{
    if (brush && !brush->IsNull())
        FillSolidRect(rc, brush->m_colour);
}

void CDC::FrameRect(const RECT& rc, const CBrush* brush)
{
    if (!m_dc || !brush || brush->IsNull() || ui::IsRectEmpty(rc))
        return;
    // Four one-pixel strips on the inner edge: top, bottom, left, right. The corners are painted
    // twice.
    FillSolidRect(ui::MakeRect(rc.left, rc.top, rc.right, rc.top + 1), brush->m_colour);
    FillSolidRect(ui::MakeRect(rc.left, rc.bottom - 1, rc.right, rc.bottom), brush->m_colour);
    FillSolidRect(ui::MakeRect(rc.left, rc.top, rc.left + 1, rc.bottom), brush->m_colour);
    FillSolidRect(ui::MakeRect(rc.right - 1, rc.top, rc.right, rc.bottom), brush->m_colour);
}

void CDC::Rectangle(const RECT& rc)
{
    Rectangle(rc.left, rc.top, rc.right, rc.bottom);
}

void CDC::Rectangle(int l, int t, int r, int b)
{
    // An empty or inverted rectangle draws nothing.
    if (!m_dc || r <= l || b <= t)
        return;
    // Filled inside, outlined on the outer pixels, like the system rectangle.
    if (m_brush && !m_brush->IsNull())
        FillSolidRect(ui::MakeRect(l, t, r, b), m_brush->m_colour);
    // The outline is one pixel wide whatever the pen width.
    if (m_pen && !m_pen->IsNull() && m_pen->m_style != PS_NULL)
    {
        CBrush edge(m_pen->m_colour);
        FrameRect(ui::MakeRect(l, t, r, b), &edge);
    }
}

void CDC::RoundRect(const RECT& rc, int ew, int eh)
{
    if (!m_dc)
        return;
    ApplyPen();
    ApplyBrush();
    // The corner radius is half the smaller of the two ellipse dimensions.
    m_dc->DrawRoundedRectangle(rc.left, rc.top, RectWidth(rc), RectHeight(rc), std::min(ew, eh) / 2.0);
}

void CDC::Polygon(const POINT* pts, int count)
{
    if (!m_dc || !pts || count < 2)
        return;
    ApplyPen();
    ApplyBrush();
    std::vector<wxPoint> p;
    for (int i = 0; i < count; ++i)
        p.emplace_back(pts[i].x, pts[i].y);
    m_dc->DrawPolygon(count, p.data());
}

POINT CDC::MoveTo(int x, int y)
{
    POINT old = m_pos;
    m_pos.x = x;
    m_pos.y = y;
    return old;
}

void CDC::LineTo(int x, int y)
{
    // A line is drawn only with a visible pen, but the current position moves either way.
    if (m_dc && m_pen && !m_pen->IsNull() && m_pen->m_style != PS_NULL)
    {
        // The end point is not drawn. Axis-parallel lines are filled exactly.
        COLORREF c = m_pen->m_colour;
        int w = m_pen->m_width;
        // Example with width 1: from (10,5) to (20,5) fills x 10..19, leaving the end out; from
        // (20,5) to (10,5) fills 11..20. Thickness grows down for horizontal lines and right for
        // vertical ones.
        if (m_pos.y == y)
            FillSolidRect(
                ui::MakeRect(std::min<int>(m_pos.x, x + 1), y, std::max<int>(m_pos.x, x - 1) + 1, y + w), c);
        else if (m_pos.x == x)
            FillSolidRect(
                ui::MakeRect(x, std::min<int>(m_pos.y, y + 1), x + w, std::max<int>(m_pos.y, y - 1) + 1), c);
        else
        {
            ApplyPen();
            m_dc->DrawLine(m_pos.x, m_pos.y, x, y);
        }
    }
    m_pos.x = x;
    m_pos.y = y;
}

void CDC::GradientFillV(const RECT& rc, COLORREF top, COLORREF bottom)
{
    if (!m_dc || ui::IsRectEmpty(rc))
        return;
    int h = RectHeight(rc);
    for (int i = 0; i < h; ++i)
    {
        // Example: h=3 gives f = 0, 0.5, 1, so the first row is exactly top and the last exactly
        // bottom.
        double f = h > 1 ? double(i) / (h - 1) : 0;
        auto mix = [f](int a, int b) { return BYTE(std::lround(a + (b - a) * f)); };
        COLORREF c = RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                         mix(GetBValue(top), GetBValue(bottom)));
        FillSolidRect(ui::MakeRect(rc.left, rc.top + i, rc.right, rc.top + i + 1), c);
    }
}

void CDC::FillRgn(const CRgn* rgn, const CBrush* brush)
{
    if (!m_dc || !rgn || !rgn->Wx() || !brush || brush->IsNull())
        return;
    // Filled one rectangle at a time from the region's decomposition.
    for (wxRegionIterator it(*rgn->Wx()); it; ++it)
    {
        wxRect r = it.GetRect();
        FillSolidRect(ui::MakeRect(r.x, r.y, r.x + r.width, r.y + r.height), brush->m_colour);
    }
}

void CDC::FrameRgn(const CRgn* rgn, const CBrush* brush, int w, int h)
{
    if (!m_dc || !rgn || !rgn->Wx() || !brush || brush->IsNull() || w <= 0 || h <= 0)
        return;
    // The frame is the region minus the region shrunk by w, h (shifted copies intersected).
    wxRegion inner(*rgn->Wx());
    // A pixel stays inner only if the region still covers it after shifting by w or h in each
    // direction. Subtracting inner leaves a band w wide at the sides and h at the top and bottom.
    for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}})
    {
        wxRegion shifted(*rgn->Wx());
        shifted.Offset(dx, dy);
        inner.Intersect(shifted);
    }
    wxRegion frame(*rgn->Wx());
    frame.Subtract(inner);
    CRgn f;
    f.Assign(frame);
    FillRgn(&f, brush);
}

void CDC::Draw3dRect(const RECT& rc, COLORREF tl, COLORREF br)
{
    // Top and left take tl and stop one pixel short, so the bottom-right corner pixels take br
    // from the right and bottom strips.
    FillSolidRect(rc.left, rc.top, RectWidth(rc) - 1, 1, tl);
    FillSolidRect(rc.left, rc.top, 1, RectHeight(rc) - 1, tl);
    FillSolidRect(rc.right - 1, rc.top, 1, RectHeight(rc), br);
    FillSolidRect(rc.left, rc.bottom - 1, RectWidth(rc), 1, br);
}

void CDC::DrawEdge(const RECT& rc, UINT edge, UINT)
{
    RECT in = rc;
    ui::InflateRect(in, -1, -1);
    // Sunken puts the shadows on the top-left; any other edge value is drawn raised.
    if (edge == EDGE_SUNKEN)
    {
        Draw3dRect(rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        Draw3dRect(in, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    }
    else
    {
        Draw3dRect(rc, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        Draw3dRect(in, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    }
}

void CDC::DrawFocusRect(const RECT& rc)
{
    if (!m_dc)
        return;
    // Every second pixel along each side is set black.
    for (int x = rc.left; x < rc.right; x += 2)
    {
        FillSolidRect(x, rc.top, 1, 1, 0);
        FillSolidRect(x, rc.bottom - 1, 1, 1, 0);
    }
    for (int y = rc.top; y < rc.bottom; y += 2)
    {
        FillSolidRect(rc.left, y, 1, 1, 0);
        FillSolidRect(rc.right - 1, y, 1, 1, 0);
    }
}

BOOL CDC::DrawFrameControl(const RECT& rc, UINT type, UINT state)
{
    // Only DFC_BUTTON is drawn; other types return FALSE.
    if (!m_dc || type != DFC_BUTTON || ui::IsRectEmpty(rc))
        return FALSE;
    // Flat check button: a framed square, a tick when checked, greyed when inactive.
    bool inactive = (state & DFCS_INACTIVE) != 0;
    COLORREF frame = inactive ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNSHADOW);
    COLORREF fill = inactive ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
    COLORREF mark = inactive ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    FillSolidRect(rc, fill);
    CBrush fb(frame);
    FrameRect(rc, &fb);
    int w = RectWidth(rc), h = RectHeight(rc);
    // A checked three-state box shows a grey square inset by a quarter of each side.
    if ((state & DFCS_CHECKED) && (state & DFCS_BUTTON3STATE))
    {
        RECT box = ui::MakeRect(rc.left + w / 4, rc.top + h / 4, rc.right - w / 4, rc.bottom - h / 4);
        FillSolidRect(box, inactive ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_GRAYTEXT));
    }
    else if (state & DFCS_CHECKED)
    {
        // Tick: three columns thick, from the left third down to the bottom then up.
        int x0 = rc.left + w / 5, y0 = rc.top + h / 2 - 1;
        // Example: a 15x15 box at 0,0 gives x0=3, y0=6, x1=6, y1=9, x2=12. The stroke falls from
        // (3,6) to (6,9) and rises to (12,3), each column 3 px tall.
        int x1 = rc.left + w * 2 / 5, y1 = y0 + w / 5;
        int x2 = rc.right - w / 5;
        for (int x = x0; x <= x2; ++x)
        {
            int y = x <= x1 ? y0 + (x - x0) : y1 - (x - x1);
            FillSolidRect(x, y, 1, 3, mark);
        }
    }
    return TRUE;
}

int CDC::DrawText(std::string_view text, RECT* rc, UINT format)
{
    return DrawTextW(ui::Wx(text), rc, format);
}

int CDC::DrawTextW(const wxString& textIn, RECT* rc, UINT format)
{
    if (!m_dc || !rc)
        return 0;
    ApplyFont();
    wxString text = textIn;
    if (!(format & DT_NOPREFIX))
    {
        // "&x" marks a mnemonic (not drawn); "&&" is an ampersand.
        wxString out;
        for (size_t i = 0; i < text.length(); ++i)
        {
            // Example: "&File" draws "File" and "A&&B" draws "A&B"; a trailing & stays.
            if (text[i] == '&' && i + 1 < text.length())
                ++i;
            out += text[i];
        }
        text = out;
    }
    if (format & DT_SINGLELINE)
        text.Replace("\n", " ");
    wxCoord tw = 0, th = 0;
    m_dc->GetMultiLineTextExtent(text, &tw, &th);
    // Empty text takes the character height, so DT_CALCRECT still yields one line.
    if (th == 0)
        th = m_dc->GetCharHeight();
    int width = RectWidth(*rc);
    // The ellipsis is applied only when the text is wider than rc, and the extent is measured
    // again afterwards.
    if ((format & DT_END_ELLIPSIS) && tw > width)
    {
        text = wxControl::Ellipsize(text, *m_dc, wxELLIPSIZE_END, std::max(0, width));
        m_dc->GetMultiLineTextExtent(text, &tw, &th);
    }
    // DT_CALCRECT resizes rc from its top-left corner and draws nothing; it returns the text
    // height, as drawing does.
    if (format & DT_CALCRECT)
    {
        rc->right = rc->left + tw;
        rc->bottom = rc->top + th;
        return th;
    }
    int x = rc->left;
    // Example: width 100 and text 60 give x = left + 20.
    if (format & DT_CENTER)
        x = rc->left + (width - tw) / 2;
    else if (format & DT_RIGHT)
        x = rc->right - tw;
    int y = rc->top;
    // Vertical alignment applies only to single-line text.
    if (format & DT_SINGLELINE)
    {
        if (format & DT_VCENTER)
            y = rc->top + (RectHeight(*rc) - th) / 2;
        else if (format & DT_BOTTOM)
            y = rc->bottom - th;
    }
    m_dc->SetTextForeground(Col(m_textColour));
    if (m_bkMode == OPAQUE)
    {
        m_dc->SetBackgroundMode(wxBRUSHSTYLE_SOLID);
        m_dc->SetTextBackground(Col(m_bkColour));
    }
    else
        m_dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // Text never spills out of its rectangle.
    wxRect clip(rc->left, rc->top, width, RectHeight(*rc));
    // The text rectangle is intersected with any clip box set through SelectClipRgn or
    // IntersectClipRect.
    if (m_hasClip)
        clip.Intersect(wxRect(m_clip.left, m_clip.top, RectWidth(m_clip), RectHeight(m_clip)));
    m_dc->SetClippingRegion(clip);
    m_dc->DrawText(text, x, y);
    m_dc->DestroyClippingRegion();
    // DestroyClippingRegion dropped the stored clip too, so it is set again here as its bounding
    // box.
    if (m_hasClip)
        m_dc->SetClippingRegion(m_clip.left, m_clip.top, RectWidth(m_clip), RectHeight(m_clip));
    return th;
}

void CDC::TextOut(int x, int y, std::string_view text)
{
    if (!m_dc)
        return;
    ApplyFont();
    m_dc->SetTextForeground(Col(m_textColour));
    m_dc->SetBackgroundMode(m_bkMode == OPAQUE ? wxBRUSHSTYLE_SOLID : wxBRUSHSTYLE_TRANSPARENT);
    m_dc->SetTextBackground(Col(m_bkColour));
    // No clip is applied, unlike DrawText.
    m_dc->DrawText(ui::Wx(text), x, y);
}

SIZE CDC::GetTextExtent(std::string_view text) const
{
    return GetTextExtentW(ui::Wx(text));
}

SIZE CDC::GetTextExtentW(const wxString& text) const
{
    SIZE s;
    if (!m_dc)
        return s;
    ApplyFont();
    wxCoord w = 0, h = 0;
    m_dc->GetTextExtent(text, &w, &h);
    s.cx = w;
    // A zero height is replaced by the character height.
    s.cy = h ? h : m_dc->GetCharHeight();
    return s;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (!m_dc || !tm)
        return FALSE;
    ApplyFont();
    wxFontMetrics fm = m_dc->GetFontMetrics();
    tm->tmHeight = fm.height;
    tm->tmAscent = fm.ascent;
    tm->tmDescent = fm.descent;
    tm->tmInternalLeading = fm.internalLeading;
    tm->tmExternalLeading = fm.externalLeading;
    tm->tmAveCharWidth = fm.averageWidth;
    // The width of "W" stands for the widest character.
    tm->tmMaxCharWidth = m_dc->GetTextExtent("W").x;
    tm->tmWeight = m_font && m_font->Wx() ? m_font->Wx()->GetNumericWeight() : 400;
    tm->tmPitchAndFamily = TMPF_TRUETYPE; // every font of the layer is an outline font
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD)
{
    if (!m_dc || !src || !src->m_dc || w <= 0 || h <= 0)
        return FALSE;
    // The raster operation argument is ignored; the result is always a plain copy.
    return m_dc->Blit(x, y, w, h, src->m_dc, sx, sy);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD)
{
    if (!m_dc || !src || !src->m_dc || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    return m_dc->StretchBlit(x, y, w, h, src->m_dc, sx, sy, sw, sh);
}

void CDC::DrawBitmap(const CBitmap& bmp, int x, int y)
{
    if (m_dc && bmp.Wx())
        m_dc->DrawBitmap(*bmp.Wx(), x, y);
}

int CDC::SelectClipRgn(const CRgn* rgn)
{
    if (!m_dc)
        return RGN_ERROR;
    // A null region clears the clip and returns SIMPLEREGION.
    m_dc->DestroyClippingRegion();
    m_hasClip = false;
    if (rgn && rgn->Wx())
    {
        m_dc->SetDeviceClippingRegion(*rgn->Wx());
        wxRect b = rgn->Wx()->GetBox();
        m_clip = ui::MakeRect(b.x, b.y, b.x + b.width, b.y + b.height);
        // Only the bounding box is remembered, for DrawText and IntersectClipRect.
        m_hasClip = true;
        return COMPLEXREGION;
    }
    return SIMPLEREGION;
}

int CDC::IntersectClipRect(const RECT& rc)
{
    if (!m_dc)
        return RGN_ERROR;
    RECT r = rc;
    // The rectangle is narrowed to the current clip box; an empty intersection clips everything.
    if (m_hasClip)
    {
        r.left = std::max(r.left, m_clip.left);
        r.top = std::max(r.top, m_clip.top);
        r.right = std::min(r.right, m_clip.right);
        r.bottom = std::min(r.bottom, m_clip.bottom);
    }
    m_dc->DestroyClippingRegion();
    m_dc->SetClippingRegion(r.left, r.top, std::max(0, RectWidth(r)), std::max(0, RectHeight(r)));
    m_clip = r;
    m_hasClip = true;
    return SIMPLEREGION;
}

int CDC::GetClipBox(RECT* rc) const
{
    if (!m_dc || !rc)
        return RGN_ERROR;
    // With no clip set, the box is the whole context size.
    if (m_hasClip)
        *rc = m_clip;
    else
    {
        wxSize s = m_dc->GetSize();
        *rc = ui::MakeRect(0, 0, s.x, s.y);
    }
    return ui::IsRectEmpty(*rc) ? NULLREGION : SIMPLEREGION;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    // The bitmap is taken out of the memory DC while it is read, then selected again.
    if (m_bitmap)
    {
        auto* mem = dynamic_cast<wxMemoryDC*>(m_dc);
        mem->SelectObject(wxNullBitmap);
        COLORREF c = m_bitmap->GetPixel(x, y);
        mem->SelectObject(*m_bitmap->Wx());
        return c;
    }
    return CLR_NONE;
}

// --- window contexts -------------------------------------------------------

CPaintDC::CPaintDC(CWnd* wnd)
{
    if (!wnd)
        return;
    // The back buffer is made once at the client size and filled with the button face colour; a
    // later change of size is not followed here, unlike in CClientDC.
    CBitmap* back = wnd->BackBuffer();
    if (!back->Wx())
    {
        RECT rc;
        wnd->GetClientRect(&rc);
        back->CreateBitmap(std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom),
                           GetSysColor(COLOR_BTNFACE));
    }
    auto* mem = new wxMemoryDC();
    Attach(mem, true, wnd);
    SelectObject(back);
    // Text uses the window's font unless the caller selects another.
    m_font = wnd->GetFont();
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd)
{
    if (!wnd)
        return;
    CBitmap* back = wnd->BackBuffer();
    RECT rc;
    wnd->GetClientRect(&rc);
    SIZE s = back->GetSize();
    // A buffer of a different size is recreated, which discards its contents.
    if (!back->Wx() || s.cx != rc.right || s.cy != rc.bottom)
        back->CreateBitmap(std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom),
                           GetSysColor(COLOR_BTNFACE));
    Attach(new wxMemoryDC(), true, wnd);
    SelectObject(back);
    m_font = wnd->GetFont();
}

CClientDC::~CClientDC()
{
    // Invalidated without erasing, so what was drawn through this context reaches the screen on
    // the next paint.
    if (m_window)
        m_window->Invalidate(FALSE);
}

namespace ui
{
void BlitMasked(CDC* dst, const RECT& rc, const CBitmap& picture, const CBitmap& mask, bool stretch)
{
    if (!dst || !dst->Wx() || !picture.Wx() || !mask.Wx() || IsRectEmpty(rc))
        return;
    int w = RectWidth(rc), h = RectHeight(rc);
    wxImage pic = picture.Wx()->ConvertToImage();
    wxImage msk = mask.Wx()->ConvertToImage();
    if (stretch)
    {
        // With stretch set, both images are scaled to the target; without it they are clipped to
        // rc.
        pic.Rescale(w, h);
        msk.Rescale(w, h);
    }
    // The destination shows through wherever the mask is white: the same
    // visible result as XOR picture, AND mask, XOR picture.
    wxImage out(w, h);
    out.SetAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Pixels outside the picture or mask count as white, so the destination shows there.
            bool inside =
                x < pic.GetWidth() && y < pic.GetHeight() && x < msk.GetWidth() && y < msk.GetHeight();
            bool white =
                !inside || (msk.GetRed(x, y) == 255 && msk.GetGreen(x, y) == 255 && msk.GetBlue(x, y) == 255);
            if (inside)
                out.SetRGB(x, y, pic.GetRed(x, y), pic.GetGreen(x, y), pic.GetBlue(x, y));
            out.SetAlpha(x, y, white ? 0 : 255);
        }
    // Drawn with its alpha channel, so transparent pixels leave the destination untouched.
    dst->Wx()->DrawBitmap(wxBitmap(out, 32), rc.left, rc.top, true);
}
} // namespace ui
