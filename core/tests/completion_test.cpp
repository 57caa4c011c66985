/*
 * Checks the CDBWrapper completion searches and the rubric tree against the demo city that the
 * fixture opens as db. Each search takes a request holding the typed text and a rows vector, and
 * refills that vector with six-text rows. From the checks below, column 0 is the shown text, 1 a
 * type code, 2 the kind, 3 a label, 4 the id, and 5 is not empty. The tests cover which kinds are
 * found, their order, the cap on firms, texts that must give nothing, and how LabelAlikeRows
 * labels rows that read alike. The helpers at the end look up houses, streets and city names in
 * the fixture's model.
 */
#include "core/tests/city_fixture.h"

#include "tools/democity/Writers.h"

#include <algorithm>

using fixture::City;

namespace
{
// Collects column 2 of each row in order, so tests can compare the exact sequence of kinds. at()
// throws on a row with fewer than three texts.
std::vector<std::string> Kinds(const CompletionRows& rows)
{
    std::vector<std::string> k;
    for (const auto& r : rows)
        k.push_back(r.at(2));
    return k;
}

// True when any row has this kind in column 2 and this id in column 4. Other rows with the same
// kind or id do not matter.
bool HasRow(const CompletionRows& rows, const std::string& kind, const std::string& id)
{
    for (const auto& r : rows)
        if (r.at(2) == kind && r.at(4) == id)
            return true;
    return false;
}
} // namespace

TEST_F(CityTest, CompletionRowsHaveSixTextsAndOnlyThisCall)
{
    // The one-text stale row must be gone after the call, or the size check of 6 below fails. This
    // shows the search replaces rows rather than appending to them.
    CompletionRows rows{{"stale"}};
    db.SearchAddresses({"Садовая 1", rows});
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows)
    {
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[2], "дом");
        EXPECT_EQ(r[3], "");
        EXPECT_NE(r[0].find("Садовая"), std::string::npos);
        EXPECT_FALSE(r[5].empty());
    }
    const size_t first = rows.size();
    // Searching again into the filled vector must give the same count, so nothing is kept from the
    // first call.
    db.SearchAddresses({"Садовая 1", rows});
    EXPECT_EQ(rows.size(), first);
}

TEST_F(CityTest, PlacesNameEveryKindAndSkipTheUnrelatedCity)
{
    // Takes the first route whose type is 2, whose stop is expected with the "(Т)" kind. The demo
    // city is assumed to have such a route, since the iterator is dereferenced unchecked.
    const democity::Route& tramRoute = *std::find_if(City().routes.begin(), City().routes.end(),
                                                     [](const democity::Route& r) { return r.type == 2; });
    const democity::Stop& tram = *City().FindStop(tramRoute.forwardStops[0]);
    const democity::Stop& bus = City().stops[0];
    struct Case
    {
        std::string text, kind, id;
    } cases[] = {
        {"центральный", "район", fixture::AreaNamed("Центральный район").guid},
        {"ЦЕНТРАЛЬНЫЙ", "место", City().places[0].guid},
        {"западный", "округ", fixture::AreaNamed("Западный округ").guid},
        {"ольховка", "микрорайон", fixture::AreaNamed("микрорайон Ольховка").guid},
        {"университет", "метро", City().stops[0].goid},
        {tram.name, "остановка (Т)", tram.goid},
        {bus.name, "остановка (А)", bus.goid},
        {"садовая ул", "улица", City().streets[0].guid},
    };
    // The metro case names a station, not the first stop: find it.
    for (const democity::Stop& s : City().stops)
        if (s.type == 31 && s.name == "Университет")
            cases[4].id = s.goid;
    // Each case searches into a fresh vector and only needs its expected row among the results.
    // "ЦЕНТРАЛЬНЫЙ" in capitals must still find the place.
    for (const Case& c : cases)
    {
        CompletionRows rows;
        db.SearchPlaces({c.text, rows});
        EXPECT_TRUE(HasRow(rows, c.kind, c.id)) << c.text << " / " << c.kind;
    }
    CompletionRows rows;
    // Only the unrelated city has objects matching "нагорный", so any row here would mean that
    // city leaked into the results.
    db.SearchPlaces({"нагорный", rows});
    EXPECT_TRUE(rows.empty()); // district and place of the unrelated city
}

