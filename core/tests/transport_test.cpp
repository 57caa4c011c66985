/*
 * Tests the wrapper's public transport lookups (stops, routes and their directions) against the
 * city model. It then checks that the kept statements, the shared read and the kept place names
 * change no answer. LookupAnswers turns a fixed set of guid, stop and route queries into one text,
 * so runs under different switch settings compare as strings. OthersCanWrite probes from a second
 * connection whether this process still holds the file. LookupSwitches sets the three static
 * CDBWrapper switches for one scope and restores the previous values on destruction, so settings
 * do not leak between tests.
 */
#include "core/tests/city_fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <utility>

using fixture::City;

namespace
{
// Linear search by name. It throws on a missing name, so a test fails at once instead of holding a
// bad reference.
const democity::Route& RouteNamed(const std::string& name)
{
    for (const democity::Route& r : City().routes)
        if (r.name == name)
            return r;
    throw std::runtime_error("no route " + name);
}

// Keeps the order of the briefs, so comparisons also check stop order.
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
    // The loop overwrites stop, so it ends on the last forward stop that the backward direction
    // lacks.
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
    // The three route ids come back as two entries: both directions of route 1 form one.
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
        // For each route tried, the record carries direction 1 and the id of the backward
        // direction.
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
    // GetStopById fills the nearest-stop fields of the AddressInfo with the stop itself.
    EXPECT_EQ(info.nearestStopId, s.id);
    EXPECT_EQ(info.nearestStopGoid, s.goid);
    EXPECT_EQ(info.nearestStopName, s.name);
    EXPECT_FALSE(db.GetStopById(99999, info));

    // GetStopGoid reads a stop id from the string and writes the goid back into it, or empties it
    // on failure.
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
    // GetStopBrief fills the stop's fields but leaves typeName as the caller set it.
    EXPECT_EQ(brief.typeName, "kept");

    std::vector<StopBrief> stops;
    // Items that are empty or not numbers are dropped and 99999 finds nothing, leaving 3, 4, 5 in
    // list order.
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

namespace
{
// Everything the route page's lookups answer for a table of ids, each
// lookup's result and record in one text.
std::string LookupAnswers(CDBWrapper& db)
{
    const democity::CityModel& city = City();
    std::vector<std::string> guids = {"", "{}", "{00000000-0000-0000-0000-000000000000}", "not a guid"};
    // A step of size/7+1 is never zero and picks at most seven houses. Places and stops below are
    // sampled the same way.
    for (size_t i = 0; i < city.houses.size(); i += city.houses.size() / 7 + 1)
        guids.push_back(city.houses[i].guid);
    for (size_t i = 0; i < city.places.size(); i += city.places.size() / 4 + 1)
        guids.push_back(city.places[i].guid);
    // Without braces, in capitals: the lookups normalise it.
    std::string bare = city.places.back().guid.substr(1, city.places.back().guid.size() - 2);
    for (char& c : bare)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    guids.push_back(bare);
    std::vector<int> stopIds = {-1, 0, 99999};
    for (size_t i = 0; i < city.stops.size(); i += city.stops.size() / 5 + 1)
    {
        guids.push_back(city.stops[i].goid);
        stopIds.push_back(city.stops[i].id);
    }
    std::vector<int> routeIds = {-1, 0, 99999, city.routes[0].idForward, city.routes.back().idBackward};
    std::string out;
    // Each answer becomes one line: + or - for the result, then every field followed by a bar. A
    // change in any field therefore changes the text.
    auto add = [&](bool ok, std::initializer_list<std::string> fields)
    {
        out += ok ? "+" : "-";
        for (const std::string& f : fields)
            out += f + "|";
        out += "\n";
    };
    for (const std::string& g : guids)
        for (int stop : {-1, stopIds.back()})
        {
            AddressInfo a;
            const bool ok = db.GetAddressInfo(g, stop, a);
            std::string names;
            for (const std::string& n : a.streetNames)
                names += n + ";";
            for (const std::string& n : a.houseNames)
                names += n + ";";
            add(ok, {a.title, a.street, a.house, a.city, a.district, a.subdistrict, a.postIndex,
                     a.streetTypeShort, a.stopRoutes, names, std::to_string(a.levels),
                     std::to_string(a.objectType), std::to_string(a.stopId)});
        }
    for (int id : stopIds)
    {
        StopInfo s;
        const bool ok = db.GetStopBrief(id, s);
        add(ok, {std::to_string(s.id), s.name, std::to_string(s.type), s.goid});
        std::string text = std::to_string(id);
        add(db.GetStopGoid(text), {text});
    }
    for (int id : routeIds)
    {
        RouteBrief r;
        const bool ok = db.GetRouteById(id, r);
        add(ok, {std::to_string(r.id), r.name, std::to_string(r.type), r.goid, r.typeName});
    }
    return out;
}

// Whether another connection can take the database for writing now (no
// read of this process holds it).
bool OthersCanWrite(const std::string& path)
{
    sqlite3* other = nullptr;
    // Success of BEGIN EXCLUSIVE from a separate connection is taken to mean this process holds no
    // lock on the file.
    bool ok = sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok)
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    // Closed on every path, since a handle from sqlite3_open_v2 must be closed even when the open
    // fails.
    sqlite3_close(other);
    return ok;
}

struct LookupSwitches
{
    bool kept, shared, places;
    // std::exchange stores the new value and returns the old one, which the destructor puts back.
    LookupSwitches(bool k, bool s, bool p)
        : kept(std::exchange(CDBWrapper::keptLookupStatementsEnabled, k)),
          shared(std::exchange(CDBWrapper::sharedLookupReadEnabled, s)),
          places(std::exchange(CDBWrapper::placeNamesKeptEnabled, p))
    {
    }
    ~LookupSwitches()
    {
        CDBWrapper::keptLookupStatementsEnabled = kept;
        CDBWrapper::sharedLookupReadEnabled = shared;
        CDBWrapper::placeNamesKeptEnabled = places;
    }
};
} // namespace

