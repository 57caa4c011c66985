#include "core/tests/city_fixture.h"

#include <algorithm>

using fixture::City;

namespace
{
const democity::Route& RouteNamed(const std::string& name)
{
    for (const democity::Route& r : City().routes)
        if (r.name == name)
            return r;
    throw std::runtime_error("no route " + name);
}

std::vector<int> StopIds(const std::vector<StopBrief>& v)
{
    std::vector<int> ids;
    for (const StopBrief& s : v)
        ids.push_back(s.id);
    return ids;
}
} // namespace

TEST_F(CityTest, StopRoutesGroupTheDirectionsOfARoute)
{
    // A stop that the express serves only on its way out: three route ids,
    // two of them the directions of route 1.
    const democity::Route& express = RouteNamed("1к");
    const democity::Stop* stop = nullptr;
    for (int id : express.forwardStops)
        if (std::count(express.backwardStops.begin(), express.backwardStops.end(), id) == 0)
            stop = City().FindStop(id);
    ASSERT_NE(stop, nullptr);
    ASSERT_EQ(stop->routeIds.size(), 3u);

    std::vector<StopInfo> out;
    EXPECT_TRUE(db.GetStopWithRoutes(stop->id, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, stop->name);
    EXPECT_EQ(out[0].typeName, "Автобус");
    ASSERT_EQ(out[0].routes.size(), 2u);
    std::set<std::string> names{out[0].routes[0].name, out[0].routes[1].name};
    EXPECT_EQ(names, (std::set<std::string>{"1", "1к"}));
    EXPECT_EQ(out[0].routes[0].typeName, "Автобус");

    std::vector<StopInfo> byGoid;
    EXPECT_TRUE(db.GetStopByGoid(stop->goid, byGoid));
    ASSERT_EQ(byGoid.size(), 1u);
    EXPECT_EQ(byGoid[0].id, stop->id);
}

TEST_F(CityTest, RouteDirectionsListEveryStopInOrder)
{
    for (const char* name : {"1к", "7", "М1"})
    {
        const democity::Route& r = RouteNamed(name);
        RouteInfo info;
        EXPECT_TRUE(db.GetRouteDirections(r.goid, info));
        EXPECT_EQ(StopIds(info.forwardStops), r.forwardStops) << name;
        EXPECT_EQ(StopIds(info.backwardStops), r.backwardStops) << name;
        EXPECT_EQ(info.goid, r.goid);
        EXPECT_EQ(info.direction, 1);
        EXPECT_EQ(info.id, r.idBackward);
    }
}

TEST_F(CityTest, MetroIsNamedOnlyWhereItShouldBe)
{
    const democity::Route& metro = RouteNamed("М1");
    const democity::Stop& station = *City().FindStop(metro.forwardStops[0]);
    std::vector<StopInfo> out;
    db.GetStopWithRoutes(station.id, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].typeName, "Метро");
    ASSERT_EQ(out[0].routes.size(), 1u);
    EXPECT_EQ(out[0].routes[0].typeName, ""); // a stop's route list names types 0 to 2 only
    RouteBrief brief;
    EXPECT_TRUE(db.GetRouteById(metro.idForward, brief));
    EXPECT_EQ(brief.typeName, "Метро");
    EXPECT_EQ(brief.name, "М1");
    RouteBrief tram;
    db.GetRouteById(RouteNamed("7").idForward, tram);
    EXPECT_EQ(tram.typeName, "Трамвай");
    RouteBrief trolley;
    db.GetRouteById(RouteNamed("Т1").idBackward, trolley);
    EXPECT_EQ(trolley.typeName, "Троллейбус");
}

TEST_F(CityTest, StopLookupsAndDamagedIdLists)
{
    const democity::Stop& s = City().stops[0];
    AddressInfo info;
    EXPECT_TRUE(db.GetStopById(s.id, info));
    EXPECT_EQ(info.nearestStopId, s.id);
    EXPECT_EQ(info.nearestStopGoid, s.goid);
    EXPECT_EQ(info.nearestStopName, s.name);
    EXPECT_FALSE(db.GetStopById(99999, info));

    std::string id = std::to_string(s.id);
    EXPECT_TRUE(db.GetStopGoid(id));
    EXPECT_EQ(id, s.goid);
    for (std::string bad : {"99999", "abc", "", "1; DROP TABLE dv_stops"})
    {
        EXPECT_FALSE(db.GetStopGoid(bad));
        EXPECT_EQ(bad, "");
    }

    StopInfo brief;
    brief.typeName = "kept";
    EXPECT_TRUE(db.GetStopBrief(s.id, brief));
    EXPECT_EQ(brief.goid, s.goid);
    EXPECT_EQ(brief.typeName, "kept");

    std::vector<StopBrief> stops;
    EXPECT_TRUE(db.GetStopsByIdList("3,x,,4, 99999,5", stops));
    EXPECT_EQ(StopIds(stops), (std::vector<int>{3, 4, 5}));

    std::vector<RouteBrief> routes;
    EXPECT_TRUE(db.GetRoutesByIdList("", routes));
    EXPECT_TRUE(routes.empty());
    // Text of a damaged dataset never reaches the statement as SQL.
    EXPECT_TRUE(db.GetRoutesByIdList("1) OR (1=1", routes));
    EXPECT_TRUE(routes.empty());
    EXPECT_TRUE(db.GetRoutesByIdList("1,2,x", routes));
    EXPECT_EQ(routes.size(), 1u); // both directions of route 1
}
