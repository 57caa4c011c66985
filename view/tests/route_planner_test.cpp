// Route points and the two route event handlers over fake windows, engine and
// directory, with marker-only templates so that pages compare byte for byte;
// every case runs on both ways of filling the pages.
#include "view/RoutePlanner.h"

#include "core/Helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

namespace
{
// Counts text changes made outside update mode: updating is a nesting counter raised by
// BeginUpdate and lowered by EndUpdate, so a SetText between them leaves searches unchanged, which
// the tests check after the planner fills a row.
struct FakeField : IRoutePointField
{
    std::string text;
    std::vector<std::string> taken;
    int updating = 0;
    int searches = 0; // texts set outside update mode would start a search
    // Set to call the planner's OnFieldChanged, so NotifyParentChanged behaves like a field
    // reporting a change to its parent.
    std::function<void()> onNotify;

    std::string GetText() const override { return text; }
    void SetText(const std::string& t) override
    {
        text = t;
        if (updating == 0)
            ++searches;
    }
    std::vector<std::string>& TakenRow() override { return taken; }
    void BeginUpdate() override { ++updating; }
    void EndUpdate() override { --updating; }
    void NotifyParentChanged() override
    {
        if (onNotify)
            onNotify();
    }
};

// Three maps stand in for the directory; a lookup of an unknown id returns a default-constructed
// record, which is how the tests get empty names and captions.
struct FakeDirectory : IRouteDirectory
{
    std::map<std::string, AddressInfo> addresses;
    std::map<int, StopInfo> stops;
    std::map<int, RouteBrief> routes;

    void House(const std::string& id, const std::string& street, const std::string& house)
    {
        AddressInfo a;
        a.street = street;
        a.house = house;
        a.objectType = 4;
        addresses[id] = a;
    }
    // A stop is entered twice: by number in stops, and as an address under its goid with the name
    // as both title and street and the number in stopId, so lookups by number and by map object
    // both find it.
    void Stop(int id, const std::string& goid, const std::string& name)
    {
        StopInfo s;
        s.id = id;
        s.goid = goid;
        s.name = name;
        stops[id] = s;
        AddressInfo a;
        a.title = a.street = name;
        a.objectType = 29;
        a.stopId = id;
        addresses[goid] = a;
    }
    void Route(int id, int type, const std::string& name)
    {
        RouteBrief r;
        r.id = id;
        r.type = type;
        r.name = name;
        routes[id] = r;
    }
    // An id not in the map gives an empty AddressInfo; PublicWithoutVariantsStillTakesThePoints
    // relies on this for its empty caption.
    AddressInfo AddressOf(const std::string& id) override
    {
        auto it = addresses.find(id);
        return it == addresses.end() ? AddressInfo() : it->second;
    }
    StopInfo StopBrief(int id) override
    {
        auto it = stops.find(id);
        return it == stops.end() ? StopInfo() : it->second;
    }
    RouteBrief RouteById(int id) override
    {
        auto it = routes.find(id);
        return it == routes.end() ? RouteBrief() : it->second;
    }
    // Linear search comparing each number's decimal text; an unknown number gives an empty string,
    // which then reaches the engine for that row.
    std::string StopGoid(const std::string& number) override
    {
        for (const auto& s : stops)
            if (std::to_string(s.first) == number)
                return s.second.goid;
        return std::string();
    }
};

struct FakeEngine : IRouteEngine
{
    // Logs of each call's arguments, in call order, for the tests to compare.
    std::vector<std::vector<std::string>> points;
    std::vector<std::vector<std::string>> captions;
    std::vector<bool> flags;
    int renders = 0;
    // Answers SetPoints like the road tool: a nested "PathChanged".
    std::function<void(const std::vector<std::string>&)> onSetPoints;

    // The ids are logged before the answer runs, so the sends a nested answer makes are logged
    // after the outer one.
    void SetPoints(const std::vector<std::string>& ids) override
    {
        points.push_back(ids);
        if (onSetPoints)
            onSetPoints(ids);
    }
    void SetCaptionMT(std::vector<std::string>& c) override { captions.push_back(c); }
    void SetFlagFirstPoint(bool flag) override { flags.push_back(flag); }
    void Render() override { ++renders; }
    // Framing draws the map too.
    std::vector<std::vector<std::string>> framed;
    // Framing counts as a render, so tests that count renders see it as one.
    void ShowPoints(const std::vector<std::string>& ids) override
    {
        framed.push_back(ids);
        ++renders;
    }
};

// planner must be set before AddRoutePoint or ShowSidePanelHtml runs, since both dereference it.
struct FakePanel : IRoutePanel
{
    std::vector<std::unique_ptr<FakeField>> rows;
    std::map<std::string, std::string> templates;
    std::map<CostInput, std::string> costs;
    std::vector<std::string> pages;
    std::vector<bool> busyAtPage;
    CRoutePlanner* planner = nullptr;

