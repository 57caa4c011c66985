/*
 * Builds GIF, PNG, JPEG and BMP files in memory, with the real encoders or by hand, and checks
 * picture::Sniff and picture::Decode against them. Decoding is checked for frame placement, delay,
 * disposal and transparency, and for pixel values as packed by Pixel. It is also checked for the
 * size Limits that must refuse a picture before its pixels are decoded, and for hostile or damaged
 * input, which must fail with an error and no frames. Memory bounds are measured in forked
 * children from the VmHWM line of /proc, so only the decode itself counts.
 */
#include "platform/base/paths.h"
#include "platform/ui/picture.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using picture::Format;

namespace
{
// Reads a fixture from the folder named by TARVIX_HOSTILE_DIR; a missing variable or file records
// a failure and returns an empty string, which the caller still decodes.
std::string Hostile(const char* name)
{
    const char* dir = std::getenv("TARVIX_HOSTILE_DIR");
    EXPECT_TRUE(dir && *dir) << "hostile fixtures folder not found at configure time";
    std::string bytes;
    EXPECT_TRUE(dir && paths::ReadFile(std::string(dir) + "/" + name, bytes)) << name;
    return bytes;
}

// One GIF frame for MakeGif: its place and size inside the screen, interlacing and graphic control
// values; colourOf paints diagonal stripes over all four table entries, so any pixel's expected
// index can be recomputed.
struct GifFrameSpec
{
    int x, y, w, h;
    bool interlace;
    int delay; // -1: no graphic control extension
    int disposal;
    int transparent; // -1: none
    int colourOf(int px, int py) const { return (px + py) % 4; }
};

// giflib output callback: appends each chunk to the std::string given as UserData to EGifOpen and
// reports every byte as written.
int PutBytes(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
    return n;
}

// A GIF written by giflib's encoder: a four-colour table, each frame painted
// with colourOf().
std::string MakeGif(int sw, int sh, const std::vector<GifFrameSpec>& frames)
{
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, PutBytes, &err);
    GifColorType colours[4] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The true argument selects a GIF89a header, the version that carries graphic control
    // extensions; the screen uses colour resolution 2 and background index 0.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, sw, sh, 2, 0, map);
    for (const GifFrameSpec& f : frames)
    {
        if (f.delay >= 0)
        {
            // Graphic control block: disposal shifted into bits 2 to 4 with the transparency flag
            // in bit 0, the delay as two little-endian bytes, then the transparent index, 0 when
            // unused.
            GifByteType gce[4] = {GifByteType((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)),
                                  GifByteType(f.delay & 0xFF), GifByteType(f.delay >> 8),
                                  GifByteType(f.transparent >= 0 ? f.transparent : 0)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        // A null local map makes the frame use the global four-colour table.
        EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, f.interlace, nullptr);
        std::vector<int> order;
        if (f.interlace)
        {
            // Interlaced rows go to EGifPutLine in the four GIF passes: every 8th row from 0,
            // every 8th from 4, every 4th from 2, then every 2nd from 1. For h = 17 that gives 0,
            // 8, 16, 4, 12, 2, 6, 10, 14, 1, 3 and so on up to 15.
            for (int start : {0, 4, 2, 1})
                for (int y = start; y < f.h; y += start == 0 ? 8 : start * 2)
                    order.push_back(y);
        }
        else
            for (int y = 0; y < f.h; ++y)
                order.push_back(y);
        std::vector<GifPixelType> line(size_t(f.w));
        for (int y : order)
        {
            for (int x = 0; x < f.w; ++x)
                line[size_t(x)] = GifPixelType(f.colourOf(x, y));
            EGifPutLine(gif, line.data(), f.w);
        }
    }
    // Closing writes the trailer and frees the handle, so out is complete only after this call.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

std::string MakePng(int w, int h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_RGBA;
    // Each RGBA byte is i * 7 modulo 256, so the value at any byte is easy to recompute.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 7);
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed; the second writes into a
    // buffer of that size and leaves size at the real length.
    png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr));
    out.resize(size);
    return out;
}

