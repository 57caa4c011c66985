#include "core/UserDatabase.h"

#include "core/Helpers.h"
#include "platform/base/paths.h"

#include <sqlite3.h>

bool EnsureUserDatabase(const std::string& path)
{
    if (FileExists(path))
        return true;
    const std::string os = paths::ToOs(path);
    const std::string tmp = os + ".new";
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS db_user_firm_info (idf INTEGER PRIMARY KEY, info TEXT);"
                     "CREATE TABLE IF NOT EXISTS db_favorites (folder_id INTEGER, name TEXT, idf INTEGER);"
                     "CREATE INDEX IF NOT EXISTS db_favorites_folder ON db_favorites (folder_id, idf);"
                     "CREATE TABLE IF NOT EXISTS db_favorites_folders (id INTEGER PRIMARY KEY, "
                     "parent_id INTEGER, name TEXT);"
                     "CREATE INDEX IF NOT EXISTS db_favorites_folders_parent ON db_favorites_folders "
                     "(parent_id);",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    // Made under another name and renamed, so a crash never leaves a file
    // without tables where the program looks for its user database.
    ok = ok && std::rename(tmp.c_str(), os.c_str()) == 0;
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}
