// The route pages of real routes, with the shipped templates, on the demo
// city and on a generated city whose names carry markup and script: every
// speed-up of the page path gives the pages of the earlier path byte for byte.
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "engine/include/Engine.h"
#include "engine/tests/TestSupport.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Hostile.h"
#include "tools/democity/Writers.h"
#include "view/RoutePlanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>

using namespace enginetest;

namespace
{
struct Field : IRoutePointField
{
    std::string text;
    // The taken row has six columns; each route below puts the point's kind at index 2 and its id
    // at index 4, matching the other columns the planner reads.
    std::vector<std::string> taken;
    std::string GetText() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
    std::vector<std::string>& TakenRow() override { return taken; }
    void BeginUpdate() override {}         // no window repaints here
    void EndUpdate() override {}           // no window repaints here
    void NotifyParentChanged() override {} // the test sends the points itself
};

// Records every shown page in order and serves templates from a map filled with the shipped files;
// AddRoutePoint refuses, so the two rows set up below are all the planner gets.
struct Panel : IRoutePanel
{
    std::vector<std::unique_ptr<Field>> rows;
    std::map<std::string, std::string> templates;
    std::vector<std::string> pages;
    size_t RouteRowCount() override { return rows.size(); }
    // at() throws std::out_of_range for an index past the rows instead of reading outside them.
    IRoutePointField& RouteRow(size_t i) override { return *rows.at(i); }
    bool AddRoutePoint() override { return false; }
    void ShowSidePanelHtml(const std::string& page) override { pages.push_back(page); }
    std::string CostInputText(CostInput input) override
    {
        // Nonzero prices for every cost input ("7,5", with a decimal comma, for all but the call
        // charge), so the road pages carry a cost figure to compare.
        return input == CostInput::CallCharge ? "90" : "7,5";
    }
    // operator[] yields an empty template for a name that was not loaded, rather than failing.
    std::string Template(const std::string& name) override { return templates[name]; }
    std::string ImagePath() override { return "/prog/InfoPanelImages"; }
};

// The switches of the page path: all off gives the earlier path.
void SetPagePath(bool current)
{
    // Each run of the page lambda sets this back to true at its end, so later code starts on the
    // current path.
    CRoutePlanner::onePassPagesEnabled = current;
}

// The pages of road and public-transport routes between houses and stops of
// a city's main town, on each path.
void ExpectSamePagesOnBothPaths(unsigned seed, int scale, bool hostile)
{
    // The seed in the folder name keeps each city's files apart; an empty path means the folder
    // could not be prepared.
    const std::string dir = PrepareProgramFolder("routepages" + std::to_string(seed));
    ASSERT_FALSE(dir.empty());
    const democity::CityModel city = democity::BuildCity(seed, scale);
    std::string error;
    ASSERT_TRUE(democity::WriteMapFiles(city, dir, error)) << error;
    ASSERT_TRUE(democity::WriteRoadGraph(city, dir, error)) << error;
    ASSERT_TRUE(democity::WriteTransport(city, dir, error)) << error;
    ASSERT_TRUE(democity::WriteDirectoryDatabase(city, dir, error)) << error;
    const std::string base = dir + "/data/" + democity::kDatasetId;
    // MakeHostile rewrites the directory database after it is written and before db.Open reads it,
    // so the directory the planner uses holds the markup and script names.
    if (hostile)
    {
        ASSERT_TRUE(democity::MakeHostile(base + ".db3", error)) << error;
    }
    ASSERT_TRUE(EnsureUserDatabase(dir + "/user.db3"));
    CDBWrapper db;
    ASSERT_TRUE(db.Open(base + ".db3", dir + "/user.db3"));
    CDBRouteDirectory directory{db};
    Panel panel;
    // The shipped templates are read from the source tree, so the test needs TARVIX_SOURCE_DIR set
    // and fails at once without it.
    const char* source = std::getenv("TARVIX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const char* name : {"private_path_main", "private_path_segment", "pub_path_main", "pub_path_variant",
                             "pub_path_segment", "pub_path_route", "pub_path_line", "pub_path_point"})
        panel.templates[name] =
            ReadFileToString(std::string(source) + "/resources/InfoPanelTemplates/_" + name + ".html");
    for (int i = 0; i < 2; ++i)
        panel.rows.push_back(std::make_unique<Field>());
    Engine engine;
    CEngineRouteTarget target{engine, [] {}};
    CRoutePlanner planner{panel, target, directory};
    // The Loaded functor bumps this count; WaitFor polls it until the load has reported at least
    // once, and only then are the path handlers added.
    std::atomic<int> loaded{0};
    engine.InitEngine(nullptr, 800, 600);
    FunctorMap f;
    f["Loaded"] = [&](std::string) { loaded++; };
    engine.SetFunctors(f);
    engine.LoadMap(base);
    ASSERT_TRUE(WaitFor([&] { return loaded.load() > 0; }));
    ASSERT_TRUE(engine.IsMapLoaded());
    // The engine's path events go to the planner, which builds each page and shows it on the
    // panel; the whole functor map is set again with these two entries.
    f["PathChanged"] = [&](std::string t) { planner.OnPathChanged(t); };
    f["PathMTChanged"] = [&](std::string t) { planner.OnPathMTChanged(t); };
    engine.SetFunctors(f);

