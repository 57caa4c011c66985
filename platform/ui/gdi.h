#pragma once
// Device-context subset over wx drawing: fonts, pens, brushes, bitmaps,
// regions, and text with the Windows text formats. Colours are 0x00BBGGRR.
#include "platform/base/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxDC;
class wxMemoryDC;
class wxBitmap;
class wxFont;
class wxRegion;
class wxString;
class wxImage;
class CWnd;
class CDC;
class CFont;

constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;

// System colour indices.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
              COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
              COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
              COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19,
              COLOR_BTNHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
              COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
              COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30;
// The layer's fixed system colours (the classic light scheme), so drawings are reproducible.
COLORREF GetSysColor(int index);

// Text formats.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
               DT_BOTTOM = 0x8, DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
               DT_END_ELLIPSIS = 0x8000;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int FW_NORMAL = 400, FW_BOLD = 700;
constexpr int PS_SOLID = 0, PS_NULL = 5;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, RGN_ERROR = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
// Edges and frame controls.
constexpr UINT EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, BF_RECT = 0xF;
constexpr UINT DFC_BUTTON = 4, DFCS_BUTTONCHECK = 0x0, DFCS_BUTTON3STATE = 0x8, DFCS_INACTIVE = 0x100,
               DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000;

struct LOGFONT
{
    LONG lfHeight = 0; // <0: character height in pixels; >0: cell height
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = FW_NORMAL;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

struct TEXTMETRIC
{
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    BYTE tmPitchAndFamily = 0; // 0x04: TrueType
};
constexpr BYTE TMPF_TRUETYPE = 0x04;

namespace ui
{
// wx text from the system's CP1251 text, and back.
wxString Wx(std::string_view cp1251);
std::string FromWx(const wxString& s);
// Face names of the system ("Tahoma") resolved to a font file registered with
// fontconfig; returns false when the file cannot be added.
bool RegisterFontFile(const std::string& utf8Path, const std::string& faceAlias);
std::string ResolveFace(std::string_view face);
// The face itself when fontconfig holds a family of that name (or it was
// registered above), else the family fontconfig matches for the generic
// name ("monospace", "sans-serif"); empty when it matches none.
std::string InstalledFaceOr(std::string_view face, std::string_view generic);
// The fonts the program folder ships ("tahoma.ttf" as Tahoma, "arial.ttf" as
// Arial), registered at start; returns how many were added.
int RegisterProgramFonts();
// The default font of controls that are given none (Tahoma, 8 points).
CFont* DefaultGuiFont();
} // namespace ui

class CGdiObject
{
public:
    virtual ~CGdiObject() = default;
    virtual bool IsNull() const = 0;
    virtual void DeleteObject() = 0;
};

class CFont : public CGdiObject
{
public:
    CFont();
    ~CFont() override;
    BOOL CreateFontIndirect(const LOGFONT& lf);
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, const char* face);
    // Point size in tenths of a point at 96 dpi.
    BOOL CreatePointFont(int pointSizeTenths, const char* face);
    int GetLogFont(LOGFONT* lf) const;
    bool IsNull() const override { return !m_font; }
    void DeleteObject() override;
    const wxFont* Wx() const { return m_font.get(); }

private:
    std::unique_ptr<wxFont> m_font;
    LOGFONT m_lf;
};

class CPen : public CGdiObject
{
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour);
    bool IsNull() const override { return !m_valid; }
    void DeleteObject() override { m_valid = false; }
    int m_style = PS_SOLID;
    int m_width = 1;
    COLORREF m_colour = 0;

private:
    bool m_valid = false;
};

class CBrush : public CGdiObject
{
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateSysColorBrush(int index) { return CreateSolidBrush(GetSysColor(index)); }
    bool IsNull() const override { return !m_valid; }
    void DeleteObject() override { m_valid = false; }
    COLORREF m_colour = 0;

private:
    bool m_valid = false;
};

class CBitmap : public CGdiObject
{
public:
    CBitmap();
    ~CBitmap() override;
    BOOL CreateBitmap(int width, int height, COLORREF fill = 0xFFFFFF);
    // New bitmaps are filled on their drawing surface; false: through an
    // image that the first drawing converts, the earlier way (also from the
    // start when TARVIX_BITMAPS_THROUGH_IMAGE is set, for comparisons).
    static bool fillOnSurface;
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height)
    {
        (void)dc;
        return CreateBitmap(width, height);
    }
    // Bitmap resources are registered by id (see ui::RegisterBitmapResource).
    BOOL LoadBitmap(UINT resourceId);
    BOOL FromImage(const wxImage& image);
    // Rows of 32-bit pixels, bytes blue, green, red, unused (the layout of a
    // GL read-back): copied in one pass into the bitmap's own drawing surface,
    // which a bitmap of the same size not shared with another keeps.
    BOOL FromBgra(const std::uint8_t* bgra, int width, int height);
    // The same through a per-pixel conversion into an image, then a new bitmap.
    BOOL FromBgraThroughImage(const std::uint8_t* bgra, int width, int height);
    SIZE GetSize() const;
    bool IsNull() const override { return !m_bitmap; }
    void DeleteObject() override;
    wxBitmap* Wx() const { return m_bitmap.get(); }
    // Pixel read back (0x00BBGGRR); -1 outside.
    COLORREF GetPixel(int x, int y) const;
    bool SavePng(const std::string& utf8Path) const;

private:
    std::unique_ptr<wxBitmap> m_bitmap;
};

