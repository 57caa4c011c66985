/*
 * Draws the 15 x 15 button pictures for the close, print preview, back and forward controls in
 * code, and registers them as bitmap resources under fixed ids. Each glyph is a predicate over the
 * grid. Make paints a glyph in one of four looks, and Register stores all four looks under their
 * ids. RegisterControlBitmaps does this once per process, and only when a GUI is present.
 */
#include "controls/ControlBitmaps.h"

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

#include <wx/image.h>

#include <cstdlib>
#include <functional>

namespace
{
enum class Look
{
    Normal,
    Down,
    Over,
    Disabled
};

// A glyph is a predicate over the 15 x 15 grid.
wxImage Make(const std::function<bool(int x, int y)>& glyph, Look look)
{
    wxImage img(15, 15);
    // These are the Normal colours. Over and Down replace the background and the frame; Disabled
    // only greys the ink.
    unsigned char back[3] = {0xEC, 0xE6, 0xE2}, ink[3] = {0x40, 0x48, 0x58}, frame[3] = {0xB0, 0xA8, 0xA0};
    if (look == Look::Over)
    {
        back[0] = 0xD8, back[1] = 0xE6, back[2] = 0xF6;
        frame[0] = 0x70, frame[1] = 0x98, frame[2] = 0xC8;
    }
    else if (look == Look::Down)
    {
        back[0] = 0xB8, back[1] = 0xCC, back[2] = 0xE4;
        frame[0] = 0x50, frame[1] = 0x70, frame[2] = 0xA0;
    }
    else if (look == Look::Disabled)
        ink[0] = ink[1] = ink[2] = 0xB4;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
        {
            // The outer ring is the frame and is never tested against the glyph. With Disabled it
            // takes the background colour, so a disabled button shows no frame.
            bool edge = x == 0 || y == 0 || x == 14 || y == 14;
            const unsigned char* c = edge ? frame : (glyph(x, y) ? ink : back);
            if (look == Look::Disabled && edge)
                c = back;
            img.SetRGB(x, y, c[0], c[1], c[2]);
        }
    return img;
}

// Ids come in the order normal, down, over, disabled. The cross, for example, registers 539 as
// normal and 538 as disabled.
void Register(UINT normal, UINT down, UINT over, UINT disabled, const std::function<bool(int, int)>& glyph)
{
    ui::RegisterBitmapResource(normal, Make(glyph, Look::Normal));
    ui::RegisterBitmapResource(down, Make(glyph, Look::Down));
    ui::RegisterBitmapResource(over, Make(glyph, Look::Over));
    ui::RegisterBitmapResource(disabled, Make(glyph, Look::Disabled));
}
} // namespace

void RegisterControlBitmaps()
{
    // done is set only after the GUI check, so a call made before any GUI exists does nothing and
    // a later call still registers the bitmaps.
    static bool done = false;
    if (done || !ui::HaveGui())
        return;
    done = true;
    // Close: a cross.
    Register(539, 540, 541, 538,
             [](int x, int y)
             {
                 // Pixels inside the 4..10 square that lie on either diagonal through 7,7, or one
                 // pixel off it: two crossing strokes about three pixels wide.
                 return x >= 4 && x <= 10 && y >= 4 && y <= 10 &&
                        (std::abs(x - y) <= 0 || std::abs(x + y - 14) <= 0 || std::abs(x - y) == 1 ||
                         std::abs(x + y - 14) == 1);
             });
    // Print preview: a page with lines.
    Register(548, 550, 549, 551,
             [](int x, int y)
             {
                 bool border = (x == 4 || x == 10) && y >= 3 && y <= 11;
                 bool topBottom = (y == 3 || y == 11) && x >= 4 && x <= 10;
                 bool lines = (y == 5 || y == 7 || y == 9) && x >= 6 && x <= 8;
                 return border || topBottom || lines;
             });
    // Back and forward: filled triangles.
    Register(552, 554, 553, 555, [](int x, int y) { return x >= 4 && x <= 9 && std::abs(y - 7) <= x - 4; });
    Register(556, 558, 557, 559, [](int x, int y) { return x >= 5 && x <= 10 && std::abs(y - 7) <= 10 - x; });
}
