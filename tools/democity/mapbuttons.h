#pragma once
// The pictures the map engine draws (markers, menu boxes, stop and route
// symbols, camera icons, layer textures) as TGA files.
#include <cstdint>
#include <string>
#include <vector>

namespace mapbuttons
{
// Writes every picture into folder (made when missing). False on a write error.
bool WriteAll(const std::string& folder);
// Encodes an RGBA picture (top row first) as an uncompressed 32-bit TGA.
std::string EncodeTga(const std::vector<std::uint8_t>& rgba, int width, int height);
// The dominant colour of a named picture (for tests that tell them apart).
std::uint32_t KeyColor(const std::string& name);
} // namespace mapbuttons
