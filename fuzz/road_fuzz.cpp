// Road graph file, then searches between points of its own records.
#include "engine/route/cGraph.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cGraph g;
    // A clock that moves a millisecond a reading: the time limit ends long searches.
    uint32_t ticks = 0;
    g.setClock([&ticks] { return ticks++; });
    if (!g.loadRoadGraphFromBytes(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    if (g.forwardNodes.empty())
        return 0;
    const cRoadNode* first = g.forwardNodes.front();
    const cRoadNode* last = g.forwardNodes.back();
    const cRoadNode* mid = g.forwardNodes[g.forwardNodes.size() / 2];
    std::vector<cVector2> points, second;
    g.findPath(points, first->points.front().x, first->points.front().y, last->points.back().x,
               last->points.back().y);
    float secondLength = 0;
    g.findPathWithWaypoints(secondLength, points, second, first->centre.x, first->centre.y, mid->centre.x,
                            mid->centre.y, last->centre.x, last->centre.y);
    return 0;
}
