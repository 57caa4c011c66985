/*
 * Builds the shared fixtures of the engine tests: a scratch program folder that becomes the
 * current folder, small map descriptions made from squares and line segments, pixel reads from a
 * bottom-up BGRA buffer, a minimal PNG writer over zlib, a mutex-guarded event list, a polling
 * wait and a text dump of a decoded map. PrepareProgramFolder changes the process's current
 * folder, so later relative paths resolve inside it. WritePng reads pixels through Image::rgb, so
 * PNG files come out top row first. DumpMap waits for the map's search array and writes every
 * float by its bits, so two dumps match only when every value is bit-identical.
 */
#include "engine/tests/TestSupport.h"
#include "engine/cMap.h"
#include "platform/base/paths.h"
#include "tools/democity/mapbuttons.h"

#include <chrono>
#include <thread>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace enginetest
{
std::string PrepareProgramFolder(const std::string& name)
{
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    const char* bin = std::getenv("TARVIX_BIN_DIR");
    // Without TARVIX_TEST_TMP the folder goes under /tmp.
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/" + name;
    paths::MakeDirectories(dir + "/data");
    for (const char* f : {"arial.ttf", "tahoma.ttf"})
    {
        std::string bytes;
        // Fonts are copied only when TARVIX_BIN_DIR is set and the read succeeds; otherwise they
        // are skipped without an error.
        if (bin && paths::ReadFile(std::string(bin) + "/" + f, bytes))
            paths::WriteFileAtomic(dir + "/" + f, bytes);
    }
    mapbuttons::WriteAll(dir + "/MapToolbarButtons");
    // An empty result means the folder could not be made current.
    if (chdir(dir.c_str()) != 0)
        return std::string();
    return dir;
}

mapfile::Object Square(const std::string& id, float x0, float y0, float x1, float y1, mapfile::Rgba fill,
                       mapfile::Rgba outline, int lods)
{
    mapfile::Object o;
    o.id = id;
    o.main = fill;
    o.second = outline;
    // Corners in order (x0,y0), (x1,y0), (x1,y1), (x0,y1), numbered 0 to 3 for the index lists
    // below.
    o.vertices = {x0, y0, x1, y0, x1, y1, x0, y1};
    for (int i = 0; i < lods; ++i)
        o.lods.push_back(mapfile::Lod{{0, 1, 1, 2, 2, 3, 3, 0}, {0, 1, 2, 0, 2, 3}});
    return o;
}

mapfile::Object Segment(const std::string& id, const std::string& name, float x0, float y0, float x1,
                        float y1, mapfile::Rgba main, mapfile::Rgba casing)
{
    mapfile::Object o;
    o.id = id;
    o.name = name;
    o.main = main;
    o.second = casing;
    o.vertices = {x0, y0, x1, y1};
    o.lods.push_back(mapfile::Lod{{0, 1}, {}});
    // For street-1, from (-50,150) to (350,150), len is 400 and the midpoint is (150,150).
    const float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    // Four octaves, each with one anchor at the midpoint whose free length is the whole segment.
    for (int k = 0; k < 4; ++k)
        o.octaves.push_back({mapfile::Anchor{(x0 + x1) / 2, (y0 + y1) / 2, 0, len}});
    return o;
}

mapfile::Map SmallMap(const std::string& name)
{
    mapfile::Map m;
    m.name = name;
    m.fonts.push_back(mapfile::Font{"arial.ttf", 11, {0, 0, 0, 255}, {255, 255, 255, 255}, true});
    m.zooms = {50.f, 10.f};
    mapfile::Layer areas;
    areas.kind = 4;
    areas.radiusObjects = true;
    areas.outlineWidth = 1;
    // Lod 0 and label style -1 (none), one style for each of the three zoom levels that the two
    // thresholds give.
    areas.levelStyles.assign(3, mapfile::LevelStyle{0, -1});
    areas.objects.push_back(Square("area-a", 0, 0, 100, 100, {200, 120, 80, 255}, {90, 60, 40, 255}));
    areas.objects.push_back(Square("area-b", 200, 0, 300, 100, {60, 170, 70, 255}, {30, 90, 40, 255}));
    // With two objects and one object allowed per node, the decoded tree is a root with two
    // children.
    areas.maxObjectsPerNode = 1;
    mapfile::Layer streets;
    streets.kind = 1;
    streets.lineWidth = 6;
    streets.outlineWidth = 2;
    // Label style 0 refers to the map's only font, so the street is the layer that gets a label.
    streets.levelStyles.assign(3, mapfile::LevelStyle{0, 0});
    streets.objects.push_back(
        Segment("street-1", "Main", -50, 150, 350, 150, {255, 255, 255, 255}, {150, 150, 150, 255}));
    mapfile::Layer icons;
    icons.kind = 3;
    icons.iconWidth = 16;
    icons.iconHeight = 16;
    icons.texture = "cam2.tga";
    icons.levelStyles.assign(3, mapfile::LevelStyle{0, -1});
    mapfile::Object icon;
    icon.id = "icon-1";
    icon.explicitBox = true;
    // The icon's box collapses to the single point (150,-50).
    icon.minX = icon.maxX = 150;
    icon.minY = icon.maxY = -50;
    icons.objects.push_back(icon);
    m.layers = {areas, streets, icons};
    // The first two cameras are 2 units apart and the third lies far from both; camera two has no
    // picture address.
    m.cameras.push_back(mapfile::Camera{"Cam one", "http://pic/1", "http://page/1", "1", 250, 200});
    m.cameras.push_back(mapfile::Camera{"Cam two", "", "http://page/2", "2", 252, 200});
    m.cameras.push_back(mapfile::Camera{"Cam three", "http://pic/3", "http://page/3", "1", -40, -40});
    return m;
}

mapfile::Map GridMap(const std::string& name, int side)
{
    mapfile::Map m;
    m.name = name;
    mapfile::Layer areas;
    areas.kind = 2;
    areas.levelStyles.assign(1, mapfile::LevelStyle{0, -1});
    // Ids run row by row, g0 to g(side*side-1); for side 3, g4 spans (10,10) to (18,18), which
    // leaves 2-unit gaps between squares.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            areas.objects.push_back(Square("g" + std::to_string(y * side + x), x * 10.f, y * 10.f,
                                           x * 10.f + 8, y * 10.f + 8, {120, 120, 200, 255},
                                           {40, 40, 90, 255}));
    m.layers.push_back(std::move(areas));
    return m;
}

