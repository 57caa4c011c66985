#pragma once
// Composes the info panel's pages from the templates: firm lists with their
// collapsed cards, the expanded card with offices, contacts, services and
// working time, the special pages, and the route and stop pages. It reads the
// directory through CDBWrapper, the time through a clock, the page size
// through the settings, and writes text; it keeps no state of its own.
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Records.h"
#include "infopanel/PagedText.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/pathtext.h"

class CDBWrapper;

namespace infopanel
{
// List modes: which toolbar the cards carry.
enum ListMode
{
    kListSearch = 0,
    kListNetworks = 1,
    kListNewBuildings = 2,
    kListFavorites = 4,
    kListExtern = 100,
};

// Office activity status.
enum ActivityStatus
{
    kOpen = 1,
    kLunch = 2,
    kClosed = 3,
};

constexpr int kDefaultItemsPerPage = 10;

// Marks the note button active: "but_info" becomes "but_info but_info_act" in
// class attributes only.
void MarkNoteButtonActive(std::string& html);
// The same for the star of a firm that a favourites folder holds.
void MarkFavoriteButtonActive(std::string& html);

class PageComposer
{
public:
    using Clock = std::function<std::tm()>; // local date and time
    using PageSize = std::function<int()>;  // cards per page

    PageComposer(const InfoPanelTemplateMap& templates, CDBWrapper* db, std::string programDir);
    void SetDb(CDBWrapper* db) { db_ = db; }
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    void SetPageSize(PageSize size) { pageSize_ = std::move(size); }
    // Gives the string a list page is written into, its storage reused (a
    // large city's list is tens of MB, and fresh memory for it costs more than
    // writing it); unset, each list page is a new string.
    using PageStorage = std::function<std::string()>;
    void SetPageStorage(PageStorage storage) { storage_ = std::move(storage); }
    // Program folder + "/InfoPanelImages".
    // The picture folder as a URL path: it passes the page's CP1251 text unchanged.
    std::string ImagePath() const { return paths::ToUrlPath(programDir_ + "/InfoPanelImages"); }
    const InfoPanelTemplateMap& Templates() const { return templates_; }
    CDBWrapper* Db() const { return db_; }

    // Firm lists.
    std::string BuildFirmListPage(const std::vector<FirmCard>& firms, int listMode,
                                  const std::string& addressFilter) const;
    void BuildFirmListPageFromDeque(const std::deque<FirmCard>& firms, int listMode,
                                    const std::string& addressFilter, std::string& out) const;
    // The list as a paged text: kept as its cards' few fields and composed a
    // page at a time when a page is asked for, byte for byte the text
    // BuildFirmListPage gives; the whole text when paged lists are off.
    PagedText FirmListPaged(const std::vector<FirmCard>& firms, int listMode,
                            const std::string& addressFilter) const;
    std::string BuildCollapsedFirmCard(const FirmCard& firm, const std::string& addressFilter,
                                       const std::string& toolbarKind) const;
    static std::string ToolbarKind(int listMode);
    static std::string CardFilter(const FirmCard& firm, const std::string& listFilter);

    // The expanded card and its parts.
    std::string BuildExpandedFirmCard(int firmId, const std::string& addressFilter,
                                      const std::string& bannerPath, const std::string& toolbarKind) const;
    std::string BuildAllOfficesHtml(int firmId) const;
    std::string BuildOfficeHtml(const OfficeRecord& office) const;
    int GetOfficeActivityStatus(const std::vector<WorkInterval>& intervals) const;
    std::string BuildContactsHtml(const std::vector<CTextPair>& phones, const std::vector<CTextPair>& faxes,
                                  const std::vector<WebAddress>& sites, const std::vector<CTextPair>& emails,
                                  const std::map<int32_t, DayHours>& worktime, bool withLink) const;
    std::string BuildServicesHtml(const std::vector<ServiceRecord>& services, bool firmLevel) const;
    std::string BuildRubricsHtml(const std::vector<RubricRecord>& rubrics) const;
    std::string BuildKeywordsHtml(const std::vector<std::string>& keywords) const;
    std::string BuildWorktimeHtml(const std::map<int32_t, DayHours>& worktime) const;
    // The user's note block, escaped, for the card and for the page in place.
    std::string BuildUserInfoBlock(int firmId, const std::string& note) const;

