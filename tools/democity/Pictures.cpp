/*
 * Builds small picture files in memory as byte strings: plain banners in GIF, PNG and JPEG, a
 * titled PNG drawn with cairo, and a compiled-help article. Shade picks a palette index for each
 * pixel and Rgb turns the colour and that index into bytes, so the three plain encoders paint the
 * same frame and band. The GIF bytes are written by hand, while PNG and JPEG go through libpng and
 * libjpeg, whose output is collected in memory. MakeHelpFile caches one result per title under a
 * mutex and calls CompileHelp, which runs an outside compiler in a temporary folder; when that
 * yields nothing, the result is a signature followed by the HTML page.
 */
#include "tools/democity/Pictures.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <cairo.h>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/base/cp1251.h"
#include "platform/base/process.h"

namespace democity
{
namespace
{
// Palette index of a banner pixel: 0 colour, 1 light band, 2 dark frame.
int Shade(int x, int y, int w, int h)
{
    // The frame is the outer two pixels on every side and is tested first, so the band never
    // covers it. For the 48 x 16 GIF, columns 0–1 and 46–47 and rows 0–1 and 14–15 return 2.
    if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
        return 2;
    // Only the rows strictly between h/3 and h/2 form the band. With h = 16, h/3 is 5 and h/2 is
    // 8, so rows 6 and 7 are light.
    if (y > h / 3 && y < h / 2)
        return 1;
    return 0;
}

void Rgb(uint32_t colour, int shade, unsigned char* out)
{
    // Shade 1 halves the distance to white, so a red of 64 becomes (64 + 255) / 2 = 159. Shade 2
    // keeps a quarter, so 64 becomes 16. Any other shade leaves the colour unchanged.
    int r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
    if (shade == 1)
        r = (r + 255) / 2, g = (g + 255) / 2, b = (b + 255) / 2;
    else if (shade == 2)
        r /= 4, g /= 4, b /= 4;
    out[0] = (unsigned char)r;
    out[1] = (unsigned char)g;
    out[2] = (unsigned char)b;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    // The io pointer is the std::string that MakePng hands to png_set_write_fn, so every chunk
    // libpng emits is appended to it.
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), n);
}

// Nothing is buffered outside the string, so there is nothing to flush.
void PngFlush(png_structp) {}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length)
{
    // Reports success for every chunk, so cairo never stops the stream early.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}
} // namespace