    size_t RouteRowCount() override { return rows.size(); }
    IRoutePointField& RouteRow(size_t i) override { return *rows.at(i); }
    bool AddRoutePoint() override
    {
        // Refuses once kMaxRoutePoints rows exist, which is what leaves a sixth placed point
        // without a row.
        if (rows.size() >= kMaxRoutePoints)
            return false;
        auto f = std::make_unique<FakeField>();
        // A new row is wired to OnFieldChanged like the fixture's rows; the row change is sent
        // only when no planner handler is running.
        f->onNotify = [this] { planner->OnFieldChanged(); };
        rows.push_back(std::move(f));
        if (!planner->Busy())
            planner->SendAfterRowChange();
        return true;
    }
    void ShowSidePanelHtml(const std::string& page) override
    {
        pages.push_back(page);
        // Records whether a handler was running when each page was shown, for the nested-event
        // test.
        busyAtPage.push_back(planner->Busy());
    }
    std::string CostInputText(CostInput input) override { return costs[input]; }
    std::string Template(const std::string& name) override { return templates[name]; }
    std::string ImagePath() override { return "/prog/InfoPanelImages"; }
};

// Marker-only templates: each filled value sits between fixed delimiters, so a page compares byte
// for byte and shows which marker got which value. Markers left unfilled, such as insert points,
// stay visible in the expected pages.
const char kRoadMain[] = "L=<!--PATH_LENGTH-->;S=<!--START_POINT_GUID-->/<!--START_POINT_NAME-->/"
                         "<!--ADDRESS_START_LINK_SUBTYPE-->;E=<!--END_POINT_GUID-->/<!--END_POINT_NAME-->/"
                         "<!--ADDRESS_END_LINK_SUBTYPE-->;<!--SEGMENT_INSERT_POINT-->;C=<!--TAXI_COST-->";
const char kRoadSegment[] = "[<!--POINT_INDEX-->:<!--START_POINT_GUID-->/<!--START_POINT_NAME-->/"
                            "<!--ADDRESS_START_LINK_SUBTYPE-->><!--END_POINT_GUID-->/<!--END_POINT_NAME-->/"
                            "<!--ADDRESS_END_LINK_SUBTYPE-->:<!--PATH_LENGTH-->]";
const char kPubMain[] = "S=<!--START_POINT_GUID-->/<!--START_POINT_NAME-->/<!--ADDRESS_START_LINK_SUBTYPE-->;"
                        "E=<!--END_POINT_GUID-->/<!--END_POINT_NAME-->/<!--ADDRESS_END_LINK_SUBTYPE-->;"
                        "<!--PATH_VARIANT_INSERT_POINT-->;I=<!--INFO_PANEL_IMG_PATH-->";
// VARIANT_INDEX+1 is a marker of its own; the first variant shows it as "V0/1".
const char kPubVariant[] =
    "{V<!--VARIANT_INDEX-->/<!--VARIANT_INDEX+1-->|<!--VARIANT_ACT_LI_CLASS-->|"
    "<!--VARIANT_ACT_UL_STYLE-->|T=<!--VARIANT_TIME_TOTAL-->|<!--SEGMENT_INSERT_POINT-->|"
    "<!--LINE_INSERT_POINT-->|<!--POINT_INSERT_POINT-->}";
const char kPubSegment[] =
    "(<!--START_POINT_GUID-->/<!--START_POINT_NAME-->/<!--ADDRESS_START_LINK_SUBTYPE-->>"
    "<!--END_POINT_GUID-->/<!--END_POINT_NAME-->/<!--ADDRESS_END_LINK_SUBTYPE-->:"
    "<!--SEGMENT_ICON_INSERT_POINT-->:<!--SEGMENT_INFO-->:<!--SEGMENT_TIME-->:"
    "<!--STOPS_NUMBER-->)";
const char kPubRoute[] = "<r <!--ROUTE_ID-->><!--ROUTE_TYPE--> <!--ROUTE_NAME-->,</r>";
const char kPubLine[] = "<l <!--SEGMENT_TYPE--> <!--SEGMENT_WIDTH_PERCENTS-->>";
const char kPubPoint[] = "<p <!--POINT_POSITION_PERCENT--> <!--POINT_TYPE-->>";

// The first-leg and foot icons exactly as they appear in the expected pages.
const std::string kIcon1 = "<div class=\"icon icon_1\">&nbsp;</div>";
const std::string kIconFoot = "<div class=\"icon icon_foot\">&nbsp;</div>";

// Builds an icon tag carrying a variant's index, e.g. Icon("icon icon_bus", 0) gives <div
// class="icon icon_bus" variant_index="0">&nbsp;</div>.
std::string Icon(const std::string& cls, int variant)
{
    return "<div class=\"" + cls + "\" variant_index=\"" + std::to_string(variant) + "\">&nbsp;</div>";
}

// Two empty rows wired to the planner and six houses in the directory; the planner is built from
// references to the fakes, so they are declared before it.
struct RoutesBase : ::testing::Test
{
    FakePanel panel;
    FakeEngine engine;
    FakeDirectory dir;
    CRoutePlanner planner{panel, engine, dir};

    void SetUp() override
    {
        // Must come before any row is added or page shown, since the panel's callbacks go through
        // this pointer.
        panel.planner = &planner;
        panel.templates = {{"private_path_main", kRoadMain},  {"private_path_segment", kRoadSegment},
                           {"pub_path_main", kPubMain},       {"pub_path_variant", kPubVariant},
                           {"pub_path_segment", kPubSegment}, {"pub_path_route", kPubRoute},
                           {"pub_path_line", kPubLine},       {"pub_path_point", kPubPoint}};
        for (int i = 0; i < 2; ++i)
        {
            auto f = std::make_unique<FakeField>();
            f->onNotify = [this] { planner.OnFieldChanged(); };
            panel.rows.push_back(std::move(f));
        }
        dir.House("{H1}", "Лесная", "1");
        dir.House("{H2}", "Лесная", "2");
        dir.House("{H3}", "Речная", "3");
        dir.House("{H4}", "Речная", "4");
        dir.House("{H5}", "Садовая", "5а");
        dir.House("{H6}", "Садовая", "6");
    }

    // The parameter switches a static shared by all tests, so the one-pass path is restored after
    // each one.
    void TearDown() override { CRoutePlanner::onePassPagesEnabled = true; }

    FakeField& Row(size_t i) { return *panel.rows.at(i); }

