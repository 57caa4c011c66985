#pragma once
// The engine's implementation object behind the exported Engine.
#include "engine/cMap.h"
#include "engine/cMenus.h"
#include "engine/cRender.h"
#include "engine/cTypes.h"
#include "engine/include/Engine.h"
#include "platform/gl/GlContext.h"

#include <atomic>
#include <deque>
#include <functional>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct cMarker
{
    cVector2 position;
    std::string id;
};

class cEngine;

// The log text of a rendering context that could not be made.
const char* contextFailureText(gl::GlContext::Failure failure);

struct cLoadRequest
{
    cEngine* engine = nullptr;
    std::string mapPath;
};

// What a scene pass draws depends on: the camera, the window size, the map
// set, the maps' streamed geometry and selections, the selected stops and
// the drawing's switches.
struct cSceneKey
{
    float x = 0, y = 0, zoom = 0, fieldOfView = 0;
    bool is3D = false;
    int width = 0, height = 0;
    std::uint64_t mapSet = 0, changes = 0, stops = 0;
    const void* currentMap = nullptr;
    unsigned switches = 0; // the drawing's switches, which a pass with other ones
                           // may draw differently
    bool operator==(const cSceneKey&) const = default;
};

class cEngine
{
public:
    cEngine();
    ~cEngine();

    // A scene pass with the inputs of the last one is left out while the tiles
    // still hold its pixels (the composition draws them); false draws every pass.
    static bool reuseUnchangedScene;
    // The streaming switches below are read by the streaming thread while a
    // host or test may set them.
    // The streaming thread walks a map's nodes only after one was requested;
    // false walks every map at every round.
    static std::atomic<bool> streamWalkOnRequest;
    // A stop of the streaming thread (a new load, the end) takes effect at the
    // next node and wakes it from its pause; false lets it finish its walk
    // and its current 10 ms sleep first.
    static std::atomic<bool> streamStopsPromptly;
    // With prompt stops: a thread stopped during its pause is not waited for
    // (it ends touching no map; joined at the next stop or the end); false
    // waits for it to end.
    static std::atomic<bool> pausedStreamLeftToEnd;
    // One load thread waits for the next load between loads (no thread is
    // started per load); false starts a thread for every load. Read when a
    // load starts.
    static bool loadThreadKept;
    // The maps a load lets go are destroyed after it reported its end (their
    // object arrays and tree nodes still go to the pools before it decodes);
    // false destroys them before the load reads its first file.
    static bool mapsDestroyedAfterLoad;
    // Called on the load thread with the dataset's path (without extension)
    // once its header is read, before its list of maps: a test holds a load
    // there to see what happens while one runs. Set while no load runs.
    std::function<void(const std::string&)> beforeMapList;
    std::uint64_t scenePasses = 0; // scene passes drawn

    void initEngine(gl::IPresenter* presenter, int width, int height);
    void loadMap(const std::string& path);
    void setFunctors(const FunctorMap& m);
    FunctorMap getFunctors();
    // Calls the callback registered under name (outside the lock), if any.
    void fire(const std::string& name, const std::string& text);
    void fireLoadFailed(const std::string& reason);

    void drawToTexture();
    bool takeContext();
    // The first frame's size and camera, drawn on the load thread once the
    // next load has reported "Loaded" (the host's first DrawToTexture at the
    // same size and camera then reuses that pass).
    struct cFirstFrame
    {
        int width = 0, height = 0;
        bool fitWholeMap = true; // else zoom and centre below
        double zoom = 0, x = 0, y = 0;
        bool is3D = true;
    };
    void setFirstFrame(const cFirstFrame& frame);
    // Waits (2 s at most) until the streaming thread has brought in every
    // node a pass asked for; false when it did not.
    bool waitForRequestedNodes();
    // Scenes drawn ahead on the load thread (tests read it).
    std::atomic<int> scenesDrawnAhead{0};
    static bool firstFrameOnLoadThread;
    void drawToScreen();
    // The markers over what the back buffer holds (a capture of the scene).
    void drawMarkers();
    void drawMarkerPictures(); // inside begin2D
    void beginDrawInterface() { renderer.begin2D(true); }
    void endDrawInterface() { renderer.end2D(); }
    void swap();
    void readBuffer(void* pixels, int w, int h) { renderer.readBuffer(pixels, w, h); }
    void windowResize(int width, int height);

