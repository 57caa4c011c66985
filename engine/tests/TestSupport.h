#pragma once
// Shared helpers of the engine tests: a program folder with fonts and
// pictures, small map sets, pixel access and PNG output.
#include "tools/democity/mapfile.h"

#include <GL/gl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

class cMap;
class cMapNode;

namespace enginetest
{
// Makes a fresh folder under the test's scratch folder with the fonts and the
// engine pictures, and makes it the current folder. Returns its path.
std::string PrepareProgramFolder(const std::string& name);

// A square area object (kind 2/4 geometry: outline and two triangles).
mapfile::Object Square(const std::string& id, float x0, float y0, float x1, float y1, mapfile::Rgba fill,
                       mapfile::Rgba outline, int lods = 1);
// A straight line object from (x0, y0) to (x1, y1) with a label anchor.
mapfile::Object Segment(const std::string& id, const std::string& name, float x0, float y0, float x1,
                        float y1, mapfile::Rgba main, mapfile::Rgba casing);
// A small map: areas "area-a" (red-brown) and "area-b" (green), street
// "street-1", an icon "icon-1", two cameras close together and one apart.
mapfile::Map SmallMap(const std::string& name);
// side x side squares 8 m wide on a 10 m grid, in one area layer.
mapfile::Map GridMap(const std::string& name, int side);

// A texture's level 0 as RGBA bytes, with its size.
inline std::vector<std::uint8_t> TextureRgba(std::uint32_t texture, int* width = nullptr,
                                             int* height = nullptr)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    if (width)
        *width = w;
    if (height)
        *height = h;
    return out;
}

struct Image
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra; // bottom row first, as read from GL
    // Pixel at window x, y (y from the top) as r, g, b.
    void rgb(int x, int y, int& r, int& g, int& b) const;
    std::uint32_t rgbAt(int x, int y) const; // r | g << 8 | b << 16
};

// What the engine's buffer of width x height holds now (any engine type with ReadBuffer).
template <class E> Image ReadImage(E& e, int width, int height)
{
    Image img;
    img.width = width, img.height = height;
    img.bgra.resize(std::size_t(width) * height * 4);
    e.ReadBuffer(img.bgra.data(), width, height);
    return img;
}
// How many bytes two images of one size differ in.
std::size_t DifferingBytes(const Image& a, const Image& b);
// Whether a node of the tree is asked for and not yet loaded.
bool AnyRequested(const cMapNode& root);

// The engine's events as they arrive, from any thread.
struct Events
{
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> list;
    std::atomic<int> loaded{0};
    void add(const std::string& n, const std::string& t);
    std::vector<std::string> texts(const std::string& name);
};

// Polls cond every 10 ms for at most ms milliseconds.
bool WaitFor(const std::function<bool()>& cond, int ms = 20000);

bool WritePng(const std::string& path, const Image& image);

// Everything a decoded map holds as text (floats by their bits, objects of
// the tree by their index in the layer, the search array by layer and
// index), so that two loads can be compared whole. Without nodeStates the
// streaming state of the nodes is left out.
std::string DumpMap(const cMap& map, bool nodeStates = true);
std::string OutputPath(const std::string& file);
} // namespace enginetest
