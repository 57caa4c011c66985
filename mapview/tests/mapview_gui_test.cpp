// The map window in a test host under Xvfb: start-up and first frame, input,
// strips, redraw requests, the loading dialog (also for a damaged map set),
// the context menu, the capture and the JPEG save rule.
#include "mapview/MapLoadingDlg.h"
#include "mapview/MapView.h"
#include "mapview/MapSave.h"

#include "controls/MainFrameSettings.h"
#include "engine/cEngine.h"
#include "engine/tests/TestSupport.h"
#include "platform/base/paths.h"
#include "platform/ui/tests/uitest.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
constexpr COLORREF kAreaA = RGB(200, 120, 80);

struct StartDialogStandIn : IMapLoadListener
{
    bool loaded = false;
    std::string failed;
    std::vector<std::string> progress;
    void OnMapLoading(const std::string& t) override { progress.push_back(t); }
    void OnMapLoaded() override { loaded = true; }
    void OnMapLoadFailed(const std::string& r) override { failed = r; }
};

struct TestHost : IMapViewHost
{
    CMainFrameSettings settings;
    std::string folder;
    std::string active = "city";
    MapView* map = nullptr;
    std::vector<std::string> calls;
    int routeTool = 4;
    bool panelShown = true;
    StartDialogStandIn start;

    CMainFrameSettings* GetMapSettings() override { return &settings; }
    std::string GetProgramFolder() override { return folder; }
    std::string GetActiveDatasetId() override { return active; }
    bool LoadMap(const std::string& id) override
    {
        if (!paths::Exists(folder + "/data/" + id + ".map"))
            return false;
        map->StartMapLoad(folder + "/data/" + id);
        return true;
    }
    void LoadStartupProfile() override { calls.push_back("profile"); }
    void InstallWaitingDatasetPacks() override { calls.push_back("packs"); }
    int RunStartDialog(const std::string& date) override
    {
        calls.push_back("start dialog '" + date + "'");
        map->BeginLoadWatch(&start);
        LoadMap(active);
        ui::RunUntil([&] { return start.loaded || !start.failed.empty(); }, 30000);
        return start.loaded ? 0 : -1;
    }
    void SetActiveDataset(int i) override { calls.push_back("active " + std::to_string(i)); }
    void FillDatasetList() override { calls.push_back("fill"); }
    void ShowRadiusLabel(bool show) override { calls.push_back(show ? "radius label" : "no radius label"); }
    bool ToggleInfoPanel(bool force) override
    {
        panelShown = force ? true : !panelShown;
        calls.push_back(panelShown ? "panel shown" : "panel hidden");
        return panelShown;
    }
    void SwitchPanelMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void SendRoutePoints(bool) override { calls.push_back("route points"); }
    int ChosenRouteTool() override { return routeTool; }
    void ShowRouteSearchPanel() override { calls.push_back("route panel"); }
};

std::string Last(const std::vector<std::string>& v)
{
    return v.empty() ? std::string() : v.back();
}

