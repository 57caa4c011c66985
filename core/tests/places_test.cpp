/*
 * Tests the database wrapper's place lookups against the city model from the fixture. Each test
 * works out the expected answer by walking City() firms, offices, houses, streets and areas, then
 * compares it with what db returns. The checks cover office guids by firm and area, address cards
 * of houses, places and stops, object type codes, branch ids at five area levels, and a firm's
 * office list and service area. Several outputs are seeded with stale values first, to show
 * whether a call empties its output or adds to it.
 */
#include "core/tests/city_fixture.h"

#include <algorithm>

using fixture::City;
using fixture::FirmNamed;

namespace
{
// Firms with any office (main record included) at a house matching the predicate.
template <class Pred> std::set<int32_t> FirmsWhere(Pred pred)
{
    std::set<int32_t> ids;
    for (const democity::Firm& f : City().firms)
        for (const democity::Office& o : f.offices)
            if (const democity::House* h = City().FindHouse(o.idAddress); h && pred(*h))
                ids.insert(f.id);
    return ids;
}
} // namespace

TEST_F(CityTest, OfficeGuidsOfFirmsInAnArea)
{
    const democity::Firm& cafe = FirmNamed("Кафе Ромашка");
    const democity::Firm& pharmacy = FirmNamed("Аптека Здоровье");
    std::set<std::string> all;
    size_t branchOffices = 0;
    for (const democity::Firm* f : {&cafe, &pharmacy})
        for (const democity::Office& o : f->offices)
            if (!o.main)
            {
                all.insert(fixture::HouseOf(o.idAddress).guid);
                ++branchOffices;
            }
    std::set<std::string> ids{"stale"};
    // byAddress keeps its stale entry on purpose. The size check below holds only if
    // GetOfficeGuids empties the map before filling it.
    std::multimap<std::string, std::string> byAddress{{"stale", "0"}};
    ids.clear();
    // Firm ids are passed as text. An empty area list applies no area filter, so every branch
    // office of both firms is expected.
    EXPECT_TRUE(db.GetOfficeGuids({"1", "2"}, {}, ids, byAddress));
    EXPECT_EQ(ids, all);
    EXPECT_EQ(byAddress.size(), branchOffices); // the shared house twice, once per firm
    const std::string shared = fixture::HouseOf(cafe.offices[1].idAddress).guid;
    EXPECT_EQ(byAddress.count(shared), 2u);
    // ids is a set of house guids, so the shared house counts once there but twice in byAddress.
    // That makes ids strictly smaller than the branch office count.
    EXPECT_LT(ids.size(), branchOffices);

    const democity::Area& district = fixture::AreaNamed("Центральный район");
    std::set<std::string> inDistrict;
    for (const std::string& g : all)
        for (const democity::House& h : City().houses)
            if (h.guid == g && h.districtId == district.id)
                inDistrict.insert(g);
    ids.clear();
    // A district guid narrows the answer to branch houses inside that district, and inDistrict was
    // built the same way from the model.
    db.GetOfficeGuids({"1", "2"}, {district.guid}, ids, byAddress);
    EXPECT_EQ(ids, inDistrict);

    const std::string other = City().houses.back().guid;
    const std::string a = fixture::HouseOf(cafe.offices[2].idAddress).guid;
    ids.clear();
    // House guids work as areas too. The expected set shows that other, the model's last house,
    // holds no branch office of either firm, so it drops out.
    db.GetOfficeGuids({"1", "2"}, {a, shared, other}, ids, byAddress);
    EXPECT_EQ(ids, (std::set<std::string>{a, shared}));

    // Ids that are not integers never reach the statement.
    ids.clear();
    EXPECT_TRUE(db.GetOfficeGuids({"1) OR (1=1", "x", "2"}, {}, ids, byAddress));
    // The map's values are firm ids. Only "2" is an integer in the list, so every entry must
    // belong to firm 2, while the call still reports success.
    for (const auto& [guid, firm] : byAddress)
        EXPECT_EQ(firm, "2");
}

