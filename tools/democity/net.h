#pragma once
// The demo city's route networks: the road graph (".ywg") over the drawn
// streets and the public-transport network (".ywf") of its stops and routes,
// written next to each town's map files (<programDir>/data/<map name>.ywg
// and .ywf, the map of the main town named kDatasetId, the others
// kDatasetId + "_" + town id). A town's transport file holds its own stops
// and routes only, since the map draws every stop of its network; the main
// town's road graph also holds the other towns' streets, which no road
// joins to it (its detached parts).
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
// cityId 0 takes the streets of every town.
std::vector<sRoadRecordOut> BuildRoadRecords(const CityModel& city, int cityId = 0);

// Stops in model order (keys are the map object ids without braces); each
// route gives two records, forward (direction 0) and back (direction 1),
// with a polyline through its stops. Stops closer than kLinkedStopDistance
// are linked for changes on foot.
inline constexpr double kLinkedStopDistance = 300.0;
// cityId 0 takes the stops and routes of every town.
void BuildTransport(const CityModel& city, std::vector<sStopOut>& stops, std::vector<sRouteOut>& routes,
                    int cityId = 0);
// File stem of a town's map, as the map set names it.
std::string TownMapName(const CityModel& city, const City& town);

bool WriteRoadGraph(const CityModel& city, const std::string& programDir, std::string& error);
bool WriteTransport(const CityModel& city, const std::string& programDir, std::string& error);
} // namespace democity
