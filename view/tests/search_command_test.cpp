/*
 * Tests how the search command turns the What and Где fields into host calls, first with a host
 * that logs every call as text, then against the demo city's database. DecideWhere maps a Где
 * row's kind, together with whether a What row was taken, to an area action or a radius. RunSearch
 * then collects ids: area ids from CollectArea, or GUIDs from GUIDsAround or GUIDsInCircle. With
 * them it builds a list with the matching builder, and follows up with not-found or error pages,
 * hints, centring and framing. Recorder's fields choose what each builder reports, and failWith
 * makes every builder leave an error that TakeSearchError hands over. CityHost answers the same
 * calls from CDBWrapper and the model's positions, so its firm lists can be checked against sets
 * computed from the model.
 */
#include "view/SearchCommand.h"

#include "core/Helpers.h"
#include "core/tests/city_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace search;
using fixture::City;

namespace
{
// Writes only the size of the set, so a log entry shows how many area ids went in and not which:
// {5, 6} gives "2".
std::string Join(const std::set<int32_t>& ids)
{
    return std::to_string(ids.size());
}

// Log words for the five area actions; any other action is logged as "other".
const char* ActionName(WhereAction a)
{
    switch (a)
    {
    case WhereAction::AtAddress:
        return "address";
    case WhereAction::OnStreet:
        return "street";
    case WhereAction::InSubdistrict:
        return "subdistrict";
    case WhereAction::InOkrug:
        return "okrug";
    case WhereAction::InDistrict:
        return "district";
    default:
        return "other";
    }
}

// Writes down every call; pages count what the fields of the test say.
class Recorder : public SearchHost
{
public:
    std::vector<std::string> log;
    int found = 2;                  // firms of every list but an unknown firm
    std::set<int32_t> area;         // what an area query gives
    std::set<std::string> inCircle; // the radius tool's circle
    // Holds one GUID by default, so a radius search finds houses unless a test clears it.
    std::set<std::string> around{"{h}"};
    std::string failWith; // every list the directory builds fails with this
    // The error left by the last failing builder; TakeSearchError returns it and empties it.
    std::string pending;