TEST_F(CityTest, AddressCardsOfHousesPlacesAndStops)
{
    const democity::House& h = fixture::HouseOf(FirmNamed("Книжный дом Глобус").offices[1].idAddress);
    const democity::Street& s = *City().FindStreet(h.streetId);
    AddressInfo info;
    ASSERT_TRUE(db.GetAddressInfo(h.guid, -1, info));
    // The card of a house carries type 4, the same code GetObjectType gives for a house in the
    // next test.
    EXPECT_EQ(info.objectType, 4);
    EXPECT_EQ(info.street, s.name);
    EXPECT_EQ(info.house, h.number);
    EXPECT_EQ(info.city, "Краснобор");
    EXPECT_EQ(info.levels, h.levels);
    EXPECT_EQ(info.postIndex, h.postIndex);
    // streetTypes is indexed from zero and typeId is taken as one-based, hence the minus one.
    EXPECT_EQ(info.streetTypeShort, City().streetTypes[size_t(s.typeId - 1)].shortname);
    EXPECT_FALSE(info.district.empty());
    EXPECT_FALSE(info.subdistrict.empty());

    const democity::Place& park = City().places[0];
    AddressInfo place;
    ASSERT_TRUE(db.GetAddressInfo(park.guid, -1, place));
    EXPECT_EQ(place.objectType, 27);
    EXPECT_EQ(place.title, park.name);
    // A place has no street of its own, so its name fills both title and street.
    EXPECT_EQ(place.street, park.name);
    // AddressExists answers true for the house but false for the place, even though GetAddressInfo
    // finds both.
    EXPECT_FALSE(db.AddressExists(park.guid));
    EXPECT_TRUE(db.AddressExists(h.guid));

    const democity::Stop& stop = City().stops[3];
    AddressInfo byGoid;
    ASSERT_TRUE(db.GetAddressInfo(stop.goid, 99999, byGoid)); // no such stop id: found by its object id
    EXPECT_EQ(byGoid.title, stop.name);
    EXPECT_EQ(byGoid.objectType, stop.type);
    EXPECT_EQ(byGoid.stopId, stop.id);
    AddressInfo byId;
    // The stop is resolved by its id: stopId matches the stop even though the guid passed is the
    // park's.
    ASSERT_TRUE(db.GetStopAddressInfo(park.guid, stop.id, byId));
    EXPECT_EQ(byId.stopId, stop.id);

    AddressInfo none;
    EXPECT_FALSE(db.GetAddressInfo("", -1, none));
    EXPECT_FALSE(db.GetAddressInfo("{00000000-0000-0000-0000-000000000000}", -1, none));
}

TEST_F(CityTest, ObjectTypesAndStreetAddresses)
{
    const democity::House& h = City().houses[5];
    EXPECT_EQ(db.GetObjectType(h.guid), 4);
    EXPECT_EQ(db.GetObjectType(City().streets[0].guid), 17);
    EXPECT_EQ(db.GetObjectType(City().stops.back().goid), City().stops.back().type);
    EXPECT_EQ(db.GetObjectType(fixture::AreaNamed("Западный округ").guid), 34);
    // An unknown guid gives type 0 rather than an error.
    EXPECT_EQ(db.GetObjectType("{nothing}"), 0);

    std::vector<std::string> guids;
    EXPECT_TRUE(db.GetStreetAddressGuids(h.guid, guids));
    ASSERT_FALSE(guids.empty());
    EXPECT_EQ(guids[0], h.guid);
    // The list starts with the house itself and holds it twice.
    EXPECT_EQ(std::count(guids.begin(), guids.end(), h.guid), 2);
    size_t onStreet = 0;
    for (const democity::House& x : City().houses)
        onStreet += x.streetId == h.streetId;
    EXPECT_GE(guids.size(), onStreet + 2); // plus the street itself and its stops
}

