// The firm name searches gather the matching full-text rows first and read
// each row once. These tests run them beside the straightforward form (one
// UNION arm per matched column, each arm reading and filtering its own rows)
// and require the very same rows in the very same order.
#include "core/FtsFolding.h"
#include "core/Sql.h"
#include "core/tests/city_fixture.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace
{
const char* const kCityFilter =
    "([id_city] IN (SELECT id_city_rel FROM map_addr_relation WHERE id_city_src=1) OR [id_city]=1)";

std::string CityFilter(std::string sql)
{
    for (size_t at; (at = sql.find("%1%")) != std::string::npos;)
        sql.replace(at, 3, "1");
    return sql;
}

// One UNION arm per column, the city filter in every arm.
std::string ArmsPerColumn(const std::string& columns)
{
    std::string arms;
    for (const char* column : {"[name]", "[alias]", "[keywords]"})
        arms += std::string(arms.empty() ? "" : " UNION ") + "SELECT " + columns + " FROM fts_branch WHERE " +
                column + " MATCH ? AND " + kCityFilter;
    return arms;
}

std::string StraightNameSearch()
{
    return "SELECT Banners2.banner, Branches.id_branch, Branches.name, i.info FROM (SELECT DISTINCT "
           "id_branch, * "
           "FROM db_branch WHERE id_branch IN ( " +
           ArmsPerColumn("[id_branch]") +
           " UNION SELECT id_branch FROM db_office WHERE id_office IN (SELECT id_office FROM db_service "
           "WHERE "
           "id_service IN (SELECT id_service FROM db_phones WHERE phone=?)) ) ORDER BY Priority DESC, Name) "
           "AS "
           "Branches LEFT JOIN (SELECT dbl_banner_branch.id_branch, dbl_banner_branch.id_banner FROM "
           "dbl_banner_branch WHERE type=0) AS Banners ON Banners.id_branch=Branches.id_branch LEFT JOIN "
           "db_banners AS Banners2 ON Banners2.id_banner=Banners.id_banner AND Banners2.type=0 LEFT JOIN "
           "db_user.db_user_firm_info AS i ON Branches.id_branch = i.idf ORDER BY Branches.priority DESC, "
           "Branches.name";
}

std::string StraightCompletionFirms()
{
    return ArmsPerColumn("[name], [alias], [keywords], [id_branch], [id_city]") + " ORDER BY [name] LIMIT 50";
}

struct Db
{
    sqlite3* db = nullptr;
    explicit Db(const std::string& path, const std::string& userDb = std::string())
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        EXPECT_TRUE(fts::RegisterFoldingTokenizer(db));
        if (!userDb.empty())
            Exec("ATTACH DATABASE '" + userDb + "' AS db_user");
    }
    ~Db() { sqlite3_close(db); }
    void Exec(const std::string& sql)
    {
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    // Every row as typed texts; an error ends the list with its marker.
    std::vector<std::string> Rows(const std::string& sql, const std::vector<std::string>& params)
    {
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        {
            ADD_FAILURE() << sqlite3_errmsg(db);
            return rows;
        }
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), params[i].data(), int(params[i].size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
            {
                const int type = sqlite3_column_type(st, c);
                const char* p = static_cast<const char*>(sqlite3_column_blob(st, c));
                row += std::to_string(type) + ":" +
                       std::string(p ? p : "", size_t(sqlite3_column_bytes(st, c))) + "|";
            }
            rows.push_back(row);
        }
        if (rc != SQLITE_DONE)
            rows.push_back("error");
        sqlite3_finalize(st);
        return rows;
    }
};

void ExpectSameRows(Db& db, const std::string& shipped, const std::string& straight,
                    const std::vector<std::string>& params, size_t& nonEmpty)
{
    const std::vector<std::string> got = db.Rows(shipped, params), want = db.Rows(straight, params);
    EXPECT_EQ(got, want) << "pattern " << params[0];
    nonEmpty += !want.empty() && want.back() != "error";
}
} // namespace

