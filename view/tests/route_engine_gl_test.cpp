// The route handlers on the real engine and the demo city's directory: the
// pages must tell what the route library itself finds for the same points.
#include "core/DBWrapper.h"
#include "core/UserDatabase.h"
#include "engine/cEngine.h"
#include "engine/cMap.h"
#include "engine/include/Engine.h"
#include "engine/route/RouteTexts.h"
#include "engine/route/cGraph.h"
#include "engine/tests/TestSupport.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Writers.h"
#include "view/RoutePlanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

using namespace enginetest;

namespace
{
// Stands in for a route point row: text and the taken row are plain fields, the update brackets do
// nothing, and a change notice calls onNotify, which SetUp sends to the planner.
struct Field : IRoutePointField
{
    std::string text;
    std::vector<std::string> taken;
    std::function<void()> onNotify;
    std::string GetText() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
    std::vector<std::string>& TakenRow() override { return taken; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void NotifyParentChanged() override
    {
        if (onNotify)
            onNotify();
    }
};

// Marker-only templates: what the page says is easy to read back.
struct Panel : IRoutePanel
{
    // The panel owns its rows, and AddRoutePoint refuses, so the planner works only with the rows
    // the test gives it. pages logs every side page shown, and costs[] hands back an empty string
    // for an input the test never set.
    std::vector<std::unique_ptr<Field>> rows;
    std::map<CostInput, std::string> costs;
    std::vector<std::string> pages;
    CRoutePlanner* planner = nullptr;

