// Map file: header, list, layers and the node tree, without GL.
#include "engine/cMap.h"
#include "engine/cMapReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cMap map;
    cMapReader reader;
    reader.assign(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    map.decode(reader, nullptr, error);
    return 0;
}
