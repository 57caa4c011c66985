// Directory searches on a real-city-sized demo city, each beside its baseline:
// the bare full-text MATCH of the same pattern on the same tables (every row
// stepped, one column read). At the end the ratio whole / bare is printed per
// search, with the rows the search hands out and its time per row; the name
// search also beside a replay of its own statements reading the columns its
// cards take (NameSearch_Replay), the ratio printed last. Scale:
// TARVIX_BENCH_SCALE (default 200).
#include "bench/SqlReplay.h"
#include "core/DBWrapper.h"
#include "core/FtsFolding.h"
#include "core/Sql.h"
#include "core/UserDatabase.h"
#include "platform/base/paths.h"
#include "tools/democity/Writers.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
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
    size_t firms = 0, houses = 0;
};

Bench& Get()
{
    static Bench* b = []
    {
        auto* bench = new Bench;
        const char* s = std::getenv("TARVIX_BENCH_SCALE");
        const int scale = s ? std::atoi(s) : 200;
        char tmpl[] = "/tmp/tarvix-bench.XXXXXX";
        bench->dir = mkdtemp(tmpl);
        const std::string path = bench->dir + "/city.db3";
        // The city is built and written by a child process: building a large
        // one takes and frees about a gigabyte, which leaves the allocator of
        // the process that did it unlike the program's, which only opens a city.
        int counts[2] = {};
        if (int channel[2]; pipe(channel) == 0)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                const democity::CityModel city = democity::BuildCity(1, scale);
                std::string error;
                const bool written = democity::WriteDirectoryDatabaseFile(city, path, error) &&
                                     EnsureUserDatabase(bench->dir + "/user.db3");
                if (!written)
                    std::fprintf(stderr, "bench city not written: %s\n", error.c_str());
                const int sizes[2] = {int(city.firms.size()), int(city.houses.size())};
                const bool sent = write(channel[1], sizes, sizeof sizes) == ssize_t(sizeof sizes);
                _exit(written && sent ? 0 : 1);
            }
            int status = 1;
            close(channel[1]);
            const bool received =
                child > 0 && read(channel[0], counts, sizeof counts) == ssize_t(sizeof counts);
            close(channel[0]);
            if (!received || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                std::exit(1);
        }
        else
            std::exit(1);
        bench->firms = size_t(counts[0]);
        bench->houses = size_t(counts[1]);
        bench->db.Open(path, bench->dir + "/user.db3");
        // The completions' rows are read on a thread of their own once a city
        // opens: on a large city that reading would still run beside the first
        // benchmarks.
        bench->db.PrepareCompletion();
        bench->db.m_bannerDir = bench->dir + "/banners";
        paths::MakeDirectories(bench->db.m_bannerDir);
        bench->bare = replay::OpenReadOnly(path);
        bench->replay = replay::OpenReadOnly(path, bench->dir + "/user.db3");
        return bench;
    }();
    return *b;
}

// The bare MATCH: every row of "SELECT rowid FROM <table> WHERE <column> MATCH ?".
// Prepared once and reset after each run, as the directory keeps its search
// statements, so that neither side pays for preparation.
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

const std::vector<std::pair<const char*, const char*>> kBranchColumns = {
    {"fts_branch", "name"}, {"fts_branch", "alias"}, {"fts_branch", "keywords"}};

// The name search; _Earlier: its cards appended as the rows come (the list
// grows by moving them), the earlier path.
void NameSearchWith(benchmark::State& state, bool cardsOnce)
{
    CDBWrapper::listCardsOnceEnabled = cardsOnce;
    {
        std::vector<FirmCard> out; // the first run writes the firms' banner files
        Get().db.SearchBranchesByName("аптеки", {}, out);
    }
    // The process's minor page faults per search (fresh memory touched).
    const auto faults = []
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_minflt);
    };
    const double before = faults();
    for (auto _ : state)
    {
        std::vector<FirmCard> out;
        Get().db.SearchBranchesByName("аптеки", {}, out);
        benchmark::DoNotOptimize(out.data());
        state.counters["rows"] = double(out.size());
    }
    state.counters["minflt"] = (faults() - before) / double(std::max<int64_t>(1, state.iterations()));
    CDBWrapper::listCardsOnceEnabled = true;
}
void NameSearch(benchmark::State& state)
{
    NameSearchWith(state, true);
}
void NameSearch_Earlier(benchmark::State& state)
{
    NameSearchWith(state, false);
}
void NameSearch_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch(kBranchColumns, "аптеки*"));
}

// Every row stepped and every column the cards take read (banner bytes, firm
// id, name, the user's note); no cards made, no banner files.
int64_t Replay(const std::vector<replay::Statement>& statements)
{
    return replay::Run(Get().replay, Get().db.GetMainCityId(), statements,
                       [](sqlite3_stmt* st)
                       {
                           const void* banner = sqlite3_column_blob(st, 0);
                           benchmark::DoNotOptimize(banner);
                           benchmark::DoNotOptimize(sqlite3_column_bytes(st, 0));
                           benchmark::DoNotOptimize(sqlite3_column_int(st, 1));
                           benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
                           benchmark::DoNotOptimize(sqlite3_column_bytes(st, 2));
                           if (sqlite3_column_type(st, 3) != SQLITE_NULL)
                               benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
                       });
}
void NameSearch_Replay(benchmark::State& state)
{
    int64_t rows = 0;
    for (auto _ : state)
    {
        rows = Replay(replay::kNameSearch);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

void RubricSearch(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<FirmCard> out;
        Get().db.SearchBranchesByTag("доставка", {}, out);
        benchmark::DoNotOptimize(out.data());
        state.counters["rows"] = double(out.size());
    }
}
void RubricSearch_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch({{"fts_tags", "name"}}, "доставка"));
}

