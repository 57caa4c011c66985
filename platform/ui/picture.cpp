/*
 * Turns GIF, PNG, JPEG or BMP bytes held in memory into RGBA frames of four bytes a pixel. Decode
 * picks a decoder by the file's signature; each decoder checks the size against the Limits through
 * SizeOk before Allocate reserves pixel memory, then fills the frame and appends it to the
 * Picture. GIF goes through giflib and may give several frames with their place, delay and
 * disposal; PNG uses libpng's simplified reader, JPEG uses libjpeg, and BMP is parsed by hand. On
 * any failure Decode leaves an empty Picture keeping only the sniffed format, with the reason in
 * error.
 */
#include "platform/ui/picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>

namespace picture
{
namespace
{
bool StartsWith(std::string_view b, std::string_view sig)
{
    return b.size() >= sig.size() && b.substr(0, sig.size()) == sig;
}

// Checks a frame's size against the limits before anything is allocated for it.
bool SizeOk(int64_t w, int64_t h, const Limits& limits, std::string& error)
{
    if (w <= 0 || h <= 0)
    {
        error = "picture of zero width or height";
        return false;
    }
    // Sizes arrive as int64_t so the product cannot wrap: 70000 x 70000 is 4.9 billion pixels,
    // past any 32-bit count, and still reaches the maxPixels test intact.
    if (w > limits.maxSide || h > limits.maxSide || w * h > limits.maxPixels)
    {
        error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " is too big";
        return false;
    }
    return true;
}

void Allocate(Frame& f, int w, int h)
{
    f.width = w;
    f.height = h;
    // All bytes start at zero, so a pixel no decoder writes stays transparent black.
    f.rgba.assign(size_t(w) * size_t(h) * 4, 0);
}

// --- GIF -------------------------------------------------------------------

struct GifSource
{
    const unsigned char* data;
    size_t size;
    size_t pos;
};

// giflib's read callback: copies at most n bytes from the current position and returns how many,
// fewer than asked and down to 0 once the data runs out.
int ReadGif(GifFileType* gif, GifByteType* buf, int n)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (n <= 0)
        return 0;
    size_t k = std::min(size_t(n), src->size - src->pos);
    std::memcpy(buf, src->data + src->pos, k);
    src->pos += k;
    return int(k);
}

// Closes the giflib handle on every return path of DecodeGif.
struct GifCloser
{
    GifFileType* gif;
    ~GifCloser()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
};

// Values of one graphic control extension; they belong to the next image only, since DecodeGif
// resets them after each frame. delay -1 and transparent -1 mean none was given.
struct Gce
{
    bool present = false;
    int delay = -1;
    int disposal = 0;
    int transparent = -1;
};

// Reads one extension; a graphic control extension fills gce.
bool ReadGifExtension(GifFileType* gif, Gce& gce)
{
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
    {
        gce.present = true;
        // The packed byte holds disposal in bits 2 to 4 and the transparency flag in bit 0, and
        // the delay is a little-endian 16-bit count. Example: ext[1] = 0x09 gives disposal 2 and a
        // transparent index taken from ext[4].
        gce.disposal = (ext[1] >> 2) & 7;
        gce.delay = ext[2] | (ext[3] << 8);
        gce.transparent = (ext[1] & 1) ? ext[4] : -1;
    }
    // The extension's remaining sub-blocks are consumed until ext comes back null; otherwise the
    // next record type would be read from inside this extension.
    while (ext)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK)
            return false;
    return true;
}