void Image::rgb(int x, int y, int& r, int& g, int& b) const
{
    // y counts from the top while bgra starts at the bottom row; with height 100, y = 0 reads row
    // 99.
    const std::size_t row = std::size_t(height - 1 - y);
    const std::uint8_t* p = &bgra[(row * std::size_t(width) + std::size_t(x)) * 4];
    // Bytes are stored B, G, R, A; alpha is not read.
    b = p[0], g = p[1], r = p[2];
}

std::uint32_t Image::rgbAt(int x, int y) const
{
    int r, g, b;
    rgb(x, y, r, g, b);
    // Red goes in the low byte: pure red packs to 0x0000FF and pure blue to 0xFF0000.
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16);
}

namespace
{
void Chunk(std::string& out, const char* type, const std::string& data)
{
    // PNG chunk lengths and CRCs are big-endian.
    auto be32 = [&](std::uint32_t v)
    {
        out.push_back(char(v >> 24)), out.push_back(char(v >> 16)), out.push_back(char(v >> 8)),
            out.push_back(char(v));
    };
    be32(std::uint32_t(data.size()));
    std::string td = std::string(type, 4) + data;
    out += td;
    // The CRC covers the type and data, not the length field.
    be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size()))));
}
} // namespace

std::size_t DifferingBytes(const Image& a, const Image& b)
{
    std::size_t n = 0;
    // Only the overlapping part is compared byte by byte.
    for (std::size_t i = 0; i < a.bgra.size() && i < b.bgra.size(); ++i)
        n += a.bgra[i] != b.bgra[i] ? 1 : 0;
    // Each byte of the longer buffer past the shorter one counts as differing; sizes 8 and 12 with
    // an equal prefix give 4.
    return n +
           (a.bgra.size() > b.bgra.size() ? a.bgra.size() - b.bgra.size() : b.bgra.size() - a.bgra.size());
}