    void moveCamera(int dx, int dy);
    void setZoom(double z);
    bool increaseZoom(bool fromButton);
    bool reduceZoom(bool fromButton);
    float fitZoom(const cBox& box) const;
    bool mouseDown(int x, int y);
    bool mouseUp(int x, int y);
    bool mouseMove(int x, int y);
    bool mouseDoubleClick(int x, int y);

    bool findObject(const std::string& id, int& x, int& y);
    bool getObjectId(int x, int y, std::string& id, int& stop);
    bool selectObjects(std::vector<std::string>& ids);
    bool selectObject(std::string id);
    void showPublicRoute(std::string route);
    void setMarkers(const std::set<std::string>& ids);
    // The marker whose drawn picture covers the window point (the topmost
    // one), -1 for none.
    int markerAt(int x, int y) const;
    // Whether a menu drawn over the map lies under the window point: a press,
    // click or double click there is the menu's, never the tool's (a release
    // there ends a press that the tool took elsewhere, though).
    bool overlayAt(int x, int y);
    // overlayAt, or a web-camera icon shown under the point.
    bool overlayHit(int x, int y);
    // A click on the overlays alone (menus, camera icons); true when one took it.
    bool overlayClick(int x, int y);
    // The current tool's cursor after the last mouseMove; the arrow without a
    // tool, without a map and over the menus (unless a drag is under way).
    int mouseCursor();
    std::set<std::string> getGUIDsInRadius();
    std::set<std::string> getGUIDsInRadius(std::string id, int distance);
    void filterByRadius(std::list<std::pair<int, std::string>>* items);
    void getIDFromMap(std::set<std::string>* ids);
    int returnIdNearestStop(std::string id);
    int stopIndexById(int stopId);
    bool existTransport();
    void setTool(int kind);
    void setPoints(std::vector<std::string> points);
    void setPosPoint(int index);
    void setDrawIndexMT(int index);
    void setCaptionMT(std::vector<std::string>& captions);
    void setDrawSelectedIndexMT(int index);
    void setPosStop(int stop);
    void setFlagFirstPoint(bool flag);

    bool loadMaps(const std::string& path);
    // Why the last load ended without a map (a sentence for the user); load thread only.
    std::string loadError;
    // retire: the maps go to retiredMaps once their arrays and nodes are in
    // the pools (with mapsDestroyedAfterLoad and fonts and textures kept
    // across loads: what is left of them then holds no GL name).
    void unloadMaps(bool retire = false);
    // Ends a load on the load thread: kept fonts and textures that no loaded
    // map uses are released, then the context.
    void finishLoad();
    std::string pickObjectId(int x, int y);
    bool handleMenuClick(int x, int y);
    bool cameraIconClick(int x, int y);
    // The web cameras whose shown icons lie under the window point (none
    // while "Камеры" is unchecked).
    std::vector<const cWebCamera*> camerasAt(int x, int y);
    cVector2 toWorld(int x, int y) const { return renderer.screenToWorld(x, renderer.getHeight() - y); }
    bool loadRunning() const { return loadActive.load(); }

    static std::string stripBraces(std::string id);