    size_t RouteRowCount() override { return rows.size(); }
    IRoutePointField& RouteRow(size_t i) override { return *rows.at(i); }
    bool AddRoutePoint() override { return false; }
    void ShowSidePanelHtml(const std::string& page) override { pages.push_back(page); }
    std::string CostInputText(CostInput input) override { return costs[input]; }
    std::string Template(const std::string& name) override
    {
        static const std::map<std::string, std::string> t = {
            {"private_path_main", "L=<!--PATH_LENGTH-->;<!--SEGMENT_INSERT_POINT-->;C=<!--TAXI_COST-->"},
            {"private_path_segment", "[<!--START_POINT_NAME--> - <!--END_POINT_NAME-->: <!--PATH_LENGTH-->]"},
            {"pub_path_main", "<!--PATH_VARIANT_INSERT_POINT-->"},
            {"pub_path_variant", "{<!--SEGMENT_INSERT_POINT-->}"},
            {"pub_path_segment", "(<!--SEGMENT_INFO-->|<!--SEGMENT_TIME-->)"},
            {"pub_path_route", "<!--ROUTE_NAME-->,"},
        };
        auto it = t.find(name);
        // A template name not in the table gives an empty string.
        return it == t.end() ? std::string() : it->second;
    }
    std::string ImagePath() override { return "img"; }
};

struct DemoCityRoutes : ::testing::Test
{
    // The city is built and written once for the whole suite: map files, road graph, transport and
    // directory database all go into one folder shared by every test.
    static void SetUpTestSuite()
    {
        dir = PrepareProgramFolder("viewroutes");
        city = democity::BuildCity(1, 1);
        // Without the metro the search starts from the nearest stop of any
        // kind, so that journeys across the town change between lines.
        std::erase_if(city.routes, [](const democity::Route& r) { return r.type == 3; });
        std::erase_if(city.stops, [](const democity::Stop& s) { return s.type == democity::kMetroStation; });
        std::string error;
        ASSERT_TRUE(democity::WriteMapFiles(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteRoadGraph(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteTransport(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteDirectoryDatabase(city, dir, error)) << error;
    }

    void SetUp() override
    {
        base = dir + "/data/" + democity::kDatasetId;
        const std::string user = dir + "/user.db3";
        ASSERT_TRUE(EnsureUserDatabase(user));
        ASSERT_TRUE(db.Open(base + ".db3", user));
        // Each of the two rows reports its changes to the planner, as a panel's fields would.
        for (int i = 0; i < 2; ++i)
        {
            panel.rows.push_back(std::make_unique<Field>());
            panel.rows.back()->onNotify = [this] { planner.OnFieldChanged(); };
        }
        panel.planner = &planner;
        engine.InitEngine(nullptr, 800, 600);
        FunctorMap f;
        f["Loaded"] = [this](std::string) { loaded++; };
        // At first only Loaded is set; the path handlers are added to the same map after the map
        // has loaded and set again, so both kinds of callback stay registered.
        engine.SetFunctors(f);
        engine.LoadMap(base);
        ASSERT_TRUE(WaitFor([this] { return loaded.load() > 0; }));
        ASSERT_TRUE(engine.IsMapLoaded());
        f["PathChanged"] = [this](std::string t) { planner.OnPathChanged(t); };
        f["PathMTChanged"] = [this](std::string t)
        {
            // Each public transport text is kept before the planner handles it, so a test can
            // compare it with what the route library produces.
            mtTexts.push_back(t);
            planner.OnPathMTChanged(t);
        };
        engine.SetFunctors(f);
    }
    void TearDown() override { db.Close(); }

    // Where the route tools put an object of the map.
    cVector2 Centre(const std::string& guid)
    {
        // Drops the first and last characters of the guid (its braces) and searches every layer
        // for the object with that id; a miss records a failure and returns a zero vector.
        const std::string bare = guid.substr(1, guid.size() - 2);
        for (const auto& layer : engine.impl()->currentMap->layers)
            for (const cMapObject& o : layer->objects)
                if (o.id == bare)
                    return o.center;
        ADD_FAILURE() << "no map object " << guid;
        return cVector2();
    }

    std::string HouseCaption(const democity::House& h)
    {
        // Gives the street name, a blank and the house number, or only the number when the house's
        // street is not found.
        for (const auto& s : city.streets)
            if (s.id == h.streetId)
                return s.name + " " + h.number;
        return h.number;
    }

    static std::vector<const democity::House*> MainTownHouses()
    {
        // The pointers point into the static city, which no test changes after suite setup.
        std::vector<const democity::House*> houses;
        for (const auto& h : city.houses)
            if (h.cityId == city.MainCity().id)
                houses.push_back(&h);
        return houses;
    }

    void Choose(size_t row, const democity::House& h)
    {
        panel.rows[row]->text = HouseCaption(h);
        // The taken row has the six columns of a directory row: caption, house kind and guid, with
        // the other columns empty.
        panel.rows[row]->taken = {HouseCaption(h), "", "дом", "", h.guid, ""};
    }

    static std::string dir;
    static democity::CityModel city;
    std::string base;
    CDBWrapper db;
    CDBRouteDirectory directory{db};
    Engine engine;
    Panel panel;
    std::vector<std::string> mtTexts;
    CEngineRouteTarget target{engine, [] {}};
    // Members are built in declaration order, so db, directory, engine, panel and target all exist
    // before the planner that takes them; reordering these fields would hand the planner unbuilt
    // references.
    CRoutePlanner planner{panel, target, directory};
    std::atomic<int> loaded{0};
};
std::string DemoCityRoutes::dir;
democity::CityModel DemoCityRoutes::city;
} // namespace

TEST_F(DemoCityRoutes, RoadRouteBetweenTwoAddressesWithTaxiCost)
{
    cGraph graph;
    ASSERT_TRUE(graph.loadRoadGraph(base + ".ywg")) << graph.lastError();
    const std::vector<const democity::House*> houses = MainTownHouses();
    ASSERT_GE(houses.size(), 10u);
    const democity::House& a = *houses.front();
    // The two houses come from the start of the list and from two thirds along it. The costs mix a
    // decimal comma ("1,5") and a decimal point ("20.5").
    const democity::House& b = *houses[houses.size() * 2 / 3];
    Choose(0, a);
    Choose(1, b);
    panel.costs[CostInput::CallCharge] = "100";
    panel.costs[CostInput::KmIncluded] = "1,5";
    panel.costs[CostInput::PricePerKm] = "20.5";
    planner.m_routeKind = RouteKindTaxi;
    engine.SetTool(3);
    planner.SendRoutePoints(true);
    ASSERT_FALSE(panel.pages.empty());

    const cVector2 pa = Centre(a.guid), pb = Centre(b.guid);
    std::vector<cVector2> path;
    // The path is found again here with the route library on the same centres, so the page must
    // repeat the length and cost the library gives.
    const float length = graph.findPath(path, pa.x, pa.y, pb.x, pb.y);
    ASSERT_GT(length, 0.0f);
    const std::string metres = TruncatedText(length) + " м";
    // The cost is worked out from the length truncated to whole metres, in the same way the page's
    // length text is made.
    const int cost = TaxiCost(std::stoi(TruncatedText(length)), 100.0f, 1.5f, 20.5f);
    // The page keeps the segment insertion marker after the one segment, because the main
    // template's marker is only filled in, not removed.
    EXPECT_EQ(panel.pages.back(), "L=" + metres + ";[" + HouseCaption(a) + " - " + HouseCaption(b) + ": " +
                                      metres + "]<!--SEGMENT_INSERT_POINT-->;C=" + CostText(cost));
    EXPECT_EQ(planner.m_routePointIds, (std::vector<std::string>{a.guid, b.guid}));
    // The point ids follow the rows in order, and Busy is false once the planner has no route
    // pending.
    EXPECT_FALSE(planner.Busy());
}

TEST_F(DemoCityRoutes, PublicJourneyWithATransfer)
{
    cGraph network;
    ASSERT_TRUE(network.loadTransport(base + ".ywf")) << network.lastError();
    const std::vector<const democity::House*> houses = MainTownHouses();
    // Two addresses whose best journey rides two routes.
    const democity::House* from = nullptr;
    const democity::House* to = nullptr;
    std::vector<cTransportVariant> variants;
    const int n = int(houses.size());
    // Pairs houses from the front with houses from the back, skipping pairs with no journey, until
    // the best variant rides at least two routes (legs of kind 0 or more). The loops stop there,
    // so variants still holds that pair's answer.
    for (int i = 0; i < n && !from; i += 1)
        for (int j = n - 1; j > i && !from; j -= 1)
        {
            const cVector2 p = Centre(houses[size_t(i)]->guid), q = Centre(houses[size_t(j)]->guid);
            if (!network.findPublicTransportRoutes(variants, p.x, p.y, q.x, q.y, "-1", "-1") ||
                variants.empty())
                continue;
            int rides = 0;
            for (const cTransportLeg& leg : variants[0].legs)
                rides += leg.kind >= 0 ? 1 : 0;
            if (rides >= 2)
                from = houses[size_t(i)], to = houses[size_t(j)];
        }
    ASSERT_TRUE(from && to) << "no journey with a transfer in the demo city";
    const std::string expected =
        FormatPathMTChanged(from->guid.substr(1, from->guid.size() - 2),
                            to->guid.substr(1, to->guid.size() - 2), "-1", "-1", &variants);

    Choose(0, *from);
    Choose(1, *to);
    planner.m_routeKind = RouteKindPublic;
    engine.SetTool(4);
    planner.SendRoutePoints(true);
    ASSERT_FALSE(mtTexts.empty());
    EXPECT_EQ(mtTexts.back(), expected);

    // The rows hold the two addresses as the directory names them.
    EXPECT_EQ(panel.rows[0]->text, HouseCaption(*from));
    EXPECT_EQ(panel.rows[1]->taken[2], "house");
    // One variant block per variant, one segment per leg the page shows, and
    // each ride with its routes' names from the directory.
    const std::string& page = panel.pages.back();
    size_t blocks = 0;
    // The variant template wraps each variant in braces, so counting '{' gives the number of
    // variant blocks.
    for (size_t p = page.find('{'); p != std::string::npos; p = page.find('{', p + 1))
        ++blocks;
    EXPECT_EQ(blocks, variants.size());
    // The transfer between the two rides is told in the page.
    const bool transfer = page.find("Пересадка на:") != std::string::npos;
    bool ridesAdjacent = false;
    for (const cTransportVariant& v : variants)
    {
        int previous = -1;
        for (const cTransportLeg& leg : v.legs)
        {
            if (leg.kind == -3)
                continue;
            ridesAdjacent = ridesAdjacent || (leg.kind >= 0 && previous >= 0);
            previous = leg.kind;
        }
    }
    EXPECT_EQ(transfer, ridesAdjacent);
    size_t pos = 0;
    // Reads the "(info|time)" segments in order for each leg shown: a walk says "Пешком", and a
    // ride names the last route in its caption as the directory names it.
    for (const cTransportLeg& leg : variants[0].legs)
    {
        if (leg.kind == -3)
            continue;
        PublicRouteLeg parsed;
        ParsePublicLeg(leg.caption, parsed);
        pos = page.find("(", pos);
        ASSERT_NE(pos, std::string::npos);
        const size_t bar = page.find('|', pos);
        const std::string info = page.substr(pos + 1, bar - pos - 1);
        if (parsed.routes.empty())
            EXPECT_EQ(info, "<b>Пешком</b>");
        else
        {
            RouteBrief r;
            db.GetRouteById(std::stoi(parsed.routes.back()), r);
            EXPECT_NE(info.find(r.name), std::string::npos) << info;
        }
        // The time text uses the leg's time truncated to whole minutes.
        EXPECT_EQ(page.substr(bar + 1, page.find(')', bar) - bar - 1),
                  TimeText(std::stoi(TruncatedText(leg.time)), " мин"));
        // Searching on from the bar means the next segment is looked for after this one.
        pos = bar;
    }
}

TEST_F(DemoCityRoutes, StopNumbersBecomeTheEngineStopIndices)
{
    engine.SetTool(4);
    int checked = 0;
    for (const democity::Stop& s : city.stops)
    {
        // Only the first 12 main-town stops are checked; the ++ is skipped for other towns, so
        // checked counts only main-town stops.
        if (s.cityId != city.MainCity().id || ++checked > 12)
            continue;
        const int index = engine.StopIndexById(s.id);
        ASSERT_GE(index, 0) << s.id;
        // The stop the engine centres on is the one of that number.
        engine.SetPosStop(index);
        double x = 0, y = 0;
        engine.GetPosCenter(x, y);
        // The engine's centre is the negated world position, so it is negated before it is
        // compared with the stop, within half a unit.
        EXPECT_NEAR(-x, s.pos.x, 0.5) << s.id;
        EXPECT_NEAR(-y, s.pos.y, 0.5) << s.id;
    }
    EXPECT_GT(checked, 1);
    // Unknown stop ids give -1.
    EXPECT_EQ(engine.StopIndexById(-1), -1);
    EXPECT_EQ(engine.StopIndexById(999999), -1);
}

TEST_F(DemoCityRoutes, PointsSetOneAfterTheOtherAreRouted)
{
    cGraph graph;
    ASSERT_TRUE(graph.loadRoadGraph(base + ".ywg")) << graph.lastError();
    const std::vector<const democity::House*> houses = MainTownHouses();
    const democity::House& a = *houses[houses.size() / 3];
    const democity::House& b = *houses[houses.size() - 2];
    engine.SetTool(3);
    // Routing with both rows empty first, as a new panel does, makes sure the later links fill
    // rows that already exist.
    planner.SendRoutePoints(true); // two empty rows, as the panel starts
    // The map hints' links: the start, then the end.
    planner.SetRouteStart(HouseCaption(a), a.guid);
    planner.SetRouteEnd(HouseCaption(b), b.guid);
    const cVector2 pa = Centre(a.guid), pb = Centre(b.guid);
    std::vector<cVector2> path;
    const float length = graph.findPath(path, pa.x, pa.y, pb.x, pb.y);
    ASSERT_GT(length, 0.0f);
    ASSERT_FALSE(panel.pages.empty());
    // rfind with position 0 tests only whether the page starts with the length prefix.
    EXPECT_EQ(panel.pages.back().rfind("L=" + TruncatedText(length) + " м;", 0), 0u) << panel.pages.back();
    EXPECT_EQ(planner.m_routePointIds, (std::vector<std::string>{a.guid, b.guid}));
}