std::string MakeJpeg(int w, int h, J_COLOR_SPACE space, int components)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // libjpeg's standard error manager exits the process on a fatal error, so a failure here ends
    // the run instead of returning.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // Every sample of every row is 100, so the image is a flat tone in whatever colour space is
    // given.
    std::vector<uint8_t> row(size_t(w) * size_t(components), 100);
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // jpeg_mem_dest allocated buf, so it is copied out and then released with free.
    std::string out(reinterpret_cast<char*>(buf), size);
    std::free(buf);
    return out;
}

// Writes v little-endian into four bytes starting at at; s must already be long enough.
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}

// A BMP with a 40-byte header, palette and pixel rows as given.
std::string MakeBmp(int w, int h, int bpp, uint32_t compression, const std::string& palette,
                    const std::string& pixels)
{
    // The 14-byte file header and 40-byte info header sit at their BMP offsets; fields not set
    // here, such as image size and colour counts, stay zero.
    std::string b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    // Offset 2 holds the total file size and offset 10 the start of the pixel data, right after
    // header and palette.
    Put32(b, 2, uint32_t(54 + palette.size() + pixels.size()));
    Put32(b, 10, uint32_t(54 + palette.size()));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    // One colour plane at offset 26, bits per pixel at 28 and, at 30, the compression code, where
    // 1 selects RLE8.
    b[26] = 1;
    b[28] = char(bpp);
    Put32(b, 30, compression);
    return b + palette + pixels;
}

// Sets a little-endian 16-bit field; the encoder refuses sizes of zero itself.
std::string Patched(std::string bytes, size_t at, uint16_t v)
{
    bytes[at] = char(v & 0xFF);
    bytes[at + 1] = char(v >> 8);
    return bytes;
}

