// Rules of the renderer that need no GL: label lines, the collision grid,
// frustum tests, window culling, boxes, the glyph packer, the polygon
// triangulator and the joining of straight runs of line segments.
#include "engine/cFont.h"
#include "engine/cMap.h"
#include "engine/cRender.h"
#include "tools/democity/mapfile.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Labels, LineBreaking)
{
    const std::string thirty(30, 'a');
    EXPECT_TRUE(cRender::breakLines(thirty.c_str(), 30).empty()); // drawn whole

    // Cut at the first space at least 30 bytes after the line start; the
    // continuation begins with that space.
    const std::string text = "aaaaaaaaaa bbbbbbbbbb cccccccccc dddd eeeeeeeeeeeeeeeeeeeeeeeeeeeeee ff";
    const auto lines = cRender::breakLines(text.c_str(), int(text.size()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "aaaaaaaaaa bbbbbbbbbb cccccccccc");
    EXPECT_EQ(lines[1], " dddd eeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    EXPECT_EQ(lines[2], " ff");

    const std::string noSpace(40, 'x');
    EXPECT_EQ(cRender::breakLines(noSpace.c_str(), 40), std::vector<std::string>{noSpace});
}

TEST(Labels, GridRefusesOverlapsAndMarksNothingThen)
{
    cLabelGrid g;
    g.create(100, 50, 100, 50);
    EXPECT_TRUE(g.testAndMark(10, 10, 20, 15));
    EXPECT_TRUE(g.cell(10, 10) && g.cell(20, 15));
    EXPECT_FALSE(g.cell(21, 15));
    EXPECT_FALSE(g.testAndMark(20, 15, 40, 30)); // shares cell (20, 15)
    EXPECT_FALSE(g.cell(30, 20));                // nothing marked by the refused box
    EXPECT_TRUE(g.testAndMark(21, 16, 40, 30));
    // Boxes past the screen are clamped, not written out of bounds.
    EXPECT_TRUE(g.testAndMark(-50, 40, 1000, 1000));
    EXPECT_TRUE(g.cell(100, 50));
    g.clear();
    EXPECT_FALSE(g.cell(10, 10));
    // Coarser grid than the screen: cells cover the screen proportionally.
    g.create(10, 10, 100, 100);
    EXPECT_TRUE(g.testAndMark(0, 0, 9, 9));     // cell (0, 0) only
    EXPECT_TRUE(g.testAndMark(10, 10, 12, 12)); // cell (1, 1)
    EXPECT_FALSE(g.testAndMark(5, 12, 12, 14)); // cells (0..1, 1): (1, 1) is taken
}

namespace
{
// Column-major orthographic projection (glOrtho) and a translation modelview.
void Ortho(double l, double r, double b, double t, double n, double f, double* p)
{
    std::fill(p, p + 16, 0.0);
    p[0] = 2 / (r - l), p[5] = 2 / (t - b), p[10] = -2 / (f - n);
    p[12] = -(r + l) / (r - l), p[13] = -(t + b) / (t - b), p[14] = -(f + n) / (f - n), p[15] = 1;
}
} // namespace

TEST(Frustum, PlanesAreExclusive)
{
    double p[16], m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1};
    Ortho(-10, 10, -5, 5, 1, 100, p); // sees x in (-10, 10), y in (-5, 5) at z = 0
    cFrustum f;
    f.compute(p, m);
    EXPECT_TRUE(f.containsPoint(0, 0, 0));
    EXPECT_TRUE(f.containsPoint(9.99, 4.99, 0));
    EXPECT_FALSE(f.containsPoint(10, 0, 0)); // on the right plane: outside
    EXPECT_FALSE(f.containsPoint(0, -5, 0));
    EXPECT_TRUE(f.containsBox(cBox(-9, -4, 0, 9, 4, 10)));
    EXPECT_FALSE(f.containsBox(cBox(-9, -4, 0, 10, 4, 10))); // touches the plane
    EXPECT_TRUE(f.intersectsBox(cBox(5, 0, 0, 20, 1, 10)));
    EXPECT_FALSE(f.intersectsBox(cBox(10, 0, 0, 20, 1, 10))); // all corners on or past the plane
    EXPECT_FALSE(f.intersectsBox(cBox(-30, 20, 0, -20, 30, 10)));
}

namespace
{
// The engine's camera over (0, 0) at 1 m a pixel in a 320 x 240 window, field
// of view 80 degrees: projection times the model-view translation (0, 0, -d).
cWindowCull Camera(bool perspective)
{
    const double w = 320, h = 240, d = h / std::tan(80.0 / 360.0 * M_PI), n = d / 10, f = 2 * d;
    double p[16] = {};
    if (perspective)
    {
        const double r = w / 20, t = h / 20;
        p[0] = 2 * n / (2 * r), p[5] = 2 * n / (2 * t), p[10] = -(f + n) / (f - n), p[11] = -1;
        p[14] = -2 * f * n / (f - n);
    }
    else
        Ortho(-w / 2, w / 2, -h / 2, h / 2, n, f, p);
    // Times a translation by (0, 0, -d): the last column gains -d times the third.
    for (int row = 0; row < 4; ++row)
        p[12 + row] += -d * p[8 + row];
    cWindowCull c;
    c.set(p, int(w), int(h));
    return c;
}
} // namespace

// The window spans x -160..160 and y -120..120 on the ground; the camera is
// 286 m above it in 3D. A primitive is left out only when every corner lies
// beyond the same side of the window, widened by more than half the line's
// width and its smoothing, in perspective.
TEST(WindowCull, LeavesOutOnlyWhatLiesWhollyBeyondOneSide)
{
    struct Case
    {
        const char* name;
        std::vector<float> xyz;
        float lineWidth;
        bool kept2D, kept3D;
    } const cases[] = {
        {"3 px beyond the left edge, a 10 px casing", {-163, -100, 0, -163, 100, 0}, 10, true, true},
        {"13 px beyond the left edge, a 10 px casing", {-173, -100, 0, -173, 100, 0}, 10, true, true},
        {"20 px beyond the left edge, a 10 px casing", {-180, -100, 0, -180, 100, 0}, 10, false, false},
        {"3 px beyond the left edge, no width", {-163, -100, 0, -163, 100, 0}, 0, true, true},
        {"3 px above the top edge", {-100, 123, 0, 100, 123, 0}, 10, true, true},
        {"10 px beyond the right edge", {170, -10, 0, 170, 10, 0}, 10, true, true},
        {"30 px below the bottom edge", {-10, -150, 0, 10, -150, 0}, 10, false, false},
        {"across the window, ends beyond both sides", {-300, 0, 0, 300, 0, 0}, 10, true, true},
        {"past a corner, ends beyond two sides", {-200, 100, 0, -100, 200, 0}, 0, true, true},
        {"a roof inside in plan, seen beyond the left edge", {-150, 0, 100, -150, 10, 100}, 10, true, false},
        {"below the ground, beyond the right edge in plan, seen inside",
         {200, 0, -100, 200, 10, -100},
         10,
         false,
         true},
        {"a triangle with a corner over the camera across the window",
         {-400, 0, 0, 400, 0, 429, -400, 100, 0},
         0,
         true,
         true},
        {"a triangle with a corner over the camera, wholly beyond the left",
         {-400, 0, 0, -300, 0, 429, -400, 100, 0},
         0,
         false,
         false},
    };
    for (const bool perspective : {false, true})
    {
        const cWindowCull cull = Camera(perspective);
        for (const Case& c : cases)
        {
            const int n = int(c.xyz.size() / 3);
            std::vector<std::uint32_t> idx(static_cast<std::size_t>(n)), kept{99};
            for (int i = 0; i < n; ++i)
                idx[std::size_t(i)] = std::uint32_t(i);
            const bool leftOut = cull.select(c.xyz.data(), 3, std::size_t(n), idx, n, c.lineWidth, kept);
            EXPECT_EQ(!leftOut, perspective ? c.kept3D : c.kept2D)
                << c.name << (perspective ? " (3D)" : " (2D)");
            EXPECT_EQ(kept, leftOut ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{99})
                << c.name;
        }
    }
}

// Kept primitives keep their order; corners the vertices do not hold are not
// judged; flat vertices lie on the ground.
TEST(WindowCull, KeepsTheOrderOfWhatItKeeps)
{
    const cWindowCull cull = Camera(true);
    const std::vector<float> xy = {-300, 0, -200, 0, 0, 0, 10, 10, 300, 0, 400, 0};
    // Segments: beyond the left, crossing, inside, beyond the right, an index past the end.
    const std::vector<std::uint32_t> lines = {0, 1, 1, 2, 2, 3, 4, 5, 0, 9};
    std::vector<std::uint32_t> kept;
    ASSERT_TRUE(cull.select(xy.data(), 2, xy.size() / 2, lines, 2, 0, kept));
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{1, 2, 2, 3, 0, 9}));
    // Nothing to leave out, or indices not whole primitives: drawn as they are.
    kept = {7};
    EXPECT_FALSE(cull.select(xy.data(), 2, xy.size() / 2, {1, 2, 2, 3}, 2, 0, kept));
    EXPECT_FALSE(cull.select(xy.data(), 2, xy.size() / 2, {0, 1, 0}, 2, 0, kept));
    EXPECT_EQ(kept, std::vector<std::uint32_t>{7});
    EXPECT_EQ(cull.outcode(-300, 0, 0, 4), 1u);
    EXPECT_EQ(cull.outcode(300, 200, 0, 4), 2u | 8u);
    EXPECT_EQ(cull.outcode(0, -200, 0, 4), 4u);
    EXPECT_EQ(cull.outcode(0, 0, 0, 4), 0u);
}