    infopanel::PagedText BuildTextSearchPage(const std::string& text, int& count,
                                             const std::set<int32_t>& ids, const std::string& a) override
    {
        // Runs before logging, so the error is already pending when RunSearch asks for it after
        // the builder returns.
        Fail();
        log.push_back("text(" + text + "," + Join(ids) + "," + a + ")");
        count = found;
        return "list";
    }
    infopanel::PagedText BuildRubricFirmsPage(int32_t idr, int& count, const std::set<int32_t>& ids,
                                              const std::string& a) override
    {
        Fail();
        log.push_back("rubric(" + std::to_string(idr) + "," + Join(ids) + "," + a + ")");
        count = found;
        return "list";
    }
    infopanel::PagedText BuildFirmByIdPage(int32_t id, int& count, const std::string& a) override
    {
        Fail();
        log.push_back("firm(" + std::to_string(id) + "," + a + ")");
        // A negative id counts no firm, so "firm(-1,)" in a log stands for an empty list. Any
        // other id counts at most one card, or none when found is 0.
        count = id < 0 ? 0 : std::min(found, 1);
        return "list";
    }
    std::string BuildNotFoundPage(const std::string& first, const std::string& second) override
    {
        log.push_back("notfound(" + first + "|" + second + ")");
        return "notfound";
    }
    std::string BuildSearchErrorPage(const std::string& first, const std::string& second,
                                     const std::string& error) override
    {
        log.push_back("error(" + first + "|" + second + "|" + error + ")");
        return "error";
    }
    // std::exchange returns the pending error and leaves an empty string, so each error is handed
    // out once.
    std::string TakeSearchError() override { return std::exchange(pending, std::string()); }
    void Fail()
    {
        if (!failWith.empty())
            pending = failWith;
    }
    infopanel::PagedText BuildTextSearchPageWithOffices(const std::string& text, int& count,
                                                        const std::set<std::string>& ids) override
    {
        Fail();
        log.push_back("textoff(" + text + "," + std::to_string(ids.size()) + ")");
        count = found;
        return "list";
    }
    infopanel::PagedText BuildRubricFirmsPageWithOffices(int32_t idr, int& count,
                                                         const std::set<std::string>& ids) override
    {
        Fail();
        log.push_back("rubricoff(" + std::to_string(idr) + "," + std::to_string(ids.size()) + ")");
        count = found;
        return "list";
    }
    infopanel::PagedText BuildFirmByIdPageWithOffices(int32_t id, int& count,
                                                      const std::set<std::string>& ids) override
    {
        Fail();
        log.push_back("firmoff(" + std::to_string(id) + "," + std::to_string(ids.size()) + ")");
        count = std::min(found, 1);
        return "list";
    }
    void SwitchToSearchResults() override { log.push_back("mode0"); }
    void ShowPage(infopanel::PagedText page, int count) override
    {
        log.push_back("show(" + page.Text() + "," + std::to_string(count) + ")");
    }
    void ShowObjectHint(const std::string& guid, int flag) override
    {
        log.push_back("hint(" + guid + "," + std::to_string(flag) + ")");
    }
    void CenterOnObject(const std::string& guid) override { log.push_back("center(" + guid + ")"); }
    void ShowFoundOnMap() override { log.push_back("frame"); }
    std::set<std::string> GUIDsInCircle() override
    {
        log.push_back("circle");
        return inCircle;
    }
    std::set<std::string> GUIDsAround(const std::string& guid, int radius) override
    {
        log.push_back("around(" + guid + "," + std::to_string(radius) + ")");
        return around;
    }
    void CollectArea(WhereAction action, const std::string& guid, std::set<int32_t>& ids) override
    {
        log.push_back(std::string("area(") + ActionName(action) + "," + guid + ")");
        ids = area;
    }
};

// A Где suggestion row with the shown text at index 0, the kind at index 2 and the GUID "{g}" at
// index 4.
suggest::Row Where(const std::string& kind)
{
    return {"Где", "", kind, "", "{g}", ""};
}
// A taken firm row: no kind, id 42 at index 4.
const suggest::Row kFirm = {"Аптека Здоровье", "", "", "", "42", ""};
// A taken rubric row: kind "рубрика", id 7.
const suggest::Row kRubric = {"Аптеки", "", "рубрика", "", "7", ""};
using Log = std::vector<std::string>;
} // namespace

// Per the table, metro, stops and places always give a radius, 400 for a place when a What row was
// taken and 600 otherwise. A house gives AtAddress, or a 400 radius when a row was taken.
// "Остановка (А)" with a capital letter still gives a radius, while "Район" gives None.
TEST(SearchDecision, WhereKindAndWhatTakenGiveTheAction)
{
    const struct
    {
        std::string kind;
        bool taken;
        WhereAction action;
        int radius;
    } cases[] = {
        {"метро", false, WhereAction::Radius, 600},
        {"метро", true, WhereAction::Radius, 600},
        {"остановка", false, WhereAction::Radius, 600},
        {"Остановка (А)", true, WhereAction::Radius, 600},
        {"остановка (Т)", false, WhereAction::Radius, 600},
        {"место", false, WhereAction::Radius, 600},
        {"место", true, WhereAction::Radius, 400},
        {"дом", false, WhereAction::AtAddress, 0},
        {"дом", true, WhereAction::Radius, 400},
        {"улица", true, WhereAction::OnStreet, 0},
        {"микрорайон", false, WhereAction::InSubdistrict, 0},
        {"округ", true, WhereAction::InOkrug, 0},
        {"район", false, WhereAction::InDistrict, 0},
        {"Район", false, WhereAction::None, 0},
        {"рубрика", false, WhereAction::None, 0},
        {"", true, WhereAction::None, 0},
    };
    for (const auto& c : cases)
    {
        const WhereDecision d = DecideWhere(c.kind, c.taken);
        EXPECT_EQ(d.action, c.action) << c.kind << " " << c.taken;
        if (c.action == WhereAction::Radius)
        {
            EXPECT_EQ(d.radius, c.radius) << c.kind << " " << c.taken;
        }
    }
    // RowId reads index 4 as the id; trailing letters, an empty field, a number beyond int32 and a
    // row too short to have index 4 all give -1.
    EXPECT_EQ(RowId({"", "", "", "", "123", ""}), 123);
    EXPECT_EQ(RowId({"", "", "", "", "12x", ""}), -1);
    EXPECT_EQ(RowId({"", "", "", "", "", ""}), -1);
    EXPECT_EQ(RowId({"", "", "", "", "99999999999", ""}), -1);
    EXPECT_EQ(RowId({"x"}), -1);
}