    // The road tool: every set of points is answered at once with the route
    // through the set ones, 1000 m per leg.
    void SimulateRoadTool()
    {
        // Worked example: ids {"{H1}", "", "{H3}"} give set 2; {H1} is seen first (1, not 2) and
        // gets 1000, the empty id gives "{}=0", and {H3} is the last set one and gets 0, so
        // OnPathChanged("1000#{H1}=1000,{}=0,{H3}=0"). Fewer than two set points give length 0.
        engine.onSetPoints = [this](const std::vector<std::string>& ids)
        {
            std::string legs;
            int set = 0;
            for (const std::string& id : ids)
                set += id.empty() ? 0 : 1;
            int seen = 0;
            for (const std::string& id : ids)
            {
                if (!legs.empty())
                    legs += ",";
                seen += id.empty() ? 0 : 1;
                legs += (id.empty() ? "{}" : id) + "=" + (id.empty() || seen == set ? "0" : "1000");
            }
            planner.OnPathChanged(std::to_string(set > 1 ? (set - 1) * 1000 : 0) + "#" + legs);
        };
    }

    // Fills a row as if the user picked an entry: caption in column 0, kind in column 2, id in
    // column 4, six columns in all.
    void Choose(size_t row, const std::string& caption, const std::string& kind, const std::string& id)
    {
        Row(row).text = caption;
        Row(row).taken = {caption, "", kind, "", id, ""};
    }
};

// The cases below run on both ways of filling the pages.
struct Routes : RoutesBase, ::testing::WithParamInterface<bool>
{
    void SetUp() override
    {
        // Set before the base SetUp so every step of the case runs on the chosen way; TearDown
        // puts it back.
        CRoutePlanner::onePassPagesEnabled = GetParam();
        RoutesBase::SetUp();
    }
};
using TemplatePaths = RoutesBase;
} // namespace

// true runs the one-pass filling and false find and replace; the names label the two runs of each
// case.
INSTANTIATE_TEST_SUITE_P(FillPaths, Routes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "OnePass" : "FindAndReplace"; });

TEST_P(Routes, SendingSkipsUnchangedPointsButAlwaysClearsTheFirstPointFlag)
{
    planner.m_firstPointFlag = true;
    // With both rows empty, two empty ids and two empty captions are sent and the map is drawn
    // once.
    planner.SendRoutePoints(false);
    ASSERT_EQ(engine.points.size(), 1u);
    EXPECT_EQ(engine.points[0], (std::vector<std::string>{"", ""}));
    EXPECT_EQ(engine.captions[0], (std::vector<std::string>{"", ""}));
    EXPECT_EQ(engine.renders, 1);

    // The same points unforced are not sent, but the first-point flag is still cleared and
    // reported false, so flags holds two entries.
    planner.m_firstPointFlag = true;
    planner.SendRoutePoints(false);
    EXPECT_EQ(engine.points.size(), 1u);
    EXPECT_FALSE(planner.m_firstPointFlag);
    EXPECT_EQ(engine.flags, (std::vector<bool>{false, false}));

    // A forced send goes out even though the points equal the last ones.
    planner.SendRoutePoints(true);
    ASSERT_EQ(engine.points.size(), 2u);
    EXPECT_EQ(engine.points[1], engine.points[0]);
    EXPECT_EQ(engine.captions.size(), 2u);
}

TEST_P(Routes, ARouteFromThePanelIsFramedButPointsPlacedOnTheMapAreNot)
{
    SimulateRoadTool();
    // One point only: nothing to frame yet.
    Choose(0, "Лесная 1", "дом", "{H1}");
    planner.SendRoutePoints(false);
    EXPECT_TRUE(engine.framed.empty());
    // Both ends chosen in the fields: the route's points come into view.
    dir.Stop(12, "{S12}", "Площадь");
    // A stop row holds its number; the framed ids show its map object {S12} instead.
    Choose(1, "Площадь", "остановка", "12");
    planner.SendRoutePoints(false);
    ASSERT_EQ(engine.framed.size(), 1u);
    EXPECT_EQ(engine.framed[0], (std::vector<std::string>{"{H1}", "{S12}"}));
    // Unchanged points are not framed again; "Найти" (forced) is.
    planner.SendRoutePoints(false);
    planner.SendRoutePoints(true);
    EXPECT_EQ(engine.framed.size(), 2u);
    // A third point placed on the map: the rows take it, the map stays.
    planner.OnPathChanged("{H3},2000#{H1}=1000,{S12}=1000,{H3}=0");
    ASSERT_EQ(panel.rows.size(), 3u);
    EXPECT_EQ(engine.points.back(), (std::vector<std::string>{"{H1}", "{S12}", "{H3}"}));
    EXPECT_EQ(engine.framed.size(), 2u);
}

TEST_P(Routes, StopNumbersReachTheEngineAsTheirMapObjects)
{
    dir.Stop(12, "{S12}", "Площадь");
    Choose(0, "Площадь", "остановка", "12");
    Choose(1, "Пустырь", "остановка", "99");
    // Row 0's stop number 12 becomes its goid {S12}; number 99 is not in the directory, so row 1
    // sends an empty id while its caption stays.
    EXPECT_EQ(planner.GetRoutePointTexts(), (std::vector<std::string>{"{S12}", ""}));
    EXPECT_EQ(planner.GetRoutePointCaptions(), (std::vector<std::string>{"Площадь", "Пустырь"}));
}

TEST_P(Routes, RouteStartAndEndFillTheFirstAndLastRow)
{
    // With three rows, the end fills the last of three and the start the first.
    panel.AddRoutePoint();
    const size_t sentBefore = engine.points.size();
    // The text is set inside update mode (searches stays 0), kind "house" and the id go into the
    // taken row, and the change is sent once; the caption column stays empty, so the captions sent
    // are all empty.
    planner.SetRouteEnd("Садовая 6", "{H6}");
    EXPECT_EQ(Row(2).text, "Садовая 6");
    EXPECT_EQ(Row(2).taken, (std::vector<std::string>{"", "", "house", "", "{H6}"}));
    EXPECT_EQ(Row(2).searches, 0);
    ASSERT_EQ(engine.points.size(), sentBefore + 1);
    EXPECT_EQ(engine.points.back(), (std::vector<std::string>{"", "", "{H6}"}));
    EXPECT_EQ(engine.captions.back(), (std::vector<std::string>{"", "", ""}));

    planner.SetRouteStart("Лесная 1", "{H1}");
    EXPECT_EQ(Row(0).taken[4], "{H1}");
    EXPECT_EQ(engine.points.back(), (std::vector<std::string>{"{H1}", "", "{H6}"}));
}

