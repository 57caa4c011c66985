/*
 * Turns the model's street centre lines into a directed road graph. Each polyline step becomes a
 * forward record costed by its length, and streets that are not one way also get a reversed twin.
 * Each record then lists the records leaving the point where it ends. Points are matched by
 * coordinates rounded to tenths, so ends that meet within that rounding join. TownMapName picks
 * each town's file stem, and WriteRoadGraph writes one encoded graph per town, with the main file
 * holding the streets of all towns.
 */
#include <cmath>
#include <map>

#include "platform/base/paths.h"
#include "tools/democity/net.h"

namespace democity
{
namespace
{
using NodeKey = std::pair<long long, long long>;

// Rounds each coordinate to tenths, so nearby float ends share a node: (12.34, 5.06) becomes (123,
// 51).
NodeKey Key(const cVector2& p)
{
    return {std::llround(double(p.x) * 10.0), std::llround(double(p.y) * 10.0)};
}

// Every fifth street runs one way, in the direction of its centre line.
bool OneWay(const Street& s)
{
    // Ids 3, 8, 13 and so on give true.
    return s.id % 5 == 3;
}
} // namespace

std::string TownMapName(const CityModel& city, const City& town)
{
    // A town flagged main, and also the first town of the list, takes the bare dataset id. Any
    // other town gets its id appended, so town 4 becomes the dataset id followed by _4.
    return town.isMain || &town == &city.cities.front()
               ? std::string(kDatasetId)
               : std::string(kDatasetId) + "_" + std::to_string(town.id);
}

std::vector<sRoadRecordOut> BuildRoadRecords(const CityModel& city, int cityId)
{
    std::vector<sRoadRecordOut> forward;
    std::vector<bool> twoWay;
    for (const Street& s : city.streets)
        if (cityId == 0 || s.cityId == cityId)
            for (size_t i = 1; i < s.line.size(); ++i)
            {
                const cVector2 a(float(s.line[i - 1].x), float(s.line[i - 1].y));
                const cVector2 b(float(s.line[i].x), float(s.line[i].y));
                // A step whose ends round to the same node would become a self loop of near zero
                // cost, so it is dropped.
                if (Key(a) == Key(b))
                    continue;
                sRoadRecordOut r;
                r.id = int32_t(forward.size()) + 1;
                r.forward = true;
                r.points = {a, b};
                r.cost = distance2D(a, b);
                forward.push_back(r);
                twoWay.push_back(!OneWay(s));
            }
    // Forward ids run from 1 to n in creation order, and a twin's id is its forward id plus n+1.
    // With n = 10, record 4's twin is 15 and id 11 is never used.
    const int32_t offset = int32_t(forward.size()) + 1;
    std::vector<sRoadRecordOut> all = forward;
    for (size_t i = 0; i < forward.size(); ++i)
        if (twoWay[i])
        {
            sRoadRecordOut t = forward[i];
            t.id += offset;
            t.forward = false;
            std::swap(t.points.front(), t.points.back());
            all.push_back(t);
        }
    std::map<NodeKey, std::vector<size_t>> leaving;
    for (size_t i = 0; i < all.size(); ++i)
        leaving[Key(all[i].points.front())].push_back(i);
    for (sRoadRecordOut& r : all)
    {
        // Excluding the twin stops a road from leading straight back the way it came while
        // anything else leaves its end. For a one-way record this id matches nothing.
        const int32_t back = r.forward ? r.id + offset : r.id - offset;
        for (size_t j : leaving[Key(r.points.back())])
            if (all[j].id != back)
                r.neighbours.push_back(all[j].id);
        if (r.neighbours.empty())
            for (size_t j : leaving[Key(r.points.back())])
                r.neighbours.push_back(all[j].id); // a dead end: turn round
    }
    return all;
}

bool WriteRoadGraph(const CityModel& city, const std::string& programDir, std::string& error)
{
    for (const City& town : city.cities)
    {
        // The main town's file takes records of every town (cityId 0); the others take only their
        // own streets.
        const bool main = TownMapName(city, town) == kDatasetId;
        const std::string path =
            paths::Join(paths::Join(programDir, "data"), TownMapName(city, town) + ".ywg");
        // The loop stops at the first write that fails and leaves error naming that path; files
        // written earlier stay.
        if (!paths::WriteFileAtomic(path, EncodeRoadGraph(BuildRoadRecords(city, main ? 0 : town.id))))
        {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
} // namespace democity