class MapViewGui : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::Start();
        s_dir = enginetest::PrepareProgramFolder("mapview_gui");
        ASSERT_FALSE(s_dir.empty());
        // A far corner gives the camera room to zoom in and out.
        mapfile::Map city = enginetest::SmallMap("city");
        city.layers[0].objects.push_back(
            enginetest::Square("far", 1200, 800, 1300, 900, {90, 90, 200, 255}, {40, 40, 90, 255}));
        ASSERT_TRUE(mapfile::WriteMapSet(s_dir + "/data", "city", "city.lst", {city}));
        ASSERT_TRUE(
            mapfile::WriteMapSet(s_dir + "/data", "other", "other.lst", {enginetest::SmallMap("other")}));
        ASSERT_TRUE(mapfile::WriteMapSet(s_dir + "/data", "bad", "bad.lst", {enginetest::SmallMap("bad")}));
        std::string bytes;
        ASSERT_TRUE(paths::ReadFile(s_dir + "/data/bad.map", bytes));
        ASSERT_TRUE(paths::WriteFileAtomic(s_dir + "/data/bad.map", bytes.substr(0, bytes.size() / 2)));
        // The strip pictures as the build puts them beside the program.
        const std::string src =
            std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/MapToolbarButtons/";
        for (const char* n :
             {"ZoomIn", "ZoomOut", "3D", "radius", "ruler", "transport", "HideInfoPanel", "ShowInfoPanel"})
            for (const char* s : {"_normal.bmp", "_active.bmp", "_checked.bmp"})
            {
                std::string b;
                ASSERT_TRUE(paths::ReadFile(src + n + s, b)) << n << s;
                ASSERT_TRUE(paths::WriteFileAtomic(s_dir + "/MapToolbarButtons/" + n + s, b));
            }
        s_host = new TestHost();
        s_host->folder = s_dir;
        s_window = new uitest::Host(800, 600);
        s_map = new MapView();
        s_map->m_pView = s_host;
        s_host->map = s_map;
        ASSERT_TRUE(s_map->CreateMap(s_window, ui::MakeRect(0, 0, 800, 600)));
        s_startupOk = s_map->RunStartup();
    }
    static void TearDownTestSuite()
    {
        delete s_map;
        delete s_window;
        delete s_host;
    }
    // Waits until the timer has drawn the streamed geometry.
    static bool WaitForAreaA()
    {
        return ui::RunUntil(
            []
            {
                int sx = 0, sy = 0;
                s_map->m_pEngine->GetScreenCoords(50, 50, 0, sx, sy);
                s_map->EngineEventRedraw("");
                return s_map->Frame().GetPixel(sx, sy) == kAreaA;
            },
            20000);
    }
    static POINT Centre(const MapToolbarButton& b)
    {
        POINT p;
        p.x = (b.rect.left + b.rect.right) / 2;
        p.y = (b.rect.top + b.rect.bottom) / 2;
        return p;
    }

    static std::string s_dir;
    static TestHost* s_host;
    static uitest::Host* s_window;
    static MapView* s_map;
    static bool s_startupOk;
};
std::string MapViewGui::s_dir;
TestHost* MapViewGui::s_host = nullptr;
uitest::Host* MapViewGui::s_window = nullptr;
MapView* MapViewGui::s_map = nullptr;
bool MapViewGui::s_startupOk = false;
} // namespace

TEST_F(MapViewGui, StartupLoadsTheMapAndDrawsItWithTheStrips)
{
    ASSERT_TRUE(s_startupOk);
    EXPECT_EQ(s_host->calls,
              (std::vector<std::string>{"profile", "packs", "start dialog ''", "active 0", "fill"}));
    // "Loading" is dropped only when a quick load ended before it was fired.
    EXPECT_LE(s_host->start.progress.size(), 1u);
    for (const std::string& p : s_host->start.progress)
        EXPECT_EQ(p, "Загрузка карты");
    EXPECT_FALSE(s_map->RunStartup()); // once per process
    // The start dialog's hooks are gone: the seven entries of creation remain.
    FunctorMap f = s_map->m_pEngine->GetFunctors();
    EXPECT_EQ(f.size(), 7u);
    EXPECT_EQ(f.count("Loaded") + f.count("Loading") + f.count("LoadFailed"), 0u);
    ASSERT_TRUE(WaitForAreaA());
    RECT client;
    s_map->GetClientRect(&client);
    EXPECT_EQ(s_map->Frame().GetSize().cx, client.right);
    EXPECT_EQ(s_map->Frame().GetSize().cy, client.bottom);
    // The zoom-in button's own background lies over the map.
    const RECT zin = s_map->m_pZoomInBar->Button(0).rect;
    const COLORREF bg = s_map->Frame().GetPixel(zin.left + 2, zin.top + 2);
    EXPECT_TRUE(bg == RGB(255, 255, 255) || bg == RGB(234, 242, 254)) << std::hex << bg;
    ui::RenderWindow(s_map);
    uitest::Shot(s_map, "mapview_startup.png");
}

