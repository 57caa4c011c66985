#pragma once
// The directory database: one SQLite connection to a city dataset's database,
// opened read-only, with the user's own database (favourites, notes) attached
// read-write as db_user; every statement names the user's tables with that
// schema, so that tables of those names in a city database are never used. Texts
// in and out are Windows-1251 bytes, as the databases store them. Queries
// append to the caller's containers; a failed statement yields fewer or no
// records and is never reported in words.
#include "core/Records.h"
#include "platform/base/process.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
namespace completion
{
struct Indexes;
class Reader;
class RowWriter;
} // namespace completion

// Completion rows: six texts per row (shown name, alias, kind, empty, object id, extra).
using CompletionRows = std::vector<std::vector<std::string>>;
using CompletionRequest = std::pair<std::string, CompletionRows&>;

class CDBWrapper
{
public:
    // Receives the one message the directory layer shows (text, caption).
    using Notifier = std::function<void(const std::string& text, const std::string& caption)>;

    CDBWrapper();
    ~CDBWrapper();
    CDBWrapper(const CDBWrapper&) = delete;
    CDBWrapper& operator=(const CDBWrapper&) = delete;

    // Where the message goes; by default it is written to standard error
    // until the UI installs its message box.
    static void SetNotifier(Notifier notifier);
    // Sets the page cache of a connection to a city database as Open does: the
    // size of the file, kept between 32 MB and 256 MB.
    static void SizePageCache(sqlite3* db);

    enum class OpenFailure
    {
        None,
        Missing, // no file, or not one SQLite can open
        Damaged, // not a database (no db_info: a 0-byte file too), or its structure check failed
    };
    // False for a missing, unreadable or damaged city database; OpenError
    // then says which. checked: what CheckCityDatabase said of the file a
    // moment before (off the GUI thread), so that its structure is not
    // checked again: None opens it, Damaged refuses it, Missing checks.
    bool Open(std::string cityDbPath, std::string userDbPath, OpenFailure checked = OpenFailure::Missing);
    OpenFailure OpenError() const { return m_openError; }
    // What Open would say of a city database, without opening it as a dataset.
    static OpenFailure CheckCityDatabase(const std::string& cityDbPath);
    void Close();
    // The first SQLite failure of a directory statement since the last call
    // (empty when there was none): a search that failed is no empty result.
    std::string TakeQueryError();
    bool ReadDbInfo();
    bool ReadMetroFlag();
    void EmptyFolder(std::string folder);
    std::vector<CityBanner>& GetCityBanners() { return m_cityBanners; }

    bool IsOpen() const { return m_isOpen; }
    int32_t GetMainCityId() const { return m_mainCityId; }
    const std::string& GetMainCityName() const { return m_mainCityName; }
    bool HasMetro() const { return m_hasMetro; }

    // Firm lists. A non-empty firm-id set keeps only the firms whose id is in it.
    bool GetBannerFirms(std::vector<FirmCard>& out);
    bool GetNewBuildingFirms(std::vector<FirmCard>& out);
    bool GetNetworkProviderFirms(std::vector<FirmCard>& out);
    bool GetBranchById(int32_t idBranch, std::vector<FirmCard>& out);
    bool GetBranchByIdWithOffices(int32_t idBranch, std::set<std::string> offices,
                                  std::vector<FirmCard>& out);
    bool GetBranchesByRubric(int32_t idr, std::set<int32_t> firmIds, std::vector<FirmCard>& out);
    bool GetBranchesByRubricWithOffices(int32_t idr, std::set<std::string> offices,
                                        std::vector<FirmCard>& out);
    bool SearchBranchesByName(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out);
    bool SearchBranchesByInfo(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out);
    bool SearchBranchesByNameWithOffices(std::string text, std::set<std::string> offices,
                                         std::vector<FirmCard>& out);
    bool SearchBranchesByInfoWithOffices(std::string text, std::set<std::string> offices,
                                         std::vector<FirmCard>& out);
    bool FindBranchesByRubricName(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out);
    bool FindBranchesByRubricNameWithOffices(std::string text, std::set<std::string> offices,
                                             std::vector<FirmCard>& out);
    bool SearchBranchesByTag(std::string text, std::set<int32_t> firmIds, std::vector<FirmCard>& out);
    bool GetBranchesByKeyword(std::string text, std::vector<FirmCard>& out);
    bool GetFavoriteBranches(int32_t folderId, std::vector<FirmCard>& out);
    bool GetBranchesAtAddress(std::string guid, std::vector<FirmCard>& out);
    bool GetBranchesOnStreet(std::string guid, std::deque<FirmCard>& out);
    bool GetNetworkProvidersAtAddress(std::string guid, std::vector<FirmCard>& out);
    bool GetNetworkProvidersOnStreet(std::string guid, std::deque<FirmCard>& out);

