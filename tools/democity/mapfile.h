#pragma once
// Encoder of the map engine's files: the dataset header, the list file and
// each map's ".map" (fonts, zooms, layers with their spatial trees, cameras)
// and ".geo" (vertices and indices per tree node). Used by the demo city and
// by tests that need small map sets.
#include <cstdint>
#include <string>
#include <vector>

namespace mapfile
{
struct Rgba
{
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Font
{
    std::string file; // bare file name in the program folder
    int size = 9;
    Rgba text{0, 0, 0, 255};
    Rgba outline{255, 255, 255, 255};
    bool outlined = true;
};

struct LevelStyle
{
    int lod = 0;         // -1: the layer is not drawn at this zoom level
    int labelStyle = -1; // font index, -1: no labels
};

struct Anchor
{
    float x = 0, y = 0, angle = 0, freeLength = 0;
};

// Geometry of one object at one level of detail. Indices are local to the
// object's own vertices.
struct Lod
{
    std::vector<std::uint32_t> lines;     // pairs
    std::vector<std::uint32_t> triangles; // triples (areas only)
};

struct Object
{
    std::string id;   // without braces
    std::string name; // label text; empty: no label
    std::vector<std::vector<Anchor>> octaves;
    Rgba main, second;
    float labelHeight = 0;
    std::vector<float> vertices; // x, y (or x, y, z on 3D layers)
    std::vector<Lod> lods;       // one per LOD of the layer
    // Point objects (kind 3) and objects without vertices: their box.
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool explicitBox = false;
};

struct Layer
{
    int kind = 2; // 0, 1 lines; 2, 4 areas; 3 point icons
    std::string texture;
    int iconWidth = 0, iconHeight = 0;
    bool textureScalesWithZoom = false;
    float textureScale = 1, lineWidth = 1, outlineWidth = 1;
    bool is3D = false, radiusObjects = false, toolObjects = false;
    int lodCount = 1;
    std::vector<LevelStyle> levelStyles; // zoom count + 1 of them
    std::vector<Object> objects;
    std::size_t maxObjectsPerNode = 32;
};

struct Camera
{
    std::string name, picture, page, icon;
    float x = 0, y = 0;
};

struct Map
{
    std::string name;
    std::vector<Font> fonts;
    std::vector<float> zooms; // decreasing
    std::vector<Layer> layers;
    std::vector<Camera> cameras;
};

// Encodes a map: the ".map" bytes and the ".geo" bytes. An empty layer gets a
// root node at the origin, which the map's box then includes.
void EncodeMap(const Map& map, const std::string& listFileName, std::string& mapBytes, std::string& geoBytes);

// Writes <folder>/<dataset>.map header (when the dataset is not one of the
// maps), <folder>/<listFile> and each map's ".map" and ".geo". Folder: CP1251.
bool WriteMapSet(const std::string& folder, const std::string& dataset, const std::string& listFile,
                 const std::vector<Map>& maps);

// Triangulates a simple polygon (x, y pairs, either winding) into index triples.
std::vector<std::uint32_t> Triangulate(const std::vector<float>& xy);
} // namespace mapfile
