// From a keystroke to the suggestion rows ready (the field's model and the
// directory's completion query, no drawing), per suggestion source, and a whole
// search (query and the list page composed) for a name, a rubric and a phone,
// each beside the bare full-text MATCH of its pattern on its tables (every row
// stepped); the keystrokes and the name search also beside the earlier path
// (_Earlier) in the same run, the largest answers also beside the ranked rows
// made and copied anew (_Copied); the name search also written into the
// storage of the page before (_KeptPage) and as the program shows it
// (Search_Name_Shown), beside its pages copied on their way; the other firm
// lists (List_) as the program shows them, beside the same copied (_Copied). Gui_ benchmarks: a keystroke in
// the field window until its list is laid out and painted (needs a display). Scale: TARVIX_BENCH_SCALE
// (default 200).
#include "bench/SqlReplay.h"
#include "core/CompletionIndex.h"
#include "core/DBWrapper.h"
#include "core/FtsFolding.h"
#include "core/Helpers.h"
#include "core/Sql.h"
#include "core/UserDatabase.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/paths.h"
#include "tools/democity/Writers.h"
#include "platform/ui/wnd.h"
#include "view/ACEdit.h"
#include "view/HouseFilter.h"
#include "view/SearchCommand.h"
#include "view/SuggestModel.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Bench
{
    std::string dir;
    CDBWrapper db;
    sqlite3* bare = nullptr;
    sqlite3* replay = nullptr; // as bare, with the user's database attached as the directory's
    suggest::Callbacks callbacks;
    suggest::Callbacks transport;
    InfoPanelTemplateMap templates;
    std::unique_ptr<infopanel::PageComposer> composer;
    int pharmaciesRubric = -1;
    // The other lists' subjects: two large rubrics, two frequent keywords, the
    // two streets with the most offices (favourites folders 1 and 2 hold the
    // firms of the two rubrics).
    struct Lists
    {
        int rubrics[2] = {-1, -1};
        char keywords[2][128] = {};
        char streets[2][64] = {};
        char networkStreets[2][64] = {}; // the two that network providers serve most
    } lists;
};

