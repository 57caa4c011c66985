/*
 * Draws the program's own button and dialog pictures in code and registers each one as a bitmap
 * resource under a numeric id. Every picture goes through Paint, which fills the background row by
 * row and then runs a drawing callback on an anti-aliased graphics context. The row colours come
 * from BandAt or StripAt, or from a flat colour, so that a button's corners blend into the strip
 * it sits on. The builders for each kind of button loop over their states and register one image
 * per state. RegisterProgramBitmaps calls every builder once, and only when a GUI is present.
 */
#include "controls/ProgramBitmaps.h"

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

#include <wx/bitmap.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
struct Rgb
{
    int r, g, b;
};

// Interpolates each channel linearly from a (t = 0) to b (t = 1) and rounds it. For example,
// Mix(kBandTop, kBandBottom, 0.5) gives {192, 56, 56}, because 217 - 25.5 rounds to 192 and 89 -
// 33.5 rounds to 56.
Rgb Mix(Rgb a, Rgb b, double t)
{
    return Rgb{int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
               int(std::lround(a.b + (b.b - a.b) * t))};
}

// Each channel is cast to unsigned char, so callers keep values in 0..255. Mix does this whenever
// its inputs are in range.
wxColour Wx(Rgb c, int alpha = 255)
{
    return wxColour((unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b, (unsigned char)alpha);
}

// Splits a COLORREF into its red, green and blue channels with the Windows channel macros.
Rgb FromRef(COLORREF c)
{
    return Rgb{int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))};
}

// The shared palette. The band pair also drives the start dialog header gradient, so that header
// matches the search band.
const Rgb kBandTop{217, 92, 89}, kBandBottom{166, 20, 22};
const Rgb kAccent{196, 40, 40}, kAccentDark{150, 22, 24};
const Rgb kInk{58, 58, 58}, kMuted{120, 112, 106};

// The search band's colour at a row of the view.
Rgb BandAt(int y)
{
    // Rows past 40 are clamped, so the band keeps its bottom colour. For example, y = 20 gives t =
    // 0.5, which is {192, 56, 56}.
    return Mix(kBandTop, kBandBottom, std::clamp(y, 0, 40) / 40.0);
}

// The mode strip's colour at a row of the view (white to 0xE8E8E8 from y 40 to 80).
Rgb StripAt(int y)
{
    // For example, y = 60 gives t = 0.5, and every channel becomes 243.5, which rounds to 244.
    return Mix(Rgb{255, 255, 255}, Rgb{232, 232, 232}, std::clamp(y - 40, 0, 40) / 40.0);
}

wxFont Font(int px, bool bold = false, const char* face = "Tahoma")
{
    // wxSize(0, px) sets the height in pixels rather than in points and leaves the width to the
    // face.
    wxFontInfo info(wxSize(0, px));
    std::string resolved = ui::ResolveFace(face);
    info.FaceName(wxString::FromUTF8(resolved.c_str()));
    info.Weight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return wxFont(info);
}

// Paints a picture: background rows first, then the drawing with anti-aliasing.
wxImage Paint(int w, int h, const std::function<Rgb(int y)>& background,
              const std::function<void(wxGraphicsContext&)>& draw)
{
    // The bitmap is 24-bit, so the image has no alpha channel, and the background rows are the
    // only thing behind the drawing.
    wxBitmap bmp(w, h, 24);
    {
        wxMemoryDC dc(bmp);
        // One line per row, because the background colour is a function of y, for example a
        // gradient matching the strip behind the button.
        for (int y = 0; y < h; ++y)
        {
            dc.SetPen(wxPen(Wx(background(y))));
            dc.DrawLine(0, y, w, y);
        }
        wxGCDC gdc(dc);
        // If no graphics context is available, the image keeps only its background rows.
        if (wxGraphicsContext* gc = gdc.GetGraphicsContext())
        {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            draw(*gc);
        }
    }
    // The memory DC's scope has closed by now, so the bitmap is no longer selected into it when it
    // is converted.
    return bmp.ConvertToImage();
}

