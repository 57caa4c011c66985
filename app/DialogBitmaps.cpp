/*
 * Paints button skins as images and registers them as bitmap resources under fixed IDs. Button
 * draws one rounded face in one of three states. An optional Sign callback draws a small line icon
 * to the left of the label. RegisterCardButtonBitmaps pairs each card button's width with its icon
 * and text from kCardButtons. RegisterNoteButtonBitmaps makes an OK/cancel pair, with OK drawn as
 * the primary button.
 */
#include "app/DialogBitmaps.h"

#include "app/DialogRules.h"
#include "platform/ui/gdi.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Splits a COLORREF into its red, green and blue components.
wxColour Wx(COLORREF c)
{
    return wxColour(GetRValue(c), GetGValue(c), GetBValue(c));
}

wxFont ButtonFont(bool bold)
{
    // A 13-pixel-high font, bold for primary buttons.
    wxFontInfo info(wxSize(0, 13));
    info.FaceName(ui::Wx(ui::ResolveFace("Tahoma")));
    info.Weight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    return wxFont(info);
}

using Sign = std::function<void(wxGraphicsContext&, double x, double cy, const wxColour& ink)>;

// A rounded button on the face colour: 0 normal, 1 pressed, 2 hover.
wxImage Button(int w, int h, COLORREF face, int state, bool primary, const char* text, const Sign& sign)
{
    // The bitmap is cleared to the face colour, so pixels outside the rounded corners blend into
    // the window behind the button.
    wxBitmap bmp(w, h, 24);
    {
        // The inner block destroys the memory DC, so the bitmap is no longer selected into it when
        // ConvertToImage runs.
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(Wx(face)));
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc)
        {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            COLORREF fill, edge, ink;
            if (primary)
            {
                fill = state == 1 ? 0x181696 : (state == 2 ? 0x2F2FD6 : 0x2828C4);
                edge = fill;
                ink = 0xFFFFFF;
            }
            else
            {
                fill = state == 1 ? 0xE9E4E0 : (state == 2 ? 0xFFFFFF : 0xFDFCFB);
                edge = state == 0 ? 0xCFC8C2 : 0x2828C4;
                ink = state == 0 ? 0x332B26 : 0x181696;
            }
            gc->SetBrush(wxBrush(Wx(fill)));
            gc->SetPen(wxPen(Wx(edge), 1));
            // The 0.5 offsets put the one-pixel edge on whole pixels.
            gc->DrawRoundedRectangle(0.5, 0.5, w - 1, h - 1, 5);
            const wxString label = ui::Wx(text);
            gc->SetFont(ButtonFont(primary), Wx(ink));
            double tw = 0, th = 0;
            gc->GetTextExtent(label, &tw, &th);
            // A pressed button moves its icon and label down one pixel.
            const double shift = state == 1 ? 1 : 0;
            if (sign)
            {
                // The label starts at 10 + kCardButtonIcon + 6, the same spacing CardButtonWidths
                // reserves before the text.
                const double x = 10;
                sign(*gc, x, h / 2.0 + shift, Wx(ink));
                gc->DrawText(label, x + kCardButtonIcon + 6, (h - th) / 2 + shift);
            }
            else
                gc->DrawText(label, (w - tw) / 2, (h - th) / 2 + shift);
        }
    }
    return bmp.ConvertToImage();
}

void Printer(wxGraphicsContext& gc, double x, double cy, const wxColour& ink)
{
    gc.SetPen(wxPen(ink, 1.5));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    gc.DrawRectangle(x + 5, cy - 8, 10, 5);
    gc.DrawRoundedRectangle(x + 2, cy - 3, 16, 8, 2);
    gc.DrawRectangle(x + 5, cy + 2, 10, 6);
}

void Star(wxGraphicsContext& gc, double x, double cy, const wxColour& ink)
{
    gc.SetPen(wxPen(ink, 1.5));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxGraphicsPath p = gc.CreatePath();
    const double cx = x + 10, r1 = 8.5, r2 = 3.6;
    // Ten points alternate between the outer radius 8.5 and the inner radius 3.6 in 36-degree
    // steps starting at the top. Example: i = 0 lies at (cx, cy - 8). i = 1 lies 3.6 out at -54
    // degrees.
    for (int i = 0; i < 10; ++i)
    {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? r2 : r1;
        const double px = cx + r * std::cos(a), py = cy + 0.5 + r * std::sin(a);
        i == 0 ? p.MoveToPoint(px, py) : p.AddLineToPoint(px, py);
    }
    p.CloseSubpath();
    gc.StrokePath(p);
}

void Bin(wxGraphicsContext& gc, double x, double cy, const wxColour& ink)
{
    gc.SetPen(wxPen(ink, 1.5));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxGraphicsPath p = gc.CreatePath();
    // The lid line, then the handle above it, then the body narrowing towards the bottom, then one
    // stroke down the middle.
    p.MoveToPoint(x + 3, cy - 5);
    p.AddLineToPoint(x + 17, cy - 5);
    p.MoveToPoint(x + 8, cy - 5);
    p.AddLineToPoint(x + 8, cy - 8);
    p.AddLineToPoint(x + 12, cy - 8);
    p.AddLineToPoint(x + 12, cy - 5);
    p.MoveToPoint(x + 5, cy - 5);
    p.AddLineToPoint(x + 6, cy + 8);
    p.AddLineToPoint(x + 14, cy + 8);
    p.AddLineToPoint(x + 15, cy - 5);
    p.MoveToPoint(x + 10, cy - 2);
    p.AddLineToPoint(x + 10, cy + 5);
    gc.StrokePath(p);
}
} // namespace

void RegisterCardButtonBitmaps(const std::vector<int>& widths, int height)
{
    const Sign signs[3] = {Printer, Star, Bin};
    // Registers only as many buttons as there are widths, up to three.
    for (size_t i = 0; i < 3 && i < widths.size(); ++i)
    {
        // The ids array is ordered by Button's state numbers (normal, pressed, hover). Example: i
        // = 1 registers 513, 521 and 517.
        const UINT normal = UINT(512 + i), down = UINT(520 + i), over = UINT(516 + i);
        const UINT ids[3] = {normal, down, over};
        for (int state = 0; state < 3; ++state)
            ui::RegisterBitmapResource(ids[state], Button(widths[i], height, kCardWindowFace, state, false,
                                                          kCardButtons[i].text, signs[i]));
    }
}

void RegisterNoteButtonBitmaps(int width, int height, COLORREF face)
{
    // Each array is ordered normal, pressed, hover, which is Button's state order.
    const UINT ok[3] = {543, 544, 542}, cancel[3] = {546, 547, 545};
    for (int state = 0; state < 3; ++state)
    {
        ui::RegisterBitmapResource(ok[state], Button(width, height, face, state, true, "OK", nullptr));
        ui::RegisterBitmapResource(cancel[state],
                                   Button(width, height, face, state, false, "Отмена", nullptr));
    }
}