Bench& Get()
{
    static Bench* b = []
    {
        auto* bench = new Bench;
        const char* s = std::getenv("TARVIX_BENCH_SCALE");
        const int scale = s ? std::atoi(s) : 200;
        char tmpl[] = "/tmp/tarvix-suggest-bench.XXXXXX";
        bench->dir = mkdtemp(tmpl);
        // A large city's files are hundreds of MB: they go when the program ends.
        static const std::string removed = bench->dir; // not Get(): an exit inside it would re-enter
        std::atexit([] { std::filesystem::remove_all(removed); });
        const std::string path = bench->dir + "/city.db3";
        // The city is built and written by a child process: building a large
        // one takes and frees about a gigabyte, which leaves the allocator of
        // the process that did it unlike the program's, which only opens a city.
        int channel[2];
        if (pipe(channel) != 0)
            std::exit(1);
        const pid_t child = fork();
        if (child == 0)
        {
            const democity::CityModel city = democity::BuildCity(1, scale);
            int rubric = -1;
            for (const democity::Rubric& r : city.rubrics)
                if (r.name == "Аптеки")
                    rubric = r.idr;
            std::map<int, int> rubricOffices, streetOffices, streetServed;
            std::map<std::string, int> keywordFirms;
            for (const democity::Firm& f : city.firms)
            {
                for (const democity::Office& o : f.offices)
                {
                    for (int idr : o.rubrics)
                        ++rubricOffices[idr];
                    if (const democity::House* h = city.FindHouse(o.idAddress))
                        ++streetOffices[h->streetId];
                    for (const democity::Service& service : o.services)
                        if (service.name == "Компьютерные сети")
                            for (int a : service.areaAddresses)
                                if (const democity::House* h = city.FindHouse(a))
                                    ++streetServed[h->streetId];
                }
                if (!f.keywords.empty())
                    ++keywordFirms[f.keywords.substr(0, f.keywords.find("##"))];
            }
            // The two keys with the largest counts.
            const auto topTwo = [](const auto& counts)
            {
                std::vector<std::pair<int, typename std::decay_t<decltype(counts)>::key_type>> order;
                for (const auto& [key, n] : counts)
                    order.push_back({-n, key});
                std::sort(order.begin(), order.end());
                return std::make_pair(order.at(0).second, order.at(1).second);
            };
            Bench::Lists lists;
            std::tie(lists.rubrics[0], lists.rubrics[1]) = topTwo(rubricOffices);
            const auto [k0, k1] = topTwo(keywordFirms);
            const auto [s0, s1] = topTwo(streetOffices);
            const auto [n0, n1] = topTwo(streetServed);
            std::snprintf(lists.keywords[0], sizeof lists.keywords[0], "%s", k0.c_str());
            std::snprintf(lists.keywords[1], sizeof lists.keywords[1], "%s", k1.c_str());
            std::snprintf(lists.streets[0], sizeof lists.streets[0], "%s", city.FindStreet(s0)->guid.c_str());
            std::snprintf(lists.streets[1], sizeof lists.streets[1], "%s", city.FindStreet(s1)->guid.c_str());
            std::snprintf(lists.networkStreets[0], sizeof lists.networkStreets[0], "%s",
                          city.FindStreet(n0)->guid.c_str());
            std::snprintf(lists.networkStreets[1], sizeof lists.networkStreets[1], "%s",
                          city.FindStreet(n1)->guid.c_str());
            std::string error;
            const bool written = democity::WriteDirectoryDatabaseFile(city, path, error) &&
                                 EnsureUserDatabase(bench->dir + "/user.db3");
            if (!written)
                std::fprintf(stderr, "bench city not written: %s\n", error.c_str());
            // Two favourites folders (ids 1 and 2): every tenth firm of the two
            // large rubrics, one folder each, in one transaction (showing a
            // folder marks all its firms on the map, which takes most of its time).
            const bool favourites = [&]
            {
                sqlite3* user = nullptr;
                bool ok =
                    written && sqlite3_open((bench->dir + "/user.db3").c_str(), &user) == SQLITE_OK &&
                    sqlite3_exec(
                        user,
                        "BEGIN; INSERT OR REPLACE INTO db_favorites_folders (id, parent_id, name) VALUES "
                        "(1, 0, 'a'), (2, 0, 'b');",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
                sqlite3_stmt* st = nullptr;
                ok = ok && sqlite3_prepare_v2(
                               user, "INSERT INTO db_favorites (folder_id, name, idf) VALUES (?, ?, ?)", -1,
                               &st, nullptr) == SQLITE_OK;
                int seen[2] = {};
                for (const democity::Firm& f : city.firms)
                    for (int folder = 1; ok && folder <= 2; ++folder)
                        if (std::any_of(f.offices.begin(), f.offices.end(),
                                        [&](const democity::Office& o) {
                                            return std::count(o.rubrics.begin(), o.rubrics.end(),
                                                              lists.rubrics[folder - 1]) > 0;
                                        }) &&
                            seen[folder - 1]++ % 10 == 0)
                        {
                            sqlite3_bind_int(st, 1, folder);
                            sqlite3_bind_text(st, 2, f.name.c_str(), -1, SQLITE_TRANSIENT);
                            sqlite3_bind_int(st, 3, f.id);
                            ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
                        }
                if (!ok && user)
                    std::fprintf(stderr, "bench favourites not written: %s\n", sqlite3_errmsg(user));
                sqlite3_finalize(st);
                ok = ok && sqlite3_exec(user, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
                sqlite3_close(user);
                return ok;
            }();
            std::fprintf(stderr, "scale %d: %zu firms, %zu houses, %zu streets, %zu stops\n", scale,
                         city.firms.size(), city.houses.size(), city.streets.size(), city.stops.size());
            const bool sent = write(channel[1], &rubric, sizeof rubric) == ssize_t(sizeof rubric) &&
                              write(channel[1], &lists, sizeof lists) == ssize_t(sizeof lists);
            if (!sent)
                std::fprintf(stderr, "bench city: lists not sent\n");
            _exit(written && favourites && sent ? 0 : 1);
        }
        int status = 1;
        close(channel[1]);
        const bool received =
            child > 0 && read(channel[0], &bench->pharmaciesRubric, sizeof(int)) == ssize_t(sizeof(int)) &&
            read(channel[0], &bench->lists, sizeof bench->lists) == ssize_t(sizeof bench->lists);
        close(channel[0]);
        if (!received || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            std::exit(1);
        bench->db.Open(path, bench->dir + "/user.db3");
        bench->db.PrepareCompletion();
        bench->bare = replay::OpenReadOnly(path);
        bench->replay = replay::OpenReadOnly(path, bench->dir + "/user.db3");
        CDBWrapper* db = &bench->db;
        bench->callbacks = {[db](const std::string& t, suggest::Rows& r) {
                                db->SearchAddresses({t, r});
                            },
                            [db](const std::string& t, suggest::Rows& r) {
                                db->SearchPlaces({t, r});
                            },
                            [db](const std::string& t, suggest::Rows& r) {
                                db->SearchRubricsAndFirms({t, r});
                            },
                            [db](const std::string& t, suggest::Rows& r) {
                                db->SearchStopsAndHouses({t, r});
                            }};
        infopanel::LoadTemplates(std::string(TARVIX_SOURCE_DIR) + "/resources/InfoPanelTemplates",
                                 bench->templates);
        bench->composer = std::make_unique<infopanel::PageComposer>(bench->templates, db, bench->dir);
        bench->transport = bench->callbacks;
        bench->transport[3] = [db](const std::string& t, suggest::Rows& r) { db->SearchTransport({t, r}); };
        return bench;
    }();
    return *b;
}

int64_t BareMatch(const std::vector<std::pair<const char*, const char*>>& tableColumns,
                  const std::string& pattern)
{
    static std::map<std::string, sqlite3_stmt*> prepared;
    int64_t rows = 0;
    for (const auto& [table, column] : tableColumns)
    {
        const std::string sql = std::string("SELECT rowid FROM ") + table + " WHERE " + column + " MATCH ?";
        sqlite3_stmt*& st = prepared[sql];
        if (!st && sqlite3_prepare_v2(Get().bare, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(Get().bare));
            std::exit(1);
        }
        sqlite3_bind_text(st, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows += sqlite3_column_int64(st, 0) != 0;
        sqlite3_reset(st);
    }
    return rows;
}

// Which way a keystroke runs: now; with the ranked rows but every row made,
// copied and measured anew (Copied); or the earlier path (every query whole,
// every house through the pattern engine).
enum class Way
{
    Now,
    Copied,
    Earlier,
};
struct Path
{
    explicit Path(Way way) { Set(way); }
    ~Path() { Set(Way::Now); }
    static void Set(Way way)
    {
        CDBWrapper::completionIndexEnabled = way != Way::Earlier;
        suggest::HouseFilter::directMatchEnabled = way != Way::Earlier;
        const bool now = way == Way::Now;
        completion::RowWriter::reuseEnabled = now;
        completion::SortedRows::forwardFindEnabled = now;
        completion::SortedRows::bitmapArrangeEnabled = now;
        suggest::SuggestList::shareAllRowsEnabled = now;
        CACListWnd::measureEachLabelOnce = now;
    }
};

// One keystroke: the field's text after it, through the list's filter. The
// first run, untimed, prepares the statements and reads the ranked rows. With
// a text before, each timed keystroke follows an untimed one of that text.
void Keystroke(benchmark::State& state, int mode, const std::string& text, bool transport = false,
               Way way = Way::Now, const std::string& before = std::string())
{
    const Path path(way);
    suggest::SuggestList list;
    list.SetMode(mode);
    list.SetCallbacks(transport ? &Get().transport : &Get().callbacks);
    list.Filter(text, false);
    for (auto _ : state)
    {
        if (!before.empty())
        {
            state.PauseTiming();
            list.Filter(before, false);
            state.ResumeTiming();
        }
        list.Filter(text, false);
        benchmark::DoNotOptimize(list.ShownRows().data());
    }
    state.counters["rows"] = double(list.RowCount());
    state.counters["queried"] = double(list.AllRows().size());
}

// The ranked rows read once per open city (what the first keystroke that
// needs them waits for), on a connection of its own; _Copied: the texts grown
// by copying on a serialized connection (the earlier path); _Serialized: only
// the connection as before.
void ReadRanks(benchmark::State& state, bool remap, bool unlocked)
{
    CDBWrapper db;
    size_t bytes = 0;
    completion::SortedRows::remapGrowthEnabled = remap;
    completion::Reader::unlockedConnectionEnabled = unlocked;
    // The process's CPU time, page faults and blocks read while reading (the
    // reading runs on its own thread, which the CPU column does not see).
    double cpuMs = 0, minorFaults = 0, majorFaults = 0, blocksIn = 0;
    const auto usage = []
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u;
    };
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    for (auto _ : state)
    {
        state.PauseTiming();
        db.Close();
        CDBWrapper::completionIndexEnabled = false; // no reading on a thread: here, timed
        db.Open(Get().dir + "/city.db3", std::string());
        CDBWrapper::completionIndexEnabled = true;
        const rusage before = usage();
        state.ResumeTiming();
        db.PrepareCompletion();
        state.PauseTiming();
        const rusage after = usage();
        cpuMs += ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
        minorFaults += double(after.ru_minflt - before.ru_minflt);
        majorFaults += double(after.ru_majflt - before.ru_majflt);
        blocksIn += double(after.ru_inblock - before.ru_inblock);
        state.ResumeTiming();
        bytes = db.CompletionIndexBytes();
    }
    completion::SortedRows::remapGrowthEnabled = true;
    completion::Reader::unlockedConnectionEnabled = true;
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["MB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["minflt"] = minorFaults / n;
    state.counters["majflt"] = majorFaults / n;
    state.counters["inblock"] = blocksIn / n;
}
void Completion_ReadRanks(benchmark::State& state)
{
    ReadRanks(state, true, true);
}
void Completion_ReadRanks_Serialized(benchmark::State& state)
{
    ReadRanks(state, true, false);
}
void Completion_ReadRanks_Copied(benchmark::State& state)
{
    ReadRanks(state, false, false);
}

void What_RubricsAndFirms(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhat, "апт");
}
void What_RubricsAndFirms_Earlier(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhat, "апт", false, Way::Earlier);
}
void What_RubricsAndFirms_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch({{"fts_rub", "name"},
                                            {"fts_rub", "alias"},
                                            {"fts_branch", "name"},
                                            {"fts_branch", "alias"},
                                            {"fts_branch", "keywords"}},
                                           "апт*"));
}

