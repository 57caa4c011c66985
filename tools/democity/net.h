#pragma once
// The demo city's route networks: the road graph (".ywg") over the drawn
// streets and the public-transport network (".ywf") of its stops and routes,
// written next to the map files as <programDir>/data/<kDatasetId>.ywg/.ywf.
#include <string>
#include <vector>

#include "engine/route/RouteFile.h"
#include "tools/democity/CityModel.h"

namespace democity
{
// Every street segment between two vertices of its centre line is a forward
// record costing its length; two-way streets get reverse twins; some streets
// are one-way. Neighbours are the records leaving the segment's end, without
// the way straight back unless the street ends there.
std::vector<sRoadRecordOut> BuildRoadRecords(const CityModel& city);

// Stops in model order (keys are the map object ids without braces); each
// route gives two records, forward (direction 0) and back (direction 1),
// with a polyline through its stops. Stops closer than kLinkedStopDistance
// are linked for changes on foot.
inline constexpr double kLinkedStopDistance = 300.0;
void BuildTransport(const CityModel& city, std::vector<sStopOut>& stops, std::vector<sRouteOut>& routes);

bool WriteRoadGraph(const CityModel& city, const std::string& programDir, std::string& error);
bool WriteTransport(const CityModel& city, const std::string& programDir, std::string& error);
} // namespace democity
