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

// The part of the window the framing may use (the overlays left out), in
// window pixels, y down.
struct Frame
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// As above, the spots framed inside the part of a width x height window:
// the zoom fits the part and the box's middle lands on the part's middle
// (screen y down, world y up; the camera is the negated middle).
std::optional<Camera> FitSpotsInside(const std::vector<Spot>& spots, int width, int height, Frame part,
                                     double closest = kClosestZoom);
} // namespace mapfit