TEST(Boxes, UnionAndSizes)
{
    cBox a;
    EXPECT_EQ(a.state, cBox::Empty);
    EXPECT_FLOAT_EQ(a.getSize().x, 0.f);
    a.merge(cBox()); // an empty other box changes nothing
    EXPECT_EQ(a.state, cBox::Empty);
    a.merge(cBox(1, 2, 0, 3, 4, 10));
    EXPECT_EQ(a.state, cBox::Finite);
    a.merge(cBox(-1, 3, 0, 2, 8, 10));
    EXPECT_FLOAT_EQ(a.minimum.x, -1.f);
    EXPECT_FLOAT_EQ(a.maximum.y, 8.f);
    EXPECT_FLOAT_EQ(a.getCenter().x, 1.f);
    EXPECT_FLOAT_EQ(a.getSize().y, 6.f);
    a.merge(cBox(cBox::Infinite));
    EXPECT_EQ(a.state, cBox::Infinite);
    EXPECT_FLOAT_EQ(a.getSize().x, 0.f);
    a.merge(cBox(0, 0, 0, 100, 100, 0)); // an infinite box stays infinite
    EXPECT_EQ(a.state, cBox::Infinite);
}

TEST(GlyphPacker, PlacesTallestFirstWithBorders)
{
    std::vector<std::uint8_t> atlas(512 * 512 * 2, 0);
    std::vector<std::uint8_t> glyph(10 * 20, 200);
    cPackNode* root = new cPackNode{nullptr, nullptr, 0, 0, 512, 256};
    int r1[4], r2[4], r3[4];
    ASSERT_TRUE(cPackNode::insert(root, atlas.data(), glyph.data(), 10, 20, r1, 512));
    EXPECT_EQ((std::vector<int>{r1[0], r1[1], r1[2], r1[3]}), (std::vector<int>{4, 4, 14, 24}));
    ASSERT_TRUE(cPackNode::insert(root, atlas.data(), glyph.data(), 10, 20, r2, 512));
    EXPECT_EQ(r2[0], r1[2] + 8); // 8 pixels between neighbours
    EXPECT_EQ(r2[1], 4);
    // Texel of the first glyph: luminance 255, alpha = coverage.
    EXPECT_EQ(atlas[2 * (4 * 512 + 4)], 255);
    EXPECT_EQ(atlas[2 * (4 * 512 + 4) + 1], 200);
    EXPECT_EQ(atlas[2 * (4 * 512 + 3) + 1], 0);
    // A glyph larger than the whole atlas does not fit.
    std::vector<std::uint8_t> huge(600 * 10, 1);
    EXPECT_FALSE(cPackNode::insert(root, atlas.data(), huge.data(), 600, 10, r3, 512));
    cPackNode::destroy(root);
}

