#pragma once
// Uncompressed true-colour TGA pictures turned into GL textures.
#include <cstdint>
#include <string>
#include <vector>

struct TgaImage
{
    std::vector<std::uint8_t> pixels; // R, G, B (and A) per pixel, rows in file order
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    unsigned format = 0; // GL_RGB or GL_RGBA
};

// Decodes a file; on failure prints its reason to the standard output.
bool readTGA(TgaImage& image, const std::string& path);
// Decodes bytes already in memory; msg receives the failure text.
bool decodeTGA(TgaImage& image, const std::string& bytes, std::string& msg);
// Reads the file and makes a texture of it (the GL context must be current);
// 0 when the file cannot be read. opaque (if given) tells whether every
// texel's alpha is full.
std::uint32_t loadTextureFromTGA(const char* path, bool* opaque = nullptr);
