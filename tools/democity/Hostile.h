#pragma once
// A hostile copy of the demo city: every text the pages show carries script
// and handler payloads, one of them a NUL, for the tests that prove no text
// of a dataset runs as script or drives the program.
#include <string>

namespace democity
{
// What the payloads would set document.title to, had they run.
extern const char* const kHostileTitle;
// Writes the payloads into the directory database at path (an open-able
// SQLite file); false with a message on failure.
bool MakeHostile(const std::string& dbPath, std::string& error);
} // namespace democity
