#pragma once
// Writers of the demo city's files. Each writer lives in its own file and
// writes its files under <program folder>/data; the program calls every entry
// of AllWriters() in order. To add one: declare it here, define it in your own
// file, add one line to the table in Writers.cpp.
#include "tools/democity/CityModel.h"

#include <string>
#include <vector>

namespace democity
{
using CityWriter = bool (*)(const CityModel& city, const std::string& programDir, std::string& error);

struct WriterEntry
{
    const char* name;
    CityWriter write;
};

const std::vector<WriterEntry>& AllWriters();

// The directory database <programDir>/data/<kDatasetId>.db3.
bool WriteDirectoryDatabase(const CityModel& city, const std::string& programDir, std::string& error);
// The map set <programDir>/data/<kDatasetId>.map, its list and map files, and
// the engine's pictures in <programDir>/MapToolbarButtons.
bool WriteMapFiles(const CityModel& city, const std::string& programDir, std::string& error);
// The same database at a path of the caller's choice (test fixtures).
bool WriteDirectoryDatabaseFile(const CityModel& city, const std::string& path, std::string& error);
// The road graph <programDir>/data/<kDatasetId>.ywg and the public-transport
// network <programDir>/data/<kDatasetId>.ywf (tools/democity/net.h).
bool WriteRoadGraph(const CityModel& city, const std::string& programDir, std::string& error);
bool WriteTransport(const CityModel& city, const std::string& programDir, std::string& error);
} // namespace democity
