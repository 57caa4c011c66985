// Decoding of map, geometry and picture files, including damaged ones.
#include "engine/Tga.h"
#include "engine/cLog.h"
#include "engine/cMap.h"
#include "engine/cEngine.h"
#include "engine/cMapReader.h"
#include "engine/tests/TestSupport.h"
#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <unistd.h>

using namespace enginetest;

namespace
{
struct Bytes
{
    std::string b;
    Bytes& i32(std::int32_t v)
    {
        b.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& f32(float v)
    {
        b.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& u8(std::uint8_t v)
    {
        b.push_back(char(v));
        return *this;
    }
    Bytes& str(const std::string& s)
    {
        i32(std::int32_t(s.size()));
        b += s;
        return *this;
    }
};

// A map of one point layer whose record claims declaredObjects objects and
// whose root node holds nodeObjects of them; levelStyles styles with lod.
std::string PointLayerMap(std::int32_t declaredObjects, std::int32_t nodeObjects, int levelStyles = 1,
                          std::int32_t lod = 0, std::int32_t labelStyle = -1, std::int32_t lodCount = 1)
{
    Bytes m;
    m.i32(2).str("x.lst").i32(1).i32(0); // header
    m.i32(0);                            // fonts
    m.i32(0);                            // zooms
    m.i32(0).i32(0).i32(declaredObjects).i32(3).str("").i32(16).i32(16).u8(0).f32(1).f32(1).f32(1);
    m.i32(0).i32(0).u8(0).u8(0).u8(0).i32(lodCount).i32(levelStyles);
    for (int i = 0; i < levelStyles; ++i)
        m.i32(lod).i32(labelStyle).i32(0).u8(0);
    m.f32(0).f32(0).f32(10).f32(10).i32(0).i32(0).i32(nodeObjects);
    for (int i = 0; i < nodeObjects; ++i)
        m.str("id" + std::to_string(i)).str("").i32(0).i32(0).f32(0).f32(1).f32(1).f32(2).f32(2);
    m.i32(0); // cameras
    return m.b;
}

bool Decode(const std::string& bytes, cMap& map, std::string& error)
{
    cMapReader r;
    r.assign(bytes);
    return map.decode(r, nullptr, error);
}

std::string Encoded(const mapfile::Map& m, std::string* geo = nullptr)
{
    std::string mapBytes, geoBytes;
    mapfile::EncodeMap(m, "city.lst", mapBytes, geoBytes);
    if (geo)
        *geo = geoBytes;
    return mapBytes;
}
} // namespace

TEST(MapDecode, ReadsWhatTheWriterWrote)
{
    cMap map;
    std::string error;
    ASSERT_TRUE(Decode(Encoded(SmallMap("city")), map, error)) << error;
    ASSERT_EQ(map.layers.size(), 3u);
    EXPECT_EQ(map.zoomThresholds, (std::vector<float>{50.f, 10.f}));
    ASSERT_EQ(map.labelStyles.size(), 1u);
    EXPECT_TRUE(map.labelStyles[0].outline);
    EXPECT_EQ(map.layers[0]->kind, 4);
    EXPECT_EQ(map.layers[0]->objects.size(), 2u);
    EXPECT_TRUE(map.layers[0]->radiusObjects);
    // Two objects and one object per node: a root with two children.
    EXPECT_EQ(map.layers[0]->root->children.size(), 2u);
    const cMapObject& street = map.layers[1]->objects[0];
    EXPECT_EQ(street.name, "Main");
    ASSERT_EQ(street.anchors.size(), 4u);
    EXPECT_FLOAT_EQ(street.anchors[0][0].x, 150.f);
    const cMapObject& icon = map.layers[2]->objects[0];
    EXPECT_EQ(icon.kind, 3);
    EXPECT_TRUE(icon.lods.empty());
    EXPECT_FLOAT_EQ(icon.center.x, 150.f);
    ASSERT_EQ(map.cameras.size(), 3u);
    EXPECT_EQ(map.cameras[1].pictureAddress, "");
    EXPECT_EQ(map.cameras[1].pageAddress, "http://page/2");
    EXPECT_EQ(map.box.state, cBox::Finite);
    EXPECT_FLOAT_EQ(map.box.minimum.x, -50.f);
    EXPECT_FLOAT_EQ(map.box.maximum.y, 150.f);
}

namespace
{
// Runs check with the objects' texts, ranges and anchors in storage of their
// own, then in their layer's (the texts read into it, then copied from the
// read window, then so with the ids noted for the sort while decoding).
void OnBothStoragePaths(const std::function<void(const char* path)>& check)
{
    struct Restore
    {
        ~Restore()
        {
            cMap::pooledObjectStorageEnabled = true;
            cMap::textsFromWindowEnabled = true;
            cMap::idsNotedWhileDecoding = false;
        }
    } restore;
    for (int path : {0, 1, 2, 3})
    {
        cMap::pooledObjectStorageEnabled = path > 0;
        cMap::textsFromWindowEnabled = path >= 2;
        cMap::idsNotedWhileDecoding = path == 3;
        check(path == 0   ? "own storage"
              : path == 1 ? "layer storage"
              : path == 2 ? "layer storage, texts from the window"
                          : "layer storage, texts from the window, ids noted while decoding");
    }
}
} // namespace

// A text with its own copy keeps it through copies, moves and an array that
// grows (the copy's bytes are its own, never the source's); a text that views
// bytes held elsewhere keeps viewing them, also when moved from; a text whose
// own copy was moved away is empty.
TEST(MapObjectText, OwnCopiesAndViewsSurviveCopiesAndMoves)
{
    const std::string held = "held-bytes";
    cText view;
    view.view(held.c_str(), std::uint32_t(held.size()));
    const std::string longText(300, 'L');
    for (const cText& source : {cText("short"), cText(longText), view, cText()})
    {
        const std::string expected(source);
        cText copy(source);
        EXPECT_EQ(copy, expected);
        EXPECT_EQ(std::strlen(copy.c_str()), expected.size());
        // A view stays a view; an own copy is not the source's bytes.
        EXPECT_EQ(copy.data() == source.data(), source.data() == held.c_str() || expected.empty());
        cText assigned;
        assigned = cText("old own text");
        assigned = source;
        EXPECT_EQ(assigned, expected);
        cText moved(std::move(copy));
        EXPECT_EQ(moved, expected);
        // NOLINTNEXTLINE(bugprone-use-after-move): what a move leaves is part of the contract.
        EXPECT_EQ(std::string(copy), source.data() == held.c_str() ? expected : std::string());
        std::vector<cText> grown;
        for (int i = 0; i < 40; ++i)
            grown.push_back(i % 2 ? moved : cText("filler " + std::to_string(i)));
        for (int i = 1; i < 40; i += 2)
            EXPECT_EQ(grown[std::size_t(i)], expected) << i;
        EXPECT_EQ(grown[38], "filler 38");
    }
}

TEST(MapDecode, EveryTruncationFailsCleanly)
{
    const std::string bytes = Encoded(SmallMap("city"));
    OnBothStoragePaths(
        [&](const char* path)
        {
            // Objects of an array let go, their storage's content left in place.
            cObjectArrayPool pool;
            for (std::size_t n = 0; n < bytes.size(); ++n)
            {
                cMap map;
                map.objectPool = &pool;
                std::string error;
                EXPECT_FALSE(Decode(bytes.substr(0, n), map, error)) << "cut at " << n << ", " << path;
                for (auto& l : map.layers)
                    pool.put(std::move(l->objects), std::move(l->storage));
            }
            cMap whole;
            whole.objectPool = &pool;
            std::string error;
            EXPECT_TRUE(Decode(bytes, whole, error)) << path << ": " << error;
            cMap fresh;
            ASSERT_TRUE(Decode(bytes, fresh, error)) << path << ": " << error;
            whole.buildSearchArray();
            fresh.buildSearchArray();
            EXPECT_EQ(DumpMap(whole), DumpMap(fresh)) << path;
        });
}

TEST(MapDecode, RefusesInconsistentFiles)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"fewer objects in the tree than the layer declares", PointLayerMap(3, 2), "objects per layer"},
        {"more objects in the tree than the layer declares", PointLayerMap(1, 2), "objects per layer"},
        {"negative object count", PointLayerMap(-1, 0), "layer record"},
        {"absurd object count", PointLayerMap(0x7fffffff, 0), "layer record"},
        {"too few level styles", PointLayerMap(1, 1, 0), "too few level styles"},
        {"LOD index past the LOD count", PointLayerMap(1, 1, 1, 1), "LOD index"},
        {"label style without a font", PointLayerMap(1, 1, 1, 0, 0), "label style index"},
        {"negative LOD count", PointLayerMap(1, 1, 1, -1, -1, -1), "LOD count"},
    };
    OnBothStoragePaths(
        [&](const char* path)
        {
            for (const Case& c : cases)
            {
                cMap map;
                std::string error;
                EXPECT_FALSE(Decode(c.bytes, map, error)) << c.what << ", " << path;
                EXPECT_EQ(error, c.error) << c.what << ", " << path;
            }
            cMap ok;
            std::string error;
            EXPECT_TRUE(Decode(PointLayerMap(2, 2), ok, error)) << path << ": " << error;
        });
}

