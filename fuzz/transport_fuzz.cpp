// Public-transport file, then a search, the nearest stops and a route shown.
#include "engine/route/cGraph.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cGraph g;
    // An input the loader rejects ends the run.
    if (!g.loadTransportFromBytes(std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    // Needed because the first and last stops are dereferenced below.
    if (g.stops.empty())
        return 0;
    const cStop& a = *g.stops.front();
    const cStop& b = *g.stops.back();
    std::vector<cTransportVariant> variants;
    // Searches from the first stop to the last; every result below is ignored, so only crashes
    // count.
    g.findPublicTransportRoutes(variants, a.x, a.y, b.x, b.y, "a", "b");
    int32_t from = -1, to = -1;
    g.findNearestStops(cVector2(a.x, a.y), cVector2(b.x, b.y), from, to);
    g.nearestStopId(a.x, a.y);
    g.stopIdByKey(a.key, b.x, b.y);
    // Showing a route needs at least one route; the first is shown in an 800x600 view.
    if (!g.routes.empty())
    {
        float x = 0, y = 0;
        double zoom = 1;
        std::vector<std::string> keys;
        g.showRoute(g.routes.front()->key, x, y, zoom, 800, 600, keys);
        g.selectedRouteStrokes();
    }
    return 0;
}
