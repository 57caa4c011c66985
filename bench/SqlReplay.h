#pragma once
// A replay of exactly the statements a search runs, the baseline its benches
// set the search against.
#include "core/DBWrapper.h"
#include "core/FtsFolding.h"
#include "core/Sql.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace replay
{
// A read-only connection to a city database set up as the program's own
// directory connection (folding tokenizer, page cache), with the user's
// database attached when one is named; the bench ends when it cannot attach.
inline sqlite3* OpenReadOnly(const std::string& path, const std::string& userDb = std::string())
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    fts::RegisterFoldingTokenizer(db);
    CDBWrapper::SizePageCache(db);
    if (!userDb.empty())
    {
        const std::string attach = "ATTACH DATABASE '" + userDb + "' AS db_user";
        if (sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::exit(1);
    }
    return db;
}

struct Statement
{
    const char* sql;
    std::vector<std::string> binds;
};

// The statements the name search for "аптеки" runs, in its order, with its
// bindings: the rubric named so (none is: the rubric's name is capitalised),
// the name, alias, keyword and phone match, and the two tag matches, word and
// prefix.
inline const std::vector<Statement> kNameSearch = {
    {sql::kFindBranchesByRubricName, {"аптеки"}},
    {sql::kSearchBranchesByName, {"аптеки*", "аптеки*", "аптеки*", "аптеки"}},
    {sql::kSearchBranchesByTag, {"аптеки"}},
    {sql::kSearchBranchesByTag, {"аптеки*"}},
};

// Runs the statements on db (each prepared once, "%1%" the city id), steps
// every row and calls read(statement) on it; gives the rows stepped.
template <class Read>
int64_t Run(sqlite3* db, int cityId, const std::vector<Statement>& statements, Read read)
{
    static std::map<const Statement*, sqlite3_stmt*> prepared;
    int64_t rows = 0;
    for (const Statement& s : statements)
    {
        sqlite3_stmt*& st = prepared[&s];
        if (!st)
        {
            std::string text = s.sql;
            for (size_t at; (at = text.find("%1%")) != std::string::npos;)
                text.replace(at, 3, std::to_string(cityId));
            if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
            {
                std::fprintf(stderr, "%s: %s\n", text.c_str(), sqlite3_errmsg(db));
                std::exit(1);
            }
        }
        for (size_t i = 0; i < s.binds.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), s.binds[i].data(), int(s.binds[i].size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW)
        {
            read(st);
            ++rows;
        }
        sqlite3_reset(st);
    }
    return rows;
}
} // namespace replay
