/*
 * Prepares photos for the add-photo page: it guesses a type from the extension or from downloaded
 * bytes, shrinks a picture into a preview and turns pictures by 90 degrees, using the toolkit's
 * image classes. Every decode goes through Load. Load reads the whole file and takes the size from
 * the picture's own header; for GIF it first cuts the file down to a checked first frame. It
 * refuses oversized pictures before the toolkit decoder sees any byte. Save quantizes images
 * without a palette before writing a GIF, and MakePreview and RotatePhoto write over the files
 * they read.
 */
#include "community/PhotoPrep.h"

#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/palette.h>
#include <wx/quantize.h>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace community
{
namespace
{
wxString OsName(const std::string& path)
{
    return wxString::FromUTF8(paths::ToOs(path));
}

wxBitmapType TypeOfMime(const std::string& mime)
{
    if (mime == "image/jpeg")
        return wxBITMAP_TYPE_JPEG;
    if (mime == "image/png")
        return wxBITMAP_TYPE_PNG;
    if (mime == "image/gif")
        return wxBITMAP_TYPE_GIF;
    return wxBITMAP_TYPE_INVALID;
}

void EnsureHandlers()
{
    // The lambda runs once per process. Handlers are added only when at most one is registered, so
    // handlers already set up elsewhere are not added again.
    static const bool ready = []
    {
        if (wxImage::GetHandlers().GetCount() <= 1)
            wxInitAllImageHandlers();
        return true;
    }();
    (void)ready;
}

// Sizes read from a picture are believed only up to this, so that a damaged
// or hostile header cannot make the decoder allocate gigabytes.
constexpr long long kMaxSide = 8192;
// Together with kMaxSide: 8192x8192, about 67 million pixels, passes the side test but fails this
// one, while 5000x5000 is just accepted.
constexpr long long kMaxArea = 25000000;

bool SizeAllowed(long long w, long long h)
{
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxArea;
}

unsigned Byte(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]);
}

bool PngSize(const std::string& b, long long& w, long long& h)
{
    // Needs the fixed signature and an IHDR chunk first; width and height are its first two
    // big-endian 32-bit fields, at offsets 16 and 20.
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
        return false;
    w = (long long)Byte(b, 16) << 24 | Byte(b, 17) << 16 | Byte(b, 18) << 8 | Byte(b, 19);
    h = (long long)Byte(b, 20) << 24 | Byte(b, 21) << 16 | Byte(b, 22) << 8 | Byte(b, 23);
    return true;
}

bool JpegSize(const std::string& b, long long& w, long long& h)
{
    if (b.size() < 4 || Byte(b, 0) != 0xFF || Byte(b, 1) != 0xD8)
        return false;
    // Walks the marker segments after the start-of-image marker. Each length counts its own two
    // bytes, so a length under 2 is malformed.
    size_t at = 2;
    while (at + 4 <= b.size())
    {
        if (Byte(b, at) != 0xFF)
            return false;
        const unsigned marker = Byte(b, at + 1);
        // 0xFF fill bytes before a marker are skipped one at a time.
        if (marker == 0xFF)
        {
            ++at;
            continue;
        }
        const size_t len = Byte(b, at + 2) << 8 | Byte(b, at + 3);
        if (len < 2)
            return false;
        // Start of frame: every SOFn but the huffman, arithmetic and DAC tables.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            if (at + 9 > b.size())
                return false;
            // In a frame header, the length and the sample precision are followed by height, then
            // width, both big-endian 16-bit.
            h = Byte(b, at + 5) << 8 | Byte(b, at + 6);
            w = Byte(b, at + 7) << 8 | Byte(b, at + 8);
            return true;
        }
        // Reaching the start of scan or the end of image with no frame header means no size is
        // known.
        if (marker == 0xDA || marker == 0xD9)
            return false;
        at += 2 + len;
    }
    return false;
}

