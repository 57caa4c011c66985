// The completions that read their tables' rows once and sort by rank give what
// the full queries give: the same rows in the same order, for typed texts of
// every kind, on the demo city, on a larger one, and on one whose tables hold
// equal rows, tied sort keys, NULLs and numbers stored as reals.
#include "core/CompletionIndex.h"
#include "core/FtsFolding.h"
#include "core/tests/city_fixture.h"
#include "tools/democity/Writers.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{
using Search = void (CDBWrapper::*)(CompletionRequest);
const std::pair<const char*, Search> kSearches[] = {
    {"addresses", &CDBWrapper::SearchAddresses},
    {"stops and houses", &CDBWrapper::SearchStopsAndHouses},
    {"places", &CDBWrapper::SearchPlaces},
    {"rubrics and firms", &CDBWrapper::SearchRubricsAndFirms},
};

// Empty, short, long, upper and mixed case, Cyrillic and Latin, digits, ё,
// separators, and the full-text query's own characters.
const std::vector<std::string> kTexts = {
    "",
    "с",
    "са",
    "сад",
    "Сад",
    "САДОВАЯ",
    "садовая",
    "садовая 1",
    "садов 2",
    "садовая ул",
    "ул",
    "улица",
    "ул. садовая",
    "Реч",
    "речная",
    "а",
    "ап",
    "апт",
    "АПТЕКА",
    "кафе",
    "ромашка",
    "к",
    "1",
    "12",
    "ё",
    "Ёлочка",
    "abc",
    "Z",
    "сад-",
    "интернет-провайдеры",
    "(сад",
    "сад)",
    "\"сад",
    "сад*",
    "'",
    "%",
    "_",
    "  сад  ",
    "садовая\tул",
    "-",
    "университет",
    "центральный",
    "OR",
    "NEAR",
    "пл",
    "школа",
};

struct RestoreSwitch
{
    bool saved = CDBWrapper::completionIndexEnabled;
    bool reuse = completion::RowWriter::reuseEnabled;
    bool forward = completion::SortedRows::forwardFindEnabled;
    ~RestoreSwitch()
    {
        CDBWrapper::completionIndexEnabled = saved;
        completion::RowWriter::reuseEnabled = reuse;
        completion::SortedRows::forwardFindEnabled = forward;
    }
};

// Every search on every text, the earlier way and by rank; how many answers
// held rows. By rank, each answer is written once into a fresh table and once
// over whatever the previous search left in one kept table (rows of other
// searches, longer and shorter answers), and with the rowids looked up both ways.
size_t ExpectSameAnswers(CDBWrapper& db, const std::string& city)
{
    RestoreSwitch restore;
    db.PrepareCompletion();
    size_t withRows = 0;
    CompletionRows kept{{"stale"}, {"a", "b", "c", "d", "e", "f", "g"}};
    for (const auto& [name, search] : kSearches)
        for (const std::string& text : kTexts)
        {
            CDBWrapper::completionIndexEnabled = false;
            completion::RowWriter::reuseEnabled = false;
            completion::SortedRows::forwardFindEnabled = false;
            CompletionRows before{{"stale"}};
            (db.*search)({text, before});
            CDBWrapper::completionIndexEnabled = true;
            CompletionRows after{{"stale"}};
            (db.*search)({text, after});
            EXPECT_EQ(before, after) << city << ", " << name << ": \"" << text << "\"";
            completion::RowWriter::reuseEnabled = true;
            completion::SortedRows::forwardFindEnabled = true;
            CompletionRows fresh{{"stale"}};
            (db.*search)({text, fresh});
            EXPECT_EQ(before, fresh) << city << ", " << name << ": \"" << text << "\" (fresh)";
            (db.*search)({text, kept});
            EXPECT_EQ(before, kept) << city << ", " << name << ": \"" << text << "\" (over earlier rows)";
            withRows += !before.empty();
        }
    // The ranked path ran rather than falling back to the queries.
    EXPECT_GT(db.CompletionIndexBytes(), 0u) << city;
    return withRows;
}

void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}
} // namespace

