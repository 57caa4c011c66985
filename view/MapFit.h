#pragma once
// Framing of found objects on the map: the camera that shows a set of them.
//
// The engine's camera is a centre (its position, the negated world point in
// the middle of the window) and a zoom in world units per window pixel.
#include <optional>
#include <vector>

namespace mapfit
{
// Where the engine put the camera to show one object.
struct Spot
{
    double x = 0, y = 0; // camera position for the object
    double zoom = 0;     // zoom that fits the object alone
};

struct Camera
{
    double x = 0, y = 0;
    double zoom = 0;
};

// The nearest a framing goes: one object shows its street and the blocks around.
constexpr double kClosestZoom = 1.5;
// Part of the window the objects may fill: markers stand above their point and
// the strips cover the corners.
constexpr double kFill = 0.7;

// Camera whose centre is the middle of the spots' box and whose zoom shows
// the whole box in kFill of a width x height window, never nearer than
// closest nor nearer than any spot's own fit. Nothing without spots or window.
std::optional<Camera> FitSpots(const std::vector<Spot>& spots, int width, int height,
                               double closest = kClosestZoom);
} // namespace mapfit