TEST(MapDecode, StringLimits)
{
    mapfile::Map m = SmallMap("city");
    m.layers[0].objects[0].id = std::string(255, 'a');
    m.layers[0].objects[0].name = std::string(255, 'b');
    m.layers[0].objects[0].octaves.push_back({});
    cMap ok;
    std::string error;
    EXPECT_TRUE(Decode(Encoded(m), ok, error)) << error;

    struct Case
    {
        const char* what;
        std::function<void(mapfile::Map&)> damage;
    } cases[] = {
        {"id of 256 bytes", [](mapfile::Map& m) { m.layers[0].objects[0].id = std::string(256, 'a'); }},
        {"name of 256 bytes", [](mapfile::Map& m) { m.layers[1].objects[0].name = std::string(256, 'n'); }},
        {"font file of 40 bytes", [](mapfile::Map& m) { m.fonts[0].file = std::string(36, 'f') + ".ttf"; }},
        {"camera name of 40 bytes", [](mapfile::Map& m) { m.cameras[0].name = std::string(40, 'c'); }},
        {"texture name of 255 bytes", [](mapfile::Map& m) { m.layers[2].texture = std::string(255, 't'); }},
    };
    OnBothStoragePaths(
        [&](const char* path)
        {
            cMap longest;
            EXPECT_TRUE(Decode(Encoded(m), longest, error)) << path << ": " << error;
            EXPECT_EQ(longest.layers[0]->objects[0].id, std::string(255, 'a')) << path;
            EXPECT_EQ(longest.layers[0]->objects[0].name, std::string(255, 'b')) << path;
            for (const Case& c : cases)
            {
                mapfile::Map bad = SmallMap("city");
                c.damage(bad);
                cMap map;
                EXPECT_FALSE(Decode(Encoded(bad), map, error)) << c.what << ", " << path;
            }
        });
}