bool ReadGifFrame(GifFileType* gif, const Gce& gce, Frame& f, std::vector<GifPixelType>& indices,
                  const Limits& limits, std::string& error)
{
    const GifImageDesc& d = gif->Image;
    if (!SizeOk(d.Width, d.Height, limits, error))
        return false;
    // A frame's own colour table wins over the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors)
    {
        error = "GIF frame without a colour table";
        return false;
    }
    const int w = d.Width, h = d.Height;
    // The index buffer comes from the caller and is reused from frame to frame; all rows are read
    // into it before any RGBA memory is taken.
    indices.resize(size_t(w) * size_t(h));
    auto readRow = [&](int y)
    { return DGifGetLine(gif, indices.data() + size_t(y) * size_t(w), w) == GIF_OK; };
    if (d.Interlace)
    {
        // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1. For h = 5 the order is 0, 4, 2, 1, 3.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < h; y += kStep[pass])
                if (!readRow(y))
                {
                    error = "GIF frame data damaged or cut";
                    return false;
                }
    }
    else
        for (int y = 0; y < h; ++y)
            if (!readRow(y))
            {
                error = "GIF frame data damaged or cut";
                return false;
            }
    Allocate(f, w, h);
    f.x = d.Left;
    f.y = d.Top;
    f.delay = gce.present ? gce.delay : -1;
    f.disposal = gce.present ? gce.disposal : 0;
    uint8_t* out = f.rgba.data();
    for (GifPixelType idx : indices)
    {
        // The transparent index is tested before the table, so it gives a fully clear pixel even
        // when it is also a valid colour.
        if (int(idx) == gce.transparent)
            out[0] = out[1] = out[2] = out[3] = 0;
        else if (idx < map->ColorCount)
        {
            const GifColorType& c = map->Colors[idx];
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out[3] = 255;
        }
        else
        {
            // An index past the table's colour count becomes opaque black.
            out[0] = out[1] = out[2] = 0;
            out[3] = 255;
        }
        out += 4;
    }
    return true;
}

