// Full-text tokenizer: the text indexed and searched through the folding tokenizer.
#include "core/FtsFolding.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process and reused for every input; a setup failure aborts, because no input
    // can be tested without it.
    static sqlite3* db = []
    {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK || !fts::RegisterFoldingTokenizer(d) ||
            sqlite3_exec(d, "CREATE VIRTUAL TABLE t USING fts3(body, tokenize=simple)", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            std::abort();
        return d;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    // Emptied first so that rows from earlier inputs do not pile up.
    sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
    for (const char* sql : {"INSERT INTO t(body) VALUES(?1)", "SELECT count(*) FROM t WHERE t MATCH ?1"})
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            std::abort();
        // The same bytes become the inserted body and then the MATCH query; SQLITE_STATIC holds
        // because text outlives both statements.
        sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_STATIC);
        // Rows and step errors are ignored: only crashes count.
        while (sqlite3_step(st) == SQLITE_ROW)
        {
        }
        sqlite3_finalize(st);
    }
    return 0;
}