// Skips data sub-blocks from `at`; npos when they run past the end.
size_t SkipSubBlocks(const std::string& b, size_t at)
{
    while (at < b.size())
    {
        // Each sub-block is a length byte followed by that many data bytes. A zero length ends the
        // run, and the returned offset is just past it.
        const size_t len = Byte(b, at++);
        if (len == 0)
            return at;
        if (len > b.size() - at)
            return std::string::npos;
        at += len;
    }
    return std::string::npos;
}

// Walks the image's LZW codes as a decoder would: true when they end (end
// code or every pixel made) before the data does and every code is valid.
// The toolkit's decoder reads past the data of a stream that does not.
bool GifCodesComplete(const std::string& data, unsigned minCodeSize, long long pixels)
{
    // Codes are read least-significant bit first. With minCodeSize 2, clear is 4, end is 5 and the
    // first new table entry is 6. Codes start 3 bits wide and grow to 4 bits when next reaches 8,
    // up to 12 bits.
    const unsigned clear = 1u << minCodeSize, end = clear + 1;
    unsigned codeSize = minCodeSize + 1, next = end + 1;
    // length[code] is how many pixels a code expands to. Literals are 1, and each new entry is one
    // longer than the previous code's string.
    std::vector<uint32_t> length(4096, 1);
    long long made = 0;
    int previous = -1;
    const size_t totalBits = data.size() * 8;
    size_t bit = 0;
    while (bit + codeSize <= totalBits)
    {
        unsigned code = 0;
        for (unsigned i = 0; i < codeSize; ++i, ++bit)
            code |= ((Byte(data, bit / 8) >> (bit % 8)) & 1u) << i;
        if (code == clear)
        {
            codeSize = minCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            return true;
        uint32_t len = 0;
        if (previous < 0)
        {
            // The first code after a clear, or at the start, must be a literal, since there is no
            // previous string to extend.
            if (code >= clear)
                return false;
            len = 1;
        }
        else if (code < next)
        {
            len = length[code];
            if (next < 4096)
                length[next++] = length[unsigned(previous)] + 1;
        }
        else if (code == next && next < 4096)
        {
            // A code equal to next names the entry being built: the previous string plus its own
            // first pixel. Any code beyond that, or one arriving when the table is full, is
            // invalid.
            len = length[unsigned(previous)] + 1;
            length[next++] = len;
        }
        else
            return false;
        made += len;
        // The stream counts as complete once it yields fw*fh pixels, even without an end code.
        if (made >= pixels)
            return true;
        previous = int(code);
        if (next == (1u << codeSize) && codeSize < 12)
            ++codeSize;
    }
    // Running out of whole codes before an end code or enough pixels means the data is short.
    return false;
}

// The GIF's first image alone (header, global table, image, trailer), after
// checking every field the decoder trusts; empty when anything is off.
std::string FirstGifFrame(const std::string& b, long long& w, long long& h)
{
    if (b.size() < 13 || b.compare(0, 3, "GIF") != 0)
        return std::string();
    w = Byte(b, 6) | Byte(b, 7) << 8;
    h = Byte(b, 8) | Byte(b, 9) << 8;
    const unsigned packed = Byte(b, 10);
    // The global colour table has 3 * 2^(n+1) bytes, n being the low 3 bits, so 7 gives 768. The
    // table is absent when the top bit is clear.
    const size_t table = (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
    if (table > b.size() - 13)
        return std::string();
    size_t at = 13 + table;
    while (at < b.size())
    {
        const char kind = b[at];
        if (kind == '!')
        {
            // An extension is '!', a label byte, then sub-blocks from at+2; it is skipped and left
            // out of the result.
            if (b.size() - at < 3)
                return std::string();
            const size_t end = SkipSubBlocks(b, at + 2);
            if (end == std::string::npos)
                return std::string();
            at = end;
        }
        else if (kind == ',')
        {
            if (b.size() - at < 11)
                return std::string();
            const long long x = Byte(b, at + 1) | Byte(b, at + 2) << 8, y = Byte(b, at + 3) | Byte(b, at + 4)
                                                                                                  << 8;
            const long long fw = Byte(b, at + 5) | Byte(b, at + 6) << 8,
                            fh = Byte(b, at + 7) | Byte(b, at + 8) << 8;
            const unsigned local = Byte(b, at + 9);
            const size_t localTable = (local & 0x80) ? 3u << ((local & 7) + 1) : 0;
            const size_t data = at + 10 + localTable;
            if (localTable > b.size() - at - 10 || data >= b.size())
                return std::string();
            const unsigned codeSize = Byte(b, data);
            // Refuses LZW code sizes outside 2..8, empty frames, and frames reaching past the
            // logical screen.
            if (codeSize < 2 || codeSize > 8 || fw <= 0 || fh <= 0 || x + fw > w || y + fh > h)
                return std::string();
            const size_t end = SkipSubBlocks(b, data + 1);
            if (end == std::string::npos)
                return std::string();
            std::string codes;
            // Joins the sub-blocks' data without their length bytes, because the LZW walk needs
            // one bit stream.
            for (size_t p = data + 1; p < end;)
            {
                const size_t len = Byte(b, p++);
                codes.append(b, p, len);
                p += len;
            }
            if (!GifCodesComplete(codes, codeSize, fw * fh))
                return std::string();
            // Keeps the header, the global table, this frame's descriptor through its data, then
            // the ';' trailer; later frames are never copied. w and h stay the logical screen
            // size.
            return b.substr(0, 13 + table) + b.substr(at, end - at) + ";";
        }
        else
            return std::string();
    }
    return std::string();
}

// Reads the file and decodes it as the given type once its header checks out.
bool Load(const std::string& path, wxBitmapType type, wxImage& image)
{
    std::string bytes;
    if (!paths::ReadFile(path, bytes))
        return false;
    long long w = 0, h = 0;
    bool known = false;
    if (type == wxBITMAP_TYPE_PNG)
        known = PngSize(bytes, w, h);
    else if (type == wxBITMAP_TYPE_JPEG)
        known = JpegSize(bytes, w, h);
    else if (type == wxBITMAP_TYPE_GIF)
    {
        // For GIFs the decoder gets the rebuilt single-frame copy, not the file's own bytes.
        bytes = FirstGifFrame(bytes, w, h);
        known = !bytes.empty();
    }
    if (!known || !SizeAllowed(w, h))
        return false;
    EnsureHandlers();
    // wxLogNull silences toolkit log messages while it is in scope, so a bad picture gives only a
    // false result.
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return image.LoadFile(in, type) && image.IsOk();
}

bool Save(wxImage& image, const std::string& path, wxBitmapType type, int jpegQuality)
{
    wxLogNull quiet;
    // A quality of 0 or less leaves the handler's default quality.
    if (type == wxBITMAP_TYPE_JPEG && jpegQuality > 0)
        image.SetOption(wxIMAGE_OPTION_QUALITY, jpegQuality);
    if (type == wxBITMAP_TYPE_GIF && !image.HasPalette())
    {
        // The toolkit writes GIFs from a palette only.
        wxImage reduced;
        wxPalette* palette = nullptr;
        if (!wxQuantize::Quantize(image, reduced, &palette, 256, nullptr, wxQUANTIZE_FILL_DESTINATION_IMAGE))
            return false;
        // Quantize hands back a palette it allocated; unique_ptr frees it when Save returns.
        std::unique_ptr<wxPalette> owned(palette);
        if (owned)
            reduced.SetPalette(*owned);
        return reduced.SaveFile(OsName(path), type);
    }
    return image.SaveFile(OsName(path), type);
}
} // namespace

std::string PhotoExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A dot before the last slash or backslash belongs to a folder: dir.v/file gives an empty
    // extension, while a.tar.gz gives gz.
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot + 1);
}

