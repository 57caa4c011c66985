#include "core/DBWrapper.h"

#include "core/CompletionIndex.h"
#include "core/DBStatement.h"
#include "core/FtsFolding.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

namespace
{
std::mutex g_notifierMutex;
CDBWrapper::Notifier g_notifier;

void Notify(const std::string& text, const std::string& caption)
{
    CDBWrapper::Notifier n;
    {
        std::lock_guard<std::mutex> lock(g_notifierMutex);
        n = g_notifier;
    }
    if (n)
        n(text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// A database is whole pages: a file cut anywhere else was cut short. (One
// shorter than the page count its header holds SQLite refuses itself.)
bool WholePages(sqlite3* db, const std::string& utf8Path)
{
    struct stat st;
    sqlite3_stmt* q = nullptr;
    int64_t pageSize = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return pageSize > 0 && ::stat(utf8Path.c_str(), &st) == 0 && st.st_size % pageSize == 0;
}

// SQLite's quick structural check: the pages of every table and index read and
// their b-tree order and links checked (no index-to-table comparison); it
// stops at the first fault. It costs time in proportion to the file (about
// 4 s for a 400 MB city), so it runs within a budget of virtual-machine steps
// that a small city's whole check fits in many times over; a larger city is
// checked as far as the budget goes and is not refused for the rest.
constexpr int kQuickCheckBudget = 4000; // progress calls, one per 1000 steps

bool QuickCheckPasses(sqlite3* db)
{
    int calls = 0;
    sqlite3_progress_handler(
        db, 1000, [](void* count) { return ++*static_cast<int*>(count) > kQuickCheckBudget ? 1 : 0; },
        &calls);
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &st, nullptr) == SQLITE_OK;
    if (ok)
    {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
        {
            const unsigned char* answer = sqlite3_column_text(st, 0);
            ok = answer && std::string_view(reinterpret_cast<const char*>(answer)) == "ok";
        }
        else
            ok = rc == SQLITE_INTERRUPT; // the budget ran out with nothing found
    }
    sqlite3_finalize(st);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return ok;
}

// Every city's directory holds db_info; a file without it (a 0-byte one
// among them, which SQLite reads as an empty database) is no city database.
bool HasCityInfo(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    const bool found = sqlite3_prepare_v2(db,
                                          "SELECT 1 FROM main.sqlite_master WHERE type='table' AND "
                                          "name='db_info'",
                                          -1, &st, nullptr) == SQLITE_OK &&
                       sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

bool StructureIntact(sqlite3* db, const std::string& utf8Path)
{
    return WholePages(db, utf8Path) && HasCityInfo(db) && QuickCheckPasses(db);
}

} // namespace

CDBWrapper::CDBWrapper() : m_mainCityName("Краснобор") {}

CDBWrapper::~CDBWrapper()
{
    m_completionReader.reset();
    for (auto& [key, viewer] : m_articleViewers)
        if (viewer)
            viewer->Terminate();
    m_articleViewers.clear();
    EmptyFolder(m_bannerDir);
    EmptyFolder(m_articleDir);
    FinalizeSearchStatements();
    if (m_sqlite)
        sqlite3_close_v2(m_sqlite);
}

void CDBWrapper::FinalizeSearchStatements()
{
    for (auto& [sql, st] : m_searchStatements)
        sqlite3_finalize(st);
    m_searchStatements.clear();
}

void CDBWrapper::SizePageCache(sqlite3* db)
{
    constexpr int64_t kLeastKib = 32 * 1024, kMostKib = 256 * 1024;
    int64_t bytes = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        bytes = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    const int64_t kib = std::clamp(bytes / 1024, kLeastKib, kMostKib);
    sqlite3_exec(db, ("PRAGMA main.cache_size=-" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
}

void CDBWrapper::SetNotifier(Notifier notifier)
{
    std::lock_guard<std::mutex> lock(g_notifierMutex);
    g_notifier = std::move(notifier);
}

CDBWrapper::OpenFailure CDBWrapper::CheckCityDatabase(const std::string& cityDbPath)
{
    // SQLite opens the file by name: something there that is no regular file
    // (a FIFO would block the open for good) never reaches it.
    if (!FileExists(cityDbPath))
        return paths::Exists(cityDbPath) ? OpenFailure::Damaged : OpenFailure::Missing;
    const std::string utf8 = paths::ToOs(cityDbPath);
    sqlite3* db = nullptr;
    OpenFailure result = OpenFailure::Missing;
    if (sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        result = StructureIntact(db, utf8) ? OpenFailure::None : OpenFailure::Damaged;
    sqlite3_close_v2(db);
    return result;
}

bool CDBWrapper::Open(std::string cityDbPath, std::string userDbPath, OpenFailure checked)
{
    if (m_isOpen)
        return false;
    m_openError = OpenFailure::Missing;
    if (!FileExists(cityDbPath))
    {
        if (paths::Exists(cityDbPath))
            m_openError = OpenFailure::Damaged; // a FIFO, device or folder in its place
        return false;
    }
    const std::string utf8 = paths::ToOs(cityDbPath);
    sqlite3* db = nullptr;
    // Read-only through a URI: the program never writes the city database,
    // while the user database attached later takes the connection's
    // read-write flags.
    if (sqlite3_open_v2(paths::ReadOnlyDatabaseUri(utf8).c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
    {
        sqlite3_close_v2(db);
        m_dbPath.clear();
        m_isOpen = false;
        return false;
    }
    // A file that is not a database, or a damaged one (a copy cut short among
    // them), is refused here rather than opened as a dataset whose searches
    // fail or find nothing.
    const bool intact =
        checked == OpenFailure::Missing ? StructureIntact(db, utf8) : checked == OpenFailure::None;
    if (!intact)
    {
        sqlite3_close_v2(db);
        m_dbPath.clear();
        m_openError = OpenFailure::Damaged;
        return false;
    }
    m_openError = OpenFailure::None;
    fts::RegisterFoldingTokenizer(db);
    // The city database is read over and over by the searches. A search on a
    // large city touches more pages than a small cache holds (a name search
    // reads most of the firm table and its full-text content), and a cache
    // smaller than what one search touches keeps none of it for the next: every
    // search would read all of those pages from the file again. So the cache may
    // grow to the whole file, within 32 MB to 256 MB. (Mapping the file instead
    // would turn a file cut short by another program into a crash.)
    SizePageCache(db);
    m_sqlite = db;
    m_dbPath = utf8;
    m_isOpen = true;
    ReadDbInfo();
    ReadMetroFlag();
    if (!userDbPath.empty())
    {
        // A missing user database is not attached: attaching would leave an
        // empty file behind that later looks like a user database without tables.
        bool ok = false;
        {
            Statement st(m_sqlite, "ATTACH DATABASE ? AS db_user");
            ok = FileExists(userDbPath) && st.Bind(1, paths::ToOs(userDbPath)) && st.Exec();
        }
        // A file without the user tables (a 0-byte one) gets them; one that
        // cannot take them is no user database: every favourite would fail.
        if (ok && !CreateUserTables(m_sqlite, "db_user"))
        {
            Statement detach(m_sqlite, "DETACH DATABASE db_user");
            detach.Exec();
            ok = false;
        }
        if (!ok)
            Notify(UserDbNotAttachedMessage(userDbPath), kUserDbCaption);
        m_userDbPath = userDbPath;
    }
    LoadCityBanners();
    StartReadingCompletion();
    return true;
}

std::string CDBWrapper::TakeQueryError()
{
    return std::exchange(m_queryError, std::string());
}

void CDBWrapper::NoteQueryError(sqlite3* db)
{
    if (m_queryError.empty())
        m_queryError = db ? sqlite3_errmsg(db) : "the directory database is not open";
}

bool CDBWrapper::keptLookupStatementsEnabled = true;
bool CDBWrapper::sharedLookupReadEnabled = true;

void CDBWrapper::BeginLookups()
{
    if (m_lookupDepth++ > 0 || !sharedLookupReadEnabled || !m_sqlite || !sqlite3_get_autocommit(m_sqlite))
        return;
    Statement begin(*this, "BEGIN", Statement::Lookup{});
    m_lookupReadOpen = begin.Exec();
}

void CDBWrapper::EndLookups()
{
    if (m_lookupDepth == 0 || --m_lookupDepth > 0 || !m_lookupReadOpen)
        return;
    m_lookupReadOpen = false;
    Statement commit(*this, "COMMIT", Statement::Lookup{});
    if (!commit.Exec() && !sqlite3_get_autocommit(m_sqlite))
    {
        Statement rollback(m_sqlite, "ROLLBACK");
        rollback.Exec();
    }
}

void CDBWrapper::Close()
{
    if (!m_isOpen)
        return;
    FinalizeSearchStatements();
    m_completionReader.reset();
    m_completion.reset();
    if (!m_userDbPath.empty())
    {
        Statement st(m_sqlite, "DETACH DATABASE db_user");
        st.Exec();
        m_userDbPath.clear();
    }
    sqlite3_close_v2(m_sqlite);
    m_sqlite = nullptr;
    m_lookupReadOpen = false;
    m_placeNames.clear();
    m_placeNamesRead = false;
    m_dbPath.clear();
    m_cityBanners.clear();
    m_extractedArticles.clear();
    for (auto& [key, viewer] : m_articleViewers)
        if (viewer)
            viewer->Terminate();
    m_articleViewers.clear();
    EmptyFolder(m_bannerDir);
    EmptyFolder(m_articleDir);
    m_isOpen = false;
}

bool CDBWrapper::ReadDbInfo()
{
    Statement st(m_sqlite, "SELECT [MainCityId], [MainCityName] FROM [db_info]");
    if (!st.Step())
        return false;
    m_mainCityId = st.Int(0);
    m_mainCityName = st.Text(1);
    return true;
}

bool CDBWrapper::ReadMetroFlag()
{
    Statement st(m_sqlite,
                 CityFilter("SELECT COUNT(*) FROM [dv_stops] WHERE type=31 AND ([id_city] IN (SELECT "
                            "id_city_rel FROM map_addr_relation WHERE id_city_src=%1%) OR [id_city]=%1%)"));
    if (!st.Step())
        return false;
    m_hasMetro = st.Int(0) > 0;
    return true;
}

void CDBWrapper::EmptyFolder(std::string folder)
{
    DeleteFilesInFolder(folder);
}

std::string CDBWrapper::CityFilter(std::string sql) const
{
    ReplaceAll(sql, "%1%", std::to_string(m_mainCityId));
    return sql;
}

std::string CDBWrapper::GuidNormalization(const std::string& guid)
{
    if (!guid.empty() && guid[0] == '{')
        return guid;
    std::string id = guid;
    for (char& c : id)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return "{" + id + "}";
}
