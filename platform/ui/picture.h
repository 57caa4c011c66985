#pragma once
// Pictures from outside (datasets, the web service): GIF, PNG, JPEG and BMP,
// told apart by their signature and nothing else, decoded to RGBA by giflib,
// libpng, libjpeg and our own BMP reader. Sizes are checked before any pixel
// is decoded, so a few bytes cannot make us allocate gigabytes. No window
// system needed: safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picture
{
enum class Format
{
    Unknown,
    Gif,
    Png,
    Jpeg,
    Bmp,
};
// By the first bytes only.
Format Sniff(std::string_view bytes);
const char* FormatName(Format f);

struct Limits
{
    int maxSide = 8192;                          // width or height of a frame or a GIF's screen
    int64_t maxPixels = 16LL * 1024 * 1024;      // one frame (64 MiB as RGBA)
    int64_t maxTotalPixels = 32LL * 1024 * 1024; // every frame of an animation together
    int maxFrames = 1000;
};

struct Frame
{
    int width = 0, height = 0;
    int x = 0, y = 0;          // place on a GIF's screen
    int delay = -1;            // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;          // GIF disposal method 0..7
    std::vector<uint8_t> rgba; // rows top-down, 4 bytes a pixel, alpha not premultiplied
};

struct Picture
{
    Format format = Format::Unknown;
    int width = 0, height = 0; // the GIF's screen, else the picture's own size
    std::vector<Frame> frames; // one for a still picture
    // An animation past maxTotalPixels or maxFrames keeps its first frame only.
    bool animationDropped = false;
};

// False, with the reason in `error`, for an unknown format, damaged bytes
// that yield no frame, or a size past the limits. A GIF cut or damaged after
// its first frame keeps the frames read so far.
bool Decode(std::string_view bytes, Picture& out, std::string& error, const Limits& limits = {});
} // namespace picture