// The halo against the blur written out tap by tap: every texel of the lower
// half, at the atlas's edges and corners too, on random coverage with runs of
// full and empty texels (small atlases, where most texels lie near an edge,
// and the real size).
TEST(GlyphHalo, IsTheBoxBlurOfTheCoverageEverywhere)
{
    std::uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (const auto& [width, half] : {std::pair{5, 3}, std::pair{9, 1}, std::pair{1, 7}, std::pair{512, 256}})
    {
        std::vector<std::uint8_t> atlas(std::size_t(width) * half * 4, 0);
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t r = next();
                atlas[2 * (std::size_t(y) * width + x)] = 255;
                atlas[2 * (std::size_t(y) * width + x) + 1] = std::uint8_t(r < 64    ? 0
                                                                           : r < 128 ? 255
                                                                                     : next());
            }
        blurHalo(atlas.data(), width, half);
        int wrong = 0;
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < width; ++x)
            {
                int sum = 0, count = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        if (x + dx >= 0 && y + dy >= 0 && x + dx < width && y + dy < half)
                        {
                            sum += atlas[2 * (std::size_t(y + dy) * width + (x + dx)) + 1];
                            ++count;
                        }
                const std::uint8_t* t = &atlas[2 * (std::size_t(y + half) * width + x)];
                wrong += t[0] != 255 || t[1] != std::min(255, 5 * (sum / count));
            }
        EXPECT_EQ(wrong, 0) << width << " x " << half;
    }
}

