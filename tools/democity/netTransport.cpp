/*
 * Converts the model's stops and routes into transport file rows, optionally limited to one town,
 * and writes one such file per town. Stops are added first and their output positions recorded.
 * Each route direction can then refer to its stops by index, copy their coordinates as its line,
 * and register itself in each stop's route list. Walking links come last: stops are bucketed into
 * square cells as wide as the link distance, and only neighbouring cells are compared.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/base/paths.h"
#include "tools/democity/net.h"

namespace democity
{
namespace
{
std::string WithoutBraces(const std::string& id)
{
    // When the id opens with a brace, its first and last characters are cut, so "{ab}" becomes
    // "ab"; the last character is not checked.
    if (id.size() >= 2 && id.front() == '{')
        return id.substr(1, id.size() - 2);
    return id;
}
} // namespace

void BuildTransport(const CityModel& city, std::vector<sStopOut>& stops, std::vector<sRouteOut>& routes,
                    int cityId)
{
    // Both outputs are cleared, so vectors passed in again start empty.
    stops.clear();
    routes.clear();
    std::map<int, int32_t> stopIndex; // dv_stops id -> position in the file
    for (const Stop& s : city.stops)
    {
        if (cityId != 0 && s.cityId != cityId)
            continue;
        sStopOut o;
        o.id = s.id;
        o.key = WithoutBraces(s.goid);
        o.name = s.name;
        o.type = s.type;
        o.x = float(s.pos.x);
        o.y = float(s.pos.y);
        // Stop ids need not be dense; this map turns an id into its row in the output.
        stopIndex[s.id] = int32_t(stops.size());
        stops.push_back(o);
    }
    auto addRoute = [&](const Route& r, int id, uint8_t direction, const std::vector<int>& stopIds)
    {
        sRouteOut o;
        o.id = id;
        o.key = WithoutBraces(r.goid);
        o.kind = r.type;
        o.direction = direction;
        o.name = r.name;
        for (int sid : stopIds)
        {
            auto it = stopIndex.find(sid);
            // Stop ids of another town, or ids with no row, are left out of the route's list
            // without error.
            if (it == stopIndex.end())
                continue;
            o.stopIndices.push_back(it->second);
            o.points.push_back({stops[size_t(it->second)].x, stops[size_t(it->second)].y});
        }
        // The index is read before push_back, so it is the row this route will take. The find
        // keeps a stop that appears twice on a route from listing the route twice.
        const int32_t index = int32_t(routes.size());
        for (int32_t si : o.stopIndices)
        {
            auto& list = stops[size_t(si)].routeIndices;
            if (std::find(list.begin(), list.end(), index) == list.end())
                list.push_back(index);
        }
        routes.push_back(std::move(o));
    };
    for (const Route& r : city.routes)
    {
        if (cityId != 0 && r.cityId != cityId)
            continue;
        // Every model route yields two rows, forward with direction 0 and then backward with
        // direction 1, so model route k lands at rows 2k and 2k+1.
        addRoute(r, r.idForward, 0, r.forwardStops);
        addRoute(r, r.idBackward, 1, r.backwardStops);
    }
    // Walkable links: a uniform grid of cells keeps this linear at city scale.
    const double cell = kLinkedStopDistance;
    std::map<std::pair<long long, long long>, std::vector<int32_t>> grid;
    auto cellOf = [&](const sStopOut& s)
    { return std::make_pair((long long)std::floor(s.x / cell), (long long)std::floor(s.y / cell)); };
    for (size_t i = 0; i < stops.size(); ++i)
        grid[cellOf(stops[i])].push_back(int32_t(i));
    for (size_t i = 0; i < stops.size(); ++i)
    {
        const auto [cx, cy] = cellOf(stops[i]);
        // Cells are as wide as the link distance, so any stop closer than that lies in this cell
        // or one of its eight neighbours.
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
            {
                auto it = grid.find({cx + dx, cy + dy});
                if (it == grid.end())
                    continue;
                for (int32_t j : it->second)
                    if (size_t(j) != i && distance2D(stops[i].x, stops[i].y, stops[size_t(j)].x,
                                                     stops[size_t(j)].y) < float(kLinkedStopDistance))
                        stops[i].linkedStopIndices.push_back(j);
            }
        // Sorting by index gives a list order that does not depend on the order in which cells
        // were scanned.
        std::sort(stops[i].linkedStopIndices.begin(), stops[i].linkedStopIndices.end());
    }
}

bool WriteTransport(const CityModel& city, const std::string& programDir, std::string& error)
{
    for (const City& town : city.cities)
    {
        std::vector<sStopOut> stops;
        std::vector<sRouteOut> routes;
        // Unlike the road graph, every file here, the main one included, is filtered by the town's
        // id.
        BuildTransport(city, stops, routes, town.id);
        const std::string path =
            paths::Join(paths::Join(programDir, "data"), TownMapName(city, town) + ".ywf");
        if (!paths::WriteFileAtomic(path, EncodeTransport(stops, routes)))
        {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
} // namespace democity