TEST_F(CityTest, StopsComeBeforeStationsBeforeHouses)
{
    CompletionRows rows;
    db.SearchStopsAndHouses({"Реч", rows}); // Речная (stops, houses), Речной вокзал (metro)
    const std::vector<std::string> kinds = Kinds(rows);
    // All three kinds must be present. With a kind missing, first() returns the end index and
    // last() returns 0, so the order checks would pass vacuously.
    ASSERT_TRUE(std::count(kinds.begin(), kinds.end(), "остановка") > 0);
    ASSERT_TRUE(std::count(kinds.begin(), kinds.end(), "метро") > 0);
    ASSERT_TRUE(std::count(kinds.begin(), kinds.end(), "дом") > 0);
    // One past the index of the last row of kind k, from the reverse iterator's base. For kinds
    // {остановка, остановка, метро, дом}, last("остановка") is 2 and first("метро") is 2, so 2 <=
    // 2 passes.
    auto last = [&](const char* k)
    { return std::find(kinds.rbegin(), kinds.rend(), k).base() - kinds.begin(); };
    auto first = [&](const char* k) { return std::find(kinds.begin(), kinds.end(), k) - kinds.begin(); };
    EXPECT_LE(last("остановка"), first("метро"));
    EXPECT_LE(last("метро"), first("дом"));
    for (const auto& r : rows)
    {
        if (r[2] == "метро")
        {
            // Metro rows carry type "31" in column 1, the stop type used to find the station
            // above. Ordinary stops carry 29 or 30.
            EXPECT_EQ(r[1], "31");
        }
        else if (r[2] == "остановка")
        {
            EXPECT_TRUE(r[1] == "29" || r[1] == "30");
        }
    }
}

TEST_F(CityTest, TransportFindsStopsAndRoutes)
{
    CompletionRows rows;
    db.SearchTransport({"Т1", rows});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "маршрут");
    EXPECT_EQ(rows[0][0], "Т1");
    // Reuses rows without clearing it, relying on each search to replace the vector.
    db.SearchTransport({"площадь поб", rows});
    EXPECT_EQ(Kinds(rows), std::vector<std::string>{"метро"});
    for (const char* other : {"101", "нагорная"}) // route and stops of the unrelated city
    {
        db.SearchTransport({other, rows});
        EXPECT_TRUE(rows.empty()) << other;
    }
    // Unlike the unrelated city, the related town's route is offered.
    db.SearchTransport({"55", rows}); // the related town's route
    EXPECT_EQ(Kinds(rows), std::vector<std::string>{"маршрут"});
}

TEST_F(CityTest, RubricsComeFirstAndFirmsAreCappedAtFifty)
{
    // A city three times the default, so that one letter matches well over 50 firms.
    const std::string path = fixture::TempDir() + "/city3.db3";
    std::string error;
    // BuildCity(1, 3) is written to a temporary file, and error explains a failed write.
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(democity::BuildCity(1, 3), path, error)) << error;
    CDBWrapper big;
    ASSERT_TRUE(big.Open(path, fixture::NewUserDb()));
    CompletionRows rows;
    // The single letter "а" must reach well over 50 firms in this bigger city.
    big.SearchRubricsAndFirms({"а", rows});
    size_t rubrics = 0, firms = 0;
    bool firmSeen = false;
    // Once a firm is seen, any later rubric fails, so all rubrics must come first.
    for (const auto& r : rows)
    {
        if (r[2] == "рубрика")
        {
            EXPECT_FALSE(firmSeen) << "a rubric after a firm";
            ++rubrics;
        }
        else
        {
            firmSeen = true;
            ++firms;
        }
    }
    EXPECT_GT(rubrics, 2u);
    // Exactly 50 firms shows the cap; fewer would mean the bigger city did not reach it.
    EXPECT_EQ(firms, 50u);
    big.Close();

    db.SearchRubricsAndFirms({"интернет-провайдеры", rows});
    EXPECT_TRUE(HasRow(rows, "рубрика", std::to_string(fixture::RubricNamed("Интернет-провайдеры").idr)));
    db.SearchRubricsAndFirms({"ромашка", rows});
    // The unrelated city's cafe of the same name is left out, so only the main city's firm with id
    // "1" remains.
    ASSERT_EQ(rows.size(), 1u); // the unrelated city's cafe is not offered
    EXPECT_EQ(rows[0][4], "1");
}

