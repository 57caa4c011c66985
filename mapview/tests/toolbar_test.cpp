// The map's button strips: layout per corner, click rules, the image each
// button draws, and the pictures they read.
#include "mapview/MapToolbar.h"

#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The owner's client area: its width and height go into right and bottom, the only fields set
// here.
RECT Client(int w, int h)
{
    RECT rc;
    rc.right = w;
    rc.bottom = h;
    return rc;
}

// A solid w x h picture whose blue byte tells it apart.
CMapImage Solid(int w, int h, std::uint8_t tag)
{
    // Every byte, padding included, holds tag, so the first pixel byte a draw callback receives
    // tells which of a button's three images it got (1, 2 or 3 in these tests).
    CMapImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(std::size_t(img.Stride()) * std::size_t(h), tag);
    return img;
}

// Adds four 31x31 toggle buttons with 5, 5 spacing. When radio is set, buttons 1..3 also form a
// radio group, and only button 0 starts checked.
void AddFour(CMapToolbar& bar, bool radio = true)
{
    for (int i = 0; i < 4; ++i)
        bar.AddButton(Solid(31, 31, 1), Solid(31, 31, 2), Solid(31, 31, 3), 5, 5, true, radio && i > 0, false,
                      i == 0);
}

// BMP file bytes: bits 24 (bottom-up rows) or 8 (two-colour palette).
std::string Bmp(int w, int h, int bits, bool topDown = false)
{
    // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, rounded to
    // 16; 3 pixels at 8 bits take 3, rounded to 4.
    const int stride = ((w * bits + 31) / 32) * 4;
    const int paletteBytes = bits == 8 ? 256 * 4 : 0;
    // Pixel data starts after the 14-byte file header and the 40-byte info header, plus a
    // 1024-byte palette for 8-bit files.
    const int dataAt = 54 + paletteBytes;
    std::string b(std::size_t(dataAt + stride * h), '\0');
    auto put32 = [&](int at, std::uint32_t v) { std::memcpy(&b[std::size_t(at)], &v, 4); };
    auto put16 = [&](int at, std::uint16_t v) { std::memcpy(&b[std::size_t(at)], &v, 2); };
    b[0] = 'B';
    b[1] = 'M';
    // Header fields by offset: 2 file size, 10 data offset, 14 info header size, 18 width, 22
    // height (negative for top-down rows), 26 planes, 28 bits per pixel; the compression field at
    // 30 stays 0.
    put32(2, std::uint32_t(b.size()));
    put32(10, std::uint32_t(dataAt));
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(topDown ? -h : h));
    put16(26, 1);
    put16(28, std::uint16_t(bits));
    // Palette entry 1 begins at 54 + 4; its third byte is the red one.
    if (bits == 8)
    {
        // index 0 black, index 1 pure red (stored blue, green, red, 0)
        b[std::size_t(54 + 4 + 2)] = char(0xFF);
    }
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
        {
            // File row 0 is the bottom row unless topDown; the picture's top row is marked.
            const bool top = topDown ? row == 0 : row == h - 1;
            // Byte offset of pixel x: 3x for 24 bits and x for 8 bits, after row times the padded
            // stride.
            char* px = &b[std::size_t(dataAt + row * stride + x * bits / 8)];
            if (bits == 24)
            {
                // The top row gets blue 0x10 and the other rows 0x20, so the decode test can tell
                // which row came out first.
                px[0] = char(top ? 0x10 : 0x20); // blue
                px[1] = char(0x30);
                px[2] = char(0x40);
            }
            else
                px[0] = char(top ? 1 : 0);
        }
    return b;
}
} // namespace

TEST(MapToolbar, TopLeftStripLaysButtonsOutLeftToRight)
{
    CMapToolbar bar(Client(800, 600), 60, 10, 31, 31, 0);
    AddFour(bar);
    ASSERT_EQ(bar.ButtonCount(), 4);
    // Lefts: the 60 offset plus 5 gives 65, then each next left adds the 31 width, one pixel and
    // 5: 65 + 37 = 102. The strip ends at 176 + 31 + 1 = 208.
    const int lefts[] = {65, 102, 139, 176};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(bar.Button(i).rect.left, lefts[i]) << i;
        EXPECT_EQ(bar.Button(i).rect.top, 10) << i;
        EXPECT_EQ(bar.Button(i).rect.right, lefts[i] + 31) << i;
    }
    EXPECT_EQ(bar.Rect().right, 208);
    // Corner 0 does not move when the owner grows.
    const auto rects = bar.Reposition(Client(1000, 900));
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0].left, 65);
    EXPECT_EQ(rects[0].top, 10);
}

