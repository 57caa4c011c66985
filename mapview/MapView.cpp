/*
 * Implements the map window and routes its work through the engine. OnCreate builds the four
 * button strips, the engine, its load watch and the hint manager, and hands the engine callbacks
 * that forward events to the host view. RunStartup starts the engine once per process. Frames go
 * from Render or Recompose through the engine's Swap into present, which copies the pixels into
 * m_frame so OnPaint can blit them. The streaming thread only sets m_redrawPending, and the 100 ms
 * timer turns that flag into a Render. Each left press gets an owner in BeginLeftPress (strip,
 * hint, engine overlay or map), and the move and release handlers route the rest of the gesture by
 * that owner.
 */
#include "mapview/MapView.h"
#include "core/ProgramName.h"

#include "controls/MainFrameSettings.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "mapview/HintManager.h"
#include "platform/base/timeline.h"

#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace
{
// Shared by the whole process: only the first map view runs the start-up,
// and the size and wheel counts are the program's, not a window's.
bool g_startupPending = true;
// A function-local static, so the rule is built on first use and shared by every map view. OnSize
// and CountStartSize both feed it, and its answer decides whether a size reaches the engine at
// once or waits in m_sizePending.
CResizeSkipRule& ResizeRule()
{
    static CResizeSkipRule rule(6);
    return rule;
}
// A process-wide gate that OnMouseWheel asks once per wheel step; a step whose Step() returns
// false does not zoom.
CWheelCounter g_wheelCounter;

// Forwards the load-watch interface to the engine by reference so CMapLoadWatch can be built over
// it. It holds no engine of its own, so calls through it need the Engine to be alive.
class EngineLoadAdapter : public IMapLoadEngine
{
public:
    explicit EngineLoadAdapter(Engine& e) : m_e(e) {}
    FunctorMap GetFunctors() override { return m_e.GetFunctors(); }
    void SetFunctors(FunctorMap f) override { m_e.SetFunctors(std::move(f)); }
    void LoadMap(std::string path) override { m_e.LoadMap(std::move(path)); }
    bool IsMapLoaded() override { return m_e.IsMapLoaded(); }

private:
    Engine& m_e;
};

// GET_X_LPARAM and GET_Y_LPARAM give signed values, so negative coordinates stay negative while
// the mouse is captured and the pointer is left of or above the window.
POINT PointOf(LPARAM lp)
{
    POINT pt;
    pt.x = GET_X_LPARAM(lp);
    pt.y = GET_Y_LPARAM(lp);
    return pt;
}
} // namespace

// The table that ui::DispatchMap reads in WindowProc; the empty entry ends it. A message with no
// entry here goes to CWnd::WindowProc.
const ui::MessageEntry<MapView> MapView::kMap[] = {
    ui::OnMessage(WM_CREATE, &MapView::OnCreate),
    ui::OnMessage(WM_SIZE, &MapView::OnSize),
    ui::OnMessage(WM_PAINT, &MapView::OnPaint),
    ui::OnMessage(WM_ERASEBKGND, &MapView::OnEraseBkgnd),
    ui::OnMessage(WM_TIMER, &MapView::OnTimer),
    ui::OnMessage(WM_LBUTTONDOWN, &MapView::OnLButtonDown),
    ui::OnMessage(WM_LBUTTONUP, &MapView::OnLButtonUp),
    ui::OnMessage(WM_LBUTTONDBLCLK, &MapView::OnLButtonDblClk),
    ui::OnMessage(WM_RBUTTONDOWN, &MapView::OnRButtonDown),
    ui::OnMessage(WM_RBUTTONUP, &MapView::OnRButtonUp),
    ui::OnMessage(WM_MOUSEMOVE, &MapView::OnMouseMove),
    ui::OnMessage(WM_MOUSEWHEEL, &MapView::OnMouseWheel),
    ui::OnMessage(WM_MAP_HINT_PHOTO_READY, &MapView::OnHintPhotoReady),
    ui::OnMessage(WM_MAP_LOAD_EVENT, &MapView::OnLoadEvent),
    {}};

MapView::MapView() = default;

// The order matters. The load watch stops listening first. The camera and 3D flag are saved while
// the engine and m_pView still answer. Then the window is destroyed, and only then are the engine
// and the objects that refer to it released.
MapView::~MapView()
{
    if (m_loadWatch)
        m_loadWatch->End();
    // Only a started engine has a camera to save. Before RunStartup sets m_engineReady, nothing is
    // written to the settings.
    if (m_pEngine && m_engineReady)
    {
        SaveCameraForDataset();
        if (CMainFrameSettings* s = Settings())
            s->m_3DMap = m_b3DView;
    }
    if (GetSafeHwnd())
        DestroyWindow();
    // The engine goes first: deleting it stops its load and streaming threads,
    // which may still fire "Loaded" into the load watch or "Redraw" here.
    delete m_pEngine;
    m_pEngine = nullptr;
    m_loadWatch.reset();
    m_loadEngine.reset();
    delete m_pHintManager;
    delete m_pToolsBar;
    delete m_pInfoPanelBar;
    delete m_pZoomInBar;
    delete m_pZoomOutBar;
}