void Where_Places(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "садов");
}
void Where_Places_Earlier(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "садов", false, Way::Earlier);
}
// A word in nearly every house's names: every house of the city is a row.
void Where_Places_EveryHouse(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "улица");
}
void Where_Places_EveryHouse_Copied(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "улица", false, Way::Copied);
}
void Where_Places_EveryHouse_Earlier(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "улица", false, Way::Earlier);
}
// The same after a keystroke with few rows: the rows' memory is not there to reuse.
void Where_Places_EveryHouse_AfterFewRows(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "улица", false, Way::Now, "садов");
}
void Where_Places_EveryHouse_AfterFewRows_Copied(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "улица", false, Way::Copied, "садов");
}
void Where_Places_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch({{"fts_stops", "name"},
                                            {"fts_district", "name"},
                                            {"fts_okrug", "name"},
                                            {"fts_subdistrict", "name"},
                                            {"fts_places", "name"},
                                            {"fts_street", "aliases"}},
                                           "садов*"));
}

void Where_HouseNumber(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "садовая 1");
}
void Where_HouseNumber_Earlier(benchmark::State& s)
{
    Keystroke(s, suggest::kModeWhere, "садовая 1", false, Way::Earlier);
}
void Where_HouseNumber_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch({{"fts_address", "aliases"}}, "садовая*"));
}

