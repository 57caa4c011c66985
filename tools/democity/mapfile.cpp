/*
 * Turns a Map into two byte streams, the ".map" stream and the ".geo" stream, and writes whole map
 * sets to disk. EncodeMap writes the header, fonts and zooms, then each layer's settings. It then
 * builds a quadtree for the layer with BuildTree, using per-object boxes from ObjectBox, and emits
 * it with WriteNode. WriteNode puts each node's geometry into the ".geo" stream and records that
 * record's starting offset in the node's ".map" record. WriteMapSet encodes every map and then
 * writes the list file. Triangulate is a standalone ear-clipping helper for building area
 * triangles.
 */
#include "tools/democity/mapfile.h"
#include "platform/base/paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace mapfile
{
namespace
{
// Appends the raw bytes of each value in host byte order. A string is written as an int32 length
// followed by its bytes, with no terminator.
struct Out
{
    std::string b;
    void i32(std::int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void u32(std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void u8(std::uint8_t v) { b.push_back(char(v)); }
    void rgba(const Rgba& c) { u8(c.r), u8(c.g), u8(c.b), u8(c.a); }
    void str(const std::string& s)
    {
        i32(std::int32_t(s.size()));
        b += s;
    }
};

struct Box
{
    // The box starts inverted, so the first add takes every edge from its argument, and empty()
    // stays true until something is added.
    float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
    float x1 = -std::numeric_limits<float>::max(), y1 = -std::numeric_limits<float>::max();
    void add(const Box& o)
    {
        x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
    }
    bool empty() const { return x0 > x1; }
};

// Objects with an explicit box or no vertices use their stored bounds. Otherwise the x, y pair at
// each stride start is scanned. On a 3D area layer with stride 3, vertices {0,0,5, 4,2,5} give the
// box (0,0)-(4,2), and z is skipped.
Box ObjectBox(const Object& o, int stride)
{
    Box b;
    if (o.explicitBox || o.vertices.empty())
    {
        b.x0 = o.minX, b.y0 = o.minY, b.x1 = o.maxX, b.y1 = o.maxY;
        return b;
    }
    for (std::size_t i = 0; i + 1 < o.vertices.size(); i += std::size_t(stride))
    {
        b.x0 = std::min(b.x0, o.vertices[i]), b.x1 = std::max(b.x1, o.vertices[i]);
        b.y0 = std::min(b.y0, o.vertices[i + 1]), b.y1 = std::max(b.y1, o.vertices[i + 1]);
    }
    return b;
}

struct Node
{
    Box box;
    std::vector<const Object*> objects;
    std::vector<std::unique_ptr<Node>> children;
};

// Splits on the centre of the node's box and sends each object to the quadrant of its own box
// centre. A node becomes a leaf when it holds at most maxPerNode objects, at depth 12, or when
// every object lands in one quadrant, which stops endless splitting of coincident centres. Only
// leaves keep objects. boxOf finds an object's box by pointer distance from all.front(), so all
// and boxes must follow one contiguous object array in the same order.
std::unique_ptr<Node> BuildTree(std::vector<const Object*> objs, const std::vector<Box>& boxes,
                                const std::vector<const Object*>& all, std::size_t maxPerNode, int depth)
{
    auto node = std::make_unique<Node>();
    auto boxOf = [&](const Object* o) { return boxes[std::size_t(o - all.front())]; };
    for (const Object* o : objs)
        node->box.add(boxOf(o));
    if (objs.size() <= maxPerNode || depth >= 12)
    {
        node->objects = std::move(objs);
        return node;
    }
    const float cx = (node->box.x0 + node->box.x1) / 2, cy = (node->box.y0 + node->box.y1) / 2;
    std::vector<const Object*> q[4];
    for (const Object* o : objs)
    {
        const Box b = boxOf(o);
        const float ox = (b.x0 + b.x1) / 2, oy = (b.y0 + b.y1) / 2;
        // Bit 0 marks the right half and bit 1 the upper half. With the centre at (10,10), an
        // object centred at (12,3) goes to quadrant 1.
        q[(ox >= cx ? 1 : 0) + (oy >= cy ? 2 : 0)].push_back(o);
    }
    int nonEmpty = 0;
    for (auto& v : q)
        nonEmpty += v.empty() ? 0 : 1;
    if (nonEmpty <= 1)
    {
        node->objects = std::move(objs);
        return node;
    }
    for (auto& v : q)
        if (!v.empty())
            node->children.push_back(BuildTree(std::move(v), boxes, all, maxPerNode, depth + 1));
    return node;
}

// Writes one node record to the map stream and its geometry record to the geo stream, then
// recurses into the children, giving a depth-first pre-order. The offset is taken before anything
// is appended, so it points at this node's geometry.
void WriteNode(const Node& n, const Layer& layer, const std::vector<Box>& boxes, const Object* first,
               Out& map, Out& geo)
{
    const bool areas = layer.kind == 2 || layer.kind == 4;
    const int stride = areas && layer.is3D ? 3 : 2;
    const std::int32_t offset = std::int32_t(geo.b.size());
    // Geometry record of the node (none for point icons).
    std::vector<std::vector<std::uint32_t>> lineIdx(std::size_t(layer.lodCount)),
        triIdx(std::size_t(layer.lodCount));
    // For each object, this holds, per LOD, the start of its lines, the start of its triangles,
    // the end of its lines and the end of its triangles, all within the node's concatenated index
    // lists.
    std::vector<std::vector<std::uint32_t>> ranges; // per object: per lod 4 values
    if (layer.kind != 3)
    {
        std::vector<float> verts;
        // Counts the vertices of the objects already placed in the node. Each object's local
        // indices are shifted by it into the node's combined vertex array. If the first object has
        // 4 vertices, the second object's index 0 becomes 4.
        std::uint32_t base = 0;
        for (const Object* o : n.objects)
        {
            std::vector<std::uint32_t> r;
            for (int l = 0; l < layer.lodCount; ++l)
            {
                const Lod empty;
                // An object with fewer LODs than the layer gets empty ranges (start equals end)
                // for the missing ones.
                const Lod& lod = std::size_t(l) < o->lods.size() ? o->lods[std::size_t(l)] : empty;
                auto& li = lineIdx[std::size_t(l)];
                auto& ti = triIdx[std::size_t(l)];
                const std::uint32_t ls = std::uint32_t(li.size()), ts = std::uint32_t(ti.size());
                for (std::uint32_t i : lod.lines)
                    li.push_back(base + i);
                if (areas)
                    for (std::uint32_t i : lod.triangles)
                        ti.push_back(base + i);
                r.insert(r.end(), {ls, ts, std::uint32_t(li.size()), std::uint32_t(ti.size())});
            }
            ranges.push_back(r);
            verts.insert(verts.end(), o->vertices.begin(), o->vertices.end());
            base += std::uint32_t(o->vertices.size() / std::size_t(stride));
        }
        // Record layout: vertex count, all vertex floats, texture coordinate count (the vertex
        // count or 0), the x/64, y/64 pairs, then per LOD the line indices and, on area layers
        // only, the triangle indices.
        geo.i32(std::int32_t(base));
        for (float f : verts)
            geo.f32(f);
        const bool textured = !layer.texture.empty();
        geo.i32(textured ? std::int32_t(base) : 0);
        if (textured)
            for (std::size_t i = 0; i + 1 < verts.size(); i += std::size_t(stride))
                geo.f32(verts[i] / 64.f), geo.f32(verts[i + 1] / 64.f);
        for (int l = 0; l < layer.lodCount; ++l)
        {
            geo.i32(std::int32_t(lineIdx[std::size_t(l)].size()));
            for (std::uint32_t i : lineIdx[std::size_t(l)])
                geo.u32(i);
            if (areas)
            {
                geo.i32(std::int32_t(triIdx[std::size_t(l)].size()));
                for (std::uint32_t i : triIdx[std::size_t(l)])
                    geo.u32(i);
            }
        }
    }
    // Node record: box, child count, geo offset (0 on point layers, which write no geometry), then
    // the object count and the objects.
    map.f32(n.box.x0), map.f32(n.box.y0), map.f32(n.box.x1), map.f32(n.box.y1);
    map.i32(std::int32_t(n.children.size()));
    map.i32(layer.kind == 3 ? 0 : offset);
    map.i32(std::int32_t(n.objects.size()));
    for (std::size_t k = 0; k < n.objects.size(); ++k)
    {
        const Object* o = n.objects[k];
        map.str(o->id);
        map.str(o->name);
        // Label anchors are written only for named objects, each with a zero as its third float.
        if (!o->name.empty())
        {
            map.i32(std::int32_t(o->octaves.size()));
            for (const auto& oct : o->octaves)
            {
                map.i32(std::int32_t(oct.size()));
                for (const Anchor& a : oct)
                    map.f32(a.x), map.f32(a.y), map.f32(0), map.f32(a.angle), map.f32(a.freeLength);
            }
        }
        map.rgba(o->main);
        map.rgba(o->second);
        map.f32(o->labelHeight);
        // Uses the same pointer-distance indexing as BuildTree, so first must be the start of the
        // layer's object array.
        const Box& b = boxes[std::size_t(o - first)];
        map.f32(b.x0), map.f32(b.y0), map.f32(b.x1), map.f32(b.y1);
        if (layer.kind != 3)
        {
            // Line layers write only each LOD's line start and end; area layers write all four
            // values.
            map.i32(std::int32_t(o->vertices.size() / std::size_t(stride)));
            const auto& r = ranges[k];
            for (int l = 0; l < layer.lodCount; ++l)
            {
                const std::uint32_t* v = &r[std::size_t(l) * 4];
                if (areas)
                    map.u32(v[0]), map.u32(v[1]), map.u32(v[2]), map.u32(v[3]);
                else
                    map.u32(v[0]), map.u32(v[2]);
            }
        }
    }
    // Children come after this node's own objects, so object order in the file is the tree's
    // pre-order.
    for (const auto& c : n.children)
        WriteNode(*c, layer, boxes, first, map, geo);
}
} // namespace

void EncodeMap(const Map& m, const std::string& listFileName, std::string& mapBytes, std::string& geoBytes)
{
    Out map, geo;
    map.i32(2);
    map.str(listFileName);
    map.i32(std::int32_t(m.layers.size()));
    map.i32(0);
    map.i32(std::int32_t(m.fonts.size()));
    for (const Font& f : m.fonts)
    {
        map.str(f.file);
        map.i32(f.size);
        map.rgba(f.text);
        map.rgba(f.outline);
        map.u8(f.outlined ? 1 : 0);
    }
    map.i32(std::int32_t(m.zooms.size()));
    for (float z : m.zooms)
        map.f32(z);
    for (const Layer& l : m.layers)
    {
        map.i32(0), map.i32(0);
        map.i32(std::int32_t(l.objects.size()));
        map.i32(l.kind);
        map.str(l.texture);
        map.i32(l.iconWidth), map.i32(l.iconHeight);
        map.u8(l.textureScalesWithZoom ? 1 : 0);
        map.f32(l.textureScale), map.f32(l.lineWidth), map.f32(l.outlineWidth);
        map.rgba(Rgba{}), map.rgba(Rgba{});
        map.u8(l.is3D ? 1 : 0), map.u8(l.radiusObjects ? 1 : 0), map.u8(l.toolObjects ? 1 : 0);
        map.i32(l.lodCount);
        map.i32(std::int32_t(l.levelStyles.size()));
        for (const LevelStyle& s : l.levelStyles)
            map.i32(s.lod), map.i32(s.labelStyle), map.i32(0), map.u8(0);
        // Must match the stride rule in WriteNode, or boxes and vertex counts would read z as y.
        const int stride = (l.kind == 2 || l.kind == 4) && l.is3D ? 3 : 2;
        std::vector<Box> boxes;
        std::vector<const Object*> all;
        for (const Object& o : l.objects)
        {
            boxes.push_back(ObjectBox(o, stride));
            all.push_back(&o);
        }
        if (all.empty())
        {
            // An empty layer still has its root node.
            map.f32(0), map.f32(0), map.f32(0), map.f32(0);
            // Gives the same record shape as WriteNode with zero children, offset and objects, and
            // no geo record.
            map.i32(0), map.i32(0), map.i32(0);
            continue;
        }
        // The tree stores objects depth first; the file's object order follows it.
        std::unique_ptr<Node> root = BuildTree(all, boxes, all, l.maxObjectsPerNode, 0);
        // Passes the front of l.objects, the same base as all.front(), so box lookups agree.
        WriteNode(*root, l, boxes, &l.objects.front(), map, geo);
    }
    map.i32(std::int32_t(m.cameras.size()));
    for (const Camera& c : m.cameras)
    {
        map.str(c.name), map.str(c.picture), map.str(c.page), map.str(c.icon);
        map.f32(c.x), map.f32(c.y);
    }
    // The streams are moved out, so each call's output replaces what the caller's strings held.
    mapBytes = std::move(map.b);
    geoBytes = std::move(geo.b);
}

// Stops at the first failed write and returns false; files already written stay. The list file is
// written last, holding the map names in order with CRLF endings.
bool WriteMapSet(const std::string& folder, const std::string& dataset, const std::string& listFile,
                 const std::vector<Map>& maps)
{
    std::string list;
    bool datasetListed = false;
    for (const Map& m : maps)
    {
        std::string mapBytes, geoBytes;
        EncodeMap(m, listFile, mapBytes, geoBytes);
        if (!paths::WriteFileAtomic(paths::Join(folder, m.name + ".map"), mapBytes) ||
            !paths::WriteFileAtomic(paths::Join(folder, m.name + ".geo"), geoBytes))
            return false;
        list += m.name + "\r\n";
        datasetListed = datasetListed || m.name == dataset;
    }
    // When no map carries the dataset name, a header holding only the value 2 and the list file
    // name is written under that name.
    if (!datasetListed)
    {
        Out h;
        h.i32(2);
        h.str(listFile);
        if (!paths::WriteFileAtomic(paths::Join(folder, dataset + ".map"), h.b))
            return false;
    }
    return paths::WriteFileAtomic(paths::Join(folder, listFile), list);
}

// Ear clipping on the polygon's original vertex indices; fewer than 3 points give an empty result.
// The shoelace sum finds the winding: the square (0,0),(1,0),(1,1),(0,1) sums to 2, so its order
// is kept, and a clockwise ring is reversed. Each pass removes the first convex vertex whose
// triangle holds no other remaining vertex, with points on an edge counting as inside. The guard
// caps passes at n squared.
std::vector<std::uint32_t> Triangulate(const std::vector<float>& xy)
{
    std::vector<std::uint32_t> out;
    const std::size_t n = xy.size() / 2;
    if (n < 3)
        return out;
    double area = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t j = (i + 1) % n;
        area += double(xy[2 * i]) * xy[2 * j + 1] - double(xy[2 * j]) * xy[2 * i + 1];
    }
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint32_t(area >= 0 ? i : n - 1 - i); // counter-clockwise
    auto X = [&](std::uint32_t i) { return double(xy[2 * i]); };
    auto Y = [&](std::uint32_t i) { return double(xy[2 * i + 1]); };
    auto cross = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c)
    { return (X(b) - X(a)) * (Y(c) - Y(a)) - (Y(b) - Y(a)) * (X(c) - X(a)); };
    std::size_t guard = 0;
    while (v.size() > 3 && guard++ < n * n)
    {
        bool clipped = false;
        for (std::size_t i = 0; i < v.size(); ++i)
        {
            const std::uint32_t a = v[(i + v.size() - 1) % v.size()], b = v[i], c = v[(i + 1) % v.size()];
            // A non-positive cross product means a reflex or collinear corner, which cannot be an
            // ear.
            if (cross(a, b, c) <= 0)
                continue;
            bool inside = false;
            for (std::uint32_t p : v)
                if (p != a && p != b && p != c && cross(a, b, p) >= 0 && cross(b, c, p) >= 0 &&
                    cross(c, a, p) >= 0)
                {
                    inside = true;
                    break;
                }
            if (inside)
                continue;
            out.insert(out.end(), {a, b, c});
            v.erase(v.begin() + std::ptrdiff_t(i));
            clipped = true;
            break;
        }
        if (!clipped)
            break; // degenerate ring: the rest is dropped
    }
    // The last three vertices form the final triangle. If clipping stopped early, more than three
    // remain and nothing is added.
    if (v.size() == 3)
        out.insert(out.end(), {v[0], v[1], v[2]});
    return out;
}
} // namespace mapfile