TEST(MapDecode, FindObjectByIdFindsRuns)
{
    mapfile::Map m = SmallMap("city");
    // Two parts of one building in different layers share an id.
    m.layers[1].objects[0].id = "area-b";
    cMap map;
    std::string error;
    ASSERT_TRUE(Decode(Encoded(m), map, error)) << error;
    map.searchArray.clear();
    for (auto& l : map.layers)
        for (auto& o : l->objects)
            map.searchArray.push_back(&o);
    std::sort(map.searchArray.begin(), map.searchArray.end(), compareObjectsById);
    int count = -1;
    cMapObject** run = map.findObjectById("area-b", count);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(run[0]->id, "area-b");
    EXPECT_EQ(run[1]->id, "area-b");
    count = -1;
    EXPECT_EQ(map.findObjectById("area-c", count), nullptr);
    EXPECT_EQ(map.findObjectById("", count), nullptr);
    EXPECT_EQ(count, -1);
    ASSERT_NE(map.findObjectById("icon-1", count), nullptr);
    EXPECT_EQ(count, 1);
}

// A search array sorted aside is the one sorted before: finding and clearing
// the selection right after the sort starts wait for it, and a map let go
// while it runs ends cleanly.
TEST(MapDecode, SearchArraySortedAsideIsTheOneSortedBefore)
{
    struct Restore
    {
        ~Restore() { cMap::searchArraySortedAside = true; }
    } restore;
    // Enough objects that the sort is still running when the finds come.
    mapfile::Map m = GridMap("city", 300);
    ASSERT_GE(300u * 300u, cMap::sortAsideMin);
    auto& grid = m.layers[0].objects;
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid[i].id = i % 5 == 1 ? grid[i - 1].id : "{" + std::to_string(i * 7919 % grid.size()) + "-block}";
    const std::string bytes = Encoded(m);
    const std::vector<std::string> wanted = {grid[0].id, grid[1].id, grid[4242].id, grid[89999].id, "none"};
    // Where each id's run starts and how long it is, as layer and object index.
    auto finds = [&](cMap& map)
    {
        std::string out;
        for (const std::string& id : wanted)
        {
            int count = 0;
            cMapObject** run = map.findObjectById(id, count);
            out += id + ":" +
                   (run ? std::to_string(*run - map.layers[0]->objects.data()) + "x" + std::to_string(count)
                        : std::string("-")) +
                   " ";
        }
        return out;
    };
    std::string error;
    cMap before;
    ASSERT_TRUE(Decode(bytes, before, error)) << error;
    before.buildSearchArray();
    const std::string expectedFinds = finds(before);
    ASSERT_EQ(expectedFinds.find(grid[1].id + ":-"), std::string::npos);

    for (bool aside : {false, true})
    {
        cMap::searchArraySortedAside = aside;
        cMap map;
        ASSERT_TRUE(Decode(bytes, map, error)) << error;
        map.buildSearchArrayAside();
        EXPECT_EQ(finds(map), expectedFinds) << aside;
        EXPECT_EQ(DumpMap(map), DumpMap(before)) << aside;

        cMap cleared;
        ASSERT_TRUE(Decode(bytes, cleared, error)) << error;
        for (auto& o : cleared.layers[0]->objects)
            o.selected = true;
        cleared.buildSearchArrayAside();
        cleared.clearSelection();
        EXPECT_EQ(cleared.searchArray.size(), grid.size()) << aside;
        for (const cMapObject* o : cleared.searchArray)
            EXPECT_FALSE(o->selected) << aside;

        auto gone = std::make_unique<cMap>();
        ASSERT_TRUE(Decode(bytes, *gone, error)) << error;
        gone->buildSearchArrayAside();
        gone.reset();

        // A map let go while its sort runs gets no array; sorted again, the whole one.
        cMap dropped;
        ASSERT_TRUE(Decode(bytes, dropped, error)) << error;
        dropped.buildSearchArrayAside();
        dropped.dropSearchArray();
        EXPECT_TRUE(dropped.searchArray.empty()) << aside;
        dropped.buildSearchArray();
        EXPECT_EQ(DumpMap(dropped), DumpMap(before)) << aside;
    }
}