TEST_P(Routes, RoadPageOverAnEmptyMiddleRowWithCarCost)
{
    // The middle row stays empty; the road answer marks it "{}", the page joins {A} to {C} in one
    // segment of 12700 m, and m_routePointIds keeps the gap.
    panel.AddRoutePoint();
    Choose(0, "Лесная 1", "дом", "{A}");
    Choose(2, "Речная 3", "дом", "{C}");
    // The expected cost: 26.3 per litre × 9 litres per 100 km over 12.7 km is 30.06, shown as 30.
    panel.costs[CostInput::FuelPrice] = "26,3";
    panel.costs[CostInput::Consumption] = "9";
    planner.OnPathChanged("12700#{A}=12700,{}=0,{C}=0");
    ASSERT_FALSE(panel.pages.empty());
    EXPECT_EQ(panel.pages.back(),
              "L=12700 м;S={A}/Лесная 1/house;E={C}/Речная 3/house;"
              "[1:{A}/Лесная 1/house>{C}/Речная 3/house:12700 м]<!--SEGMENT_INSERT_POINT-->;"
              "C=<br><b>Стоимость поездки</b> 30 руб.");
    EXPECT_EQ(planner.m_routePointIds, (std::vector<std::string>{"{A}", "", "{C}"}));
    EXPECT_FALSE(planner.Busy());
}

TEST_P(Routes, RoadCostByKindWithUnreadPricesAsZero)
{
    Choose(0, "a", "дом", "{A}");
    Choose(1, "b", "дом", "{B}");
    // Prices as typed: call charge, km included, price per km, fuel price, consumption.
    struct Case
    {
        // Taxi: 100 + (12.7 − 3) km × 12.5 = 221.25, shown as 221; with an empty call charge and
        // price per km it is 0. Car: 26.3 × 9 / 100 × 12.7 = 30.06, shown as 30; "abc", a blank or
        // an empty fuel input gives 0. The public kind leaves the cost marker as it is.
        int kind;
        std::array<const char*, 5> prices;
        const char* tail;
    } cases[] = {
        {RouteKindTaxi, {"100", "3", "12,5", "abc", ""}, ";C=<br><b>Стоимость поездки</b> 221 руб."},
        {RouteKindTaxi, {"150", "", "", "", ""}, ";C=<br><b>Стоимость поездки</b> 150 руб."},
        {RouteKindTaxi, {"0", "", "", "", ""}, ";C=<br><b>Стоимость поездки</b> 0 руб."},
        {RouteKindTaxi, {"", "3", "", "26,3", "9"}, ";C=<br><b>Стоимость поездки</b> 0 руб."},
        {RouteKindCar, {"", "", "", "26,3", "9"}, ";C=<br><b>Стоимость поездки</b> 30 руб."},
        {RouteKindCar, {"100", "3", "12,5", "", ""}, ";C=<br><b>Стоимость поездки</b> 0 руб."},
        {RouteKindCar, {"", "", "", "abc", "9"}, ";C=<br><b>Стоимость поездки</b> 0 руб."},
        {RouteKindCar, {"", "", "", "26,3", " "}, ";C=<br><b>Стоимость поездки</b> 0 руб."},
        {RouteKindPublic, {"100", "3", "12,5", "26,3", "9"}, ";C=<!--TAXI_COST-->"},
    };
    const CostInput inputs[] = {CostInput::CallCharge, CostInput::KmIncluded, CostInput::PricePerKm,
                                CostInput::FuelPrice, CostInput::Consumption};
    for (const Case& c : cases)
    {
        for (size_t i = 0; i < std::size(inputs); ++i)
            panel.costs[inputs[i]] = c.prices[i];
        planner.m_routeKind = c.kind;
        // Every case reads the same 12.7 km road answer with its own kind and prices; only the
        // page's tail is compared.
        planner.OnPathChanged("12700#{A}=12700,{B}=0");
        const std::string& page = panel.pages.back();
        const std::string tail = c.tail;
        ASSERT_GE(page.size(), tail.size());
        EXPECT_EQ(page.substr(page.size() - tail.size()), tail)
            << c.kind << " " << c.prices[0] << "/" << c.prices[3] << "/" << c.prices[4];
    }
}

TEST_P(Routes, RoadEventsThatGiveTheEmptyPage)
{
    Choose(0, "a", "дом", "{A}");
    Choose(1, "b", "дом", "{B}");
    // Zero length, only one set point, four fields before '#', empty text, and a length that is
    // not a number.
    for (const char* text :
         {"0#{A}=0,{B}=0", "1200#{A}=1200,{}=0", "1,2,3,4#{A}=1,{B}=0", "", "x#{A}=5,{B}=0"})
    {
        planner.OnPathChanged(text);
        EXPECT_EQ(panel.pages.back(), "<html></html>") << text;
    }
}