    // Firm details.
    bool GetBranchInfo(int32_t idBranch, FirmCard& card, std::string addressFilter);
    bool GetOffices(FirmCard& card, std::string addressFilter);
    bool GetOfficeServices(OfficeRecord& office);
    bool GetServiceContacts(ServiceRecord& service, OfficeRecord& office);
    bool GetOfficeRubrics(OfficeRecord& office);
    bool BranchHasOfficeGuid(int32_t idBranch, std::string guid);
    static std::string FormatMinutes(int minutes);
    static void JoinMidnightIntervals(std::vector<std::pair<int, int>>& intervals);
    static void TextToHtmlBreaks(std::string& text);

    // Places, areas and addresses.
    bool GetOfficeGuids(const std::set<std::string>& firmIds, const std::set<std::string>& area,
                        std::set<std::string>& addressIds,
                        std::multimap<std::string, std::string>& firmByAddress);
    bool GetAddressInfo(std::string guid, int32_t stopId, AddressInfo& info);
    bool AddressExists(std::string guid);
    bool GetPlaceInfo(std::string guid, AddressInfo& info);
    bool GetStopAddressInfo(std::string guid, int32_t stopId, AddressInfo& info);
    bool GetStopAddressInfoByGoid(std::string guid, AddressInfo& info);
    bool GetOfficeAddressList(int32_t idBranch, bool withWholeFirm, std::vector<CIdText>& out);
    bool GetBranchIdsAtAddress(std::string guid, std::set<int32_t>& out);
    bool GetBranchIdsOnStreet(std::string guid, std::set<int32_t>& out);
    bool GetBranchIdsInSubdistrict(std::string guid, std::set<int32_t>& out);
    bool GetBranchIdsInDistrict(std::string guid, std::set<int32_t>& out);
    bool GetBranchIdsInOkrug(std::string guid, std::set<int32_t>& out);
    bool GetServiceAreaGuids(int32_t idService, std::vector<std::string>& out);
    int32_t GetObjectType(std::string guid);
    bool GetStreetAddressGuids(std::string guid, std::vector<std::string>& out);

    // Favourites and notes (user database).
    bool GetFavoritesFolders(int32_t parentId, std::vector<FavoritesFolder>& out);
    bool AddFavoritesFolder(int32_t parentId, std::string name, int32_t& newId);
    bool RenameFavoritesFolder(int32_t folderId, std::string name);
    bool DeleteFavoritesFolder(int32_t folderId);
    bool AddToFavorites(int32_t idBranch, std::string name, int32_t folderId);
    bool RemoveFromFavorites(int32_t idBranch, int32_t folderId);
    // Whether any favourites folder holds the firm; the firms any folder holds.
    bool IsFavoriteBranch(int32_t idBranch);
    bool GetFavoriteBranchIds(std::set<int32_t>& out);
    bool GetUserFirmInfo(int32_t idBranch, std::string& note);
    bool SetUserFirmInfo(int32_t idBranch, std::string note);

    // Rubric catalogue.
    void GetRubricTree(std::vector<RubricRecord>& out);
    static void BuildRubricTree(const std::vector<RubricRecord>& flat, int32_t parentId,
                                std::vector<RubricRecord>& out);

    // Public transport.
    bool GetStopById(int32_t stopId, AddressInfo& info);
    bool GetStopGoid(std::string& idText);
    bool GetStopBrief(int32_t stopId, StopInfo& stop);
    bool GetStopByGoid(std::string goid, std::vector<StopInfo>& out);
    bool GetStopWithRoutes(int32_t stopId, std::vector<StopInfo>& out);
    bool GetRouteById(int32_t routeId, RouteBrief& route);
    bool GetRouteDirections(std::string goid, RouteInfo& route);
    bool GetStopsByIdList(std::string ids, std::vector<StopBrief>& out);
    bool GetRoutesByIdList(std::string ids, std::vector<RouteBrief>& out);

    // Banners and articles.
    std::string WriteBannerFile(const std::string& bytes, int32_t idBranch, std::string kind);
    void LoadCityBanners();
    void ExtractArticle(int32_t idArticle);
    std::string GetArticleData(int32_t idArticle);
    void GetStartupBanners(std::list<CTextPair>& out);