void Text(wxGraphicsContext& gc, const wxString& text, const wxFont& font, Rgb colour, double cx, double cy)
{
    gc.SetFont(font, Wx(colour));
    double tw = 0, th = 0;
    gc.GetTextExtent(text, &tw, &th);
    // Subtracting half the measured extent centres the text on (cx, cy) rather than placing its
    // top-left corner there.
    gc.DrawText(text, cx - tw / 2, cy - th / 2);
}

wxString U(const char* cp1251)
{
    return ui::Wx(cp1251);
}

// A glyph on a band button: 0 normal, 1 hover, 2 pressed.
using Glyph = std::function<void(wxGraphicsContext&, double w, double h, Rgb ink)>;

// Registers three images of height 27 under the normal, over and down ids. Each has a translucent
// white rounded face whose alpha is 38 for normal, 70 for hover and 20 for pressed, with a border
// of alpha 110, or 60 when pressed. The glyph is drawn in white on top.
void BandButton(UINT normal, UINT over, UINT down, int w, const Glyph& glyph)
{
    const int h = 27;
    for (int state = 0; state < 3; ++state)
    {
        wxImage img = Paint(
            w, h, [](int y) { return BandAt(6 + y); },
            [&](wxGraphicsContext& gc)
            {
                const int alpha = state == 0 ? 38 : (state == 1 ? 70 : 20);
                gc.SetBrush(wxBrush(wxColour(255, 255, 255, alpha)));
                gc.SetPen(wxPen(wxColour(255, 255, 255, state == 2 ? 60 : 110), 1));
                // The half-pixel offsets place the 1-pixel border on pixel centres so it stays
                // crisp.
                gc.DrawRoundedRectangle(0.5, 0.5, w - 1, h - 1, 5);
                glyph(gc, w, h, Rgb{255, 255, 255});
            });
        ui::RegisterBitmapResource(state == 0 ? normal : (state == 1 ? over : down), img);
    }
}

// Draws a ring of radius r and a handle running diagonally from 0.7r to 1.7r past the centre. The
// pen width is rounded to whole pixels, so 1.6 becomes 2.
void Magnifier(wxGraphicsContext& gc, double cx, double cy, double r, Rgb ink, double width)
{
    gc.SetPen(wxPen(Wx(ink), int(std::lround(width))));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    gc.DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
    wxGraphicsPath p = gc.CreatePath();
    p.MoveToPoint(cx + r * 0.7, cy + r * 0.7);
    p.AddLineToPoint(cx + r * 1.7, cy + r * 1.7);
    gc.StrokePath(p);
}

// A mode button: a flat tab; the checked state has a white face and a red bar.
void ModeButton(UINT normal, UINT down, int w, const char* label)
{
    // Registers two images, unchecked under the normal id and checked under the down id.
    const int h = 23;
    for (int state = 0; state < 2; ++state)
    {
        wxImage img = Paint(
            w, h, [](int y) { return StripAt(41 + y); },
            [&](wxGraphicsContext& gc)
            {
                if (state == 1)
                {
                    gc.SetBrush(wxBrush(wxColour(255, 255, 255)));
                    gc.SetPen(wxPen(wxColour(214, 206, 200), 1));
                    // The height h reaches past the image's bottom edge, so no bottom border line
                    // is drawn for the checked tab.
                    gc.DrawRectangle(0.5, 0.5, w - 1, h);
                    gc.SetBrush(wxBrush(Wx(kAccent)));
                    gc.SetPen(*wxTRANSPARENT_PEN);
                    // The 3-pixel accent bar is drawn over the top edge of the border.
                    gc.DrawRectangle(0, 0, w, 3);
                }
                else
                {
                    gc.SetPen(wxPen(wxColour(214, 206, 200), 1));
                    wxGraphicsPath sep = gc.CreatePath();
                    // Unchecked tabs show only a vertical separator on their right edge, inset 5
                    // pixels from the top and bottom.
                    sep.MoveToPoint(w - 0.5, 5);
                    sep.AddLineToPoint(w - 0.5, h - 5);
                    gc.StrokePath(sep);
                }
                // The checked label is bold, uses the darker accent and sits 1 pixel lower.
                Text(gc, U(label), Font(12, state == 1), state == 1 ? kAccentDark : kInk, w / 2.0,
                     h / 2.0 + (state == 1 ? 1 : 0));
            });
        ui::RegisterBitmapResource(state == 0 ? normal : down, img);
    }
}

