#pragma once
// The demo city: one synthetic, self-consistent city model from which every
// file of a dataset is written (directory database, map set, road graph,
// public-transport network). All writers read this one model, so an object id
// means the same object in every file.
//
// Naming. The dataset id (the file stem of every file of the dataset) is
// kDatasetId; the program finds the directory database as
// <program folder>/data/<id>.db3 (the program folder also has a link
// Data -> data) and the map set as <program folder>/data/<id>.map plus the
// files it lists. The user database is not part of a dataset: the program
// makes <machine-wide data folder>/user.db3 at start when it is missing.
//
// Coordinates. One map coordinate system for the whole dataset: x grows to
// the east, y grows to the north, both in metres, origin at the south-west
// corner of the main city's street grid. Every object with a place on the map
// carries its position (houses and places: a centre and a footprint; streets:
// a polyline of their centre line; stops: a point 8 m beside the centre line of
// their street, metro stations on the crossings).
//
// Ids. Map object ids ("guid" texts) are "{" lower-case GUID "}", made by
// MakeGuid from an object kind and a number, unique over the dataset:
//   - every map_address row (city, district, subdistrict, okrug, region,
//     subregion, street, house, stop object) has idAddress + guid; a house's
//     guid is the id of the drawn building, a street's guid the id of the
//     drawn street, a district's guid the id of the drawn area;
//   - a stop's goid is the id of its drawn stop object and Stop::id is its
//     dv_stops key; a route's goid is shared by both directions and its two
//     dv_routes keys are Route::idForward / Route::idBackward.
//
// Plugging in a writer. Each writer lives in its own file of tools/democity
// (map*.cpp, net*.cpp, ...) and has the signature of CityWriter. Declare it
// in Writers.h and add one line to the table in Writers.cpp; the program
// calls every writer of the table in order after building the model. A
// writer that needs more data adds fields to the structs below (keep them
// plain, fill them in CityBuilder.cpp from the seeded generator only, so the
// city stays deterministic) rather than keeping a second model.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace democity
{
inline constexpr const char* kDatasetId = "krasnobor";

struct Point
{
    double x = 0;
    double y = 0;
};

// map_address.type codes
enum AddressType : int
{
    kHouse = 4,
    kCity = 15,
    kStreet = 17,
    kSubdistrict = 18,
    kDistrict = 19,
    kRegion = 23,
    kSubregion = 24,
    kBusStop = 29,
    kTramStop = 30,
    kMetroStation = 31,
    kOkrug = 34,
};

struct City
{
    int id = 0;
    std::string name;
    int idAddress = 0; // its map_address row (type 15)
    std::string guid;
    int idRegion = 1;
    int idSubregion = 1;
    bool related = false; // listed in map_addr_relation of the main city
    bool isMain = false;  // db_info.MainCityId
    Point origin;         // south-west corner of its street grid
    double width = 0;     // extent of the grid (metres)
    double height = 0;
};

// A named area (district, subdistrict, okrug, region, subregion): a map_address
// row of its own type plus its rectangle on the map.
struct Area
{
    int id = 0; // id_district / id_subdistrict / id_okrug ...
    int cityId = 0;
    int type = 0; // AddressType
    std::string name;
    std::string alias;
    int idAddress = 0;
    std::string guid;
    Point min, max; // rectangle covered
};

struct StreetType
{
    int id = 0;
    std::string name;      // "улица"
    std::string shortname; // "ул."
};

struct Street
{
    int id = 0;
    int cityId = 0;
    int typeId = 0;
    std::string name;
    std::string alias;
    int idAddress = 0; // its map_address row (type 17)
    std::string guid;
    std::vector<Point> line; // centre line, at least two points
    double width = 12;       // carriageway width, metres
};

struct House
{
    int idAddress = 0; // map_address.id_address
    std::string guid;  // map object id of the building
    int cityId = 0;
    int streetId = 0;
    int districtId = 0;
    int subdistrictId = 0;
    int okrugId = 0;
    std::string number; // house_addr: "12", "12а", "14/2"
    int levels = 1;
    std::string postIndex;
    Point centre;
    std::vector<Point> outline; // closed footprint, counter-clockwise, last != first
};

// A named place that is not an address (a park, a square): fts_places.
struct Place
{
    int idAddress = 0;
    std::string guid;
    int cityId = 0;
    std::string name;
    std::string alias;
    Point centre;
    std::vector<Point> outline;
};

struct Stop
{
    int id = 0; // dv_stops.id
    int idAddress = 0;
    std::string goid;
    int cityId = 0;
    int type = kBusStop; // 29 bus, 30 tram, 31 metro
    std::string name;
    int streetId = 0; // street it stands on
    Point pos;
    std::vector<int> routeIds; // dv_routes ids (both directions of a route)
};

struct Route
{
    std::string goid; // shared by both directions
    int cityId = 0;
    int type = 0;                   // 0 bus, 1 trolleybus, 2 tram, 3 metro
    std::string name;               // "5", "Т2", "М1"
    int idForward = 0;              // dv_routes.id, direction 0
    int idBackward = 0;             // dv_routes.id, direction 1
    std::vector<int> forwardStops;  // dv_stops ids in travel order
    std::vector<int> backwardStops; // the way back
};

struct Rubric
{
    int idr = 0;
    int idParent = 0; // 0 = top rubric
    int cityId = 0;
    bool isTag = false;
    std::string name;
    std::string alias;
};

struct Interval
{
    int day = 1;   // 1..7
    int begin = 0; // minutes after midnight
    int end = 0;
    int type = 1; // 1 working, 2 lunch, 3 day off
};

struct Phone
{
    std::string digits; // db_phones.phone: digits only, as searched
    std::string shown;  // as shown ("+7 (495) 123-45-67"); may be empty
    bool fax = false;
    std::string comment;
};

struct WebSite
{
    std::string http, masked, info;
};

struct Email
{
    std::string email, info;
};

struct Service
{
    int id = 0;
    int idr = 0; // rubric (tag rubric for "Компьютерные сети")
    std::string name;
    std::string description;
    bool officeContacts = false; // its contacts are the office's own
    std::vector<Phone> phones;
    std::vector<WebSite> sites;
    std::vector<Email> emails;
    std::vector<Interval> intervals;
    std::vector<int> areaAddresses; // db_service_address: id_address of houses served
};

struct Office
{
    int id = 0;
    int idAddress = 0; // a House::idAddress (0 for none)
    std::string name;
    std::string room;
    std::string info;
    int ord = 0;
    bool main = false;
    std::vector<int> rubrics; // dbl_office idr, in order
    std::vector<Service> services;
};

struct Firm
{
    int id = 0; // id_branch
    int idFirmGroup = 0;
    int cityId = 0;
    std::string name;
    std::string alias;
    std::string keywords;       // "##"-separated
    std::string keywordsMerged; // shown on the card
    int priority = 0;
    std::string info;
    std::vector<Office> offices; // the first is the main office record
};

struct Banner
{
    int id = 0;
    int type = 0; // 0 card, 3 list, 5 city slide show
    int firmId = 0;
    std::string bytes; // a real GIF, PNG or JPEG picture
};

struct Article
{
    int id = 0;
    int firmId = 0;
    std::string bytes;
};

struct StartupBanner
{
    int id = 0;
    std::string picture;
    std::string article;
};

struct CityModel
{
    uint32_t seed = 1;
    int scale = 1;
    std::vector<City> cities; // [0] the main city
    std::vector<Area> areas;  // regions, subregions, districts, subdistricts, okrugs
    std::vector<StreetType> streetTypes;
    std::vector<Street> streets;
    std::vector<House> houses;
    std::vector<Place> places;
    std::vector<Stop> stops;
    std::vector<Route> routes;
    std::vector<Rubric> rubrics;
    std::vector<Firm> firms;
    std::vector<Banner> banners;
    std::vector<Article> articles;
    std::vector<StartupBanner> startupBanners;

    const City& MainCity() const { return cities.front(); }
    const City* FindCity(int id) const;
    const Street* FindStreet(int id) const;
    const House* FindHouse(int idAddress) const;
    const Stop* FindStop(int id) const;
};

// "{" + lower-case GUID + "}" for object number n of a kind (an AddressType or
// any other small number); distinct (kind, n) give distinct ids.
std::string MakeGuid(int kind, int n);

// Builds the whole city from a seed. scale 1 is the bundled demo city (a few
// hundred houses and firms); scale 200 has over 30,000 firms and 60,000
// addresses.
CityModel BuildCity(uint32_t seed, int scale);
} // namespace democity
