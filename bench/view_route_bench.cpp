// From the last route point handed over to the route page ready, for a road
// and a public-transport route on a scaled demo city, beside the engine's own
// search for the same points in the same run (the baseline).
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "engine/cEngine.h"
#include "engine/include/Engine.h"
#include "engine/tools/sTools.h"
#include "platform/base/paths.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Writers.h"
#include "view/RoutePlanner.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
struct Field : IRoutePointField
{
    std::string text;
    std::vector<std::string> taken;
    std::string GetText() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
    std::vector<std::string>& TakenRow() override { return taken; }
    void BeginUpdate() override {}         // no window repaints here
    void EndUpdate() override {}           // no window repaints here
    void NotifyParentChanged() override {} // no parent window to tell
};

// The shipped templates; the page goes nowhere but is kept.
struct Panel : IRoutePanel
{
    std::vector<std::unique_ptr<Field>> rows;
    std::map<std::string, std::string> templates;
    std::string page;
    size_t RouteRowCount() override { return rows.size(); }
    IRoutePointField& RouteRow(size_t i) override { return *rows[i]; }
    bool AddRoutePoint() override { return false; }
    void ShowSidePanelHtml(const std::string& p) override { page = p; }
    std::string CostInputText(CostInput input) override
    {
        return input == CostInput::PricePerKm ? "12,5" : "3";
    }
    std::string Template(const std::string& name) override { return templates[name]; }
    std::string ImagePath() override { return "/prog/InfoPanelImages"; }
};

// The route calls through the engine code linked into this program (not the
// engine library's), so that the switches set here reach them.
struct Target : IRouteEngine
{
    Engine& engine;
    explicit Target(Engine& e) : engine(e) {}
    void SetPoints(const std::vector<std::string>& ids) override { engine.impl()->setPoints(ids); }
    void SetCaptionMT(std::vector<std::string>& captions) override { engine.impl()->setCaptionMT(captions); }
    void SetFlagFirstPoint(bool flag) override { engine.impl()->setFlagFirstPoint(flag); }
    void Render() override {}                                    // no window to draw
    void ShowPoints(const std::vector<std::string>&) override {} // no view to frame
};

// The bench city's folder, removed at exit (a large city's files are hundreds of MB).
struct TempDir
{
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/view-route-bench.XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

struct Fixture
{
    TempDir temp; // first member: outlives the database and the engine that use its files
    CDBWrapper db;
    CDBRouteDirectory directory{db};
    Engine engine;
    Panel panel;
    Target target{engine};
    CRoutePlanner planner{panel, target, directory};
    std::atomic<int> loaded{0};
    std::string start;
    std::vector<std::string> ends;
    std::string lastText;
    bool ready = false;

