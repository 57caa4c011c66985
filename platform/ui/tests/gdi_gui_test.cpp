/*
 * Draws with the GDI-style wrappers into memory bitmaps and checks the resulting pixels: regions,
 * shapes, lines, gradients, text measurement and layout, masked blits, clipping and font creation.
 * Canvas pairs a memory CDC with a selected CBitmap prefilled with a colour; Image() turns the
 * bitmap into a wxImage whose pixels At reads back as COLORREF. One test toggles the static
 * CBitmap::fillOnSurface flag and requires byte-identical output, both for Canvas drawings and for
 * a Host window snapshot taken with Shot. The last test checks how ui::InstalledFaceOr handles an
 * unknown face.
 */
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tests/uitest.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>

using namespace uitest;

namespace
{
// Memory context with its own bitmap, prefilled with fill (white by default), for pixel-level
// checks.
struct Canvas
{
    CDC dc;
    CBitmap bmp;
    Canvas(int w, int h, COLORREF fill = 0xFFFFFF)
    {
        Start();
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_TRUE(bmp.CreateBitmap(w, h, fill));
        dc.SelectObject(&bmp);
    }
    wxImage Image()
    {
        // The bitmap is deselected for the conversion and reselected afterwards, so later drawing
        // on dc still lands in bmp.
        dc.SelectObject(static_cast<CBitmap*>(nullptr));
        wxImage img = bmp.Wx()->ConvertToImage();
        dc.SelectObject(&bmp);
        return img;
    }
    // Packs the image's channels with RGB so results compare directly against RGB() and COLORREF
    // literals.
    static COLORREF At(const wxImage& img, int x, int y)
    {
        return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
    }
};
} // namespace

TEST(Regions, CombineHitTestAndBox)
{
    Start();
    CRgn a, b, c, u, d;
    a.CreateRectRgn(0, 0, 10, 10);
    POINT tri[3] = {{20, 0}, {30, 0}, {20, 10}};
    b.CreatePolygonRgn(tri, 3);
    u.CreateRectRgn(0, 0, 0, 0);
    // The union is the 10x10 square plus the triangle (20,0),(30,0),(20,10); (29,9) lies beyond
    // the hypotenuse, since 29 + 9 exceeds 30, and the bounding box spans x 0 to 30.
    EXPECT_NE(u.CombineRgn(&a, &b, RGN_OR), RGN_ERROR);
    EXPECT_TRUE(u.PtInRegion(5, 5));
    EXPECT_TRUE(u.PtInRegion(21, 1));
    EXPECT_FALSE(u.PtInRegion(29, 9)) << "outside the triangle";
    RECT box;
    u.GetRgnBox(&box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 30);
    c.CreateRectRgn(0, 0, 5, 10);
    d.CreateRectRgn(0, 0, 0, 0);
    // Subtracting the 0..5 strip of c leaves only x 5..10 of a.
    d.CombineRgn(&a, &c, RGN_DIFF);
    EXPECT_FALSE(d.PtInRegion(2, 2));
    EXPECT_TRUE(d.PtInRegion(7, 2));
    CRgn round;
    round.CreateRoundRectRgn(0, 0, 40, 20, 16, 16);
    EXPECT_FALSE(round.PtInRegion(0, 0)) << "corners are cut";
    EXPECT_TRUE(round.PtInRegion(20, 10));
    EXPECT_TRUE(round.PtInRegion(1, 10));
    CRgn bad;
    POINT two[2] = {{0, 0}, {1, 1}};
    // Two points make no polygon, so creation fails; a null source makes CombineRgn report
    // RGN_ERROR.
    EXPECT_FALSE(bad.CreatePolygonRgn(two, 2));
    EXPECT_EQ(d.CombineRgn(&a, nullptr, RGN_OR), RGN_ERROR);
}

