/*
 * Decodes uncompressed BMP pictures into top-down rows of three bytes per pixel and lays out
 * toolbar buttons from one corner of a client rectangle. Each button keeps normal, active and
 * checked images and a rectangle. Draw picks the image from the pointer and state, OnClick and
 * PressButton go through ApplyClick for the toggle and radio rules, and Reposition shifts all
 * rectangles when the client rectangle changes. Corner 1 is bottom-left, 2 bottom-right, 3
 * top-right and any other value top-left.
 */
#include "mapview/MapToolbar.h"

#include "platform/base/paths.h"

#include <cstring>

namespace
{
std::uint32_t U32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t U16(const std::string& b, std::size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
} // namespace

CMapImage DecodeBmp(const std::string& b)
{
    CMapImage img;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return img;
    // Offsets 10 to 30 and 46 are BMP header fields: pixel data offset, info header size, width,
    // height, bits per pixel, compression and colours used.
    const std::uint32_t dataAt = U32(b, 10);
    const std::uint32_t headerSize = U32(b, 14);
    // The info header must fit after the 14-byte file header; 14 + headerSize is where the palette
    // starts.
    if (headerSize < 40 || headerSize > b.size() - 14)
        return img;
    const std::int32_t width = std::int32_t(U32(b, 18));
    const std::int32_t rawHeight = std::int32_t(U32(b, 22));
    const int bits = U16(b, 28);
    const std::uint32_t compression = U32(b, 30);
    // Bit fields of 32-bit pictures keep the blue, green, red byte order here.
    if (compression != 0 && !(compression == 3 && bits == 32))
        return img;
    // A negative height marks rows stored top to bottom; both sizes are capped at 8192 to keep the
    // stride and buffer products small.
    if (width <= 0 || width > 8192 || rawHeight == 0 || rawHeight < -8192 || rawHeight > 8192)
        return img;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return img;
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    // Source rows are padded to 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes,
    // and at 1 bit (10 + 31) / 32 * 4 = 4 bytes.
    const std::size_t srcStride = ((std::size_t(width) * bits + 31) / 32) * 4;
    if (dataAt > b.size() || srcStride * std::size_t(height) > b.size() - dataAt)
        return img;
    std::vector<std::uint8_t> palette;
    if (bits <= 8)
    {
        std::uint32_t colours = U32(b, 46);
        // A colours-used of 0, or more than the depth allows, means a full table, e.g. 256
        // four-byte entries for 8 bits; the table must end before the pixel data.
        if (colours == 0 || colours > (1u << bits))
            colours = 1u << bits;
        const std::size_t at = 14 + headerSize;
        if (at + std::size_t(colours) * 4 > dataAt)
            return img;
        palette.assign(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + colours * 4));
    }
    img.width = width;
    img.height = height;
    const int stride = img.Stride();
    img.pixels.assign(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
    {
        // Output rows are always top-down, so a bottom-up file's last stored row becomes row 0.
        const int srcRow = topDown ? y : height - 1 - y;
        const auto* src =
            reinterpret_cast<const std::uint8_t*>(b.data()) + dataAt + srcStride * std::size_t(srcRow);
        std::uint8_t* dst = img.pixels.data() + std::size_t(stride) * std::size_t(y);
        for (int x = 0; x < width; ++x)
        {
            const std::uint8_t* px;
            if (bits == 24 || bits == 32)
                px = src + std::size_t(x) * std::size_t(bits / 8);
            else
            {
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                // Pixels are packed from the high bits: at 4 bits, x = 3 gives bit 12, byte 1
                // shifted by 8 - 4 - 4 = 0, so its low nibble.
                const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past a short palette leaves that pixel at the zero the buffer was
                // filled with.
                if (std::size_t(index) * 4 + 3 >= palette.size())
                    continue;
                px = palette.data() + std::size_t(index) * 4;
            }
            // The first three bytes are copied as they are, so the result keeps the file's blue,
            // green, red order and a 32-bit pixel's fourth byte is dropped.
            dst[x * 3] = px[0];
            dst[x * 3 + 1] = px[1];
            dst[x * 3 + 2] = px[2];
        }
    }
    return img;
}

CMapImage LoadMapImage(const std::string& path)
{
    std::string bytes;
    if (!paths::ReadFile(path, bytes))
        return {};
    return DecodeBmp(bytes);
}

CMapToolbar::CMapToolbar(const RECT& c, int hMargin, int vMargin, int height, int buttonSize, int corner)
    : m_corner(corner), m_height(height), m_buttonSize(buttonSize), m_hMargin(hMargin), m_vMargin(vMargin)
{
    switch (corner)
    {
    case 1:
        m_left = hMargin;
        m_top = c.bottom - vMargin - height;
        break;
    case 2:
        m_left = c.right - hMargin;
        m_top = c.bottom - vMargin - height;
        break;
    case 3:
        m_left = c.right - hMargin;
        m_top = vMargin;
        break;
    default:
        m_left = hMargin;
        m_top = vMargin;
        break;
    }
    m_right = m_left;
    m_bottom = m_top + height;
    m_nextX = m_left;
    m_nextY = m_top + (height - buttonSize) / 2;
}

void CMapToolbar::AddButton(const std::string& normal, const std::string& active, const std::string& checked,
                            int gapBefore, int gapAfter, bool toggle, bool radio, bool passive,
                            bool initiallyChecked)
{
    AddButton(LoadMapImage(normal), LoadMapImage(active), LoadMapImage(checked), gapBefore, gapAfter, toggle,
              radio, passive, initiallyChecked);
}

void CMapToolbar::AddButton(CMapImage normal, CMapImage active, CMapImage checked, int gapBefore,
                            int gapAfter, bool toggle, bool radio, bool passive, bool initiallyChecked)
{
    MapToolbarButton b;
    const int w = normal.width, h = normal.height;
    const int dy = (m_height - h) / 2;
    b.normal = std::move(normal);
    b.active = std::move(active);
    b.checked = std::move(checked);
    b.toggle = toggle;
    b.radio = radio;
    b.passive = passive;
    b.checkedState = initiallyChecked;
    // In right-hand corners each new button goes left of the previous one and to the front of
    // m_buttons. The newest button becomes index 0 and earlier indexes shift up by one.
    if (m_corner == 2 || m_corner == 3)
    {
        b.rect.left = m_nextX - gapBefore - w;
        b.rect.top = m_nextY + dy;
        b.rect.right = b.rect.left + w;
        b.rect.bottom = b.rect.top + h;
        m_buttons.push_front(std::move(b));
        m_nextX -= w + gapBefore + 1;
        m_left = m_nextX;
    }
    else
    {
        b.rect.left = m_nextX + gapBefore;
        b.rect.top = m_nextY + dy;
        b.rect.right = b.rect.left + w;
        b.rect.bottom = b.rect.top + h;
        m_buttons.push_back(std::move(b));
        // One extra pixel separates buttons: two 24-wide buttons with no gaps start at x and x +
        // 25.
        m_nextX += w + gapAfter + 1;
        m_right = m_nextX;
    }
}

void CMapToolbar::SetButtonImages(int index, const std::string& normal, const std::string& active,
                                  const std::string& checked)
{
    if (index < 0 || index >= ButtonCount())
        return;
    MapToolbarButton& b = m_buttons[std::size_t(index)];
    b.normal = LoadMapImage(normal);
    b.active = LoadMapImage(active);
    b.checked = LoadMapImage(checked);
}

void CMapToolbar::Draw(const RasterFn& draw, POINT pointer, bool leftButtonDown) const
{
    for (const MapToolbarButton& b : m_buttons)
    {
        const CMapImage* img;
        if (b.Contains(pointer.x, pointer.y))
            img = leftButtonDown ? &b.checked : &b.active;
        else
            img = b.checkedState ? &b.checked : &b.normal;
        // The active image sets the drawn area; a smaller chosen image is not read past its end.
        const int w = b.active.width, h = b.active.height;
        // The chosen image must be at least as large as the active one; a button whose active
        // image did not decode has width 0 and is skipped.
        if (w <= 0 || h <= 0 || img->width < w || img->height < h)
            continue;
        // Example: a 40-pixel strip and a 32-pixel image give d = 2, so the image is drawn 2
        // pixels up and left of the button rectangle.
        int d = (m_height - h) / 4;
        if (d < 0)
            d = 0; // an image taller than its strip is drawn at the button's place
        if (img->width == w)
            draw(b.rect.left - d, b.rect.top - d, w, h, const_cast<std::uint8_t*>(img->pixels.data()));
        else
        {
            // A wider chosen image: copy the active image's area into rows of its width.
            CMapImage part;
            part.width = w;
            part.height = h;
            part.pixels.assign(std::size_t(part.Stride()) * std::size_t(h), 0);
            for (int y = 0; y < h; ++y)
                std::memcpy(part.pixels.data() + std::size_t(part.Stride()) * std::size_t(y),
                            img->pixels.data() + std::size_t(img->Stride()) * std::size_t(y),
                            std::size_t(w) * 3);
            draw(b.rect.left - d, b.rect.top - d, w, h, part.pixels.data());
        }
    }
}

std::vector<RECT> CMapToolbar::Reposition(const RECT& c)
{
    const int oldLeft = m_left, oldTop = m_top;
    // The toolbar keeps its width. Corner 1 follows only the bottom edge, 2 both the right and
    // bottom edges, 3 only the right edge, and the top-left default does not move.
    const int width = m_right - m_left;
    switch (m_corner)
    {
    case 1:
        m_top = c.bottom - m_vMargin - m_height;
        m_bottom = m_top + m_height;
        break;
    case 2:
        m_right = c.right - m_hMargin;
        m_left = m_right - width;
        m_top = c.bottom - m_vMargin - m_height;
        m_bottom = m_top + m_height;
        break;
    case 3:
        m_right = c.right - m_hMargin;
        m_left = m_right - width;
        break;
    default:
        break;
    }
    // Every button shifts by the same offset; e.g. in corner 2, a client 100 pixels wider and
    // equally tall gives dx = 100, dy = 0.
    const int dx = m_left - oldLeft, dy = m_top - oldTop;
    std::vector<RECT> rects;
    for (MapToolbarButton& b : m_buttons)
    {
        b.rect.left += dx;
        b.rect.right += dx;
        b.rect.top += dy;
        b.rect.bottom += dy;
        rects.push_back(b.rect);
    }
    return rects;
}

bool CMapToolbar::HitTest(POINT pt) const
{
    for (const MapToolbarButton& b : m_buttons)
        if (b.Contains(pt.x, pt.y))
            return true;
    return false;
}

int CMapToolbar::ButtonAt(POINT pt) const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].Contains(pt.x, pt.y))
            return int(i);
    return -1;
}

int CMapToolbar::OnClick(POINT pt)
{
    const int i = ButtonAt(pt);
    if (i >= 0)
        ApplyClick(std::size_t(i));
    return i;
}

void CMapToolbar::PressButton(int index)
{
    if (index >= 0 && index < ButtonCount())
        ApplyClick(std::size_t(index));
}

void CMapToolbar::ApplyClick(std::size_t index)
{
    MapToolbarButton& b = m_buttons[index];
    if (b.passive)
        return;
    if (b.toggle)
        b.checkedState = !b.checkedState;
    // A checked radio button unchecks all other radio buttons. A radio button that does not toggle
    // keeps its state, so it clears the others only if it is already checked.
    if (b.checkedState && b.radio)
        for (std::size_t i = 0; i < m_buttons.size(); ++i)
            if (i != index && m_buttons[i].radio)
                m_buttons[i].checkedState = false;
}