TEST(MapToolbar, OtherCornersGrowAwayFromTheirCornerAndFollowTheOwner)
{
    // Corner 2 is bottom-right: buttons hang left of x = 800 - 60 and their tops sit at 600 - 10 -
    // 31.
    CMapToolbar br(Client(800, 600), 60, 10, 31, 31, 2);
    br.AddButton(Solid(31, 31, 1), Solid(31, 31, 2), Solid(31, 31, 3), 5, 5, false, false, false, false);
    br.AddButton(Solid(20, 20, 1), Solid(20, 20, 2), Solid(20, 20, 3), 5, 5, false, false, false, false);
    // The later button goes in front, left of the first one.
    EXPECT_EQ(br.Button(1).rect.left, 800 - 60 - 5 - 31);
    EXPECT_EQ(br.Button(0).rect.left, 800 - 60 - 31 - 5 - 1 - 5 - 20);
    EXPECT_EQ(br.Button(1).rect.top, 600 - 10 - 31);
    // A shorter button is centred in the 31-pixel strip height: (31 - 20) / 2 = 5 below the
    // strip's top.
    EXPECT_EQ(br.Button(0).rect.top, 600 - 10 - 31 + (31 - 20) / 2);
    const RECT before0 = br.Button(0).rect, before1 = br.Button(1).rect;
    const auto rects = br.Reposition(Client(900, 700));
    // The owner grew by 100 each way, so every edge moves by exactly 100.
    EXPECT_EQ(rects[0].left, before0.left + 100);
    EXPECT_EQ(rects[0].top, before0.top + 100);
    EXPECT_EQ(rects[1].left, before1.left + 100);
    EXPECT_EQ(rects[1].bottom, before1.bottom + 100);

    // Corner 1 is bottom-left: left = 10 + 4 = 14 stays put while top follows the owner's bottom
    // edge.
    CMapToolbar bl(Client(800, 600), 10, 20, 25, 25, 1);
    bl.AddButton(Solid(25, 25, 1), Solid(25, 25, 2), Solid(25, 25, 3), 4, 4, false, false, false, false);
    EXPECT_EQ(bl.Button(0).rect.left, 14);
    EXPECT_EQ(bl.Button(0).rect.top, 600 - 20 - 25);
    EXPECT_EQ(bl.Reposition(Client(800, 650))[0].top, 650 - 20 - 25);

    // Corner 3 is top-right: the right edge, 800 - 10 - 4 = 786, follows the owner's right edge.
    CMapToolbar tr(Client(800, 600), 10, 20, 25, 25, 3);
    tr.AddButton(Solid(25, 25, 1), Solid(25, 25, 2), Solid(25, 25, 3), 4, 4, false, false, false, false);
    EXPECT_EQ(tr.Button(0).rect.right, 800 - 10 - 4);
    EXPECT_EQ(tr.Reposition(Client(700, 600))[0].right, 700 - 10 - 4);
}

TEST(MapToolbar, ClickRulesOfToggleRadioAndPassiveButtons)
{
    CMapToolbar bar(Client(800, 600), 60, 10, 31, 31, 0);
    AddFour(bar); // 0 toggle (checked), 1..3 toggle + radio
    // A fifth, passive button: clicks on it are reported but change no checked state.
    bar.AddButton(Solid(31, 31, 1), Solid(31, 31, 2), Solid(31, 31, 3), 5, 5, true, false, true, false);
    auto centre = [&](int i)
    {
        POINT p;
        p.x = (bar.Button(i).rect.left + bar.Button(i).rect.right) / 2;
        p.y = (bar.Button(i).rect.top + bar.Button(i).rect.bottom) / 2;
        return p;
    };
    // One character per button in index order, '1' for checked.
    auto states = [&]
    {
        std::string s;
        for (int i = 0; i < bar.ButtonCount(); ++i)
            s += bar.Button(i).checkedState ? '1' : '0';
        return s;
    };
    EXPECT_EQ(bar.OnClick(centre(1)), 1);
    EXPECT_EQ(states(), "11000");
    EXPECT_EQ(bar.OnClick(centre(2)), 2); // the other radio button goes out
    EXPECT_EQ(states(), "10100");
    EXPECT_EQ(bar.OnClick(centre(2)), 2); // a checked radio toggle unchecks: none left
    EXPECT_EQ(states(), "10000");
    EXPECT_EQ(bar.OnClick(centre(0)), 0); // a plain toggle leaves the radio group alone
    EXPECT_EQ(states(), "00000");
    EXPECT_EQ(bar.OnClick(centre(4)), 4); // passive: reports, never changes
    EXPECT_EQ(states(), "00000");
    bar.PressButton(3);
    EXPECT_EQ(states(), "00010");
    bar.PressButton(9); // no such button
    EXPECT_EQ(states(), "00010");
    POINT gap;
    // Button 0 spans x 65..96 and button 1 starts at 102, so x = 99 falls between them, while y =
    // 20 lies inside both.
    gap.x = 99; // between buttons 0 and 1
    gap.y = 20;
    EXPECT_FALSE(bar.HitTest(gap));
    EXPECT_EQ(bar.OnClick(gap), -1);
    EXPECT_EQ(states(), "00010");
}

