// Map engine on a scaled demo city at 1280 x 800: loading beside reading the
// same files into memory, and a full frame in 2D and 3D beside drawing the
// same vertex arrays in one pass without culling or labels.
#include "bench/RepetitionFailures.h"
#include "engine/cEngine.h"
#include "engine/cFont.h"
#include "engine/include/Engine.h"
#include "platform/base/paths.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Writers.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr int W = 1280, H = 800;

struct Fixture
{
    std::string dir;
    // Removes the city folder once the engine (declared later) is gone.
    struct Remover
    {
        const std::string& dir;
        ~Remover()
        {
            std::error_code ignored;
            if (!dir.empty())
                std::filesystem::remove_all(dir, ignored);
        }
    } remover{dir};
    std::string pathA, pathB;
    Engine engine;
    std::atomic<int> loaded{0};
    // When "Loaded" last fired (steady clock, ns).
    std::atomic<std::int64_t> loadedAt{0};
    bool ready = false;

    Fixture()
    {
        const std::string program = paths::ProgramDir();
        char tmpl[] = "/tmp/engine-bench.XXXXXX";
        dir = mkdtemp(tmpl);
        for (const char* f : {"arial.ttf", "tahoma.ttf"})
        {
            std::string bytes;
            paths::ReadFile(program + "/../bin/" + f, bytes) || paths::ReadFile(program + "/" + f, bytes);
            paths::WriteFileAtomic(dir + "/" + f, bytes);
        }
        const char* scaleText = std::getenv("ENGINE_BENCH_SCALE");
        const int scale = scaleText ? std::atoi(scaleText) : 50;
        democity::CityModel city = democity::BuildCity(1, scale);
        std::string error;
        // The maps and the route networks beside them, as a dataset has them.
        if (!democity::WriteMapFiles(city, dir, error) || !democity::WriteRoadGraph(city, dir, error) ||
            !democity::WriteTransport(city, dir, error))
            return;
        // A second copy under other names, so that loads alternate between two
        // sets and every load reads its files.
        const std::string data = dir + "/data";
        for (const std::string& name : paths::ListDirectory(data))
        {
            std::string bytes;
            paths::ReadFile(data + "/" + name, bytes);
            std::string copy = name;
            copy.replace(0, std::string(democity::kDatasetId).size(), "other");
            if (name.size() > 4 && name.substr(name.size() - 4) == ".map")
            {
                // The header names the list file: keep its length, change its stem.
                const std::string oldList = std::string(democity::kDatasetId) + ".lst";
                const std::size_t at = bytes.find(oldList);
                if (at != std::string::npos)
                    bytes.replace(at, std::string(democity::kDatasetId).size(),
                                  std::string("other") +
                                      std::string(std::string(democity::kDatasetId).size() - 5, '_'));
            }
            paths::WriteFileAtomic(data + "/" + copy, bytes);
        }
        std::string list;
        paths::ReadFile(data + "/other.lst", list);
        std::string fixed;
        for (std::size_t p = 0; p < list.size();)
        {
            const std::size_t e = list.find_first_of("\r\n", p);
            const std::string word = list.substr(p, e == std::string::npos ? std::string::npos : e - p);
            if (!word.empty())
                fixed += "other" + word.substr(std::string(democity::kDatasetId).size()) + "\r\n";
            if (e == std::string::npos)
                break;
            p = e + 1;
        }
        const std::string otherList =
            std::string("other") + std::string(std::string(democity::kDatasetId).size() - 5, '_') + ".lst";
        paths::WriteFileAtomic(data + "/" + otherList, fixed);
        pathA = data + "/" + democity::kDatasetId;
        pathB = data + "/other";
        if (chdir(dir.c_str()) != 0)
            return;
        engine.InitEngine(nullptr, W, H);
        FunctorMap f;
        f["Loaded"] = [this](std::string)
        {
            loadedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
            loaded++;
        };
        engine.SetFunctors(f);
        ready = load(pathA);
    }