TEST_P(Routes, PointsPlacedOnTheMapFillTheRowsInOrder)
{
    // The road tool answers each send with a nested PathChanged, so each placed point below brings
    // a send and its answer.
    SimulateRoadTool();
    planner.SendRoutePoints(true);
    const size_t sent = engine.points.size();

    // A placed point fills the first empty row inside update mode, with the directory's street and
    // house as its text.
    planner.OnPathChanged("{H1},0#{H1}=0,{}=0");
    EXPECT_EQ(Row(0).text, "Лесная 1");
    EXPECT_EQ(Row(0).taken[4], "{H1}");
    EXPECT_EQ(Row(0).searches, 0);
    planner.OnPathChanged("{H2},1000#{H1}=1000,{H2}=0");
    EXPECT_EQ(Row(1).text, "Лесная 2");
    // With both rows taken, a third row is added for {H3}.
    planner.OnPathChanged("{H3},2000#{H1}=1000,{H2}=1000,{H3}=0");
    ASSERT_EQ(panel.rows.size(), 3u);
    EXPECT_EQ(Row(2).text, "Речная 3");
    // One send per placed point; the fields' own notices sent nothing.
    EXPECT_EQ(engine.points.size(), sent + 3);
    EXPECT_EQ(engine.points.back(), (std::vector<std::string>{"{H1}", "{H2}", "{H3}"}));
    EXPECT_EQ(planner.m_routePointIds, engine.points.back());
    EXPECT_EQ(panel.pages.back(),
              "L=2000 м;S={H1}/Лесная 1/house;E={H3}/Речная 3/house;"
              "[1:{H1}/Лесная 1/house>{H2}/Лесная 2/house:1000 м]"
              "[2:{H2}/Лесная 2/house>{H3}/Речная 3/house:1000 м]<!--SEGMENT_INSERT_POINT-->;"
              "C=<br><b>Стоимость поездки</b> 0 руб.");

    // After the hint made its object the end, the next point is the start.
    planner.m_firstPointFlag = true;
    // With the flag set, the placed point replaces row 0 instead of adding a fourth row, and the
    // flag is cleared and reported false.
    planner.OnPathChanged("{H4},2000#{H4}=1000,{H2}=1000,{H3}=0");
    EXPECT_EQ(Row(0).text, "Речная 4");
    EXPECT_EQ(panel.rows.size(), 3u);
    EXPECT_FALSE(planner.m_firstPointFlag);
    EXPECT_FALSE(engine.flags.back());
}

TEST_P(Routes, NestedEventKeepsTheOuterHandlerGuarded)
{
    SimulateRoadTool();
    planner.SendRoutePoints(true);
    panel.busyAtPage.clear();
    // The road tool answers the send this event makes with a nested PathChanged, so two pages are
    // shown, the nested one first.
    planner.OnPathChanged("{H1},0#{H1}=0,{}=0");
    // The nested answer's page, then the outer's: both inside a handler.
    ASSERT_EQ(panel.busyAtPage.size(), 2u);
    EXPECT_TRUE(panel.busyAtPage[0]);
    EXPECT_TRUE(panel.busyAtPage[1]);
    EXPECT_FALSE(planner.Busy());
    // Outside a handler a field's notice sends the changed points again.
    const size_t sent = engine.points.size();
    Choose(1, "Лесная 2", "дом", "{H2}");
    Row(1).NotifyParentChanged();
    EXPECT_EQ(engine.points.size(), sent + 1);
}

TEST_P(Routes, DraggingAPointRewritesItsRowWithoutSending)
{
    Choose(0, "Лесная 1", "дом", "{H1}");
    Choose(1, "Лесная 2", "дом", "{H2}");
    // A row index before the id marks a dragged point: row 1's text and id take {H5}, the caption
    // column stays, nothing is sent, and m_routePointIds follows.
    planner.OnPathChanged("1,{H5},3000#{H1}=3000,{H5}=0");
    EXPECT_EQ(Row(1).text, "Садовая 5а");
    EXPECT_EQ(Row(1).taken[4], "{H5}");
    EXPECT_EQ(Row(1).taken[0], "Лесная 2"); // caption column untouched
    EXPECT_TRUE(engine.points.empty());
    EXPECT_EQ(planner.m_routePointIds, (std::vector<std::string>{"{H1}", "{H5}"}));
}

TEST_P(Routes, IgnoredRoadEvents)
{
    Choose(0, "Лесная 1", "дом", "{H1}");
    Choose(1, "Лесная 2", "дом", "{H2}");
    // Releases over empty map and rows the panel does not have change nothing.
    for (const char* text :
         {"{},1200#{H1}=1200,{H2}=0", "1,{},1200#{H1}=1200,{H2}=0", "7,{H5},1200#{H1}=1200,{H2}=0",
          "-1,{H5},1200#{H1}=1200,{H2}=0", "x,{H5},1200#{H1}=1200,{H2}=0"})
    {
        // In turn: an empty placed id, an empty dragged id, rows 7 and -1 out of range, and an
        // index that is not a number.
        planner.OnPathChanged(text);
        EXPECT_TRUE(panel.pages.empty()) << text;
        EXPECT_EQ(Row(1).taken[4], "{H2}") << text;
    }
    EXPECT_TRUE(engine.points.empty());
    EXPECT_FALSE(planner.Busy());
}

TEST_P(Routes, ASixthPointIsNotTaken)
{
    SimulateRoadTool();
    // Three added rows make five; their sends are answered by the road tool too.
    for (int i = 0; i < 3; ++i)
        panel.AddRoutePoint();
    const char* ids[] = {"{H1}", "{H2}", "{H3}", "{H4}", "{H5}"};
    for (size_t i = 0; i < 5; ++i)
        Choose(i, "p" + std::to_string(i), "дом", ids[i]);
    planner.SendRoutePoints(true);
    const size_t sent = engine.points.size();
    // A sixth placed point finds no row, since AddRoutePoint refuses it; the five rows keep their
    // ids.
    planner.OnPathChanged("{H6},5000#{H1}=1000,{H2}=1000,{H3}=1000,{H4}=1000,{H5}=1000,{H6}=0");
    EXPECT_EQ(panel.rows.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Row(i).taken[4], ids[i]);
    // The engine is handed the panel's five points again.
    ASSERT_EQ(engine.points.size(), sent + 1);
    EXPECT_EQ(engine.points.back(), (std::vector<std::string>{"{H1}", "{H2}", "{H3}", "{H4}", "{H5}"}));
    EXPECT_FALSE(planner.Busy());
}

