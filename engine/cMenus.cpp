/*
 * Draws and hit-tests the two overlay menus in bottom-up window pixels. Each draw fills and frames
 * the panel, then prints its rows with Print, and the click and row queries repeat the same row
 * geometry, so drawing and hit tests must change together. The camera menu recomputes its screen
 * corner from a world anchor on every draw, so rowAt answers for the position of the last draw.
 */
#include "engine/cMenus.h"
#include "engine/cFont.h"
#include "engine/cMap.h"
#include "engine/cRender.h"

namespace
{
const std::uint32_t kMenuFill = PackColor(81, 91, 106, 148);
const std::uint32_t kMenuFrame = PackColor(81, 91, 106, 107);
const std::uint32_t kWhite = 0xFFFFFFFFu;

void Print(cRender& r, cFont* font, float x, float y, const std::string& text)
{
    // Without a font the text is skipped, but the panel and icons still draw.
    if (!font)
        return;
    r.setColor(kWhite);
    r.bindTexture(font->getTexture());
    font->printScaled(x, y, 0, 0, 1.f, text.c_str(), 1);
}
} // namespace

int cExtraLayersMenu::textWidth(const std::string& s) const
{
    return font ? font->getTextWidth(s.c_str()) : 0;
}

void cExtraLayersMenu::draw(cRender& r) const
{
    // A closed menu shows only its 30-pixel header, and contains uses the same height.
    const int H = open ? openHeight : 30;
    r.bindTexture(0);
    r.fillRect(kMenuFill, float(x), float(y - H), float(x + width), float(y));
    r.frameRect(kMenuFrame, 1.f, float(x), float(y - H), float(x + width), float(y));
    Print(r, font, float(x + 5), float(y - 13), "Дополнительные слои");
    r.drawTexturedQuad(kWhite, float(x + width - 21), float(y - 21), float(x + width - 5), float(y - 5), 0, 0,
                       1, 1, open ? minusTexture : plusTexture);
    if (!open)
        return;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // Rows go downward from the header in 20-pixel steps: with y = 500, row 1 has its top at
        // 450 and its checkbox spans 434 to 450.
        const float top = float(y - 30 - 20 * int(i));
        r.drawTexturedQuad(kWhite, float(x + 5), top - 16, float(x + 21), top, 0, 0, 1, 1,
                           items[i].second ? checkedTexture : uncheckedTexture);
        Print(r, font, float(x + 24), top - 8, items[i].first);
    }
}

bool cExtraLayersMenu::contains(int cx, int Y) const
{
    const int H = open ? openHeight : 30;
    return cx >= x && cx <= x + width && Y >= y - H && Y <= y;
}

bool cExtraLayersMenu::click(int cx, int Y)
{
    // The plus/minus button is tested before the rows, so it toggles the menu whether it is open
    // or closed.
    if (cx >= x + width - 21 && cx <= x + width - 5 && Y >= y - 21 && Y <= y - 5)
    {
        open = !open;
        return true;
    }
    if (items.empty() || !open)
        return false;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const int top = y - 30 - 20 * int(i);
        // The hit area runs from the checkbox to the end of the item's text (24 pixels covers the
        // box and the gap), so a click to the right of short text misses.
        if (cx >= x + 5 && cx <= x + textWidth(items[i].first) + 24 && Y >= top - 16 && Y <= top)
        {
            items[i].second = !items[i].second;
            return true;
        }
    }
    return false;
}

void cCameraChoiceMenu::place(cRender& r)
{
    int px, py;
    r.worldToScreen(anchorX, anchorY, 0, px, py);
    sx = px;
    // worldToScreen gives a top-down row, which this turns back into bottom-up.
    sy = r.getHeight() - py;
}

void cCameraChoiceMenu::draw(cRender& r)
{
    place(r);
    r.bindTexture(0);
    r.fillRect(kMenuFill, float(sx), float(sy - height), float(sx + width), float(sy));
    r.frameRect(kMenuFrame, 1.f, float(sx), float(sy - height), float(sx + width), float(sy));
    // The highlight band uses the same 15-pixel row spacing and the same edges, 22 and 37 below
    // sy, that rowAt tests.
    if (highlighted >= 0)
        r.fillRect(PackColor(255, 255, 255, 100), float(sx + 3), float(sy - 15 * highlighted - 37),
                   float(sx + width - 3), float(sy - 15 * highlighted - 22));
    Print(r, font, float(sx + 5), float(sy - 10), "Выбор камеры");
    for (std::size_t i = 0; i < items.size(); ++i)
        Print(r, font, float(sx + 5), float(sy - 15 * int(i) - 30), items[i]->name);
}

int cCameraChoiceMenu::rowAt(int x, int Y, bool hover) const
{
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        // With hover, the top edge is one pixel lower, so neighbouring rows share no pixel;
        // without it, a shared edge goes to the upper row because the first match returns.
        const int top = sy - 15 * int(i) - 22 - (hover ? 1 : 0);
        if (x >= sx && x <= sx + width && Y >= sy - 15 * int(i) - 37 && Y <= top)
            return int(i);
    }
    return -1;
}