TEST_F(CityTest, BadCompletionTextsGiveNoRows)
{
    using Search = void (CDBWrapper::*)(CompletionRequest);
    // Pointers to members, so that each bad text below runs through all five searches.
    const std::pair<const char*, Search> searches[] = {
        {"addresses", &CDBWrapper::SearchAddresses},
        {"stops and houses", &CDBWrapper::SearchStopsAndHouses},
        {"places", &CDBWrapper::SearchPlaces},
        {"transport", &CDBWrapper::SearchTransport},
        {"rubrics and firms", &CDBWrapper::SearchRubricsAndFirms},
    };
    // Each text is empty, bare punctuation or a full-text operator. Rows start stale, so an empty
    // result also proves the vector was cleared.
    for (const char* text : {"\"", "\"\"\"", "AND", "(", "NEAR/2 x", "", "*"})
        for (const auto& [name, search] : searches)
        {
            CompletionRows rows{{"stale"}};
            (db.*search)({text, rows});
            EXPECT_TRUE(rows.empty()) << name << ": " << text;
        }
    // Quotes typed around or inside a word only separate words, like parentheses.
    for (const auto& [name, search] : searches)
    {
        CompletionRows plain;
        (db.*search)({"садовая", plain});
        // Quotes or a parenthesis around the word must give exactly the rows of the plain word.
        for (const char* text : {"\"садовая", "садовая\"", "\"садовая\"", "(садовая"})
        {
            CompletionRows rows;
            (db.*search)({text, rows});
            EXPECT_EQ(rows, plain) << name << ": " << text;
        }
    }
    CompletionRows firms;
    // An unmatched leading quote before two words still finds firms.
    db.SearchRubricsAndFirms({"\"кафе ромашка", firms});
    EXPECT_FALSE(firms.empty());
}

TEST_F(CityTest, RubricTreeOfTheCity)
{
    // The placeholder record must not survive, or the first top-level name would be empty.
    std::vector<RubricRecord> tree{RubricRecord{}};
    db.GetRubricTree(tree);
    std::vector<std::string> top;
    for (const RubricRecord& r : tree)
        top.push_back(r.name);
    // The top-level rubrics of the main city, in alphabetical order.
    EXPECT_EQ(top, (std::vector<std::string>{"Автосервис", "Кафе и рестораны", "Магазины", "Медицина",
                                             "Образование", "Пекарни", "Связь и интернет", "Строительство"}));
    ASSERT_EQ(tree[0].children.size(), 3u);
    EXPECT_EQ(tree[0].children[0].name, "Автозапчасти");
    EXPECT_EQ(tree[0].children[1].name, "Автомойки");
    EXPECT_EQ(tree[0].children[2].name, "Шиномонтаж");
    // A child's idParent equals its parent's idr.
    EXPECT_EQ(tree[0].children[0].idParent, tree[0].idr);
    EXPECT_TRUE(tree[4].children.empty());
    // Tags and the rubric hung under another city's rubric are not in the catalogue.
    std::function<void(const std::vector<RubricRecord>&)> walk = [&](const std::vector<RubricRecord>& v)
    {
        for (const RubricRecord& r : v)
        {
            EXPECT_NE(r.name, "Компьютерные сети");
            EXPECT_NE(r.name, "Прокат лодок");
            walk(r.children);
        }
    };
    walk(tree);
}