// Each case runs on a fresh Recorder and compares the whole log in order, so both which calls
// happen and their order are checked. Per the cases, typed text is trimmed (" аптека " logs
// "text(аптека,…)"). Two letters with no Где row call nothing, and with one they only show its
// hint.
TEST(SearchDecision, CommandCallsFollowTheFields)
{
    const struct
    {
        const char* name;
        std::string what;
        suggest::Row whatRow;
        suggest::Row whereRow;
        int found;
        std::set<int32_t> area;
        Log log;
    } cases[] = {
        {"typed, no where", " аптека ", {}, {}, 2, {}, {"text(аптека,0,)", "show(list,2)", "frame"}},
        {"typed, nothing found",
         "аптека",
         {},
         {},
         0,
         {},
         {"text(аптека,0,)", "notfound(аптека|)", "show(notfound,0)"}},
        {"two letters, no where", "ап", {}, {}, 2, {}, {}},
        {"two letters, a street", "ап ", {}, Where("улица"), 2, {}, {"hint({g},1)"}},
        {"two letters, a place", "ап", {}, Where("место"), 2, {}, {"hint({g},0)"}},
        {"typed on a street",
         "аптека",
         {},
         Where("улица"),
         2,
         {5, 6},
         {"area(street,{g})", "text(аптека,2,{g})", "center({g})", "show(list,2)"}},
        {"typed on a street, none there",
         "аптека",
         {},
         Where("улица"),
         0,
         {5},
         {"area(street,{g})", "text(аптека,1,{g})", "notfound(аптека|Где)", "hint({g},0)", "center({g})",
          "show(notfound,0)"}},
        {"typed in an empty district",
         "аптека",
         {},
         Where("район"),
         2,
         {},
         {"area(district,{g})", "firm(-1,)", "notfound(аптека|Где)", "hint({g},0)", "show(notfound,0)"}},
        {"typed at a house",
         "аптека",
         {},
         Where("дом"),
         2,
         {5},
         {"area(address,{g})", "text(аптека,1,{g})", "center({g})", "show(list,2)"}},
        {"typed at an unknown kind",
         "аптека",
         {},
         Where("нечто"),
         2,
         {5},
         {"firm(-1,)", "notfound(аптека|Где)", "hint({g},0)", "show(notfound,0)"}},
        {"typed at a metro station",
         "аптека",
         {},
         Where("метро"),
         2,
         {},
         {"around({g},600)", "textoff(аптека,1)", "show(list,2)"}},
        {"typed at a stop, none near",
         "аптека",
         {},
         Where("остановка (Т)"),
         0,
         {},
         {"around({g},600)", "textoff(аптека,1)", "show(list,0)"}},
        {"typed near a place",
         "аптека",
         {},
         Where("место"),
         2,
         {},
         {"around({g},600)", "textoff(аптека,1)", "show(list,2)"}},
        {"taken firm, no where",
         "Аптека Здоровье",
         kFirm,
         {},
         2,
         {},
         {"mode0", "firm(42,)", "show(list,1)", "frame"}},
        {"taken rubric, no where",
         "Аптеки",
         kRubric,
         {},
         2,
         {},
         {"mode0", "rubric(7,0,)", "show(list,2)", "frame"}},
        {"taken firm in the area",
         "Аптека Здоровье",
         kFirm,
         Where("улица"),
         2,
         {42, 43},
         {"mode0", "area(street,{g})", "firm(42,{g})", "center({g})", "show(list,1)"}},
        {"taken firm outside the area",
         "Аптека Здоровье ",
         kFirm,
         Where("улица"),
         2,
         {43},
         {"mode0", "area(street,{g})", "firm(-1,)", "notfound(Аптека Здоровье |Где)", "hint({g},0)",
          "show(notfound,0)"}},
        {"taken rubric in a subdistrict",
         "Аптеки",
         kRubric,
         Where("микрорайон"),
         2,
         {43},
         {"mode0", "area(subdistrict,{g})", "rubric(7,1,{g})", "center({g})", "show(list,2)"}},
        {"taken rubric in an empty okrug",
         "Аптеки",
         kRubric,
         Where("округ"),
         2,
         {},
         {"mode0", "area(okrug,{g})", "firm(-1,)", "hint({g},0)", "notfound(Аптеки|Где)",
          "show(notfound,0)"}},
        {"taken firm near a house",
         "Аптека Здоровье",
         kFirm,
         Where("дом"),
         2,
         {},
         {"mode0", "around({g},400)", "firmoff(42,1)", "show(list,1)", "center({g})"}},
        {"taken rubric near a house, none",
         "Аптеки",
         kRubric,
         Where("дом"),
         0,
         {},
         {"mode0", "around({g},400)", "rubricoff(7,1)", "notfound(Аптеки|Где)", "hint({g},0)",
          "show(notfound,0)"}},
        {"taken row with a broken id",
         "x",
         {"x", "", "", "", "4x2", ""},
         {},
         2,
         {},
         {"mode0", "firm(-1,)", "show(list,0)"}},
    };
    for (const auto& c : cases)
    {
        Recorder host;
        host.found = c.found;
        host.area = c.area;
        SearchInput in;
        in.whatText = c.what;
        in.whatRow = c.whatRow;
        in.whereRow = c.whereRow;
        // "Где" only when there is a Где row; it is the second half of the not-found entries such
        // as "notfound(аптека|Где)".
        in.whereText = c.whereRow.empty() ? "" : "Где";
        RunSearch(host, in);
        EXPECT_EQ(host.log, c.log) << c.name;
    }
}