std::string PhotoMimeType(const std::string& path)
{
    const std::string ext = cp1251::Lower(PhotoExtension(path));
    if (ext == "gif")
        return "image/gif";
    if (ext == "png")
        return "image/png";
    if (ext == "jpg" || ext == "jpeg")
        return "image/jpeg";
    return std::string();
}

void PreviewSize(int w, int h, int& outW, int& outH)
{
    outW = w;
    outH = h;
    // The longer side is held to kPreviewSide, and the other is scaled by the same factor and
    // truncated: 1000x500 gives 350x175, 200x800 gives 87x350, 400x400 gives 350x350. Pictures
    // already within the limit keep their size.
    if (w >= h && w > kPreviewSide)
    {
        outW = kPreviewSide;
        outH = int(h * (double(kPreviewSide) / w));
    }
    else if (w < h && h > kPreviewSide)
    {
        outW = int(w * (double(kPreviewSide) / h));
        outH = kPreviewSide;
    }
    // A sliver keeps at least one pixel.
    outW = outW < 1 ? 1 : outW;
    outH = outH < 1 ? 1 : outH;
}

bool MakePreview(const std::string& path)
{
    const wxBitmapType type = TypeOfMime(PhotoMimeType(path));
    if (type == wxBITMAP_TYPE_INVALID)
        return false;
    wxImage image;
    if (!Load(path, type, image))
        return false;
    int w = 0, h = 0;
    PreviewSize(image.GetWidth(), image.GetHeight(), w, h);
    // An unchanged size means the file is already small enough, so it is not rewritten.
    if (w == image.GetWidth() && h == image.GetHeight())
        return false;
    wxImage scaled = image.Scale(w, h, wxIMAGE_QUALITY_HIGH);
    image.Destroy();
    // The preview replaces the original file; a JPEG is saved at quality 100.
    return scaled.IsOk() && Save(scaled, path, type, 100);
}