TEST(RubricTree, ACycleOfParentsEnds)
{
    std::vector<RubricRecord> flat(3);
    flat[0].idr = 1, flat[0].idParent = 0;
    flat[1].idr = 2, flat[1].idParent = 1;
    // Record 0 (1, parent 0) is the root, record 1 (2, parent 1) is its child, and record 2 (1,
    // parent 2) is the grandchild. The grandchild must stop the chain instead of repeating 2 below
    // it.
    flat[2].idr = 1, flat[2].idParent = 2; // 1 -> 2 -> 1 ...
    // Sorts by idParent, the order the chain test's input already has.
    std::sort(flat.begin(), flat.end(), [](const auto& a, const auto& b) { return a.idParent < b.idParent; });
    std::vector<RubricRecord> tree;
    CDBWrapper::BuildRubricTree(flat, 0, tree);
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 1u);
    ASSERT_EQ(tree[0].children[0].children.size(), 1u);
    EXPECT_TRUE(tree[0].children[0].children[0].children.empty());
}

TEST(RubricTree, ADeepChainOfParentsIsBuiltWithoutExhaustingTheStack)
{
    // A 200-deep chain must be built in full. The 200000-deep one must end short of full depth
    // rather than overflow the stack.
    for (int chain : {200, 200000})
    {
        std::vector<RubricRecord> flat(static_cast<size_t>(chain));
        for (int i = 0; i < chain; ++i)
            flat[size_t(i)].idr = i + 1, flat[size_t(i)].idParent = i;
        std::vector<RubricRecord> tree;
        CDBWrapper::BuildRubricTree(flat, 0, tree);
        size_t depth = 0;
        // Counts levels by following the first child down until a level is empty.
        for (const std::vector<RubricRecord>* level = &tree; !level->empty();
             level = &level->front().children)
            ++depth;
        if (chain == 200)
            EXPECT_EQ(depth, 200u); // a deep but sound catalogue is built whole
        else
            EXPECT_LT(depth, size_t(chain));
    }
}

namespace
{
// Dereferences the found house, so the address id must belong to a house of the demo city.
const democity::House& HouseOfAddress(int idAddress)
{
    const auto& houses = fixture::City().houses;
    return *std::find_if(houses.begin(), houses.end(),
                         [idAddress](const democity::House& h) { return h.idAddress == idAddress; });
}
const democity::Street& StreetOf(const democity::House& h)
{
    // Streets are indexed by streetId minus one, so street ids are 1-based positions in the list.
    return fixture::City().streets[size_t(h.streetId - 1)];
}
std::string CityName(int id)
{
    for (const democity::City& c : fixture::City().cities)
        if (c.id == id)
            return c.name;
    // An empty name for an id no city has.
    return "";
}
} // namespace

