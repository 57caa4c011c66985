#pragma once
// The user's own database (favourites, folders, notes). The program makes an
// empty one at start when it is missing; no installer does it here.
#include <string>

// Creates the file with its tables when it does not exist; an existing file
// is left alone. True when the file exists afterwards.
bool EnsureUserDatabase(const std::string& path);
