#pragma once
// The map window: hosts the one Engine (through its presenter), turns window
// messages into engine calls, renders on a 100 ms timer when the engine asks,
// draws the button strips over the map and runs the program's start-up.
//
// The main view (CChildView, an IMapViewHost) owns one MapView, sets
// m_pView, creates the window as a child (id 505) and then calls RunStartup()
// once: GTK sends no size message to a hidden frame, so the start-up does not
// hang on the first WM_SIZE. The destructor saves the active dataset's camera
// and the 3D flag through m_pView: the view destroys the map view while the
// members its overrides use still live.
#include "engine/include/Engine.h"
#include "mapview/MapInput.h"
#include "mapview/MapLoadWatch.h"
#include "mapview/MapToolbar.h"
#include "mapview/MapViewHost.h"
#include "platform/gl/GlContext.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgmap.h"
#include "platform/ui/wnd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CHintManager;
struct AddressInfo;

// Messages of the map window.
constexpr UINT WM_MAP_HINT_PHOTO_READY = 0xA45; // a hint's photo worker stored a photo
constexpr UINT WM_MAP_LOAD_EVENT = 0xA46;       // the load watch queued an engine load event
constexpr UINT kMapViewControlId = 505;
constexpr UINT kMapRenderTimer = 1000;

class MapView : public CWnd, public gl::IPresenter
{
public:
    MapView();
    ~MapView() override;

    // Creates the child window (styles child, visible, clip siblings and children).
    BOOL CreateMap(CWnd* parent, const RECT& rc, UINT id = kMapViewControlId);
    // The start-up of the program (once per process; later calls return false):
    // render timer, engine initialisation, profile lists, waiting packs, the
    // start dialog, the active dataset, camera and first frame. False when the
    // user quit in the start dialog.
    bool RunStartup();

    // Frames.
    void Render();                            // full frame: scene, overlays, swap
    void Recompose();                         // last scene again with fresh hints and strips
    void EngineEventRedraw(std::string text); // streaming thread: only sets the flag
    void PickObject(POINT pt, const RECT& client);

    // Loading (GUI thread). A listener hears the engine's load events until
    // EndLoadWatch; StartMapLoad starts a load as a new generation.
    void BeginLoadWatch(IMapLoadListener* listener);
    void EndLoadWatch();
    void StartMapLoad(const std::string& path);
    unsigned LoadGeneration() const { return m_loadWatch ? m_loadWatch->Generation() : 0; }
    // The message shown when a map cannot be loaded, or (mapFailed false) the city
    // database behind it cannot be opened: then the reason is the database's own.
    static void ShowLoadFailure(CWnd* owner, const std::string& reason, bool mapFailed = true);

    // Operations for the other windows.
    void SetTool(int tool);
    void ResetTool();
    void PressToolbarButton(int index);
    void ActivateRouteTool();
    void SetInfoPanelButton(bool shown);
    void ShowViewPanel(int mode);
    bool CenterOnObject(const std::string& id);
    // The client part that no button strip or engine menu covers, with a
    // small margin: where framed objects are put.
    RECT FreeMapRect();
    bool ShowObjectHint(const std::string& id, bool handPage);
    bool SetMarkers(std::set<std::string> ids);
    bool SelectServiceArea(int serviceId);
    bool ShowPublicRoute(const std::string& route);
    void SetDrawIndexMT(int index);
    bool SetDrawSelectedIndexMT(const std::string& index);
    bool SetPosStop(const std::string& stopId);
    bool NearestStopId(std::string id, int stopId, AddressInfo& info);
    void ClearHints();
    void CloseStopHints();
    void SaveCameraForDataset();
    // The saved camera of the active dataset; without one the whole map is
    // fitted to the window (again at each new size until the camera moves).
    void RestoreCameraForDataset();
    // Captures the 2D map scene with its markers (no tools, menus, hints or
    // strips) into m_hMapBitmap; the caller deletes it.
    void RenderToBitmap();
    // Asks for a file name and writes the bitmap there as JPEG (quality 80).
    void SaveMapToFile(CBitmap* bitmap);
    // The save rule alone: ".jpg" is appended when the file name (not the
    // folders) has no "."; false when the picture could not be written.
    static bool SaveBitmapAsJpeg(const CBitmap& bitmap, std::string path);
    static std::string JpegSavePath(const std::string& chosen);