TEST_F(CityTest, RankedCompletionsGiveTheRowsOfTheQueries)
{
    EXPECT_GE(ExpectSameAnswers(db, "demo city"), 40u);
}

TEST(CompletionRank, LargerCityGivesTheRowsOfTheQueries)
{
    // Three times the demo city: one letter matches more than the fifty firms kept.
    const std::string path = fixture::TempDir() + "/city3-ranked.db3";
    std::string error;
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(democity::BuildCity(1, 3), path, error)) << error;
    CDBWrapper db;
    ASSERT_TRUE(db.Open(path, fixture::NewUserDb()));
    EXPECT_GE(ExpectSameAnswers(db, "scale 3"), 40u);
    CompletionRows rows;
    db.SearchRubricsAndFirms({"а", rows});
    EXPECT_GT(rows.size(), 50u); // rubrics and the fifty firms
}

namespace
{
// Closed (or destroyed) while its rows are read, a city reopens and reads them
// again; returns what the read rows answer to a few texts.
std::vector<CompletionRows> ExpectClosingWhileReading(const std::string& path)
{
    for (int i = 0; i < 5; ++i)
    {
        CDBWrapper db;
        EXPECT_TRUE(db.Open(path, std::string()));
        if (i % 2)
            db.Close(); // else the destructor ends the reading
    }
    // Reopened after a close, the rows are read again and answer.
    CDBWrapper db;
    EXPECT_TRUE(db.Open(path, std::string()));
    db.Close();
    EXPECT_TRUE(db.Open(path, std::string()));
    db.PrepareCompletion();
    EXPECT_GT(db.CompletionIndexBytes(), 0u);
    std::vector<CompletionRows> answers(1);
    db.SearchRubricsAndFirms({"а", answers.back()});
    EXPECT_GT(answers.back().size(), 50u);
    for (const char* text : {"садовая", "ул", "апт"})
        for (const auto search : {&CDBWrapper::SearchRubricsAndFirms, &CDBWrapper::SearchAddresses,
                                  &CDBWrapper::SearchStopsAndHouses})
        {
            answers.emplace_back();
            (db.*search)({text, answers.back()});
        }
    return answers;
}
} // namespace

TEST(CompletionRank, ClosingWhileTheRowsAreReadNeitherHangsNorLeaks)
{
    const std::string path = fixture::TempDir() + "/city3-closing.db3";
    std::string error;
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(democity::BuildCity(1, 3), path, error)) << error;
    const bool unlocked = completion::Reader::unlockedConnectionEnabled;
    std::vector<CompletionRows> answers[2];
    for (bool reading : {false, true})
    {
        SCOPED_TRACE(reading ? "unlocked reading connection" : "serialized reading connection");
        completion::Reader::unlockedConnectionEnabled = reading;
        answers[reading] = ExpectClosingWhileReading(path);
    }
    completion::Reader::unlockedConnectionEnabled = unlocked;
    // Rows read on either connection answer alike.
    EXPECT_EQ(answers[true], answers[false]);
}