    // Points: houses across the main town, and stops given by their numbers.
    std::vector<std::vector<std::string>> points;
    for (const auto& h : city.houses)
        if (h.cityId == city.MainCity().id)
            points.push_back({h.guid, "house"});
    // At least 24 houses keep every index below in range: with n points, i*n/24 for i up to 7
    // stays under n and n-1-i*n/12 stays at or above 0. With n = 24 the road routes run from point
    // i to point 23-2i, e.g. 0 to 23 and 7 to 9.
    ASSERT_GE(points.size(), 24u);
    std::vector<std::vector<std::string>> stops;
    for (const auto& s : city.stops)
        if (s.cityId == city.MainCity().id)
            stops.push_back({std::to_string(s.id), "stop"});
    ASSERT_GE(stops.size(), 4u);
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> routes;
    for (size_t i = 0; i < 8; ++i)
        routes.push_back(
            {points[i * points.size() / 24], points[points.size() - 1 - i * points.size() / 12]});
    // Three routes with stops at their ends: stop to house, house to stop and stop to stop.
    routes.push_back({stops[0], points[points.size() / 2]});
    routes.push_back({points[points.size() / 3], stops[stops.size() / 2]});
    routes.push_back({stops[1], stops[stops.size() - 1]});

    // Sends every route once per tool and returns the pages in order, so the lists from the two
    // calls line up index by index.
    auto pages = [&](bool current)
    {
        SetPagePath(current);
        panel.pages.clear();
        for (int tool : {3, 4})
        {
            engine.SetTool(tool);
            // Tool 4 goes with the public kind and tool 3 with the taxi kind.
            planner.m_routeKind = tool == 4 ? RouteKindPublic : RouteKindTaxi;
            for (const auto& [from, to] : routes)
            {
                // Typed texts the page shows for the ends of a road route.
                panel.rows[0]->text = "<b>" + from[0] + "</b>&";
                panel.rows[0]->taken = {"", "", from[1], "", from[0], ""};
                panel.rows[1]->text = "\"" + to[0] + "'";
                panel.rows[1]->taken = {"", "", to[1], "", to[0], ""};
                // A forced send, so each route goes out even when its points equal the last
                // route's.
                planner.SendRoutePoints(true);
            }
        }
        SetPagePath(true);
        return panel.pages;
    };
    const std::vector<std::string> earlier = pages(false);
    const std::vector<std::string> current = pages(true);
    // One page per route per tool: 11 routes give 22 pages on each path, which the index-by-index
    // comparison below relies on.
    ASSERT_EQ(current.size(), 2 * routes.size());
    ASSERT_EQ(current.size(), earlier.size());
    size_t variants = 0;
    for (size_t i = 0; i < current.size(); ++i)
    {
        EXPECT_EQ(current[i], earlier[i]) << "city " << seed << ", page " << i;
        // Pages with an active public variant are counted; with 11 routes the check below needs at
        // least 5 of them.
        variants += current[i].find("variant_act") != std::string::npos ? 1 : 0;
    }
    // The routes found public-transport variants; a hostile name shows escaped only.
    EXPECT_GE(variants, routes.size() / 2) << "city " << seed;
    // In the hostile city names carry script markup, so any raw "<script>" in a page means a name
    // reached it unescaped.
    for (const std::string& page : current)
        EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    db.Close();
}
} // namespace

TEST(RoutePagePaths, DemoCityPagesAreTheSameOnEveryPath)
{
    // Seed 1 at scale 1, with the names as generated.
    ExpectSamePagesOnBothPaths(1, 1, false);
}

TEST(RoutePagePaths, HostileGeneratedCityPagesAreTheSameOnEveryPath)
{
    // Seed 7 at scale 4, with the directory database made hostile before it is opened.
    ExpectSamePagesOnBothPaths(7, 4, true);
}