// The house filter alone over the street's rows (the part of the keystroke
// that is ours rather than the directory's).
void Where_HouseNumber_FilterOnly(benchmark::State& s)
{
    suggest::Rows rows;
    Get().db.SearchAddresses({"садовая", rows});
    size_t kept = 0;
    for (auto _ : s)
    {
        const suggest::HouseFilter filter("садовая", "1");
        kept = 0;
        for (const suggest::Row& row : rows)
            kept += filter.MatchesRow(row);
        benchmark::DoNotOptimize(kept);
    }
    s.counters["rows"] = double(kept);
    s.counters["queried"] = double(rows.size());
}

void Route_StopsAndHouses(benchmark::State& s)
{
    Keystroke(s, suggest::kModeRoute, "садовая");
}
void Route_StopsAndHouses_Earlier(benchmark::State& s)
{
    Keystroke(s, suggest::kModeRoute, "садовая", false, Way::Earlier);
}
void Route_StopsAndHouses_EveryHouse(benchmark::State& s)
{
    Keystroke(s, suggest::kModeRoute, "улица");
}
void Route_StopsAndHouses_EveryHouse_Copied(benchmark::State& s)
{
    Keystroke(s, suggest::kModeRoute, "улица", false, Way::Copied);
}
void Route_StopsAndHouses_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch(
            {{"fts_stops", "name"}, {"fts_stops", "name"}, {"fts_address", "aliases"}}, "садовая*"));
}

void Transport_StopsAndRoutes(benchmark::State& s)
{
    Keystroke(s, suggest::kModeTransport, "сад", true);
}
void Transport_StopsAndRoutes_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch({{"fts_stops", "name"}, {"fts_routes", "name"}}, "сад*"));
}
// A whole search: the query and the list page the panel shows; with `keep`,
// each page is written into the storage of the one before.
void Whole(benchmark::State& state, const std::function<std::string(int&)>& search, bool keep = false)
{
    std::string kept;
    if (keep)
        Get().composer->SetPageStorage([&kept] { return std::move(kept); });
    int count = 0;
    size_t bytes = 0;
    if (std::string first = search(count); keep) // the first run writes the firms' banner files
        kept = std::move(first);
    const auto faults = []
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_minflt);
    };
    const double before = faults();
    for (auto _ : state)
    {
        std::string page = search(count);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
        if (keep)
            kept = std::move(page);
    }
    Get().composer->SetPageStorage(nullptr);
    // Minor page faults per search: fresh memory touched.
    state.counters["minflt"] = (faults() - before) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["firms"] = double(count);
    state.counters["page_kb"] = double(bytes) / 1024.0;
}

const std::vector<std::pair<const char*, const char*>> kBranchColumns = {
    {"fts_branch", "name"}, {"fts_branch", "alias"}, {"fts_branch", "keywords"}};

void Search_Name(benchmark::State& s)
{
    Whole(s, [](int& count) { return Get().composer->TextSearchPage("аптеки", &count, {}, "").Text(); });
}
void Search_Name_KeptPage(benchmark::State& s)
{
    Whole(
        s, [](int& count) { return Get().composer->TextSearchPage("аптеки", &count, {}, "").Text(); }, true);
}
// The earlier path: the firm cards appended as their rows come, the list
// page appended page by page and its day and count filled in whole.
void Search_Name_Earlier(benchmark::State& s)
{
    CDBWrapper::listCardsOnceEnabled = false;
    infopanel::PageComposer::listPagesOnceEnabled = false;
    Search_Name(s);
    CDBWrapper::listCardsOnceEnabled = true;
    infopanel::PageComposer::listPagesOnceEnabled = true;
}
void Search_Name_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch(kBranchColumns, "аптеки*"));
}
void Search_Rubric(benchmark::State& s)
{
    Whole(s, [](int& count)
          { return Get().composer->RubricFirmsPage(Get().pharmaciesRubric, &count, {}, "").Text(); });
}
void Search_Phone(benchmark::State& s)
{
    Whole(s, [](int& count) { return Get().composer->TextSearchPage("55-12-34", &count, {}, "").Text(); });
}
void Search_Phone_BareMatch(benchmark::State& s)
{
    for (auto _ : s)
        benchmark::DoNotOptimize(BareMatch(kBranchColumns, "55-12-34*"));
}