// Packs the pixel at (x, y) of a frame's RGBA buffer as 0xRRGGBBAA; x and y are not range-checked.
uint32_t Pixel(const picture::Frame& f, int x, int y)
{
    const uint8_t* p = f.rgba.data() + (size_t(y) * size_t(f.width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long kAllocatorSlackMiB = 64;
#else
constexpr long kAllocatorSlackMiB = 16;
#endif

// Peak resident memory of the calling process in KiB, from /proc.
long PeakKiB()
{
    // VmHWM is the peak of resident memory; atol reads the number after the label and stops at its
    // kB unit. -1 means no such line, which the callers treat as failure.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}
} // namespace

TEST(Picture, FormatIsTheSignatureAndNothingElse)
{
    struct Case
    {
        std::string bytes;
        Format format;
    };
    // Only leading bytes decide: GIF87a and GIF89a count but GIF88a does not, the PNG signature
    // needs all eight bytes, BM with nothing after it is not enough, and real PCX and TIFF headers
    // stay Unknown.
    const Case cases[] = {
        {"GIF89a....", Format::Gif},
        {"GIF87a....", Format::Gif},
        {"GIF88a....", Format::Unknown},
        {std::string("\x89PNG\r\n\x1a\n", 8), Format::Png},
        {std::string("\x89PNG\r\n", 6), Format::Unknown},
        {"\xFF\xD8\xFF\xE0", Format::Jpeg},
        {"BM" + std::string(16, '\0'), Format::Bmp},
        {"BM", Format::Unknown},
        {std::string("\x0A\x05\x01\x08", 4) + std::string(60, '\0'), Format::Unknown}, // PCX
        {"II*\0", Format::Unknown},                                                    // TIFF
        {"<svg/>", Format::Unknown},
        {"", Format::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture::Sniff(c.bytes), c.format) << c.bytes;
}

TEST(Picture, GifFramesComeFromGiflibWithPlaceDelayDisposalAndTransparency)
{
    const std::vector<GifFrameSpec> spec = {
        {0, 0, 20, 11, false, 7, 2, -1},
        {3, 2, 9, 17, true, 30, 3, 1},
        {1, 1, 5, 5, false, -1, 0, -1},
    };
    picture::Picture pic;
    std::string error;
    // The 20 x 20 screen holds all three frames: the second spans x 3 to 11 and y 2 to 18. The
    // third has no graphic control block, so its delay must come back as -1.
    ASSERT_TRUE(picture::Decode(MakeGif(20, 20, spec), pic, error)) << error;
    EXPECT_EQ(pic.format, Format::Gif);
    EXPECT_EQ(pic.width, 20);
    EXPECT_EQ(pic.height, 20);
    ASSERT_EQ(pic.frames.size(), 3u);
    // The four table colours as Pixel packs them, in index order; a pixel whose index equals the
    // frame's transparent index must decode to 0, fully transparent black.
    const uint32_t rgba[4] = {0xFFFFFFFF, 0x000000FF, 0xFF0000FF, 0x0000FFFF};
    for (size_t i = 0; i < spec.size(); ++i)
    {
        const picture::Frame& f = pic.frames[i];
        const GifFrameSpec& s = spec[i];
        EXPECT_EQ(f.x, s.x);
        EXPECT_EQ(f.y, s.y);
        ASSERT_EQ(f.width, s.w);
        ASSERT_EQ(f.height, s.h);
        EXPECT_EQ(f.delay, s.delay);
        EXPECT_EQ(f.disposal, s.disposal);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
            {
                const int c = s.colourOf(x, y);
                ASSERT_EQ(Pixel(f, x, y), c == s.transparent ? 0u : rgba[c]) << i << " at " << x << "," << y;
            }
    }
}

TEST(Picture, PngJpegAndBmpDecode)
{
    picture::Picture pic;
    std::string error;
    ASSERT_TRUE(picture::Decode(MakePng(7, 3), pic, error)) << error;
    ASSERT_EQ(pic.frames.size(), 1u);
    EXPECT_EQ(pic.width, 7);
    // Pixel (1, 0) is bytes 4 to 7 of the source, 28, 35, 42 and 49, which packs to 0x1C232A31.
    EXPECT_EQ(Pixel(pic.frames[0], 1, 0), 0x1C232A31u);

    for (auto [space, comps] : {std::pair{JCS_RGB, 3}, std::pair{JCS_GRAYSCALE, 1}, std::pair{JCS_CMYK, 4}})
    {
        ASSERT_TRUE(picture::Decode(MakeJpeg(17, 9, space, comps), pic, error)) << error << " " << comps;
        EXPECT_EQ(pic.format, Format::Jpeg);
        EXPECT_EQ(pic.width, 17);
        EXPECT_EQ(pic.height, 9);
        // For JPEG only the sizes and an opaque alpha in the first pixel are checked, for each
        // colour space, CMYK included.
        EXPECT_EQ(pic.frames[0].rgba[3], 255);
    }

    // 2 x 2 pixels in each layout; rows bottom-up and padded to four bytes.
    const std::string pal8 = std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8); // red, green
    struct Case
    {
        std::string bmp;
        uint32_t topLeft, bottomRight;
    };
    const Case cases[] = {
        {MakeBmp(2, 2, 24, 0, "",
                 std::string("\x00\x00\xFF\xFF\xFF\xFF\0\0", 8) +
                     std::string("\xFF\x00\x00\x00\xFF\x00\0\0", 8)),
         0x0000FFFF, 0xFFFFFFFF},
        {MakeBmp(2, 2, 8, 0, pal8, std::string("\x00\x01\0\0\x01\x00\0\0", 8)), 0x00FF00FF, 0x00FF00FF},
        {MakeBmp(2, 2, 1, 0, pal8, std::string("\x40\0\0\0\x80\0\0\0", 8)), 0x00FF00FF, 0x00FF00FF},
        {MakeBmp(2, 2, 4, 0, pal8, std::string("\x01\0\0\0\x10\0\0\0", 8)), 0x00FF00FF, 0x00FF00FF},
        {MakeBmp(2, 2, 8, 1, pal8, std::string("\x02\x00\x00\x00\x02\x01\x00\x01", 8)), 0x00FF00FF,
         0xFF0000FF},
        {MakeBmp(2, 2, 32, 0, "",
                 std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00\x00\xFF\x00\x00\x10\x20\x30\x00", 16)),
         0x00FF00FF, 0x0000FFFF},
    };
    // Each case holds the same 2 x 2 picture at another bit depth or in RLE8; the top left and
    // bottom right pixels check both the palette lookup and that bottom-up rows come out top-down.
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        ASSERT_TRUE(picture::Decode(cases[i].bmp, pic, error)) << i << ": " << error;
        ASSERT_EQ(pic.width, 2);
        ASSERT_EQ(pic.height, 2);
        EXPECT_EQ(Pixel(pic.frames[0], 0, 0), cases[i].topLeft) << i;
        EXPECT_EQ(Pixel(pic.frames[0], 1, 1), cases[i].bottomRight) << i;
    }
}

TEST(Picture, SizesAreCheckedBeforeDecoding)
{
    // Small limits make each boundary reachable with tiny files: sides up to 64, 1000 pixels per
    // frame, 1500 pixels over all frames and 3 frames.
    picture::Limits small;
    small.maxSide = 64;
    small.maxPixels = 1000;
    small.maxTotalPixels = 1500;
    small.maxFrames = 3;
    picture::Picture pic;
    std::string error;
    struct Case
    {
        std::string bytes;
        bool ok;
    };
    // After 13 bytes of header and screen descriptor, 12 of colour table and 8 of graphic control
    // block, the image descriptor starts at 33, so offsets 38 and 40 are the frame's width and
    // height and offset 6 the screen width. A 40 x 40 frame is 1600 pixels, past 1000; the 40 x 40
    // PNG fails the same way while 30 x 30, 900 pixels, passes.
    const Case cases[] = {
        {MakeGif(30, 30, {{0, 0, 30, 30, false, 5, 0, -1}}), true},
        {MakeGif(65, 10, {{0, 0, 10, 10, false, 5, 0, -1}}), false}, // screen wider than a side
        {Patched(Patched(MakeGif(10, 10, {{0, 0, 10, 10, false, 5, 0, -1}}), 38, 40), 40, 40),
         false},                                                                     // frame too big
        {Patched(MakeGif(10, 10, {{0, 0, 10, 10, false, 5, 0, -1}}), 38, 0), false}, // frame of zero width
        {Patched(MakeGif(10, 10, {{0, 0, 10, 10, false, 5, 0, -1}}), 6, 0), false},  // screen of zero width
        {MakePng(40, 40), false},
        {MakePng(0 + 30, 30), true},
        {MakeJpeg(65, 1, JCS_GRAYSCALE, 1), false},
        {MakeBmp(0, 2, 24, 0, "", std::string(16, '\0')), false},
        {MakeBmp(2, -70, 24, 0, "", std::string(1000, '\0')), false},
        {MakeBmp(2, 0x80000000u, 24, 0, "", std::string(16, '\0')), false}, // height INT_MIN
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The same pic and error are reused across cases, so Decode must reset both on every call
        // for the checks below to hold.
        EXPECT_EQ(picture::Decode(cases[i].bytes, pic, error, small), cases[i].ok) << i << ": " << error;
        if (!cases[i].ok)
        {
            EXPECT_FALSE(error.empty()) << i;
            EXPECT_TRUE(pic.frames.empty()) << i;
        }
    }

    // An animation past the total or the frame count keeps its first frame, still.
    const GifFrameSpec f20 = {0, 0, 20, 20, false, 5, 0, -1}; // 400 pixels
    // A 20 x 20 frame is 400 pixels: three frames make 1200 and are all kept, while four make
    // 1600, past both the total and the count, so only the first stays and animationDropped is
    // set.
    for (size_t n : {3u, 4u, 5u})
    {
        ASSERT_TRUE(picture::Decode(MakeGif(20, 20, std::vector<GifFrameSpec>(n, f20)), pic, error, small));
        EXPECT_EQ(pic.frames.size(), n <= 3 ? n : 1u) << n;
        EXPECT_EQ(pic.animationDropped, n > 3) << n;
    }
    const GifFrameSpec f30 = {0, 0, 30, 30, false, 5, 0, -1}; // 900 pixels: two pass the total
    // Each 900-pixel frame fits alone, but two make 1800, past the 1500 total, so the second is
    // dropped although the count of 3 is not reached.
    ASSERT_TRUE(picture::Decode(MakeGif(30, 30, {f30, f30}), pic, error, small));
    EXPECT_EQ(pic.frames.size(), 1u);
    EXPECT_TRUE(pic.animationDropped);
}

TEST(Picture, HostileFilesAreRefusedCleanly)
{
    for (const char* name : {"gif_lzw_mincodesize16_segv.gif", "gif_lzw_mincodesize12_abort.gif",
                             "gif_getcode_overread_segv.gif", "gif_interlaced_height0_hang.gif",
                             "gif_8frames_8192x4096_821MB.gif", "picture_pcx_like_null_deref.bin"})
    {
        picture::Picture pic;
        std::string error;
        // Each fixture must fail with a message and leave no frames.
        EXPECT_FALSE(picture::Decode(Hostile(name), pic, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_TRUE(pic.frames.empty()) << name;
    }
}

TEST(Picture, BigAnimationStaysUnderItsMemoryBound)
{
    // Each 8192 x 4096 frame is past the one-frame limit, so nothing is
    // decoded; a child measures its own peak so the test's other memory does
    // not count.
    const std::string gif = Hostile("gif_8frames_8192x4096_821MB.gif");
    // The child reports through its exit status alone; _exit skips the test framework's teardown
    // in the copied process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to what is resident now
        const long before = PeakKiB();
        picture::Picture pic;
        std::string error;
        const bool ok = picture::Decode(gif, pic, error);
        const long grown = PeakKiB() - before;
        std::fprintf(stderr, "peak grew by %ld KiB\n", grown);
        // Success needs a readable peak, a refused decode and growth under 16 MiB, that is 16 *
        // 1024 KiB.
        _exit(before > 0 && !ok && grown < 16 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "decoding went past 16 MiB";

    // With frames inside the limits the animation is held to the total.
    picture::Limits limits;
    // A 4096 x 4096 frame is 16 Mi pixels: 64 MiB as RGBA and 16 MiB as one index byte per pixel.
    // With default limits only the first frame is expected to be kept.
    const GifFrameSpec big = {0, 0, 4096, 4096, false, 5, 0, -1};
    const std::string three = MakeGif(4096, 4096, {big, big, big});
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = PeakKiB();
        picture::Picture pic;
        std::string error;
        const bool ok = picture::Decode(three, pic, error, limits);
        const long grown = PeakKiB() - before;
        std::fprintf(stderr, "peak grew by %ld KiB, %zu frames\n", grown, pic.frames.size());
        // The bound: frames up to the total as RGBA (128 MiB) and one frame's
        // indices (16 MiB), with room for the allocator (AddressSanitizer's
        // red zones and quarantine need more).
        _exit(ok && pic.frames.size() == 1 && grown < (144 + kAllocatorSlackMiB) * 1024 ? 0 : 1);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Picture, EveryCutOrFlippedPictureDecodesOrIsRefused)
{
    const std::string files[] = {
        MakeGif(8, 8, {{0, 0, 8, 8, false, 5, 2, 1}, {2, 2, 4, 4, true, 5, 3, -1}}),
        MakePng(6, 5),
        MakeJpeg(9, 9, JCS_RGB, 3),
        MakeBmp(2, 2, 8, 1, std::string(8, '\x10'),
                std::string("\x02\x00\x00\x00\x00\x03\x01\x01\x01\x00", 10)),
    };
    picture::Picture pic;
    std::string error;
    for (const std::string& good : files)
    {
        ASSERT_TRUE(picture::Decode(good, pic, error)) << error;
        // Every prefix, from empty to one byte short, must either decode with frames and no error
        // or fail with an error and no frames.
        for (size_t n = 0; n < good.size(); ++n)
        {
            const bool ok = picture::Decode(good.substr(0, n), pic, error);
            EXPECT_EQ(ok, !pic.frames.empty()) << n;
            EXPECT_EQ(ok, error.empty()) << n;
        }
        // Each byte is set in turn to 0x00, 0x7F and 0xFF; any result that still decodes must have
        // each buffer match its frame's width * height * 4.
        for (size_t i = 0; i < good.size(); ++i)
            for (unsigned char v : {0x00, 0x7F, 0xFF})
            {
                std::string bad = good;
                bad[i] = char(v);
                if (picture::Decode(bad, pic, error))
                {
                    for (const picture::Frame& f : pic.frames)
                        ASSERT_EQ(f.rgba.size(), size_t(f.width) * size_t(f.height) * 4);
                }
            }
    }
}
