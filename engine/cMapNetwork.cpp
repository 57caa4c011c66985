#include "engine/cMapNetwork.h"
#include "engine/cRender.h"
#include "platform/base/cp1251.h"

#include <memory>

std::int32_t cMapNetwork::nearestStopId(float x, float y) const
{
    std::int32_t best = -1;
    double bestD = double(nearestStopLimit) * nearestStopLimit;
    for (const cStopView& s : stops)
    {
        const double dx = double(s.x) - x, dy = double(s.y) - y;
        const double d = dx * dx + dy * dy;
        if (d < bestD)
        {
            bestD = d;
            best = s.id;
        }
    }
    return best;
}

std::int32_t cMapNetwork::stopIdByKey(const std::string& key, float x, float y) const
{
    std::int32_t best = -1;
    double bestD = 0;
    for (const cStopView& s : stops)
    {
        if (s.key != key)
            continue;
        const double dx = double(s.x) - x, dy = double(s.y) - y;
        const double d = dx * dx + dy * dy;
        if (best == -1 || d < bestD)
        {
            bestD = d;
            best = s.id;
        }
    }
    return best;
}

std::int32_t getMetroLineNumber(const cStopView& stop)
{
    if (stop.type != 31)
        return -1;
    static const struct
    {
        const char* prefix;
        int line;
    } kLines[] = {{"АРБАТСК", 8}, {"БУТОВ", 11}, {"ЗАМОСКВОРЕЦ", 9}, {"КАЛИНИН", 3},    {"КАЛУЖСК", 5},
                  {"КАХОВСК", 0}, {"КОЛЬЦ", 6},  {"ЛЮБЛИН", 1},      {"СЕРПУХОВСК", 2}, {"СОКОЛЬНИЧ", 10},
                  {"ТАГАНСК", 4}, {"ФИЛЕВС", 7}, {"СВЯТОШИНСК", 10}, {"КУРЕНЕВСК", 12}, {"СЫРЕЦК", 13}};
    std::int32_t result = -1;
    for (const std::string& route : stop.routeNames)
    {
        const std::string upper = cp1251::Upper(route);
        for (const auto& l : kLines)
            if (upper.rfind(l.prefix, 0) == 0)
            {
                result = l.line;
                break;
            }
    }
    return result;
}

std::unique_ptr<cMapNetwork> loadMapNetwork(const std::string& path, cTextureTable& textures)
{
    // The route network files are read by the route library once it is linked
    // in; until then a map loads without public transport or road graph.
    (void)path;
    (void)textures;
    return nullptr;
}
