/*
 * Provides a custom SQLite FTS3 tokenizer and installs it under the name "simple" on one
 * connection. SQLite calls Create once, then Open, repeated Next calls and Close for each text.
 * Each Next returns the next run of token bytes, mapped through the cp1251 lower table into a
 * buffer that the cursor owns and reuses. Registration passes the module pointer as a bound blob,
 * then installs an authorizer that denies every later fts3_tokenizer call on that connection.
 */
#include "core/FtsFolding.h"

#include "platform/base/cp1251.h"

#include <sqlite3.h>

#include <cstring>

// The FTS3 tokenizer interface as SQLite documents it for custom tokenizers.
struct sqlite3_tokenizer_module;
struct sqlite3_tokenizer
{
    const sqlite3_tokenizer_module* pModule;
};
struct sqlite3_tokenizer_cursor
{
    sqlite3_tokenizer* pTokenizer;
};
struct sqlite3_tokenizer_module
{
    int iVersion;
    int (*xCreate)(int argc, const char* const* argv, sqlite3_tokenizer** ppTokenizer);
    int (*xDestroy)(sqlite3_tokenizer* pTokenizer);
    int (*xOpen)(sqlite3_tokenizer* pTokenizer, const char* pInput, int nBytes,
                 sqlite3_tokenizer_cursor** ppCursor);
    int (*xClose)(sqlite3_tokenizer_cursor* pCursor);
    int (*xNext)(sqlite3_tokenizer_cursor* pCursor, const char** ppToken, int* pnBytes, int* piStartOffset,
                 int* piEndOffset, int* piPosition);
};

namespace fts
{
namespace
{
struct Cursor
{
    // Must stay the first member: SQLite hands back a pointer to base, and Close and Next cast it
    // to the whole Cursor.
    sqlite3_tokenizer_cursor base;
    const unsigned char* input;
    int size;
    int offset;
    int position;
    char* token;
    int capacity;
};

bool IsTokenByte(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int Create(int, const char* const*, sqlite3_tokenizer** out)
{
    auto* t = static_cast<sqlite3_tokenizer*>(sqlite3_malloc(sizeof(sqlite3_tokenizer)));
    if (!t)
        return SQLITE_NOMEM;
    t->pModule = nullptr;
    *out = t;
    return SQLITE_OK;
}

int Destroy(sqlite3_tokenizer* t)
{
    sqlite3_free(t);
    return SQLITE_OK;
}

int Open(sqlite3_tokenizer*, const char* input, int size, sqlite3_tokenizer_cursor** out)
{
    auto* c = static_cast<Cursor*>(sqlite3_malloc(sizeof(Cursor)));
    if (!c)
        return SQLITE_NOMEM;
    c->input = reinterpret_cast<const unsigned char*>(input);
    // A negative size means a zero-terminated input; a null input gives size 0, so the first Next
    // returns SQLITE_DONE.
    c->size = input == nullptr ? 0 : size < 0 ? int(strlen(input)) : size;
    c->offset = 0;
    c->position = 0;
    c->token = nullptr;
    c->capacity = 0;
    *out = &c->base;
    return SQLITE_OK;
}

int Close(sqlite3_tokenizer_cursor* base)
{
    auto* c = reinterpret_cast<Cursor*>(base);
    sqlite3_free(c->token);
    sqlite3_free(c);
    return SQLITE_OK;
}

int Next(sqlite3_tokenizer_cursor* base, const char** token, int* bytes, int* start, int* end, int* position)
{
    auto* c = reinterpret_cast<Cursor*>(base);
    while (c->offset < c->size)
    {
        while (c->offset < c->size && !IsTokenByte(c->input[c->offset]))
            ++c->offset;
        const int begin = c->offset;
        while (c->offset < c->size && IsTokenByte(c->input[c->offset]))
            ++c->offset;
        if (c->offset > begin)
        {
            const int n = c->offset - begin;
            // The buffer only grows, with 20 bytes to spare, and is reused for every later token;
            // it is freed in Close.
            if (n > c->capacity)
            {
                char* grown = static_cast<char*>(sqlite3_realloc(c->token, n + 20));
                if (!grown)
                    return SQLITE_NOMEM;
                c->token = grown;
                c->capacity = n + 20;
            }
            // Example: for "ab, 12" the first call returns bytes 0 to 2 at position 0; the next
            // skips ", " and returns 4 to 6 at position 1.
            for (int i = 0; i < n; ++i)
                c->token[i] = char(cp1251::kLower[c->input[begin + i]]);
            *token = c->token;
            *bytes = n;
            *start = begin;
            *end = c->offset;
            *position = c->position++;
            return SQLITE_OK;
        }
    }
    return SQLITE_DONE;
}

const sqlite3_tokenizer_module kModule = {0, Create, Destroy, Open, Close, Next};
} // namespace

namespace
{
// Set only while our own registration runs (GUI thread; one registration at a time).
thread_local bool t_registering = false;

// The system library may be built with tokenizer installation always on; the
// authorizer refuses every two-argument fts3_tokenizer() call but ours, so
// neither SQL text nor a view or trigger of a dataset can install one.
int Authorize(void*, int action, const char* a, const char*, const char*, const char*)
{
    if (action == SQLITE_FUNCTION && a && sqlite3_stricmp(a, "fts3_tokenizer") == 0 && !t_registering)
        return SQLITE_DENY;
    return SQLITE_OK;
}
} // namespace

bool RegisterFoldingTokenizer(sqlite3* db)
{
    if (!db)
        return false;
    // Functions in a database's own views and triggers run only when harmless.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // With this option off, SQLite still accepts the two-argument form when the pointer comes as a
    // bound parameter, which is how the module is passed below.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_stmt* st = nullptr;
    // The authorizer is consulted while a statement is prepared; if Authorize is already installed
    // from an earlier call on this connection, the flag lets this one prepare pass.
    t_registering = true;
    const int rc = sqlite3_prepare_v2(db, "SELECT fts3_tokenizer('simple', ?1)", -1, &st, nullptr);
    t_registering = false;
    sqlite3_set_authorizer(db, Authorize, nullptr);
    if (rc != SQLITE_OK)
    {
        sqlite3_finalize(st);
        return false;
    }
    const sqlite3_tokenizer_module* p = &kModule;
    // The blob holds the pointer's own bytes, the form fts3_tokenizer expects; SQLITE_TRANSIENT
    // makes SQLite copy them before the call returns.
    sqlite3_bind_blob(st, 1, &p, sizeof p, SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return ok;
}
} // namespace fts