std::string MakeTitledPng(int width, int height, uint32_t colour, const std::string& title,
                          const std::string& line)
{
    const double r = ((colour >> 16) & 0xff) / 255.0, g = ((colour >> 8) & 0xff) / 255.0,
                 b = (colour & 0xff) / 255.0;
    // RGB24 has no alpha channel, so the gradient painted next must cover the whole surface.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, width, height);
    // The diagonal runs from a tint halfway to white at the top left to 80% of the colour at the
    // bottom right. For a channel of 0.4 that is 0.7 and then 0.32.
    cairo_pattern_add_color_stop_rgb(fill, 0, (r + 1) / 2, (g + 1) / 2, (b + 1) / 2);
    cairo_pattern_add_color_stop_rgb(fill, 1, r * 0.8, g * 0.8, b * 0.8);
    cairo_set_source(cr, fill);
    cairo_paint(cr);
    cairo_pattern_destroy(fill);

    // The mark: a white ring with a dot, like a map pin seen from above.
    const double cx = height * 0.22, cy = height * 0.38, radius = height * 0.12;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, radius * 0.35);
    // 6.2832 is just over 2π, so the arc is a full circle. It is stroked as the ring, and the
    // smaller arc below is filled as the dot.
    cairo_arc(cr, cx, cy, radius, 0, 6.2832);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, radius * 0.3, 0, 6.2832);
    cairo_fill(cr);

    // A strip along the bottom carries the second line.
    const double strip = height * 0.27;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_rectangle(cr, 0, height - strip, width, strip);
    cairo_fill(cr);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // cairo_show_text takes UTF-8, so the CP1251 title is converted before it is measured and
    // drawn.
    const std::string titleUtf8 = cp1251::ToUtf8(title);
    // The text starts to the right of the ring and its stroke, and room keeps a 10-pixel margin on
    // the right.
    const double left = cx + radius * 1.7, room = width - left - 10;
    double size = height * 0.15;
    cairo_text_extents_t ext;
    // The size drops by one point until the title's advance fits room. The loop stops at size 8
    // even if the title still overflows, and ext keeps the last measurement for the placement
    // below.
    for (;; size -= 1)
    {
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, titleUtf8.c_str(), &ext);
        if (ext.x_advance <= room || size <= 8)
            break;
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    // This works out to cy - ext.height/2 - y_bearing. Because y_bearing is the ink's top relative
    // to the baseline, the ink spans cy ± height/2 and is centred on the ring.
    cairo_move_to(cr, left, cy + ext.height / 2 - (ext.height + ext.y_bearing));
    cairo_show_text(cr, titleUtf8.c_str());

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const std::string lineUtf8 = cp1251::ToUtf8(line);
    // The second line starts at 42% of the strip and shrinks in half-point steps until it fits a
    // 10-pixel margin on each side, stopping at size 7.
    for (size = strip * 0.42;; size -= 0.5)
    {
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, lineUtf8.c_str(), &ext);
        if (ext.x_advance <= width - 20 || size <= 7)
            break;
    }
    cairo_move_to(cr, 10, height - strip * 0.34);
    cairo_show_text(cr, lineUtf8.c_str());

    std::string out;
    // The surface is flushed so that all pending drawing reaches the pixels before they are
    // encoded.
    cairo_surface_flush(surface);
    // On failure, any partial bytes are dropped and the caller gets an empty string.
    if (cairo_surface_write_to_png_stream(surface, AppendPng, &out) != CAIRO_STATUS_SUCCESS)
        out.clear();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

std::string MakeGif(uint32_t colour)
{
    // The size is fixed whatever the caller wants: 48 x 16 pixels, which is 768 in all.
    const int w = 48, h = 16;
    std::string g = "GIF89a";
    // GIF stores 16-bit numbers low byte first.
    auto u16 = [&](int v)
    {
        g += char(v & 0xff);
        g += char((v >> 8) & 0xff);
    };
    u16(w);
    u16(h);
    g += char(0x81); // global colour table of 4 entries
    // These are the background colour index and the pixel aspect ratio, both 0.
    g += char(0);
    g += char(0);
    for (int i = 0; i < 4; ++i)
    {
        unsigned char rgb[3];
        // Indices 0–2 are the three shades. Index 3 only fills out the four-entry table, and Shade
        // never produces it.
        Rgb(colour, i < 3 ? i : 0, rgb);
        g.append(reinterpret_cast<char*>(rgb), 3);
    }
    // The image descriptor places the image at 0,0 at full size, and the flags byte after it is 0,
    // so there is no local colour table.
    g += ',';
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    g += char(0);
    g += char(2); // LZW minimum code size
    // Codes of 3 bits: a clear code before every two pixels keeps the table
    // from growing, so no compression is needed to stay valid.
    std::string data;
    // GIF packs codes from the least significant bit upward. Between calls, bits stays below 8, so
    // a 3-bit code always fits above the pending bits.
    unsigned acc = 0;
    int bits = 0;
    auto put = [&](unsigned code)
    {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8)
        {
            data += char(acc & 0xff);
            acc >>= 8;
            bits -= 8;
        }
    };
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++n)
        {
            // With a minimum code size of 2, the clear code is 4 and the end code is 5. After a
            // clear, a decoder adds only entry 6, on the second pixel, so the table never reaches
            // 8 entries, where codes would widen to 4 bits.
            if (n % 2 == 0)
                put(4);
            put(unsigned(Shade(x, y, w, h)));
        }
    // The end-of-information code comes after all the pixels.
    put(5);
    // The last partial byte is written with zero padding. In total there are 768 pixel codes, 384
    // clears and one end code: 3459 bits, or 433 bytes.
    if (bits > 0)
        data += char(acc & 0xff);
    // Data goes out in sub-blocks of at most 255 bytes, each led by its length, so 433 bytes
    // become blocks of 255 and 178.
    for (size_t i = 0; i < data.size(); i += 255)
    {
        size_t len = std::min<size_t>(255, data.size() - i);
        g += char(len);
        g.append(data, i, len);
    }
    // A zero-length block closes the image data, and ';' ends the file.
    g += char(0);
    g += ';';
    return g;
}

