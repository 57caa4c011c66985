/*
 * Paints the map engine's pictures in software on RGBA canvases and saves them as uncompressed TGA
 * files. Canvas stores pixels top row first and blends colours with fractional coverage;
 * rectangles, anti-aliased discs and rings, and a small bitmap font are built on that blending.
 * Badge, Pin, Box and the other builders compose these into icons. WriteAll flips each picture to
 * bottom-first rows, encodes it with EncodeTga and writes it atomically; it keeps going after a
 * failed write and returns false at the end. Colours are packed with red in the low byte and alpha
 * in the high byte.
 */
#include "tools/democity/mapbuttons.h"
#include "platform/base/paths.h"

#include <cmath>
#include <map>

namespace mapbuttons
{
namespace
{
struct Canvas
{
    int w, h;
    // Four bytes per pixel in R, G, B, A order, row by row. They start at zero, which is fully
    // transparent black.
    std::vector<std::uint8_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(std::size_t(w_) * h_ * 4, 0) {}
    void blend(int x, int y, std::uint32_t c, float cover = 1.f)
    {
        // Pixels off the canvas are skipped, so shapes may reach past the edges without clipping
        // first.
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0)
            return;
        std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
        // Coverage above 1 is capped. For example, a colour alpha of 160 with cover 0.5 gives a ≈
        // 0.31, and channel k is byte k of the packed colour.
        const float a = (c >> 24) / 255.f * std::min(cover, 1.f);
        const float inv = 1.f - a;
        for (int k = 0; k < 3; ++k)
            p[k] = std::uint8_t(((c >> (8 * k)) & 255) * a + p[k] * inv);
        // Destination alpha is composited with the over rule: a = 0.5 on a transparent pixel gives
        // 127.
        p[3] = std::uint8_t(std::min(255.f, a * 255 + p[3] * inv));
    }
    void rect(int x0, int y0, int x1, int y1, std::uint32_t c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                blend(x, y, c);
    }
    void disc(float cx, float cy, float r, std::uint32_t c)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                // Coverage r - d + 0.5 gives a one-pixel soft edge. Pixel centres nearer than r -
                // 0.5 are fully covered, and those beyond r + 0.5 are untouched; with r = 12 and d
                // = 12.2, cover is 0.3.
                blend(x, y, c, r - d + 0.5f);
            }
    }
    void ring(float cx, float cy, float r, float t, std::uint32_t c)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r);
                // The same soft edge applies on both sides of a band t wide centred on radius r.
                blend(x, y, c, t / 2 - d + 0.5f);
            }
    }
    // 5 x 7 glyphs, scaled by s, top-left at (x, y).
    void text(const std::string& t, int x, int y, int s, std::uint32_t c)
    {
        // Each glyph is 35 characters, five per row for seven rows, where '1' fills an s × s
        // square.
        static const std::map<char, const char*> kGlyphs = {
            {'A', "01110100011000111111100011000110001"}, {'T', "11111001000010000100001000010000100"},
            {'M', "10001110111010110001100011000110001"}, {'P', "11110100011000111110100001000010000"},
            {'B', "11110100011000111110100011000111110"}, {'0', "01110100011001110101110011000101110"},
            {'1', "00100011000010000100001000010001110"}, {'2', "01110100010000100010001000100011111"},
            {'3', "11111000100010000010000011000101110"}, {'4', "00010001100101010010111110001000010"},
            {'5', "11111100001111000001000011000101110"}, {'E', "11111100001000011110100001000011111"},
            {'W', "10001100011000110101101011101110001"}, {'+', "00000001000010011111001000010000000"},
            {'-', "00000000000000011111000000000000000"}, {'C', "01110100011000010000100001000101110"},
            {'X', "10001100010101000100010101000110001"}, {'R', "11110100011000111110101001001010001"},
            {'V', "10001100011000110001100010101000100"}, {'I', "01110001000010000100001000010001110"},
            {'K', "10001100101010011000101001001010001"}, {'6', "00110010001000011110100011000101110"},
            {'7', "11111000010001000100010000100001000"}, {'8', "01110100011000101110100011000101110"},
            {'9', "01110100011000101111000010001001100"},
        };
        for (char ch : t)
        {
            auto it = kGlyphs.find(ch);
            if (it != kGlyphs.end())
                for (int r = 0; r < 7; ++r)
                    for (int col = 0; col < 5; ++col)
                        if (it->second[r * 5 + col] == '1')
                            rect(x + col * s, y + r * s, x + (col + 1) * s, y + (r + 1) * s, c);
            // Each character advances six columns, five for the glyph plus a one-column gap, even
            // when it has no glyph and draws nothing.
            x += 6 * s;
        }
    }
};