TEST(DeviceContext, RectanglesLinesAndGradientsLandOnTheirPixels)
{
    Canvas cv(40, 30);
    CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
    CBrush brush(RGB(0, 0, 255));
    cv.dc.SelectObject(&pen);
    cv.dc.SelectObject(&brush);
    // With outline 2..11 and exclusive right and bottom, pixel 11 is red, 6 is blue fill and 12 is
    // untouched white.
    cv.dc.Rectangle(ui::MakeRect(2, 2, 12, 12));
    cv.dc.MoveTo(0, 20);
    cv.dc.LineTo(10, 20);
    // The vertical gradient starts black on row 0 and reaches the end colour exactly on row 9, the
    // last row of the 0..10 span.
    cv.dc.GradientFillV(ui::MakeRect(20, 0, 30, 10), RGB(0, 0, 0), RGB(0, 200, 0));
    wxImage img = cv.Image();
    EXPECT_EQ(Canvas::At(img, 2, 2), COLORREF(RGB(255, 0, 0))) << "outline";
    EXPECT_EQ(Canvas::At(img, 11, 11), COLORREF(RGB(255, 0, 0)));
    EXPECT_EQ(Canvas::At(img, 6, 6), COLORREF(RGB(0, 0, 255))) << "fill";
    EXPECT_EQ(Canvas::At(img, 12, 12), COLORREF(0xFFFFFF)) << "right and bottom are exclusive";
    EXPECT_EQ(Canvas::At(img, 9, 20), COLORREF(RGB(255, 0, 0)));
    EXPECT_EQ(Canvas::At(img, 10, 20), COLORREF(0xFFFFFF)) << "a line leaves out its end point";
    EXPECT_EQ(Canvas::At(img, 25, 0), COLORREF(0));
    EXPECT_EQ(Canvas::At(img, 25, 9), COLORREF(RGB(0, 200, 0)));
}