bool RotatePhoto(const std::string& workingPath, const std::string& previewPath, bool clockwise)
{
    // Both files are decoded as the preview path's type.
    const wxBitmapType type = TypeOfMime(PhotoMimeType(previewPath));
    if (type == wxBITMAP_TYPE_INVALID)
        return false;
    bool any = false;
    for (const std::string& path : {workingPath, previewPath})
    {
        wxImage image;
        // A file that fails to load or save is skipped so the other is still turned; the result is
        // true when either was rewritten.
        if (!Load(path, type, image))
            continue;
        wxImage turned = image.Rotate90(clockwise);
        image.Destroy();
        if (turned.IsOk() && Save(turned, path, type, 0))
            any = true;
    }
    return any;
}

std::string RemotePhotoType(const std::string& body)
{
    if (body.size() >= 3 && body.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return "jpg";
    if (body.size() >= 3 && body.compare(0, 3, "GIF") == 0)
        return "gif";
    // The PNG test compares only bytes 1 to 3, skipping the first signature byte.
    if (body.size() >= 4 && body.compare(1, 3, "PNG") == 0)
        return "png";
    return std::string();
}

std::string WorkingCopyOf(const std::string& previewPath)
{
    static const std::string kSuffix = "_preview";
    const size_t slash = previewPath.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = previewPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        dot = previewPath.size();
    // Drops "_preview" only when it comes right before the extension, or ends a name without one:
    // dir/a_preview.jpg gives dir/a.jpg, and dir/a.jpg stays as it is.
    if (dot - nameStart >= kSuffix.size() &&
        previewPath.compare(dot - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        return previewPath.substr(0, dot - kSuffix.size()) + previewPath.substr(dot);
    return previewPath;
}

bool PhotoFileSize(const std::string& path, uint64_t& size)
{
    const int fd = paths::OpenRegularFile(path);
    if (fd < 0)
        return false;
    struct stat st;
    // The size comes from the opened descriptor, which is closed before returning; size is left
    // untouched on failure.
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (ok)
        size = uint64_t(st.st_size);
    return ok;
}

bool IsUsablePicture(const std::string& path)
{
    const wxBitmapType type = TypeOfMime(PhotoMimeType(path));
    wxImage image;
    // The picture is fully decoded to prove it works, then discarded.
    return type != wxBITMAP_TYPE_INVALID && Load(path, type, image);
}

bool CopyPhotoFile(const std::string& from, const std::string& to)
{
    std::string bytes;
    // The whole file is held in memory between reading and writing.
    return paths::ReadFile(from, bytes) && WriteStringToFile(bytes, to);
}
} // namespace community
