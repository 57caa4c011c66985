// The demo city's map set as the program loads it.
#include "engine/cEngine.h"
#include "engine/cFont.h"
#include "engine/cMap.h"
#include "engine/cMapReader.h"
#include "engine/include/Engine.h"
#include "engine/tests/TestSupport.h"
#include "platform/base/paths.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Writers.h"
#include "tools/democity/mapcity.h"
#include "tools/democity/mapfile.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace enginetest;

namespace
{
std::string Bare(const std::string& guid)
{
    return guid.substr(1, guid.size() - 2);
}

// Every map of the set in folder decoded with the objects' texts, ranges and
// anchors in their layer's storage gives what it gives with each in storage
// of its own: the same objects, ids, names, ranges, anchors and search order,
// also when the storage comes from the object arrays of maps let go (first
// of the other path, then of this one) and holds their content. Returns how
// many maps were compared.
int ExpectPooledStorageGivesTheSameMaps(const std::string& folder)
{
    struct Restore
    {
        ~Restore() { cMap::pooledObjectStorageEnabled = true; }
    } restore;
    std::vector<std::string> mapPaths;
    for (const std::string& name : paths::ListDirectory(folder))
        if (name.size() >= 4 && name.substr(name.size() - 4) == ".map")
            mapPaths.push_back(folder + "/" + name);
    std::sort(mapPaths.begin(), mapPaths.end());
    auto decode = [](const std::string& path, cMap& map, cObjectArrayPool* pool)
    {
        map.objectPool = pool;
        cMapReader reader;
        std::string error;
        const bool ok = reader.open(path) && map.decode(reader, nullptr, error);
        EXPECT_TRUE(ok) << path << ": " << error;
        if (ok)
            map.buildSearchArray();
        return ok;
    };
    // The maps' dumps on the path of their own storage.
    cMap::pooledObjectStorageEnabled = false;
    std::vector<std::string> expected;
    cObjectArrayPool pool;
    for (const std::string& path : mapPaths)
    {
        cMap map;
        if (!decode(path, map, nullptr))
            return 0;
        expected.push_back(DumpMap(map));
        for (auto& l : map.layers)
            pool.put(std::move(l->objects), std::move(l->storage));
    }
    cMap::pooledObjectStorageEnabled = true;
    int compared = 0;
    for (int round = 0; round < 3; ++round)
    {
        // Round 0: new storage; 1: the other path's arrays; 2: this path's.
        std::vector<std::unique_ptr<cMap>> maps;
        for (std::size_t i = 0; i < mapPaths.size(); ++i)
        {
            // Each map takes the arrays of another (the order reversed).
            const std::string& path = mapPaths[mapPaths.size() - 1 - i];
            maps.push_back(std::make_unique<cMap>());
            if (!decode(path, *maps.back(), round == 0 ? nullptr : &pool))
                return 0;
            EXPECT_EQ(DumpMap(*maps.back()), expected[mapPaths.size() - 1 - i]) << path << " round " << round;
            ++compared;
        }
        pool.clear();
        for (auto& m : maps)
            for (auto& l : m->layers)
                pool.put(std::move(l->objects), std::move(l->storage));
    }
    return compared;
}

struct DemoCity : ::testing::Test
{
    static void SetUpTestSuite()
    {
        dir = PrepareProgramFolder("democity");
        city = democity::BuildCity(1, 1);
        std::string error;
        ASSERT_TRUE(democity::WriteMapFiles(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteRoadGraph(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteTransport(city, dir, error)) << error;
    }
    static std::string dir;
    static democity::CityModel city;
};
std::string DemoCity::dir;
democity::CityModel DemoCity::city;

// An engine of the given size that counts its "Loaded" calls.
struct CountedEngine
{
    CountedEngine(int width, int height)
    {
        e.InitEngine(nullptr, width, height);
        FunctorMap f;
        f["Loaded"] = [this](std::string) { loaded++; };
        e.SetFunctors(f);
    }
    Engine e;
    std::atomic<int> loaded{0};
};

// A frame with a line layer's straight runs drawn as one segment each against
// the same frame drawn segment by segment: they may differ only where two
// segments of a joined run met (the antialiased ends of the two there), that
// is within half the widest line and two pixels of such a point. Returns how
// many such points the view holds.
std::size_t ExpectJoinedRunsDifferOnlyAtJoints(Engine& e, int W, int H, const std::string& view)
{
    cEngine* x = e.impl();
    auto frame = [&]
    {
        x->drawToTexture();
        x->drawToScreen();
        return ReadImage(e, W, H);
    };
    const Image joined = frame();
    cMap::straightRunsJoined = false;
    const Image segments = frame();
    cMap::straightRunsJoined = true;
    // The joints on screen, and the widest line drawn.
    float widest = 0;
    std::vector<std::pair<int, int>> points;
    std::function<void(const cMapNode&, int)> walk = [&](const cMapNode& n, int lod)
    {
        if (n.state.load() == cMapNode::Loaded && !n.geometry->vertices2D.empty())
        {
            const cGeometry& g = *n.geometry;
            const std::vector<std::uint32_t>& lines = g.lods[std::size_t(lod)].lines;
            std::vector<char> kept(g.vertices2D.size() / 2, 0);
            for (std::uint32_t i : joinStraightRuns(g, lines))
                kept[i] = 1;
            for (std::uint32_t i : lines)
                if (!kept[i])
                {
                    kept[i] = 1;
                    int sx, sy;
                    x->renderer.worldToScreen(g.vertices2D[2 * i], g.vertices2D[2 * i + 1], 0, sx, sy);
                    points.push_back({sx, sy});
                }
        }
        for (const auto& c : n.children)
            walk(*c, lod);
    };
    for (const auto& m : x->maps)
    {
        const std::size_t level = std::size_t(m->getZoomLevel(float(x->zoom)));
        for (const auto& l : m->layers)
        {
            if ((l->kind != 0 && l->kind != 1) || level >= l->levelStyles.size() || !l->root)
                continue;
            const int lod = l->levelStyles[level].lod;
            if (lod < 0 || lod >= l->lodCount)
                continue;
            widest = std::max(widest, l->lineWidth + l->outlineWidth);
            walk(*l->root, lod);
        }
    }
    // Pixels near a joint in the window, marked.
    std::vector<char> nearJoint(std::size_t(W) * std::size_t(H), 0);
    std::size_t joints = 0;
    const int reach = int(std::ceil(widest / 2)) + 2;
    for (const auto& [px, py] : points)
    {
        if (px < -reach || py < -reach || px >= W + reach || py >= H + reach)
            continue;
        ++joints;
        for (int y = std::max(0, py - reach); y <= std::min(H - 1, py + reach); ++y)
            for (int xx = std::max(0, px - reach); xx <= std::min(W - 1, px + reach); ++xx)
                if ((xx - px) * (xx - px) + (y - py) * (y - py) <= reach * reach)
                    nearJoint[std::size_t(y) * std::size_t(W) + std::size_t(xx)] = 1;
    }
    std::size_t differing = 0, elsewhere = 0;
    for (int y = 0; y < H; ++y)
        for (int xx = 0; xx < W; ++xx)
            if (joined.rgbAt(xx, y) != segments.rgbAt(xx, y))
            {
                ++differing;
                if (!nearJoint[std::size_t(y) * std::size_t(W) + std::size_t(xx)] && ++elsewhere <= 5)
                    ADD_FAILURE() << view << ": pixel " << xx << "," << y << " differs away from a joint";
            }
    EXPECT_EQ(elsewhere, 0u) << view << ": " << differing << " pixels differ, " << joints << " joints";
    return joints;
}

} // namespace

TEST_F(DemoCity, MapObjectsCarryTheDirectoryIds)
{
    const auto maps = democity::BuildMapSet(city);
    ASSERT_EQ(maps.size(), city.cities.size());
    EXPECT_EQ(maps[0].name, democity::kDatasetId);
    std::map<std::string, int> parts;
    for (const auto& m : maps)
        for (const auto& l : m.layers)
            if (l.is3D)
                for (const auto& o : l.objects)
                    parts[o.id]++;
    for (const auto& h : city.houses)
        EXPECT_GE(parts[Bare(h.guid)], 1) << h.guid;
    EXPECT_EQ(parts.size(), city.houses.size());
    // Tall houses are drawn in two parts that share the house's id.
    int shared = 0;
    for (const auto& h : city.houses)
        shared += (h.levels >= 6 && parts[Bare(h.guid)] == 2) ? 1 : 0;
    EXPECT_GT(shared, 0);
}

TEST_F(DemoCity, LoadsDrawsAndPicksAHouse)
{
    const int W = 1280, H = 800;
    CountedEngine counted(W, H);
    Engine& e = counted.e;
    std::atomic<int>& loaded = counted.loaded;
    EXPECT_EQ(e.LoadProgress(), -1); // no load yet
    e.LoadMap(dir + "/data/" + democity::kDatasetId);
    for (int i = 0; i < 2000 && loaded.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(loaded.load(), 1);
    ASSERT_TRUE(e.IsMapLoaded());
    EXPECT_EQ(e.LoadProgress(), 1000);
    // Every map file the list names was counted, and read whole.
    EXPECT_GT(e.impl()->loadBytesTotal.load(), 0u);
    EXPECT_EQ(e.impl()->loadBytesRead.load(), e.impl()->loadBytesTotal.load());
    EXPECT_EQ(e.impl()->maps.size(), city.cities.size());
    EXPECT_TRUE(e.ExistTransport());
    EXPECT_FALSE(e.impl()->currentMap->network.stops.empty());

    auto frame = [&]
    {
        e.DrawToTexture();
        e.DrawToScreen();
        return ReadImage(e, W, H);
    };
    // The scene drawn with texturing off for untextured layers is the scene
    // drawn with it on, pixel for pixel.
    // Drawn through the engine code linked into this test, whose switch the
    // test sets (the shared library keeps its own copy of both).
    auto innerFrame = [&]
    {
        e.impl()->drawToTexture();
        e.impl()->drawToScreen();
        return ReadImage(e, W, H);
    };
    auto sameWithTexturingOn = [&](const char* view)
    {
        const Image fast = innerFrame();
        cMap::texturingOffWithoutTexture = false;
        const Image slow = innerFrame();
        cMap::texturingOffWithoutTexture = true;
        EXPECT_EQ(DifferingBytes(fast, slow), 0u) << view;
    };
    // The same for the scene pass's shortcuts (the frame reused as the
    // composition, opaque fills unblended, no selection pass without a
    // selection) against the plain pass; and the straight runs of the line
    // layers joined against their segments (returns the view's joints).
    auto sameAsPlainPass = [&](const char* view, const std::string& png)
    {
        const std::size_t joints = ExpectJoinedRunsDifferOnlyAtJoints(e, W, H, view);
        const Image fast = innerFrame();
        cRender::reuseSceneInFrame = false;
        cMap::opaqueFillsAndSelectionSkip = false;
        cEngine::reuseUnchangedScene = false;
        cMap::offscreenPrimitivesCulled = false;
        cFont::haloAndTextInOneDraw = false;
        const Image plain = innerFrame();
        cFont::haloAndTextInOneDraw = true;
        cMap::offscreenPrimitivesCulled = true;
        cRender::reuseSceneInFrame = true;
        cMap::opaqueFillsAndSelectionSkip = true;
        cEngine::reuseUnchangedScene = true;
        EXPECT_EQ(DifferingBytes(fast, plain), 0u) << view;
        WritePng(OutputPath(png + "_plain.png"), plain);
        return joints;
    };
    // Let the streaming thread bring the visible nodes in.
    for (int i = 0; i < 40; ++i)
    {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Image img = frame();
    WritePng(OutputPath("demo_city_3d.png"), img);
    sameWithTexturingOn("3D");
    sameAsPlainPass("3D", "demo_city_3d");

    // A house in the middle of the view is picked with its map_address guid.
    const democity::House* house = nullptr;
    int hx = 0, hy = 0;
    for (const auto& h : city.houses)
    {
        e.GetScreenCoords(h.centre.x, h.centre.y, 0, hx, hy);
        if (h.cityId == 1 && h.levels < 6 && std::abs(hx - W / 2) < 200 && std::abs(hy - H / 2) < 200)
        {
            house = &h;
            break;
        }
    }
    ASSERT_NE(house, nullptr);
    std::string id;
    int stop = 0;
    ASSERT_TRUE(e.GetObjectId(hx, hy, id, stop));
    EXPECT_EQ(id, house->guid);

    // Zoomed out in 2D, for a look at the whole town.
    e.Set3DView(false);
    e.ReduceZoom(true);
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 10; ++i)
    {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WritePng(OutputPath("demo_city_2d.png"), frame());
    sameWithTexturingOn("2D");
    sameAsPlainPass("2D", "demo_city_2d");
    // Close up in 3D with the labels of the streets.
    e.Set3DView(true);
    int x, y;
    ASSERT_TRUE(e.FindObject(house->guid, x, y));
    for (int i = 0; i < 10; ++i)
    {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Image close = frame();
    WritePng(OutputPath("demo_city_close.png"), close);
    // Primitives left out by a scene pass drawn at the current view.
    auto culledInAScenePass = [&]
    {
        auto culled = [&]
        {
            std::uint64_t n = 0;
            for (const auto& m : e.impl()->maps)
                n += m->culledPrimitives;
            return n;
        };
        cEngine::reuseUnchangedScene = false;
        const std::uint64_t before = culled();
        innerFrame();
        cEngine::reuseUnchangedScene = true;
        return culled() - before;
    };
    // The close view leaves primitives out: the comparison below covers that.
    EXPECT_GT(culledInAScenePass(), 0u);
    EXPECT_EQ(close.rgbAt(W / 2, H / 2) & 0xFF, 255u); // the found house is selected: red
    sameWithTexturingOn("close, with a selection");
    sameAsPlainPass("close, with a selection", "demo_city_close");
    // A stop icon is picked before the objects under it, with the stop's id.
    int picked = 0;
    std::string pickedStop;
    for (const auto& st : city.stops)
    {
        int sx, sy;
        e.GetScreenCoords(st.pos.x, st.pos.y, 0, sx, sy);
        if (st.cityId != 1 || sx < 20 || sy < 20 || sx > W - 20 || sy > H - 60)
            continue;
        std::string sid;
        int stopId = -5;
        ASSERT_TRUE(e.GetObjectId(sx + 2, sy - 2, sid, stopId));
        EXPECT_EQ(sid, st.goid);
        EXPECT_EQ(stopId, st.id);
        ++picked;
        pickedStop = st.goid;
    }
    EXPECT_GT(picked, 3);

    // A stop selected changes its icon: the unchanged scene is reused until
    // then, and drawn again after it.
    innerFrame();
    const std::uint64_t passes = e.impl()->scenePasses;
    const Image unselected = innerFrame();
    EXPECT_EQ(e.impl()->scenePasses, passes);
    std::vector<std::string> ids = {pickedStop};
    ASSERT_TRUE(e.impl()->selectObjects(ids));
    const Image selected = innerFrame();
    EXPECT_EQ(e.impl()->scenePasses, passes + 1);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < selected.bgra.size(); ++i)
        changed += selected.bgra[i] != unselected.bgra[i] ? 1 : 0;
    EXPECT_GT(changed, 0u);
    sameAsPlainPass("a stop selected", "demo_city_stop");

    // Street zoom and the whole map, in 2D and 3D, with the stop selected.
    const struct
    {
        const char* name;
        bool is3D;
        double zoom;
    } views[] = {{"2D street", false, 1.5},
                 {"3D street", true, 1.5},
                 {"2D whole", false, 1e9},
                 {"3D whole", true, 1e9}};
    for (const auto& v : views)
    {
        e.Set3DView(v.is3D);
        e.SetZoom(v.zoom);
        // Until the streamed nodes are in: two frames 50 ms apart the same,
        // and no node requested and not yet loaded.
        bool settled = false;
        for (int i = 0; i < 200 && !settled; ++i)
        {
            const Image a = frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            settled = a.bgra == frame().bgra;
            for (const auto& m : e.impl()->maps)
                for (const auto& l : m->layers)
                    settled = settled && !(l->root && AnyRequested(*l->root));
        }
        ASSERT_TRUE(settled) << v.name;
        EXPECT_GT(sameAsPlainPass(v.name, std::string("demo_city_") + (v.is3D ? "3d_" : "2d_") +
                                              (v.zoom < 10 ? "street" : "whole")),
                  0u)
            << v.name;
        if (v.zoom < 10)
        {
            EXPECT_GT(culledInAScenePass(), 0u) << v.name;
        }
    }
}

// Every map of the demo city loads as the earlier path loaded it: read through
// a window as from the whole file in memory, objects made one by one as when
// a layer's objects were made first, the search array sorted on id keys
// noted while decoding as the pointer sort gave it, shared ids included,
// records read whole as field by field, and objects written over those of
// reused arrays as into new ones.
TEST_F(DemoCity, LoadGivesWhatTheEarlierPathGave)
{
    std::vector<std::string> mapPaths;
    for (const std::string& name : paths::ListDirectory(dir + "/data"))
        if (name.size() >= 4 && name.substr(name.size() - 4) == ".map")
            mapPaths.push_back(dir + "/data/" + name);
    // Arrays and trees of every map of the set, their objects marked
    // selected, their nodes holding geometry: each layer takes one of another
    // layer, larger or smaller, of another kind.
    auto donorArrays = [&](cObjectArrayPool& pool, cNodePool& nodes, std::set<const cMapNode*>& given)
    {
        for (const std::string& p : mapPaths)
        {
            cMap donor;
            cMapReader reader;
            std::string error;
            if (!reader.open(p) || !donor.decode(reader, nullptr, error))
                return false;
            for (auto& l : donor.layers)
            {
                for (cMapObject& o : l->objects)
                    o.selected = true;
                pool.put(std::move(l->objects), std::move(l->storage));
                std::vector<cMapNode*> walk{l->root.get()};
                while (!walk.empty())
                {
                    cMapNode* n = walk.back();
                    walk.pop_back();
                    // Every state a node with geometry can be let go in, and
                    // nodes never requested (a new geometry).
                    const int states[] = {cMapNode::Loaded, cMapNode::Released, cMapNode::Requested,
                                          cMapNode::NotRequested};
                    const int state = states[given.size() % 4];
                    n->state.store(state);
                    if (state != cMapNode::NotRequested)
                    {
                        n->geometry->vertices2D = {1, 2, 3, 4};
                        n->geometry->vertexCount = 2;
                        n->geometry->lods.resize(2);
                        n->geometry->mainOpaque = 1;
                    }
                    given.insert(n);
                    for (auto& c : n->children)
                        walk.push_back(c.get());
                }
                nodes.put(std::move(l->root));
            }
        }
        return true;
    };
    int maps = 0, sharedIds = 0, reused = 0, notStable = 0, neighbours = 0;
    for (const std::string& path : mapPaths)
    {
        const std::string name = path.substr(path.rfind('/') + 1);
        std::string bytes, error;
        ASSERT_TRUE(paths::ReadFile(path, bytes));
        cMap before;
        cMapReader whole;
        whole.assign(bytes);
        cMap::keyedIdSortEnabled = false;
        cMap::singlePassObjectsEnabled = false;
        cMap::wholeRecordReadsEnabled = false;
        cMap::pooledObjectStorageEnabled = false;
        const bool decoded = before.decode(whole, nullptr, error);
        before.buildSearchArray();
        cMap::keyedIdSortEnabled = true;
        cMap::singlePassObjectsEnabled = true;
        cMap::wholeRecordReadsEnabled = true;
        cMap::pooledObjectStorageEnabled = true;
        ASSERT_TRUE(decoded) << name << ": " << error;

        cMap after;
        cMapReader windowed;
        ASSERT_TRUE(windowed.open(path));
        ASSERT_TRUE(after.decode(windowed, nullptr, error)) << name << ": " << error;
        after.buildSearchArray();
        EXPECT_EQ(DumpMap(after), DumpMap(before)) << name;
        ++maps;
        // The search array again from the ids (nothing noted while decoding),
        // without and with runs of equal ids, by std::sort and by the block
        // partition's sort.
        for (int step = 0; step < 4; ++step)
        {
            cMap::idRunKeysEnabled = step & 1;
            cMap::blockPartitionSortEnabled = step & 2;
            after.buildSearchArray();
            EXPECT_EQ(DumpMap(after), DumpMap(before)) << name << " step " << step;
        }
        // One set of sort arrays for two maps with the same layers, the second
        // with every id reversed: its decode takes the arrays over, so the
        // first map's sort works from its own ids again; a third map reuses
        // them.
        {
            std::string reversedBytes, geo;
            for (mapfile::Map m : democity::BuildMapSet(city))
                if (m.name + ".map" == name)
                {
                    for (auto& l : m.layers)
                        for (auto& o : l.objects)
                            std::reverse(o.id.begin(), o.id.end());
                    mapfile::EncodeMap(m, "list.lst", reversedBytes, geo);
                }
            ASSERT_FALSE(reversedBytes.empty()) << name;
            cSortScratch shared;
            cMap first, second, third;
            first.sortScratch = second.sortScratch = third.sortScratch = &shared;
            cMapReader a, b, c;
            b.assign(reversedBytes);
            ASSERT_TRUE(a.open(path) && first.decode(a, nullptr, error)) << name << ": " << error;
            ASSERT_TRUE(second.decode(b, nullptr, error)) << name << ": " << error;
            ASSERT_EQ(second.layers.size(), first.layers.size()) << name;
            first.buildSearchArray();
            EXPECT_EQ(DumpMap(first), DumpMap(before)) << name << " shared arrays";
            ASSERT_TRUE(c.open(path) && third.decode(c, nullptr, error)) << name << ": " << error;
            third.buildSearchArray();
            EXPECT_EQ(DumpMap(third), DumpMap(before)) << name << " shared arrays again";
            EXPECT_GE(shared.keys.capacity(), third.searchArray.size()) << name; // kept for the next load
        }
        // A stable sort would not give the earlier order among equal ids.
        std::vector<cMapObject*> stable;
        for (auto& l : before.layers)
            for (cMapObject& o : l->objects)
                stable.push_back(&o);
        std::stable_sort(stable.begin(), stable.end(), compareObjectsById);
        notStable += stable != before.searchArray ? 1 : 0;

        cObjectArrayPool pool;
        cNodePool nodes;
        std::set<const cMapNode*> given;
        ASSERT_TRUE(donorArrays(pool, nodes, given));
        const std::size_t kept = pool.size();
        cMap overwritten;
        overwritten.objectPool = &pool;
        overwritten.nodePool = &nodes;
        cMapReader again;
        ASSERT_TRUE(again.open(path));
        ASSERT_TRUE(overwritten.decode(again, nullptr, error)) << name << ": " << error;
        overwritten.buildSearchArray();
        EXPECT_EQ(DumpMap(overwritten), DumpMap(before)) << name;
        reused += int(kept - pool.size());
        // Every node comes from the donors and holds no geometry, as a new one.
        int nodeCount = 0;
        for (auto& l : overwritten.layers)
        {
            std::vector<const cMapNode*> walk{l->root.get()};
            while (!walk.empty())
            {
                const cMapNode* n = walk.back();
                walk.pop_back();
                ++nodeCount;
                EXPECT_TRUE(given.count(n)) << name;
                const cGeometry& g = *n->geometry;
                EXPECT_TRUE(g.empty() && g.lods.empty() && g.vertexCount == 0 && g.mainOpaque == -1) << name;
                for (auto& c : n->children)
                    walk.push_back(c.get());
            }
        }
        EXPECT_GT(nodeCount, 1) << name;
        for (std::size_t i = 1; i < after.searchArray.size(); ++i)
            sharedIds += after.searchArray[i]->id == after.searchArray[i - 1]->id ? 1 : 0;
        for (auto& l : after.layers)
            for (std::size_t i = 1; i < l->objects.size(); ++i)
                neighbours += l->objects[i].id == l->objects[i - 1].id ? 1 : 0;
    }
    EXPECT_EQ(maps, int(city.cities.size()));
    EXPECT_GT(sharedIds, 0); // the order among equal ids was compared too
    EXPECT_GT(notStable, 0);
    EXPECT_GT(neighbours, 0); // runs of equal ids were noted
    EXPECT_GT(reused, maps);  // every map took arrays
}

namespace
{
// The size and an FNV-1a hash of a texture's pixels ("none" for no texture).
std::string TexturePixels(std::uint32_t texture)
{
    if (texture == 0)
        return "none";
    int w = 0, h = 0;
    const std::vector<std::uint8_t> out = enginetest::TextureRgba(texture, &w, &h);
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : out)
        hash = (hash ^ b) * 1099511628211ull;
    return std::to_string(w) + "x" + std::to_string(h) + ":" + std::to_string(hash);
}

// What the loaded maps hold, with every font by its glyph metrics and every
// texture by its pixels instead of their addresses and names.
std::string DumpLoadedSet(cEngine& engine)
{
    std::string out;
    for (const auto& m : engine.maps)
    {
        std::vector<std::uint32_t> textures, icons;
        for (auto& l : m->layers)
            textures.push_back(std::exchange(l->texture, 0u));
        for (cWebCamera& c : m->cameras)
            icons.push_back(std::exchange(c.iconTexture, 0u));
        out += m->name + "\n" + DumpMap(*m, false);
        for (std::size_t i = 0; i < textures.size(); ++i)
        {
            m->layers[i]->texture = textures[i];
            out += "\nlayer texture " + TexturePixels(textures[i]);
        }
        for (std::size_t i = 0; i < icons.size(); ++i)
            m->cameras[i].iconTexture = icons[i];
        for (const cFont* f : m->fonts)
        {
            out += "\nfont " + std::to_string(f->getSize());
            for (int c = 0; c < 256; ++c)
            {
                const int* r = f->glyphRect(std::uint8_t(c));
                out += " " + std::to_string(f->advance(std::uint8_t(c))) + "/" + std::to_string(r[2] - r[0]) +
                       "x" + std::to_string(r[3] - r[1]);
            }
        }
        for (const cWebCamera& c : m->cameras)
        {
            out += "\ncamera " + TexturePixels(c.iconTexture);
        }
        for (std::uint32_t t : m->toolHolder.getRouteTextures())
        {
            out += "\nroute " + TexturePixels(t);
        }
        for (const auto& s : m->network.stops)
            for (std::uint32_t t : {s->icon, s->selectedIcon, s->lineIcon})
                out += "\nstop " + TexturePixels(t);
    }
    return out;
}
} // namespace

// Search arrays sorted while the load goes on give the maps, the markers and
// the finds that search arrays sorted before "Loaded" give, asked for right
// after it.
TEST_F(DemoCity, PooledObjectStorageGivesTheSameMaps)
{
    EXPECT_EQ(ExpectPooledStorageGivesTheSameMaps(dir + "/data"), 3 * int(city.cities.size()));
}

TEST_F(DemoCity, SearchArraysSortedAsideGiveTheSameMapsAndFinds)
{
    struct Restore
    {
        std::size_t least = cMap::sortAsideMin;
        ~Restore()
        {
            cMap::searchArraySortedAside = true;
            cMap::sortAsideMin = least;
        }
    } restore;
    cMap::sortAsideMin = 0; // every map of the small city sorted aside
    auto run = [&](bool aside)
    {
        cMap::searchArraySortedAside = aside;
        std::string out;
        CountedEngine counted(640, 400);
        Engine& e = counted.e;
        cEngine& engine = *e.impl();
        std::atomic<int>& loaded = counted.loaded;
        // Through the engine code linked into this test, whose switch it sets.
        engine.loadMap(dir + "/data/" + democity::kDatasetId);
        if (!WaitFor([&] { return loaded.load() == 1; }) || !engine.currentMap)
            return out;
        std::set<std::string> ids;
        for (const auto& l : engine.currentMap->layers)
            for (const cMapObject& o : l->objects)
                ids.insert(o.id.str());
        e.SetMarkers(ids);
        for (const cMarker& m : engine.markers)
            out += m.id + " " + std::to_string(m.position.x) + " " + std::to_string(m.position.y) + "\n";
        int k = 0;
        for (const std::string& id : ids)
            if (k++ % 5 == 0)
            {
                int x = 0, y = 0;
                double cx = 0, cy = 0;
                const bool found = e.FindObject(id, x, y);
                e.GetPosCenter(cx, cy);
                out += id + (found ? " found " : " not found ") + std::to_string(cx) + " " +
                       std::to_string(cy) + " " + std::to_string(e.GetZoom()) + "\n";
            }
        e.DrawToTexture(); // takes the context back
        engine.streamStop.store(true);
        if (engine.streamThread.joinable())
            engine.streamThread.join();
        for (const auto& m : engine.maps)
            out += m->name + "\n" + DumpMap(*m, false);
        return out;
    };
    const std::string before = run(false);
    ASSERT_FALSE(before.empty());
    EXPECT_NE(before.find(" found "), std::string::npos);
    EXPECT_EQ(run(true), before);
}

namespace
{
// A copy of the set in folder under another name of the same length
// ("other" and underscores), its list and every file it names renamed alike;
// returns the new set's path.
std::string RenamedSet(const std::string& folder)
{
    const std::string id = democity::kDatasetId;
    const std::string stem = "other" + std::string(id.size() - 5, '_');
    for (const std::string& name : paths::ListDirectory(folder))
    {
        if (name.rfind(id, 0) != 0)
            continue;
        std::string bytes;
        paths::ReadFile(folder + "/" + name, bytes);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".map")
        {
            // The header names the list: same length, other stem.
            const std::size_t at = bytes.find(id + ".lst");
            if (at != std::string::npos)
                bytes.replace(at, id.size(), stem);
        }
        else if (name == id + ".lst")
            for (std::size_t at = bytes.find(id); at != std::string::npos; at = bytes.find(id, at + 1))
                bytes.replace(at, id.size(), stem);
        paths::WriteFileAtomic(folder + "/" + stem + name.substr(id.size()), bytes);
    }
    return folder + "/" + stem;
}
} // namespace

// Two sets loaded in turn, each load letting the other set go while its
// search arrays may still be sorted (every map sorted aside), some loads
// asked for as soon as the last one ended: the kept load thread, the sorts
// stopped within a partition, the maps let go destroyed after the load and
// the ids left to the sort give the maps, finds and picks that a thread per
// load, partitions run through, maps destroyed first and ids noted while
// decoding gave.
TEST_F(DemoCity, LoadsInTurnGiveWhatTheEarlierLoadPathGave)
{
    const std::string setA = dir + "/data/" + democity::kDatasetId, setB = RenamedSet(dir + "/data");
    struct Restore
    {
        std::size_t least = cMap::sortAsideMin;
        ~Restore()
        {
            cMap::sortAsideMin = least;
            cEngine::loadThreadKept = cEngine::mapsDestroyedAfterLoad = true;
            cMap::searchSortStopsWithinPartition = true;
            cMap::idsNotedWhileDecoding = false;
        }
    } restore;
    cMap::sortAsideMin = 0;
    auto run = [&](bool latest)
    {
        cEngine::loadThreadKept = cEngine::mapsDestroyedAfterLoad = latest;
        cMap::searchSortStopsWithinPartition = latest;
        cMap::idsNotedWhileDecoding = !latest;
        std::string out;
        CountedEngine counted(640, 400);
        Engine& e = counted.e;
        for (int round = 0; round < 6; ++round)
        {
            e.LoadMap(round % 2 ? setB : setA);
            if (!WaitFor([&] { return counted.loaded.load() == round + 1; }))
                return std::string("round ") + std::to_string(round) + " not loaded";
            e.DrawToTexture(); // takes the context back
            if (round % 3 == 1)
                continue; // the next load at once
            cEngine& engine = *e.impl();
            out += "round " + std::to_string(round) + "\n";
            std::vector<std::string> ids;
            for (const auto& l : engine.currentMap->layers)
                for (std::size_t i = 0; i < l->objects.size(); i += 7)
                    ids.push_back(l->objects[i].id.str());
            // Drawn until a frame asks for no node: the view's nodes are in.
            auto settle = [&]
            {
                for (int i = 0; i < 400; ++i)
                {
                    e.DrawToTexture();
                    bool pending = false;
                    for (const auto& m : engine.maps)
                        for (const auto& l : m->layers)
                            pending = pending || (l->root && AnyRequested(*l->root));
                    if (!pending)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            };
            for (std::size_t k = 0; k < ids.size(); ++k)
            {
                const std::string& id = ids[k];
                int x = 0, y = 0;
                std::string picked;
                int stop = 0;
                const bool found = e.FindObject(id, x, y);
                if (found && k % 4 == 0)
                    settle();
                const bool pickedOne = found && k % 4 == 0 && e.GetObjectId(x, y, picked, stop);
                out += id + (found ? " found " : " not found ") + std::to_string(x) + " " +
                       std::to_string(y) + (pickedOne ? " picks " + picked : std::string(" picks nothing")) +
                       "\n";
            }
            for (const auto& m : engine.maps)
                out += m->name.substr(5) + "\n" + DumpMap(*m, false);
        }
        return out;
    };
    const std::string before = run(false);
    EXPECT_NE(before.find(" found "), std::string::npos);
    EXPECT_NE(before.find(" picks {"), std::string::npos);
    // Line by line: the first line that differs is the message.
    std::istringstream a(run(true)), b(before);
    int line = 0;
    for (;;)
    {
        std::string x, y;
        const bool more = bool(std::getline(a, x)), moreBefore = bool(std::getline(b, y));
        if (!more && !moreBefore)
            break;
        ++line;
        if (x != y)
        {
            ADD_FAILURE() << "line " << line << ":\n" << x << "\nbefore:\n" << y;
            break;
        }
    }
}

// Loading another map set that uses the same font and picture files keeps
// the fonts and textures of the earlier load and gives the maps what making
// them again gives; a file rewritten meanwhile is made again from its new
// content, and what no map uses any more is released.
TEST_F(DemoCity, ReloadKeepsFontsAndTexturesOfUnchangedFiles)
{
    const std::string folder = PrepareProgramFolder("democity-reload");
    struct Back
    {
        ~Back() { EXPECT_EQ(chdir(DemoCity::dir.c_str()), 0); }
    } back;
    std::string error;
    ASSERT_TRUE(democity::WriteMapFiles(city, folder, error)) << error;
    ASSERT_TRUE(democity::WriteTransport(city, folder, error)) << error;
    auto second = democity::BuildMapSet(city);
    for (auto& m : second)
        m.name = "second_" + m.name;
    ASSERT_TRUE(mapfile::WriteMapSet(folder + "/data", second[0].name, "second.lst", second));
    std::string transport;
    ASSERT_TRUE(paths::ReadFile(folder + "/data/" + democity::kDatasetId + ".ywf", transport));
    ASSERT_TRUE(paths::WriteFileAtomic(folder + "/data/" + second[0].name + ".ywf", transport));
    const std::string first = folder + "/data/" + democity::kDatasetId;

    CountedEngine counted(640, 400);
    Engine& e = counted.e;
    cEngine& engine = *e.impl();
    std::atomic<int>& loaded = counted.loaded;
    // Through the engine code linked into this test, whose switch it sets.
    auto load = [&](const std::string& path)
    {
        const int before = loaded.load();
        engine.loadMap(path);
        EXPECT_TRUE(WaitFor([&] { return loaded.load() > before; }));
        e.DrawToTexture(); // takes the context back
        // No streaming while the maps are read below.
        engine.streamStop.store(true);
        if (engine.streamThread.joinable())
            engine.streamThread.join();
        return e.IsMapLoaded() && engine.maps.size() == city.cities.size();
    };
    auto fontsOf = [&]
    {
        std::set<const cFont*> fonts;
        for (const auto& m : engine.maps)
            fonts.insert(m->fonts.begin(), m->fonts.end());
        return fonts;
    };
    ASSERT_TRUE(load(first));
    const std::set<const cFont*> firstFonts = fontsOf();
    const std::size_t fontCount = engine.renderer.fontCount();
    const std::size_t textureCount = engine.renderer.textureStore.size();
    EXPECT_EQ(firstFonts.size(), 3u); // labels, metro names, district names
    EXPECT_GT(textureCount, 20u);
    std::set<std::uint32_t> firstTextures;
    for (const auto& m : engine.maps)
        for (auto& l : m->layers)
            firstTextures.insert(l->texture);
    const std::string firstDump = DumpLoadedSet(engine);

    ASSERT_TRUE(load(folder + "/data/" + second[0].name));
    EXPECT_EQ(fontsOf(), firstFonts);
    for (const auto& m : engine.maps)
        for (auto& l : m->layers)
            EXPECT_TRUE(firstTextures.count(l->texture)) << m->name;
    EXPECT_EQ(engine.renderer.fontCount(), fontCount);
    EXPECT_EQ(engine.renderer.textureStore.size(), textureCount);
    const std::string keptDump = DumpLoadedSet(engine);
    ASSERT_TRUE(load(first));
    EXPECT_EQ(DumpLoadedSet(engine), firstDump);
    // The earlier path makes everything again; the maps get the same.
    cRender::keepFilesAcrossLoads = false;
    const bool madeAgain = load(folder + "/data/" + second[0].name);
    const std::string madeAgainDump = DumpLoadedSet(engine);
    cRender::keepFilesAcrossLoads = true;
    ASSERT_TRUE(madeAgain);
    EXPECT_EQ(madeAgainDump, keptDump);
    EXPECT_EQ(engine.renderer.textureStore.size(), 0u);

    // Rewritten files: the water picture and the map font at its size.
    ASSERT_TRUE(load(first));
    std::string park, tahoma;
    ASSERT_TRUE(paths::ReadFile("MapToolbarButtons/park.tga", park));
    ASSERT_TRUE(paths::ReadFile("tahoma.ttf", tahoma));
    ASSERT_TRUE(paths::WriteFileAtomic("MapToolbarButtons/water.tga", park));
    ASSERT_TRUE(paths::WriteFileAtomic("arial.ttf", tahoma));
    ASSERT_TRUE(load(folder + "/data/" + second[0].name));
    EXPECT_EQ(engine.renderer.fontCount(), fontCount);
    EXPECT_EQ(engine.renderer.textureStore.size(), textureCount);
    const std::set<const cFont*> now = fontsOf();
    std::vector<const cFont*> same;
    std::set_intersection(now.begin(), now.end(), firstFonts.begin(), firstFonts.end(),
                          std::back_inserter(same));
    EXPECT_EQ(same.size(), 1u); // the tahoma one
    const std::string changedDump = DumpLoadedSet(engine);
    cRender::keepFilesAcrossLoads = false;
    const bool reloaded = load(first) && load(folder + "/data/" + second[0].name);
    const std::string changedAgainDump = DumpLoadedSet(engine);
    cRender::keepFilesAcrossLoads = true;
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(changedDump, changedAgainDump);
    EXPECT_NE(changedDump, keptDump);
}

namespace
{
// A generated city large enough that seen whole it is farther than the
// overview threshold, in a small window.
struct LargeCity : ::testing::Test
{
    static constexpr int W = 640, H = 400;
    static void SetUpTestSuite()
    {
        dir = PrepareProgramFolder("largecity");
        city = democity::BuildCity(1, 60);
        std::string error;
        ASSERT_TRUE(democity::WriteMapFiles(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteRoadGraph(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteTransport(city, dir, error)) << error;
    }
    static std::string dir;
    static democity::CityModel city;
};
std::string LargeCity::dir;
democity::CityModel LargeCity::city;

// The colour of the page under the map.
constexpr mapfile::Rgba kPage{235, 230, 219, 255};

bool Near(const Image& img, int x, int y, mapfile::Rgba c, int tolerance)
{
    int r, g, b;
    img.rgb(x, y, r, g, b);
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

std::string Rgb(const Image& img, int x, int y)
{
    int r, g, b;
    img.rgb(x, y, r, g, b);
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}
} // namespace

// Seen whole, the city is its districts as coloured fields with their names,
// the river and the main roads: the other streets and the houses come as one
// zooms in.
TEST_F(LargeCity, PooledObjectStorageGivesTheSameMaps)
{
    EXPECT_EQ(ExpectPooledStorageGivesTheSameMaps(dir + "/data"), 3 * int(city.cities.size()));
}

TEST_F(LargeCity, OverviewDrawsDistrictsAndMainRoads)
{
    CountedEngine counted(W, H);
    Engine& e = counted.e;
    e.LoadMap(dir + "/data/" + democity::kDatasetId);
    ASSERT_TRUE(WaitFor([&] { return counted.loaded.load() == 1; }));
    const democity::City& town = city.MainCity();
    auto settle = [&]
    {
        Image img;
        for (int i = 0; i < 200; ++i)
        {
            e.DrawToTexture();
            e.DrawToScreen();
            img = ReadImage(e, W, H);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            bool pending = false;
            for (const auto& m : e.impl()->maps)
                for (const auto& l : m->layers)
                    pending = pending || (l->root && AnyRequested(*l->root));
            if (!pending && i > 2)
                break;
        }
        return img;
    };
    e.Set3DView(false);
    settle(); // the first frames place the camera at the map's start
    e.SetPosCenter(-(town.origin.x + town.width / 2),
                   -(town.origin.y + town.height / 2)); // the camera's shift
    e.SetZoom(1e9);
    const Image whole = settle();
    WritePng(OutputPath("large_city_overview.png"), whole);
    EXPECT_GT(ExpectJoinedRunsDifferOnlyAtJoints(e, W, H, "large city, whole"), 0u);
    ASSERT_EQ(e.impl()->currentMap->getZoomLevel(e.GetZoom()), 0) << e.GetZoom();

    auto screen = [&](double x, double y)
    {
        int sx, sy;
        e.GetScreenCoords(x, y, 0, sx, sy);
        return std::pair<int, int>(sx, sy);
    };
    auto inside = [&](std::pair<int, int> p)
    { return p.first >= 0 && p.second >= 0 && p.first < W && p.second < H; };
    const double block = 200;
    // Each district: a point between streets is its field, not the page.
    std::set<std::string> fieldColours;
    for (const democity::Area& a : city.areas)
    {
        if (a.type != democity::kDistrict || a.cityId != town.id)
            continue;
        // Two blocks above its name in the middle.
        const double cx = (a.min.x + a.max.x) / 2, cy = (a.min.y + a.max.y) / 2 + 2 * block;
        const auto p = screen(cx, cy);
        ASSERT_TRUE(inside(p)) << a.name;
        EXPECT_FALSE(Near(whole, p.first, p.second, kPage, 6)) << a.name;
        EXPECT_FALSE(Near(whole, p.first, p.second, {255, 255, 255, 255}, 6)) << a.name;
        fieldColours.insert(Rgb(whole, p.first, p.second));
    }
    EXPECT_GE(fieldColours.size(), 4u);

    // Streets between their fourth and fifth crossings (clear of the avenues
    // and main roads across them): the avenue and the main roads drawn in
    // their fill colours, a minor street not drawn at all (its district's
    // field is what it shows).
    int mainRoads = 0, minorStreets = 0;
    for (const democity::Street& s : city.streets)
    {
        if (s.cityId != town.id || s.line.size() < 5)
            continue;
        const democity::Point& a = s.line[3];
        const democity::Point& b = s.line[4];
        const auto mid = screen((a.x + b.x) / 2, (a.y + b.y) / 2);
        if (!inside(mid))
            continue;
        const bool horizontal = std::abs(a.y - b.y) < 1;
        const std::string at = s.name + ": " + Rgb(whole, mid.first, mid.second);
        if (s.typeId == 2)
            EXPECT_TRUE(Near(whole, mid.first, mid.second, {255, 236, 160, 255}, 12)) << at;
        else if (s.typeId == 4)
            EXPECT_TRUE(Near(whole, mid.first, mid.second, {255, 248, 214, 255}, 8)) << at;
        else
        {
            const long index = std::lround(
                ((horizontal ? a.y : a.x) - (horizontal ? town.origin.y : town.origin.x)) / block);
            if (index % 10 == 5)
            {
                EXPECT_TRUE(Near(whole, mid.first, mid.second, {255, 248, 214, 255}, 8)) << at;
                ++mainRoads;
            }
            else if (index % 10 == 8)
            {
                EXPECT_TRUE(fieldColours.count(Rgb(whole, mid.first, mid.second))) << at;
                ++minorStreets;
            }
        }
    }
    EXPECT_GE(mainRoads, 4);
    EXPECT_GE(minorStreets, 4);

    // The districts' names: dark text over each district's centre.
    for (const democity::Area& a : city.areas)
    {
        if (a.type != democity::kDistrict || a.cityId != town.id)
            continue;
        const auto c = screen((a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2);
        int dark = 0;
        for (int y = std::max(0, c.second - 12); y < std::min(H, c.second + 12); ++y)
            for (int x = std::max(0, c.first - 40); x < std::min(W, c.first + 40); ++x)
                dark += Near(whole, x, y, {70, 60, 50, 255}, 30) ? 1 : 0;
        EXPECT_GT(dark, 10) << a.name;
    }

    // A district, then a street: the minor streets, then the houses appear.
    const democity::House* house = nullptr;
    for (const democity::House& h : city.houses)
        if (h.cityId == town.id && h.levels < 6 && h.centre.x > town.width / 3 &&
            h.centre.y > town.height / 3)
        {
            house = &h;
            break;
        }
    ASSERT_NE(house, nullptr);
    e.SetPosCenter(-house->centre.x, -house->centre.y);
    e.SetZoom(10);
    const Image district = settle();
    WritePng(OutputPath("large_city_district.png"), district);
    EXPECT_GT(ExpectJoinedRunsDifferOnlyAtJoints(e, W, H, "large city, a district"), 0u);
    e.SetZoom(2);
    const Image street = settle();
    WritePng(OutputPath("large_city_street.png"), street);
    EXPECT_GT(ExpectJoinedRunsDifferOnlyAtJoints(e, W, H, "large city, a street"), 0u);
    const auto h = screen(house->centre.x, house->centre.y);
    int r, g, b;
    street.rgb(h.first, h.second, r, g, b);
    const std::string roof = Rgb(street, h.first, h.second);
    EXPECT_TRUE(r < 235 && std::abs(r - g) + std::abs(g - b) > 6) << "house " << roof;
    district.rgb(h.first, h.second, r, g, b);
    EXPECT_NE(Rgb(district, h.first, h.second), roof) << "no houses at the district's zoom";
}

// The first frame asked of a load is drawn on the load thread after "Loaded"
// at the window's final size, with the geometry it shows streamed in: the
// host's first frame at that size and camera shows that pass without drawing
// the scene again, and looks exactly like the finished frame drawn on the
// host's thread. The engine is made at another size (the map window's
// creation size), as the program's is.
TEST_F(DemoCity, FirstFrameDrawnAheadOnTheLoadThreadIsTheFrameShown)
{
    struct Restore
    {
        ~Restore() { cEngine::firstFrameOnLoadThread = true; }
    } restore;
    const int W = 640, H = 400;
    struct Case
    {
        const char* name;
        bool is3D, fit;
        double zoom, x, y; // a saved camera when not fitted
    };
    double cx = 0, cy = 0;
    {
        CountedEngine probe(W, H);
        probe.e.LoadMap(dir + "/data/" + democity::kDatasetId);
        ASSERT_TRUE(WaitFor([&] { return probe.loaded.load() == 1; }));
        probe.e.GetPosCenter(cx, cy);
        probe.e.DrawToTexture();
    }
    const Case cases[] = {{"3D, whole map fitted", true, true, 0, 0, 0},
                          {"2D, whole map fitted", false, true, 0, 0, 0},
                          {"3D, saved camera", true, false, 40, cx + 30, cy - 20}};
    for (const Case& c : cases)
    {
        auto frame = [&](bool ahead, std::uint64_t& passesOnHost, int& drawnAhead)
        {
            cEngine::firstFrameOnLoadThread = ahead;
            CountedEngine counted(W / 2, H / 3);
            Engine& e = counted.e;
            e.SetFirstFrame(W, H, c.is3D, c.fit, c.zoom, c.x, c.y);
            // Through the engine code linked into this test, whose switch it sets.
            e.impl()->loadMap(dir + "/data/" + democity::kDatasetId);
            EXPECT_TRUE(WaitFor([&] { return counted.loaded.load() == 1; })) << c.name;
            // What the host does once Enter is pressed.
            e.WindowResize(W, H);
            e.TakeContext();
            e.SetZoom(c.fit ? 1e12 : c.zoom);
            if (!c.fit)
                e.SetPosCenter(c.x, c.y);
            e.Set3DView(c.is3D);
            const std::uint64_t before = e.impl()->scenePasses;
            e.DrawToTexture();
            passesOnHost = e.impl()->scenePasses - before;
            drawnAhead = e.impl()->scenesDrawnAhead.load();
            // The finished map: frames until the streamed geometry is all in.
            for (int i = 0; i < 4 && !ahead; ++i)
            {
                EXPECT_TRUE(e.impl()->waitForRequestedNodes());
                const std::uint64_t passes = e.impl()->scenePasses;
                e.DrawToTexture();
                if (e.impl()->scenePasses == passes)
                    break; // nothing new: the scene was reused
            }
            e.DrawToScreen();
            return ReadImage(e, W, H);
        };
        std::uint64_t passesAhead = 0, passesOnGui = 0;
        int aheadA = 0, aheadG = 0;
        const Image ahead = frame(true, passesAhead, aheadA);
        const Image onGui = frame(false, passesOnGui, aheadG);
        EXPECT_EQ(aheadA, 1) << c.name;
        EXPECT_EQ(passesAhead, 0u) << c.name << ": the scene drawn ahead was drawn again";
        EXPECT_EQ(aheadG, 0) << c.name;
        EXPECT_GE(passesOnGui, 1u) << c.name;
        ASSERT_EQ(ahead.bgra.size(), onGui.bgra.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ahead.bgra.size(); ++i)
            differing += ahead.bgra[i] != onGui.bgra[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << c.name;
    }
}