bool AnyRequested(const cMapNode& n)
{
    // Depth-first search that stops at the first Requested node.
    if (n.state.load() == cMapNode::Requested)
        return true;
    for (const auto& c : n.children)
        if (AnyRequested(*c))
            return true;
    return false;
}

bool WritePng(const std::string& path, const Image& img)
{
    std::string raw;
    for (int y = 0; y < img.height; ++y)
    {
        // Every scanline starts with filter type 0 (none).
        raw.push_back(0);
        for (int x = 0; x < img.width; ++x)
        {
            int r, g, b;
            img.rgb(x, y, r, g, b);
            // Three bytes per pixel; alpha is dropped.
            raw.push_back(char(r)), raw.push_back(char(g)), raw.push_back(char(b));
        }
    }
    // compressBound gives the worst-case size, compress2 sets len to the real size, and the resize
    // below trims the buffer to it.
    uLongf len = compressBound(uLong(raw.size()));
    std::string z(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6) != Z_OK)
        return false;
    z.resize(len);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    for (std::uint32_t v : {std::uint32_t(img.width), std::uint32_t(img.height)})
        ihdr.push_back(char(v >> 24)), ihdr.push_back(char(v >> 16)), ihdr.push_back(char(v >> 8)),
            ihdr.push_back(char(v));
    // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace methods all 0.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f.write(png.data(), std::streamsize(png.size()));
    // The stream state after the write; a path that cannot be opened also gives false.
    return bool(f);
}

std::string OutputPath(const std::string& file)
{
    const char* out = std::getenv("TARVIX_TEST_OUTPUT");
    // Without TARVIX_TEST_OUTPUT files go to the current folder.
    return std::string(out ? out : ".") + "/" + file;
}
void Events::add(const std::string& n, const std::string& t)
{
    // The lock lets engine threads add events while a test reads them.
    std::lock_guard<std::mutex> l(m);
    list.emplace_back(n, t);
}

// Returns a copy of the texts whose name matches, in arrival order.
std::vector<std::string> Events::texts(const std::string& name)
{
    std::lock_guard<std::mutex> l(m);
    std::vector<std::string> out;
    for (auto& e : list)
        if (e.first == name)
            out.push_back(e.second);
    return out;
}