TEST(StatementShape, NameSearchesGiveTheRowsOfOneArmPerColumn)
{
    Db db(fixture::CityDbPath(), fixture::NewUserDb());
    db.Exec("INSERT INTO db_user.db_user_firm_info (idf, info) VALUES (2, 'заметка')");
    const std::string shipped = CityFilter(sql::kSearchBranchesByName);
    const std::string withOffices = CityFilter(sql::kSearchBranchesByNameWithOffices);
    // WithOffices differs from the plain list only in its columns.
    std::string straightWithOffices = StraightNameSearch();
    straightWithOffices.replace(straightWithOffices.find("Branches.name, i.info"), 21,
                                "Branches.name, Branches.office_guids, i.info ");
    const std::string phone = db.Rows("SELECT phone FROM db_phones LIMIT 1", {}).at(0).substr(2);
    // Name, alias-only and keyword-only hits, a firm of the unrelated city
    // ("кафе"), several words, a telephone, nothing, and patterns the
    // full-text parser refuses.
    size_t nonEmpty = 0;
    for (const std::string pattern :
         {"кафе*", "ромашка*", "выпечка*", "пекарня*", "а*", "к*", "кафе*ромашка*", "zzzz*", "\"", "OR", "*"})
    {
        ExpectSameRows(db, shipped, StraightNameSearch(), {pattern, pattern, pattern, "-"}, nonEmpty);
        ExpectSameRows(db, withOffices, straightWithOffices, {pattern, pattern, pattern, "-"}, nonEmpty);
    }
    ExpectSameRows(db, shipped, StraightNameSearch(), {"zzzz*", "zzzz*", "zzzz*", phone}, nonEmpty);
    EXPECT_GE(nonEmpty, 12u);
}

TEST(StatementShape, CompletionFirmsGiveTheRowsOfOneArmPerColumn)
{
    Db city(fixture::CityDbPath());
    const std::string shipped = CityFilter(sql::kCompletionFirms);
    size_t nonEmpty = 0;
    for (const std::string pattern : {"кафе*", "ромашка*", "выпечка*", "а*", "к*", "zzzz*", "\"", "*"})
        ExpectSameRows(city, shipped, StraightCompletionFirms(), {pattern, pattern, pattern}, nonEmpty);
    EXPECT_GE(nonEmpty, 4u);

    // More than fifty hits under one name: which rows the limit keeps and in
    // which order, rows that are equal in every column (kept once), and rows of
    // a related and of an unrelated city.
    Db ties(fixture::TempDir() + "/ties.db3");
    ties.Exec("CREATE TABLE map_addr_relation (id_city_src INTEGER, id_city_rel INTEGER);"
              "INSERT INTO map_addr_relation VALUES (1, 2);"
              "CREATE VIRTUAL TABLE fts_branch USING fts3(id_branch, id_city, name, alias, keywords, info, "
              "tokenize=simple); BEGIN");
    for (int n = 0; n < 150; ++n)
    {
        const int i = n % 120; // the last thirty rows repeat earlier ones
        const int id = (i * 37) % 101;
        ties.Exec("INSERT INTO fts_branch VALUES (" + std::to_string(id) + ", " + std::to_string(1 + i % 3) +
                  ", '" + (i % 4 ? "Аптека" : "Аптека Плюс") + "', '" + (i % 5 ? "" : "Лекарства") + "', '" +
                  (i % 7 ? "аптеки" : "здоровье") + "', '')");
    }
    ties.Exec("COMMIT");
    nonEmpty = 0;
    for (const std::string pattern : {"аптека*", "лекарства*", "здоровье*", "аптеки*", "плюс*"})
        ExpectSameRows(ties, shipped, StraightCompletionFirms(), {pattern, pattern, pattern}, nonEmpty);
    EXPECT_EQ(nonEmpty, 5u);
    EXPECT_EQ(ties.Rows(shipped, {"аптека*", "аптека*", "аптека*"}).size(), 50u);
}
