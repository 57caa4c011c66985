#include "view/MapFit.h"

#include <algorithm>

namespace mapfit
{
std::optional<Camera> FitSpots(const std::vector<Spot>& spots, int width, int height, double closest)
{
    if (spots.empty() || width <= 0 || height <= 0)
        return std::nullopt;
    double minX = spots[0].x, maxX = minX, minY = spots[0].y, maxY = minY;
    double zoom = closest;
    for (const Spot& s : spots)
    {
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
        zoom = std::max(zoom, s.zoom);
    }
    zoom = std::max({zoom, (maxX - minX) / (kFill * width), (maxY - minY) / (kFill * height)});
    return Camera{(minX + maxX) / 2, (minY + maxY) / 2, zoom};
}
} // namespace mapfit
