/*
 * Makes sure a user database holds its three tables. EnsureUserDatabase opens an existing regular
 * file read-write, or builds a new file under a ".new" name and renames it into place. Both paths
 * pass the connection to CreateUserTables with schema "main". CreateUserTables asks HasUserTables
 * first, runs one transaction of CREATE and INSERT statements, then asks again.
 * UserDbNotAttachedMessage only formats text.
 */
#include "core/UserDatabase.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <sqlite3.h>

namespace
{
// Spliced between single quotes into the INSERT below, as the name of the folder row added to an
// empty folders table.
constexpr const char* kFirstGroupName = "Новая группа";

// True only when sqlite_master of the schema lists exactly 3 of the named tables; the indexes are
// not counted. A failed prepare or step gives false.
bool HasUserTables(sqlite3* db, const std::string& schema)
{
    const std::string sql = "SELECT COUNT(*) FROM " + schema +
                            ".sqlite_master WHERE type='table' AND name IN ('db_user_firm_info', "
                            "'db_favorites', 'db_favorites_folders')";
    sqlite3_stmt* st = nullptr;
    bool all = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
               sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 3;
    // Runs even when prepare failed, since sqlite3_finalize on a null statement does nothing.
    sqlite3_finalize(st);
    return all;
}
} // namespace

bool CreateUserTables(sqlite3* db, const std::string& schema)
{
    // Returning early means a database that already has all three tables is not written at all,
    // not even by the first-group insert.
    if (HasUserTables(db, schema))
        return true;
    // With schema "main", for example, "db_favorites" becomes "main.db_favorites".
    const std::string s = schema + ".";
    const std::string sql = "BEGIN;"
                            "CREATE TABLE IF NOT EXISTS " +
                            s +
                            "db_user_firm_info (idf INTEGER PRIMARY KEY, info TEXT);"
                            "CREATE TABLE IF NOT EXISTS " +
                            s +
                            "db_favorites (folder_id INTEGER, name TEXT, idf INTEGER);"
                            "CREATE INDEX IF NOT EXISTS " +
                            s +
                            "db_favorites_folder ON db_favorites (folder_id, idf);"
                            "CREATE TABLE IF NOT EXISTS " +
                            s +
                            "db_favorites_folders (id INTEGER PRIMARY KEY, "
                            "parent_id INTEGER, name TEXT);"
                            "CREATE INDEX IF NOT EXISTS " +
                            s +
                            "db_favorites_folders_parent ON db_favorites_folders "
                            "(parent_id);"
                            // Favourites always hold a group: a new database starts with one.
                            "INSERT INTO " +
                            s + "db_favorites_folders (parent_id, name) SELECT -1, '" + kFirstGroupName +
                            "' WHERE NOT EXISTS (SELECT 1 FROM " + s +
                            "db_favorites_folders);"
                            "COMMIT;";
    // sqlite3_exec stops at the first failing statement, which can leave the BEGIN transaction
    // open.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        // Autocommit off means that transaction is still open, so it is rolled back to drop the
        // tables made so far.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // The result is confirmed by reading the schema again rather than by trusting exec alone.
    return HasUserTables(db, schema);
}

std::string UserDbNotAttachedMessage(const std::string& userDbPath)
{
    return "user.db not attached\n" + paths::ToText(userDbPath) +
           "\nИзбранное и заметки к организациям недоступны.";
}

bool EnsureUserDatabase(const std::string& path)
{
    const std::string os = paths::ToOs(path);
    if (paths::Exists(path) && !FileExists(path))
        return false; // a FIFO or device in its place: SQLite would wait on it or read it
    if (FileExists(path))
    {
        // An existing file is never created anew: it may hold the user's data.
        sqlite3* db = nullptr;
        // No SQLITE_OPEN_CREATE here, so the file must already exist. A 0-byte file opens as an
        // empty database and gets its tables. The handle is closed even when open failed.
        bool ok = sqlite3_open_v2(os.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  CreateUserTables(db, "main");
        sqlite3_close_v2(db);
        return ok;
    }
    // For example, "/x/user.db3" is built as "/x/user.db3.new".
    const std::string tmp = os + ".new";
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        CreateUserTables(db, "main");
    // Close runs before ok is tested, so the handle is always released, and a failed close also
    // fails the call.
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    // Made under another name and renamed, so a crash never leaves a file
    // without tables where the program looks for its user database.
    ok = ok && std::rename(tmp.c_str(), os.c_str()) == 0;
    // On any failure only the temporary file is removed, and the target path is left untouched.
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}