std::uint32_t Rgb(int r, int g, int b, int a = 255)
{
    // Red sits in the low byte and alpha in the high byte, which matches blend's byte order and
    // the swap in EncodeTga.
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
}

const std::uint32_t kWhite = Rgb(255, 255, 255);

// Round symbol with a letter: stops, route legs, waypoints.
Canvas Badge(int size, std::uint32_t fill, const std::string& letters, bool selected)
{
    Canvas c(size, size);
    const float r = size / 2.f - 1;
    c.disc(size / 2.f, size / 2.f, r, selected ? Rgb(255, 210, 0) : kWhite);
    // The rim left around the fill is max(1.5, size/10) wide, which is 3.2 pixels for a 32-pixel
    // badge.
    c.disc(size / 2.f, size / 2.f, r - std::max(1.5f, size / 10.f), fill);
    const int s = std::max(1, size / 16);
    // tw is the text width without the trailing gap. For "A" at size 32 (s = 2), tw = 10, so the
    // text starts at x = 11 and y = 9; "10" gives tw = 22 and starts at x = 5.
    const int tw = int(letters.size()) * 6 * s - s;
    c.text(letters, (size - tw) / 2, (size - 7 * s) / 2, s, kWhite);
    return c;
}

Canvas Pin(std::uint32_t fill)
{
    // A drop-shaped pin whose tip sits at the picture centre.
    Canvas c(64, 64);
    // A translucent dark shadow is drawn first, a tail narrowing from half-width 10 at y = 12 to 0
    // at y = 32 plus the head disc. The smaller fill drawn over it leaves a dark outline.
    for (int y = 0; y < 32; ++y)
    {
        const float half = 10.f * (1.f - (y - 12) / 20.f);
        if (y >= 12)
            c.rect(int(32 - half), y, int(32 + half + 1), y + 1, Rgb(40, 40, 40, 160));
    }
    c.disc(32, 12, 12, Rgb(40, 40, 40, 160));
    for (int y = 0; y < 31; ++y)
    {
        // At y = 21, half is 9 × (1 − 9/19) ≈ 4.74, so the row covers x from 27 to 37.
        const float half = 9.f * (1.f - (y - 12) / 19.f);
        if (y >= 12)
            c.rect(int(32 - half), y, int(32 + half + 1), y + 1, fill);
    }
    c.disc(32, 12, 11, fill);
    c.disc(32, 12, 4.5f, kWhite);
    return c;
}

Canvas Box(bool checked)
{
    Canvas c(16, 16);
    c.rect(1, 1, 15, 15, kWhite);
    c.rect(2, 2, 14, 14, Rgb(60, 70, 85));
    if (checked)
    {
        // Two diagonal runs of 2 × 2 squares form the check mark.
        for (int i = 0; i < 4; ++i)
            c.rect(4 + i, 8 + i, 6 + i, 10 + i, Rgb(120, 230, 120));
        for (int i = 0; i < 6; ++i)
            c.rect(7 + i, 10 - i, 9 + i, 12 - i, Rgb(120, 230, 120));
    }
    return c;
}