TEST_F(MapViewGui, DragPansAndSmoothWheelZoomsInWholeSteps)
{
    ASSERT_TRUE(s_startupOk);
    double x0, y0, x1, y1;
    s_map->m_pEngine->GetPosCenter(x0, y0);
    uitest::Mouse(s_map, WM_LBUTTONDOWN, 400, 300);
    uitest::Mouse(s_map, WM_MOUSEMOVE, 440, 320, true);
    uitest::Mouse(s_map, WM_MOUSEMOVE, 470, 330, true);
    uitest::Mouse(s_map, WM_LBUTTONUP, 470, 330);
    s_map->m_pEngine->GetPosCenter(x1, y1);
    EXPECT_TRUE(x1 != x0 || y1 != y0);

    // Three smooth scroll fractions make one step; the process's first step acts.
    const float z0 = s_map->m_pEngine->GetZoom();
    auto wheel = [](int delta)
    { return s_map->SendMessage(WM_MOUSEWHEEL, WPARAM(MAKELONG(0, WORD(short(delta)))), 0); };
    EXPECT_EQ(wheel(40), 0);
    EXPECT_EQ(wheel(40), 0);
    EXPECT_EQ(wheel(40), 1);
    const float z1 = s_map->m_pEngine->GetZoom();
    EXPECT_LT(z1, z0);        // away from the user zooms in
    EXPECT_EQ(wheel(120), 0); // the second step is counted, not acted on
    EXPECT_FLOAT_EQ(s_map->m_pEngine->GetZoom(), z1);
    EXPECT_EQ(wheel(-120), 1);
    EXPECT_GT(s_map->m_pEngine->GetZoom(), z1);

    // The zoom-in strip.
    const float z2 = s_map->m_pEngine->GetZoom();
    const POINT zin = Centre(s_map->m_pZoomInBar->Button(0));
    uitest::Click(s_map, zin.x, zin.y);
    EXPECT_LT(s_map->m_pEngine->GetZoom(), z2);
}

TEST_F(MapViewGui, ToolStripSwitchesToolsAndPanels)
{
    ASSERT_TRUE(s_startupOk);
    const POINT radius = Centre(s_map->m_pToolsBar->Button(1));
    const POINT route = Centre(s_map->m_pToolsBar->Button(3));
    uitest::Click(s_map, radius.x, radius.y);
    EXPECT_EQ(s_map->m_tool, 2);
    EXPECT_EQ(Last(s_host->calls), "radius label");
    uitest::Click(s_map, radius.x, radius.y);
    EXPECT_EQ(s_map->m_tool, 0);
    EXPECT_EQ(Last(s_host->calls), "no radius label");
    uitest::Click(s_map, route.x, route.y);
    EXPECT_EQ(s_map->m_tool, 4);
    EXPECT_EQ(Last(s_host->calls), "route points");
    // Radius while the route tool is on: search mode first.
    s_host->calls.clear();
    uitest::Click(s_map, radius.x, radius.y);
    EXPECT_EQ(s_host->calls, (std::vector<std::string>{"mode 0", "radius label"}));
    EXPECT_EQ(s_map->m_tool, 2);
    EXPECT_TRUE(s_map->m_pToolsBar->Button(1).checkedState);
    EXPECT_FALSE(s_map->m_pToolsBar->Button(3).checkedState);
    s_map->ResetTool();
    EXPECT_EQ(s_map->m_tool, 0);
    EXPECT_FALSE(s_map->m_pToolsBar->Button(1).checkedState);
    // The side-panel button toggles the panel and swaps its pictures.
    const POINT panel = Centre(s_map->m_pInfoPanelBar->Button(0));
    uitest::Click(s_map, panel.x, panel.y);
    EXPECT_EQ(Last(s_host->calls), "panel hidden");
    uitest::Click(s_map, panel.x, panel.y);
    EXPECT_EQ(Last(s_host->calls), "panel shown");
}