// A light push button with a text (favourites group commands).
void TextButton(UINT normal, UINT over, UINT down, int w, int h, const char* label)
{
    // The width and height come from the caller. The state index picks the face: white, a light
    // tint on hover, and a deeper tint when pressed.
    for (int state = 0; state < 3; ++state)
    {
        wxImage img = Paint(
            w, h, [](int) { return FromRef(0xFAFAFA); },
            [&](wxGraphicsContext& gc)
            {
                const Rgb face =
                    state == 0 ? Rgb{255, 255, 255} : (state == 1 ? Rgb{250, 238, 236} : Rgb{240, 220, 218});
                gc.SetBrush(wxBrush(Wx(face)));
                // The border turns from grey to the accent colour once the button is hovered or
                // pressed.
                gc.SetPen(wxPen(state == 0 ? wxColour(206, 198, 192) : Wx(kAccent), 1));
                gc.DrawRoundedRectangle(0.5, 0.5, w - 1, h - 1, 4);
                Text(gc, U(label), Font(11), state == 0 ? kInk : kAccentDark, w / 2.0, h / 2.0);
            });
        ui::RegisterBitmapResource(state == 0 ? normal : (state == 1 ? over : down), img);
    }
}

void StartBackground()
{
    // Draws the whole start dialog face as a single 803 x 419 picture on the dialog's face colour.
    const int w = 803, h = 419;
    wxImage img = Paint(
        w, h, [](int) { return FromRef(kStartDialogFace); },
        [&](wxGraphicsContext& gc)
        {
            // The red header: the window's tab and the band under it (window y 28 to 81).
            wxGraphicsBrush band = gc.CreateLinearGradientBrush(0, 10, 0, 63, Wx(kBandTop), Wx(kBandBottom));
            gc.SetBrush(band);
            gc.SetPen(*wxTRANSPARENT_PEN);
            // The rectangle starts at y 0, but the gradient runs from y 10 to y 63, so the rows
            // above 10 take the top colour.
            gc.DrawRectangle(0, 0, w, 63);
            // A thin frame around the whole face.
            gc.SetBrush(*wxTRANSPARENT_BRUSH);
            gc.SetPen(wxPen(wxColour(200, 190, 184), 1));
            // The frame starts at y 53.5, inside the band, so its top edge is hidden in the red
            // band.
            gc.DrawRectangle(0.5, 53.5, w - 1, h - 54);
            // The middle column: the pin mark, the name and what it is.
            const double cx = w / 2.0;
            gc.SetPen(*wxTRANSPARENT_PEN);
            gc.SetBrush(wxBrush(Wx(kAccent)));
            wxGraphicsPath pin = gc.CreatePath();
            // An arc of radius 22 around (cx, 112) from 0.85π to 2.15π, joined down to the point
            // (cx, 160) and closed, forms a teardrop. The white dot of radius 8 is then drawn over
            // its centre.
            pin.AddArc(cx, 112, 22, M_PI * 0.85, M_PI * 2.15, true);
            pin.AddLineToPoint(cx, 160);
            pin.CloseSubpath();
            gc.FillPath(pin);
            gc.SetBrush(wxBrush(wxColour(255, 255, 255)));
            gc.DrawEllipse(cx - 8, 104, 16, 16);
            Text(gc, U("ТарВикс"), Font(30, true), kAccentDark, cx, 192);
            Text(gc, U("информационная система"), Font(13), kMuted, cx, 222);
            Text(gc, U("справочник организаций и карта города"), Font(12), kMuted, cx, 242);
            gc.SetPen(wxPen(wxColour(222, 214, 208), 1));
            wxGraphicsPath rule = gc.CreatePath();
            // A 180-pixel rule centred under the texts. The .5 keeps the 1-pixel line on a single
            // row.
            rule.MoveToPoint(cx - 90, 266.5);
            rule.AddLineToPoint(cx + 90, 266.5);
            gc.StrokePath(rule);
        });
    ui::RegisterBitmapResource(IDB_START_BACKGROUND_ID, img);
}

