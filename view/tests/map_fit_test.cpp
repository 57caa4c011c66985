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
