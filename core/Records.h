#pragma once
// Record types filled by the directory queries and shared by the whole
// program. Plain values; texts are Windows-1251 bytes. Integers never start
// undefined: ids that mean "none" start at -1, every other integer at 0.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CTextPair
{
public:
    CTextPair() = default;
    CTextPair(std::string a, std::string b) : first(std::move(a)), second(std::move(b)) {}
    std::string first;
    std::string second;
    bool operator==(const CTextPair&) const = default;
};

struct CIdText
{
    int32_t id = -1;
    std::string text;
};

struct WebAddress
{
    std::string http;
    std::string masked;
    std::string info;
};

struct WorkInterval
{
    int32_t day = 0;   // 1..7
    int32_t begin = 0; // minutes after midnight
    int32_t end = 0;
    int32_t type = 0; // 1 working, 2 lunch, 3 day off
};

struct DayHours
{
    std::string text;
    int32_t dayOff = 0;
    bool operator==(const DayHours&) const = default;
};

struct RubricRecord
{
    int32_t idr = -1;
    int32_t idParent = -1;
    std::string name;
    std::string alias;
    std::vector<RubricRecord> children;
};

struct ServiceRecord
{
    int32_t idService = -1;
    int32_t extraInt1 = 0; // not filled by the directory layer
    int32_t extraInt2 = 0;
    int32_t isOfficeContact = 0;
    bool hasArea = false;
    std::string name;
    std::string description;
    std::string extra;
    // contact block
    std::vector<WebAddress> sites;
    std::vector<CTextPair> emails;
    std::vector<CTextPair> phones;
    std::vector<CTextPair> faxes;
    std::vector<WorkInterval> workIntervals;
    std::map<int32_t, DayHours> dayHours;
};

// The office's own address record; the directory layer leaves it empty.
struct AddressRecord
{
    int32_t idAddress = -1;
    int32_t idStreet = -1;
    int32_t idCity = -1;
    int32_t idDistrict = -1;
    std::string street;
    std::string house;
};

struct OfficeRecord
{
    int32_t idOffice = -1;
    int32_t isMain = 0;
    int32_t idAddress = -1;
    int32_t ord = 0;
    std::string name;
    std::string info;
    std::string room;
    std::string addressText;
    std::string guid;
    std::string postIndex;
    AddressRecord address;
    std::string extra;
    std::vector<RubricRecord> rubrics;
    std::vector<ServiceRecord> services;
    // contact block
    std::vector<WebAddress> sites;
    std::vector<CTextPair> emails;
    std::vector<CTextPair> phones;
    std::vector<CTextPair> faxes;
    std::vector<WorkInterval> workIntervals;
    std::map<int32_t, DayHours> dayHours;
};

struct FirmCard
{
    int32_t idBranch = -1;
    int32_t idFirmGroup = -1;
    int32_t idCity = -1;
    int32_t idArticle = -1;
    std::string name;
    std::string info;
    std::string userNote;
    std::string keywords;
    std::string extra1;
    std::string extra2;
    std::string alias;
    std::string extra3;
    int32_t priority = 0;
    std::string bannerFile;
    // contact block of the main office
    std::vector<WebAddress> sites;
    std::vector<CTextPair> emails;
    std::vector<CTextPair> phones;
    std::vector<CTextPair> faxes;
    std::vector<WorkInterval> workIntervals;
    std::map<int32_t, DayHours> dayHours;
    std::vector<std::string> keywordList;
    std::vector<RubricRecord> rubrics;
    std::vector<ServiceRecord> services;
    std::vector<OfficeRecord> offices;
    std::set<std::string> officeGuids;
    int32_t numOffices = 0;
};

struct AddressInfo
{
    std::string title;
    std::string extra;
    std::string street;
    std::string house;
    std::string city;
    std::string district;
    std::string subdistrict;
    std::string postIndex;
    std::string streetTypeShort;
    std::string stopRoutes;
    std::vector<std::string> streetNames;
    std::vector<std::string> houseNames;
    int32_t levels = 0;
    int32_t objectType = 0;
    int32_t stopId = -1;
    std::string nearestStopName;
    int32_t nearestStopType = 0;
    int32_t nearestStopId = -1;
    std::string nearestStopGoid;
};

struct StopBrief
{
    int32_t id = -1;
    std::string goid;
    int32_t type = 0;
    std::string name;
};

struct RouteBrief
{
    int32_t id = -1;
    std::string goid;
    std::string name;
    int32_t type = 0;
    std::string typeName;
};

struct StopInfo
{
    int32_t id = -1;
    std::string goid;
    std::string name;
    int32_t type = 0;
    std::string typeName;
    std::string routesText;
    std::vector<RouteBrief> routes;
};

struct RouteInfo
{
    int32_t id = -1;
    std::string goid;
    std::string name;
    int32_t type = 0;
    std::string typeName;
    int32_t direction = 0;
    std::string stopsText;
    std::vector<StopBrief> forwardStops;
    std::vector<StopBrief> backwardStops;
};

struct FavoritesFolder
{
    int32_t id = -1;
    int32_t parentId = -1;
    std::string name;
    std::vector<FavoritesFolder> children;
    std::vector<FavoritesFolder>* ownerList = nullptr; // the vector holding this folder; not owned
};

// A banner of the city's slide show. The picture bytes are shared and never
// change: copies of the record share one buffer, freed with the last copy.
struct CityBanner
{
    int32_t idBranch = -1;
    std::shared_ptr<const std::string> picture;
    int32_t size = 0;
    int32_t idArticle = -1;
};

// Records of other subsystems, kept here so that the whole program shares them.
// One page of the info panel's history: the whole paged text, its caption,
// its item count and the page of it that was shown.
struct PageHistoryEntry
{
    std::string page;
    std::string title;
    int32_t itemCount = 0;
    int32_t pageIndex = 0;
};

struct InstalledDataset
{
    std::string displayName;
    std::string datasetId;
    std::string dataDate;
    std::string updatePackId;
};

struct UpdatePackInfo
{
    std::string description;
    std::string id;
    std::string version;
};