void EnterButton()
{
    // Registers three states under the start dialog's enter ids, which are indexed by state.
    const int w = 228, h = 52;
    const UINT ids[3] = {IDB_START_ENTER_ID, IDB_START_ENTER_HOVER_ID, IDB_START_ENTER_DOWN_ID};
    for (int state = 0; state < 3; ++state)
    {
        wxImage img = Paint(
            w, h, [](int) { return FromRef(kStartDialogFace); },
            [&](wxGraphicsContext& gc)
            {
                // Hover lightens the top of the gradient. Pressed darkens both ends and moves the
                // label down 1 pixel.
                const Rgb top = state == 1 ? Rgb{226, 84, 80} : (state == 2 ? kAccentDark : Rgb{214, 62, 58});
                const Rgb bottom = state == 2 ? Rgb{130, 16, 18} : kAccentDark;
                gc.SetBrush(gc.CreateLinearGradientBrush(0, 6, 0, h - 6, Wx(top), Wx(bottom)));
                gc.SetPen(*wxTRANSPARENT_PEN);
                // The face is inset 4 pixels on each side and 6 pixels on the top and bottom, so
                // the dialog colour shows around the rounded corners.
                gc.DrawRoundedRectangle(4, 6, w - 8, h - 12, 8);
                Text(gc, U("Войти в программу"), Font(15, true), Rgb{255, 255, 255}, w / 2.0,
                     h / 2.0 + (state == 2 ? 1 : 0));
            });
        ui::RegisterBitmapResource(ids[state], img);
    }
}

void SmallSearchButton()
{
    // Ids in state order: normal, hover, pressed.
    const UINT ids[3] = {340, 335, 336};
    for (int state = 0; state < 3; ++state)
    {
        wxImage img = Paint(
            17, 20, [](int) { return FromRef(0xFAFAFA); },
            [&](wxGraphicsContext& gc)
            {
                // Only the normal state uses the muted ink. Hover and pressed both use the accent
                // colour.
                const Rgb ink = state == 0 ? kMuted : kAccent;
                // With r = 4.2 centred at (7, 8.5), the handle ends near (14.1, 15.6), inside the
                // 17 x 20 image.
                Magnifier(gc, 7, 8.5, 4.2, ink, 1.6);
            });
        ui::RegisterBitmapResource(ids[state], img);
    }
}

void FolderImage()
{
    // One 16 x 16 folder on the mask colour (0xFFFF00 as COLORREF: cyan).
    wxImage img = Paint(
        16, 16,
        [](int) {
            return Rgb{0, 255, 255};
        },
        [&](wxGraphicsContext& gc)
        {
            gc.SetPen(wxPen(wxColour(196, 150, 40), 1));
            gc.SetBrush(wxBrush(wxColour(248, 204, 90)));
            wxGraphicsPath p = gc.CreatePath();
            p.MoveToPoint(1.5, 3.5);
            p.AddLineToPoint(6.5, 3.5);
            p.AddLineToPoint(8, 5.5);
            p.AddLineToPoint(14.5, 5.5);
            p.AddLineToPoint(14.5, 13.5);
            p.AddLineToPoint(1.5, 13.5);
            p.CloseSubpath();
            gc.DrawPath(p);
        });
    // Anti-aliased edges blend into the mask colour: snap them to opaque or mask.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (img.GetRed(x, y) < 100 && img.GetGreen(x, y) > 200 && img.GetBlue(x, y) > 150)
                img.SetRGB(x, y, 0, 255, 255);
            else if (img.GetRed(x, y) < 180)
                img.SetRGB(x, y, 196, 150, 40);
    ui::RegisterBitmapResource(314, img);
}

void RouteIcons()
{
    // Five round number badges, 1 to 5, registered under ids 35001 to 35005. The first is green
    // and the rest use the accent colour.
    for (int i = 0; i < 5; ++i)
    {
        wxImage img = Paint(
            20, 20, [](int) { return FromRef(0xFAFAFA); },
            [&](wxGraphicsContext& gc)
            {
                gc.SetPen(*wxTRANSPARENT_PEN);
                gc.SetBrush(wxBrush(Wx(i == 0 ? Rgb{46, 140, 70} : kAccent)));
                gc.DrawEllipse(1, 1, 18, 18);
                // The number is centred at (10, 10), the middle of the 18-pixel disc drawn from
                // (1, 1).
                Text(gc, wxString::Format("%d", i + 1), Font(11, true), Rgb{255, 255, 255}, 10, 10);
            });
        ui::RegisterBitmapResource(UINT(35001 + i), img);
    }
}
} // namespace