TEST(Triangulate, CoversConcavePolygons)
{
    // An L shape, clockwise: area 3.
    const std::vector<float> l = {0, 0, 0, 2, 1, 2, 1, 1, 2, 1, 2, 0};
    const auto tri = mapfile::Triangulate(l);
    ASSERT_EQ(tri.size(), 12u);
    double area = 0;
    for (std::size_t i = 0; i < tri.size(); i += 3)
    {
        const float* a = &l[2 * tri[i]];
        const float* b = &l[2 * tri[i + 1]];
        const float* c = &l[2 * tri[i + 2]];
        const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        EXPECT_GT(cross, 0); // counter-clockwise, no sliver flipped
        area += cross / 2;
    }
    EXPECT_DOUBLE_EQ(area, 3.0);
    EXPECT_TRUE(mapfile::Triangulate({0, 0, 1, 1}).empty());
}

// A line layer's straight runs: joined only where the next segment starts at
// the index the last ended at, goes on along the run's line (within 1 cm) and
// away from its start, in the same colours and texture coordinates.
TEST(StraightRuns, JoinOnlyWhatDrawsTheSameLine)
{
    constexpr std::uint32_t A = 0xFF0000FFu, B = 0xFF00FF00u;
    const struct
    {
        const char* what;
        std::vector<float> xy;
        std::vector<std::uint32_t> colors; // main colours (the second ones the same)
        std::vector<float> tex;
        std::vector<std::uint32_t> lines, joined;
    } cases[] = {
        {"a straight run", {0, 0, 10, 0, 20, 0, 35, 0}, {A, A, A, A}, {}, {0, 1, 1, 2, 2, 3}, {0, 3}},
        {"a bend", {0, 0, 10, 0, 20, 0, 20, 10}, {A, A, A, A}, {}, {0, 1, 1, 2, 2, 3}, {0, 2, 2, 3}},
        {"a slant", {0, 0, 10, 10, 20, 20, 30, 30}, {A, A, A, A}, {}, {0, 1, 1, 2, 2, 3}, {0, 3}},
        {"5 mm off the line", {0, 0, 100, 0.005f, 200, 0}, {A, A, A}, {}, {0, 1, 1, 2}, {0, 2}},
        {"2 cm off the line", {0, 0, 100, 0.02f, 200, 0}, {A, A, A}, {}, {0, 1, 1, 2}, {0, 1, 1, 2}},
        {"back over itself", {0, 0, 10, 0, 5, 0}, {A, A, A}, {}, {0, 1, 1, 2}, {0, 1, 1, 2}},
        {"a point twice", {0, 0, 10, 0, 10, 0}, {A, A, A}, {}, {0, 1, 1, 2}, {0, 1, 1, 2}},
        {"another colour on",
         {0, 0, 10, 0, 20, 0, 30, 0},
         {A, A, B, B},
         {},
         {0, 1, 1, 2, 2, 3},
         {0, 1, 1, 2, 2, 3}},
        {"the next not continuing",
         {0, 0, 10, 0, 10, 0, 20, 0},
         {A, A, A, A},
         {},
         {0, 1, 2, 3},
         {0, 1, 2, 3}},
        {"two objects' runs",
         {0, 0, 10, 0, 20, 0, 0, 5, 0, 15, 0, 25},
         {A, A, A, B, B, B},
         {},
         {0, 1, 1, 2, 3, 4, 4, 5},
         {0, 2, 3, 5}},
        {"texture coordinates running along",
         {0, 0, 10, 0, 20, 0},
         {A, A, A},
         {0, 0, 1, 0, 2, 0},
         {0, 1, 1, 2},
         {0, 1, 1, 2}},
        {"the same texture coordinates",
         {0, 0, 10, 0, 20, 0},
         {A, A, A},
         {0.5f, 0, 0.5f, 0, 0.5f, 0},
         {0, 1, 1, 2},
         {0, 2}},
        {"an index past the vertices", {0, 0, 10, 0}, {A, A}, {}, {0, 1, 1, 7}, {0, 1, 1, 7}},
        {"a zero-length first segment", {0, 0, 0, 0, 10, 0}, {A, A, A}, {}, {0, 1, 1, 2}, {0, 1, 1, 2}},
    };
    for (const auto& c : cases)
    {
        cGeometry g;
        g.vertices2D = c.xy;
        g.mainColors = c.colors;
        g.secondColors = c.colors;
        g.texCoords = c.tex;
        EXPECT_EQ(joinStraightRuns(g, c.lines), c.joined) << c.what;
    }
}
