// TGA pictures of the map's buttons and textures.
#include "engine/Tga.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TgaImage image;
    std::string msg;
    decodeTGA(image, std::string(reinterpret_cast<const char*>(data), size), msg);
    return 0;
}