TEST_F(CityTest, RowsThatReadAlikeCarryWhatTellsThemApart)
{
    const democity::CityModel& city = fixture::City();
    // Two firms of one name whose main offices stand at different houses.
    const democity::Firm* twin[2] = {nullptr, nullptr};
    // Looks for the first pair of main-city firms sharing a name whose first offices are at
    // different addresses. Both loops stop once twin[0] is set.
    for (size_t i = 0; i < city.firms.size() && !twin[0]; ++i)
        for (size_t j = i + 1; j < city.firms.size() && !twin[0]; ++j)
            if (city.firms[i].name == city.firms[j].name && city.firms[i].cityId == 1 &&
                city.firms[j].cityId == 1 &&
                city.firms[i].offices[0].idAddress != city.firms[j].offices[0].idAddress)
                twin[0] = &city.firms[i], twin[1] = &city.firms[j];
    ASSERT_TRUE(twin[0]) << "the demo city has no two firms of one name";
    struct Expected
    {
        std::string id, label;
    };
    std::vector<Expected> firms;
    for (const democity::Firm* f : twin)
    {
        const democity::House& office = HouseOfAddress(f->offices[0].idAddress);
        // The expected label is the street name, a space and the house number of the main office.
        firms.push_back({std::to_string(f->id), StreetOf(office).name + " " + office.number});
    }
    CompletionRows rows;
    db.SearchRubricsAndFirms({twin[0]->name, rows});
    for (const Expected& e : firms)
    {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r[4] == e.id; });
        ASSERT_NE(row, rows.end()) << twin[0]->name;
        EXPECT_EQ((*row)[3], e.label) << (*row)[0];
    }

    // Every row that reads like no other keeps an empty label.
    using Search = void (CDBWrapper::*)(CompletionRequest);
    for (Search search : {&CDBWrapper::SearchAddresses, &CDBWrapper::SearchStopsAndHouses,
                          &CDBWrapper::SearchPlaces, &CDBWrapper::SearchRubricsAndFirms})
        for (const std::string& text : {std::string("садовая 1"), twin[0]->name, std::string("кафе")})
        {
            (db.*search)({text, rows});
            // A row whose text and kind appear in no other row must have an empty label. For
            // example, one "кафе" row of kind "рубрика" among firms keeps an empty label.
            for (const auto& r : rows)
                if (std::count_if(rows.begin(), rows.end(),
                                  [&](const auto& o) { return o[0] == r[0] && o[2] == r[2]; }) == 1)
                    EXPECT_EQ(r[3], "") << text << ": " << r[0];
        }

    // Places that read alike: their towns, or within one town their districts;
    // alike rows with nothing between them stay as they are.
    const democity::House *town[2] = {nullptr, nullptr}, *district[2] = {nullptr, nullptr};
    // The first house of city 1 and the first house of city 2.
    for (const democity::House& h : city.houses)
    {
        if (!town[0] && h.cityId == 1)
            town[0] = &h;
        if (!town[1] && h.cityId == 2)
            town[1] = &h;
    }
    // The first city-1 house in a district other than town[0]'s.
    for (const democity::House& h : city.houses)
        if (h.cityId == 1 && h.districtId != town[0]->districtId && !district[1])
            district[1] = &h;
    // district[0] reuses town[0], so both district houses lie in city 1.
    district[0] = town[0];
    ASSERT_TRUE(town[1] && district[1]);
    // Finds the district area matching both the house's district id and its city. It returns empty
    // when there is none.
    const auto districtName = [&](const democity::House& h)
    {
        for (const democity::Area& a : city.areas)
            if (a.type == democity::kDistrict && a.id == h.districtId && a.cityId == h.cityId)
                return a.name;
        return std::string();
    };
    // Each case lists guids for rows that all read "Дом", with the labels expected. "{unique}"
    // adds a "Другой дом" row, which reads unlike the others and keeps an empty label. The same
    // house twice, or unknown guids, give nothing to tell the rows apart, so their labels stay
    // empty.
    const struct
    {
        const char* name;
        std::vector<std::string> guids, labels;
    } cases[] = {
        {"two towns", {town[0]->guid, town[1]->guid, "{unique}"}, {CityName(1), CityName(2), ""}},
        {"two districts",
         {district[0]->guid, district[1]->guid},
         {districtName(*district[0]), districtName(*district[1])}},
        {"one house twice", {town[0]->guid, town[0]->guid}, {"", ""}},
        {"no such objects", {"{a}", "{b}"}, {"", ""}},
    };
    for (const auto& c : cases)
    {
        CompletionRows made;
        for (const std::string& guid : c.guids)
            made.push_back({guid == "{unique}" ? "Другой дом" : "Дом", "", "дом", "", guid, ""});
        // Fills column 3 of made in place.
        db.LabelAlikeRows(made);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i][3], c.labels[i]) << c.name << ", row " << i;
    }
}