TEST(CompletionRank, EqualAndTiedRowsComeOutAsFromTheQueries)
{
    const std::string path = fixture::TempDir() + "/ties-ranked.db3";
    std::filesystem::copy_file(fixture::CityDbPath(), path,
                               std::filesystem::copy_options::overwrite_existing);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_TRUE(fts::RegisterFoldingTokenizer(raw));
    const std::string few = " FROM fts_address WHERE rowid IN (SELECT rowid FROM fts_address LIMIT 60)";
    const std::string firms = " FROM fts_branch WHERE rowid IN (SELECT rowid FROM fts_branch LIMIT 60)";
    // Houses: exact copies (the UNION keeps one, the address search both);
    // equal sort keys with other ids, guids and aliases (the two searches break
    // the tie differently); NULL and real-number keys.
    Exec(raw, "INSERT INTO fts_address SELECT *" + few);
    Exec(raw,
         "INSERT INTO fts_address SELECT id_address + 100000, id_city, guid || 'b', name, alias || ' 2', "
         "aliases, street_name, number" +
             few);
    Exec(raw,
         "INSERT INTO fts_address SELECT id_address - 100000, id_city, 'a' || guid, name, alias, aliases, "
         "street_name, number" +
             few);
    Exec(raw, "INSERT INTO fts_address SELECT NULL, id_city, guid, NULL, NULL, aliases, NULL, number" + few);
    Exec(raw, "INSERT INTO fts_address SELECT id_address * 1.0, id_city * 1.0, guid, name, alias, aliases, "
              "street_name, CAST(number AS INTEGER)" +
                  few);
    // Firms: copies, the same names with other aliases and ids, NULLs, reals.
    Exec(raw, "INSERT INTO fts_branch SELECT *" + firms);
    Exec(raw, "INSERT INTO fts_branch SELECT id_branch + 5000, id_city, name, alias || 'x', keywords, info" +
                  firms);
    Exec(raw, "INSERT INTO fts_branch SELECT id_branch * 1.0, id_city, name, alias, keywords, info" + firms);
    Exec(raw, "INSERT INTO fts_branch SELECT id_branch, id_city, name, NULL, keywords, NULL" + firms);
    sqlite3_close(raw);

    CDBWrapper db;
    ASSERT_TRUE(db.Open(path, fixture::NewUserDb()));
    EXPECT_GE(ExpectSameAnswers(db, "ties"), 40u);
    // The copies are there to be told apart: the address search shows both.
    RestoreSwitch restore;
    CompletionRows houses, stopsAndHouses;
    db.SearchAddresses({"садовая", houses});
    db.SearchStopsAndHouses({"садовая", stopsAndHouses});
    EXPECT_GT(houses.size(), stopsAndHouses.size());
}

// Collect finds each rowid the scan gives among the kept rows; looked up from
// the last one found forward, it gives the ranks a binary search over all rows
// gives, whatever the order of the rowids.
TEST(CompletionRank, RowidsFoundForwardGiveTheRanksOfTheFullSearch)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Rowids with gaps of every size, texts ranked in another order.
    Exec(raw, "CREATE TABLE t(x TEXT)");
    for (int64_t rowid : std::initializer_list<int64_t>{1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 1000, 1001,
                                                        5000, 1 << 20, (1ll << 40) + 7})
        Exec(raw, "INSERT INTO t(rowid, x) VALUES(" + std::to_string(rowid) + ", 'v" +
                      std::to_string(rowid % 7) + "')");
    completion::SortedRows rows;
    ASSERT_TRUE(rows.Build(raw, "SELECT rowid, x FROM t ORDER BY rowid", "t"));
    const int order = rows.AddOrder(raw, "SELECT rowid, x FROM t ORDER BY x, rowid DESC");
    ASSERT_EQ(order, 0);
    const struct
    {
        const char* rowids;
        size_t found;
    } scans[] = {
        {"1,2,3,5,8,13,21,34,55,89,144,1000,1001,5000,1048576,1099511627783", 16}, // all, ascending
        {"1099511627783,5000,1000,3,1", 5},                                        // descending
        {"4,6,1001,1002,1099511627784,0,-1", 1},          // missing between and past the ends
        {"144,144,2,2,1099511627783,1099511627783,1", 7}, // repeats and jumps back
        {"1,1099511627783,2,5000", 4},                    // the longest jumps
        {"", 0},                                          // nothing found
    };
    RestoreSwitch restore;
    for (const auto& scan : scans)
    {
        const std::string sql = std::string("SELECT value FROM json_each('[") + scan.rowids + "]')";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        std::vector<uint32_t> full, forward;
        completion::SortedRows::forwardFindEnabled = false;
        EXPECT_TRUE(rows.Collect(st, order, full));
        completion::SortedRows::forwardFindEnabled = true;
        EXPECT_TRUE(rows.Collect(st, order, forward));
        EXPECT_EQ(full.size(), scan.found) << scan.rowids;
        EXPECT_EQ(full, forward) << scan.rowids;
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
}