namespace
{
std::string TestFile(const std::string& name, const std::string& bytes)
{
    const std::string path = std::string(std::getenv("TARVIX_TEST_TMP")) + "/" + name;
    paths::WriteFileAtomic(path, bytes);
    return path;
}

// A grid map of the given size with the small map's layers, fonts and zooms
// (and its cameras) added, every layer styled for every zoom.
mapfile::Map GridWithSmallMap(int size, bool cameras)
{
    mapfile::Map m = GridMap("city", size);
    const mapfile::Map small = SmallMap("city");
    for (const auto& l : small.layers)
        m.layers.push_back(l);
    m.fonts = small.fonts;
    m.zooms = small.zooms;
    if (cameras)
        m.cameras = small.cameras;
    for (auto& l : m.layers)
        l.levelStyles.resize(m.zooms.size() + 1, l.levelStyles.back());
    return m;
}
} // namespace

TEST(MapDecode, WindowedFileReadsDecodeAsFromMemory)
{
    const mapfile::Map m = GridWithSmallMap(30, true);
    const std::string bytes = Encoded(m);
    const std::string path = TestFile("windowed.map", bytes);
    cMap whole;
    std::string error;
    ASSERT_TRUE(Decode(bytes, whole, error)) << error;
    whole.buildSearchArray();
    const std::string expected = DumpMap(whole);
    ASSERT_GT(expected.size(), bytes.size() / 2);
    // Windows smaller than a field, than a string, odd sizes, and the default.
    for (std::size_t window : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(250),
                               std::size_t(4096), cMapReader::kWindowBytes})
    {
        cMapReader r;
        std::atomic<std::uint64_t> counted{0}; // the load's progress counter
        r.progress = &counted;
        ASSERT_TRUE(r.open(path, window));
        EXPECT_EQ(r.size(), bytes.size());
        cMap map;
        ASSERT_TRUE(map.decode(r, nullptr, error)) << "window " << window << ": " << error;
        EXPECT_EQ(r.remaining(), bytes.size() - r.position());
        // Every byte taken in is counted once; at most one window ahead of the reading.
        EXPECT_GE(counted.load(), r.position()) << "window " << window;
        EXPECT_LE(counted.load(), std::min<std::uint64_t>(bytes.size(), r.position() + window))
            << "window " << window;
        map.buildSearchArray();
        EXPECT_EQ(DumpMap(map), expected) << "window " << window;
    }
}

