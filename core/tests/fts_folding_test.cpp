/*
 * Tests the case-folding tokenizer that fts::RegisterFoldingTokenizer installs on a SQLite
 * connection. The fixture opens an in-memory database, registers the tokenizer, then creates an
 * FTS3 table with tokenize=simple and four names; the tests expect the folding to apply to that
 * table. Match returns the matching names in rowid order, or {"error"} when SQLite refuses the
 * pattern. The tests cover case folding of Cyrillic and Latin letters, patterns that fail quietly,
 * and the refusal of a tokenizer pointer passed as SQL text.
 */
#include "core/FtsFolding.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace
{
class Fts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(fts::RegisterFoldingTokenizer(db));
        // The table is created after registration, so it is built with the registered tokenizer in
        // place.
        Exec("CREATE VIRTUAL TABLE t USING fts3(name, tokenize=simple)");
        for (const char* name : {"Кафе Ромашка", "ЁЛОЧНЫЕ игрушки", "Еловый бор", "Cafe-Bar 24"})
            Insert(name);
    }
    void TearDown() override { sqlite3_close(db); }
    void Exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Insert(const std::string& name)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &st, nullptr);
        // The byte length is passed explicitly, and SQLITE_TRANSIENT has SQLite copy the text
        // before the call returns.
        sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    // Names matched by the pattern, or {"error"} when the pattern is refused.
    std::vector<std::string> Match(const std::string& pattern)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM t WHERE name MATCH ? ORDER BY rowid", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
        std::vector<std::string> out;
        int rc;
        // Steps until something other than a row; any end code other than SQLITE_DONE means the
        // pattern was refused.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            return {"error"};
        return out;
    }
    sqlite3* db = nullptr;
};
} // namespace

TEST_F(Fts, CyrillicMatchesWhateverItsCase)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char* pattern;
        V expected;
    } cases[] = {
        {"ромашка", {"Кафе Ромашка"}},
        {"РОМАШКА", {"Кафе Ромашка"}},
        {"РОМ*", {"Кафе Ромашка"}},
        {"кафе ром*", {"Кафе Ромашка"}},
        {"ёлочные", {"ЁЛОЧНЫЕ игрушки"}},
        {"Ёлоч*", {"ЁЛОЧНЫЕ игрушки"}},
        {"елочные", {}}, // е and ё are different letters
        {"ел*", {"Еловый бор"}},
        {"CAFE", {"Cafe-Bar 24"}},
        {"BAR", {"Cafe-Bar 24"}},
        {"24", {"Cafe-Bar 24"}},
    };
    // "ел*" matches only "Еловый бор" because ё is not е; the hyphen splits "Cafe-Bar" into two
    // words, and "24" is a token of its own.
    for (const Case& c : cases)
        EXPECT_EQ(Match(c.pattern), c.expected) << c.pattern;
}

TEST_F(Fts, BadPatternsFailQuietly)
{
    // Each broken pattern must give either no rows or a refused statement, never a crash.
    for (const char* p : {"\"ромашка", "ромашка OR", "NEAR/", "(кафе"})
    {
        auto r = Match(p);
        EXPECT_TRUE(r.empty() || r == std::vector<std::string>{"error"}) << p;
    }
}

TEST(FtsRegistration, ADatabaseCannotInstallATokenizerByItself)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(fts::RegisterFoldingTokenizer(db));
    // A pointer written into SQL text is refused, directly or from a view that a
    // dataset might carry; only our bound one is taken.
    for (const char* sql :
         {"SELECT fts3_tokenizer('simple', x'0100000000000000')",
          "CREATE VIEW v AS SELECT fts3_tokenizer('simple', x'0100000000000000'); SELECT * FROM v"})
    {
        char* err = nullptr;
        // Both the direct call and the call through a view must fail.
        EXPECT_NE(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << sql;
        sqlite3_free(err);
    }
    // Reading the current module (one argument) stays harmless and allowed.
    char* err = nullptr;
    // The one-argument form only reads the current module and succeeds.
    EXPECT_EQ(sqlite3_exec(db, "SELECT fts3_tokenizer('simple')", nullptr, nullptr, &err), SQLITE_OK);
    sqlite3_free(err);
    // Registration on a null connection reports failure.
    EXPECT_FALSE(fts::RegisterFoldingTokenizer(nullptr));
    sqlite3_close(db);
}