// A bitmap filled on its drawing surface draws the same pixels as one made
// through an image, in a memory context and as a window's back buffer.
TEST(DeviceContext, BitmapsFilledOnTheSurfaceDrawAsThroughAnImage)
{
    Start();
    auto same = [](const wxImage& a, const wxImage& b)
    {
        return a.GetSize() == b.GetSize() &&
               std::memcmp(a.GetData(), b.GetData(), std::size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
    };
    struct Case
    {
        int w, h;
        COLORREF fill;
    };
    for (const Case c : {Case{1, 1, RGB(1, 2, 3)}, Case{37, 23, RGB(255, 0, 128)}, Case{120, 40, 0xFFFFFF}})
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        wxImage drawn[2];
        for (const bool onSurface : {false, true})
        {
            // Each case is drawn once with the flag off and once on; drawn is indexed by the bool,
            // so slot 0 holds the off result.
            CBitmap::fillOnSurface = onSurface;
            Canvas cv(c.w, c.h, c.fill);
            EXPECT_EQ(Canvas::At(cv.Image(), c.w - 1, c.h - 1), c.fill);
            CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
            CBrush brush(RGB(0, 0, 255));
            cv.dc.SelectObject(&pen);
            cv.dc.SelectObject(&brush);
            cv.dc.Rectangle(ui::MakeRect(2, 2, 12, 12));
            cv.dc.GradientFillV(ui::MakeRect(14, 0, 30, 20), RGB(0, 0, 0), RGB(0, 200, 0));
            CFont font;
            font.CreatePointFont(90, "Tahoma");
            cv.dc.SelectObject(&font);
            cv.dc.SetBkMode(TRANSPARENT);
            RECT text = ui::MakeRect(0, 0, c.w, c.h);
            cv.dc.DrawText("Город", &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            drawn[onSurface] = cv.Image();
        }
        EXPECT_TRUE(same(drawn[0], drawn[1]));
    }
    // A window's back buffer, made in its face colour, with a control over it.
    wxImage windows[2];
    for (const bool onSurface : {false, true})
    {
        CBitmap::fillOnSurface = onSurface;
        Host host(90, 50);
        CStatic label;
        ASSERT_TRUE(label.Create("Да", WS_CHILD | WS_VISIBLE, ui::MakeRect(10, 10, 70, 35), &host, 1));
        // The window image is loaded back from the PNG path Shot returns.
        windows[onSurface] = wxImage(wxString::FromUTF8(Shot(&host, "bitmap_fill.png")), wxBITMAP_TYPE_PNG);
    }
    // The flag is static and shared by later tests, so it is left at true.
    CBitmap::fillOnSurface = true;
    EXPECT_TRUE(same(windows[0], windows[1]));
    // Pixel (2,2) lies outside the label at (10,10), so it shows the back buffer's face colour.
    EXPECT_EQ(Canvas::At(windows[1], 2, 2), GetSysColor(COLOR_BTNFACE));
}

TEST(DeviceContext, TextFormatsMeasureAlignAndCut)
{
    Canvas cv(200, 40);
    CFont font;
    font.CreatePointFont(90, "Tahoma");
    cv.dc.SelectObject(&font);
    SIZE s = cv.dc.GetTextExtent("Город");
    EXPECT_GT(s.cx, 20);
    EXPECT_GT(s.cy, 8);
    RECT calc = ui::MakeRect(10, 5, 10, 5);
    int h = cv.dc.DrawText("Город", &calc, DT_CALCRECT | DT_SINGLELINE);
    // DT_CALCRECT must yield the same width as GetTextExtent, and DrawText's return value must
    // equal the computed height.
    EXPECT_EQ(calc.right - calc.left, s.cx);
    EXPECT_EQ(h, calc.bottom - calc.top);
    TEXTMETRIC tm;
    ASSERT_TRUE(cv.dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);

    // Centred both ways: the ink is around the middle of the rectangle.
    cv.dc.SetTextColor(0);
    cv.dc.SetBkMode(TRANSPARENT);
    RECT rc = ui::MakeRect(0, 0, 200, 40);
    cv.dc.DrawText("ООО", &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    wxImage img = cv.Image();
    // Bounding box of dark ink (red below 128) on the white canvas; the assert below fails if no
    // ink was drawn.
    int minX = 200, maxX = -1, minY = 40, maxY = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (img.GetRed(x, y) < 128)
            {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    // The midpoint of the ink must sit within 3 pixels of x 100 and 4 of y 20, the centre of the
    // 200x40 rectangle.
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 3);
    EXPECT_NEAR((minY + maxY) / 2.0, 20, 4);

    // "&" marks a mnemonic unless DT_NOPREFIX; the ellipsis cuts to the width.
    RECT a = ui::MakeRect(0, 0, 0, 0), b = a;
    cv.dc.DrawText("&Файл", &a, DT_CALCRECT | DT_SINGLELINE);
    cv.dc.DrawText("&Файл", &b, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // Without DT_NOPREFIX the "&" is not drawn, so that measurement is narrower.
    EXPECT_LT(a.right, b.right);
    RECT cut = ui::MakeRect(0, 0, 40, 20);
    cv.dc.DrawText("Очень длинная строка текста", &cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    // With DT_END_ELLIPSIS the computed width stays within the 40-pixel rectangle.
    EXPECT_LE(cut.right, 40);
}

TEST(DeviceContext, MaskedCopyAndClipKeepTheBackground)
{
    Canvas cv(20, 20, RGB(0, 255, 0));
    wxImage pic(10, 10), mask(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            pic.SetRGB(x, y, 255, 0, 0);
            bool white = x < 5;
            // The mask is white for x < 5 and black for the rest, while the picture is solid red.
            mask.SetRGB(x, y, white ? 255 : 0, white ? 255 : 0, white ? 255 : 0);
        }
    CBitmap p, m;
    ASSERT_TRUE(p.FromImage(pic));
    ASSERT_TRUE(m.FromImage(mask));
    // White mask columns keep the green background and black ones take the red picture, as the
    // checks at (2,5) and (7,5) show.
    ui::BlitMasked(&cv.dc, ui::MakeRect(0, 0, 10, 10), p, m, false);
    CRgn clip;
    clip.CreateRectRgn(10, 10, 15, 15);
    // The blue fill covers the whole canvas but lands only inside 10..15 while this clip is
    // selected; selecting nullptr then removes the clip.
    cv.dc.SelectClipRgn(&clip);
    cv.dc.FillSolidRect(ui::MakeRect(0, 0, 20, 20), RGB(0, 0, 255));
    cv.dc.SelectClipRgn(nullptr);
    wxImage img = cv.Image();
    EXPECT_EQ(Canvas::At(img, 2, 5), COLORREF(RGB(0, 255, 0))) << "white mask: background shows";
    EXPECT_EQ(Canvas::At(img, 7, 5), COLORREF(RGB(255, 0, 0)));
    EXPECT_EQ(Canvas::At(img, 12, 12), COLORREF(RGB(0, 0, 255))) << "inside the clip";
    EXPECT_EQ(Canvas::At(img, 17, 17), COLORREF(RGB(0, 255, 0))) << "outside the clip";
}

TEST(DeviceContext, PositiveFontHeightsAreCellHeights)
{
    Canvas cv(200, 40);
    for (LONG h : {LONG(12), LONG(16), LONG(20), LONG(32)})
    {
        LOGFONT lf;
        std::strcpy(lf.lfFaceName, "Tahoma");
        lf.lfHeight = h;
        CFont cell;
        ASSERT_TRUE(cell.CreateFontIndirect(lf)) << h;
        cv.dc.SelectObject(&cell);
        TEXTMETRIC tm;
        ASSERT_TRUE(cv.dc.GetTextMetrics(&tm));
        // A positive lfHeight is the cell height, so tmHeight must come within 1 of it.
        EXPECT_NEAR(tm.tmHeight, h, 1) << h;
        // Deselects the font before cell is destroyed at the end of the iteration.
        cv.dc.SelectObject(static_cast<CFont*>(nullptr));
    }
}

TEST(DeviceContext, AbsurdFontHeightsStillMakeAFont)
{
    Canvas cv(200, 40);
    // Extremes including the lowest and highest LONG must still create a font whose text height is
    // above 1000 and at most 32768.
    for (LONG h : {LONG(-2147483647 - 1), LONG(2147483647), LONG(1000000000), LONG(-1000000)})
    {
        LOGFONT lf;
        lf.lfHeight = h;
        CFont f;
        ASSERT_TRUE(f.CreateFontIndirect(lf)) << h;
        cv.dc.SelectObject(&f);
        SIZE s = cv.dc.GetTextExtent("x");
        EXPECT_GT(s.cy, 1000) << h;
        EXPECT_LE(s.cy, 2 * 16384) << h;
        cv.dc.SelectObject(static_cast<CFont*>(nullptr));
    }
}

TEST(Fonts, AMissingFaceBecomesTheGenericFamily)
{
    // An unknown face resolves to a non-empty face other than the requested one.
    const std::string mono = ui::InstalledFaceOr("No Such Face Qx", "monospace");
    ASSERT_FALSE(mono.empty());
    EXPECT_NE(mono, "No Such Face Qx");
    // A face fontconfig holds stays itself, the registered aliases too.
    EXPECT_EQ(ui::InstalledFaceOr(mono, "sans-serif"), mono);
    EXPECT_EQ(ui::InstalledFaceOr("Tahoma", "monospace"), "Tahoma");
    // The generic family is what it says: narrow and wide letters alike.
    Canvas cv(200, 40);
    CFont f;
    ASSERT_TRUE(f.CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, mono.c_str()));
    cv.dc.SelectObject(&f);
    // Equal widths for "iiii" and "WWWW" show that the resolved face is monospaced.
    EXPECT_EQ(cv.dc.GetTextExtent("iiii").cx, cv.dc.GetTextExtent("WWWW").cx);
    cv.dc.SelectObject(static_cast<CFont*>(nullptr));
}