TEST_P(Routes, PublicPageOfTheWorkedExample)
{
    dir.Stop(12, "{S12}", "Школа");
    dir.Stop(40, "{S40}", "Рынок");
    dir.Route(5, 0, "5");
    dir.Route(17, 0, "17");
    // Before '#': both ends' ids, then their stop numbers, -1 where an end is no stop
    // (PublicStartAtAStop gives 12). After it, '$' separates legs: [from stop, to stop], routes,
    // then (seconds, stops), or (seconds) for a walk. 300 s is 5 min, 900 s 15 min with 6 stops,
    // 240 s 4 min, 24 min in all.
    planner.OnPathMTChanged("{H1},{H2},-1,-1#[-1,12](300)$[12,40]5,17(900,6)$[40,-1](240)");
    EXPECT_EQ(Row(0).text, "Лесная 1");
    EXPECT_EQ(Row(0).taken, (std::vector<std::string>{"Лесная 1", "", "house", "", "{H1}"}));
    EXPECT_EQ(engine.captions.back(), (std::vector<std::string>{"Лесная 1", "Лесная 2"}));
    EXPECT_TRUE(engine.points.empty()); // the fields' notices sent nothing
    // Each of the three legs gets a width of 100/3, printed as a float, with 0.5 less on the last;
    // points sit at 0, 33 and 66. Only a leg's first route has its type filled, and only the first
    // leg gets the first-leg icon and the "1_" point type.
    const std::string expected =
        "S={H1}/Лесная 1/house;E={H2}/Лесная 2/house;"
        "{V0/1| variant_act|style=\"display:block;\"|T=24 мин |"
        "({H1}/Лесная 1/house>12/Школа/stop:" +
        kIcon1 + kIconFoot +
        "<!--SEGMENT_ICON_INSERT_POINT-->:<b>Пешком</b>:5 мин:<!--STOPS_NUMBER-->)"
        "(12/Школа/stop>40/Рынок/stop:" +
        Icon("icon icon_bus", 0) +
        "<!--SEGMENT_ICON_INSERT_POINT-->:<r 1>Автобус 5,</r><r 1><!--ROUTE_TYPE--> 17</r>:15 мин:"
        "<b>Остановок:</b> 6)"
        "(40/Рынок/stop>{H2}/Лесная 2/house:" +
        kIconFoot +
        "<!--SEGMENT_ICON_INSERT_POINT-->:<b>Пешком</b>:4 "
        "мин:<!--STOPS_NUMBER-->)<!--SEGMENT_INSERT_POINT-->|"
        "<l foot 33.3333321><l bus 33.3333321><l foot 32.8333321><!--LINE_INSERT_POINT-->|"
        "<p 0 1_foot><p 33 bus><p 66 foot><!--POINT_INSERT_POINT-->}"
        "<!--PATH_VARIANT_INSERT_POINT-->;I=/prog/InfoPanelImages";
    ASSERT_FALSE(panel.pages.empty());
    EXPECT_EQ(panel.pages.back(), expected);
}

TEST_P(Routes, PublicWithoutVariantsStillTakesThePoints)
{
    // {H2} is no longer in the directory; with no legs after '#' the page is empty, yet both rows
    // are filled and one send with captions goes out.
    dir.addresses.erase("{H2}");
    planner.m_firstPointFlag = true;
    planner.OnPathMTChanged("{H1},{H2},-1,-1#");
    EXPECT_EQ(panel.pages.back(), "<html></html>");
    EXPECT_EQ(Row(0).text, "Лесная 1");
    // An object the directory does not hold: empty caption, the row keeps the id.
    EXPECT_EQ(Row(1).text, "");
    EXPECT_EQ(Row(1).taken, (std::vector<std::string>{"", "", "stop", "", "{H2}"}));
    EXPECT_EQ(engine.captions.back(), (std::vector<std::string>{"Лесная 1", ""}));
    EXPECT_FALSE(planner.m_firstPointFlag);
    EXPECT_EQ(engine.flags, (std::vector<bool>{false}));
    EXPECT_EQ(engine.renders, 1);
}

TEST_P(Routes, PublicStartAtAStop)
{
    dir.Stop(12, "{S12}", "Школа");
    dir.Stop(40, "{S40}", "Рынок");
    dir.Route(5, 0, "5");
    // At stop 12 the row keeps the number as its id with kind "stop"; the first leg is the bus
    // leg, so it gets the first-leg icon, and 59 s of walking shows as 0 min.
    planner.OnPathMTChanged("{S12},{H2},12,-1#[12,40]5(900,6)$[40,-1](59)");
    EXPECT_EQ(Row(0).taken[4], "12");
    EXPECT_EQ(Row(0).taken[2], "stop");
    EXPECT_EQ(Row(0).text, "Школа");
    const std::string& page = panel.pages.back();
    EXPECT_EQ(page.rfind("S=12/Школа/stop;", 0), 0u) << page;
    EXPECT_NE(page.find("(12/Школа/stop>40/Рынок/stop:" + kIcon1 + Icon("icon icon_bus", 0)),
              std::string::npos);
    // A walk under a minute at the end: "0 мин", ending at the route's end.
    EXPECT_NE(page.find("(40/Рынок/stop>{H2}/Лесная 2/house:" + kIconFoot +
                        "<!--SEGMENT_ICON_INSERT_POINT-->:<b>Пешком</b>:0 мин:"),
              std::string::npos);
    // The row's stop number goes to the engine as the stop's object.
    EXPECT_EQ(planner.GetRoutePointTexts(), (std::vector<std::string>{"{S12}", "{H2}"}));
}