// The search as the program runs it (the command, the list page, the page
// output with its history and markers), alternating two large lists so that
// each is shown anew; the history is filled first, so every search timed also
// drops the oldest page. _Copied: as before the pages kept their storage,
// every page copied on its way (the view took it by value; the state, the
// marker page and the history each copied it), and the paginator's links put
// into the strip one by one.
class ShownSearchHost : public search::SearchHost, public infopanel::PageOutputHost
{
public:
    explicit ShownSearchHost(bool earlier)
        : earlier_(earlier), output_(Get().templates, Get().dir, *this, state_.Refs())
    {
        output_.SetDebugPagePath("");
        output_.SetDb(&Get().db);
        pages_.SetPageStorage([this] { return output_.TakeSparePage(); });
    }
    infopanel::PagedText BuildTextSearchPage(const std::string& text, int& count,
                                             const std::set<int32_t>& ids, const std::string& area) override
    {
        return pages_.TextSearchPage(text, &count, ids, area);
    }
    infopanel::PagedText BuildRubricFirmsPage(int32_t idr, int& count, const std::set<int32_t>& ids,
                                              const std::string& area) override
    {
        return pages_.RubricFirmsPage(idr, &count, ids, area);
    }
    infopanel::PagedText BuildFirmByIdPage(int32_t id, int& count, const std::string& area) override
    {
        return pages_.FirmByIdPage(id, &count, area);
    }
    std::string BuildNotFoundPage(const std::string& first, const std::string& second) override
    {
        return pages_.BuildNotFoundPage(first, second);
    }
    std::string BuildSearchErrorPage(const std::string& first, const std::string& second,
                                     const std::string& error) override
    {
        return pages_.BuildSearchErrorPage(first, second, error);
    }
    std::string TakeSearchError() override { return Get().db.TakeQueryError(); }
    infopanel::PagedText BuildTextSearchPageWithOffices(const std::string& text, int& count,
                                                        const std::set<std::string>& ids) override
    {
        return pages_.TextSearchPageWithOffices(text, &count, ids);
    }
    infopanel::PagedText BuildRubricFirmsPageWithOffices(int32_t idr, int& count,
                                                         const std::set<std::string>& ids) override
    {
        return pages_.RubricFirmsPageWithOffices(idr, &count, ids);
    }
    infopanel::PagedText BuildFirmByIdPageWithOffices(int32_t id, int& count,
                                                      const std::set<std::string>& ids) override
    {
        return pages_.FirmByIdPageWithOffices(id, &count, ids);
    }
    void SwitchToSearchResults() override {} // one panel mode only
    void ShowPage(infopanel::PagedText page, int count) override
    {
        shownCount = count;
        shownBytes = page.Bytes();
        if (earlier_)
        {
            const infopanel::PagedText copied(page);
            output_.ShowInfoPanelPage(copied, count, true, true, false, true);
        }
        else
            output_.ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    }
    void ShowObjectHint(const std::string&, int) override {} // no map: the search is measured
    void CenterOnObject(const std::string&) override {}      // no map: the search is measured
    void ShowFoundOnMap() override {}                        // no map: the search is measured
    std::set<std::string> GUIDsInCircle() override { return {}; }
    std::set<std::string> GUIDsAround(const std::string&, int) override { return {}; }
    // The benched searches name no area.
    void CollectArea(search::WhereAction, const std::string&, std::set<int32_t>&) override {}

    void LoadInfoPanel(const std::string& page) override { benchmark::DoNotOptimize(page.data()); }
    void LoadPaginator(const std::string& page) override { benchmark::DoNotOptimize(page.data()); }
    void LayoutPanels() override {} // no windows to lay out
    void SetMarkers(const std::set<std::string>& guids) override { markers = guids.size(); }
    void SetCaption(const std::string&) override {} // no caption strip
    void EnableBack(bool) override {}               // no history buttons
    void EnableForward(bool) override {}            // no history buttons

    int shownCount = 0;
    size_t shownBytes = 0, markers = 0;
    infopanel::PageOutput& Output() { return output_; }
    infopanel::OwnedModeState& State() { return state_; }

private:
    bool earlier_;
    infopanel::PageComposer pages_{Get().templates, &Get().db, Get().dir};
    infopanel::OwnedModeState state_;
    infopanel::PageOutput output_;
};

void Shown(benchmark::State& state, bool earlier)
{
    const bool saved = infopanel::PageOutput::keepPageStorageEnabled;
    const bool savedStrip = infopanel::PageOutput::stripJoinedOnceEnabled;
    infopanel::PageOutput::keepPageStorageEnabled = !earlier;
    infopanel::PageOutput::stripJoinedOnceEnabled = !earlier;
    ShownSearchHost host(earlier);
    const char* const texts[] = {"аптеки", "кафе"};
    search::SearchInput input;
    size_t turn = 0;
    const auto next = [&]
    {
        input.whatText = texts[turn++ % 2];
        search::RunSearch(host, input);
    };
    for (size_t i = 0; i < infopanel::PageHistory::kCapacity + 2; ++i)
        next();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state)
        next();
    getrusage(RUSAGE_SELF, &after);
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["minflt"] = double(after.ru_minflt - before.ru_minflt) / n;
    state.counters["firms"] = double(host.shownCount);
    state.counters["page_kb"] = double(host.shownBytes) / 1024.0;
    state.counters["markers"] = double(host.markers);
    infopanel::PageOutput::keepPageStorageEnabled = saved;
    infopanel::PageOutput::stripJoinedOnceEnabled = savedStrip;
}
void Search_Name_Shown(benchmark::State& s)
{
    Shown(s, false);
}
void Search_Name_Shown_Copied(benchmark::State& s)
{
    Shown(s, true);
}