// The kept texts grown by remapping and the orders sized once hold what the
// copying growth holds: every text of every rank, the groups, and no more
// memory, for the houses and the firms of the demo city and of a larger one.
TEST(CompletionRank, RemappedGrowthKeepsTheSameTextsAndRanks)
{
    const std::string larger = fixture::TempDir() + "/city3-growth.db3";
    std::string error;
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(democity::BuildCity(1, 3), larger, error)) << error;
    RestoreSwitch restore;
    for (const std::string& path : {fixture::CityDbPath(), larger})
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_TRUE(fts::RegisterFoldingTokenizer(raw));
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT MainCityId FROM db_info", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        const int32_t city = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        completion::SortedRows::remapGrowthEnabled = false;
        const auto copied = completion::ReadIndexes(raw, city);
        completion::SortedRows::remapGrowthEnabled = true;
        const auto remapped = completion::ReadIndexes(raw, city);
        sqlite3_close(raw);
        const struct
        {
            const completion::SortedRows& before;
            const completion::SortedRows& after;
            std::vector<int> orders;
            int columns;
        } tables[] = {
            {copied->houses, remapped->houses, {copied->addressOrder, copied->stopsAndHousesOrder}, 4},
            {copied->firms, remapped->firms, {copied->firmOrder}, 3},
        };
        EXPECT_EQ(remapped->addressOrder, copied->addressOrder);
        EXPECT_EQ(remapped->stopsAndHousesOrder, copied->stopsAndHousesOrder);
        EXPECT_EQ(remapped->firmOrder, copied->firmOrder);
        for (const auto& t : tables)
        {
            ASSERT_GT(t.before.Rows(), 0u) << path;
            ASSERT_EQ(t.after.Rows(), t.before.Rows()) << path;
            EXPECT_LE(t.after.Bytes(), t.before.Bytes()) << path;
            size_t differing = 0, filled = 0;
            for (int order : t.orders)
            {
                ASSERT_GE(order, 0) << path;
                for (uint32_t rank = 0; rank < t.before.Rows(); ++rank)
                {
                    differing += t.after.Group(order, rank) != t.before.Group(order, rank);
                    for (int column = 0; column < t.columns; ++column)
                    {
                        const std::string_view text = t.before.TextView(order, rank, column);
                        differing += t.after.TextView(order, rank, column) != text;
                        filled += !text.empty();
                    }
                }
            }
            EXPECT_EQ(differing, 0u) << path;
            EXPECT_GT(filled, t.before.Rows()) << path;
        }
    }
}

// Arranged ranks come out sorted and without repeats whichever way they are
// arranged: few and many, repeated, at the bitmap's word edges, sparse.
TEST(CompletionRank, RanksArrangedByBitmapAsBySorting)
{
    std::vector<std::vector<uint32_t>> cases = {
        {},
        {7},
        {5, 5, 5},
        {63, 64, 0, 127, 128, 1, 63, 64, 191, 192, 255, 256},
    };
    std::vector<uint32_t> many, descending, sparse, repeated(200, 4000000);
    for (uint32_t i = 0; i < 5000; ++i)
    {
        many.push_back((i * 7919u) % 3001u); // repeats, in no order
        descending.push_back(5000 - i);
    }
    for (uint32_t i = 0; i < 100; ++i)
        sparse.push_back(i * 40009u);
    repeated.push_back(0);
    for (auto* c : {&many, &descending, &sparse, &repeated})
        cases.push_back(*c);
    for (uint32_t n : {63u, 64u, 65u})
    {
        std::vector<uint32_t> edge;
        for (uint32_t i = 0; i < n; ++i)
            edge.push_back(n - 1 - i);
        cases.push_back(edge);
    }
    RestoreSwitch restore;
    const bool bitmap = completion::SortedRows::bitmapArrangeEnabled;
    for (const std::vector<uint32_t>& ranks : cases)
    {
        std::vector<uint32_t> sorted = ranks, marked = ranks;
        completion::SortedRows::bitmapArrangeEnabled = false;
        completion::SortedRows::Arrange(sorted);
        completion::SortedRows::bitmapArrangeEnabled = true;
        completion::SortedRows::Arrange(marked);
        EXPECT_EQ(marked, sorted) << ranks.size() << " ranks";
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(std::set<uint32_t>(ranks.begin(), ranks.end()).size(), sorted.size());
    }
    completion::SortedRows::bitmapArrangeEnabled = bitmap;
}