Canvas PlusMinus(bool plus)
{
    Canvas c(16, 16);
    c.disc(8, 8, 7.5f, Rgb(230, 235, 240));
    c.rect(4, 7, 12, 9, Rgb(50, 60, 80));
    if (plus)
        c.rect(7, 4, 9, 12, Rgb(50, 60, 80));
    return c;
}

Canvas Watermark()
{
    // 512 x 32; only the left 326 pixels show in the window corner.
    Canvas c(512, 32);
    // A translucent white backing strip lies behind the text.
    c.rect(0, 4, 326, 32, Rgb(255, 255, 255, 150));
    c.text("TARVIX", 12, 9, 2, Rgb(90, 100, 120, 230));
    c.text("2", 88, 9, 2, Rgb(200, 60, 40, 230));
    return c;
}

Canvas Camera(std::uint32_t body)
{
    Canvas c(32, 32);
    c.disc(16, 16, 15, kWhite);
    c.disc(16, 16, 13.5f, body);
    c.rect(8, 11, 21, 21, kWhite);
    c.rect(21, 13, 25, 19, kWhite);
    c.disc(14.5f, 16, 3, body);
    return c;
}

Canvas Pattern(std::uint32_t base, std::uint32_t mark, int step)
{
    Canvas c(64, 64);
    c.rect(0, 0, 64, 64, base);
    // Dots are placed every step pixels, and alternate rows are shifted by half a step. With step
    // 8, row y = 8 starts at x = 4.
    for (int y = 0; y < 64; y += step)
        for (int x = (y / step) % 2 ? step / 2 : 0; x < 64; x += step)
            c.disc(x + 1.5f, y + 1.5f, 1.2f, mark);
    return c;
}

void Flip(Canvas& c)
{
    // TGA rows are stored bottom row first.
    const std::size_t row = std::size_t(c.w) * 4;
    // Row y is swapped with row h − 1 − y. For an odd height, the middle row stays in place.
    for (int y = 0; y < c.h / 2; ++y)
        std::swap_ranges(c.px.begin() + std::ptrdiff_t(row * y), c.px.begin() + std::ptrdiff_t(row * (y + 1)),
                         c.px.begin() + std::ptrdiff_t(row * (c.h - 1 - y)));
}

const std::map<std::string, std::uint32_t>& Keys()
{
    static const std::map<std::string, std::uint32_t> k = {
        {"bus", Rgb(30, 110, 210)},   {"troll", Rgb(30, 160, 90)},   {"tram", Rgb(210, 50, 50)},
        {"metro", Rgb(150, 40, 160)}, {"electr", Rgb(230, 130, 20)}, {"foot", Rgb(110, 110, 110)},
        {"camera", Rgb(60, 60, 70)},  {"marker", Rgb(225, 40, 40)},  {"marker_sel", Rgb(30, 140, 230)},
    };
    return k;
}
} // namespace

std::uint32_t KeyColor(const std::string& name)
{
    auto it = Keys().find(name);
    // An unknown name gives 0, which is transparent black.
    return it == Keys().end() ? 0 : it->second;
}

std::string EncodeTga(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    std::string out(18, '\0');
    // This is the 18-byte header. Byte 2 = 2 means uncompressed true colour, bytes 12–15 hold the
    // width and height low byte first, 16 is the bits per pixel, and 17 gives 8 alpha bits with
    // the origin at the bottom left. That origin is why WriteAll flips each canvas.
    out[2] = 2;
    out[12] = char(width & 255), out[13] = char(width >> 8);
    out[14] = char(height & 255), out[15] = char(height >> 8);
    out[16] = 32;
    out[17] = 8;
    // Pixels are written as B, G, R, A, the order TGA stores. A trailing partial pixel is skipped
    // by the i + 3 bound.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    {
        out.push_back(char(rgba[i + 2]));
        out.push_back(char(rgba[i + 1]));
        out.push_back(char(rgba[i]));
        out.push_back(char(rgba[i + 3]));
    }
    return out;
}