TEST_F(MapViewGui, RedrawFromAnotherThreadIsRenderedByTheTimer)
{
    ASSERT_TRUE(s_startupOk);
    ui::RunFor(250); // streaming settles
    const int before = s_map->FramesPresented();
    std::thread([] { s_map->EngineEventRedraw(""); }).join();
    EXPECT_TRUE(ui::RunUntil([&] { return s_map->FramesPresented() > before; }, 2000));
}

// A presented frame shows the same pixels whether its rows go straight into
// the bitmap's surface or through an image first: in the kept frame and in
// the painted window, at the window's size and at an odd one, also when a
// frame of the same size is written over the last.
TEST_F(MapViewGui, PresentedFrameIsTheSameInPlaceAndThroughAnImage)
{
    ASSERT_TRUE(s_startupOk);
    ui::RunFor(250); // streaming settles
    RECT client;
    s_map->GetClientRect(&client);
    // Blue, green, red and a fourth byte that must not show.
    auto frame = [](int w, int h, int seed)
    {
        std::vector<std::uint8_t> p(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::uint8_t* q = &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                q[0] = std::uint8_t(x * 7 + seed);
                q[1] = std::uint8_t(y * 5 + x);
                q[2] = std::uint8_t(x ^ y ^ seed);
                q[3] = std::uint8_t(x * y);
            }
        return p;
    };
    auto matches = [](const wxImage& img, const std::vector<std::uint8_t>& p, int w, int h)
    {
        if (img.GetWidth() < w || img.GetHeight() < h)
            return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const std::uint8_t* q = &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                if (img.GetRed(x, y) != q[2] || img.GetGreen(x, y) != q[1] || img.GetBlue(x, y) != q[0])
                    return false;
            }
        return true;
    };
    auto same = [](const wxImage& a, const wxImage& b)
    {
        return a.GetSize() == b.GetSize() &&
               std::memcmp(a.GetData(), b.GetData(), std::size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
    };
    struct Shown
    {
        wxImage frame, window;
    };
    auto present = [&](bool inPlace, const std::vector<std::uint8_t>& p, int w, int h)
    {
        MapView::presentInPlace = inPlace;
        s_map->present(p.data(), w, h);
        ui::RenderWindow(s_map); // the fresh frame as it is, no render of its own
        return Shown{s_map->Frame().Wx()->ConvertToImage(), s_map->BackBuffer()->Wx()->ConvertToImage()};
    };
    for (const SIZE size : {SIZE{client.right, client.bottom}, SIZE{101, 37}})
    {
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        const int w = int(size.cx), h = int(size.cy);
        const std::vector<std::uint8_t> first = frame(w, h, 3), second = frame(w, h, 90);
        const Shown earlier = present(false, second, w, h);
        present(true, first, w, h);
        const Shown inPlace = present(true, second, w, h);
        EXPECT_TRUE(matches(earlier.frame, second, w, h));
        EXPECT_TRUE(same(earlier.frame, inPlace.frame));
        EXPECT_TRUE(matches(inPlace.window, second, w, h));
        EXPECT_TRUE(same(earlier.window, inPlace.window));
        EXPECT_EQ(s_map->Frame().GetSize().cx, size.cx);
    }
    MapView::presentInPlace = true;
    s_map->Render();
}

namespace
{
// Enter and Escape while the map loads change nothing.
struct KeyPressingLoadingDlg : CMapLoadingDlg
{
    std::vector<std::string> labels;
    void OnMapLoading(const std::string& text) override
    {
        CMapLoadingDlg::OnMapLoading(text);
        labels.push_back(LabelText());
        SendMessage(WM_COMMAND, IDOK, 0);
        SendMessage(WM_COMMAND, IDCANCEL, 0);
        SendMessage(WM_CLOSE, 0, 0);
    }
};
} // namespace