    float fieldOfView = 80.f;
    FunctorMap callbacks;
    gl::GlContext context;
    gl::IPresenter* presenter = nullptr;
    std::thread streamThread;
    std::uint32_t watermarkTexture = 0;
    std::vector<std::unique_ptr<cMap>> maps;
    cMap* currentMap = nullptr;
    cLabelGrid labelGrid;
    double zoom = 0.5;
    double minZoom = 0.5;
    double maxZoom = 5000.0;
    cVector2 position;
    cVector2 lastMouse;
    std::vector<std::uint32_t> markerTextures;
    // Alpha of the marker picture, rows as laid on its quad from the bottom.
    std::vector<std::uint8_t> markerMask;
    int markerMaskWidth = 0, markerMaskHeight = 0;
    std::vector<cMarker> markers;
    int focusedMarker = -1;
    bool cameraMoved = false;
    // The last press went to the tool: its release is the tool's wherever it ends.
    bool toolPressed = false;
    cFont* labelFont = nullptr;
    // The engine's own fonts lead the renderer's table and outlive map loads.
    std::size_t engineFontCount = 0;
    std::thread loadThread;
    std::atomic<bool> loadActive{false};
    cLoadRequest loadRequest;
    // The kept load thread's hand-over (under loadMutex): a load asked for,
    // one under way, the thread asked to end.
    std::mutex loadMutex;
    std::condition_variable loadWake;
    bool loadAsked = false, loadBusy = false, loadThreadEnd = false;
    // The first frame asked for the next load, and one being drawn (under loadMutex).
    std::optional<cFirstFrame> firstFrame;
    bool drawingAhead = false;
    bool loadThreadIsKept = false; // loadThread is the kept thread
    // Maps let go by the load under way, destroyed once it has reported (load thread only).
    std::vector<std::unique_ptr<cMap>> retiredMaps;
    std::atomic<bool> mapLoaded{false};
    // The running load's map-file bytes read and in all, for its progress
    // (the total is 0 until the load has listed its maps).
    std::atomic<std::uint64_t> loadBytesRead{0};
    std::atomic<std::uint64_t> loadBytesTotal{0};
    // CPU time the last finished load took on its thread, in ns (what a busy
    // machine's waits leave out of its wall time).
    std::atomic<std::int64_t> lastLoadCpuNs{0};
    // Permille of the running load's map files read; -1 while it is unknown.
    int loadProgress() const;
    std::atomic<bool> contextPending{false};
    // A window size that arrived while another thread held the context.
    std::mutex pendingSizeMutex;
    std::optional<std::pair<int, int>> pendingSize;
    std::atomic<bool> streamStop{false}; // a stop was asked of the streaming thread
    std::mutex streamWakeMutex;
    std::condition_variable streamWake; // a stop while the streaming thread pauses
    // One streaming thread's stop, and whether it pauses between its walks
    // (both written under streamWakeMutex).
    struct cStreamControl
    {
        std::atomic<bool> stop{false};
        bool paused = false;
    };
    std::shared_ptr<cStreamControl> streamControl; // of streamThread
    std::thread retiredStream;                     // stopped during its pause, not joined yet
    cCameraChoiceMenu cameraChoiceMenu;
    cExtraLayersMenu extraLayersMenu;
    cRender renderer;
    // Object arrays of the maps let go, for the layers of the load under way.
    cObjectArrayPool objectPool;
    cNodePool nodePool;
    cSortScratch sortScratch;
    // With search arrays sorted aside: the second and later maps of a set have
    // these (a map's sort may still run while the next map is decoded).
    std::deque<cSortScratch> moreSortScratch;

private:
    cSceneKey sceneKey() const;
    std::optional<cSceneKey> lastScene;          // the inputs of the pass the tiles hold
    std::atomic<std::uint64_t> mapSetChanges{0}; // moves on when maps are made or dropped

    void stopThreads();
    void loadEngineFonts();
    void loadThreadMain();
    // Draws the asked first frame on the load thread after "Loaded".
    void drawFirstFrameAhead();
    // The scene pass of drawToTexture (the context current).
    void drawScene();
    void keptLoadThreadMain();
    // Ends the load thread's current load (aborting it) and waits for it.
    void waitForLoadThread();
    void streamThreadMain(cStreamControl& control);
    void startStreaming();
    void stopStreaming();
    void zoomStep(float candidate, bool fromButton);
};