bool DecodeGif(std::string_view bytes, Picture& pic, std::string& error, const Limits& limits)
{
    GifSource src{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    int err = 0;
    GifCloser gif{DGifOpen(&src, ReadGif, &err)};
    if (!gif.gif)
    {
        const char* why = GifErrorString(err);
        error = std::string("GIF header damaged: ") + (why ? why : "unknown error");
        return false;
    }
    if (!SizeOk(gif.gif->SWidth, gif.gif->SHeight, limits, error))
        return false;
    pic.width = gif.gif->SWidth;
    pic.height = gif.gif->SHeight;
    Gce gce;
    int64_t total = 0;
    std::vector<GifPixelType> indices;
    std::string why;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (type != TERMINATE_RECORD_TYPE)
    {
        if (DGifGetRecordType(gif.gif, &type) != GIF_OK)
        {
            why = "GIF block damaged or cut";
            break;
        }
        if (type == EXTENSION_RECORD_TYPE)
        {
            if (!ReadGifExtension(gif.gif, gce))
            {
                why = "GIF extension damaged or cut";
                break;
            }
        }
        else if (type == IMAGE_DESC_RECORD_TYPE)
        {
            if (DGifGetImageDesc(gif.gif) != GIF_OK)
            {
                why = "GIF frame header damaged or cut";
                break;
            }
            const int64_t pixels = int64_t(gif.gif->Image.Width) * gif.gif->Image.Height;
            // The limits on total pixels and frame count apply from the second frame on, so the
            // first frame is always attempted; going past them keeps only the first frame and
            // marks the animation as dropped.
            if (!pic.frames.empty() &&
                (total + pixels > limits.maxTotalPixels || int(pic.frames.size()) >= limits.maxFrames))
            {
                pic.animationDropped = true;
                break;
            }
            Frame f;
            // A frame that fails to read ends the loop; frames already read are kept and the call
            // still succeeds, since the reason is reported only when no frame exists.
            if (!ReadGifFrame(gif.gif, gce, f, indices, limits, why))
                break;
            total += pixels;
            pic.frames.push_back(std::move(f));
            gce = Gce();
        }
        else if (type != TERMINATE_RECORD_TYPE)
        {
            why = "GIF block of unknown kind";
            break;
        }
    }
    if (pic.animationDropped)
        pic.frames.resize(1);
    if (pic.frames.empty())
    {
        error = why.empty() ? "GIF without a frame" : why;
        return false;
    }
    return true;
}

// --- PNG -------------------------------------------------------------------

bool DecodePng(std::string_view bytes, Picture& pic, std::string& error, const Limits& limits)
{
    png_image image;
    // The simplified libpng reader needs a zeroed control struct with its version set before the
    // first call; after a successful begin_read every early return frees it.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    {
        error = std::string("PNG damaged: ") + image.message;
        return false;
    }
    if (!SizeOk(image.width, image.height, limits, error))
    {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    Frame f;
    Allocate(f, int(image.width), int(image.height));
    // A row stride of 0 asks for rows packed at width * 4 bytes, the layout Allocate made.
    if (!png_image_finish_read(&image, nullptr, f.rgba.data(), 0, nullptr))
    {
        error = std::string("PNG damaged: ") + image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    pic.width = f.width;
    pic.height = f.height;
    pic.frames.push_back(std::move(f));
    return true;
}

// --- JPEG ------------------------------------------------------------------

struct JpegError
{
    // mgr must stay the first member: libjpeg hands back cinfo->err, a pointer to mgr, and the
    // handlers cast it to the whole JpegError to reach jump and text.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's default error exit, which would end the process: the message is
// formatted into text and control jumps back to the setjmp in RunJpeg.
void JpegFail(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->text);
    std::longjmp(e->jump, 1);
}

// Warnings and trace messages are dropped.
void JpegQuiet(j_common_ptr, int) {}

// A progressive file of endless scans would keep the decoder busy for ever.
constexpr long kMaxJpegScans = 1000;
// libjpeg calls this as decoding goes on; once the input scan number passes kMaxJpegScans it
// aborts through the same jump, with its own message in text.
void JpegProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // is_decompressor is checked first because the cast to a decompress struct is only valid for
    // one.
    if (d->is_decompressor && d->input_scan_number > kMaxJpegScans)
    {
        auto* e = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(e->text, sizeof e->text, "more than %ld scans", kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

// Only plain data lives in this frame: longjmp skips no destructor.
enum class JpegStep
{
    Header,
    Done,
    Failed,
};
// Called twice on the same cinfo: with f null it reads the header and chooses the output colour
// space, and with f it decodes every row into f. Each call sets its own jump target, so a failure
// inside either step returns Failed from that call with the message in error.
JpegStep RunJpeg(j_decompress_ptr cinfo, JpegError& jerr, const std::string_view bytes, Frame* f,
                 std::string* error)
{
    if (setjmp(jerr.jump))
    {
        *error = std::string("JPEG damaged: ") + jerr.text;
        return JpegStep::Failed;
    }
    if (!f)
    {
        jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                     (unsigned long)bytes.size());
        jpeg_read_header(cinfo, TRUE);
        const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
        // CMYK and YCCK files come out as CMYK and are converted below; all others are asked for
        // as RGBA, four bytes a pixel like the frame.
        cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
        return JpegStep::Header;
    }
    jpeg_start_decompress(cinfo);
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    // Adobe writes CMYK inverted.
    const bool inverted = cmyk && cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height)
    {
        // Scanlines are written straight into the frame; CMYK output is four bytes a pixel too, so
        // the same row pointer serves both spaces.
        JSAMPROW row = f->rgba.data() + size_t(cinfo->output_scanline) * size_t(f->width) * 4;
        jpeg_read_scanlines(cinfo, &row, 1);
        if (cmyk)
            for (int x = 0; x < f->width; ++x)
            {
                uint8_t* p = row + size_t(x) * 4;
                int c = p[0], m = p[1], y = p[2], k = p[3];
                // Plain CMYK is flipped into the inverted form first, then each of c, m, y is
                // multiplied by the inverted k. Example: C=0, M=255, Y=255, K=0 becomes 255, 0, 0,
                // 255 and gives red 255, green 0, blue 0.
                if (!inverted)
                    c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                p[0] = uint8_t(c * k / 255);
                p[1] = uint8_t(m * k / 255);
                p[2] = uint8_t(y * k / 255);
                p[3] = 255;
            }
    }
    jpeg_finish_decompress(cinfo);
    return JpegStep::Done;
}

bool DecodeJpeg(std::string_view bytes, Picture& pic, std::string& error, const Limits& limits)
{
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    std::memset(&jerr, 0, sizeof jerr);
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = JpegFail;
    jerr.mgr.emit_message = JpegQuiet;
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress;
    progress.progress_monitor = JpegProgress;
    cinfo.progress = &progress;
    Frame f;
    // SizeOk runs only after a good header and Allocate only after both, so no pixel memory is
    // taken for a picture over the limits.
    bool ok = RunJpeg(&cinfo, jerr, bytes, nullptr, &error) == JpegStep::Header &&
              SizeOk(cinfo.image_width, cinfo.image_height, limits, error);
    if (ok)
    {
        Allocate(f, int(cinfo.image_width), int(cinfo.image_height));
        ok = RunJpeg(&cinfo, jerr, bytes, &f, &error) == JpegStep::Done;
    }
    // Reached on every path, including after a failure returned through the jump.
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        return false;
    pic.width = f.width;
    pic.height = f.height;
    pic.frames.push_back(std::move(f));
    return true;
}

// --- BMP -------------------------------------------------------------------

uint32_t Le32(std::string_view b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t Le16(std::string_view b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// A channel given by a bit mask, scaled to 0..255.
struct Channel
{
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // shift counts the zero bits below the mask's lowest set bit, and max is the mask moved down
    // by shift, so a value v scales as v * 255 / max. Example: 0x7C00 gives shift 10 and max 31,
    // and v = 16 gives 131.
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (!m)
            return;
        while (!(m & 1))
            m >>= 1, ++shift;
        max = m; // bits above a gap in the mask still count: a damaged mask gives odd colours, no fault
    }
    uint8_t Of(uint32_t px, uint8_t absent) const
    {
        // A channel without a mask gives the caller's default: 255 for alpha, 0 for colours.
        if (!mask)
            return absent;
        // Done in 64 bits because a full 32-bit max times 255 does not fit in 32.
        return uint8_t(uint64_t((px & mask) >> shift) * 255 / max);
    }
};

bool DecodeBmp(std::string_view b, Picture& pic, std::string& error, const Limits& limits)
{
    // The 14-byte file header plus the smallest, 12-byte info header must be present.
    if (b.size() < 14 + 12)
    {
        error = "BMP cut";
        return false;
    }
    // Byte 10 gives where the pixel rows start, byte 14 the size of the info header that follows.
    const uint32_t pixelsAt = Le32(b, 10);
    const uint32_t headerSize = Le32(b, 14);
    if (headerSize < 12 || headerSize > b.size() - 14)
    {
        error = "BMP header damaged";
        return false;
    }
    int64_t w, h;
    int bpp;
    uint32_t compression = 0, colours = 0;
    size_t paletteEntry = 4;
    // The 12-byte header has 16-bit sizes and three-byte palette entries; the longer ones have
    // signed 32-bit sizes and four-byte entries.
    if (headerSize == 12)
    {
        w = Le16(b, 18);
        h = int16_t(Le16(b, 20));
        bpp = Le16(b, 24);
        paletteEntry = 3;
    }
    else if (headerSize >= 40)
    {
        w = int32_t(Le32(b, 18));
        h = int32_t(Le32(b, 22));
        bpp = Le16(b, 28);
        compression = Le32(b, 30);
        colours = Le32(b, 46);
    }
    else
    {
        error = "BMP header of unknown kind";
        return false;
    }
    // A negative height marks rows stored top to bottom: -100 gives 100 rows, the first at the
    // top.
    const bool topDown = h < 0;
    h = h < 0 ? -h : h;
    if (!SizeOk(w, h, limits, error))
        return false;
    // Compression 1 and 2 are run-length with 8 and 4 bits, 3 and 6 are bit masks, 0 is plain
    // rows. Only these, with their matching depths, pass the next test, and run-length data must
    // be bottom-up.
    const bool rle = compression == 1 || compression == 2;
    const bool bitfields = compression == 3 || compression == 6;
    if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) ||
        (bitfields && bpp != 16 && bpp != 32) || (compression > 3 && compression != 6) || (rle && topDown))
    {
        error = "BMP compression " + std::to_string(compression) + " with " + std::to_string(bpp) +
                " bits is not supported";
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    {
        error = "BMP of " + std::to_string(bpp) + " bits a pixel";
        return false;
    }

    // Palette right after the header (and the masks of a 40-byte header).
    std::vector<uint32_t> palette;
    // With a 40-byte header, bit-mask files keep three 4-byte masks, or four for compression 6,
    // between header and palette.
    size_t palAt = 14 + headerSize + (headerSize == 40 && bitfields ? (compression == 6 ? 16 : 12) : 0);
    if (bpp <= 8)
    {
        // colours 0 means the full 2^bpp entries, and more than that is capped. Entries are read
        // only as far as the file goes; none at all is an error.
        size_t n = colours ? std::min<size_t>(colours, size_t(1) << bpp) : size_t(1) << bpp;
        for (size_t i = 0; i < n && palAt + (i + 1) * paletteEntry <= b.size(); ++i)
        {
            size_t at = palAt + i * paletteEntry;
            // Entries are stored blue, green, red; the value is packed with red in the low byte,
            // the order put writes out.
            palette.push_back(uint32_t(uint8_t(b[at + 2])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                              uint32_t(uint8_t(b[at])) << 16);
        }
        if (palette.empty())
        {
            error = "BMP without its colour table";
            return false;
        }
    }
    Channel red, green, blue, alpha;
    if (bitfields)
    {
        // Masks are read at fixed offsets 54, 58 and 62, and 66 for alpha, right after a 40-byte
        // header.
        if (14 + 40 + 12 > b.size())
        {
            error = "BMP cut";
            return false;
        }
        red = Channel(Le32(b, 54));
        green = Channel(Le32(b, 58));
        blue = Channel(Le32(b, 62));
        if ((headerSize >= 56 || compression == 6) && 14 + 40 + 16 <= b.size())
            alpha = Channel(Le32(b, 66));
    }
    else if (bpp == 16)
    {
        // Without masks, 16 bits means 5 bits each for red, green and blue, and 32 bits means 8
        // each, with alpha only when the header is 56 bytes or more.
        red = Channel(0x7C00);
        green = Channel(0x03E0);
        blue = Channel(0x001F);
    }
    else if (bpp == 32)
    {
        red = Channel(0x00FF0000);
        green = Channel(0x0000FF00);
        blue = Channel(0x000000FF);
        if (headerSize >= 56)
            alpha = Channel(0xFF000000u);
    }
    if (pixelsAt >= b.size())
    {
        error = "BMP pixel data missing";
        return false;
    }
    std::string_view data = b.substr(pixelsAt);

    Frame f;
    Allocate(f, int(w), int(h));
    auto put = [&](int64_t x, int64_t y, uint32_t bgr, uint8_t a)
    {
        // Bottom-up files store the last row first, so file row y lands at h - 1 - y: with h = 4,
        // row 0 goes to row 3.
        uint8_t* p = f.rgba.data() + (size_t((topDown ? y : h - 1 - y) * w + x)) * 4;
        p[0] = uint8_t(bgr);
        p[1] = uint8_t(bgr >> 8);
        p[2] = uint8_t(bgr >> 16);
        p[3] = a;
    };
    auto indexed = [&](int64_t x, int64_t y, size_t idx)
    { put(x, y, idx < palette.size() ? palette[idx] : 0, 255); };

    if (rle)
    {
        // Pixels the runs never reach stay transparent.
        size_t i = 0;
        int64_t x = 0, y = 0;
        const bool four = compression == 2;
        // Run-length data comes in byte pairs: a non-zero count repeats the value, a zero count
        // starts an escape named by the second byte.
        while (i + 1 < data.size() && y < h)
        {
            const uint8_t n = uint8_t(data[i]), v = uint8_t(data[i + 1]);
            i += 2;
            if (n)
            {
                // 4-bit runs alternate the value's high and low nibbles: count 5 of 0x12 gives 1,
                // 2, 1, 2, 1. Pixels past the row's width are dropped.
                for (int k = 0; k < n && x < w; ++k, ++x)
                    indexed(x, y, four ? (k & 1 ? v & 15 : v >> 4) : v);
                continue;
            }
            // Escapes: 0 ends the line, 1 ends the picture, 2 moves by the next two bytes as x and
            // y offsets, and any larger value is a literal run of that many pixels.
            if (v == 0)
                x = 0, ++y;
            else if (v == 1)
                break;
            else if (v == 2)
            {
                if (i + 1 >= data.size())
                    break;
                x += uint8_t(data[i]);
                y += uint8_t(data[i + 1]);
                i += 2;
            }
            else
            {
                const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
                if (bytes > data.size() - i)
                    break;
                for (int k = 0; k < v && x < w; ++k, ++x)
                {
                    uint8_t byte = uint8_t(data[i + (four ? size_t(k) / 2 : size_t(k))]);
                    indexed(x, y, four ? (k & 1 ? byte & 15 : byte >> 4) : byte);
                }
                // A literal run's bytes are padded to an even count: 3 pixels of 8 bits take 4
                // bytes, and 5 pixels of 4 bits take 3 bytes padded to 4.
                i += (bytes + 1) & ~size_t(1);
            }
        }
    }
    else
    {
        // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits is 120 bits, (120 + 31) /
        // 32 = 4 words, 16 bytes. Every row must be present before any is read.
        const size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
        if (stride * size_t(h) > data.size())
        {
            error = "BMP pixel data cut";
            return false;
        }
        bool anyAlpha = false;
        for (int64_t y = 0; y < h; ++y)
        {
            const std::string_view row = data.substr(size_t(y) * stride, stride);
            for (int64_t x = 0; x < w; ++x)
            {
                if (bpp <= 8)
                {
                    const size_t bit = size_t(x) * size_t(bpp);
                    const uint8_t byte = uint8_t(row[bit / 8]);
                    // Pixels under 8 bits are packed from the byte's top bits down: at 4 bits, x =
                    // 1 reads bit 4, shift 8 - 4 - 4 = 0, the low nibble.
                    indexed(x, y, (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1));
                }
                else if (bpp == 24)
                {
                    const size_t at = size_t(x) * 3;
                    put(x, y,
                        uint32_t(uint8_t(row[at])) << 16 | uint32_t(uint8_t(row[at + 1])) << 8 |
                            uint8_t(row[at + 2]),
                        255);
                }
                else
                {
                    const uint32_t px = bpp == 16 ? Le16(row, size_t(x) * 2) : Le32(row, size_t(x) * 4);
                    const uint8_t a = alpha.Of(px, 255);
                    anyAlpha |= a != 0;
                    put(x, y, uint32_t(blue.Of(px, 0)) << 16 | uint32_t(green.Of(px, 0)) << 8 | red.Of(px, 0),
                        a);
                }
            }
        }
        // An alpha channel that is zero everywhere was never meant as one.
        if (alpha.mask && !anyAlpha)
            for (size_t i = 3; i < f.rgba.size(); i += 4)
                f.rgba[i] = 255;
    }
    pic.width = f.width;
    pic.height = f.height;
    pic.frames.push_back(std::move(f));
    return true;
}
} // namespace

// Only the leading bytes decide the format; BMP also needs 18 bytes before it is named.
Format Sniff(std::string_view b)
{
    if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a"))
        return Format::Gif;
    if (StartsWith(b, std::string_view("\x89PNG\r\n\x1a\n", 8)))
        return Format::Png;
    if (StartsWith(b, "\xFF\xD8\xFF"))
        return Format::Jpeg;
    if (StartsWith(b, "BM") && b.size() >= 18)
        return Format::Bmp;
    return Format::Unknown;
}

const char* FormatName(Format f)
{
    switch (f)
    {
    case Format::Gif:
        return "GIF";
    case Format::Png:
        return "PNG";
    case Format::Jpeg:
        return "JPEG";
    case Format::Bmp:
        return "BMP";
    case Format::Unknown:
        break;
    }
    return "unknown";
}

bool Decode(std::string_view bytes, Picture& out, std::string& error, const Limits& limits)
{
    out = Picture();
    error.clear();
    out.format = Sniff(bytes);
    bool ok = false;
    switch (out.format)
    {
    case Format::Gif:
        ok = DecodeGif(bytes, out, error, limits);
        break;
    case Format::Png:
        ok = DecodePng(bytes, out, error, limits);
        break;
    case Format::Jpeg:
        ok = DecodeJpeg(bytes, out, error, limits);
        break;
    case Format::Bmp:
        ok = DecodeBmp(bytes, out, error, limits);
        break;
    case Format::Unknown:
        error = "not a GIF, PNG, JPEG or BMP picture";
        break;
    }
    if (!ok)
    {
        // After a failure no partial frames remain; the format stays so FormatName can tell what
        // kind of file failed.
        const Format f = out.format;
        out = Picture();
        out.format = f;
    }
    return ok;
}
} // namespace picture