void RegisterProgramBitmaps()
{
    // A GUI check that fails returns without setting done, so a later call made once a GUI exists
    // still registers everything.
    static bool done = false;
    if (done || !ui::HaveGui())
        return;
    done = true;
    StartBackground();
    EnterButton();

    // Each band button passes its glyph as a lambda. The w and h it receives are the button size,
    // which the text glyphs use to centre themselves.
    BandButton(600, 601, 602, 26,
               [](wxGraphicsContext& gc, double, double, Rgb ink) { Magnifier(gc, 11.5, 12, 5, ink, 2); });
    BandButton(603, 604, 605, 26,
               [](wxGraphicsContext& gc, double, double, Rgb ink)
               {
                   // Download: an arrow onto a tray.
                   gc.SetPen(wxPen(Wx(ink), 2));
                   wxGraphicsPath p = gc.CreatePath();
                   // The shaft and the arrow head are separate subpaths in a single path, so a
                   // single stroke draws the shaft, the head and the tray.
                   p.MoveToPoint(13, 6);
                   p.AddLineToPoint(13, 16);
                   p.MoveToPoint(9, 12.5);
                   p.AddLineToPoint(13, 16.5);
                   p.AddLineToPoint(17, 12.5);
                   p.MoveToPoint(7, 18);
                   p.AddLineToPoint(7, 20.5);
                   p.AddLineToPoint(19, 20.5);
                   p.AddLineToPoint(19, 18);
                   gc.StrokePath(p);
               });
    BandButton(606, 607, 608, 26,
               [](wxGraphicsContext& gc, double, double, Rgb ink)
               {
                   // Settings: three sliders.
                   gc.SetPen(wxPen(Wx(ink), 2));
                   // For each slider, a 14-pixel track runs from x 6 to x 20, with a filled knob
                   // of radius 2.5 at its knob x.
                   const double ys[3] = {8.5, 13.5, 18.5}, knobs[3] = {16, 9, 14};
                   for (int i = 0; i < 3; ++i)
                   {
                       wxGraphicsPath p = gc.CreatePath();
                       p.MoveToPoint(6, ys[i]);
                       p.AddLineToPoint(20, ys[i]);
                       gc.StrokePath(p);
                       gc.SetBrush(wxBrush(Wx(ink)));
                       gc.DrawEllipse(knobs[i] - 2.5, ys[i] - 2.5, 5, 5);
                   }
               });
    BandButton(630, 631, 632, 26,
               [](wxGraphicsContext& gc, double w, double h, Rgb ink)
               { Text(gc, "?", Font(16, true), ink, w / 2, h / 2); });
    BandButton(624, 625, 626, 46,
               [](wxGraphicsContext& gc, double w, double h, Rgb ink)
               { Text(gc, U("Вход"), Font(12, true), ink, w / 2, h / 2); });
    BandButton(627, 628, 629, 102,
               [](wxGraphicsContext& gc, double w, double h, Rgb ink)
               { Text(gc, U("Мой профиль"), Font(12, true), ink, w / 2, h / 2); });

    // Each mode button gets an unchecked id and a checked id, a width fitted to its label, and the
    // label text.
    ModeButton(609, 610, 140, "Поиск");
    ModeButton(611, 612, 145, "Компьютерные сети");
    ModeButton(613, 614, 107, "Новостройки");
    ModeButton(615, 616, 95, "Избранное");
    ModeButton(617, 618, 175, "Общественный транспорт");
    ModeButton(619, 620, 83, "Рубрики");

    // The three favourites commands share a 94 x 24 size, with normal, over and down ids for each.
    TextButton(342, 344, 346, 94, 24, "Добавить");
    TextButton(347, 348, 349, 94, 24, "Удалить");
    TextButton(350, 351, 352, 94, 24, "Переименовать");
    SmallSearchButton();
    FolderImage();
    RouteIcons();
}