TEST_F(MapViewGui, LoadingDialogSwitchesTheMapAndEndsOnAFailedLoad)
{
    ASSERT_TRUE(s_startupOk);
    const FunctorMap before = s_map->m_pEngine->GetFunctors();
    {
        KeyPressingLoadingDlg dlg;
        dlg.m_pView = s_host;
        dlg.m_pMapView = s_map;
        dlg.m_datasetId = "other";
        s_map->GetWindowRect(&dlg.m_ownerRect);
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_TRUE(dlg.m_loaded);
        EXPECT_LE(dlg.labels.size(), 1u);
        for (const std::string& l : dlg.labels)
            EXPECT_EQ(l, "Загрузка карты");
        EXPECT_TRUE(s_map->m_pEngine->IsMapLoaded());
    }
    EXPECT_EQ(s_map->m_pEngine->GetFunctors().size(), before.size());
    EXPECT_EQ(s_map->m_pEngine->GetFunctors().count("Loaded"), 0u);
    struct Case
    {
        const char* dataset;
        const char* databaseError;
        const char* reason;
        const char* message;
    } cases[] = {
        {"bad", "", "Файл карты повреждён.",
         "Не удалось загрузить карту.\nФайл карты повреждён.\nВыберите другой набор данных или закройте "
         "программу."},
        {"missing", "", "Набор данных не найден.",
         "Не удалось загрузить карту.\nНабор данных не найден.\nВыберите другой набор данных или закройте "
         "программу."},
        // A city database that cannot be opened (0 bytes or damaged) is told as it is, not as a map.
        {"city", "Файл базы данных города повреждён.", "Файл базы данных города повреждён.",
         "Файл базы данных города повреждён.\nВыберите другой набор данных или закройте программу."},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> shown;
        ui::SetMessageBoxHook(
            [&](const std::string& text, const std::string&, UINT)
            {
                shown.push_back(text);
                return IDOK;
            });
        CMapLoadingDlg dlg;
        dlg.m_pView = s_host;
        dlg.m_pMapView = s_map;
        dlg.m_datasetId = c.dataset;
        dlg.m_datasetError = c.databaseError;
        EXPECT_EQ(dlg.DoModal(), IDABORT) << c.dataset;
        ui::SetMessageBoxHook(nullptr);
        EXPECT_TRUE(dlg.m_failed);
        EXPECT_EQ(dlg.m_failReason, c.reason);
        EXPECT_EQ(shown, std::vector<std::string>{c.message}) << c.dataset;
        EXPECT_EQ(s_map->m_pEngine->GetFunctors().size(), before.size()) << c.dataset;
    }
    // Back to a good map.
    CMapLoadingDlg dlg;
    dlg.m_pView = s_host;
    dlg.m_pMapView = s_map;
    dlg.m_datasetId = "city";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(WaitForAreaA());
}