    // List queries: the page of the firms found (list mode 0) and their count.
    PagedText FirmByIdPage(int firmId, int* count, const std::string& addressFilter) const;
    PagedText FirmByIdPageWithOffices(int firmId, int* count, const std::set<std::string>& offices) const;
    PagedText RubricFirmsPage(int rubricId, int* count, const std::set<int32_t>& firmIds,
                              const std::string& addressFilter) const;
    PagedText RubricFirmsPageWithOffices(int rubricId, int* count,
                                         const std::set<std::string>& offices) const;
    PagedText KeywordFirmsPage(const std::string& keyword, int* count) const;
    PagedText TextSearchPage(const std::string& text, int* count, const std::set<int32_t>& firmIds,
                             const std::string& addressFilter) const;
    PagedText TextSearchPageWithOffices(const std::string& text, int* count,
                                        const std::set<std::string>& offices) const;
    std::string FirmsAtAddressPage(const std::string& guid, int* count) const;
    void FirmsOnStreetPage(const std::string& guid, std::string& page, int* count) const;
    std::string NetworksAtAddressPage(const std::string& guid, int* count) const;
    void NetworksOnStreetPage(const std::string& guid, std::string& page, int* count) const;

    // Special pages and the card window's pages.
    std::string BuildNotFoundPage(const std::string& what, const std::string& where) const;
    // A search the directory could not answer (error: SQLite's text).
    std::string BuildSearchErrorPage(const std::string& what, const std::string& where,
                                     const std::string& error) const;
    std::string BuildNoFirmsPage(const std::string& address) const;
    std::string BuildExternFirmPage(int firmId) const;
    // The page with one more card; unchanged when the firm is not in the directory.
    std::string InsertExternFirmCard(std::string page, int firmId) const;

    // Public transport.
    std::string BuildRoutePage(const std::string& routeGuid) const;
    std::string BuildStopPageByGuid(const std::string& stopGuid) const;
    std::string BuildStopPageById(int stopId) const;
    // The pages of a route and of stops as the directory gave them.
    std::string RoutePage(const RouteInfo& route) const;
    std::string StopPage(const std::vector<StopInfo>& stops) const;

    // The card as plain text, lines ending in CR LF (for the clipboard).
    std::string BuildFirmCardText(int firmId, const std::string& addressFilter) const;

    // Weekday of the clock, 1 Monday .. 7 Sunday.
    int Today() const;

    // A firm list page fills in the day and the count page by page and joins
    // the pages once; off: the pages are appended one by one and the day and
    // the count replaced in the whole list afterwards (a large city's list is
    // tens of MB, copied in fresh memory several times).
    static bool listPagesOnceEnabled;
    // The list queries give paged texts composed per page (FirmListPaged);
    // off (TARVIX_WHOLE_LIST_PAGES set): the whole text, as the info panel
    // kept it before.
    static bool pagedListsEnabled;

private:
    const std::string& T(const char* name) const { return Template(templates_, name); }
    template <class List>
    std::string ComposeList(const List& firms, int listMode, const std::string& filter) const;
    friend class ListBlocks;
    // Block p of a list of pages pages: its start marker, the template "main"
    // with the cards from..to, its end marker and the page-count marker.
    template <class List>
    std::string PageBlock(const List& firms, size_t from, size_t to, size_t p, size_t pages,
                          const std::string& kind, const std::string& filter,
                          const std::string& imagePath) const;
    std::string CardText(const FirmCard& firm, const std::string& listFilter, const std::string& kind) const;
    std::tm Now() const;

    const InfoPanelTemplateMap& templates_;
    CDBWrapper* db_;
    std::string programDir_;
    Clock clock_;
    PageSize pageSize_;
    PageStorage storage_;
    // While a list is composed: the firms a favourites folder holds, read once.
    mutable const std::set<int32_t>* listFavorites_ = nullptr;
};
} // namespace infopanel
