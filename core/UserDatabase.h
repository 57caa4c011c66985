#pragma once
// The user's own database (favourites, folders, notes). The program makes an
// empty one at start when it is missing; no installer does it here.
#include <string>

struct sqlite3;

// Creates the file with its tables when it does not exist, and the tables of
// an existing file that lacks them (a 0-byte file is an empty database). True
// when the file holds the tables afterwards; false for a file that is no
// database or cannot be written, which is left as it is.
bool EnsureUserDatabase(const std::string& path);
// Creates the user tables that are missing in a schema of a connection
// ("main", or the name a user database is attached under), and gives a new
// folders table its first group, "Новая группа". True when all are there
// afterwards.
bool CreateUserTables(sqlite3* db, const std::string& schema);

// The message when the user database cannot be attached: the directory
// layer's words, which file, and that favourites and notes are unavailable;
// its caption.
std::string UserDbNotAttachedMessage(const std::string& userDbPath);
inline constexpr const char* kUserDbCaption = "Tarvix2";