void PhoneSearch(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<FirmCard> out;
        Get().db.SearchBranchesByName("55-12-34", {}, out);
        benchmark::DoNotOptimize(out.data());
        state.counters["rows"] = double(out.size());
    }
}
void PhoneSearch_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch(kBranchColumns, "55-12-34*"));
}

void CompletionRubricsAndFirms(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompletionRows rows;
        Get().db.SearchRubricsAndFirms({"апт", rows});
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
    }
}
void CompletionRubricsAndFirms_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch({{"fts_rub", "name"},
                                            {"fts_rub", "alias"},
                                            {"fts_branch", "name"},
                                            {"fts_branch", "alias"},
                                            {"fts_branch", "keywords"}},
                                           "апт*"));
}

void CompletionAddresses(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompletionRows rows;
        Get().db.SearchAddresses({"Садовая 12", rows});
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
    }
}
void CompletionAddresses_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch({{"fts_address", "aliases"}}, "Садовая*12*"));
}

void CompletionStopsAndHouses(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompletionRows rows;
        Get().db.SearchStopsAndHouses({"Речная 1", rows});
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
    }
}
void CompletionStopsAndHouses_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch(
            {{"fts_stops", "name"}, {"fts_stops", "name"}, {"fts_address", "aliases"}}, "Речная*1*"));
}

void CompletionPlaces(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompletionRows rows;
        Get().db.SearchPlaces({"сад", rows});
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
    }
}
void CompletionPlaces_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch({{"fts_stops", "name"},
                                            {"fts_district", "name"},
                                            {"fts_okrug", "name"},
                                            {"fts_subdistrict", "name"},
                                            {"fts_places", "name"},
                                            {"fts_street", "aliases"},
                                            {"fts_address", "aliases"}},
                                           "сад*"));
}

void CompletionTransport(benchmark::State& state)
{
    for (auto _ : state)
    {
        CompletionRows rows;
        Get().db.SearchTransport({"т1", rows});
        benchmark::DoNotOptimize(rows.data());
        state.counters["rows"] = double(rows.size());
    }
}
void CompletionTransport_BareMatch(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BareMatch({{"fts_stops", "name"}, {"fts_routes", "name"}}, "т1*"));
}

// Collects the real time per benchmark so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The median of repeated runs when there are repetitions, else the one run.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
            {
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
                if (r.counters.count("rows"))
                    rows[r.run_name.function_name] = r.counters.at("rows");
            }
            else if (r.run_type == Run::RT_Iteration)
            {
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
                if (r.counters.count("rows"))
                    rows[r.run_name.function_name] = r.counters.at("rows");
            }
    }
    double Time(const std::string& name) const
    {
        auto m = medians.find(name);
        if (m != medians.end())
            return m->second;
        auto t = times.find(name);
        return t == times.end() ? 0 : t->second;
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> times;
    std::map<std::string, double> rows; // rows the whole query hands out
};
} // namespace

#define PAIR(name)                                                                                           \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond);                                                          \
    BENCHMARK(name##_BareMatch)->Unit(benchmark::kMicrosecond)

// The earlier path first: it then runs on the memory a program has after
// opening a city (run after the new path, it finds the room that left free).
BENCHMARK(NameSearch_Earlier)->Unit(benchmark::kMicrosecond);
PAIR(NameSearch);
BENCHMARK(NameSearch_Replay)->Unit(benchmark::kMicrosecond);
PAIR(RubricSearch);
PAIR(PhoneSearch);
PAIR(CompletionRubricsAndFirms);
PAIR(CompletionAddresses);
PAIR(CompletionStopsAndHouses);
PAIR(CompletionPlaces);
PAIR(CompletionTransport);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Get();
    std::printf("city: %zu firms, %zu houses\n", Get().firms, Get().houses);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nwhole query / bare MATCH (same pattern, same tables):\n");
    std::set<std::string> names;
    for (const auto* m : {&reporter.times, &reporter.medians})
        for (const auto& entry : *m)
            names.insert(entry.first);
    for (const std::string& name : names)
    {
        // An earlier path is set beside its search's baseline.
        const std::string base = name.substr(0, name.find("_Earlier"));
        const double whole = reporter.Time(name), bare = reporter.Time(base + "_BareMatch");
        if (name.find("_BareMatch") != std::string::npos || name.find("_Replay") != std::string::npos ||
            bare <= 0)
            continue;
        std::printf("  %-28s %10.1f us / %8.1f us = %6.2fx", name.c_str(), whole, bare, whole / bare);
        // A MATCH that selects a few rows of a small table (one tag) can stand
        // for hundreds of firms: the cost per row handed out shows those too.
        auto n = reporter.rows.find(name);
        if (n != reporter.rows.end() && n->second > 0)
            std::printf("  %6.0f rows, %6.2f us per row", n->second, whole / n->second);
        std::printf("\n");
    }
    // The honest peer of the name search: the same statements, the same columns read.
    if (const double whole = reporter.Time("NameSearch"), replay = reporter.Time("NameSearch_Replay");
        whole > 0 && replay > 0)
        std::printf(
            "\nname search / replay of its statements (same columns read):\n  %-28s %10.1f us / %8.1f "
            "us = %6.2fx\n",
            "NameSearch", whole, replay, whole / replay);
    Get().db.Close();
    sqlite3_close_v2(Get().replay);
    sqlite3_close_v2(Get().bare);
    std::filesystem::remove_all(Get().dir); // a large city's files are hundreds of MB
    return 0;
}