    // gl::IPresenter: the engine's finished frame (GUI thread, inside Swap).
    void present(const std::uint8_t* bgra, int width, int height) override;
    // A frame's rows go straight into the shown bitmap's surface; false: a
    // per-pixel conversion into an image first, the earlier way (also from the
    // start when TARVIX_PRESENT_THROUGH_IMAGE is set, for comparisons).
    static bool presentInPlace;
    // The main window is laid out before the start-up, so the engine starts
    // at the map's final size and draws its first frame there; the timer draws
    // nothing while the window is hidden. False: the earlier way, the first
    // frame at the creation size, then again at the size the window gets once
    // shown (also from the start when TARVIX_LAYOUT_AFTER_ENTER is set).
    static bool startsAtFinalSize;
    // A size the window got before the start-up counts as a size message (the
    // resize rule counts them; the engine already has that size).
    void CountStartSize();
    // The last presented frame as shown in the window (tests, screenshots).
    const CBitmap& Frame() const { return m_frame; }
    int FramesPresented() const { return m_framesPresented; }
    // Left button releases the window has handled (tests wait for a gesture with it).
    int ReleasesHandled() const { return m_releasesHandled; }

    // Fields other windows use directly.
    int m_tool = 0; // MapToolKind
    CBitmap* m_hMapBitmap = nullptr;
    CHintManager* m_pHintManager = nullptr;
    IMapViewHost* m_pView = nullptr;
    Engine* m_pEngine = nullptr;
    bool m_b3DView = true;

    CMapToolbar* m_pToolsBar = nullptr;
    CMapToolbar* m_pInfoPanelBar = nullptr;
    CMapToolbar* m_pZoomInBar = nullptr;
    CMapToolbar* m_pZoomOutBar = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnTimer(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonUp(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnMouseWheel(WPARAM, LPARAM);
    LRESULT OnHintPhotoReady(WPARAM, LPARAM);
    LRESULT OnLoadEvent(WPARAM, LPARAM);
    static const ui::MessageEntry<MapView> kMap[];

private:
    void DrawOverlays();
    void MarkFirstMapFrame();
    void ApplyPendingSize();
    bool OnAnyStrip(POINT pt) const;
    // The strip and its button under the point; null when none.
    CMapToolbar* StripAt(POINT pt, int& button) const;
    // A left press or the second press of a double click: whose it is.
    void BeginLeftPress(POINT pt);
    // The release of a press that a strip owns: the button's action when the
    // pointer is still on the pressed button.
    void ReleaseOnStrip(POINT pt);
    // The cursor the engine's tool asks for at the last move.
    void ApplyEngineCursor();
    void ToolStripAction(int button);
    void RegisterTooltips(const std::vector<RECT>& tools, const std::vector<RECT>& panel,
                          const std::vector<RECT>& zoomIn, const std::vector<RECT>& zoomOut);
    std::string ButtonFolder() const;
    CMainFrameSettings* Settings() const;
    // While the whole map is to fill the window: fits it at the renderer's
    // present size; true when the zoom changed.
    bool FitWholeMap();

    struct FittedCamera
    {
        float zoom = 0;
        double x = 0, y = 0;
        bool operator==(const FittedCamera&) const = default;
    };
    static constexpr double kWholeMapZoom = 1e12;
    bool m_fitWholeMap = false;
    std::optional<FittedCamera> m_fitted; // the camera the last fit left

    POINT m_dragPoint;
    POINT m_leftPressPoint;
    POINT m_rightPressPoint;
    bool m_moved = false;
    bool m_engineTookPress = false;
    bool m_pressedOnMap = false;
    // Who a left press belongs to until its release: the map (pan, tools,
    // picking), or the overlay it started on (a button strip, a hint card,
    // the engine's menus and camera icons), which alone sees the rest of it.
    enum class PressOwner
    {
        None,
        Map,
        Strip,
        Hint,
        EngineOverlay
    };
    PressOwner m_pressOwner = PressOwner::None;
    CMapToolbar* m_pressStrip = nullptr;
    int m_pressButton = -1;
    bool m_leftDown = false;
    CToolTipCtrl m_toolTip;
    std::atomic<bool> m_redrawPending{false};
    std::mutex m_redrawLock;
    int m_osMajorVersion = 6; // reported fixed: the resize rule counts Windows 6.x
    CWheelAccumulator m_wheel;
    std::unique_ptr<IMapLoadEngine> m_loadEngine;
    std::unique_ptr<CMapLoadWatch> m_loadWatch;
    bool m_engineReady = false;
    bool m_sizePending = false; // a skipped size the engine has not seen yet
    CBitmap m_frame;
    bool m_frameFresh = false; // a frame arrived that the window has not painted
    bool m_inPaint = false;
    int m_framesPresented = 0;
    int m_releasesHandled = 0;
    bool m_mapInFrame = false; // the last presented frame shows a loaded map
    bool m_firstFrameMarked = false;
};