// A big list: the search for "аптеки" (thousands of firms) to its first page
// shown, beside a replay of exactly the statements it runs (every row stepped,
// every column its cards take read), and a jump to another page of it. Each
// search is shown anew (a small page is shown between two, untimed) and the
// history fills as in the program. Counters: kept_kb, the bytes the mode's
// list and the history's lists keep; heap_kb, the heap one search from a
// fresh panel adds (the allocator's bytes in use after it, less before it).
// _Whole: the list composed and kept whole, as before (TARVIX_WHOLE_LIST_PAGES).
int64_t Replay(const std::vector<replay::Statement>& statements)
{
    return replay::Run(Get().replay, Get().db.GetMainCityId(), statements,
                       [](sqlite3_stmt* st)
                       {
                           for (int c = 0; c < sqlite3_column_count(st); ++c)
                               if (sqlite3_column_type(st, c) == SQLITE_BLOB)
                                   benchmark::DoNotOptimize(sqlite3_column_blob(st, c));
                               else
                                   benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                       });
}
void BigList_Replay(benchmark::State& state)
{
    int64_t rows = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rows = Replay(replay::kNameSearch));
    state.counters["rows"] = double(rows);
}

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // large blocks are mapped apart
}

struct BigListRun
{
    explicit BigListRun(bool whole) : saved(infopanel::PageComposer::pagedListsEnabled), host(false)
    {
        infopanel::PageComposer::pagedListsEnabled = !whole;
        input.whatText = "аптеки";
    }
    ~BigListRun() { infopanel::PageComposer::pagedListsEnabled = saved; }
    void Search() { search::RunSearch(host, input); }
    void Between()
    {
        host.Output().ShowInfoPanelPage(std::string("<html>между</html>"), 1, true, true, false, true);
    }
    size_t Kept() { return host.State().pages[0].Bytes() + host.Output().historyBack.Bytes(); }
    bool saved;
    ShownSearchHost host;
    search::SearchInput input;
};

void BigListSearch(benchmark::State& state, bool whole)
{
    size_t heap = 0;
    {
        const size_t before = HeapInUse();
        BigListRun first(whole);
        first.Search();
        heap = HeapInUse() - before;
    }
    BigListRun run(whole);
    for (auto _ : state)
    {
        state.PauseTiming();
        run.Between();
        state.ResumeTiming();
        run.Search();
    }
    state.counters["firms"] = double(run.host.shownCount);
    state.counters["kept_kb"] = double(run.Kept()) / 1024.0;
    state.counters["heap_kb"] = double(heap) / 1024.0;
}
void BigList_Search(benchmark::State& s)
{
    BigListSearch(s, false);
}
void BigList_Search_Whole(benchmark::State& s)
{
    BigListSearch(s, true);
}

void BigListJump(benchmark::State& state, bool whole)
{
    BigListRun run(whole);
    run.Search();
    const int pages = run.host.State().pages[0].PageCount();
    int jump = 0;
    for (auto _ : state)
    {
        jump = (jump + 397) % pages; // all over the list
        run.host.Output().ShowInfoPanelSubPage(jump);
    }
    state.counters["pages"] = double(pages);
}
void BigList_PageJump(benchmark::State& s)
{
    BigListJump(s, false);
}
void BigList_PageJump_Whole(benchmark::State& s)
{
    BigListJump(s, true);
}

// The other firm lists as the program shows them: composed into the storage a
// page let go and moved to the page output; a map card's list (it keeps its
// page) copied into that storage; the favourites folder's page swapped into
// the mode's page. _Copied: each page in fresh memory and copied on its way,
// as before. Two large lists of a kind alternate, the history filled first.
enum class ListWay
{
    Shown,    // moved to the page output
    CardCopy, // a map card's page, shown as a copy
    ModePage, // the favourites folder: it becomes the mode's page
};
class ListOutput : public infopanel::PageOutputHost
{
public:
    ListOutput() : output(Get().templates, Get().dir, *this, state.Refs())
    {
        output.SetDebugPagePath("");
        output.SetDb(&Get().db);
    }
    void LoadInfoPanel(const std::string& page) override { benchmark::DoNotOptimize(page.data()); }
    void LoadPaginator(const std::string& page) override { benchmark::DoNotOptimize(page.data()); }
    void LayoutPanels() override {} // no windows to lay out
    void SetMarkers(const std::set<std::string>& guids) override { markers = guids.size(); }
    void SetCaption(const std::string&) override {} // no caption strip
    void EnableBack(bool) override {}               // no history buttons
    void EnableForward(bool) override {}            // no history buttons
    infopanel::OwnedModeState state;
    infopanel::PageOutput output;
    size_t markers = 0;
};
using ListPage = std::function<std::string(const infopanel::PageComposer&, int turn, int& count)>;