// PreCreateWindow adds WS_BORDER to these styles.
BOOL MapView::CreateMap(CWnd* parent, const RECT& rc, UINT id)
{
    return CreateEx(0, "", WS_CHILD | WS_VISIBLE, rc, parent, id);
}

LRESULT MapView::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // DispatchMap returns true when a kMap entry handled the message and leaves the handler's
    // result in r.
    LRESULT r = 0;
    return ui::DispatchMap(this, kMap, msg, wp, lp, r) ? r : CWnd::WindowProc(msg, wp, lp);
}

BOOL MapView::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style |= WS_BORDER;
    return CWnd::PreCreateWindow(cs);
}

BOOL MapView::PreTranslateMessage(MSG* msg)
{
    // Each message goes to the tooltip control before normal translation, so it sees the mouse
    // moves over the rectangles that RegisterTooltips registered.
    if (m_toolTip.GetSafeHwnd())
        m_toolTip.RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

CMainFrameSettings* MapView::Settings() const
{
    return m_pView ? m_pView->GetMapSettings() : nullptr;
}

std::string MapView::ButtonFolder() const
{
    // Uses the current directory while no host view is set.
    return (m_pView ? m_pView->GetProgramFolder() : std::string(".")) + "/MapToolbarButtons/";
}

LRESULT MapView::OnCreate(WPARAM, LPARAM)
{
    // The saved 3D flag is read before the strips are built, so the 3D button starts checked to
    // match it. The strips get the creation size here; their real positions come from the first
    // OnSize through Reposition.
    if (CMainFrameSettings* s = Settings())
        m_b3DView = s->m_3DMap;
    const std::string dir = ButtonFolder();
    RECT client;
    GetClientRect(&client);
    // All four strips anchor to corner 0, the top left. The info panel strip sits at x 10 and the
    // tools strip at x 60, both at y 10. The zoom strips are at y 61 and y 91: 30 px apart,
    // holding 25 px buttons.
    m_pToolsBar = new CMapToolbar(client, 60, 10, 31, 31, 0);
    m_pInfoPanelBar = new CMapToolbar(client, 10, 10, 31, 31, 0);
    m_pZoomInBar = new CMapToolbar(client, 10, 61, 25, 25, 0);
    m_pZoomInBar->AddButton(dir + "ZoomIn_normal.bmp", dir + "ZoomIn_active.bmp", dir + "ZoomIn_checked.bmp",
                            4, 4, false, false, false, false);
    m_pZoomOutBar = new CMapToolbar(client, 10, 91, 25, 25, 0);
    m_pZoomOutBar->AddButton(dir + "ZoomOut_normal.bmp", dir + "ZoomOut_active.bmp",
                             dir + "ZoomOut_checked.bmp", 4, 4, false, false, false, false);
    m_pToolsBar->AddButton(dir + "3D_normal.bmp", dir + "3D_active.bmp", dir + "3D_checked.bmp", 5, 5, true,
                           false, false, m_b3DView);
    // The order of the tools strip is 0 for the 3D toggle, 1 radius, 2 ruler, 3 transport.
    // ToolStripAction and RegisterTooltips index the buttons by this order. The last three are
    // toggle buttons in one radio group.
    for (const char* name : {"radius", "ruler", "transport"})
        m_pToolsBar->AddButton(dir + name + "_normal.bmp", dir + name + "_active.bmp",
                               dir + name + "_checked.bmp", 5, 5, true, true, false, false);
    m_pInfoPanelBar->AddButton(dir + "HideInfoPanel_normal.bmp", dir + "HideInfoPanel_active.bmp",
                               dir + "HideInfoPanel_checked.bmp", 5, 5, false, false, false, false);

    // The engine is created here but not initialised; InitEngine waits for RunStartup, when the
    // window has its size.
    m_pEngine = new Engine();
    m_loadEngine = std::make_unique<EngineLoadAdapter>(*m_pEngine);
    // The load watch's callback only posts WM_MAP_LOAD_EVENT to the handle captured here, so
    // OnLoadEvent delivers the engine's load events on the GUI thread.
    HWND self = GetSafeHwnd();
    m_loadWatch =
        std::make_unique<CMapLoadWatch>(*m_loadEngine, [self] { ::PostMessage(self, WM_MAP_LOAD_EVENT); });

    FunctorMap f;
    IMapViewHost* v = m_pView;
    // Host callbacks are registered only if m_pView is already set when the window is created.
    // Without it the engine gets only Redraw.
    if (v)
    {
        f["PathChanged"] = [v](std::string t) { v->EngineEventRouteChanged(std::move(t)); };
        f["MarkerFocused"] = [v](std::string t) { v->EngineEventMarkerFocused(std::move(t)); };
        f["MarkerClicked"] = [v](std::string t) { v->EngineEventMarkerClicked(std::move(t)); };
        f["PathMTChanged"] = [v](std::string t) { v->EngineEventPublicRouteChanged(std::move(t)); };
        f["CameraClicked"] = [v](std::string t) { v->EngineEventCameraClicked(std::move(t)); };
        f["ShowMenuChoicesCamera"] = [v](std::string t)
        { v->EngineEventShowMenuChoicesCamera(std::move(t)); };
    }
    // Redraw only sets a flag, because the engine calls it from its streaming thread.
    f["Redraw"] = [this](std::string t) { EngineEventRedraw(std::move(t)); };
    m_pEngine->SetFunctors(f);

    m_pHintManager = new CHintManager(this, (m_pView ? m_pView->GetProgramFolder() : std::string(".")) +
                                                "/InfoPanelImages/img_hint/");

    m_toolTip.Create(this);
    return 0;
}

bool MapView::RunStartup()
{
    // The flag is cleared before any other step, so a second or re-entrant call returns false at
    // once.
    if (!g_startupPending || !m_pEngine)
        return false;
    g_startupPending = false;
    SetTimer(kMapRenderTimer, 100);
    RECT rc;
    GetClientRect(&rc);
    m_pEngine->InitEngine(static_cast<gl::IPresenter*>(this), rc.right - rc.left, rc.bottom - rc.top);
    timeline::Mark("map: engine set up");
    m_engineReady = true;
    // InitEngine has just received the current client size, so any size that was waiting is
    // already applied.
    m_sizePending = false;
    const std::string dataDate = FormatDateDMY(profile::GetText(profile::kDataDate));
    int chosen = -1;
    if (m_pView)
    {
        m_pView->LoadStartupProfile();
        m_pView->InstallWaitingDatasetPacks();
        timeline::Mark("map: profile read");
        chosen = m_pView->RunStartDialog(dataDate);
        timeline::Mark("start dialog ended");
    }
    // The watch ends whatever the dialog returned, so a listener the dialog started stops hearing
    // load events.
    EndLoadWatch();
    // A negative choice means the dialog was left without a dataset. m_pView is safe past this
    // point: when it is null, chosen stays -1.
    if (chosen < 0)
        return false;
    m_pView->SetActiveDataset(chosen);
    m_pView->FillDatasetList();
    timeline::Mark("map: dataset list filled");
    RestoreCameraForDataset();
    timeline::Mark("map: camera restored");
    // Only a false flag is pushed to the engine here; a true flag leaves the engine's mode as it
    // is.
    if (!m_b3DView)
        m_pEngine->Set3DView(false);
    Render();
    timeline::Mark("map: first render asked");
    return true;
}

// ---- loading ----

void MapView::BeginLoadWatch(IMapLoadListener* listener)
{
    if (m_loadWatch)
        m_loadWatch->Begin(listener);
}

void MapView::EndLoadWatch()
{
    if (m_loadWatch)
        m_loadWatch->End();
}

void MapView::StartMapLoad(const std::string& path)
{
    // Before the main window shows, the load draws its first frame while the
    // start dialog waits: at the map's laid-out size, with the camera the
    // first frame after Enter takes.
    if (m_pEngine && m_engineReady && startsAtFinalSize && !IsWindowVisible())
    {
        RECT rc;
        GetClientRect(&rc);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        const CMainFrameSettings* s = Settings();
        const std::string key = m_pView ? m_pView->GetActiveDatasetId() : std::string();
        const MapPosition* saved = nullptr;
        // The saved camera is looked up by the active dataset's id. An empty id, missing settings
        // or no entry give the SetFirstFrame call without a camera.
        if (s && !key.empty())
            if (auto it = s->m_mapPositions.find(key); it != s->m_mapPositions.end())
                saved = &it->second;
        if (saved)
            m_pEngine->SetFirstFrame(w, h, m_b3DView, false, saved->zoom, saved->x, saved->y);
        else
            m_pEngine->SetFirstFrame(w, h, m_b3DView, true);
    }
    // The load starts even when no first frame was set, for example once the window is visible.
    if (m_loadWatch)
        m_loadWatch->Start(path);
}

LRESULT MapView::OnLoadEvent(WPARAM, LPARAM)
{
    // Runs on the GUI thread for each posted WM_MAP_LOAD_EVENT, so listeners hear the engine's
    // events here and not on its threads.
    if (m_loadWatch)
        m_loadWatch->Deliver();
    return 0;
}

void MapView::ShowLoadFailure(CWnd* owner, const std::string& reason, bool mapFailed)
{
    // A city database that cannot be opened is told in its own words: no map was asked for.
    const std::string text = (mapFailed ? "Не удалось загрузить карту.\n" : "") + reason +
                             "\nВыберите другой набор данных или закройте программу.";
    // A null owner gives a message box with no owner window.
    MessageBox(owner ? owner->GetSafeHwnd() : nullptr, text.c_str(), kProgramName, MB_OK | MB_ICONERROR);
}

// ---- frames ----

void MapView::ApplyPendingSize()
{
    if (!m_sizePending)
        return;
    RECT rc;
    GetClientRect(&rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // A zero width or height leaves the flag set, so the size is tried again on the next frame.
    if (w > 0 && h > 0)
    {
        m_pEngine->WindowResize(w, h);
        m_sizePending = false;
    }
}

void MapView::DrawOverlays()
{
    POINT pointer;
    // The pointer comes from the cursor, not from a message, so a Recompose from any handler draws
    // the hover states where the pointer really is.
    GetCursorPos(&pointer);
    ScreenToClient(&pointer);
    // Hints are drawn before the strips, so the strips lie on top; BeginLeftPress tests presses in
    // the same order.
    if (m_pHintManager)
        m_pHintManager->Draw();
    Engine* engine = m_pEngine;
    // The engine pointer is captured by value and is used only during the Draw calls below.
    const CMapToolbar::RasterFn raster = [engine](int x, int y, int w, int h, void* px)
    { engine->DrawRaster(x, y, w, h, px); };
    for (CMapToolbar* bar : {m_pToolsBar, m_pInfoPanelBar, m_pZoomInBar, m_pZoomOutBar})
        if (bar)
            bar->Draw(raster, pointer, m_leftDown);
}

void MapView::Render()
{
    if (!m_pEngine || !m_engineReady)
        return;
    {
        // This frame shows what the engine asked a redraw for until now.
        std::lock_guard<std::mutex> lock(m_redrawLock);
        m_redrawPending.store(false);
    }
    // The steps of the first frame with a map go to the start-up timeline.
    const bool marks = !m_firstFrameMarked && timeline::Enabled();
    auto mark = [marks](const char* step)
    {
        if (marks)
            timeline::Mark(step);
    };
    ApplyPendingSize();
    // TakeContext is tried only in the final-size mode. Otherwise, or when it returns false, the
    // scene is drawn, then drawn a second time only if FitWholeMap changed the zoom.
    if (startsAtFinalSize && m_pEngine->TakeContext())
    {
        mark("map render: context taken");
        // The renderer is back at the window's size: the whole map is fitted
        // to it before the one pass.
        FitWholeMap();
        mark("map render: map fitted");
        m_pEngine->DrawToTexture();
    }
    else
    {
        m_pEngine->DrawToTexture();
        // The first frame after a load takes the renderer back at the window's
        // size: only then can the whole map be fitted to it.
        if (FitWholeMap())
            m_pEngine->DrawToTexture();
    }
    mark("map render: scene drawn");
    m_pEngine->DrawToScreen();
    mark("map render: scene on screen");
    m_pEngine->beginDrawInterface();
    // Until a map is loaded, no strips or hints are drawn over the scene.
    if (m_pEngine->IsMapLoaded())
        DrawOverlays();
    m_pEngine->endDrawInterface();
    mark("map render: overlays drawn");
    m_pEngine->Swap();
    mark("map render: swapped");
}

void MapView::Recompose()
{
    // Reuses the scene texture of the last DrawToTexture: only the screen copy, the overlays and
    // the swap run, which is enough when only hover, hints or strips changed.
    if (!m_pEngine || !m_engineReady)
        return;
    ApplyPendingSize();
    m_pEngine->DrawToScreen();
    m_pEngine->beginDrawInterface();
    if (m_pEngine->IsMapLoaded())
        DrawOverlays();
    m_pEngine->endDrawInterface();
    m_pEngine->Swap();
}

// Both flags are read once, at static initialisation. An environment variable set before the
// program starts selects the earlier path for the whole life of the process.
bool MapView::presentInPlace = std::getenv("TARVIX_PRESENT_THROUGH_IMAGE") == nullptr;
bool MapView::startsAtFinalSize = std::getenv("TARVIX_LAYOUT_AFTER_ENTER") == nullptr;

void MapView::present(const std::uint8_t* bgra, int width, int height)
{
    // A null buffer or a zero or negative size is dropped; the last frame stays shown.
    if (!bgra || width <= 0 || height <= 0)
        return;
    if (presentInPlace)
        m_frame.FromBgra(bgra, width, height);
    else
        m_frame.FromBgraThroughImage(bgra, width, height);
    ++m_framesPresented;
    m_mapInFrame = m_pEngine && m_pEngine->IsMapLoaded();
    MarkFirstMapFrame();
    // When Render runs inside OnPaint, that paint draws m_frame itself, so no invalidate is
    // queued. Otherwise m_frameFresh tells the next OnPaint to show this frame without rendering
    // again.
    if (m_inPaint)
        return; // the paint shows it
    m_frameFresh = true;
    Invalidate(FALSE);
}

void MapView::MarkFirstMapFrame()
{
    // Start-up measurements: the monotonic time of the first frame with a map
    // that the user can see goes to the file $TARVIX_FIRST_FRAME_MARK names.
    if (m_firstFrameMarked || !m_pEngine || !m_pEngine->IsMapLoaded())
        return;
    const char* mark = std::getenv("TARVIX_FIRST_FRAME_MARK");
    // Nothing is measured unless a mark file is named or the start-up timeline is on.
    if ((!mark || !*mark) && !timeline::Enabled())
        return;
    // The window and every ancestor must be visible. A frame drawn into a hidden main window does
    // not count, and OnPaint tries again once it shows.
    for (const CWnd* w = this; w; w = w->GetParent())
        if (!w->IsWindowVisible())
            return;
    m_firstFrameMarked = true;
    timeline::Mark("map: first frame shown");
    timeline::PartReady(timeline::kMapFrameShown);
    if (!mark || !*mark)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (FILE* f = std::fopen(mark, "w"))
    {
        // Seconds and nanoseconds are joined into one nanosecond count: 12 s and 500 ns give
        // 12000000500.
        std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fclose(f);
    }
}

void MapView::EngineEventRedraw(std::string)
{
    // Runs on the streaming thread. It touches only the atomic flag, under the same lock that
    // Render and OnTimer use to clear it.
    std::lock_guard<std::mutex> lock(m_redrawLock);
    m_redrawPending.store(true);
}

LRESULT MapView::OnTimer(WPARAM, LPARAM)
{
    // A hidden window's frame would not be seen: the request waits for it to show.
    if (startsAtFinalSize && !IsWindowVisible())
        return 0;
    if (m_redrawPending.load())
    {
        {
            std::lock_guard<std::mutex> lock(m_redrawLock);
            m_redrawPending.store(false);
        }
        Render();
    }
    return 0;
}

LRESULT MapView::OnEraseBkgnd(WPARAM, LPARAM)
{
    // Nonzero means the background is never erased. OnPaint covers the whole client area with the
    // frame or a fill, so the window does not flicker.
    return 1;
}

LRESULT MapView::OnPaint(WPARAM, LPARAM)
{
    CPaintDC dc(this);
    // A frame that arrived since the last paint is shown as it is; otherwise
    // the paint renders one.
    if (!m_frameFresh)
    {
        m_inPaint = true;
        Render();
        m_inPaint = false;
    }
    m_frameFresh = false;
    RECT rc;
    GetClientRect(&rc);
    // Before the first frame, the client area gets a flat fill colour.
    if (m_frame.IsNull())
        dc.FillSolidRect(rc, RGB(0xF2, 0xEF, 0xE9));
    else
        dc.DrawBitmap(m_frame, 0, 0);
    // A frame drawn while the window was hidden is seen from its first paint.
    if (m_mapInFrame)
        MarkFirstMapFrame();
    return 0;
}

LRESULT MapView::OnHintPhotoReady(WPARAM, LPARAM)
{
    // Photos are applied on the GUI thread and only recomposed: the map scene itself has not
    // changed.
    if (m_pHintManager)
        m_pHintManager->ApplyPhotoResults();
    Recompose();
    return 0;
}

// ---- size ----

void MapView::RegisterTooltips(const std::vector<RECT>& tools, const std::vector<RECT>& panel,
                               const std::vector<RECT>& zoomIn, const std::vector<RECT>& zoomOut)
{
    if (!m_toolTip.GetSafeHwnd())
        return;
    m_toolTip.DeleteAllTools();
    // The ids run from 1 to 7 in this fixed order. Each add uses up an id even when the strip has
    // fewer buttons, so a missing button does not shift the ids of those after it.
    UINT id = 1;
    auto add = [&](const std::vector<RECT>& rects, std::size_t i, const char* text)
    {
        if (i < rects.size())
            m_toolTip.AddTool(this, text, &rects[i], id);
        ++id;
    };
    add(panel, 0, "Скрыть/показать инфо панель");
    add(tools, 0, "2D/3D");
    add(tools, 1, "Радиус");
    add(tools, 2, "Линейка");
    add(tools, 3, "Поиск маршрута");
    add(zoomIn, 0, "Приблизить");
    add(zoomOut, 0, "Отдалить");
}

LRESULT MapView::OnSize(WPARAM, LPARAM)
{
    RECT rc;
    GetClientRect(&rc);
    // Before OnCreate has built the strips there is nothing to place. After that, strips and
    // tooltips follow every size, even before start-up.
    if (!m_pToolsBar)
        return 0;
    const auto tools = m_pToolsBar->Reposition(rc);
    const auto panel = m_pInfoPanelBar->Reposition(rc);
    const auto zin = m_pZoomInBar->Reposition(rc);
    const auto zout = m_pZoomOutBar->Reposition(rc);
    RegisterTooltips(tools, panel, zin, zout);
    // Before the start-up the engine has no context: it takes the size then.
    if (!m_engineReady)
        return 0;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // A zero width or height, for example a collapsed window, is not passed to the engine.
    if (w == 0 || h == 0)
        return 0;
    // When the rule accepts, the size goes to the engine with a full render. When it declines, the
    // size waits in m_sizePending until ApplyPendingSize hands it over before the next Render or
    // Recompose.
    if (ResizeRule().OnSize(w, h))
    {
        m_pEngine->WindowResize(w, h);
        m_sizePending = false;
        Render();
    }
    else
        m_sizePending = true; // the next frame takes it: the engine never draws at a stale size
    return 0;
}

void MapView::CountStartSize()
{
    RECT rc;
    GetClientRect(&rc);
    // Feeds the size to the shared rule only; the engine already has this size from InitEngine.
    ResizeRule().OnSize(rc.right - rc.left, rc.bottom - rc.top);
}

// ---- mouse ----

bool MapView::OnAnyStrip(POINT pt) const
{
    for (const CMapToolbar* bar : {m_pToolsBar, m_pInfoPanelBar, m_pZoomInBar, m_pZoomOutBar})
        if (bar && bar->HitTest(pt))
            return true;
    return false;
}

CMapToolbar* MapView::StripAt(POINT pt, int& button) const
{
    // Strips are checked in this order. The first one with a button under the point wins, and
    // button receives that button's index.
    for (CMapToolbar* bar : {m_pToolsBar, m_pInfoPanelBar, m_pZoomInBar, m_pZoomOutBar})
        if (bar && (button = bar->ButtonAt(pt)) >= 0)
            return bar;
    button = -1;
    return nullptr;
}

void MapView::BeginLeftPress(POINT pt)
{
    m_leftDown = true;
    m_pressedOnMap = false;
    m_dragPoint = m_leftPressPoint = pt;
    m_engineTookPress = false;
    // Capture is taken for every owner, so the release comes to this window even when it happens
    // outside it.
    SetCapture();
    // Strips lie over the hints, the hints over the engine's own overlays.
    m_pressStrip = StripAt(pt, m_pressButton);
    if (m_pressStrip)
    {
        m_pressOwner = PressOwner::Strip;
        Invalidate(FALSE);
        // A strip press makes the next paint render again instead of reusing a frame, so the
        // pressed look is drawn.
        m_frameFresh = false;
        return;
    }
    if (m_pHintManager && m_pHintManager->OnLButtonDown(pt))
    {
        m_pressOwner = PressOwner::Hint;
        return;
    }
    if (m_pEngine && m_pEngine->IsMapLoaded() && m_pEngine->OverlayAt(pt.x, pt.y))
    {
        m_pressOwner = PressOwner::EngineOverlay;
        return;
    }
    m_pressOwner = PressOwner::Map;
    m_pressedOnMap = true;
}

LRESULT MapView::OnLButtonDown(WPARAM, LPARAM lp)
{
    const POINT pt = PointOf(lp);
    BeginLeftPress(pt);
    // Only presses on the map reach the engine. m_engineTookPress records that the engine used the
    // press, so the release goes to MouseUpHandled even after a drag.
    if (m_pressOwner != PressOwner::Map)
        return 0;
    if (m_pEngine && m_pEngine->MouseDownHandled(pt.x, pt.y))
    {
        Render();
        m_engineTookPress = true;
    }
    return 0;
}

void MapView::ToolStripAction(int button)
{
    // m holds the tool from before the click. Button 1 sets tool 2 and button 2 sets tool 1;
    // pressing the button of the current tool sets tool 0. Tools 3 and 4 both belong to the route
    // button, and leaving them first closes the view panel through ShowViewPanel(0).
    const int m = m_tool;
    auto tool = [this](int n)
    {
        m_tool = n;
        m_pEngine->SetTool(n);
    };
    switch (button)
    {
    case 0:
        // The 3D button flips the view flag; the button's checked state is not read here.
        m_b3DView = !m_b3DView;
        m_pEngine->Set3DView(m_b3DView);
        break;
    case 1:
        if (m == 2)
        {
            tool(0);
            if (m_pView)
                m_pView->ShowRadiusLabel(false);
        }
        else
        {
            if (m == 3 || m == 4)
                ShowViewPanel(0);
            tool(2);
            if (m_pView)
                m_pView->ShowRadiusLabel(true);
        }
        break;
    case 2:
        if (m == 1)
            tool(0);
        else
        {
            if (m == 3 || m == 4)
                ShowViewPanel(0);
            tool(1);
            if (m_pView)
                m_pView->ShowRadiusLabel(false);
        }
        break;
    case 3:
        if (m == 3 || m == 4)
        {
            tool(0);
            ShowViewPanel(0);
            if (m_pView)
                m_pView->ToggleInfoPanel(true);
        }
        else
            ActivateRouteTool();
        break;
    default:
        // An index outside 0 to 3, including -1, returns without a render; ReleaseOnStrip
        // recomposes for those.
        return;
    }
    Render();
}

void MapView::ReleaseOnStrip(POINT pt)
{
    int button = -1;
    CMapToolbar* strip = StripAt(pt, button);
    // Pressing one button and releasing over another, or over no button, runs no action.
    if (!strip || strip != m_pressStrip || button != m_pressButton || !m_pEngine->IsMapLoaded())
    {
        Recompose(); // the pressed look goes
        return;
    }
    if (strip == m_pZoomInBar)
    {
        m_pEngine->IncreaseZoom(true);
        Render();
    }
    else if (strip == m_pZoomOutBar)
    {
        m_pEngine->ReduceZoom(true);
        Render();
    }
    else if (strip == m_pToolsBar)
    {
        // OnClick updates the button's checked state under the toggle and radio rules before the
        // tool changes, so the button looks and m_tool change in the same release.
        const int index = m_pToolsBar->OnClick(pt);
        ToolStripAction(index);
        if (index < 0 || index > 3)
            Recompose();
    }
    else
    {
        // Only button 0 of the info panel strip acts. The state that ToggleInfoPanel returns sets
        // the button's look.
        if (m_pInfoPanelBar->OnClick(pt) == 0 && m_pView)
            SetInfoPanelButton(m_pView->ToggleInfoPanel(false));
        Render();
    }
}

LRESULT MapView::OnLButtonUp(WPARAM, LPARAM lp)
{
    const POINT pt = PointOf(lp);
    m_leftDown = false;
    ReleaseCapture();
    ++m_releasesHandled;
    // The owner and the moved flag are taken and reset before any early return, so a stray release
    // never leaves an old gesture behind.
    const PressOwner owner = std::exchange(m_pressOwner, PressOwner::None);
    const bool moved = std::exchange(m_moved, false);
    if (!m_pEngine)
        return 0;
    RECT client;
    GetClientRect(&client);
    switch (owner)
    {
    case PressOwner::None:
        // A release without a press here (the press went to another window).
        return 0;
    case PressOwner::Strip:
        ReleaseOnStrip(pt);
        return 0;
    case PressOwner::Hint:
        if (!m_pEngine->IsMapLoaded() || !m_pHintManager)
            return 0;
        if (m_pHintManager->OnLButtonUp(pt))
            Render();
        else
        {
            m_pHintManager->EndDrag(); // released beside every card
            Recompose();
        }
        return 0;
    case PressOwner::EngineOverlay:
        // The overlay under the press acts when the release is still on one.
        if (m_pEngine->OverlayAt(pt.x, pt.y))
            m_pEngine->OverlayClickHandled(m_leftPressPoint.x, m_leftPressPoint.y);
        Render();
        return 0;
    case PressOwner::Map:
        break;
    }
    // For a map press, a release within 2 px of the press on both axes still counts as a click. A
    // press at (100,100) and a release at (102,99) picks an object; a release at (103,100) ends a
    // pan and picks nothing, unless the engine took the press.
    if (moved)
    {
        if (m_engineTookPress)
            m_pEngine->MouseUpHandled(pt.x, pt.y);
        else if (std::abs(pt.x - m_leftPressPoint.x) < 3 && std::abs(pt.y - m_leftPressPoint.y) < 3)
        {
            // A click that shook by a pixel: markers and the map's menus first, as for a still one.
            if (m_pEngine->MouseUpHandled(pt.x, pt.y))
                Render();
            else
                PickObject(pt, client);
        }
    }
    else if (m_pEngine->MouseUpHandled(pt.x, pt.y))
        Render();
    else
        PickObject(pt, client);
    return 0;
}

LRESULT MapView::OnLButtonDblClk(WPARAM, LPARAM lp)
{
    const POINT pt = PointOf(lp);
    // The second press of a double click: only one on the map reaches the tool.
    BeginLeftPress(pt);
    if (m_pressOwner == PressOwner::Map && m_pEngine)
        m_pEngine->MouseDoubleClickHandled(pt.x, pt.y);
    return 0;
}

LRESULT MapView::OnRButtonDown(WPARAM, LPARAM lp)
{
    const POINT pt = PointOf(lp);
    m_dragPoint = m_rightPressPoint = pt;
    m_engineTookPress = false;
    // Right presses always count as map presses, so a right drag pans the camera in OnMouseMove.
    m_pressedOnMap = true;
    SetCapture();
    Invalidate(FALSE);
    m_frameFresh = false;
    return 0;
}

LRESULT MapView::OnRButtonUp(WPARAM, LPARAM lp)
{
    const POINT pt = PointOf(lp);
    ReleaseCapture();
    m_moved = false;
    if (!m_pEngine || !m_pEngine->IsMapLoaded())
        return 0;
    // A right release more than 2 px from the press ends a pan and shows no menu: (50,50) to
    // (52,48) opens it, (53,50) does not.
    if (std::abs(pt.x - m_rightPressPoint.x) > 2 || std::abs(pt.y - m_rightPressPoint.y) > 2)
        return 0;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, "Сохранить фрагмент карты");
    menu.AppendMenu(MF_STRING, 2, "Печать карты");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 3, "Убрать подсветку и флаги");
    POINT screen = pt;
    ClientToScreen(&screen);
    const UINT cmd =
        menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, this);
    switch (cmd)
    {
    case 1:
        // RenderToBitmap fills m_hMapBitmap. It is deleted and cleared here once it is saved.
        RenderToBitmap();
        SaveMapToFile(m_hMapBitmap);
        delete m_hMapBitmap;
        m_hMapBitmap = nullptr;
        break;
    case 2:
        if (m_pView)
            m_pView->StartPrintPreview(false, true);
        break;
    case 3:
    {
        std::vector<std::string> none;
        // An empty list clears the engine's selection; the markers are cleared as well.
        m_pEngine->SelectObjects(none);
        SetMarkers({});
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT MapView::OnMouseMove(WPARAM wp, LPARAM lp)
{
    const POINT pt = PointOf(lp);
    if (!m_pEngine)
        return 0;
    const bool samePoint = pt.x == m_dragPoint.x && pt.y == m_dragPoint.y;
    if ((wp & MK_LBUTTON) && m_pressOwner != PressOwner::Map)
    {
        // The overlay the press started on keeps the whole gesture: no pan,
        // no tool, no hover of anything else.
        if (m_pressOwner == PressOwner::Hint && m_pHintManager)
            m_pHintManager->OnMouseMove(pt);
        else
            SetCursorKind(0);
        Recompose();
        return 0;
    }
    if (wp & MK_LBUTTON)
    {
        // A hint that takes the move, such as a card being dragged, stops the pan.
        if (m_pHintManager && m_pHintManager->OnMouseMove(pt))
        {
            Recompose();
            return 0;
        }
        if (!samePoint)
            m_moved = true;
    }
    else if (wp & MK_RBUTTON)
    {
        if (!samePoint)
            m_moved = true;
    }
    else
    {
        // With no button down, hover goes first to the strips, then to the hints, then to the
        // engine: the order in which the overlays lie.
        if (OnAnyStrip(pt))
        {
            SetCursorKind(0);
            Recompose();
            return 0;
        }
        if (m_pHintManager && m_pHintManager->OnMouseMove(pt))
        {
            Recompose();
            return 0;
        }
        m_pEngine->MouseMoveHandled(pt.x, pt.y);
        Recompose();
        ApplyEngineCursor();
    }
    // A pan happens only for a press that began on the map. dx and dy are measured from the last
    // handled point, so the camera and the hints shift by the same step on each move.
    if (m_moved && m_pressedOnMap)
    {
        const int dx = pt.x - m_dragPoint.x, dy = pt.y - m_dragPoint.y;
        if (dx == 0 && dy == 0)
            return 0;
        // The engine's tool gets the move first. When the tool uses it, the camera stays where it
        // is.
        if (m_pEngine->MouseMoveHandled(pt.x, pt.y))
        {
            Recompose();
            ApplyEngineCursor(); // a point or handle being dragged
        }
        else
        {
            if (m_pHintManager)
                m_pHintManager->MoveAll(dx, dy);
            m_pEngine->MoveCamera(dx, dy);
            Render();
        }
        m_dragPoint = pt;
    }
    return 0;
}

void MapView::ApplyEngineCursor()
{
    // Without an engine, and for any cursor the switch does not name, the cursor kind is 0.
    switch (m_pEngine ? m_pEngine->MouseCursor() : kMapCursorDefault)
    {
    case kMapCursorSizeAll:
        SetCursorKind(3);
        break;
    case kMapCursorSizeNS:
        SetCursorKind(2);
        break;
    case kMapCursorSizeWE:
        SetCursorKind(4);
        break;
    default:
        SetCursorKind(0);
        break;
    }
}

LRESULT MapView::OnMouseWheel(WPARAM wp, LPARAM)
{
    const int delta = short(HIWORD(wp));
    // m_wheel turns raw deltas into whole steps, so the small deltas of fine-grained wheels add up
    // before any zoom.
    const int steps = m_wheel.Add(delta);
    if (steps == 0 || !m_pEngine)
        return 0;
    CMainFrameSettings* s = Settings();
    const bool invert = s && s->m_invertMouseWheel;
    bool acted = false;
    for (int i = 0; i < std::abs(steps); ++i)
    {
        // A step is dropped while a drag is under way (m_moved) or when the shared counter refuses
        // it.
        if (!g_wheelCounter.Step() || m_moved)
            continue;
        int d = steps > 0 ? CWheelAccumulator::kStep : -CWheelAccumulator::kStep;
        // The sign of d picks zoom in or zoom out, and the invert setting flips it.
        if (!invert)
            d = -d;
        if (d > 0)
            m_pEngine->ReduceZoom(false);
        else
            m_pEngine->IncreaseZoom(false);
        acted = true;
    }
    // Returns 1 only when at least one step zoomed, and renders once for all the steps.
    if (!acted)
        return 0;
    Render();
    return 1;
}

void MapView::PickObject(POINT pt, const RECT& client)
{
    std::string id;
    int stop = -1;
    // A pick needs an object id from the engine, a database from the host and a positive object
    // type; otherwise the click does nothing.
    if (!m_pEngine->GetObjectId(pt.x, pt.y, id, stop))
        return;
    CDBWrapper* db = m_pView ? m_pView->GetDatabase() : nullptr;
    if (!db)
        return;
    const int type = db->GetObjectType(id);
    if (type <= 0)
        return;
    // Type 17 selects all the address ids that GetStreetAddressGuids returns for the id, not just
    // the one object.
    if (type == 17)
    {
        std::vector<std::string> ids;
        db->GetStreetAddressGuids(id, ids);
        m_pEngine->SelectObjects(ids);
    }
    else
        m_pEngine->SelectObject(id);
    Render();
    double wx = 0, wy = 0, wz = 0;
    // The hint is placed at the world coordinates under the click and gets the client size in
    // pixels.
    m_pEngine->GetWorldCoords(pt.x, pt.y, wx, wy, wz);
    if (!id.empty() && m_pHintManager)
    {
        m_pHintManager->AddHint(float(wx), float(wy), float(wz), pt.x, pt.y, client.right - client.left,
                                client.bottom - client.top, id, stop, type == 17 || type == 4, type);
        Recompose();
    }
}