TEST_F(CityTest, KeptAndSharedLookupsAnswerAsFreshOnes)
{
    db.PrepareCompletion(); // its reader holds the database while it reads
    std::string fresh;
    {
        // Reference answers are taken with all three switches off.
        LookupSwitches off(false, false, false);
        fresh = LookupAnswers(db);
    }
    ASSERT_NE(fresh.find("+"), std::string::npos);
    const bool combinations[][3] = {
        {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    // Each switch alone, then all three together.
    for (auto [kept, shared, places] : combinations)
    {
        LookupSwitches on(kept, shared, places);
        // Twice: the second round runs the kept statements again.
        for (int round = 0; round < 2; ++round)
        {
            db.BeginLookups();
            db.BeginLookups(); // nested pairs count as one
            EXPECT_EQ(LookupAnswers(db), fresh) << kept << shared << places << round;
            db.EndLookups();
            // The shared read holds the database until its last end.
            EXPECT_EQ(OthersCanWrite(fixture::CityDbPath()), !shared);
            // Answers stay the same while still inside the outer pair.
            EXPECT_EQ(LookupAnswers(db), fresh) << kept << shared << places << round;
            db.EndLookups();
            EXPECT_TRUE(OthersCanWrite(fixture::CityDbPath()));
            db.EndLookups(); // one end too many changes nothing
            EXPECT_TRUE(OthersCanWrite(fixture::CityDbPath()));
        }
        int32_t folder = 0;
        // A write through the wrapper must still succeed, with a positive folder id and no pending
        // query error. The folder name differs for each combination.
        EXPECT_TRUE(db.AddFavoritesFolder(
            0, "F" + std::to_string(kept) + std::to_string(shared) + std::to_string(places), folder));
        EXPECT_GT(folder, 0);
        EXPECT_EQ(db.TakeQueryError(), "");
    }
    // A connection closed inside a shared read opens again with none open.
    {
        LookupSwitches on(true, true, true);
        db.BeginLookups();
        EXPECT_EQ(LookupAnswers(db), fresh);
        db.Close();
        // Closing the connection releases the file even though the shared read was never ended.
        EXPECT_TRUE(OthersCanWrite(fixture::CityDbPath()));
        // This end arrives after the close, and the checks below must still pass.
        db.EndLookups();
        // SetUp is called by hand to open the connection again.
        SetUp();
        db.PrepareCompletion(); // its reader holds the database while it reads
        EXPECT_EQ(LookupAnswers(db), fresh);
        EXPECT_TRUE(OthersCanWrite(fixture::CityDbPath()));
    }
}
