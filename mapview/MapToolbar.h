#pragma once
// A row of image buttons drawn over the map through the engine's overlay
// drawing, anchored to one corner of the map window's client area.
#include "platform/base/wintypes.h"
#include "platform/ui/gdi.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// A picture as the engine's raster drawing takes it: 24-bit blue, green, red,
// rows top down, each row padded to a multiple of 4 bytes.
struct CMapImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    int Stride() const { return (width * 3 + 3) & ~3; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// Reads an uncompressed BMP file (1, 4, 8, 24 or 32 bits a pixel). A file that
// is missing or damaged gives an empty image.
CMapImage LoadMapImage(const std::string& path);
// Same from the bytes of a file.
CMapImage DecodeBmp(const std::string& bytes);

struct MapToolbarButton
{
    RECT rect;
    CMapImage normal, active, checked;
    bool toggle = false;
    bool checkedState = false;
    bool passive = false;
    bool radio = false;
    bool Contains(int x, int y) const
    {
        return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    }
};

class CMapToolbar
{
public:
    // x, y, width, height, pixels (see CMapImage).
    using RasterFn = std::function<void(int, int, int, int, void*)>;

    // corner: 0 top-left, 1 bottom-left, 2 bottom-right, 3 top-right of the
    // owner's client rectangle.
    CMapToolbar(const RECT& ownerClient, int hMargin, int vMargin, int height, int buttonSize, int corner);

    void AddButton(const std::string& normal, const std::string& active, const std::string& checked,
                   int gapBefore, int gapAfter, bool toggle, bool radio, bool passive, bool initiallyChecked);
    // Same with images already loaded.
    void AddButton(CMapImage normal, CMapImage active, CMapImage checked, int gapBefore, int gapAfter,
                   bool toggle, bool radio, bool passive, bool initiallyChecked);
    void SetButtonImages(int index, const std::string& normal, const std::string& active,
                         const std::string& checked);

    // Draws every button; pointer in the owner's client coordinates.
    void Draw(const RasterFn& draw, POINT pointer, bool leftButtonDown) const;
    // Re-anchors after the owner's size changed; returns the button rectangles, left to right.
    std::vector<RECT> Reposition(const RECT& ownerClient);
    bool HitTest(POINT pt) const;
    // Index of the button under the point, -1 outside every button.
    int ButtonAt(POINT pt) const;
    // Index of the clicked button after the click rules, -1 outside every button.
    int OnClick(POINT pt);
    void PressButton(int index);

    int ButtonCount() const { return int(m_buttons.size()); }
    MapToolbarButton& Button(int index) { return m_buttons[std::size_t(index)]; }
    const MapToolbarButton& Button(int index) const { return m_buttons[std::size_t(index)]; }
    RECT Rect() const { return ui::MakeRect(m_left, m_top, m_right, m_bottom); }

private:
    void ApplyClick(std::size_t index);

    int m_corner;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    std::deque<MapToolbarButton> m_buttons;
    int m_height;
    int m_buttonSize;
    int m_hMargin, m_vMargin;
    int m_nextX = 0, m_nextY = 0;
};
