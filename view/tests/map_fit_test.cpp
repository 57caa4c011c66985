// Framing found objects: the camera shows every spot inside the window.
#include <gtest/gtest.h>

#include "view/MapFit.h"

#include <cmath>

using mapfit::Camera;
using mapfit::FitSpots;
using mapfit::Spot;

TEST(MapFit, FramesEverySpotInsideTheWindow)
{
    const struct
    {
        const char* name;
        std::vector<Spot> spots;
        int width, height;
        Camera want;
    } cases[] = {
        {"one house: its street and blocks", {{-100, -200, 0.89}}, 1000, 800, {-100, -200, 1.5}},
        {"two houses close by", {{0, 0, 0.89}, {-100, 0, 0.89}}, 1000, 800, {-50, 0, 1.5}},
        {"wide spread: the width decides", {{0, 0, 0.89}, {-2800, 100, 0.89}}, 1000, 800, {-1400, 50, 4.0}},
        {"tall spread: the height decides",
         {{0, 0, 0.89}, {0, 1120, 0.89}, {70, 560, 0.89}},
         1000,
         400,
         {35, 560, 4.0}},
        {"a long street keeps its own fit", {{10, 10, 6.0}, {20, 10, 0.89}}, 1000, 800, {15, 10, 6.0}},
    };
    for (const auto& c : cases)
    {
        const std::optional<Camera> cam = FitSpots(c.spots, c.width, c.height);
        ASSERT_TRUE(cam) << c.name;
        EXPECT_NEAR(cam->x, c.want.x, 1e-9) << c.name;
        EXPECT_NEAR(cam->y, c.want.y, 1e-9) << c.name;
        EXPECT_NEAR(cam->zoom, c.want.zoom, 1e-9) << c.name;
        for (const Spot& s : c.spots)
        {
            EXPECT_LE(std::abs(s.x - cam->x) / cam->zoom, c.width / 2.0 + 1e-6) << c.name;
            EXPECT_LE(std::abs(s.y - cam->y) / cam->zoom, c.height / 2.0 + 1e-6) << c.name;
        }
    }
}

TEST(MapFit, NothingToFrame)
{
    EXPECT_FALSE(FitSpots({}, 1000, 800));
    EXPECT_FALSE(FitSpots({{0, 0, 1}}, 0, 800));
    EXPECT_FALSE(FitSpots({{0, 0, 1}}, 1000, -1));
}

// Inside the part the overlays leave free: the zoom fits the part, and every
// spot shows inside it (screen x = w/2 + (x - cam.x) / zoom, screen y =
// h/2 - (y - cam.y) / zoom for a spot's negated position).
TEST(MapFit, FramesInsideThePartOverlaysLeaveFree)
{
    const std::vector<Spot> spots = {{0, 0, 0.89}, {-2800, 100, 0.89}, {-1000, 600, 0.89}};
    const int w = 1000, h = 800;
    const mapfit::Frame part{45, 83, 992, 792};
    const std::optional<Camera> cam = mapfit::FitSpotsInside(spots, w, h, part);
    ASSERT_TRUE(cam);
    const std::optional<Camera> whole = FitSpots(spots, part.right - part.left, part.bottom - part.top);
    EXPECT_NEAR(cam->zoom, whole->zoom, 1e-9);
    for (const Spot& s : spots)
    {
        // The spot's world point is its negated camera position.
        const double sx = w / 2.0 + (-s.x - -cam->x) / cam->zoom;
        const double sy = h / 2.0 - (-s.y - -cam->y) / cam->zoom;
        EXPECT_GE(sx, part.left);
        EXPECT_LE(sx, part.right);
        EXPECT_GE(sy, part.top);
        EXPECT_LE(sy, part.bottom);
    }
    // The whole window as the part frames as before; no room frames nothing.
    const std::optional<Camera> same = mapfit::FitSpotsInside(spots, w, h, {0, 0, w, h});
    EXPECT_NEAR(same->x, FitSpots(spots, w, h)->x, 1e-9);
    EXPECT_NEAR(same->y, FitSpots(spots, w, h)->y, 1e-9);
    EXPECT_FALSE(mapfit::FitSpotsInside(spots, w, h, {500, 0, 500, h}));
}
