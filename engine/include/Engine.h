#pragma once
// The map engine's one exported class. One Engine per map window; every
// member runs on the host's GUI thread and forwards to the implementation.
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define ENGINE_API __attribute__((visibility("default")))

// Event name -> callback taking the event text (CP1251). "LoadFailed" is fired
// on the load thread when a load ends without a map (not when a newer load
// aborted it), with a sentence for the user; a map file of another version
// fires "Loaded" first, as it always did.
typedef std::map<std::string, std::function<void(std::string)>> FunctorMap;

class cEngine;

// The mouse cursor the map asks for at a point (Engine::MouseCursor).
enum MapCursor
{
    kMapCursorDefault = 0, // the arrow
    kMapCursorSizeAll = 1, // four-headed: a point or a circle's centre that can be dragged
    kMapCursorSizeNS = 2,  // north-south: a circle's north or south handle
    kMapCursorSizeWE = 3   // west-east: a circle's west or east handle
};

class ENGINE_API Engine
{
public:
    Engine();
    // Copying moves the implementation: the source is left empty.
    Engine(Engine& src);
    Engine& operator=(Engine& src);
    ~Engine();

    // Opens the rendering display on a thread of its own, ahead of the first
    // InitEngine (which then waits for it): loading and starting the driver
    // takes a good part of a second on a software renderer. Does nothing with
    // TARVIX_GL_DISPLAY_ON_CREATE set (the first InitEngine opens it).
    static void OpenDisplayInBackground();

    // window: a gl::IPresenter* of the host (may be null: frames are then only
    // kept in the back buffer, readable with ReadBuffer).
    void InitEngine(void* window, int width, int height);
    void LoadMap(std::string path);
    void SetFunctors(FunctorMap functors);
    FunctorMap GetFunctors();
    bool IsMapLoaded();
    // Permille of the running map load's files read (1000 once loaded); -1
    // while no load runs or its size is not yet known.
    int LoadProgress();

    void DrawRaster(int x, int y, int width, int height, void* pixels);
    void DrawGradientTriangle(int x1, int y1, int x2, int y2, int x3, int y3);
    void Swap();
    void DrawToTexture();
    // The GL context and the window's last size back on this thread after a
    // load (DrawToTexture takes them too); false when there is no context.
    // Waits while the load thread draws the first frame ahead.
    bool TakeContext();
    // Asks the next map load to draw its first scene on the load thread once
    // it has reported "Loaded": at this size, 3D or not, with the whole map
    // fitted or at the given zoom and centre. The first DrawToTexture at the
    // same size and camera then shows that pass instead of drawing again.
    // Nothing is drawn ahead with TARVIX_FIRST_FRAME_ON_GUI set.
    void SetFirstFrame(int width, int height, bool is3D, bool fitWholeMap, double zoom = 0, double x = 0,
                       double y = 0);
    void DrawToScreen();
    // Draws the markers where the screen shows them over the back buffer:
    // DrawToTexture, DrawMarkers, ReadBuffer capture the map with its markers
    // and without the tools, menus or the host's overlay.
    void DrawMarkers();
    void beginDrawInterface();
    void endDrawInterface();
    void ReadBuffer(void* pixels, int width, int height);
    void WindowResize(int width, int height);
    void ChangeRenderWindow(void* window, int width, int height);

    void MoveCamera(int dx, int dy);
    void SetZoom(double zoom);
    bool IncreaseZoom(bool fromButton);
    bool ReduceZoom(bool fromButton);
    bool MouseDownHandled(int x, int y);
    bool MouseUpHandled(int x, int y);
    bool MouseMoveHandled(int x, int y);
    bool MouseDoubleClickHandled(int x, int y);
    // The cursor for the point of the last MouseMoveHandled (MapCursor): what
    // the current tool offers to drag there, the arrow elsewhere.
    int MouseCursor();
    // Whether the window point lies on one of the engine's own overlays: the
    // extra-layers menu, a row of the camera-choice menu, a web-camera icon
    // shown. A press there is the overlay's: the host gives no part of it to
    // the mouse members (no tool sees it) and ends it with OverlayClickHandled.
    bool OverlayAt(int x, int y);
    // A click on the engine's overlays at the window point: the layers menu
    // toggles, a camera row or icon fires "CameraClicked" (several icons open
    // the camera-choice menu). True when an overlay took it.
    bool OverlayClickHandled(int x, int y);

    bool FindObject(const std::string& id, int& x, int& y);
    bool GetObjectId(int x, int y, std::string& id, int& stop);
    bool SelectObjects(std::vector<std::string>& ids);
    bool SelectObject(std::string id);
    void GetWorldCoords(int x, int y, double& wx, double& wy, double& wz);
    void GetScreenCoords(double x, double y, double z, int& sx, int& sy);
    void Set3DView(bool on);
    std::string GetVersionInfo();
    float GetZoom();
    void GetPosCenter(double& x, double& y);
    void SetPosCenter(double x, double y);
    void ShowPublicRoute(std::string route);
    void SetTool(int tool);
    void FilterByRadius(std::list<std::pair<int, std::string>>* items);
    std::set<std::string> GetGUIDsInRadius();
    std::set<std::string> GetGUIDsInRadius(std::string id, int distance);
    void SetPoints(std::vector<std::string> points);
    void GetIDFromMap(std::set<std::string>* ids);
    void SetPosPoint(int index);
    void SetDrawIndexMT(int index);
    void SetMarkers(std::set<std::string>& ids);
    bool ExistTransport();
    void SetCaptionMT(std::vector<std::string>& captions);
    void SetDrawSelectedIndexMT(int index);
    void SetPosStop(int stop);
    void SetFlagFirstPoint(bool flag);
    int ReturnIdNearestStop(std::string id);
    // Position in the network's stop list (what SetPosStop takes) of the stop
    // with this number; -1 when the loaded map has no such stop.
    int StopIndexById(int stopId);

    // The implementation object, for the engine's own tests and tools.
    cEngine* impl() { return engine_; }

private:
    cEngine* engine_;
};