// Fixed fields, vertex counts, LOD ranges and id prefixes taken where they lie
// in the read window give what copying them out gave, from memory and through
// windows that cut records anywhere; the ids noted for the sort are the same.
TEST(MapDecode, FieldsTakenInTheWindowGiveTheCopiedFields)
{
    mapfile::Map m = GridWithSmallMap(12, false);
    // Short ids, runs of equal ids, and long ids sharing their first eight bytes.
    auto& grid = m.layers[0].objects;
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid[i].id = i % 7 == 0   ? "g" + std::to_string(i)
                     : i % 7 == 1 ? grid[i - 1].id
                                  : std::string("0000000") + char('a' + i % 3) + "-item-" + std::to_string(i);
    const std::string bytes = Encoded(m);
    const std::string path = TestFile("fields.map", bytes);

    struct Switch
    {
        ~Switch()
        {
            cMap::directFieldReadsEnabled = true;
            cMap::textsFromWindowEnabled = true;
            cMap::idsNotedWhileDecoding = false;
        }
    } restore;
    struct Result
    {
        std::string dump;
        std::vector<std::string> ids; // prefix, length, run and bytes of every id noted
    };
    // window 0: the bytes in memory.
    auto decode = [&](bool direct, std::size_t window, bool textsFromWindow = false, bool noted = true)
    {
        cMap::directFieldReadsEnabled = direct;
        cMap::textsFromWindowEnabled = textsFromWindow;
        cMap::idsNotedWhileDecoding = noted;
        Result out;
        cSortScratch scratch;
        cMap map;
        map.sortScratch = &scratch;
        cMapReader r;
        std::string error;
        if (window == 0)
            r.assign(bytes);
        else if (!r.open(path, window))
            return out;
        if (!map.decode(r, nullptr, error))
            return out;
        for (std::size_t k = 0; k < scratch.layers; ++k)
            for (const cDecodedId& id : scratch.ids[k])
                out.ids.push_back(std::to_string(id.prefix) + " " + std::to_string(id.length) + " " +
                                  std::to_string(id.run) + " " + std::string(id.data, id.length));
        map.buildSearchArray();
        out.dump = DumpMap(map);
        return out;
    };
    const Result copied = decode(false, 0);
    ASSERT_FALSE(copied.dump.empty());
    ASSERT_EQ(copied.ids.size(), grid.size() + 4);
    for (std::size_t window : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(33),
                               std::size_t(250), std::size_t(4096), cMapReader::kWindowBytes})
        for (int how : {0, 1, 2})
        {
            // 1: fields taken in place; 2: and texts copied from the window.
            const Result r = decode(how > 0, window, how == 2);
            EXPECT_EQ(r.dump, copied.dump) << "window " << window << ", way " << how;
            EXPECT_EQ(r.ids, copied.ids) << "window " << window << ", way " << how;
        }
    // Ids left to the sort: nothing noted, the same map and search array.
    for (std::size_t window : {std::size_t(0), std::size_t(7), cMapReader::kWindowBytes})
    {
        const Result r = decode(true, window, true, false);
        EXPECT_EQ(r.dump, copied.dump) << "window " << window;
        EXPECT_TRUE(r.ids.empty()) << "window " << window;
    }
}

TEST(MapDecode, WindowedReadsOfDamagedFilesFailCleanly)
{
    const std::string bytes = Encoded(SmallMap("city"));
    const std::string path = std::string(std::getenv("TARVIX_TEST_TMP")) + "/cut.map";
    paths::WriteFileAtomic(path, bytes);
    for (std::size_t n = bytes.size() - 1; n > 0; --n)
    {
        ASSERT_EQ(truncate(path.c_str(), off_t(n)), 0);
        cMapReader r;
        ASSERT_TRUE(r.open(path, 7));
        cMap map;
        std::string error;
        EXPECT_FALSE(map.decode(r, nullptr, error)) << "cut at " << n;
        EXPECT_FALSE(error.empty()) << "cut at " << n;
    }
    cMapReader r;
    paths::WriteFileAtomic(path, "");
    EXPECT_FALSE(r.open(path));                                        // an empty file is no map
    EXPECT_FALSE(r.open(std::string(std::getenv("TARVIX_TEST_TMP")))); // nor a folder
    EXPECT_FALSE(r.open(path + ".missing"));

    // The file becomes shorter after it was opened: the read that needs the
    // lost bytes fails, and leaves its destination as it was.
    paths::WriteFileAtomic(path, bytes);
    ASSERT_TRUE(r.open(path, 16));
    std::int32_t version = 0;
    ASSERT_TRUE(r.readInt(version));
    EXPECT_EQ(version, 2);
    ASSERT_EQ(truncate(path.c_str(), 40), 0);
    char field[64];
    std::memset(field, 'x', sizeof field);
    EXPECT_FALSE(r.read(field, sizeof field));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(std::string(field, sizeof field), std::string(sizeof field, 'x'));
    EXPECT_EQ(r.remaining(), 0u);
}