    bool load(const std::string& path)
    {
        const int before = loaded.load();
        engine.LoadMap(path);
        for (int i = 0; i < 60000 && loaded.load() == before; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        engine.DrawToTexture(); // takes the context back
        return engine.IsMapLoaded();
    }

    // Draws until the streaming thread has brought in what the view needs.
    void settle()
    {
        for (int i = 0; i < 30; ++i)
        {
            engine.DrawToTexture();
            engine.DrawToScreen();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

benchutil::RepetitionFailures g_failures;

std::vector<std::string> FilesALoadReads(const std::string& path);
std::size_t ReadEach(const std::vector<std::string>& files);

// A later load (the fixture's engine, its two sets in turn). The time is the
// load alone, from LoadMap to "Loaded"; "read_ms" reading the files it reads
// (FilesALoadReads) into fresh memory in the same round, "ratio" the load's
// time over that. "frame_ms" is the first frame drawn
// after it (DrawToTexture, untimed), which the user waits for too before the
// map is on screen; "load_cpu_ms" the CPU time of the load's thread (the sort
// of the search array runs aside and is not in it).
void BM_LoadMap(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_LoadMap"))
        return;
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> files[2] = {FilesALoadReads(f.pathB), FilesALoadReads(f.pathA)};
    bool flip = false;
    double frame = 0, loadCpu = 0, load = 0, read = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        ReadEach(files[flip]);
        read += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const int before = f.loaded.load();
        start = Clock::now();
        f.engine.LoadMap(flip ? f.pathA : f.pathB);
        for (int i = 0; i < 60000 && f.loaded.load() == before; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds =
            std::chrono::duration<double>(Clock::duration(f.loadedAt.load()) - start.time_since_epoch())
                .count();
        state.SetIterationTime(seconds);
        load += seconds * 1e3;
        loadCpu += double(f.engine.impl()->lastLoadCpuNs.load()) / 1e6;
        const Clock::time_point drawn = Clock::now();
        f.engine.DrawToTexture(); // takes the context back
        frame += std::chrono::duration<double, std::milli>(Clock::now() - drawn).count();
        if (f.loaded.load() == before || !f.engine.IsMapLoaded())
        {
            g_failures.Fail(state, "BM_LoadMap", "load failed");
            break;
        }
        flip = !flip;
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["frame_ms"] = frame / n;
    state.counters["load_cpu_ms"] = loadCpu / n;
    state.counters["read_ms"] = read / n;
    state.counters["ratio"] = read > 0 ? load / read : 0;
}

// The files a load reads, each whole: the list file, and the ".map", road
// graph (".ywg") and public-transport (".ywf") files of every map it names.
// The ".geo" files a load only opens (their nodes are read as the views need
// them). A later load keeps the fonts and pictures of the last one; a first
// load reads those too (FirstLoadExtras).
std::vector<std::string> FilesALoadReads(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string header;
    paths::ReadFile(path + ".map", header);
    // The ".map" header: version, then the list file's name (length, bytes).
    std::int32_t length = 0;
    if (header.size() >= 8)
        std::memcpy(&length, header.data() + 4, 4);
    if (length <= 0 || std::size_t(length) + 8 > header.size())
        return {};
    std::vector<std::string> files{folder + header.substr(8, std::size_t(length))};
    std::string list;
    paths::ReadFile(files[0], list);
    std::istringstream words(list);
    for (std::string word; words >> word;)
        for (const char* ext : {".map", ".ywg", ".ywf"})
            if (std::string(ext) == ".map" || paths::IsRegularFile(folder + word + ext))
                files.push_back(folder + word + ext);
    if (std::find(files.begin(), files.end(), path + ".map") == files.end())
        files.push_back(path + ".map"); // a header of its own
    return files;
}

// What a first load reads besides: the engine's fonts and the fonts the main
// map names (each once), the marker pictures and the pictures its maps and
// tools hold (textures, from an engine that loaded the set).
std::vector<std::string> FirstLoadExtras(const std::string& path, cEngine& loaded)
{
    std::vector<std::string> files{"arial.ttf", "tahoma.ttf", "./MapToolbarButtons/metka.tga",
                                   "./MapToolbarButtons/metka_selected.tga",
                                   "./MapToolbarButtons/watermark.tga"};
    // The font section after the header: count, then (file, size, 9 bytes).
    std::string bytes;
    paths::ReadFile(path + ".map", bytes);
    std::size_t at = 0;
    auto int32 = [&](std::int32_t& v)
    {
        if (at + 4 > bytes.size())
            return false;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return true;
    };
    std::int32_t v = 0, n = 0, count = 0;
    if (int32(v) && int32(n) && n >= 0 && (at += std::size_t(n)) <= bytes.size() && int32(v) && int32(v) &&
        int32(count))
        for (std::int32_t i = 0; i < count && int32(n) && n >= 0 && at + std::size_t(n) <= bytes.size(); ++i)
        {
            files.push_back(bytes.substr(at, std::size_t(n)));
            at += std::size_t(n) + 4 + 9;
        }
    for (const std::string& p : loaded.renderer.textureStore.paths())
        files.push_back(p);
    std::sort(files.begin() + 5, files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::vector<std::string> kept;
    for (const std::string& f : files)
        if (paths::IsRegularFile(f) && std::find(kept.begin(), kept.end(), f) == kept.end())
            kept.push_back(f);
    return kept;
}

// Reads every file whole into fresh memory; the bytes read.
std::size_t ReadEach(const std::vector<std::string>& files)
{
    std::size_t bytes = 0;
    for (const std::string& p : files)
    {
        std::string b;
        paths::ReadFile(p, b);
        bytes += b.size();
        benchmark::DoNotOptimize(b.data());
    }
    return bytes;
}

void BM_LoadMapBaseline_ReadFiles(benchmark::State& state)
{
    Fixture& f = F();
    const std::vector<std::string> files = FilesALoadReads(f.pathA);
    if (files.empty())
    {
        state.SkipWithError("fixture");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes += ReadEach(files);
    state.counters["bytes"] = double(bytes) / double(state.iterations());
    state.counters["files"] = double(files.size());
}

// A first load, as at the program's start: a new engine each round (made and
// destroyed untimed), timed from LoadMap to "Loaded", beside reading every
// file it reads (the later load's files and FirstLoadExtras) into fresh
// memory in the same round. Counters in ms a round: "load_ms", "read_ms",
// "ratio" (load over read), "load_cpu_ms" the load thread's CPU time.
void BM_LoadMapFirst(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_LoadMapFirst"))
        return;
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return;
    }
    std::vector<std::string> files = FilesALoadReads(f.pathA);
    for (const std::string& p : FirstLoadExtras(f.pathA, *f.engine.impl()))
        files.push_back(p);
    using Clock = std::chrono::steady_clock;
    double load = 0, read = 0, cpu = 0;
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        Clock::time_point t = Clock::now();
        bytes += ReadEach(files);
        read += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        {
            Engine engine;
            engine.InitEngine(nullptr, W, H);
            std::atomic<int> loaded{0};
            std::atomic<std::int64_t> loadedAt{0};
            FunctorMap fm;
            fm["Loaded"] = [&](std::string)
            {
                loadedAt.store(Clock::now().time_since_epoch().count());
                loaded++;
            };
            engine.SetFunctors(fm);
            t = Clock::now();
            engine.LoadMap(f.pathA);
            for (int i = 0; i < 60000 && loaded.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double ms = std::chrono::duration<double, std::milli>(Clock::duration(loadedAt.load()) -
                                                                        t.time_since_epoch())
                                  .count();
            state.SetIterationTime(ms / 1e3);
            load += ms;
            cpu += double(engine.impl()->lastLoadCpuNs.load()) / 1e6;
            engine.DrawToTexture(); // takes the context back
            if (loaded.load() == 0 || !engine.IsMapLoaded())
            {
                g_failures.Fail(state, "BM_LoadMapFirst", "load failed");
                break;
            }
        }
    }
    f.engine.impl()->context.makeCurrent(); // the fixture's engine draws on
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["load_ms"] = load / n;
    state.counters["read_ms"] = read / n;
    state.counters["ratio"] = read > 0 ? load / read : 0;
    state.counters["load_cpu_ms"] = cpu / n;
    state.counters["bytes"] = double(bytes) / n;
    state.counters["files"] = double(files.size());
}

void Frame(Fixture& f)
{
    f.engine.DrawToTexture();
    f.engine.DrawToScreen();
    std::uint8_t px[4];
    f.engine.ReadBuffer(px, 1, 1); // waits for the frame to finish
}

// The fixture with the camera of a frame benchmark (3D from the first
// argument, street zoom from the second), settled; null when it failed.
Fixture* FrameFixture(benchmark::State& state)
{
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return nullptr;
    }
    f.engine.Set3DView(state.range(0) != 0);
    f.engine.SetZoom(state.range(1) ? 1.5 : 1e9);
    f.settle();
    return &f;
}

// The same view frame after frame: "scenes" counts the scene passes drawn per
// frame (0 when the unchanged scene is composed from the tiles).
void BM_Frame(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    const std::uint64_t before = f.engine.impl()->scenePasses;
    for (auto _ : state)
        Frame(f);
    state.counters["scenes"] = double(f.engine.impl()->scenePasses - before) / double(state.iterations());
}

// The two halves of a frame: the scene into the tiles, and the composition.
void BM_FrameParts(benchmark::State& state)
{
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return;
    }
    f.engine.Set3DView(false);
    f.engine.SetZoom(1e9);
    f.settle();
    std::uint8_t px[4];
    for (auto _ : state)
    {
        if (state.range(0) == 0)
            f.engine.DrawToTexture();
        else if (state.range(0) == 1)
            f.engine.DrawToScreen();
        else
            f.engine.impl()->renderer.copyFrameToTiles();
        f.engine.ReadBuffer(px, 1, 1);
    }
}

struct Batch
{
    const cGeometry* g;
    const cIndexSet* set;
    bool is3D;
    float lineWidth;
};

// Every loaded node's arrays of the current zoom level at the layer's line
// width.
std::vector<Batch> OnePassBatches(cEngine* e)
{
    std::vector<Batch> batches;
    std::function<void(cMapNode&, int, const cLayer&)> collect = [&](cMapNode& n, int lod, const cLayer& l)
    {
        if (n.state.load() == cMapNode::Loaded && !n.geometry->empty())
            batches.push_back({n.geometry.get(), &n.geometry->lods[std::size_t(lod)], l.is3D,
                               l.kind == 0 || l.kind == 1 ? l.lineWidth : l.outlineWidth});
        for (auto& c : n.children)
            collect(*c, lod, l);
    };
    for (auto& m : e->maps)
    {
        const int level = m->getZoomLevel(float(e->zoom));
        for (auto& l : m->layers)
            if (std::size_t(level) < l->levelStyles.size() && l->levelStyles[std::size_t(level)].lod >= 0)
                collect(*l->root, l->levelStyles[std::size_t(level)].lod, *l);
    }
    return batches;
}

// The batches in one pass: no culling, no casings, no selection pass, no
// labels, no tiles; waited for.
void DrawOnePass(Fixture& f, const std::vector<Batch>& batches)
{
    cEngine* e = f.engine.impl();
    e->renderer.setProjection(e->position.x, e->position.y, float(e->zoom), e->fieldOfView);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (const Batch& b : batches)
    {
        if (b.is3D)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        if (!b.g->vertices2D.empty())
            glVertexPointer(2, GL_FLOAT, 0, b.g->vertices2D.data());
        else
            glVertexPointer(3, GL_FLOAT, 0, b.g->vertices3D.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.g->mainColors.data());
        glLineWidth(b.lineWidth);
        if (!b.set->triangles.empty())
            glDrawElements(GL_TRIANGLES, GLsizei(b.set->triangles.size()), GL_UNSIGNED_INT,
                           b.set->triangles.data());
        if (!b.set->lines.empty())
            glDrawElements(GL_LINES, GLsizei(b.set->lines.size()), GL_UNSIGNED_INT, b.set->lines.data());
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    e->renderer.forgetBoundTexture();
    std::uint8_t px[4];
    f.engine.ReadBuffer(px, 1, 1);
}

// Every loaded node's arrays of the current zoom level, in one pass at the
// layer's line width: no culling, no casings, no selection pass, no labels,
// no tiles.
void BM_FrameBaseline_OnePass(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    const std::vector<Batch> batches = OnePassBatches(f.engine.impl());
    state.counters["batches"] = double(batches.size());
    for (auto _ : state)
        DrawOnePass(f, batches);
}
} // namespace

BENCHMARK(BM_LoadMapBaseline_ReadFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();
BENCHMARK(BM_LoadMapFirst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
// Args: 3D view (0, 1); zoom (0: the whole map, 1: 1.5 m a pixel, street level).
BENCHMARK(BM_FrameBaseline_OnePass)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
namespace
{
// The load as above through the engine code linked into this program, so that
// the switches below reach it. Arg 0: the earliest path (whole files in
// memory, every object of a layer made before it is filled, search array
// sorted on the objects' ids, fonts and textures made at every load), 1: with
// the decoding changes (window, keyed sort, objects one by one), 2: and fonts
// and textures kept across loads, 3: and object arrays reused, 4: and the
// ids' lengths in the sort keys, 5: and records read whole, 6: and the old
// maps' tree nodes reused, 7: and runs of equal ids noted for the sort, 8:
// and the sort's arrays kept across loads, 9: and the sort's partition made a
// block at a time, 10: and the streaming of the map let go stopped at its
// next node, not after its walk and pause, 11: and the parts the sort's
// partitions leave sorted on up to four threads, 12: and a streaming thread
// stopped during its pause left to end on its own, 13: and an object's fixed
// fields and its id's prefix taken where they lie in the read window, 14: and
// the next kept tree node loaded ahead, 15: and the search arrays sorted on
// threads of their own while the load goes on, 16: and such a sort stopped
// when its maps are let go, 17: and the objects' texts, ranges and anchors
// in their layer's storage, kept across loads, 18: and the objects' texts
// copied from the read window, the ids' prefixes loaded there, 19: and one
// load thread kept between loads, the search sort of a map let go stopped
// within its partition and the maps let go destroyed after the load's end,
// 20: and the ids left to the sort instead of noted while decoding (the
// current path), 21: and the route network's files read and decoded on a
// thread of their own while the map file is decoded (off by default).
// The CPU
// column is the time of every thread of the process, less sensitive to a
// busy machine than the wall time; "faults" counts the pages touched for the
// first time per load, "frame_ms" the first frame's DrawToTexture, "load_cpu_ms" the
// CPU time of the load's thread.
long MinorFaults()
{
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// A field of /proc/self/status in MB ("VmHWM:" the peak resident size since
// the last ResetPeakResident, the whole run's where the kernel refuses the
// reset; "VmRSS:" the resident size), 0 when unknown.
double StatusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

// The calling thread's CPU time in ns.
std::int64_t ThreadCpuNs()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The load's switches up to a step of its history: 0 the earliest path, each
// step turning on the next change.
constexpr int kLatestLoadPath = 20;
constexpr int kLastLoadPath = 21;
void SetLoadPath(int step)
{
    cMapReader::windowedOpenEnabled = step >= 1;
    cMap::keyedIdSortEnabled = step >= 1;
    cMap::singlePassObjectsEnabled = step >= 1;
    cRender::keepFilesAcrossLoads = step >= 2;
    cMap::objectArrayReuseEnabled = step >= 3;
    cMap::idLengthKeysEnabled = step >= 4;
    cMap::wholeRecordReadsEnabled = step >= 5;
    cMap::nodeReuseEnabled = step >= 6;
    cMap::idRunKeysEnabled = step >= 7;
    cMap::sortScratchReuseEnabled = step >= 8;
    cMap::blockPartitionSortEnabled = step >= 9;
    cEngine::streamStopsPromptly = step >= 10;
    cMap::parallelSortEnabled = step >= 11;
    cEngine::pausedStreamLeftToEnd = step >= 12;
    cMap::directFieldReadsEnabled = step >= 13;
    cNodePool::prefetchNextEnabled = step >= 14;
    cMap::searchArraySortedAside = step >= 15;
    cMap::searchSortStoppedWhenLetGo = step >= 16;
    cMap::pooledObjectStorageEnabled = step >= 17;
    cMap::textsFromWindowEnabled = step >= 18;
    cEngine::loadThreadKept = step >= 19;
    cMap::searchSortStopsWithinPartition = step >= 19;
    cEngine::mapsDestroyedAfterLoad = step >= 19;
    cMap::idsNotedWhileDecoding = step >= 1 && step < 20;
    cMap::networkReadAside = step >= 21;
}

void BM_LoadMapPath(benchmark::State& state)
{
    const std::string instance = "BM_LoadMapPath/" + std::to_string(state.range(0));
    if (g_failures.FailedBefore(state, instance))
        return;
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return;
    }
    SetLoadPath(int(state.range(0)));
    bool flip = false;
    ResetPeakResident();
    const double residentBefore = StatusMb("VmRSS:");
    const long faultsBefore = MinorFaults();
    using Clock = std::chrono::steady_clock;
    double toLoaded = 0, firstFrame = 0, loadCpu = 0;
    for (auto _ : state)
    {
        const int before = f.loaded.load();
        const Clock::time_point start = Clock::now();
        f.engine.impl()->loadMap(flip ? f.pathA : f.pathB);
        for (int i = 0; i < 60000 && f.loaded.load() == before; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Clock::time_point drawn = Clock::now();
        f.engine.DrawToTexture();
        firstFrame += std::chrono::duration<double, std::milli>(Clock::now() - drawn).count();
        toLoaded += std::chrono::duration<double, std::milli>(Clock::duration(f.loadedAt.load()) -
                                                              start.time_since_epoch())
                        .count();
        loadCpu += double(f.engine.impl()->lastLoadCpuNs.load()) / 1e6;
        if (!f.engine.IsMapLoaded())
        {
            g_failures.Fail(state, instance, "load failed");
            break;
        }
        flip = !flip;
    }
    state.counters["faults"] = double(MinorFaults() - faultsBefore) / double(state.iterations());
    state.counters["to_loaded_ms"] = toLoaded / double(state.iterations());
    state.counters["load_cpu_ms"] = loadCpu / double(state.iterations());
    state.counters["frame_ms"] = firstFrame / double(state.iterations());
    // The peak over the loads beside the resident size before them.
    state.counters["peak_mb"] = StatusMb("VmHWM:");
    state.counters["before_mb"] = residentBefore;
    SetLoadPath(kLatestLoadPath);
}
} // namespace

namespace
{
// The main map's load in stages, each timed on its own: reading its .map file
// whole (the bytes the decoding reads), decoding it without GL (no fonts or
// textures; object arrays, tree nodes and sort arrays kept from one round to
// the next as the engine keeps them), sorting its search array, loading its
// road graph (".ywg", read and decoded; the landmark tables it starts are
// left to their worker) and its public-transport network (".ywf"), and
// freeing the map; counters in ms a round, wall time and the thread's CPU
// time. The argument is the load path (see BM_LoadMapPath).
void BM_LoadMapStages(benchmark::State& state)
{
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return;
    }
    const std::string path = f.pathA + ".map";
    SetLoadPath(int(state.range(0)));
    cObjectArrayPool pool;
    cNodePool nodes;
    cSortScratch scratch;
    using Clock = std::chrono::steady_clock;
    constexpr int kStages = 6;
    double stage[kStages] = {}, stageCpu[kStages] = {};
    const std::string stem = f.pathA;
    std::size_t objects = 0;
    for (auto _ : state)
    {
        Clock::time_point t = Clock::now();
        std::int64_t cpu = ThreadCpuNs();
        auto lap = [&](int k)
        {
            const Clock::time_point now = Clock::now();
            stage[k] += std::chrono::duration<double, std::milli>(now - t).count();
            t = now;
            const std::int64_t cpuNow = ThreadCpuNs();
            stageCpu[k] += double(cpuNow - cpu) / 1e6;
            cpu = cpuNow;
        };
        std::string bytes;
        paths::ReadFile(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
        lap(0);
        cMap map;
        map.objectPool = &pool;
        map.nodePool = &nodes;
        map.sortScratch = &scratch;
        cMapReader reader;
        std::string error;
        if (!reader.open(path) || !map.decode(reader, nullptr, error))
        {
            state.SkipWithError(("decode: " + error).c_str());
            break;
        }
        lap(1);
        map.buildSearchArray();
        lap(2);
        objects = map.searchArray.size();
        if (!map.network.loadRoadGraph(stem + ".ywg"))
        {
            state.SkipWithError(("road graph: " + map.network.lastError()).c_str());
            break;
        }
        lap(3);
        if (!map.network.loadTransport(stem + ".ywf"))
        {
            state.SkipWithError(("transport: " + map.network.lastError()).c_str());
            break;
        }
        lap(4);
        for (auto& l : map.layers)
        {
            pool.put(std::move(l->objects), std::move(l->storage));
            nodes.put(std::move(l->root));
        }
        map.network.clear();
        lap(5);
    }
    const char* names[kStages] = {"read_ms", "decode_ms", "sort_ms", "road_ms", "transport_ms", "free_ms"};
    const char* cpuNames[kStages] = {"read_cpu_ms", "decode_cpu_ms",    "sort_cpu_ms",
                                     "road_cpu_ms", "transport_cpu_ms", "free_cpu_ms"};
    for (int k = 0; k < kStages; ++k)
    {
        state.counters[names[k]] = stage[k] / double(state.iterations());
        state.counters[cpuNames[k]] = stageCpu[k] / double(state.iterations());
    }
    state.counters["objects"] = double(objects);
    SetLoadPath(kLatestLoadPath);
}
} // namespace

BENCHMARK(BM_LoadMapBaseline_ReadFiles)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadMapStages)
    ->Arg(12)
    ->Arg(14)
    ->Arg(16)
    ->Arg(17)
    ->Arg(18)
    ->Arg(21)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_LoadMapPath)
    ->DenseRange(0, kLastLoadPath)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->MeasureProcessCPUTime();

namespace
{
void PlainPass(bool on)
{
    cRender::reuseSceneInFrame = !on;
    cMap::opaqueFillsAndSelectionSkip = !on;
    cEngine::reuseUnchangedScene = !on;
    cMap::offscreenPrimitivesCulled = !on;
    cFont::haloAndTextInOneDraw = !on;
    cMap::straightRunsJoined = !on;
}

// The frame's switches up to a step of its history (see BM_FrameMoving).
constexpr int kLatestFramePath = 4;
void SetFramePath(int step)
{
    PlainPass(step == 0);
    cMap::offscreenPrimitivesCulled = step >= 2;
    cFont::haloAndTextInOneDraw = step >= 3;
    cMap::straightRunsJoined = step >= 4;
}

// The frame with the scene pass's shortcuts off (the composition drawn even
// when the frame holds the scene, fills blended, the selection pass walked,
// the scene drawn though nothing changed), through the engine code linked
// into this program.
void BM_FramePlainPass(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    PlainPass(true);
    std::uint8_t px[4];
    for (auto _ : state)
    {
        f.engine.impl()->drawToTexture();
        f.engine.impl()->drawToScreen();
        f.engine.ReadBuffer(px, 1, 1);
    }
    PlainPass(false);
}

// Frames whose view moves by one pixel each time (left and back), so that
// every one draws its scene. Third argument: 0 the earlier path (as above),
// 1 with the scene pass's shortcuts, 2 and what lies beyond the window left
// out, 3 and a label's halo and text in one draw, 4 and a line layer's
// straight runs of segments drawn as one segment each (the current path).
void BM_FrameMoving(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    cEngine* e = f.engine.impl();
    SetFramePath(int(state.range(2)));
    float step = float(e->zoom); // one pixel in world units
    std::uint8_t px[4];
    for (auto _ : state)
    {
        e->position.x += step;
        step = -step;
        e->drawToTexture();
        e->drawToScreen();
        f.engine.ReadBuffer(px, 1, 1);
    }
    if (step < 0)
        e->position.x += step; // back where it started
    SetFramePath(kLatestFramePath);
}

// The moving frame's stages one by one, each waited for (glFinish): the
// geometry of the maps, their labels and stops, the copy into the tiles and
// the composition; counters in ms a frame, and "_cpu" the calling thread's
// CPU time handing each stage to the GL (before the wait: for a software GL
// that bins every primitive on the calling thread, the part of the stage no
// rasterizer thread shares). The time column is their sum and the waits.
void BM_FrameMovingStages(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    cEngine* e = f.engine.impl();
    using Clock = std::chrono::steady_clock;
    auto threadCpuMs = []
    {
        timespec c{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
        return double(c.tv_sec) * 1e3 + double(c.tv_nsec) / 1e6;
    };
    double stage[4] = {}, submit[4] = {};
    float step = float(e->zoom);
    for (auto _ : state)
    {
        e->position.x += step;
        step = -step;
        Clock::time_point t = Clock::now();
        double cpu = threadCpuMs();
        auto lap = [&](int k)
        {
            submit[k] += threadCpuMs() - cpu;
            glFinish();
            const Clock::time_point now = Clock::now();
            stage[k] += std::chrono::duration<double, std::milli>(now - t).count();
            t = now;
            cpu = threadCpuMs();
        };
        e->renderer.setProjection(e->position.x, e->position.y, float(e->zoom), e->fieldOfView);
        for (auto& m : e->maps)
            m->drawGeometry(e->renderer, float(e->zoom));
        lap(0);
        e->labelGrid.clear();
        for (auto& m : e->maps)
            m->drawOverlay(e->renderer, e->labelGrid, float(e->zoom));
        lap(1);
        e->renderer.copyFrameToTiles();
        lap(2);
        e->drawToScreen();
        lap(3);
    }
    if (step < 0)
        e->position.x += step;
    const char* names[4] = {"geometry", "labels", "tiles", "compose"};
    for (int k = 0; k < 4; ++k)
    {
        state.counters[names[k]] = stage[k] / double(state.iterations());
        state.counters[std::string(names[k]) + "_cpu"] = submit[k] / double(state.iterations());
    }
}

// CPU time of every thread of the process, ms.
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The one-pass baseline and a moving frame of a path (third argument, as in
// BM_FrameMoving) in turn, each waited for and timed on its own, so that both
// see the same load of a shared machine: counters in ms a frame and "ratio",
// the frames' time over the baseline's; the same for the CPU time of the
// process (the rasterizer's threads included), which a busy machine inflates
// less than the wall time.
void BM_FrameVsOnePass(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    cEngine* e = f.engine.impl();
    const std::vector<Batch> batches = OnePassBatches(e);
    SetFramePath(int(state.range(2)));
    using Clock = std::chrono::steady_clock;
    double base = 0, frame = 0, baseCpu = 0, frameCpu = 0;
    float step = float(e->zoom);
    std::uint8_t px[4];
    for (auto _ : state)
    {
        Clock::time_point t = Clock::now();
        double cpu = ProcessCpuMs();
        DrawOnePass(f, batches);
        Clock::time_point now = Clock::now();
        double cpuNow = ProcessCpuMs();
        base += std::chrono::duration<double, std::milli>(now - t).count();
        baseCpu += cpuNow - cpu;
        t = now;
        cpu = cpuNow;
        e->position.x += step;
        step = -step;
        e->drawToTexture();
        e->drawToScreen();
        f.engine.ReadBuffer(px, 1, 1);
        now = Clock::now();
        cpuNow = ProcessCpuMs();
        frame += std::chrono::duration<double, std::milli>(now - t).count();
        frameCpu += cpuNow - cpu;
    }
    if (step < 0)
        e->position.x += step;
    SetFramePath(kLatestFramePath);
    const double n = double(state.iterations());
    state.counters["base_ms"] = base / n;
    state.counters["frame_ms"] = frame / n;
    state.counters["ratio"] = base > 0 ? frame / base : 0;
    state.counters["base_cpu_ms"] = baseCpu / n;
    state.counters["frame_cpu_ms"] = frameCpu / n;
    state.counters["cpu_ratio"] = baseCpu > 0 ? frameCpu / baseCpu : 0;
}

// The geometry pass of a view (as BM_FrameMovingStages) with all the layers,
// none (the clear alone) and each layer of the main map alone, every pass
// waited for: counters in ms a pass ("L<k>" the layer k), with the segments
// and triangles each layer draws ("L<k>_seg", "L<k>_tri"). Third argument:
// 1 a line layer's straight runs joined (the current path), 0 not.
void BM_FrameGeometryByLayer(benchmark::State& state)
{
    Fixture* fp = FrameFixture(state);
    if (!fp)
        return;
    Fixture& f = *fp;
    cEngine* e = f.engine.impl();
    cMap::straightRunsJoined = state.range(2) != 0;
    using Clock = std::chrono::steady_clock;
    // Per map and layer: the lod of the view's level (-1 none), and the pass
    // with one layer kept (-1 none, -2 all).
    std::vector<std::vector<int>> lods;
    std::vector<std::size_t> levels;
    for (auto& m : e->maps)
    {
        levels.push_back(std::size_t(m->getZoomLevel(float(e->zoom))));
        lods.emplace_back();
        for (auto& l : m->layers)
            lods.back().push_back(levels.back() < l->levelStyles.size() ? l->levelStyles[levels.back()].lod
                                                                        : -1);
    }
    auto keep = [&](int kept)
    {
        for (std::size_t mi = 0; mi < e->maps.size(); ++mi)
            for (std::size_t li = 0; li < e->maps[mi]->layers.size(); ++li)
                if (levels[mi] < e->maps[mi]->layers[li]->levelStyles.size())
                    e->maps[mi]->layers[li]->levelStyles[levels[mi]].lod =
                        kept == -2 || (mi == 0 && int(li) == kept) ? lods[mi][li] : -1;
    };
    const int layers = int(e->maps.front()->layers.size());
    std::vector<double> ms(std::size_t(layers + 2), 0);
    for (auto _ : state)
        for (int k = -2; k < layers; ++k)
        {
            keep(k);
            glFinish();
            const Clock::time_point t = Clock::now();
            e->renderer.setProjection(e->position.x, e->position.y, float(e->zoom), e->fieldOfView);
            for (auto& m : e->maps)
                m->drawGeometry(e->renderer, float(e->zoom));
            glFinish();
            ms[std::size_t(k + 2)] += std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        }
    keep(-2);
    const double n = double(state.iterations());
    state.counters["all"] = ms[0] / n;
    state.counters["none"] = ms[1] / n;
    for (int k = 0; k < layers; ++k)
    {
        const cLayer& l = *e->maps.front()->layers[std::size_t(k)];
        const int lod = lods[0][std::size_t(k)];
        if (lod < 0 || lod >= l.lodCount)
            continue;
        double segments = 0, triangles = 0;
        std::function<void(const cMapNode&)> count = [&](const cMapNode& node)
        {
            if (node.state.load() == cMapNode::Loaded && !node.geometry->empty())
            {
                const cIndexSet& set = node.geometry->lods[std::size_t(lod)];
                const bool joined =
                    cMap::straightRunsJoined && set.linesJoined && (l.kind == 0 || l.kind == 1);
                segments += double((joined ? set.joinedLines : set.lines).size() / 2);
                triangles += double(set.triangles.size() / 3);
            }
            for (auto& c : node.children)
                count(*c);
        };
        count(*l.root);
        const std::string name = "L" + std::to_string(k);
        state.counters[name] = ms[std::size_t(k + 2)] / n;
        state.counters[name + "_seg"] = segments;
        state.counters[name + "_tri"] = triangles;
    }
    cMap::straightRunsJoined = true;
}
} // namespace

BENCHMARK(BM_FramePlainPass)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
// Args: 3D view, street zoom, straight runs joined.
BENCHMARK(BM_FrameGeometryByLayer)->ArgsProduct({{0}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
// Args: 3D view, street zoom.
BENCHMARK(BM_FrameMovingStages)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
// CPU time of the whole process: the rasterizer's threads included.
BENCHMARK(BM_FrameBaseline_OnePass)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FramePlainPass)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Frame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
// Args: 3D view, street zoom, path (from the one with culling to the current one).
BENCHMARK(BM_FrameVsOnePass)
    ->ArgsProduct({{0, 1}, {0, 1}, benchmark::CreateDenseRange(2, kLatestFramePath, 1)})
    ->Unit(benchmark::kMillisecond);
// Args: 3D view, street zoom, path (0: earlier ... 4: current).
BENCHMARK(BM_FrameMoving)
    ->ArgsProduct({{0, 1}, {0, 1}, benchmark::CreateDenseRange(0, kLatestFramePath, 1)})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMoving)
    ->ArgsProduct({{0, 1}, {0, 1}, benchmark::CreateDenseRange(0, kLatestFramePath, 1)})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