TEST_F(MapViewGui, ContextMenuAndCaptureOfThe2DMap)
{
    ASSERT_TRUE(s_startupOk);
    std::vector<std::string> items;
    ui::SetMenuHook(
        [&](const CMenu& menu, CWnd*)
        {
            for (const CMenu::Entry& e : menu.Entries())
                items.push_back(e.text);
            return UINT(3);
        });
    std::set<std::string> marked = {"area-a"};
    s_map->SetMarkers(marked);
    EXPECT_FALSE(s_map->m_pEngine->impl()->markers.empty());
    uitest::Mouse(s_map, WM_RBUTTONDOWN, 300, 300);
    uitest::Mouse(s_map, WM_RBUTTONUP, 302, 301);
    ui::SetMenuHook(nullptr);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "Сохранить фрагмент карты");
    EXPECT_EQ(items[3], "Убрать подсветку и флаги");
    EXPECT_TRUE(s_map->m_pEngine->impl()->markers.empty());

    s_map->RenderToBitmap();
    ASSERT_NE(s_map->m_hMapBitmap, nullptr);
    RECT client;
    s_map->GetClientRect(&client);
    EXPECT_EQ(s_map->m_hMapBitmap->GetSize().cx, client.right);
    EXPECT_EQ(s_map->m_hMapBitmap->GetSize().cy, client.bottom);
    int sx = 0, sy = 0;
    s_map->m_pEngine->GetScreenCoords(50, 50, 0, sx, sy);
    const std::string jpeg = s_dir + "/saved.v1/capture";
    ASSERT_TRUE(paths::MakeDirectories(s_dir + "/saved.v1"));
    EXPECT_TRUE(MapView::SaveBitmapAsJpeg(*s_map->m_hMapBitmap, jpeg));
    std::string bytes;
    ASSERT_TRUE(paths::ReadFile(jpeg + ".jpg", bytes)); // no "." in the file name itself
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(std::uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(std::uint8_t(bytes[1]), 0xD8);
    // A disk that takes only part of the picture: the save fails and the
    // picture saved before stays whole.
    struct rlimit was
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    small.rlim_cur = bytes.size() / 2;
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool savedOnFullDisk = MapView::SaveBitmapAsJpeg(*s_map->m_hMapBitmap, jpeg);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    EXPECT_FALSE(savedOnFullDisk);
    std::string kept;
    ASSERT_TRUE(paths::ReadFile(jpeg + ".jpg", kept));
    EXPECT_TRUE(kept == bytes) << kept.size() << " of " << bytes.size() << " bytes kept";

    // A name that gains ".jpg" is asked about as the file it becomes; one
    // that exists in neither form is written without a question.
    ASSERT_TRUE(paths::WriteFileAtomic(jpeg + ".jpg", "earlier"));
    struct Case
    {
        const char* name;
        std::string chosen;
        int answer;
        bool asked, written;
    } cases[] = {
        {"declined", jpeg, IDNO, true, false},
        {"typed with its extension, declined", jpeg + ".jpg", IDNO, true, false},
        {"replaced", jpeg, IDYES, true, true},
        {"new name", s_dir + "/saved.v1/fresh", IDYES, false, true},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> asked;
        ui::SetMessageBoxHook(
            [&](const std::string& text, const std::string&, UINT type)
            {
                asked.push_back(text);
                return (type & 0xF) == MB_YESNO ? c.answer : IDOK;
            });
        EXPECT_EQ(SaveMapPicture(s_map, *s_map->m_hMapBitmap, c.chosen), c.written) << c.name;
        ui::SetMessageBoxHook(nullptr);
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked)
            EXPECT_EQ(asked[0], "Файл \"capture.jpg\" уже существует.\nЗаменить его?") << c.name;
        std::string now;
        ASSERT_TRUE(paths::ReadFile(MapView::JpegSavePath(c.chosen), now)) << c.name;
        EXPECT_EQ(now == "earlier", !c.written && c.chosen.find("fresh") == std::string::npos) << c.name;
        EXPECT_FALSE(paths::Exists(c.chosen + ".jpg.jpg")) << c.name;
    }
    delete s_map->m_hMapBitmap;
    s_map->m_hMapBitmap = nullptr;
    EXPECT_FALSE(MapView::SaveBitmapAsJpeg(CBitmap(), s_dir + "/empty"));
}

