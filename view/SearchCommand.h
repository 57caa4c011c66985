#pragma once
// The search command without a window: what the Что and Где fields ask for
// (typed or taken, and the kind of the taken Где row) decides between a text,
// rubric or firm list, an area of firms, a search around a point and the
// search inside the map's radius circle. The view gives it a host that
// builds and shows pages and talks to the map.
#include "infopanel/PagedText.h"
#include "view/SuggestModel.h"

#include <cstdint>
#include <set>
#include <string>

namespace search
{
inline constexpr int kRadiusStation = 600; // metro, stops, places with a typed Что
inline constexpr int kRadiusNear = 400;    // places and houses with a taken Что
inline constexpr const char* kInRadius = "в заданном радиусе";
inline constexpr size_t kMinWhatLength = 3;

// What a taken Где row leads to.
enum class WhereAction
{
    Radius,
    AtAddress,
    OnStreet,
    InSubdistrict,
    InOkrug,
    InDistrict,
    None, // an unknown kind: an empty area
};

struct WhereDecision
{
    WhereAction action = WhereAction::None;
    int radius = 0; // map units, for Radius
};

// kind: column 2 of the Где row; whatTaken: a Что row was taken.
WhereDecision DecideWhere(const std::string& kind, bool whatTaken);

// Column 4 of a taken Что row as an id; -1 when it is not a decimal number.
int32_t RowId(const suggest::Row& row);
bool IsRubricRow(const suggest::Row& row); // kind is exactly "рубрика"

// What the command needs of the view, the map and the database.
class SearchHost
{
public:
    virtual ~SearchHost() = default;
    virtual infopanel::PagedText BuildTextSearchPage(const std::string& text, int& count,
                                                     const std::set<int32_t>& firmIds,
                                                     const std::string& area) = 0;
    virtual infopanel::PagedText BuildRubricFirmsPage(int32_t idr, int& count,
                                                      const std::set<int32_t>& firmIds,
                                                      const std::string& area) = 0;
    virtual infopanel::PagedText BuildFirmByIdPage(int32_t idBranch, int& count, const std::string& area) = 0;
    virtual std::string BuildNotFoundPage(const std::string& first, const std::string& second) = 0;
    virtual std::string BuildSearchErrorPage(const std::string& first, const std::string& second,
                                             const std::string& error) = 0;
    // The first database failure since the last call; empty when none.
    virtual std::string TakeSearchError() = 0;
    virtual infopanel::PagedText BuildTextSearchPageWithOffices(const std::string& text, int& count,
                                                                const std::set<std::string>& ids) = 0;
    virtual infopanel::PagedText BuildRubricFirmsPageWithOffices(int32_t idr, int& count,
                                                                 const std::set<std::string>& ids) = 0;
    virtual infopanel::PagedText BuildFirmByIdPageWithOffices(int32_t idBranch, int& count,
                                                              const std::set<std::string>& ids) = 0;
    // SwitchPanelMode(0): the side panel shows search results.
    virtual void SwitchToSearchResults() = 0;
    // ShowInfoPanelPage(page, count, 1, 1, 0, 1); the page's storage is the
    // host's to keep.
    virtual void ShowPage(infopanel::PagedText page, int count) = 0;
    virtual void ShowObjectHint(const std::string& guid, int flag) = 0;
    virtual void CenterOnObject(const std::string& guid) = 0;
    // Frames the objects marked for the shown list on the map.
    virtual void ShowFoundOnMap() = 0;
    virtual std::set<std::string> GUIDsInCircle() = 0;
    virtual std::set<std::string> GUIDsAround(const std::string& guid, int radius) = 0;
    // Firm ids of an area action around the object.
    virtual void CollectArea(WhereAction action, const std::string& guid, std::set<int32_t>& ids) = 0;
};

// The two fields as the command reads them.
struct SearchInput
{
    std::string whatText;
    std::string whereText;
    suggest::Row whatRow;  // empty when typed
    suggest::Row whereRow; // empty when none was taken
    bool radiusTool = false;
};

// The command after the lists were closed and the panel put in search mode.
void RunSearch(SearchHost& host, const SearchInput& in);
void RadiusSearchInCircle(SearchHost& host, const SearchInput& in);
void RadiusSearchAround(SearchHost& host, const SearchInput& in, const std::string& guid, int radius);
} // namespace search
