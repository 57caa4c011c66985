#pragma once
// The two menus the engine draws over the map: extra layers ("Камеры") and
// the choice between several web cameras under one click.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class cFont;
class cRender;
struct cWebCamera;

struct cExtraLayersMenu
{
    std::vector<std::pair<std::string, bool>> items;
    int width = 160, openHeight = 35;
    cFont* font = nullptr;
    int x = 0, y = 0; // top-left corner, bottom-up pixels
    bool open = true;
    std::uint32_t checkedTexture = 0, uncheckedTexture = 0, plusTexture = 0, minusTexture = 0;

    void draw(cRender& r) const;
    // Click at window x and bottom-up Y; true when the menu took it.
    bool click(int x, int Y);
    // Whether window x and bottom-up Y lie on the drawn menu.
    bool contains(int x, int Y) const;
    int textWidth(const std::string& s) const;
};

struct cCameraChoiceMenu
{
    std::vector<const cWebCamera*> items;
    int width = 0, height = 0;
    cFont* font = nullptr;
    int highlighted = -1;
    float anchorX = 0, anchorY = 0;
    int sx = 0, sy = 0; // bottom-up, from the anchor at every draw

    void place(cRender& r);
    void draw(cRender& r);
    // Row under window x and bottom-up Y in the click band, -1 for none.
    int rowAt(int x, int Y, bool hover) const;
};