// The search array sorted on id keys (with or without the ids' lengths, with
// or without runs of equal ids, by std::sort or the block partition's sort)
// is the very array the pointer sort gives, equal ids included, for ids that
// differ only past eight bytes, are shorter than eight, hold NUL or bytes
// above 127.
TEST(MapDecode, KeyedIdSortGivesThePointerSortOrder)
{
    const std::string stems[] = {"",
                                 "a",
                                 "ab",
                                 std::string("ab\0", 3),
                                 std::string("ab\0\0\0\0\0\0\x01", 9),
                                 "abcdefgh",
                                 "abcdefgh0",
                                 "abcdefgh00",
                                 std::string("abcdefgh\0", 9),
                                 std::string("abcdefg\0", 8),
                                 "abcdefgi",
                                 "\x7f",
                                 "\x80",
                                 "\xff\xff\xff\xff\xff\xff\xff\xff",
                                 "\xff\xff\xff\xff\xff\xff\xff\xff\xff",
                                 "0d4c5f21-0002-4002-8000-000000000017",
                                 "0d4c5f21-0002-4002-8000-000000000018"};
    // The id of object i of layer l (three layers of count objects each).
    struct Case
    {
        const char* name;
        int count;
        std::function<std::string(int l, int i)> id;
        bool equalIds; // some ids occur more than once
    };
    const Case cases[] = {
        // Every stem many times over, spread over the layers out of order.
        {"stems", 300, [&](int l, int i) { return stems[std::size_t((i * 7 + l * 5) % std::size(stems))]; },
         true},
        // Ids equal in their first eight bytes, pairs and triples of equal ids.
        {"long ids", 200,
         [](int l, int i) { return "0d4c5f21-0002-" + std::to_string(((i * 37 + l * 11) % 250) / 3); }, true},
        // Runs of equal ids side by side, next to runs of other ids with the
        // same prefix and length.
        {"neighbours", 120,
         [](int l, int i)
         { return "0d4c5f21-0002-4002-8000-" + std::to_string(10 + (i / (l + 1) * 37 + l) % 80); },
         true},
        {"one id", 100, [](int, int) { return std::string("same"); }, true},
        {"all differ", 300, [](int l, int i) { return std::to_string(l * 1000 + i * 7919 % 300); }, false},
        {"few", 4, [](int l, int i) { return std::string(1, char('a' + (i + l) % 3)); }, true},
        {"none", 0, [](int, int) { return std::string(); }, false},
    };
    for (const Case& c : cases)
    {
        cMap map;
        for (int l = 0; l < 3; ++l)
        {
            auto layer = std::make_unique<cLayer>();
            for (int i = 0; i < c.count; ++i)
            {
                cMapObject o;
                o.id = c.id(l, i);
                o.vertexCount = i;
                layer->objects.push_back(std::move(o));
            }
            map.layers.push_back(std::move(layer));
        }
        cMap::keyedIdSortEnabled = false;
        map.buildSearchArray();
        const std::vector<cMapObject*> expected = map.searchArray;
        cMap::keyedIdSortEnabled = true;
        cMap::idLengthKeysEnabled = false;
        map.buildSearchArray();
        EXPECT_EQ(map.searchArray, expected) << c.name << ": prefix keys";
        cMap::idLengthKeysEnabled = true;
        cMap::idRunKeysEnabled = false;
        map.buildSearchArray();
        EXPECT_EQ(map.searchArray, expected) << c.name << ": prefix and length keys";
        cMap::idRunKeysEnabled = true;
        // std::sort, the block partition's sort on one thread, and on three
        // with parts of 20 keys and more handed to other threads.
        const int threads = cMap::sortThreads;
        const std::ptrdiff_t parts = cMap::sortPartMin;
        cMap::sortThreads = 3;
        cMap::sortPartMin = 20;
        for (int step = 0; step < 3; ++step)
        {
            cMap::blockPartitionSortEnabled = step >= 1;
            cMap::parallelSortEnabled = step == 2;
            map.buildSearchArray();
            EXPECT_EQ(map.searchArray, expected) << c.name << ": runs of equal ids, step " << step;
        }
        cMap::sortThreads = threads;
        cMap::sortPartMin = parts;
        ASSERT_EQ(map.searchArray.size(), std::size_t(3 * c.count)) << c.name;
        for (std::size_t i = 1; i < map.searchArray.size(); ++i)
            EXPECT_LE(map.searchArray[i - 1]->id, map.searchArray[i]->id) << c.name << " " << i;
        // Where ids repeat, the pointer sort does not keep their first order:
        // a stable sort (or any other) would be caught above.
        std::vector<cMapObject*> stable;
        for (auto& layer : map.layers)
            for (cMapObject& o : layer->objects)
                stable.push_back(&o);
        std::stable_sort(stable.begin(), stable.end(), compareObjectsById);
        if (c.equalIds && c.count > 16)
            EXPECT_NE(stable, expected) << c.name;
        else
            EXPECT_EQ(stable, expected) << c.name;
    }
}

TEST(MapDecode, ZoomLevels)
{
    cMap map;
    EXPECT_EQ(map.getZoomLevel(123.f), 0); // no thresholds: level 0
    map.zoomThresholds = {100, 50, 10};
    const std::pair<float, int> cases[] = {{200, 0}, {100, 1}, {60, 1}, {50, 2}, {10, 3}, {5, 3}, {11, 2}};
    for (auto [zoom, level] : cases)
        EXPECT_EQ(map.getZoomLevel(zoom), level) << zoom;
}

TEST(Labels, OctavesAndFreeLength)
{
    const std::pair<float, int> octaves[] = {{0.5f, 0}, {1.5f, 0}, {1.99f, 0}, {2.f, 1},
                                             {3.9f, 1}, {4.f, 2},  {64.f, 6}};
    for (auto [zoom, k] : octaves)
        EXPECT_EQ(labelOctave(zoom), k) << zoom;
    // A 20-pixel text at zoom 2.1 needs (20 + 1) * 2.1 * 8 / 21 = 16.8 m.
    EXPECT_TRUE(anchorFits(16.8f, 20.f, 2.1f));
    EXPECT_FALSE(anchorFits(16.7f, 20.f, 2.1f));
}