bool WriteAll(const std::string& folder)
{
    if (!paths::MakeDirectories(folder))
        return false;
    bool ok = true;
    auto put = [&](const std::string& name, Canvas c)
    {
        // The canvas is taken by value, so the flip changes only this copy.
        Flip(c);
        // ok comes after the write in the && expression, so a failed picture does not stop the
        // remaining ones from being written.
        ok = paths::WriteFileAtomic(paths::Join(folder, name), EncodeTga(c.px, c.w, c.h)) && ok;
    };
    put("metka.tga", Pin(KeyColor("marker")));
    put("metka_selected.tga", Pin(KeyColor("marker_sel")));
    put("watermark.tga", Watermark());
    put("cbon.tga", Box(true));
    put("cboff.tga", Box(false));
    put("plus.tga", PlusMinus(true));
    put("minus.tga", PlusMinus(false));
    put("stop_a.tga", Badge(32, KeyColor("bus"), "A", false));
    put("stop_selected_a.tga", Badge(32, KeyColor("bus"), "A", true));
    put("stop_t.tga", Badge(32, KeyColor("tram"), "T", false));
    put("stop_selected_t.tga", Badge(32, KeyColor("tram"), "T", true));
    put("stop_selected_m10.tga", Badge(32, KeyColor("metro"), "M", true));
    put("stop_selected_m-1.tga", Badge(32, KeyColor("metro"), "M", false));
    static const std::uint32_t kLineColors[] = {
        Rgb(230, 40, 40),  Rgb(160, 200, 40),  Rgb(120, 120, 120), Rgb(40, 120, 220), Rgb(150, 80, 40),
        Rgb(240, 140, 30), Rgb(140, 80, 40),   Rgb(60, 180, 230),  Rgb(30, 60, 160),  Rgb(30, 150, 60),
        Rgb(200, 30, 30),  Rgb(120, 160, 200), Rgb(40, 90, 200),   Rgb(40, 160, 80)};
    // The 14 colours in kLineColors give the pictures m0 to m13, each labelled with its own
    // number.
    for (int i = 0; i < 14; ++i)
        put("stop_selected_m" + std::to_string(i) + ".tga",
            Badge(32, kLineColors[i], std::to_string(i), false));
    put("path_point_1.tga", Badge(24, Rgb(40, 170, 60), "A", false));
    put("path_point_2.tga", Badge(24, Rgb(210, 50, 50), "B", false));
    const struct
    {
        const char* name;
        const char* letter;
    } kinds[] = {{"foot", "P"}, {"bus", "A"}, {"troll", "T"}, {"tram", "T"}, {"metro", "M"}, {"electr", "E"}};
    for (const auto& k : kinds)
    {
        const std::uint32_t col = KeyColor(k.name);
        // The first leg's picture marks the route's start: "A", as the panel shows it.
        put(std::string("path_point1_") + k.name + ".tga", Badge(24, col, "A", true));
        put(std::string("path_") + k.name + ".tga", Badge(20, col, k.letter, false));
        // Walking has no transfer picture; only the vehicle kinds get one.
        if (std::string(k.name) != "foot")
            put(std::string("path_transfer_") + k.name + ".tga", Badge(20, col, "X", true));
    }
    for (int i = 1; i <= 5; ++i)
        put("waypoint" + std::to_string(i) + ".tga", Badge(24, Rgb(235, 120, 20), std::to_string(i), false));
    put("cam1.tga", Camera(KeyColor("camera")));
    put("cam2.tga", Camera(Rgb(30, 110, 160)));
    put("water.tga", Pattern(Rgb(170, 205, 235), Rgb(150, 190, 225), 8));
    put("park.tga", Pattern(Rgb(190, 225, 165), Rgb(160, 205, 135), 6));
    return ok;
}
} // namespace mapbuttons