TEST(MapToolbar, ChosenImageFollowsPointerButtonAndCheckedState)
{
    CMapToolbar bar(Client(800, 600), 10, 10, 31, 31, 0);
    bar.AddButton(Solid(31, 31, 1), Solid(31, 31, 2), Solid(31, 31, 3), 5, 5, true, false, false, false);
    // Button 1 starts checked and the pointer is never over it, so it draws its checked image (tag
    // 3) in every case.
    bar.AddButton(Solid(31, 31, 1), Solid(31, 31, 2), Solid(31, 31, 3), 5, 5, true, false, false, true);
    POINT over;
    over.x = bar.Button(0).rect.left + 3;
    over.y = bar.Button(0).rect.top + 3;
    POINT away;
    away.x = 700;
    away.y = 500;
    struct Case
    {
        POINT pointer;
        bool left;
        std::uint8_t first, second;
    } cases[] = {
        {away, false, 1, 3}, // normal, checked
        {over, false, 2, 3}, // active under the pointer
        {over, true, 3, 3},  // pressed: the checked image even for an unchecked button
    };
    for (const Case& c : cases)
    {
        // Each draw records the x it was given and the first pixel byte, which is the image's tag.
        std::vector<std::pair<int, std::uint8_t>> drawn;
        bar.Draw(
            [&](int x, int, int w, int h, void* px)
            {
                EXPECT_EQ(w, 31);
                EXPECT_EQ(h, 31);
                drawn.emplace_back(x, *static_cast<std::uint8_t*>(px));
            },
            c.pointer, c.left);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].first, bar.Button(0).rect.left); // d = (31 - 31) / 4 = 0
        EXPECT_EQ(drawn[0].second, c.first);
        EXPECT_EQ(drawn[1].second, c.second);
    }
}

TEST(MapToolbar, MissingImagesKeepTheirPlaceAndAreNeverHitOrDrawn)
{
    CMapToolbar bar(Client(800, 600), 10, 10, 31, 31, 0);
    // Unreadable paths give a button with no image: it is never hit, and the left of button 1
    // shows it took no width.
    bar.AddButton("/nonexistent/a.bmp", "/nonexistent/b.bmp", "/nonexistent/c.bmp", 5, 5, false, false, false,
                  false);
    bar.AddButton(Solid(31, 31, 1), CMapImage(), Solid(31, 31, 3), 5, 5, false, false, false, false);
    POINT p;
    p.x = bar.Button(0).rect.left;
    p.y = bar.Button(0).rect.top;
    EXPECT_FALSE(bar.HitTest(p));
    EXPECT_EQ(bar.Button(1).rect.left, 10 + 0 + 5 + 1 + 5); // the empty one took no width
    int draws = 0;
    bar.Draw([&](int, int, int, int, void*) { ++draws; }, p, false);
    EXPECT_EQ(draws, 0); // the second has no active image, which sets the drawn area
}

TEST(MapImage, DecodesBmpFilesAndRefusesDamagedOnes)
{
    // 5 x 3 at 24 bits decodes top row first, three bytes per pixel in blue, green, red order,
    // rows padded to 16 bytes (15 rounded up).
    CMapImage img = DecodeBmp(Bmp(5, 3, 24));
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 3);
    EXPECT_EQ(img.Stride(), 16);
    EXPECT_EQ(img.pixels[0], 0x10); // top row first
    EXPECT_EQ(img.pixels[std::size_t(img.Stride()) * 2], 0x20);
    EXPECT_EQ(img.pixels[2], 0x40);

    // A negative height marks top-down rows; after decoding, the top row still comes first.
    CMapImage down = DecodeBmp(Bmp(4, 2, 24, true));
    ASSERT_EQ(down.height, 2);
    EXPECT_EQ(down.pixels[0], 0x10);

    // An 8-bit picture decodes to the same three-byte layout with the palette looked up per pixel:
    // index 1 gives red 0xFF at byte 2, index 0 gives 0.
    CMapImage pal = DecodeBmp(Bmp(3, 2, 8));
    ASSERT_EQ(pal.width, 3);
    EXPECT_EQ(pal.pixels[2], 0xFF); // top row: palette index 1, red
    EXPECT_EQ(pal.pixels[std::size_t(pal.Stride()) + 2], 0x00);

    // Each damaged copy must decode empty: cut 10 bytes short, cut inside the header, the
    // signature alone, a width of 100000 that the data cannot hold, compression 1 at offset 30,
    // and 60 zero bytes with no signature.
    const std::string good = Bmp(8, 8, 24);
    std::string wrongSize = good;
    const std::uint32_t huge = 100000;
    std::memcpy(&wrongSize[18], &huge, 4);
    std::string compressed = good;
    compressed[30] = 1; // RLE
    for (const std::string& bad : {good.substr(0, good.size() - 10), good.substr(0, 30), std::string("BM"),
                                   wrongSize, compressed, std::string(60, '\0')})
        EXPECT_TRUE(DecodeBmp(bad).IsEmpty());
}
