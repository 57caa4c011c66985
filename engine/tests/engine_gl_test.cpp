// The engine through its exported interface, on an off-screen GL context.
#include "engine/cEngine.h"
#include "engine/include/Engine.h"
#include "engine/tests/TestSupport.h"
#include "platform/base/paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace
{
constexpr int W = 320, H = 240;

struct Events
{
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> list;
    std::atomic<int> loaded{0};
    void add(const std::string& n, const std::string& t)
    {
        std::lock_guard<std::mutex> l(m);
        list.emplace_back(n, t);
    }
    std::vector<std::string> texts(const std::string& name)
    {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> out;
        for (auto& e : list)
            if (e.first == name)
                out.push_back(e.second);
        return out;
    }
};

FunctorMap Callbacks(Events& ev)
{
    FunctorMap f;
    for (const char* n :
         {"Loading", "Redraw", "MarkerClicked", "MarkerFocused", "CameraClicked", "ShowMenuChoicesCamera"})
    {
        std::string name = n;
        f[name] = [&ev, name](std::string t) { ev.add(name, t); };
    }
    f["Loaded"] = [&ev](std::string t)
    {
        ev.add("Loaded", t);
        ev.loaded++;
    };
    return f;
}

bool WaitFor(const std::function<bool()>& cond, int ms = 20000)
{
    for (int i = 0; i < ms / 10; ++i)
    {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

Image Frame(Engine& e, bool scene = true)
{
    if (scene)
        e.DrawToTexture();
    e.DrawToScreen();
    Image img;
    img.width = W;
    img.height = H;
    img.bgra.resize(std::size_t(W) * H * 4);
    e.ReadBuffer(img.bgra.data(), W, H);
    return img;
}

class EngineGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = PrepareProgramFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(mapfile::WriteMapSet(dir + "/data", "city", "city.lst", {SmallMap("city")}));
        engine.InitEngine(nullptr, W, H);
        engine.SetFunctors(Callbacks(events));
    }

    // Loads the map and draws until the streamed geometry shows.
    void LoadAndSettle()
    {
        engine.LoadMap(dir + "/data/city");
        ASSERT_TRUE(WaitFor([&] { return events.loaded.load() == 1; }));
        ASSERT_TRUE(engine.IsMapLoaded());
        ASSERT_TRUE(WaitFor(
            [&]
            {
                Image img = Frame(engine);
                int sx, sy;
                engine.GetScreenCoords(50, 50, 0, sx, sy);
                return img.rgbAt(sx, sy) == 0x5078C8u; // area-a fill (200, 120, 80)
            }));
    }

    std::string dir;
    Events events;
    Engine engine;
};
} // namespace

TEST_F(EngineGl, NoticeBeforeAnyLoad)
{
    Image img = Frame(engine, false);
    // White text on black, centred.
    int white = 0, black = 0;
    for (int x = 0; x < W; ++x)
    {
        const std::uint32_t c = img.rgbAt(x, H / 2);
        white += c == 0xFFFFFF ? 1 : 0;
        black += c == 0 ? 1 : 0;
    }
    EXPECT_GT(white, 5);
    EXPECT_GT(black, W / 3);
    EXPECT_EQ(img.rgbAt(5, 5), 0u);
}

TEST_F(EngineGl, LoadsDrawsAndPicks)
{
    LoadAndSettle();
    EXPECT_EQ(events.texts("Loading"), std::vector<std::string>{"Загрузка карты"});
    EXPECT_FALSE(events.texts("Redraw").empty());
    Image img = Frame(engine);
    WritePng(OutputPath("engine_small_map.png"), img);
    // Background where nothing is drawn.
    int sx, sy;
    engine.GetScreenCoords(150, 60, 0, sx, sy);
    EXPECT_EQ(img.rgbAt(sx, sy), 0xDBE6EBu); // (235, 230, 219)
    engine.GetScreenCoords(250, 50, 0, sx, sy);
    EXPECT_EQ(img.rgbAt(sx, sy), 0x46AA3Cu); // area-b fill

    std::string id;
    int stop = 7;
    engine.GetScreenCoords(250, 50, 0, sx, sy);
    ASSERT_TRUE(engine.GetObjectId(sx, sy, id, stop));
    EXPECT_EQ(id, "{area-b}");
    EXPECT_EQ(stop, -1);
    engine.GetScreenCoords(150, 60, 0, sx, sy);
    EXPECT_FALSE(engine.GetObjectId(sx, sy, id, stop));
    EXPECT_EQ(id, "");
    EXPECT_EQ(stop, -1);
}