bool WaitFor(const std::function<bool()>& cond, int ms)
{
    // Checks ms/10 times with 10 ms sleeps, then once more; ms = 25 gives 2 checks and a final
    // one, and ms below 10 gives only the final check. The time cond itself takes is not counted,
    // so the wait can run longer than ms.
    for (int i = 0; i < ms / 10; ++i)
    {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}
namespace
{
struct Dumper
{
    std::string out;
    void f(float v)
    {
        // Writing the bit pattern keeps -0 apart from 0 and tells apart NaNs that compare unequal.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        out += std::to_string(bits) + ' ';
    }
    void i(long long v) { out += std::to_string(v) + ' '; }
    // The length prefix keeps texts that hold spaces or digits from running into the next field.
    void s(const std::string& v) { out += std::to_string(v.size()) + ':' + v + ' '; }
    void box(const cBox& b)
    {
        i(b.state);
        for (float v : {b.minimum.x, b.minimum.y, b.minimum.z, b.maximum.x, b.maximum.y, b.maximum.z})
            f(v);
    }
    // When false, the streaming state of nodes is left out, so maps whose loading has gone
    // differently far still compare equal.
    bool nodeStates = true;
    void node(const cMapNode& n, const cLayer& l)
    {
        out += "\n node ";
        box(n.box);
        i(n.geometryOffset);
        if (nodeStates)
            i(n.state.load());
        i(static_cast<long long>(n.objects.size()));
        for (const cMapObject* o : n.objects)
            i(o - l.objects.data());
        i(static_cast<long long>(n.children.size()));
        for (const auto& c : n.children)
            node(*c, l);
    }
};
} // namespace

std::string DumpMap(const cMap& map, bool nodeStates)
{
    // The search array may still be sorting on another thread; it is read only once that sort is
    // done.
    map.waitForSearchArray();
    Dumper d;
    d.nodeStates = nodeStates;
    d.out += "zooms ";
    for (float z : map.zoomThresholds)
        d.f(z);
    d.out += "\nfonts ";
    // Fonts are written only as a count; the label styles that use them are listed in full.
    d.i(static_cast<long long>(map.fonts.size()));
    for (const cLabelStyle& st : map.labelStyles)
    {
        d.i(st.fontIndex);
        d.i(st.outline);
        d.i(st.textColor.packed());
        d.i(st.outlineColor.packed());
    }
    d.out += "\nbox ";
    d.box(map.box);
    for (const auto& lp : map.layers)
    {
        const cLayer& l = *lp;
        d.out += "\nlayer ";
        for (long long v :
             {(long long)l.reservedA, (long long)l.reservedB, (long long)l.kind, (long long)l.texture,
              (long long)l.iconWidth, (long long)l.iconHeight, (long long)l.textureScalesWithZoom,
              (long long)l.is3D, (long long)l.radiusObjects, (long long)l.toolObjects,
              (long long)l.reservedC.packed(), (long long)l.reservedD.packed(), (long long)l.lodCount})
            d.i(v);
        d.f(l.textureScale);
        d.f(l.lineWidth);
        d.f(l.outlineWidth);
        for (const cLevelStyle& st : l.levelStyles)
        {
            d.i(st.lod);
            d.i(st.labelStyle);
            d.i(st.reserved);
            d.i(st.reserved2);
        }
        for (const cMapObject& o : l.objects)
        {
            d.out += "\n obj ";
            d.s(o.id.str());
            d.s(o.name.str());
            d.i(o.kind);
            d.i(o.selected);
            d.i(o.vertexCount);
            d.f(o.labelHeight);
            d.i(o.mainColor);
            d.i(o.secondColor);
            d.box(o.box);
            d.f(o.center.x);
            d.f(o.center.y);
            d.out += "lods ";
            for (const cLodRange& r : o.lods)
                for (std::uint32_t v : {r.triStart, r.triEnd, r.lineStart, r.lineEnd})
                    d.i(v);
            d.out += "anchors ";
            for (const auto& octave : o.anchors)
            {
                d.i(static_cast<long long>(octave.size()));
                for (const cLabelAnchor& a : octave)
                    for (float v : {a.x, a.y, a.reserved, a.angle, a.freeLength})
                        d.f(v);
            }
        }
        if (l.root)
            d.node(*l.root, l);
    }
    d.out += "\ncameras ";
    for (const cWebCamera& c : map.cameras)
    {
        d.s(c.name);
        d.s(c.pictureAddress);
        d.s(c.pageAddress);
        d.i(c.iconTexture);
        d.f(c.x);
        d.f(c.y);
    }
    d.out += "\nsearch ";
    // Each search entry is written as a layer index and an index within that layer, found by
    // scanning the layers; a pointer into no layer writes nothing.
    for (const cMapObject* o : map.searchArray)
        for (std::size_t k = 0; k < map.layers.size(); ++k)
        {
            const auto& objects = map.layers[k]->objects;
            // The empty check avoids comparing against data() of an empty array.
            if (!objects.empty() && o >= objects.data() && o < objects.data() + objects.size())
            {
                d.i(static_cast<long long>(k));
                d.i(o - objects.data());
            }
        }
    return d.out;
}
} // namespace enginetest