void ShownList(benchmark::State& state, const ListPage& list, ListWay way, bool earlier)
{
    const bool saved = infopanel::PageOutput::keepPageStorageEnabled;
    infopanel::PageOutput::keepPageStorageEnabled = !earlier;
    ListOutput out;
    infopanel::PageComposer pages(Get().templates, &Get().db, Get().dir);
    const infopanel::PageComposer cardPages(Get().templates, &Get().db, Get().dir);
    if (!earlier && way != ListWay::CardCopy)
        pages.SetPageStorage([&out] { return out.output.TakeSparePage(); });
    // A map card's pages, composed when the card opens.
    std::string cards[2];
    int cardCounts[2] = {};
    if (way == ListWay::CardCopy)
        for (int t = 0; t < 2; ++t)
            cards[t] = list(cardPages, t, cardCounts[t]);
    int turn = 0, count = 0;
    size_t bytes = 0, firmsSum = 0, bytesSum = 0;
    const auto next = [&]
    {
        const int t = turn++ % 2;
        std::string page;
        if (way == ListWay::CardCopy)
        {
            count = cardCounts[t];
            if (!earlier)
                page = out.output.TakeSparePage();
            page.assign(cards[t]);
        }
        else
            page = list(pages, t, count);
        bytes = page.size();
        if (way == ListWay::ModePage)
        {
            infopanel::PagedText& mode = out.state.pages[infopanel::kListFavorites];
            if (earlier)
                mode = page;
            else
            {
                infopanel::PagedText previous = std::move(mode);
                mode = std::move(page);
                out.output.Recycle(std::move(previous));
            }
            std::string shown, strip;
            out.output.BuildPaginator(mode, 0, shown, strip);
            out.LoadInfoPanel(shown);
            out.output.ShowObjectMarkers(earlier ? mode.Text() : mode); // the view took a copy
        }
        else if (earlier)
            out.output.ShowInfoPanelPage(static_cast<const std::string&>(std::string(page)), count, true,
                                         true, false, true);
        else
            out.output.ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    };
    for (size_t i = 0; i < infopanel::PageHistory::kCapacity + 2; ++i)
        next();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state)
    {
        next();
        firmsSum += size_t(count);
        bytesSum += bytes;
    }
    getrusage(RUSAGE_SELF, &after);
    const double n = double(std::max<int64_t>(1, state.iterations()));
    // Per search, the two lists averaged.
    state.counters["minflt"] = double(after.ru_minflt - before.ru_minflt) / n;
    state.counters["firms"] = double(firmsSum) / n;
    state.counters["page_kb"] = double(bytesSum) / n / 1024.0;
    infopanel::PageOutput::keepPageStorageEnabled = saved;
}

const ListPage kRubricList = [](const infopanel::PageComposer& p, int t, int& n)
{ return p.RubricFirmsPage(Get().lists.rubrics[t], &n, {}, "").Text(); };
const ListPage kKeywordList = [](const infopanel::PageComposer& p, int t, int& n)
{ return p.KeywordFirmsPage(Get().lists.keywords[t], &n).Text(); };
// The network providers and the new buildings, the two fixed lists.
const ListPage kNetworksList = [](const infopanel::PageComposer& p, int t, int& n)
{
    std::vector<FirmCard> firms;
    if (t == 0)
        Get().db.GetNetworkProviderFirms(firms);
    else
        Get().db.GetNewBuildingFirms(firms);
    n = int(firms.size());
    return p.BuildFirmListPage(firms, t == 0 ? infopanel::kListNetworks : infopanel::kListNewBuildings, "");
};
const ListPage kStreetNetworksList = [](const infopanel::PageComposer& p, int t, int& n)
{
    std::string page;
    p.NetworksOnStreetPage(Get().lists.networkStreets[t], page, &n);
    return page;
};
const ListPage kFavoritesList = [](const infopanel::PageComposer& p, int t, int& n)
{
    std::vector<FirmCard> firms;
    Get().db.GetFavoriteBranches(t + 1, firms);
    n = int(firms.size());
    return p.BuildFirmListPage(firms, infopanel::kListFavorites, "");
};
const ListPage kCardStreetList = [](const infopanel::PageComposer& p, int t, int& n)
{
    std::string page;
    p.FirmsOnStreetPage(Get().lists.streets[t], page, &n);
    return page;
};

#define SHOWN_LIST(name, list, way)                                                                          \
    void List_##name##_Shown(benchmark::State& s)                                                            \
    {                                                                                                        \
        ShownList(s, list, way, false);                                                                      \
    }                                                                                                        \
    void List_##name##_Shown_Copied(benchmark::State& s)                                                     \
    {                                                                                                        \
        ShownList(s, list, way, true);                                                                       \
    }
SHOWN_LIST(Rubric, kRubricList, ListWay::Shown)
SHOWN_LIST(Keyword, kKeywordList, ListWay::Shown)
SHOWN_LIST(Networks, kNetworksList, ListWay::Shown)
SHOWN_LIST(StreetNetworks, kStreetNetworksList, ListWay::Shown)
SHOWN_LIST(Favorites, kFavoritesList, ListWay::ModePage)
SHOWN_LIST(CardStreet, kCardStreetList, ListWay::CardCopy)
// The folder's map markers read with the card scan that searched both id forms
// from every card (the earlier path).
void List_Favorites_Shown_ScanEveryCard(benchmark::State& s)
{
    firmCardScanOnceEnabled = false;
    ShownList(s, kFavoritesList, ListWay::ModePage, false);
    firmCardScanOnceEnabled = true;
}