    Fixture()
    {
        const std::string program = paths::ProgramDir();
        const std::string dir = temp.path;
        if (dir.empty())
            return;
        for (const char* f : {"arial.ttf", "tahoma.ttf"})
        {
            std::string bytes;
            paths::ReadFile(program + "/../bin/" + f, bytes) || paths::ReadFile(program + "/" + f, bytes);
            paths::WriteFileAtomic(dir + "/" + f, bytes);
        }
        for (const char* name :
             {"private_path_main", "private_path_segment", "pub_path_main", "pub_path_variant",
              "pub_path_segment", "pub_path_route", "pub_path_line", "pub_path_point"})
            panel.templates[name] = ReadFileToString(std::string(TARVIX_SOURCE_DIR) +
                                                     "/resources/InfoPanelTemplates/_" + name + ".html");
        const char* scaleText = std::getenv("TARVIX_BENCH_SCALE");
        const int scale = scaleText ? std::max(1, std::atoi(scaleText)) : 500;
        const democity::CityModel city = democity::BuildCity(1, scale);
        std::string error;
        if (!democity::WriteMapFiles(city, dir, error) || !democity::WriteRoadGraph(city, dir, error) ||
            !democity::WriteTransport(city, dir, error) ||
            !democity::WriteDirectoryDatabase(city, dir, error))
        {
            std::fprintf(stderr, "demo city: %s\n", error.c_str());
            return;
        }
        const std::string base = dir + "/data/" + democity::kDatasetId;
        if (!EnsureUserDatabase(dir + "/user.db3") || !db.Open(base + ".db3", dir + "/user.db3"))
            return;
        if (chdir(dir.c_str()) != 0)
            return;
        // A start in the main town and ends across it.
        std::vector<const democity::House*> houses;
        for (const auto& h : city.houses)
            if (h.cityId == city.MainCity().id)
                houses.push_back(&h);
        if (houses.size() < 40)
            return;
        start = houses[houses.size() / 7]->guid;
        for (size_t i = 0; i < 16; ++i)
            ends.push_back(houses[houses.size() / 2 + i * (houses.size() / 2 - 1) / 16]->guid);
        for (int i = 0; i < 2; ++i)
            panel.rows.push_back(std::make_unique<Field>());
        engine.InitEngine(nullptr, 1280, 800);
        FunctorMap f;
        f["Loaded"] = [this](std::string) { loaded++; };
        engine.SetFunctors(f);
        engine.LoadMap(base);
        for (int i = 0; i < 600000 && loaded.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        engine.DrawToTexture();
        ready = engine.IsMapLoaded();
    }

    // The engine answers into the route handlers (page) or into a copy of its
    // text only (baseline).
    void Listen(bool page)
    {
        FunctorMap f = engine.GetFunctors();
        if (page)
        {
            f["PathChanged"] = [this](std::string t) { planner.OnPathChanged(t); };
            f["PathMTChanged"] = [this](std::string t) { planner.OnPathMTChanged(t); };
        }
        else
        {
            f["PathChanged"] = [this](std::string t) { lastText = std::move(t); };
            f["PathMTChanged"] = [this](std::string t) { lastText = std::move(t); };
        }
        engine.SetFunctors(f);
    }

    void SetRow(size_t row, const std::string& id) { panel.rows[row]->taken = {"", "", "house", "", id, ""}; }
};

Fixture& F()
{
    static Fixture f;
    return f;
}

// The switches of a path: 0 the earliest one (a route point's object found
// by scanning the layer, each directory lookup prepared and read on its own),
// 1 with the points indexed and the lookups kept and sharing one read (pages
// still filled by find and replace), 2 the current one.
void SetRoutePath(int path)
{
    pointIndexEnabled = path >= 1;
    CDBWrapper::keptLookupStatementsEnabled = path >= 1;
    CDBWrapper::sharedLookupReadEnabled = path >= 1;
    CRoutePlanner::onePassPagesEnabled = path >= 2;
}

// range(0): map tool (3 road, 4 public transport); range(1): 1 with the page;
// range(2): the path (see SetRoutePath).
void BM_RoutePage(benchmark::State& state)
{
    Fixture& f = F();
    if (!f.ready)
    {
        state.SkipWithError("fixture");
        return;
    }
    SetRoutePath(int(state.range(2)));
    const bool page = state.range(1) != 0;
    f.engine.impl()->setTool(int(state.range(0)));
    f.planner.m_routeKind = state.range(0) == 4 ? RouteKindPublic : RouteKindTaxi;
    f.Listen(page);
    f.SetRow(0, f.start);
    size_t i = 0;
    size_t bytes = 0;
    for (auto _ : state)
    {
        const std::string& end = f.ends[i++ % f.ends.size()];
        if (page)
        {
            // The page writes what the engine reported into the rows (a stop's
            // number for a point at a stop): the start is set again so that
            // both sides search between the same houses.
            f.SetRow(0, f.start);
            f.SetRow(1, end);
            f.planner.SendRoutePoints(false);
            bytes += f.panel.page.size();
        }
        else
        {
            f.engine.impl()->setPoints({f.start, end});
            bytes += f.lastText.size();
        }
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
    SetRoutePath(2);
}
} // namespace

BENCHMARK(BM_RoutePage)
    ->ArgNames({"tool", "page", "path"})
    ->ArgsProduct({{3, 4}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