TEST_P(Routes, PublicTransfersAndMetroLines)
{
    dir.Stop(1, "{S1}", "A");
    dir.Stop(2, "{S2}", "B");
    dir.Stop(3, "{S3}", "C");
    dir.Stop(4, "{S4}", "D");
    dir.Route(5, 0, "5");
    dir.Route(7, 3, "Сокольническая");
    dir.Route(8, 3, "Кольцевая");
    dir.Route(9, 3, "Красная");
    dir.Route(10, 2, "Т1");
    dir.Route(11, 4, "Пригород");
    // bus -> metro (transfer), metro -> walk -> tram (no transfer), tram -> train.
    planner.OnPathMTChanged("{H1},{H2},-1,-1#[1,2]5(600,3)$[2,3]7(600,2)$[3,4](120)$[4,1]10(300,1)"
                            "$[1,2]11(900,2)|[1,2]8(60,1)$[2,3]9(60,1)");
    // '|' separates variants. First: 600 + 600 + 120 + 300 + 900 s = 42 min over five legs, with
    // points at 0, 20, 40, 60 and 80. Second: 120 s = 2 min.
    const std::string& page = panel.pages.back();
    const std::string transfer = Icon("icon icon_change", 0);
    EXPECT_NE(page.find(transfer + Icon("m_icon icon_metro_c11", 0) +
                        "<!--SEGMENT_ICON_INSERT_POINT-->:<div class=>Пересадка на:</div><r 1>Линия метро "
                        "Сокольническая</r>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("(4/D/stop>1/A/stop:" + Icon("icon icon_tram", 0) +
                        "<!--SEGMENT_ICON_INSERT_POINT-->:<r 3>Трамвай Т1</r>"),
              std::string::npos);
    EXPECT_NE(page.find(transfer + Icon("icon icon_train", 0) +
                        "<!--SEGMENT_ICON_INSERT_POINT-->:<div class=>Пересадка на:</div><r 4>Электричка "
                        "Пригород</r>"),
              std::string::npos);
    EXPECT_NE(page.find("<p 0 1_bus><p 20 change_metro><p 40 foot><p 60 tram><p 80 change_train>"),
              std::string::npos);
    EXPECT_NE(page.find("T=42 мин |"), std::string::npos);
    // The second variant: its own index, not active; line 7 and a line without number.
    EXPECT_NE(page.find("{V1/2|||T=2 мин |"), std::string::npos);
    EXPECT_NE(page.find(Icon("m_icon icon_metro_c7", 1)), std::string::npos);
    EXPECT_NE(page.find(Icon("icon icon_change", 1) + Icon("m_icon icon_metro_c", 1)), std::string::npos);
}

TEST_P(Routes, PublicLegWithSeveralRoutesAndAMalformedLeg)
{
    dir.Route(5, 1, "5");
    dir.Route(6, 1, "6");
    dir.Route(7, 1, "7");
    // The first leg has no leg form: it is left out, positions still count it.
    planner.OnPathMTChanged("{H1},{H2},-1,-1#garbage$[1,2]5,6,7(300,2)$[2,-1](3660)");
    // 300 s is 5 min and 3660 s is 1 h 1 min, 3960 s = 1 h 6 min in all; the two legs shown get
    // widths 50 and 49.5, and only the first of a leg's three routes has its type.
    const std::string& page = panel.pages.back();
    EXPECT_NE(
        page.find(":<r 1>Троллейбус 5,</r><r 1><!--ROUTE_TYPE--> 6,</r><r 1><!--ROUTE_TYPE--> 7</r>:5 мин:"),
        std::string::npos)
        << page;
    // Unknown stops give empty names; the first leg shown gets the first-leg icon.
    EXPECT_NE(page.find("(1//stop>2//stop:" + kIcon1 + Icon("icon icon_tbus", 0)), std::string::npos);
    EXPECT_NE(page.find(":1 ч 1 мин:"), std::string::npos);
    EXPECT_NE(page.find("<l tbus 50><l foot 49.5>"), std::string::npos);
    EXPECT_NE(page.find("T=1 ч 6 мин |"), std::string::npos);
}

// Every name that enters a route page (typed or taken texts of the rows,
// streets and houses of the directory, stops and routes) shows as text only.
TEST_P(Routes, HostileNamesEnterThePagesEscaped)
{
    // Markup, a quoted attribute and an ampersand; each page must carry EscapeHtml's form of the
    // name and no raw "<img".
    const std::string evil = "<img src=x onerror=\"document.title='x'\">&";
    const std::string road = "1000#{A}=1000,{B}=0";
    const std::string pub = "{H1},{H2},-1,-1#[-1,12](300)$[12,40]5(900,6)$[40,-1](240)";
    dir.Stop(12, "{S12}", "Школа");
    dir.Stop(40, "{S40}", "Рынок");
    dir.Route(5, 0, "5");
    struct Case
    {
        const char* field;
        std::function<void()> set;
        const std::string* event;
    };
    // Each case makes one source of names hostile and picks the event that shows it; directory
    // changes stay for the later cases, so later pages hold several hostile names.
    const std::vector<Case> cases = {
        {"typed start", [&] { Choose(0, evil, "дом", "{A}"), Choose(1, "b", "дом", "{B}"); }, &road},
        {"typed end", [&] { Choose(0, "a", "дом", "{A}"), Choose(1, evil, "дом", "{B}"); }, &road},
        {"taken id", [&] { Choose(0, "a", "дом", "{A}"), Row(0).taken[4] = evil; }, &road},
        {"street", [&] { dir.House("{H1}", evil, "1"); }, &pub},
        {"house", [&] { dir.House("{H2}", "Лесная", evil); }, &pub},
        {"stop", [&] { dir.Stop(12, "{S12}", evil); }, &pub},
        {"route", [&] { dir.Route(5, 0, evil); }, &pub},
    };
    for (const Case& c : cases)
    {
        c.set();
        const size_t shown = panel.pages.size();
        // The road cases get the road event, all others the public one.
        if (c.event == &road)
            planner.OnPathChanged(*c.event);
        else
            planner.OnPathMTChanged(*c.event);
        ASSERT_GT(panel.pages.size(), shown) << c.field;
        const std::string& page = panel.pages.back();
        EXPECT_EQ(page.find(evil), std::string::npos) << c.field << ": " << page;
        EXPECT_EQ(page.find("<img"), std::string::npos) << c.field;
        EXPECT_NE(page.find(EscapeHtml(evil)), std::string::npos) << c.field << ": " << page;
    }
}

// Templates that the one pass cannot fill as find and replace does (a marker
// of an outer level, an unknown comment, text a value could complete into a
// marker) go the earlier way; repeated, missing and empty markers go the one
// pass. Names carry markup, markers and commas. Both ways give the same pages.
TEST_F(TemplatePaths, BothWaysGiveTheSamePages)
{
    // Names that hold markers, markup, quotes, ampersands and commas, so a value that looks like a
    // marker or carries a comma must come out the same on both ways.
    const std::string evil = "<!--VARIANT_INDEX--><b a=\"x\">'&,";
    dir.House("{H1}", evil, "1,2");
    dir.House("{H2}", "<!--ROUTE_TYPE-->", "<");
    dir.Stop(12, "{S12}", evil);
    dir.Stop(40, "{S40}", "Рынок, <!--START_POINT_NAME-->");
    dir.Route(5, 0, "5, 6 <!--ROUTE_TYPE-->");
    dir.Route(17, 3, "Сокольническая, " + evil);
    dir.Route(18, 2, "Т,1");
    // Two variants with three routes in one leg, a leg with malformed stop counts ("<i>" and
    // empty), and a leading leg with no leg form.
    const std::vector<std::string> publicEvents = {
        "{H1},{H2},-1,-1#[-1,12](300)$[12,40]5,17,18(900,6)$[40,-1](240)|[-1,40]18(60,1)$[40,12]17(60,1)",
        "{S12},{H2},12,-1#[12,40]17(900,<i>)$[40,12]5(60,)$[12,-1](59)",
        "{H1},{H2},-1,-1#garbage$[12,40]18,5(300,2)$[40,-1](3660)",
    };
    // Each run gives five pages: the road event under the taxi and the public kind, then one per
    // public event; the switch goes back to one pass at the end.
    auto pages = [&](bool onePass)
    {
        CRoutePlanner::onePassPagesEnabled = onePass;
        panel.pages.clear();
        Choose(0, evil, "дом", "{H1}");
        Choose(1, "<!--END_POINT_GUID-->&amp;", "дом", evil);
        for (int kind : {RouteKindTaxi, RouteKindPublic})
        {
            planner.m_routeKind = kind;
            planner.OnPathChanged("12700#{H1}=12700,{H2}=0");
        }
        for (const std::string& e : publicEvents)
            planner.OnPathMTChanged(e);
        CRoutePlanner::onePassPagesEnabled = true;
        return panel.pages;
    };
    // Each case swaps one template's text; fillable says what TemplateFillable must answer for
    // that template.
    const struct
    {
        const char* name;
        const char* text;
        bool fillable;
    } cases[] = {
        {"", "", true}, // the marker-only templates as they are
        {"pub_path_segment", "<!--VARIANT_INDEX-->(<!--SEGMENT_INFO-->)", false},
        {"pub_path_route", "<!--ROUTE_NAME-->,<!--INFO_PANEL_IMG_PATH-->", false},
        {"private_path_segment", "<!--TAXI_COST-->[<!--START_POINT_NAME-->]", false},
        {"pub_path_variant", "<!-- note -->{<!--SEGMENT_INSERT_POINT-->}", false},
        {"pub_path_line", "<!<!--SEGMENT_TYPE-->", false},
        {"pub_path_point", "<<!--POINT_TYPE-->", false},
        {"pub_path_main", "<!--PATH_VARIANT_INSERT_POINT--><!--", false},
        {"private_path_main", "<!DOCTYPE html><!--SEGMENT_INSERT_POINT-->", false},
        {"pub_path_variant",
         "<!--SEGMENT_INSERT_POINT-->|<!--SEGMENT_INSERT_POINT-->|<!--VARIANT_INDEX--><!--VARIANT_INDEX-->"
         "<!--LINE_INSERT_POINT--><!--LINE_INSERT_POINT--><!--VARIANT_INDEX+1-->",
         true},
        {"pub_path_segment", "<!--SEGMENT_INFO-->/<!--SEGMENT_INFO-->", true},
        {"pub_path_route", "", true},
        {"pub_path_route", "<!--ROUTE_TYPE-->,<!--ROUTE_TYPE-->,<!--ROUTE_NAME-->,<!--ROUTE_ID-->", true},
        {"private_path_main",
         "<!--SEGMENT_INSERT_POINT-->|<!--SEGMENT_INSERT_POINT-->|<!--TAXI_COST--><!--PATH_LENGTH-->", true},
        {"pub_path_main", "<!--INFO_PANEL_IMG_PATH--><!--PATH_VARIANT_INSERT_POINT--><!--START_POINT_NAME-->",
         true},
    };
    // The marker-only set is restored before each case, so each case changes one template only.
    const std::map<std::string, std::string> shipped = panel.templates;
    for (const auto& c : cases)
    {
        panel.templates = shipped;
        if (*c.name)
            panel.templates[c.name] = c.text;
        for (const auto& [name, text] : panel.templates)
            EXPECT_EQ(CRoutePlanner::TemplateFillable(name, text), name != c.name || c.fillable)
                << name << ": " << text;
        const std::vector<std::string> replaced = pages(false);
        ASSERT_EQ(replaced.size(), 5u);
        // Whatever TemplateFillable answers, the one-pass pages must match the find-and-replace
        // pages byte for byte.
        EXPECT_EQ(pages(true), replaced) << c.name << ": " << c.text;
    }
}