TEST(MapViewSave, JpegNameRuleLooksAtTheFileNameOnly)
{
    struct Case
    {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"/home/u/map", "/home/u/map.jpg"},       {"/home/u/map.JPG", "/home/u/map.JPG"},
        {"/home/u.v2/map", "/home/u.v2/map.jpg"}, {"C:\\maps.old\\city", "C:\\maps.old\\city.jpg"},
        {"/home/u/city.map", "/home/u/city.map"}, {"plain", "plain.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapView::JpegSavePath(c.chosen), c.path) << c.chosen;
}

// Without a saved camera the whole map fits the window. The program loads the
// map while its main window is not laid out yet (the start dialog runs first):
// the fit must follow the size the window gets, until the camera is moved.
TEST_F(MapViewGui, WithoutASavedCameraTheWholeMapFillsTheWindowItGetsLater)
{
    ASSERT_TRUE(s_startupOk);
    Engine* engine = s_map->m_pEngine;
    const bool was3D = s_map->m_b3DView;
    engine->Set3DView(false); // the map's extent projects onto a rectangle
    // The map's extent on the window (the city map reaches from -50,0 to 1300,900).
    auto extent = [&]
    {
        s_map->Render();
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        engine->GetScreenCoords(-50, 0, 0, x0, y0);
        engine->GetScreenCoords(1300, 900, 0, x1, y1);
        return ui::MakeRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    };
    auto fills = [&](int w, int h)
    {
        const RECT r = extent();
        return r.left >= -2 && r.top >= -2 && r.right <= w + 2 && r.bottom <= h + 2 &&
               (r.right - r.left >= w * 9 / 10 || r.bottom - r.top >= h * 9 / 10);
    };
    auto loadWhileSmall = [&]
    {
        s_map->MoveWindow(0, 0, 60, 40, TRUE);
        s_map->Render();
        CMapLoadingDlg dlg;
        dlg.m_pView = s_host;
        dlg.m_pMapView = s_map;
        dlg.m_datasetId = "city";
        ASSERT_EQ(dlg.DoModal(), IDOK);
    };

    s_host->settings.m_mapPositions.erase("city");
    loadWhileSmall();
    s_map->RestoreCameraForDataset();
    s_map->MoveWindow(0, 0, 800, 600, TRUE);
    EXPECT_TRUE(fills(800, 600)) << "zoom " << engine->GetZoom();
    s_map->MoveWindow(0, 0, 500, 560, TRUE);
    EXPECT_TRUE(fills(500, 560)) << "zoom " << engine->GetZoom();

    // A moved camera stays as the user left it.
    uitest::Mouse(s_map, WM_LBUTTONDOWN, 250, 280);
    uitest::Mouse(s_map, WM_MOUSEMOVE, 290, 300, true);
    uitest::Mouse(s_map, WM_LBUTTONUP, 290, 300);
    s_map->SendMessage(WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16, MAKELPARAM(250, 280));
    double x = 0, y = 0;
    engine->GetPosCenter(x, y);
    const float zoom = engine->GetZoom();
    s_map->MoveWindow(0, 0, 800, 600, TRUE);
    s_map->Render();
    double x2 = 0, y2 = 0;
    engine->GetPosCenter(x2, y2);
    EXPECT_EQ(engine->GetZoom(), zoom);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);

    // A saved camera is restored as it was saved, not fitted.
    s_map->SaveCameraForDataset();
    loadWhileSmall();
    s_map->RestoreCameraForDataset();
    s_map->MoveWindow(0, 0, 800, 600, TRUE);
    s_map->Render();
    EXPECT_EQ(engine->GetZoom(), zoom);
    engine->GetPosCenter(x2, y2);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);

    engine->Set3DView(was3D);
}

