// Routes across the demo city as the program shows them: the road and the
// public-transport tool on the generated map set, drawn and saved as PNGs.
#include "engine/cEngine.h"
#include "engine/cMap.h"
#include "engine/include/Engine.h"
#include "engine/tests/TestSupport.h"
#include "engine/tools/sPathfinding.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Writers.h"
#include "tools/democity/mapcity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

using namespace enginetest;

namespace
{
// Window size for InitEngine, Settled and ReadBuffer in every test of this suite.
constexpr int W = 800, H = 600;

std::string Bare(const std::string& guid)
{
    // Drops the first and last characters, e.g. "{abc}" becomes "abc", so the regex can put its
    // own escaped braces around the id; the guid needs at least two characters.
    return guid.substr(1, guid.size() - 2);
}

// Pixels close to the road route's red over the map.
int RedPixels(const Image& img)
{
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
        {
            int r, g, b;
            img.rgb(x, y, r, g, b);
            // Counts a pixel as route red only when red is strong and both other channels are low,
            // so the map's warm fills are not counted.
            n += (r > 200 && g < 80 && b < 80) ? 1 : 0;
        }
    return n;
}

struct DemoRoutes : ::testing::Test
{
    // Runs once for the suite: the city and its map, road and transport files are written to dir
    // before any test's engine loads them.
    static void SetUpTestSuite()
    {
        dir = PrepareProgramFolder("demoroutes");
        city = democity::BuildCity(1, 1);
        std::string error;
        ASSERT_TRUE(democity::WriteMapFiles(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteRoadGraph(city, dir, error)) << error;
        ASSERT_TRUE(democity::WriteTransport(city, dir, error)) << error;
    }

    void SetUp() override
    {
        engine.InitEngine(nullptr, W, H);
        FunctorMap f;
        f["Loaded"] = [this](std::string) { loaded++; };
        engine.SetFunctors(f);
        // LoadMap returns at once; the poll below waits up to 2000 × 10 ms, about 20 s, for the
        // "Loaded" callback.
        engine.LoadMap(dir + "/data/" + democity::kDatasetId);
        for (int i = 0; i < 2000 && loaded.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(engine.IsMapLoaded());
        // f still holds "Loaded", so setting the map again keeps the load counter along with the
        // two route callbacks.
        f["PathChanged"] = [this](std::string t) { texts.push_back(t); };
        f["PathMTChanged"] = [this](std::string t) { texts.push_back(t); };
        engine.SetFunctors(f);
    }

    // Draws until the streamed geometry has settled.
    Image Settled()
    {
        Image img;
        // 25 rounds of 30 ms, about 0.75 s, give the streaming thread time to deliver nodes; only
        // the last read-back is returned.
        for (int i = 0; i < 25; ++i)
        {
            engine.DrawToTexture();
            engine.DrawToScreen();
            img.width = W;
            img.height = H;
            // BGRA needs 4 bytes a pixel: 800 × 600 × 4 = 1,920,000 bytes, zeroed before each
            // read.
            img.bgra.assign(std::size_t(W) * H * 4, 0);
            engine.ReadBuffer(img.bgra.data(), W, H);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return img;
    }

    static std::string dir;
    static democity::CityModel city;
    Engine engine;
    std::atomic<int> loaded{0};
    std::vector<std::string> texts;
};
std::string DemoRoutes::dir;
democity::CityModel DemoRoutes::city;
} // namespace

TEST_F(DemoRoutes, RoadRouteBetweenTwoHouses)
{
    // Two houses of the main town far apart.
    const democity::House* a = nullptr;
    const democity::House* b = nullptr;
    float best = -1;
    // Tries every ordered pair of main-town houses and keeps the farthest pair; a and b are the
    // same house when there is only one.
    for (const auto& h : city.houses)
        if (h.cityId == city.MainCity().id)
            for (const auto& k : city.houses)
                if (k.cityId == h.cityId)
                {
                    const float d = float(std::hypot(h.centre.x - k.centre.x, h.centre.y - k.centre.y));
                    if (d > best)
                        best = d, a = &h, b = &k;
                }
    ASSERT_TRUE(a && b);
    engine.SetTool(3);
    // Tool 3 must be the pathfinding tool, or SetPoints would be checked against the wrong tool.
    ASSERT_NE(dynamic_cast<sPathfinding*>(engine.impl()->currentMap->toolHolder.getTool()), nullptr);
    engine.SetPoints({a->guid, b->guid});
    ASSERT_FALSE(texts.empty());
    std::smatch m;
    // Expected text is "<length>#{a}=<n>,{b}=0", with the route length in group 1.
    const std::regex form("(\\d+)#\\{" + Bare(a->guid) + "\\}=(\\d+),\\{" + Bare(b->guid) + "\\}=0");
    ASSERT_TRUE(std::regex_match(texts.back(), m, form)) << texts.back();
    // Along a street grid the route is at least the straight distance.
    EXPECT_GE(std::stoi(m[1]), int(best) - 60);
    const Image img = Settled();
    // More than 200 red pixels show that the route was actually drawn over the map.
    EXPECT_GT(RedPixels(img), 200);
    WritePng(OutputPath("demo_city_road_route.png"), img);
}

TEST_F(DemoRoutes, PublicTransportRouteAcrossTheTown)
{
    const democity::Stop* a = nullptr;
    const democity::Stop* b = nullptr;
    float best = -1;
    for (const auto& s : city.stops)
        for (const auto& t : city.stops)
            if (s.cityId == city.MainCity().id && t.cityId == s.cityId)
            {
                const float d = float(std::hypot(s.pos.x - t.pos.x, s.pos.y - t.pos.y));
                if (d > best)
                    best = d, a = &s, b = &t;
            }
    ASSERT_TRUE(a && b);
    // Stops at least 1000 apart, so the transport route spans the town.
    ASSERT_GE(best, 1000.0f);
    engine.SetTool(4);
    engine.SetPoints({a->goid, b->goid});
    ASSERT_FALSE(texts.empty());
    // Checks only the prefix: both braced goids, then both stop ids, before the "#[" that starts
    // the route list.
    const std::string head = "{" + Bare(a->goid) + "},{" + Bare(b->goid) + "}," + std::to_string(a->id) +
                             "," + std::to_string(b->id) + "#[";
    EXPECT_EQ(texts.back().substr(0, head.size()), head) << texts.back();
    std::vector<std::string> captions{a->name, b->name};
    engine.SetCaptionMT(captions);
    WritePng(OutputPath("demo_city_transport_route.png"), Settled());
}
