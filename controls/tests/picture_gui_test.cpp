/*
 * Exercises CPictureEx with pictures built in memory. MakeGif assembles tiny GIFs frame by frame,
 * with an optional delay and disposal for each frame. MakePng, an inline BMP and a JPEG supply
 * still pictures, and PictureAt reads pixels back from the picture the control holds. The tests
 * cover GIF frame counting over cut and altered bytes, timer-driven playback and its stop, and
 * refusal of damaged, oversized and hostile input through Load, LoadFromBuffer and ShowSlides.
 * They also cover the slide show's timer and click reporting, and which still formats are
 * accepted. Each GUI test creates the control on a Host window before it loads anything.
 */
#include "controls/PictureEx.h"
#include "platform/base/paths.h"
#include "platform/ui/tests/uitest.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace uitest;

namespace
{
// A 1 x 1 GIF with white (0) and black (1) in its colour table; each frame
// paints its pixel with one of them.
struct GifFrame
{
    int colour;
    int delay;    // -1: no graphic control extension
    int disposal; // 0..3
};

// Appends, in order, the signature, a fixed block and colour table, then for each frame an
// optional graphic control extension, a fixed image descriptor and image data, and ends with the
// ';' trailer. An empty list therefore yields a header and a trailer with no image between them.
std::string MakeGif(const std::vector<GifFrame>& frames)
{
    std::string g = "GIF89a";
    g += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
    g += std::string("\xFF\xFF\xFF\x00\x00\x00", 6);
    for (const GifFrame& f : frames)
    {
        // A negative delay writes no extension, so the frame's delay reads back as -1. The
        // disposal is shifted left by two bits into its byte, and the delay is written low byte
        // first: a delay of 20 gives the bytes 20 and 0.
        if (f.delay >= 0)
            g += std::string("\x21\xF9\x04", 3) + char(f.disposal << 2) + char(f.delay & 0xFF) +
                 char(f.delay >> 8) + std::string("\x00\x00", 2);
        g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        g += f.colour ? std::string("\x02\x02\x4C\x01\x00", 5) : std::string("\x02\x02\x44\x01\x00", 5);
    }
    return g + ";";
}

// Encodes a w x h picture of one solid colour as PNG through wxWidgets, then copies the memory
// stream's whole length into the returned string.
std::string MakePng(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    wxImage img(w, h);
    img.SetRGB(wxRect(0, 0, w, h), r, g, b);
    wxMemoryOutputStream out;
    img.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Reads a pixel of the picture the control holds, in picture coordinates, rather than a pixel of
// the host window as PixelAt does.
COLORREF PictureAt(const CPictureEx& p, int x, int y)
{
    return p.Picture().GetPixel(x, y);
}
} // namespace

TEST(PictureEx, GifFramesAreCountedWithinTheBytes)
{
    // Three frames: delays 3 and 20 with disposals 0 and 2, then a last frame with no extension.
    std::string gif = MakeGif({{1, 3, 0}, {0, 20, 2}, {1, -1, 0}});
    EXPECT_EQ(CPictureEx::CountGifFrames(gif), 3);
    // The signature alone and a header with no frames both count zero.
    EXPECT_EQ(CPictureEx::CountGifFrames("GIF89a"), 0);
    EXPECT_EQ(CPictureEx::CountGifFrames(MakeGif({})), 0);
    // Every cut of the bytes is walked without reading past the end.
    for (size_t n = 0; n < gif.size(); ++n)
        EXPECT_LE(CPictureEx::CountGifFrames(gif.substr(0, n)), 3) << n;
    // Dropping the last 10 bytes removes the ';', the third frame's 5 data bytes and the end of
    // its 10-byte descriptor, so only two complete frames are left.
    EXPECT_EQ(CPictureEx::CountGifFrames(gif.substr(0, gif.size() - 10)), 2);
    // A colour table that claims more bytes than there are.
    std::string lying = gif;
    // Overwriting byte 10 makes the declared colour table larger than the file; the count is then
    // zero, not the number of frames seen before the overrun.
    lying[10] = char(0x87);
    EXPECT_EQ(CPictureEx::CountGifFrames(lying), 0);
    // A delay of 20 maps to 200 ms, while the short delay of 3 and a missing delay (-1) both come
    // out as 100 ms.
    EXPECT_EQ(CPictureEx::FrameDelayMs(3), 100);
    EXPECT_EQ(CPictureEx::FrameDelayMs(20), 200);
    EXPECT_EQ(CPictureEx::FrameDelayMs(-1), 100);
}

TEST(PictureExGui, AnimatedGifPlaysOnATimerWithItsDisposals)
{
    Host host(100, 60);
    CPictureEx pic;
    ASSERT_TRUE(pic.Create(ui::MakeRect(10, 10, 40, 40), &host, 77));
    // The first frame uses disposal 2, the others 0, and the last has no delay of its own.
    ASSERT_TRUE(pic.LoadFromBuffer(MakeGif({{1, 3, 2}, {0, 20, 0}, {1, -1, 0}})));
    ASSERT_EQ(pic.GetFrameCount(), 3u);
    EXPECT_EQ(pic.Frames()[0].delay, 3);
    EXPECT_EQ(pic.Frames()[0].disposal, 2);
    EXPECT_EQ(pic.Frames()[1].delay, 20);
    EXPECT_EQ(pic.Frames()[2].delay, -1) << "no graphic control extension";
    ASSERT_TRUE(pic.StartAnimation());
    EXPECT_TRUE(pic.IsPlaying());
    // Playback starts on frame 0, whose colour 1 is black.
    EXPECT_EQ(PictureAt(pic, 0, 0), COLORREF(0)) << "first frame: black";
    // Waits, with a 2000 ms limit, for the timer to reach frame 1, which paints the pixel white.
    ASSERT_TRUE(ui::RunUntil([&] { return pic.CurrentFrame() == 1; }, 2000));
    EXPECT_EQ(PictureAt(pic, 0, 0), COLORREF(0xFFFFFF)) << "second frame: white";
    ASSERT_TRUE(ui::RunUntil([&] { return pic.CurrentFrame() == 2; }, 2000));
    // After the last frame, whose delay falls back to the default, playback wraps to frame 0.
    ASSERT_TRUE(ui::RunUntil([&] { return pic.CurrentFrame() == 0; }, 2000)) << "loops";
    pic.Stop();
    EXPECT_FALSE(pic.IsPlaying());
    // Records the frame reached and lets 300 ms pass, longer than any delay used here, to show
    // that no timer keeps advancing after Stop.
    size_t at = pic.CurrentFrame();
    ui::RunFor(300);
    EXPECT_EQ(pic.CurrentFrame(), at);
}

TEST(PictureExGui, StillPicturesAndSingleFrameGifsStartNoAnimation)
{
    Host host(100, 60);
    CPictureEx pic;
    // MakeRect takes left, top, right, bottom, so this window is 40 x 30; a client area of 38 x 28
    // means one pixel of border on each side.
    ASSERT_TRUE(pic.Create(ui::MakeRect(10, 10, 50, 40), &host, 77));
    RECT client;
    pic.GetClientRect(&client);
    EXPECT_EQ(client.right, 38) << "the thin border lies outside the client area";
    EXPECT_EQ(client.bottom, 28);
    // For a still picture the control reports the PNG's own 30 x 20 size, and StartAnimation
    // succeeds without playing.
    ASSERT_TRUE(pic.LoadFromBuffer(MakePng(30, 20, 200, 0, 0)));
    EXPECT_EQ(pic.GetPictureSize().cx, 30);
    EXPECT_EQ(pic.GetPictureSize().cy, 20);
    ASSERT_TRUE(pic.StartAnimation());
    EXPECT_FALSE(pic.IsPlaying());
    // Host point 15,15 lies inside the control placed at 10,10, so the painted still picture is
    // checked on screen as well.
    EXPECT_EQ(PixelAt(&host, 15, 15), COLORREF(RGB(200, 0, 0)));
    Shot(&host, "picture_still.png");

    // A one-frame GIF keeps no frame list: the count is 0 and no timer starts, yet the frame is
    // still shown.
    ASSERT_TRUE(pic.LoadFromBuffer(MakeGif({{1, 10, 0}})));
    EXPECT_EQ(pic.GetFrameCount(), 0u);
    ASSERT_TRUE(pic.StartAnimation());
    EXPECT_FALSE(pic.IsPlaying());
    EXPECT_EQ(PictureAt(pic, 0, 0), COLORREF(0));

    // Bytes that start with "GIF" but hold no image, and damaged pictures, load nothing.
    EXPECT_FALSE(pic.LoadFromBuffer(MakeGif({})));
    EXPECT_FALSE(pic.LoadFromBuffer("GIF89a"));
    EXPECT_FALSE(pic.LoadFromBuffer(std::string("\x89PNG\r\n\x1a\n garbage", 17)));
    EXPECT_FALSE(pic.LoadFromBuffer(""));
    // The failed loads leave no picture behind, so StartAnimation now returns false.
    EXPECT_FALSE(pic.StartAnimation());
    std::string gif = MakeGif({{1, 3, 0}, {0, 20, 2}});
    for (size_t n = 0; n < gif.size(); ++n)
        pic.LoadFromBuffer(gif.substr(0, n)); // must not crash
    // Flipped bytes anywhere, the image data included.
    for (size_t i = 6; i < gif.size(); ++i)
        for (unsigned char v : {0x00, 0x01, 0x7F, 0xFF})
        {
            // Starts past the 6-byte signature and tries four byte values at each position; only
            // the absence of a crash is checked, not the result.
            std::string bad = gif;
            bad[i] = char(v);
            pic.LoadFromBuffer(bad);
        }
    // A path that does not exist in the temporary folder fails to load.
    EXPECT_FALSE(pic.Load(std::string(std::getenv("TARVIX_TEST_TMP")) + "/missing.gif"));
}

TEST(PictureExGui, GifSizesBeyondAnyPictureAreRefused)
{
    Host host(100, 60);
    CPictureEx pic;
    ASSERT_TRUE(pic.Create(ui::MakeRect(10, 10, 40, 40), &host, 77));
    // The header's screen size and a frame's size come from the file; a few
    // bytes must not make the control allocate gigabytes.
    struct Case
    {
        size_t at;
        std::string bytes;
    };
    // Each case overwrites four bytes at an offset. Offset 6 is right after the signature. The
    // second offset adds the lengths MakeGif writes before the first frame's descriptor (6
    // signature, 7 block, 6 colour table, 8 extension), plus 5 bytes into that descriptor.
    const Case cases[] = {
        {6, "\xFF\xFF\xFF\xFF"},                 // screen 65535 x 65535, one 1 x 1 frame
        {6 + 7 + 6 + 8 + 5, "\xFF\xFF\xFF\xFF"}, // frame 65535 x 65535 on a 1 x 1 screen
    };
    // Runs each case on both a single-frame and a two-frame GIF, so a still GIF and an animated
    // one both meet the oversized values.
    for (bool animated : {false, true})
        for (const Case& c : cases)
        {
            std::string gif = animated ? MakeGif({{1, 3, 0}, {0, 20, 2}}) : MakeGif({{1, 3, 0}});
            gif.replace(c.at, c.bytes.size(), c.bytes);
            EXPECT_FALSE(pic.LoadFromBuffer(gif)) << c.at << (animated ? " animated" : " still");
            // A refused load leaves nothing to animate.
            EXPECT_FALSE(pic.StartAnimation());
        }
    // The same control still loads a normal GIF after all the refusals.
    ASSERT_TRUE(pic.LoadFromBuffer(MakeGif({{1, 3, 0}, {0, 20, 2}})));
    EXPECT_EQ(pic.GetFrameCount(), 2u);
}

TEST(PictureExGui, SlideShowExposesTheCurrentFirmAndAdvancesOnItsTimer)
{
    Host host(100, 60);
    CPictureEx pic;
    ASSERT_TRUE(pic.Create(ui::MakeRect(0, 0, 40, 30), &host, 1201));
    // An empty slide list is refused and leaves the firm id at -1.
    EXPECT_FALSE(pic.ShowSlides({}));
    EXPECT_EQ(pic.m_firmId, -1);
    std::list<CityBanner> slides;
    for (int i = 0; i < 2; ++i)
    {
        // Slide 0 is a red 40 x 30 PNG with ids 100 and 200, slide 1 a green one with ids 101 and
        // 201; size holds the byte count of the shared picture.
        CityBanner b;
        b.idBranch = 100 + i;
        b.idArticle = 200 + i;
        b.picture = std::make_shared<const std::string>(MakePng(40, 30, i ? 0 : 255, i ? 255 : 0, 0));
        b.size = int32_t(b.picture->size());
        slides.push_back(b);
    }
    // ShowSlides shows the first slide at once and exposes its branch and article ids.
    ASSERT_TRUE(pic.ShowSlides(slides));
    EXPECT_EQ(pic.GetSlideCount(), 2u);
    EXPECT_EQ(pic.m_firmId, 100);
    EXPECT_EQ(pic.m_articleId, 200);
    EXPECT_EQ(PictureAt(pic, 5, 5), COLORREF(RGB(255, 0, 0)));
    // Timer id 1 is sent directly instead of waiting for the real interval; each message advances
    // one slide.
    pic.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(pic.m_firmId, 101);
    EXPECT_EQ(PictureAt(pic, 5, 5), COLORREF(RGB(0, 255, 0)));
    pic.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(pic.m_firmId, 100) << "after the last comes the first";

    // A click reports the control to the parent when asked for.
    Click(&pic, 5, 5);
    // By default a click sends no WM_COMMAND to the parent.
    EXPECT_EQ(CountMessages(host, WM_COMMAND), 0);
    pic.m_clickSendsCommand = true;
    Click(&pic, 5, 5);
    ASSERT_EQ(CountMessages(host, WM_COMMAND), 1);
    // wParam carries the control id that was passed to Create.
    EXPECT_EQ(host.received.back().wParam, 1201u);
}

namespace
{
// Reads the fixtures folder from the environment and records a failure when it is unset or empty,
// returning an empty string instead of a null pointer in that case.
std::string HostileDir()
{
    const char* dir = std::getenv("TARVIX_HOSTILE_DIR");
    EXPECT_TRUE(dir && *dir) << "hostile fixtures folder not found at configure time";
    return dir ? dir : "";
}
} // namespace

TEST(PictureExGui, HostilePicturesAreRefusedThroughEveryLoadingPath)
{
    Host host(100, 60);
    CPictureEx pic;
    ASSERT_TRUE(pic.Create(ui::MakeRect(0, 0, 40, 30), &host, 1201));
    // A solid blue PNG, used as the good slide between the hostile ones.
    const std::string good = MakePng(40, 30, 0, 0, 255);
    std::list<CityBanner> slides;
    // Each file is tried both by path through Load and by bytes through LoadFromBuffer, and each
    // must leave no frames and no picture.
    for (const char* name : {"gif_lzw_mincodesize16_segv.gif", "gif_lzw_mincodesize12_abort.gif",
                             "gif_getcode_overread_segv.gif", "gif_interlaced_height0_hang.gif",
                             "gif_8frames_8192x4096_821MB.gif", "picture_pcx_like_null_deref.bin"})
    {
        const std::string path = HostileDir() + "/" + name;
        std::string bytes;
        ASSERT_TRUE(paths::ReadFile(path, bytes)) << path;
        EXPECT_FALSE(pic.Load(path)) << name;
        EXPECT_FALSE(pic.StartAnimation()) << name;
        EXPECT_FALSE(pic.LoadFromBuffer(bytes)) << name;
        EXPECT_EQ(pic.GetFrameCount(), 0u) << name;
        EXPECT_FALSE(pic.Picture().Wx()) << name << ": nothing is drawn";

        // Hostile slides get ids 0, 2, 4, ..., 10 (the list size before the push) and good slides
        // get 101, 103, ..., 111, so an id of 100 or more marks a good slide in the loop below.
        CityBanner b;
        b.idBranch = int(slides.size());
        b.picture = std::make_shared<const std::string>(bytes);
        slides.push_back(b);
        CityBanner ok;
        ok.idBranch = 100 + int(slides.size());
        ok.picture = std::make_shared<const std::string>(good);
        slides.push_back(ok);
    }
    // The slide show passes over them and still shows the good pictures between.
    ASSERT_TRUE(pic.ShowSlides(slides));
    // Twelve slides take twelve timer ticks. Each step checks the current slide (blue for a good
    // one, no picture for a hostile one), then advances; the last tick wraps to the slide with id
    // 0.
    for (size_t i = 0; i < slides.size(); ++i)
    {
        if (pic.m_firmId >= 100)
            EXPECT_EQ(PictureAt(pic, 5, 5), COLORREF(RGB(0, 0, 255))) << i;
        else
            EXPECT_FALSE(pic.Picture().Wx()) << i;
        pic.SendMessage(WM_TIMER, 1, 0);
    }
    EXPECT_EQ(pic.m_firmId, 0) << "back at the first slide";
    // A file far beyond any picture is not read at all.
    const std::string huge = std::string(std::getenv("TARVIX_TEST_TMP")) + "/huge.gif";
    {
        // Seeking to 65 MiB before writing ';' gives a file just over 65 MiB that holds only a
        // signature, a gap and a trailer.
        std::ofstream out(huge, std::ios::binary);
        out << "GIF89a";
        out.seekp(65 * 1024 * 1024);
        out << ';';
    }
    EXPECT_FALSE(pic.Load(huge));
}

TEST(PictureExGui, StillPicturesOfEachFormatShowTheirPixels)
{
    Host host(100, 60);
    CPictureEx pic;
    ASSERT_TRUE(pic.Create(ui::MakeRect(0, 0, 40, 30), &host, 1201));
    // 2 x 1 BMP, 24 bits: blue, red.
    std::string bmp = std::string("BM", 2) + std::string(52, '\0') + std::string("\xFF\0\0\0\0\xFF\0\0", 8);
    // Sets the standard BMP header fields: pixel data at offset 54, a 40-byte info header, width
    // 2, height 1, one plane and 24 bits per pixel. The 8 pixel bytes are one row of two 3-byte
    // pixels, padded to a multiple of four.
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 2;
    bmp[22] = 1;
    bmp[26] = 1;
    bmp[28] = 24;
    ASSERT_TRUE(pic.LoadFromBuffer(bmp));
    // A still BMP or JPEG lets StartAnimation succeed.
    ASSERT_TRUE(pic.StartAnimation());
    EXPECT_EQ(PictureAt(pic, 0, 0), COLORREF(RGB(0, 0, 255)));
    EXPECT_EQ(PictureAt(pic, 1, 0), COLORREF(RGB(255, 0, 0)));
    // An 8 x 4 solid green JPEG; because JPEG is lossy, the sampled pixel is only checked to be
    // close to that colour.
    wxImage img(8, 4);
    img.SetRGB(wxRect(0, 0, 8, 4), 0, 200, 0);
    wxMemoryOutputStream out;
    ASSERT_TRUE(img.SaveFile(out, wxBITMAP_TYPE_JPEG));
    std::string jpeg(out.GetLength(), '\0');
    out.CopyTo(jpeg.data(), jpeg.size());
    ASSERT_TRUE(pic.LoadFromBuffer(jpeg));
    ASSERT_TRUE(pic.StartAnimation());
    const COLORREF c = PictureAt(pic, 3, 2);
    EXPECT_LT(GetRValue(c), 20);
    EXPECT_GT(GetGValue(c), 180);
    // A PCX, a TIFF or an icon is not guessed at.
    EXPECT_FALSE(
        pic.LoadFromBuffer(std::string("\x0A\x05\x01\x08\0\0\0\0\x01\0\x01\0", 12) + std::string(128, '\0')));
    EXPECT_FALSE(pic.LoadFromBuffer(std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0')));
    EXPECT_FALSE(pic.LoadFromBuffer(std::string("\0\0\1\0\1\0", 6) + std::string(64, '\0')));
}