// The program lays its main window out before the start-up, so the engine
// starts at the map's final size and the first frame is one pass there, the
// whole map fitted before it. The earlier way drew it at the window's
// creation size first, then again at the size the window got once shown.
// Both give the same camera, and the same pixels once the streamed geometry
// is drawn (what the first frame holds of it depends on the stream thread),
// without and with a saved camera.
TEST_F(MapViewGui, FirstFrameAtTheFinalSizeShowsWhatTheEarlierWayShowed)
{
    ASSERT_TRUE(s_startupOk);
    Engine* engine = s_map->m_pEngine;
    const bool was3D = s_map->m_b3DView;
    struct Shown
    {
        float zoom = 0;
        double x = 0, y = 0;
        std::uint64_t passes = 0; // scene passes from the camera's restoring to the first frame
        int drawnAhead = 0;       // first frames the load drew on its thread
        SIZE first{};
        wxImage settled;
    };
    auto same = [](const wxImage& a, const wxImage& b)
    {
        return a.GetSize() == b.GetSize() &&
               std::memcmp(a.GetData(), b.GetData(), std::size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
    };
    auto start = [&](bool atFinalSize)
    {
        Shown s;
        MapView::startsAtFinalSize = atFinalSize;
        // The engine's size while the dataset's map loads.
        s_map->MoveWindow(0, 0, atFinalSize ? 800 : 8, atFinalSize ? 600 : 498, TRUE);
        s_map->Render();
        CMapLoadingDlg dlg;
        dlg.m_pView = s_host;
        dlg.m_pMapView = s_map;
        dlg.m_datasetId = "city";
        const int ahead = engine->impl()->scenesDrawnAhead.load();
        EXPECT_EQ(dlg.DoModal(), IDOK);
        s_map->RestoreCameraForDataset();
        const std::uint64_t passes = engine->impl()->scenePasses;
        s_map->Render();
        s_map->MoveWindow(0, 0, 800, 600, TRUE);
        s_map->Render();
        s.passes = engine->impl()->scenePasses - passes;
        s.drawnAhead = engine->impl()->scenesDrawnAhead.load() - ahead;
        s.zoom = engine->GetZoom();
        engine->GetPosCenter(s.x, s.y);
        s.first = s_map->Frame().GetSize();
        // The streamed geometry drawn: frames stop changing.
        wxImage last;
        ui::RunUntil(
            [&]
            {
                ui::RunFor(100);
                s_map->Render();
                wxImage frame = s_map->Frame().Wx()->ConvertToImage();
                const bool settled = last.IsOk() && same(frame, last);
                last = frame;
                return settled;
            },
            5000);
        s.settled = last;
        MapView::startsAtFinalSize = true;
        return s;
    };
    for (const bool in3D : {false, true})
    {
        engine->Set3DView(in3D);
        s_map->m_b3DView = in3D;
        Shown whole;
        for (const bool saved : {false, true})
        {
            SCOPED_TRACE(std::string(in3D ? "3D" : "2D") + (saved ? ", saved camera" : ", whole map"));
            if (saved)
                s_host->settings.m_mapPositions["city"] = {whole.zoom * 0.5, whole.x, whole.y};
            else
                s_host->settings.m_mapPositions.erase("city");
            const Shown earlier = start(false);
            const Shown now = start(true);
            EXPECT_EQ(now.zoom, earlier.zoom);
            EXPECT_EQ(now.x, earlier.x);
            EXPECT_EQ(now.y, earlier.y);
            EXPECT_EQ(now.first.cx, earlier.first.cx);
            EXPECT_EQ(now.first.cy, earlier.first.cy);
            EXPECT_TRUE(same(now.settled, earlier.settled));
            // At most one pass at the final size (none when a frame the
            // timer drew at that size during the load still holds the
            // scene); the earlier way drew two to four. The window is shown:
            // nothing is drawn on the load thread.
            EXPECT_LE(now.passes, 1u);
            EXPECT_GE(earlier.passes, 2u);
            EXPECT_EQ(now.drawnAhead + earlier.drawnAhead, 0);
            whole = now;
        }
    }
    s_host->settings.m_mapPositions.erase("city");
    engine->Set3DView(was3D);
    s_map->m_b3DView = was3D;
}

// While the window is hidden (behind the start dialog) the timer draws
// nothing: the engine's request waits until the window shows.
TEST_F(MapViewGui, TimerDrawsNoFrameForAHiddenWindow)
{
    ASSERT_TRUE(s_startupOk);
    ui::RunFor(250); // streaming settles
    s_map->ShowWindow(SW_HIDE);
    const int before = s_map->FramesPresented();
    s_map->EngineEventRedraw("");
    ui::RunFor(350);
    EXPECT_EQ(s_map->FramesPresented(), before);
    s_map->ShowWindow(SW_SHOW);
    EXPECT_TRUE(ui::RunUntil([&] { return s_map->FramesPresented() > before; }, 2000));
}