class CRgn : public CGdiObject
{
public:
    CRgn();
    ~CRgn() override;
    BOOL CreateRectRgn(int l, int t, int r, int b);
    BOOL CreateRectRgnIndirect(const RECT& rc) { return CreateRectRgn(rc.left, rc.top, rc.right, rc.bottom); }
    BOOL CreatePolygonRgn(const POINT* pts, int count);
    BOOL CreateRoundRectRgn(int l, int t, int r, int b, int ellipseW, int ellipseH);
    // dest = a op b; returns the region kind.
    int CombineRgn(const CRgn* a, const CRgn* b, int op);
    BOOL PtInRegion(int x, int y) const;
    int GetRgnBox(RECT* rc) const;
    void OffsetRgn(int dx, int dy);
    bool IsNull() const override { return !m_region; }
    void DeleteObject() override;
    const wxRegion* Wx() const { return m_region.get(); }
    void Assign(const wxRegion& r);

private:
    std::unique_ptr<wxRegion> m_region;
};

class CDC
{
public:
    CDC();
    virtual ~CDC();
    // Memory context with no bitmap; select a CBitmap to draw into it.
    BOOL CreateCompatibleDC(CDC* other);
    void DeleteDC();
    bool IsValid() const { return m_dc != nullptr; }

    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CBitmap* SelectObject(CBitmap* bitmap);
    CFont* GetCurrentFont() const { return m_font; }
    CBitmap* GetCurrentBitmap() const { return m_bitmap; }

    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return m_textColour; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return m_bkColour; }
    int SetBkMode(int mode);
    int GetBkMode() const { return m_bkMode; }

    void FillSolidRect(const RECT& rc, COLORREF c);
    void FillSolidRect(int x, int y, int w, int h, COLORREF c);
    void FillRect(const RECT& rc, const CBrush* brush);
    void FrameRect(const RECT& rc, const CBrush* brush);
    // Current pen outline, current brush fill.
    void Rectangle(const RECT& rc);
    void Rectangle(int l, int t, int r, int b);
    void RoundRect(const RECT& rc, int ew, int eh);
    void Polygon(const POINT* pts, int count);
    POINT MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Vertical two-colour gradient over the rectangle.
    void GradientFillV(const RECT& rc, COLORREF top, COLORREF bottom);
    void FillRgn(const CRgn* rgn, const CBrush* brush);
    void FrameRgn(const CRgn* rgn, const CBrush* brush, int w, int h);
    void Draw3dRect(const RECT& rc, COLORREF topLeft, COLORREF bottomRight);
    void DrawEdge(const RECT& rc, UINT edge, UINT flags);
    void DrawFocusRect(const RECT& rc);
    BOOL DrawFrameControl(const RECT& rc, UINT type, UINT state);

    // Text in CP1251. DrawText returns the text height; with DT_CALCRECT the
    // rectangle is set to the text's extent and nothing is drawn.
    int DrawText(std::string_view text, RECT* rc, UINT format);
    // Same with text already in wx form (Unicode runs of the HTML drawing).
    int DrawTextW(const wxString& text, RECT* rc, UINT format);
    void TextOut(int x, int y, std::string_view text);
    SIZE GetTextExtent(std::string_view text) const;
    SIZE GetTextExtentW(const wxString& text) const;
    BOOL GetTextMetrics(TEXTMETRIC* tm) const;

    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop = SRCCOPY);
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh,
                    DWORD rop = SRCCOPY);
    void DrawBitmap(const CBitmap& bmp, int x, int y);

    int SelectClipRgn(const CRgn* rgn);
    int IntersectClipRect(const RECT& rc);
    int GetClipBox(RECT* rc) const;
    COLORREF GetPixel(int x, int y) const;

    // The window the context draws into (paint and client contexts), or none.
    CWnd* GetWindow() const { return m_window; }
    wxDC* Wx() const { return m_dc; }

protected:
    void Attach(wxDC* dc, bool owned, CWnd* window);
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont() const;

    wxDC* m_dc = nullptr;
    bool m_owned = false;
    CWnd* m_window = nullptr;
    CFont* m_font = nullptr;
    CPen* m_pen = nullptr;
    CBrush* m_brush = nullptr;
    CBitmap* m_bitmap = nullptr;
    COLORREF m_textColour = 0;
    COLORREF m_bkColour = 0xFFFFFF;
    int m_bkMode = OPAQUE;
    POINT m_pos;
    RECT m_clip;
    bool m_hasClip = false;
};

// Paint context of a window during WM_PAINT.
class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

private:
    bool m_tempBitmap = false;
};

// Drawing into a window outside WM_PAINT goes to its back buffer, shown at the next paint.
class CClientDC : public CDC
{
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;
};

namespace ui
{
// Bitmap resources of the program by id.
void RegisterBitmapResource(UINT id, const wxImage& image);
bool HasBitmapResource(UINT id);
// Rectangle helpers.
inline RECT MakeRect(int l, int t, int r, int b)
{
    RECT rc;
    rc.left = l;
    rc.top = t;
    rc.right = r;
    rc.bottom = b;
    return rc;
}
inline bool IsRectEmpty(const RECT& rc)
{
    return rc.left >= rc.right || rc.top >= rc.bottom;
}
inline void InflateRect(RECT& rc, int dx, int dy)
{
    rc.left -= dx;
    rc.top -= dy;
    rc.right += dx;
    rc.bottom += dy;
}
inline void OffsetRect(RECT& rc, int dx, int dy)
{
    rc.left += dx;
    rc.right += dx;
    rc.top += dy;
    rc.bottom += dy;
}
// Copy with the mask: where the mask is white the destination shows through.
void BlitMasked(CDC* dst, const RECT& rc, const CBitmap& picture, const CBitmap& mask, bool stretch);
} // namespace ui