// With the radius tool on, the Где row is passed but not used: ids come from GUIDsInCircle. An
// empty circle goes straight to the not-found page with "в заданном радиусе" and builds no list.
TEST(SearchDecision, RadiusToolSearchesTheCircle)
{
    const struct
    {
        const char* name;
        std::string what;
        suggest::Row whatRow;
        std::set<std::string> circle;
        int found;
        Log log;
    } cases[] = {
        {"two letters", "ап", {}, {"{a}"}, 2, {}},
        {"empty circle",
         "аптека",
         {},
         {},
         2,
         {"circle", "notfound(аптека|в заданном радиусе)", "show(notfound,0)"}},
        {"typed", "аптека", {}, {"{a}", "{b}"}, 2, {"circle", "textoff(аптека,2)", "show(list,2)"}},
        {"typed, none inside",
         "аптека",
         {},
         {"{a}"},
         0,
         {"circle", "textoff(аптека,1)", "notfound(аптека|в заданном радиусе)", "show(notfound,0)"}},
        {"taken rubric", "Аптеки", kRubric, {"{a}"}, 2, {"circle", "rubricoff(7,1)", "show(list,2)"}},
        {"taken firm, empty circle",
         "x",
         kFirm,
         {},
         2,
         {"circle", "notfound(Аптека Здоровье|в заданном радиусе)", "show(notfound,0)"}},
    };
    for (const auto& c : cases)
    {
        Recorder host;
        host.found = c.found;
        host.inCircle = c.circle;
        SearchInput in;
        in.whatText = c.what;
        in.whatRow = c.whatRow;
        in.whereRow = Where("метро"); // the Где field plays no part
        in.radiusTool = true;
        RunSearch(host, in);
        EXPECT_EQ(host.log, c.log) << c.name;
    }
    // Nothing at all around a station with a typed text leaves the page as it is.
    Recorder host;
    host.around.clear();
    // Fields in order: What text, Где text, What row, Где row, radius tool. With no houses around
    // the station only the around call is logged, and no page is built or shown.
    RunSearch(host, {"аптека", "Где", {}, Where("метро"), false});
    EXPECT_EQ(host.log, (Log{"around({g},600)"}));
}

