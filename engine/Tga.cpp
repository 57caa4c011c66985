/*
 * Reads uncompressed 24- or 32-bit TGA data into RGB(A) byte arrays and uploads it as
 * linear-filtered GL textures. decodeTGA does the checks and the channel swap on bytes in memory.
 * readTGA adds the file read and prints the failure text, and loadTextureFromTGA adds the optional
 * opacity scan and the upload.
 */
#include "engine/Tga.h"
#include "engine/cLog.h"
#include "platform/base/paths.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace
{
const std::uint8_t kUncompressed[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t kCompressed[12] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
} // namespace

bool decodeTGA(TgaImage& image, const std::string& bytes, std::string& msg)
{
    if (bytes.size() < 12)
    {
        msg = "Can't read file header!\n";
        return false;
    }
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The first 12 bytes must match the uncompressed header exactly; the compressed header is
    // compared only to give a more specific message.
    if (std::memcmp(b, kUncompressed, 12) != 0)
    {
        msg = std::memcmp(b, kCompressed, 12) == 0 ? "Image is compressed TGA, is is not suported!\n"
                                                   : "Unkown header format!\n";
        return false;
    }
    if (bytes.size() < 18)
    {
        msg = "Can't read file header!\n";
        return false;
    }
    // Little-endian 16-bit fields, so at most 65535 each: bytes 0x80, 0x02 give 128 + 512 = 640.
    const int width = b[12] + 256 * b[13];
    const int height = b[14] + 256 * b[15];
    const int bpp = b[16];
    if (width == 0 || height == 0 || (bpp != 24 && bpp != 32))
    {
        msg = "Unknown or corrupted TGA header!\n";
        return false;
    }
    const std::size_t bytesPerPixel = std::size_t(bpp) / 8;
    const std::size_t size = std::size_t(width) * std::size_t(height) * bytesPerPixel;
    // Checked against the bytes after the 18-byte header; trailing bytes are ignored. Width and
    // height are at most 65535 and there are at most 4 bytes a pixel, so the product cannot
    // overflow size_t.
    if (bytes.size() - 18 < size)
    {
        msg = "Can't read image data!\n";
        return false;
    }
    image.pixels.assign(b + 18, b + 18 + size);
    // TGA stores blue first; swapping bytes 0 and 2 of each pixel gives RGB(A), and i + 2 < size
    // keeps the last swap inside the buffer.
    for (std::size_t i = 0; i + 2 < size; i += bytesPerPixel)
        std::swap(image.pixels[i], image.pixels[i + 2]);
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bpp;
    image.format = bpp == 24 ? GL_RGB : GL_RGBA;
    return true;
}

bool readTGA(TgaImage& image, const std::string& path)
{
    std::string bytes;
    if (!paths::ReadFile(path, bytes))
    {
        std::fputs("Can't open file!\n", stdout);
        return false;
    }
    std::string msg;
    if (!decodeTGA(image, bytes, msg))
    {
        std::fputs(msg.c_str(), stdout);
        return false;
    }
    return true;
}

std::uint32_t loadTextureFromTGA(const char* path, bool* opaque)
{
    TgaImage image;
    if (!path || !readTGA(image, path))
        return 0;
    if (opaque)
    {
        *opaque = true;
        if (image.format == GL_RGBA)
            for (std::size_t i = 3; i < image.pixels.size(); i += 4)
                if (image.pixels[i] != 255)
                {
                    *opaque = false;
                    break;
                }
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // 24-bit rows of odd widths are not padded
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(image.format), image.width, image.height, 0, image.format,
                 GL_UNSIGNED_BYTE, image.pixels.data());
    // The caller's unpack alignment is restored so later uploads see the state they set.
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    const GLenum err = glGetError();
    writeLog("Generate texture #" + std::to_string(tex) + ". Message: " + std::to_string(err));
    return tex;
}