namespace
{
struct GeoFixture
{
    cMap map;
    std::string geo;
    cLayer* layer(int i) { return map.layers[std::size_t(i)].get(); }
};

void LoadGeoFixture(GeoFixture& f, const mapfile::Map& m)
{
    std::string error;
    ASSERT_TRUE(Decode(Encoded(m, &f.geo), f.map, error)) << error;
}

cMapNode* FirstNodeWithObjects(cMapNode* n)
{
    if (!n->objects.empty())
        return n;
    for (auto& c : n->children)
        if (cMapNode* r = FirstNodeWithObjects(c.get()))
            return r;
    return nullptr;
}
} // namespace

TEST(GeometryRecord, ReadsAndRefusesDamage)
{
    GeoFixture f;
    LoadGeoFixture(f, SmallMap("city"));
    cLayer* areas = f.layer(0);
    cMapNode* node = FirstNodeWithObjects(areas->root.get());
    ASSERT_NE(node, nullptr);
    {
        std::istringstream in(f.geo);
        cGeometry g = readNodeGeometry(in, std::int64_t(f.geo.size()), *node, 1, 4, false);
        EXPECT_EQ(g.vertexCount, 4);
        EXPECT_EQ(g.vertices2D.size(), 8u);
        EXPECT_EQ(g.mainColors.size(), 4u);
        ASSERT_EQ(g.lods.size(), 1u);
        EXPECT_EQ(g.lods[0].triangles.size(), 6u);
        EXPECT_EQ(g.lods[0].lines.size(), 8u);
    }
    // Cut anywhere inside the record: empty geometry, never a crash.
    for (std::size_t cut = std::size_t(node->geometryOffset); cut < f.geo.size(); ++cut)
    {
        const std::string part = f.geo.substr(0, cut);
        std::istringstream in(part);
        cGeometry g = readNodeGeometry(in, std::int64_t(part.size()), *node, 1, 4, false);
        if (cut < std::size_t(node->geometryOffset) + 4 + 32 + 4 + 4 + 32 + 4 + 24)
        {
            EXPECT_TRUE(g.empty()) << cut;
        }
        EXPECT_EQ(g.lods.size(), 1u);
    }
    // The node's objects own fewer vertices than the record holds.
    node->objects[0]->vertexCount = 3;
    {
        std::istringstream in(f.geo);
        EXPECT_TRUE(readNodeGeometry(in, std::int64_t(f.geo.size()), *node, 1, 4, false).empty());
    }
    node->objects[0]->vertexCount = 4;
    // An object range past the node's index lists.
    node->objects[0]->lods[0].triEnd = 7;
    {
        std::istringstream in(f.geo);
        EXPECT_TRUE(readNodeGeometry(in, std::int64_t(f.geo.size()), *node, 1, 4, false).empty());
    }
    node->objects[0]->lods[0].triEnd = 6;
    // An index that names no vertex.
    std::string bad = f.geo;
    const std::size_t firstTriangleIndex = std::size_t(node->geometryOffset) + 4 + 32 + 4 + 4 + 32 + 4;
    const std::uint32_t big = 9;
    bad.replace(firstTriangleIndex, 4, reinterpret_cast<const char*>(&big), 4);
    {
        std::istringstream in(bad);
        EXPECT_TRUE(readNodeGeometry(in, std::int64_t(bad.size()), *node, 1, 4, false).empty());
    }
    // An offset past the file's end.
    node->geometryOffset = std::int32_t(f.geo.size());
    {
        std::istringstream in(f.geo);
        EXPECT_TRUE(readNodeGeometry(in, std::int64_t(f.geo.size()), *node, 1, 4, false).empty());
    }
}

TEST(GeometryRecord, StreamingAsksForARedrawOnceTheNodeIsReady)
{
    GeoFixture f;
    LoadGeoFixture(f, SmallMap("city"));
    cMapNode* node = FirstNodeWithObjects(f.layer(0)->root.get());
    ASSERT_NE(node, nullptr);
    const std::string file = std::string(std::getenv("TARVIX_TEST_TMP")) + "/stream.geo";
    ASSERT_TRUE(paths::WriteFileAtomic(file, f.geo));
    f.map.geoStream.open(file, std::ios::binary);
    ASSERT_TRUE(f.map.geoStream.is_open());
    f.map.geoSize = std::int64_t(f.geo.size());
    node->state.store(cMapNode::Requested);
    std::vector<int> statesAtRedraw;
    f.map.streamGeometry([&] { statesAtRedraw.push_back(node->state.load()); });
    ASSERT_FALSE(statesAtRedraw.empty());
    EXPECT_EQ(statesAtRedraw.back(), int(cMapNode::Loaded));
    EXPECT_FALSE(node->geometry->empty());
}

