/*
 * Frames spots with one camera. FitSpots centres on the spots' bounding box and takes the largest
 * zoom that any spot, the closest limit or the box itself needs. FitSpotsInside clamps a frame
 * into the window, fits the spots into that frame and shifts the centre onto the frame's middle.
 */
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
    // Example: a box 1400 units wide in a 1000-pixel window needs 1400 / 700 = 2 units per pixel,
    // which beats a closest of 1.5.
    zoom = std::max({zoom, (maxX - minX) / (kFill * width), (maxY - minY) / (kFill * height)});
    return Camera{(minX + maxX) / 2, (minY + maxY) / 2, zoom};
}
std::optional<Camera> FitSpotsInside(const std::vector<Spot>& spots, int width, int height, Frame part,
                                     double closest)
{
    // A frame that reaches outside the window is cut to it; a frame lying wholly outside ends with
    // zero size, and no camera is returned.
    part.left = std::clamp(part.left, 0, std::max(0, width));
    part.right = std::clamp(part.right, part.left, std::max(0, width));
    part.top = std::clamp(part.top, 0, std::max(0, height));
    part.bottom = std::clamp(part.bottom, part.top, std::max(0, height));
    std::optional<Camera> cam = FitSpots(spots, part.right - part.left, part.bottom - part.top, closest);
    if (!cam)
        return cam;
    // The window's middle sits this many pixels from the part's middle.
    const double dx = (part.left + part.right) / 2.0 - width / 2.0;
    const double dy = (part.top + part.bottom) / 2.0 - height / 2.0;
    cam->x += dx * cam->zoom;
    cam->y -= dy * cam->zoom;
    return cam;
}
} // namespace mapfit