// Every builder fails with the same message. Each run must log exactly one error page carrying it,
// never a not-found page, and must show that error page with a count of 0.
TEST(SearchDecision, AFailedSearchShowsTheErrorPageNeverNotFound)
{
    const struct
    {
        const char* name;
        SearchInput in;
        std::set<int32_t> area;
        std::set<std::string> circle;
    } cases[] = {
        {"typed, whole city", {"аптека \"", "", {}, {}, false}, {}, {}},
        {"typed, on a street", {"аптека \"", "Садовая", {}, Where("улица"), false}, {1, 2}, {}},
        {"taken firm, on a street", {"Аптека", "Садовая", kFirm, Where("улица"), false}, {42}, {}},
        {"taken rubric, in a district", {"Аптеки", "Центр", kRubric, Where("район"), false}, {1}, {}},
        {"typed, near a station", {"аптека \"", "Где", {}, Where("метро"), false}, {}, {}},
        {"taken rubric, near a station", {"Аптеки", "Где", kRubric, Where("метро"), false}, {}, {}},
        {"typed, radius tool", {"аптека \"", "", {}, {}, true}, {}, {"{h}"}},
        {"taken firm, radius tool", {"Аптека", "", kFirm, {}, true}, {}, {"{h}"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder host;
        host.found = 0;
        host.area = c.area;
        host.inCircle = c.circle;
        host.failWith = "malformed MATCH expression";
        RunSearch(host, c.in);
        int errors = 0;
        for (const std::string& entry : host.log)
        {
            EXPECT_EQ(entry.find("notfound("), std::string::npos) << entry;
            errors += entry.find("|malformed MATCH expression)") != std::string::npos;
        }
        EXPECT_EQ(errors, 1);
        EXPECT_NE(std::find(host.log.begin(), host.log.end(), "show(error,0)"), host.log.end());
    }
    // A failure left from before the search is not the search's own.
    Recorder host;
    host.found = 0;
    // An error pending before the run: the expected log is the plain not-found path, so a stale
    // error is not reported as this search's failure.
    host.pending = "stale";
    RunSearch(host, {"аптека", "", {}, {}, false});
    EXPECT_EQ(host.log, (Log{"text(аптека,0,)", "notfound(аптека|)", "show(notfound,0)"}));
}

namespace
{
// The search on the demo city: lists from the directory database, the circle
// from the model's positions (the map engine's job in the program).
class CityHost : public SearchHost
{
public:
    // Keeps a reference, so the CDBWrapper must outlive the host.
    explicit CityHost(CDBWrapper& db) : m_db(db) {}
    // Cards from the last builder call; each builder clears it first, so it holds only that call's
    // result.
    std::vector<FirmCard> shown;
    // Set by the not-found page and cleared again when a "list" page is shown.
    bool notFound = false;
    // The error text last passed to BuildSearchErrorPage; it stays empty while no query fails.
    std::string searchError;
    std::set<std::string> circle;

    infopanel::PagedText BuildTextSearchPage(const std::string& text, int& count,
                                             const std::set<int32_t>& ids, const std::string&) override
    {
        shown.clear();
        m_db.SearchBranchesByName(text, ids, shown);
        count = int(shown.size());
        return "list";
    }
    infopanel::PagedText BuildRubricFirmsPage(int32_t idr, int& count, const std::set<int32_t>& ids,
                                              const std::string&) override
    {
        shown.clear();
        m_db.GetBranchesByRubric(idr, ids, shown);
        count = int(shown.size());
        return "list";
    }
    infopanel::PagedText BuildFirmByIdPage(int32_t id, int& count, const std::string&) override
    {
        shown.clear();
        m_db.GetBranchById(id, shown);
        count = int(shown.size());
        return "list";
    }
    std::string BuildNotFoundPage(const std::string&, const std::string&) override
    {
        notFound = true;
        return "notfound";
    }
    std::string BuildSearchErrorPage(const std::string&, const std::string&,
                                     const std::string& error) override
    {
        searchError = error;
        return "error";
    }
    // Pending query errors come from the database wrapper itself, unlike Recorder's failWith.
    std::string TakeSearchError() override { return m_db.TakeQueryError(); }
    infopanel::PagedText BuildTextSearchPageWithOffices(const std::string& text, int& count,
                                                        const std::set<std::string>& ids) override
    {
        shown.clear();
        m_db.SearchBranchesByNameWithOffices(text, ids, shown);
        count = int(shown.size());
        return "list";
    }
    infopanel::PagedText BuildRubricFirmsPageWithOffices(int32_t idr, int& count,
                                                         const std::set<std::string>& ids) override
    {
        shown.clear();
        m_db.GetBranchesByRubricWithOffices(idr, ids, shown);
        count = int(shown.size());
        return "list";
    }
    infopanel::PagedText BuildFirmByIdPageWithOffices(int32_t id, int& count,
                                                      const std::set<std::string>& ids) override
    {
        shown.clear();
        m_db.GetBranchByIdWithOffices(id, ids, shown);
        count = int(shown.size());
        return "list";
    }
    void SwitchToSearchResults() override {}
    void ShowPage(infopanel::PagedText page, int) override
    {
        if (page == "list")
            notFound = false;
    }
    void ShowObjectHint(const std::string&, int) override {}
    void CenterOnObject(const std::string&) override {}
    void ShowFoundOnMap() override {}
    // Returns whatever set the test put in circle.
    std::set<std::string> GUIDsInCircle() override { return circle; }
    std::set<std::string> GUIDsAround(const std::string& guid, int radius) override
    {
        // Only houses are collected, even around a stop or a place; distance is measured from the
        // object found by PositionOf.
        return HousesAround(PositionOf(guid), radius);
    }
    void CollectArea(WhereAction action, const std::string& guid, std::set<int32_t>& ids) override
    {
        // Each area action goes to its own CDBWrapper query; any other action leaves ids as they
        // came in.
        switch (action)
        {
        case WhereAction::AtAddress:
            m_db.GetBranchIdsAtAddress(guid, ids);
            break;
        case WhereAction::OnStreet:
            m_db.GetBranchIdsOnStreet(guid, ids);
            break;
        case WhereAction::InSubdistrict:
            m_db.GetBranchIdsInSubdistrict(guid, ids);
            break;
        case WhereAction::InOkrug:
            m_db.GetBranchIdsInOkrug(guid, ids);
            break;
        case WhereAction::InDistrict:
            m_db.GetBranchIdsInDistrict(guid, ids);
            break;
        default:
            break;
        }
    }

    // Looks in stops (by goid), then houses, then places, and returns the first hit. An unknown
    // GUID is recorded as a test failure and gives a default point.
    static democity::Point PositionOf(const std::string& guid)
    {
        for (const democity::Stop& s : City().stops)
            if (s.goid == guid)
                return s.pos;
        for (const democity::House& h : City().houses)
            if (h.guid == guid)
                return h.centre;
        for (const democity::Place& p : City().places)
            if (p.guid == guid)
                return p.centre;
        ADD_FAILURE() << "no object " << guid;
        return {};
    }
    // Straight-line distance with the boundary included: a house 3 and 4 units off on the two axes
    // is 5 away and is kept for a radius of 5.
    static std::set<std::string> HousesAround(democity::Point at, double radius)
    {
        std::set<std::string> ids;
        for (const democity::House& h : City().houses)
            if (std::hypot(h.centre.x - at.x, h.centre.y - at.y) <= radius)
                ids.insert(h.guid);
        return ids;
    }
    std::set<int32_t> ShownIds() const
    {
        std::set<int32_t> ids;
        for (const FirmCard& f : shown)
            ids.insert(f.idBranch);
        return ids;
    }

private:
    CDBWrapper& m_db;
};

// Firms of the model with an office at one of the houses that pass.
template <class Pred> std::set<int32_t> FirmsWithOffice(Pred pred)
{
    std::set<int32_t> ids;
    for (const democity::Firm& f : City().firms)
        for (const democity::Office& o : f.offices)
            if (const democity::House* h = o.idAddress ? City().FindHouse(o.idAddress) : nullptr;
                h && pred(*h))
                ids.insert(f.id);
    return ids;
}

// Same row layout as Where, with the shown text, kind and id chosen by the caller.
suggest::Row RowOf(const std::string& shown, const std::string& kind, const std::string& id)
{
    return {shown, "", kind, "", id, ""};
}
} // namespace

TEST_F(CityTest, EverySearchKindListsTheExpectedFirms)
{
    const democity::Firm& pharmacy = fixture::FirmNamed("Аптека Здоровье");
    // The pharmacy's second office, so the firm must have at least two.
    const democity::House& house = fixture::HouseOf(pharmacy.offices[1].idAddress);
    const democity::Street& street = *City().FindStreet(house.streetId);
    const democity::Rubric& pharmacies = fixture::RubricNamed("Аптеки");
    const std::string firmId = std::to_string(pharmacy.id);
    const std::string rubricId = std::to_string(pharmacies.idr);

    // A new host for each search, so cards and flags from one run never reach the next.
    auto run = [&](SearchInput in)
    {
        auto host = std::make_unique<CityHost>(db);
        RunSearch(*host, in);
        return host;
    };

    // Typed text in the whole city.
    auto h = run({"аптека", "", {}, {}, false});
    EXPECT_TRUE(h->ShownIds().count(pharmacy.id));
    EXPECT_FALSE(h->notFound);

    // Typed text on the street of one of its offices: only firms on that street.
    h = run({"аптека", street.name, {}, RowOf(street.name, "улица", street.guid), false});
    EXPECT_TRUE(h->ShownIds().count(pharmacy.id));
    const std::set<int32_t> onStreet =
        FirmsWithOffice([&](const democity::House& x) { return x.streetId == street.id; });
    for (int32_t id : h->ShownIds())
        EXPECT_TRUE(onStreet.count(id)) << id;

    // At the house itself.
    h = run({"аптека", house.number, {}, RowOf(house.number, "дом", house.guid), false});
    EXPECT_TRUE(h->ShownIds().count(pharmacy.id));
    const std::set<int32_t> atHouse =
        FirmsWithOffice([&](const democity::House& x) { return x.guid == house.guid; });
    for (int32_t id : h->ShownIds())
        EXPECT_TRUE(atHouse.count(id)) << id;

    // A taken rubric in the district of that house.
    const democity::Area* district = nullptr;
    // If several areas match, the last one found is kept.
    for (const democity::Area& a : City().areas)
        if (a.type == democity::kDistrict && a.id == house.districtId)
            district = &a;
    ASSERT_NE(district, nullptr);
    h = run({"Аптеки", district->name, RowOf("Аптеки", "рубрика", rubricId),
             RowOf(district->name, "район", district->guid), false});
    EXPECT_TRUE(h->ShownIds().count(pharmacy.id));
    const std::set<int32_t> inDistrict =
        FirmsWithOffice([&](const democity::House& x) { return x.districtId == district->id; });
    for (int32_t id : h->ShownIds())
        EXPECT_TRUE(inDistrict.count(id)) << id;

    // A taken firm with a street where it has no office: the not-found page.
    const democity::Street* other = nullptr;
    // Looks for a street in the same city that has firms but none of them is the pharmacy; the
    // last such street is kept. The firm list for a street is computed twice, once for each check.
    for (const democity::Street& s : City().streets)
        if (s.cityId == street.cityId &&
            !FirmsWithOffice([&](const democity::House& x) { return x.streetId == s.id; })
                 .count(pharmacy.id) &&
            !FirmsWithOffice([&](const democity::House& x) { return x.streetId == s.id; }).empty())
            other = &s;
    ASSERT_NE(other, nullptr);
    h = run({"Аптека Здоровье", other->name, RowOf("Аптека Здоровье", "", firmId),
             RowOf(other->name, "улица", other->guid), false});
    EXPECT_TRUE(h->notFound);
    EXPECT_TRUE(h->shown.empty());
}

TEST_F(CityTest, RadiusSearchAroundAPointKeepsFirmsWithAnOfficeInside)
{
    const democity::Firm& pharmacy = fixture::FirmNamed("Аптека Здоровье");
    const democity::House& house = fixture::HouseOf(pharmacy.offices[1].idAddress);
    const std::set<std::string> inside = CityHost::HousesAround(house.centre, kRadiusNear);
    const std::set<int32_t> expected =
        FirmsWithOffice([&](const democity::House& x) { return inside.count(x.guid) > 0; });

    // A taken rubric near the house: the rubric's firms within 400 units.
    CityHost host(db);
    const std::string rubricId = std::to_string(fixture::RubricNamed("Аптеки").idr);
    RunSearch(host, {"Аптеки", house.number, RowOf("Аптеки", "рубрика", rubricId),
                     RowOf(house.number, "дом", house.guid), false});
    EXPECT_TRUE(host.ShownIds().count(pharmacy.id));
    for (int32_t id : host.ShownIds())
        EXPECT_TRUE(expected.count(id)) << id;

    // The radius tool's circle around the same houses gives the same firms for the text.
    CityHost circle(db);
    circle.circle = inside;
    RunSearch(circle, {"аптека", "", {}, {}, true});
    EXPECT_TRUE(circle.ShownIds().count(pharmacy.id));
    for (int32_t id : circle.ShownIds())
        EXPECT_TRUE(expected.count(id)) << id;

    // A circle over houses without any firm: the not-found page.
    CityHost empty(db);
    // Takes the first house with no firm office, so any text searched in that circle finds
    // nothing.
    for (const democity::House& h : City().houses)
        if (!FirmsWithOffice([&](const democity::House& x) { return x.guid == h.guid; }).size())
        {
            empty.circle.insert(h.guid);
            break;
        }
    ASSERT_FALSE(empty.circle.empty());
    RunSearch(empty, {"аптека", "", {}, {}, true});
    EXPECT_TRUE(empty.notFound);
    EXPECT_TRUE(empty.shown.empty());
}

TEST_F(CityTest, QuotesInTypedTextFindTheFirmAndAFailingDatabaseShowsTheErrorPage)
{
    const democity::Firm& pharmacy = fixture::FirmNamed("Аптека Здоровье");
    // Unbalanced, paired and repeated quotes must all still find the pharmacy, with no not-found
    // page and no query error.
    for (const char* text :
         {"\"аптека", "аптека\"", "\"аптека здоровье\"", "аптека \"здоровье", "аптека \"\"\""})
    {
        CityHost host(db);
        RunSearch(host, {text, "", {}, {}, false});
        EXPECT_TRUE(host.ShownIds().count(pharmacy.id)) << text;
        EXPECT_FALSE(host.notFound) << text;
        EXPECT_EQ(host.searchError, "") << text;
    }

    // A copy of the city whose full-text table is gone: every name search fails.
    const std::string path = fixture::TempDir() + "/no-fts-search.db3";
    ASSERT_TRUE(WriteStringToFile(ReadFileToString(fixture::CityDbPath()), path));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, "DROP TABLE fts_branch", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    CDBWrapper broken;
    ASSERT_TRUE(broken.Open(path, fixture::NewUserDb()));
    CityHost host(broken);
    RunSearch(host, {"аптека", "", {}, {}, false});
    // A failed query must not show as not found; the error that reaches the page names the missing
    // table.
    EXPECT_FALSE(host.notFound);
    EXPECT_NE(host.searchError.find("fts_branch"), std::string::npos) << host.searchError;
}