    // Completion searches: the text and the caller's rows, emptied first.
    void SearchAddresses(CompletionRequest request);
    void SearchStopsAndHouses(CompletionRequest request);
    void SearchPlaces(CompletionRequest request);
    void SearchTransport(CompletionRequest request);
    void SearchRubricsAndFirms(CompletionRequest request);
    // Rows that would read alike (same shown name, kind and label) get in
    // column 3 what tells them apart: a firm its main office's address, a
    // place its city, or within one city its district.
    void LabelAlikeRows(CompletionRows& rows);
    // The address and firm completions read their tables' rows once per open
    // city and then sort by rank instead of in SQL; off: every keystroke runs
    // the whole query (the earlier path, same rows in the same order).
    static bool completionIndexEnabled;
    // A firm list reads its rows into a table the thread keeps and then makes
    // each card once, into room reserved for all of them; off: each card is
    // appended as its row comes, and the growing list moves every card it
    // holds each time it grows (a large city's list also takes fresh memory,
    // page by page, on every search).
    static bool listCardsOnceEnabled;
    // The lookups of one record (an address, a stop, a route) keep their
    // statements prepared between uses, reset; off: each use prepares its own
    // (the earlier path, the same records).
    static bool keptLookupStatementsEnabled;
    // Lookups made between BeginLookups and EndLookups (nested pairs count as
    // one) share one read of the database, one lock and one snapshot, unless a
    // transaction is open already; off: each lookup reads on its own (the
    // earlier path, the same records).
    static bool sharedLookupReadEnabled;
    // The start page's firms read from the list banners (true) or from the
    // city's firms (TARVIX_BANNER_FIRMS_BY_CITY, the earlier query); the same
    // rows either way, in another order.
    static bool bannerFirmsFromBanners;
    // The places' names (a table searched only by a scan) are read once per
    // open city and kept by guid; off: every lookup scans the table (the
    // earlier path, the same records).
    static bool placeNamesKeptEnabled;
    void BeginLookups();
    void EndLookups();
    // Open starts reading those rows on a thread of its own; until they are
    // read the searches run their queries. This waits for them.
    void PrepareCompletion();
    // Memory the read rows hold, in bytes.
    size_t CompletionIndexBytes() const;

    // Wraps an id given without braces as "{" + lower-case id + "}".
    static std::string GuidNormalization(const std::string& guid);

    std::string m_bannerDir;
    std::string m_articleDir;
    std::map<int32_t, std::string> m_listBannerFiles;
    std::set<int32_t> m_extractedArticles;
    // Article viewers started by the info panel; ended through the handle that
    // started them, never through a process id that may have been reused.
    std::map<int32_t, std::unique_ptr<process::CProcess>> m_articleViewers;

private:
    class Statement;
    void SaveBannerToFile(Statement& st, int column, FirmCard& card, int32_t idBranch,
                          const std::string& kind);
    std::string CityFilter(std::string sql) const;
    enum class ListShape
    {
        Plain,       // banner, id, name, note
        WithOffices, // banner, id, name, office_guids, note
        Network,     // banner, id, name, priority, note
    };
    struct ListOptions
    {
        ListShape shape = ListShape::Plain;
        const std::set<int32_t>* firmIds = nullptr;     // keep only these when not empty
        const std::set<std::string>* offices = nullptr; // office filter of the WithOffices queries
        std::string kind = "b";                         // banner file kind
        bool skipNullFirm = false;
        bool skipNullName = false;
    };
    // Runs a firm list statement and appends its cards; returns how many.
    template <class Out>
    int RunFirmList(const std::string& sql, const std::function<void(Statement&)>& bind,
                    const ListOptions& options, Out& out);

    // The searches run the same few long statements on every keystroke or
    // click: they are prepared once and kept here, reset, between calls.
    std::map<std::string, sqlite3_stmt*> m_searchStatements;
    void FinalizeSearchStatements();
    std::unique_ptr<completion::Indexes> m_completion;
    std::unique_ptr<completion::Reader> m_completionReader;
    completion::Indexes* Completion();
    void StartReadingCompletion();
    void SearchAddressesByRank(const std::string& pattern, completion::RowWriter& rows);

    int32_t m_mainCityId = 0;
    sqlite3* m_sqlite = nullptr;
    std::string m_dbPath;
    std::string m_userDbPath;
    bool m_isOpen = false;
    OpenFailure m_openError = OpenFailure::None;
    std::string m_queryError;
    std::map<std::string, std::string> m_placeNames; // guid: name
    bool m_placeNamesRead = false;
    const std::map<std::string, std::string>& PlaceNames();
    int m_lookupDepth = 0;
    bool m_lookupReadOpen = false; // BeginLookups began a transaction
    void NoteQueryError(sqlite3* db);
    std::string m_mainCityName;
    bool m_hasMetro = false;
    std::vector<CityBanner> m_cityBanners;
};