TEST_F(CityTest, FirmIdsByArea)
{
    const democity::Firm& cafe = FirmNamed("Кафе Ромашка");
    const democity::House& shared = fixture::HouseOf(cafe.offices[1].idAddress);
    // Each case pairs a CDBWrapper member pointer with the guid it is given and the firm ids the
    // model predicts. The district and okrug predicates count only houses of city 1.
    struct Case
    {
        const char* what;
        bool (CDBWrapper::*query)(std::string, std::set<int32_t>&);
        std::string guid;
        std::set<int32_t> expected;
    } cases[] = {
        {"address", &CDBWrapper::GetBranchIdsAtAddress, shared.guid,
         FirmsWhere([&](const democity::House& x) { return x.idAddress == shared.idAddress; })},
        {"street", &CDBWrapper::GetBranchIdsOnStreet, shared.guid,
         FirmsWhere([&](const democity::House& x) { return x.streetId == shared.streetId; })},
        {"subdistrict", &CDBWrapper::GetBranchIdsInSubdistrict, shared.guid,
         FirmsWhere([&](const democity::House& x) { return x.subdistrictId == shared.subdistrictId; })},
        {"district", &CDBWrapper::GetBranchIdsInDistrict, fixture::AreaNamed("Северный район").guid,
         FirmsWhere([&](const democity::House& x)
                    { return x.cityId == 1 && x.districtId == fixture::AreaNamed("Северный район").id; })},
        {"okrug", &CDBWrapper::GetBranchIdsInOkrug, fixture::AreaNamed("Восточный округ").guid,
         FirmsWhere([&](const democity::House& x)
                    { return x.cityId == 1 && x.okrugId == fixture::AreaNamed("Восточный округ").id; })},
    };
    for (const Case& c : cases)
    {
        std::set<int32_t> got{-5}; // the set is added to, not emptied
        EXPECT_TRUE((db.*c.query)(c.guid, got)) << c.what;
        std::set<int32_t> expected = c.expected;
        expected.insert(-5);
        EXPECT_EQ(got, expected) << c.what;
        // More than one element means at least one real firm id besides the -5 seed, so an empty
        // answer cannot pass.
        EXPECT_GT(got.size(), 1u) << c.what;
    }
    // These five take the id as it is: without braces it names nothing.
    std::set<int32_t> bare;
    // Drops the first and last characters, the braces, leaving the bare guid.
    db.GetBranchIdsAtAddress(shared.guid.substr(1, shared.guid.size() - 2), bare);
    EXPECT_TRUE(bare.empty());
}

TEST_F(CityTest, OfficeAddressListAndServiceArea)
{
    const democity::Firm& cafe = FirmNamed("Кафе Ромашка");
    // The stale entry shows, by the size check below, that the call replaces the list's contents
    // rather than appending.
    std::vector<CIdText> list{{9, "stale"}};
    EXPECT_TRUE(db.GetOfficeAddressList(cafe.id, true, list));
    ASSERT_EQ(list.size(), cafe.offices.size()); // the whole-firm entry replaces the main office
    EXPECT_EQ(list[0].id, 0);
    EXPECT_EQ(list[0].text, "Ко всей организации");
    const democity::House& h = fixture::HouseOf(cafe.offices[1].idAddress);
    EXPECT_EQ(list[1].id, cafe.offices[1].id);
    // An office's text is its street name, a comma and a space, then the house number.
    EXPECT_EQ(list[1].text, City().FindStreet(h.streetId)->name + ", " + h.number);
    EXPECT_TRUE(db.GetOfficeAddressList(cafe.id, false, list));
    // Without the whole-firm entry the main office is left out too, one fewer than the offices.
    EXPECT_EQ(list.size(), cafe.offices.size() - 1);

    const democity::Service& net = FirmNamed("Сеть Плюс").offices[0].services[1];
    std::vector<std::string> guids;
    EXPECT_TRUE(db.GetServiceAreaGuids(net.id, guids));
    EXPECT_EQ(guids.size(), net.areaAddresses.size());
    // Guids come back in the order of the service's area addresses.
    EXPECT_EQ(guids[0], fixture::HouseOf(net.areaAddresses[0]).guid);

    FirmCard card;
    ASSERT_TRUE(db.GetBranchInfo(FirmNamed("Сеть Плюс").id, card, ""));
    ASSERT_EQ(card.services.size(), 2u);
    EXPECT_TRUE(card.services[1].hasArea);
}
