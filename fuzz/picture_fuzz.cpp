// Pictures: format by signature, then giflib, libpng, libjpeg or our BMP reader.
#include "platform/ui/picture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Smaller limits than the program's keep each run short; the checks are the same.
    picture::Limits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 1 << 20;
    limits.maxTotalPixels = 2 << 20;
    picture::Picture pic;
    std::string error;
    if (picture::Decode(std::string_view(reinterpret_cast<const char*>(data), size), pic, error, limits))
    {
        if (pic.frames.empty() || pic.width <= 0 || pic.height <= 0 || !error.empty())
            std::abort();
        for (const picture::Frame& f : pic.frames)
            if (f.rgba.size() != size_t(f.width) * size_t(f.height) * 4 || f.width > limits.maxSide ||
                f.height > limits.maxSide)
                std::abort();
    }
    else if (!pic.frames.empty() || error.empty())
        std::abort();
    return 0;
}