std::string MakePng(int width, int height, uint32_t colour)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return out;
    png_infop info = png_create_info_struct(png);
    std::vector<unsigned char> row(size_t(width) * 3);
    // libpng's default error handling jumps back to this setjmp, which then returns nonzero. The
    // structs are freed and an empty string is returned.
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::string();
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    // 8 bits per channel in RGB with no interlace, matching the 3-byte rows that Rgb fills.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
            Rgb(colour, Shade(x, y, width, height), &row[size_t(x) * 3]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string MakeJpeg(int width, int height, uint32_t colour)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buf itself. It is copied into the string and released with free
    // once compression finishes.
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    // Each jpeg_write_scanlines call advances next_scanline by the one row passed in, which ends
    // the loop after height rows.
    while (cinfo.next_scanline < cinfo.image_height)
    {
        int y = int(cinfo.next_scanline);
        for (int x = 0; x < width; ++x)
            Rgb(colour, Shade(x, y, width, height), &row[size_t(x) * 3]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buf), size);
    std::free(buf);
    return out;
}

namespace
{
std::string ArticlePage(const std::string& title)
{
    // The page declares windows-1251 and inserts the title unescaped into both <title> and <h1>.
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
           "<title>" +
           title + "</title></head><body><h1>" + title +
           "</h1><p>Статья о компании из демонстрационного справочника.</p></body></html>";
}

// Compiles the page with the help compiler (chmcmd); empty when it cannot.
std::string CompileHelp(const std::string& title)
{
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's name.
    char pattern[] = "/tmp/democity-chm.XXXXXX";
    if (!mkdtemp(pattern))
        return std::string();
    const std::filesystem::path dir(pattern);
    std::string result;
    {
        // Each ofstream is a temporary that closes at the end of its statement, so both files are
        // complete before the compiler starts.
        std::ofstream(dir / "article.html", std::ios::binary) << ArticlePage(title);
        std::ofstream(dir / "article.hhp", std::ios::binary)
            << "[OPTIONS]\r\nCompiled file=article.chm\r\nDefault topic=article.html\r\nLanguage=0x419\r\n"
               "Title="
            << title << "\r\n\r\n[FILES]\r\narticle.html\r\n";
        // Only a run that starts, exits within the wait and returns code 0 has its article.chm
        // read.
        process::CProcess compiler;
        process::StartInfo info;
        info.program = "chmcmd";
        info.args = {"article.hhp"};
        info.workDir = dir.string();
        if (compiler.Start(info) && compiler.Wait(60000) == process::CProcess::WaitResult::Exited &&
            compiler.ExitCode() == 0)
        {
            std::ifstream in(dir / "article.chm", std::ios::binary);
            result.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // The error_code overload keeps a failed removal from throwing. The result does not depend on
    // the cleanup.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Output that does not begin with "ITSF", including an empty read, counts as a failure. That
    // empty result makes MakeHelpFile use its fallback.
    return result.compare(0, 4, "ITSF") == 0 ? result : std::string();
}
} // namespace

std::string MakeHelpFile(const std::string& title)
{
    // A few articles per city; each title is compiled once per run.
    static std::mutex lock;
    // The lock is held through the compile, so concurrent calls with the same title wait and then
    // get the cached copy instead of compiling twice.
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(title);
    if (it != made.end())
        return it->second;
    std::string chm = CompileHelp(title);
    if (chm.empty())
    {
        // Without the compiler the article is the help file signature and the page.
        chm.assign("ITSF\x03\x00\x00\x00", 8);
        chm += ArticlePage(title);
    }
    // The fallback is cached as well, so the compiler is tried at most once for each title in a
    // run.
    return made[title] = chm;
}
} // namespace democity