// A keystroke in a field window: the text changed, the query, the list laid
// out under the field and painted, all on the GUI thread. "longest_ms" is the
// longest single keystroke of the run.
void GuiKeystroke(benchmark::State& state, int mode, const char* text, bool transport = false,
                  Way way = Way::Now)
{
    if (!ui::InitGui())
    {
        state.SkipWithError("no display");
        return;
    }
    const Path path(way);
    CWnd host;
    host.CreateEx(0, "bench", WS_OVERLAPPED | WS_VISIBLE, ui::MakeRect(0, 0, 700, 600), nullptr, 0);
    CFont font;
    font.CreatePointFont(90, "Tahoma");
    SuggestListLook look;
    look.fonts = {&font, &font, &font, &font};
    look.colours = {RGB(0, 0, 0), RGB(150, 150, 150), RGB(0, 100, 0), RGB(0, 100, 0)};
    CACEdit field;
    field.SetColumns(&look);
    field.SetFieldFont(&font);
    field.SetMode(mode);
    field.SetMinChars(transport ? 1 : 3);
    field.Create(WS_VISIBLE | WS_BORDER, ui::MakeRect(20, 20, 400, 44), &host, 32901);
    field.Init();
    const suggest::Callbacks& c = transport ? Get().transport : Get().callbacks;
    field.SetCallbacks(c[0], c[1], c[2], c[3]);
    field.TextBox().SetText(text); // statements prepared
    double longest = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        field.TextBox().SetText(text);
        ui::RenderWindow(&field.List());
        longest = std::max(
            longest,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows"] = double(field.Field().List().RowCount());
    state.counters["longest_ms"] = longest;
    field.DestroyWindow();
    host.DestroyWindow();
}

void Gui_What(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeWhat, "апт");
}
void Gui_Where(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeWhere, "садов");
}
void Gui_Where_EveryHouse(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeWhere, "улица");
}
void Gui_Where_EveryHouse_Copied(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeWhere, "улица", false, Way::Copied);
}
void Gui_Where_HouseNumber(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeWhere, "садовая 1");
}
void Gui_Network_EveryHouse(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeNetwork, "улица");
}
void Gui_Route(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeRoute, "садовая");
}
void Gui_Route_EveryHouse(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeRoute, "улица");
}
void Gui_Transport(benchmark::State& s)
{
    GuiKeystroke(s, suggest::kModeTransport, "сад", true);
}
} // namespace

BENCHMARK(What_RubricsAndFirms)->Unit(benchmark::kMillisecond);
BENCHMARK(What_RubricsAndFirms_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(What_RubricsAndFirms_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_EveryHouse)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_EveryHouse_Copied)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_EveryHouse_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_EveryHouse_AfterFewRows)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_EveryHouse_AfterFewRows_Copied)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_Places_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_HouseNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_HouseNumber_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_HouseNumber_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Where_HouseNumber_FilterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Route_StopsAndHouses)->Unit(benchmark::kMillisecond);
BENCHMARK(Route_StopsAndHouses_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(Route_StopsAndHouses_EveryHouse)->Unit(benchmark::kMillisecond);
BENCHMARK(Route_StopsAndHouses_EveryHouse_Copied)->Unit(benchmark::kMillisecond);
BENCHMARK(Route_StopsAndHouses_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Transport_StopsAndRoutes)->Unit(benchmark::kMillisecond);
BENCHMARK(Transport_StopsAndRoutes_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Completion_ReadRanks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Completion_ReadRanks_Serialized)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Completion_ReadRanks_Copied)->Unit(benchmark::kMillisecond)->Iterations(2);
// The earlier path first: run after the new one it finds the room that left free.
BENCHMARK(Search_Name_Earlier)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Name)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Name_KeptPage)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Name_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Name_Shown_Copied)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Name_Shown)->Unit(benchmark::kMillisecond);
BENCHMARK(BigList_Replay)->Unit(benchmark::kMillisecond);
BENCHMARK(BigList_Search_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BigList_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BigList_PageJump_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BigList_PageJump)->Unit(benchmark::kMillisecond);
#define BENCH_LIST(name)                                                                                     \
    BENCHMARK(List_##name##_Shown_Copied)->Unit(benchmark::kMillisecond);                                    \
    BENCHMARK(List_##name##_Shown)->Unit(benchmark::kMillisecond)
BENCH_LIST(Rubric);
BENCH_LIST(Keyword);
BENCH_LIST(Networks);
BENCH_LIST(StreetNetworks);
BENCH_LIST(Favorites);
BENCH_LIST(CardStreet);
BENCHMARK(List_Favorites_Shown_ScanEveryCard)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Rubric)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Phone)->Unit(benchmark::kMillisecond);
BENCHMARK(Search_Phone_BareMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_What)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Where)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Where_EveryHouse)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Where_EveryHouse_Copied)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Where_HouseNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Network_EveryHouse)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Route)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Route_EveryHouse)->Unit(benchmark::kMillisecond);
BENCHMARK(Gui_Transport)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