TEST(GeometryRecord, PointLayersReadNothing)
{
    GeoFixture f;
    LoadGeoFixture(f, SmallMap("city"));
    std::istringstream in(f.geo);
    cGeometry g = readNodeGeometry(in, std::int64_t(f.geo.size()), *f.layer(2)->root, 1, 3, false);
    EXPECT_TRUE(g.empty());
    EXPECT_EQ(in.tellg(), 0);
}

TEST(RouteReaders, StringRules)
{
    cMapReader r;
    Bytes b;
    b.i32(0).i32(-5).i32(3).b += "abc";
    b.i32(1000);
    r.assign(b.b);
    std::string s = "keep";
    EXPECT_TRUE(readString(r, s));
    EXPECT_EQ(s, "keep"); // n = 0 leaves the string
    EXPECT_TRUE(readString(r, s));
    EXPECT_EQ(s, "keep"); // n < 0 too
    EXPECT_TRUE(readString(r, s));
    EXPECT_EQ(s, "abc");
    EXPECT_FALSE(readString(r, s)); // 1000 bytes is past the limit
    EXPECT_TRUE(r.failed());
    std::int32_t v = 0;
    EXPECT_FALSE(readInt(r, v));
}

TEST(Tga, DecodesAndRefuses)
{
    auto header = [](std::uint8_t type, int w, int h, int bpp)
    {
        std::string s(18, '\0');
        s[2] = char(type);
        s[12] = char(w & 255), s[13] = char(w >> 8), s[14] = char(h & 255), s[15] = char(h >> 8);
        s[16] = char(bpp);
        return s;
    };
    TgaImage img;
    std::string msg;
    // 2 x 1, 24 bits: B, G, R bytes become R, G, B.
    ASSERT_TRUE(decodeTGA(img, header(2, 2, 1, 24) + std::string("\x01\x02\x03\x04\x05\x06", 6), msg));
    EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(img.format, 0x1907u); // GL_RGB
    ASSERT_TRUE(decodeTGA(img, header(2, 1, 1, 32) + std::string("\x01\x02\x03\x80", 4), msg));
    EXPECT_EQ(img.pixels, (std::vector<std::uint8_t>{3, 2, 1, 0x80}));
    EXPECT_EQ(img.format, 0x1908u); // GL_RGBA

    std::string withId = header(2, 1, 1, 24) + "abc";
    withId[0] = 3;
    const std::pair<std::string, const char*> refused[] = {
        {withId, "Unkown header format!\n"},
        {header(1, 1, 1, 24), "Unkown header format!\n"},
        {header(10, 1, 1, 24) + "abc", "Image is compressed TGA, is is not suported!\n"},
        {header(2, 1, 1, 16) + "ab", "Unknown or corrupted TGA header!\n"},
        {header(2, 0, 1, 24), "Unknown or corrupted TGA header!\n"},
        {header(2, 2, 2, 24) + "abcdefghi", "Can't read image data!\n"},
        {header(2, 2, 2, 24).substr(0, 15), "Can't read file header!\n"},
    };
    for (const auto& [bytes, text] : refused)
    {
        EXPECT_FALSE(decodeTGA(img, bytes, msg)) << text;
        EXPECT_EQ(msg, text);
    }
}

TEST(EngineLog, LinesAreWrittenAsTheyAreAndClearedPerEngine)
{
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    ASSERT_NE(tmp, nullptr);
    ASSERT_EQ(chdir(tmp), 0);
    clearLog();
    writeLog("100% done %s %d");
    writeLog("Открыл");
    std::string log;
    ASSERT_TRUE(paths::ReadFile("log.txt", log));
    EXPECT_EQ(log, "100% done %s %d\nОткрыл\n");
    clearLog();
    ASSERT_TRUE(paths::ReadFile("log.txt", log) || log.empty());
    EXPECT_EQ(log, "");
    EXPECT_TRUE(isBareFileName("stop_a.tga"));
    for (const char* bad : {"", ".", "..", "../x.tga", "a/b.tga", "a\\b.tga", "c:x.tga", "x..tga"})
        EXPECT_FALSE(isBareFileName(bad)) << bad;
}

TEST(EngineLog, EachContextFailureHasItsOwnText)
{
    using F = gl::GlContext::Failure;
    const std::pair<F, const char*> cases[] = {
        {F::Display, "Can't Create A GL Device Context."},
        {F::Config, "Can't init multisample."},
        {F::Surface, "Can't Set The PixelFormat."},
        {F::Context, "Can't Create A GL Rendering Context."},
    };
    for (const auto& [failure, text] : cases)
        EXPECT_STREQ(contextFailureText(failure), text);
}
