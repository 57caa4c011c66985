/*
 * cEngine holds the map engine's state and shares it among three threads. The GUI thread draws and
 * handles input, a load thread reads a map set and may draw the first frame ahead, and a streaming
 * thread brings node geometry in while a set is shown. The single GL context moves between them:
 * loadMap releases it, the load thread makes it current and sets contextPending when done, and
 * takeContext claims it back on the drawing thread. Callbacks are named functors called with a
 * text and copied under a shared mutex. Most map queries check mapLoaded and currentMap first, so
 * they answer empty while a load runs.
 */
#include "engine/cEngine.h"
#include "engine/Tga.h"
#include "engine/cFont.h"
#include "engine/cLog.h"
#include "engine/cMapNetwork.h"
#include "platform/base/paths.h"
#include "platform/base/timeline.h"

#include <GL/gl.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace
{
const std::uint32_t kWhite = 0xFFFFFFFFu;
}

// A 1x1 label grid stands until initEngine and windowResize give real sizes.
cEngine::cEngine()
{
    labelGrid.create(1, 1, 1, 1);
    renderer.set3D(true);
    clearLog();
}

cEngine::~cEngine()
{
    // Threads stop first, because the load and streaming threads touch the maps and the context
    // that the rest of the destructor frees.
    stopThreads();
    // Fonts and textures are released with the context current whenever one was created.
    if (context.isCreated())
        context.makeCurrent();
    unloadMaps();
    renderer.clearFonts();
    renderer.textureStore.clear();
    if (context.isCreated())
        context.release();
}

// Returns once no load is running, asking an active load to abort first. A one-shot thread is
// joined; a kept thread stays alive and is waited on until it has no request pending and none in
// progress.
void cEngine::waitForLoadThread()
{
    if (!loadThread.joinable())
        return;
    if (loadActive.load())
        setLoadAborted(true);
    if (!loadThreadIsKept)
    {
        loadThread.join();
        return;
    }
    std::unique_lock<std::mutex> lock(loadMutex);
    loadWake.wait(lock, [this] { return !loadAsked && !loadBusy; });
}

// The order matters: the load is waited out before the kept thread is told to end, streaming stops
// after that, and a stream thread left earlier to end on its own is joined last.
void cEngine::stopThreads()
{
    waitForLoadThread();
    if (loadThread.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(loadMutex);
            // Set under loadMutex so the kept thread's wait cannot miss it between checking its
            // predicate and sleeping.
            loadThreadEnd = true;
        }
        loadWake.notify_all();
        loadThread.join();
        loadThreadIsKept = false;
    }
    stopStreaming();
    if (retiredStream.joinable())
        retiredStream.join();
}

void cEngine::stopStreaming()
{
    if (!streamThread.joinable())
        return;
    // paused is read under the mutex the streaming thread holds while it marks itself paused, so
    // it tells truly whether that thread is inside its timed wait.
    bool paused = false;
    {
        std::lock_guard<std::mutex> lock(streamWakeMutex);
        streamStop.store(true);
        streamControl->stop.store(true);
        paused = streamControl->paused;
    }
    streamWake.notify_all();
    // The thread is moved into retiredStream instead of being waited for; an earlier retired
    // thread is joined first, since a joinable std::thread cannot be assigned over.
    if (paused && pausedStreamLeftToEnd)
    {
        // It wakes only to end: the maps are free now.
        if (retiredStream.joinable())
            retiredStream.join();
        retiredStream = std::move(streamThread);
    }
    else
        streamThread.join();
    // Dropped only after the thread has been joined or handed to retiredStream.
    streamControl.reset();
}

// Drops the first and last characters when the id starts with '{': "{abc}" gives "abc" and "{"
// alone gives "". The last character goes whatever it is.
std::string cEngine::stripBraces(std::string id)
{
    if (!id.empty() && id[0] == '{')
        id = id.size() >= 2 ? id.substr(1, id.size() - 2) : std::string();
    return id;
}

// ---- set-up ----

void cEngine::loadEngineFonts()
{
    // Fonts load once; later calls return here while all three are held.
    if (labelFont && extraLayersMenu.font && cameraChoiceMenu.font)
        return;
    // The engine's fonts lead the table: map fonts kept from an earlier load go.
    renderer.clearFonts(engineFontCount);
    // A font that fails throws, so the ones loaded before it are kept and the failing one keeps
    // its earlier value.
    try
    {
        labelFont = renderer.loadFont("arial.ttf", 11);
        extraLayersMenu.font = renderer.loadFont("tahoma.ttf", 9);
        cameraChoiceMenu.font = renderer.loadFont("tahoma.ttf", 9);
    }
    catch (const std::exception& e)
    {
        writeLog(std::string("Font: ") + e.what());
    }
    // engineFontCount counts the leading fonts that belong to the engine, so that clearFonts and
    // keepFonts leave them in place across map loads.
    engineFontCount = std::max(engineFontCount, renderer.fontCount());
}

// Turns each kind of context-creation failure into its log line; any other kind gets the generic
// text.
const char* contextFailureText(gl::GlContext::Failure failure)
{
    switch (failure)
    {
    case gl::GlContext::Failure::Display:
        return "Can't Create A GL Device Context.";
    case gl::GlContext::Failure::Config:
        return "Can't init multisample.";
    case gl::GlContext::Failure::Surface:
        return "Can't Set The PixelFormat.";
    default:
        return "Can't Create A GL Rendering Context.";
    }
}

void cEngine::initEngine(gl::IPresenter* p, int width, int height)
{
    writeLog("Start InitEngine");
    presenter = p;
    // A zero height is raised to 1, as windowResize also does, so the context never gets an empty
    // surface.
    if (!context.create(width, height == 0 ? 1 : height))
    {
        writeLog(contextFailureText(context.lastFailure()));
        return;
    }
    if (!context.makeCurrent())
    {
        writeLog("Can't Activate The GL Rendering Context.");
        return;
    }
    windowResize(width, height);
    renderer.initGLState();
    windowResize(width, height);
    if (!context.swap(nullptr))
        writeLog("NOT SwapBuffers");
    loadEngineFonts();
    // A single layer item, off at start; the width then grows to fit each item's text plus 30
    // pixels.
    extraLayersMenu.items.assign(1, {"Камеры", false});
    extraLayersMenu.width = 160;
    extraLayersMenu.open = true;
    for (auto& it : extraLayersMenu.items)
        extraLayersMenu.width = std::max(extraLayersMenu.width, extraLayersMenu.textWidth(it.first) + 30);
    // The caption must fit too: the free fonts are wider than the ones the
    // menu was laid out for.
    extraLayersMenu.width =
        std::max(extraLayersMenu.width, extraLayersMenu.textWidth("Дополнительные слои") + 30);
    // 20 pixels per item plus 35, so one item gives 55.
    extraLayersMenu.openHeight = 20 * int(extraLayersMenu.items.size()) + 35;
    // Right-aligned 10 pixels from the edge; windowResize keeps it there.
    extraLayersMenu.x = renderer.getWidth() - extraLayersMenu.width - 10;
    extraLayersMenu.checkedTexture = loadTextureFromTGA("./MapToolbarButtons/cbon.tga");
    extraLayersMenu.uncheckedTexture = loadTextureFromTGA("./MapToolbarButtons/cboff.tga");
    extraLayersMenu.plusTexture = loadTextureFromTGA("./MapToolbarButtons/plus.tga");
    extraLayersMenu.minusTexture = loadTextureFromTGA("./MapToolbarButtons/minus.tga");
    // loadTextureFromTGA binds textures directly with GL, so the renderer's cached binding is no
    // longer true.
    renderer.forgetBoundTexture();
    writeLog("finish init engine");
}

void cEngine::windowResize(int width, int height)
{
    if (height == 0)
        height = 1;
    if (!context.isCurrent())
    {
        // A load thread holds the context and reads the renderer's size: the
        // new size waits for the thread that takes the context next.
        std::lock_guard<std::mutex> lock(pendingSizeMutex);
        // Only the latest size is kept; takeContext applies it when the context comes back to the
        // drawing thread.
        pendingSize = {width, height};
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pendingSizeMutex);
        // A direct resize supersedes any size queued earlier.
        pendingSize.reset();
    }
    context.resize(std::max(width, 1), height);
    labelGrid.create(width, height, width, height);
    extraLayersMenu.x = width - extraLayersMenu.width - 10;
    extraLayersMenu.y = height - 10;
    renderer.resize(width, height);
}

// ---- callbacks ----

void cEngine::setFunctors(const FunctorMap& m)
{
    {
        // callbackMutex guards the map because fire also runs on the load and streaming threads.
        std::lock_guard<std::mutex> lock(::callbackMutex());
        callbacks = m;
    }
    // The loaded map's tools hold a pointer to callbacks; it is handed over again so they use the
    // new set.
    if (mapLoaded.load() && currentMap)
        currentMap->toolHolder.setCallbacks(&callbacks);
}

FunctorMap cEngine::getFunctors()
{
    std::lock_guard<std::mutex> lock(::callbackMutex());
    return callbacks;
}

void cEngine::fire(const std::string& name, const std::string& text)
{
    // The functor is copied under the lock and called outside it, so a callback may call fire or
    // setFunctors again without deadlock, and a concurrent setFunctors cannot destroy it mid-call.
    std::function<void(std::string)> fn;
    {
        std::lock_guard<std::mutex> lock(::callbackMutex());
        if (callbacks.empty())
            return;
        auto it = callbacks.find(name);
        if (it == callbacks.end())
            return;
        fn = it->second;
    }
    if (fn)
        fn(text);
}

// ---- loading ----

void cEngine::fireLoadFailed(const std::string& reason)
{
    // The context goes back to the drawing thread, which then draws the
    // no-map picture instead of leaving the last map's on screen.
    contextPending.store(true);
    // A newer load aborted this one: it reports for itself.
    if (!isLoadAborted())
        fire("LoadFailed", reason);
}

// Runs on the GUI thread, usually with the context current. The marker pictures load here once,
// then the context is released for the load thread. The previous load and streaming end and the
// flags are reset. The load then starts on a new thread or wakes the kept one.
void cEngine::loadMap(const std::string& path)
{
    writeLog("Start load maps");
    writeLog("Load textures");
    if (markerTextures.empty() && context.isCurrent())
    {
        markerTextures.push_back(loadTextureFromTGA("./MapToolbarButtons/metka.tga"));
        markerTextures.push_back(loadTextureFromTGA("./MapToolbarButtons/metka_selected.tga"));
        TgaImage pin;
        // The pin's alpha channel becomes the hit mask for markerAt, which needs a 32-bit picture.
        if (readTGA(pin, "./MapToolbarButtons/metka.tga") && pin.bitsPerPixel == 32)
        {
            markerMaskWidth = pin.width;
            markerMaskHeight = pin.height;
            markerMask.resize(std::size_t(pin.width) * std::size_t(pin.height));
            // Byte i * 4 + 3 is pixel i's alpha; the second bound stops at the end of the pixel
            // data.
            for (std::size_t i = 0; i < markerMask.size() && i * 4 + 3 < pin.pixels.size(); ++i)
                markerMask[i] = pin.pixels[i * 4 + 3];
        }
        watermarkTexture = loadTextureFromTGA("./MapToolbarButtons/watermark.tga");
        renderer.forgetBoundTexture();
    }
    context.release();
    // The previous load ends first: it could otherwise mark a map loaded after
    // the flags below were cleared for this one.
    waitForLoadThread();
    // loadThreadKept is the setting and loadThreadIsKept the kind now running; when they differ,
    // the running thread ends so the right kind starts below.
    if (loadThread.joinable() && loadThreadIsKept != loadThreadKept)
    {
        // The switch changed: the thread of the other kind ends.
        stopThreads();
    }
    stopStreaming();
    // Cleared before the thread starts, so drawing neither takes the context nor shows a map until
    // this load reports.
    contextPending.store(false);
    mapLoaded.store(false);
    streamStop.store(false);
    loadBytesTotal.store(0);
    loadBytesRead.store(0);
    loadRequest.engine = this;
    loadRequest.mapPath = path;
    setLoadAborted(false);
    loadActive.store(true);
    if (!loadThreadKept)
    {
        writeLog("Start load thread");
        // waitForLoadThread has joined any previous one-shot thread, so loadThread can be
        // assigned.
        loadThread = std::thread([this] { loadThreadMain(); });
    }
    else
    {
        if (!loadThread.joinable())
        {
            writeLog("Start load thread");
            loadThreadEnd = false;
            loadThreadIsKept = true;
            loadThread = std::thread([this] { keptLoadThreadMain(); });
        }
        {
            std::lock_guard<std::mutex> lock(loadMutex);
            // Set under loadMutex so keptLoadThreadMain's wait sees it.
            loadAsked = true;
        }
        loadWake.notify_all();
    }
    fire("Loading", "Загрузка карты");
}

namespace
{
// CPU time of the calling thread in nanoseconds; lastLoadCpuNs holds a load's share of it.
std::int64_t ThreadCpuNs()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

// Sleeps until a load is asked or the end is requested. loadBusy covers the load itself, so
// waitForLoadThread waits out both the request and the work.
void cEngine::keptLoadThreadMain()
{
    std::unique_lock<std::mutex> lock(loadMutex);
    for (;;)
    {
        loadWake.wait(lock, [this] { return loadAsked || loadThreadEnd; });
        // A pending request wins over loadThreadEnd, so a load asked just before the end still
        // runs.
        if (!loadAsked)
            return;
        loadAsked = false;
        loadBusy = true;
        lock.unlock();
        loadThreadMain();
        lock.lock();
        loadBusy = false;
        loadWake.notify_all();
    }
}

// Performs one load on the load thread: it makes the context current, loads, releases the context,
// and reports Loaded (then perhaps draws the first frame ahead) or LoadFailed. Failure paths clear
// loadActive before reporting; on success it stays set through the first frame.
void cEngine::loadThreadMain()
{
    // Maps this load let go are destroyed once it has reported its end.
    struct Retired
    {
        cEngine& e;
        ~Retired() { e.retiredMaps.clear(); }
    } retired{*this};
    const std::int64_t cpuStart = ThreadCpuNs();
    try
    {
        // The default reason; loadMaps replaces it when it knows why it failed.
        loadError = "Ошибка загрузки карты.";
        if (!context.makeCurrent())
        {
            writeLog("Load failed: no GL context");
            loadActive.store(false);
            fireLoadFailed("Нет контекста OpenGL: карту нельзя показать.");
            return;
        }
        writeLog("Start load map");
        loadMaps(std::string(loadRequest.mapPath));
        // Released before Loaded is fired, when loadMaps left it current, so other threads can
        // claim it.
        if (context.isCurrent())
            context.release();
        lastLoadCpuNs.store(ThreadCpuNs() - cpuStart);
        if (mapLoaded.load() && !isLoadAborted())
        {
            fire("Loaded", "");
            // Drawn after Loaded is fired; the context is made current again inside.
            drawFirstFrameAhead();
        }
        else
        {
            loadActive.store(false);
            fireLoadFailed(loadError);
            return;
        }
    }
    catch (const std::exception& e)
    {
        writeLog(std::string("Load failed: ") + e.what());
        if (context.isCurrent())
            context.release();
        loadActive.store(false);
        fireLoadFailed("Ошибка загрузки карты.");
        return;
    }
    catch (...)
    {
        writeLog("Load failed");
        if (context.isCurrent())
            context.release();
        loadActive.store(false);
        fireLoadFailed("Ошибка загрузки карты.");
        return;
    }
    loadActive.store(false);
}

// Starts a streaming thread with a fresh control; the previous thread must already be stopped,
// since streamThread is assigned over.
void cEngine::startStreaming()
{
    for (auto& m : maps)
        m->requestsPending.store(true); // the first round walks every map
    streamControl = std::make_shared<cStreamControl>();
    // The lambda holds its own shared_ptr, so the control outlives streamControl.reset() for a
    // thread handed to retiredStream.
    streamThread = std::thread([this, control = streamControl] { streamThreadMain(*control); });
}

// Walks the maps in turn, streaming in the geometry each has asked for, then pauses about 40 ms
// and repeats. It ends when its own stop or the engine-wide streamStop is set. An exception ends
// streaming with a log line and leaves the maps as they are.
void cEngine::streamThreadMain(cStreamControl& control)
{
    // Below the GUI thread: streaming must not slow the drawing down. A failure
    // to change the priority changes nothing else.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 2);
    // Its own stop, or one asked of whichever thread streams now (a thread
    // left to end keeps its own set).
    auto stopped = [&] { return control.stop.load() || streamStop.load(); };
    try
    {
        // The count is taken once; loads stop streaming before they change the map set.
        const std::size_t count = maps.size();
        auto redraw = [this] { fire("Redraw", ""); };
        for (;;)
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                if (stopped())
                    return;
                // With streamWalkOnRequest, a map is visited only when takeRequests reports a
                // request since the last walk; startStreaming marks each map, so the first round
                // visits all of them.
                if (!streamWalkOnRequest || maps[i]->takeRequests())
                    maps[i]->streamGeometry(redraw, streamStopsPromptly ? &control.stop : nullptr);
            }
            if (streamStopsPromptly)
            {
                // A stop during the pause may not wait for this thread: past
                // it, nothing but the control is touched.
                std::unique_lock<std::mutex> lock(streamWakeMutex);
                control.paused = true;
                // The wait ends early once stopped() is true and streamWake is notified; paused is
                // true only during the wait, which is what stopStreaming checks.
                streamWake.wait_for(lock, std::chrono::milliseconds(40), stopped);
                control.paused = false;
                if (stopped())
                    return;
                continue;
            }
            // Without prompt stops, the same pause is slept in 10 ms slices, with the stop checked
            // between them.
            for (int t = 0; t < 4 && !stopped(); ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    catch (const std::exception& e)
    {
        writeLog(std::string("Streaming stopped: ") + e.what());
    }
    catch (...)
    {
        writeLog("Streaming stopped");
    }
}

// Loads the map set named in path's .map header, or switches to a map of the set already loaded.
// Each failure sets loadError and returns false, and each return goes through finishLoad, which
// releases the context. mapLoaded is set only at the two successful ends.
bool cEngine::loadMaps(const std::string& path)
{
    markers.clear();
    focusedMarker = -1;
    cameraChoiceMenu.items.clear();
    // The folder keeps its trailing slash: "maps/city" gives folder "maps/" and base "city";
    // without a slash the folder is empty.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    // When the requested map is part of the loaded set, only the current map, position and zoom
    // change and streaming restarts, with nothing read. Otherwise the old set is unloaded and
    // retired.
    if (currentMap)
    {
        for (auto& m : maps)
            if (m->name == base)
            {
                if (isLoadAborted())
                {
                    finishLoad();
                    return false;
                }
                currentMap = m.get();
                const cVector3 c = currentMap->box.getCenter();
                // The camera position is the negated centre of the map's box.
                position = cVector2(-c.x, -c.y);
                setZoom(100.0);
                finishLoad();
                contextPending.store(true);
                mapLoaded.store(true);
                startStreaming();
                return true;
            }
        unloadMaps(true);
    }
    if (isLoadAborted())
    {
        finishLoad();
        return false;
    }
    std::int32_t version = 0;
    std::string listName;
    bool headerIsFile = true;
    {
        // Only the version and the list's name: a window of its own size.
        cMapReader header;
        // A window of 8 + 255 bytes, the most that the version and a list name of up to 254
        // characters need.
        if (header.open(path + ".map", 8 + 255))
        {
            header.readInt(version);
            if (version == 2 && !header.readString(listName, 254))
                version = 0; // a header that cannot name its list is not a map set
        }
        else
            headerIsFile = !paths::Exists(path + ".map") || paths::IsRegularFile(path + ".map");
    }
    loadEngineFonts();
    // The label font is the only one required; the two menu fonts are not checked.
    if (!labelFont)
    {
        writeLog("Map load failed: the engine fonts are missing");
        loadError = "Не найдены шрифты карты (arial.ttf, tahoma.ttf).";
        finishLoad();
        return false;
    }
    if (!headerIsFile)
    {
        // A FIFO, device or folder in the map file's place.
        writeLog("Map load failed: " + path + ".map is no regular file");
        loadError = "Файл карты повреждён.";
        finishLoad();
        return false;
    }
    if (version != 2)
    {
        loadError = "Файл карты отсутствует или устарел.";
        // A missing or outdated map reports Loaded and hands the context back so the host draws
        // the outdated-map text; loadThreadMain still reports LoadFailed, since mapLoaded stays
        // false.
        fire("Loaded", "");
        finishLoad();
        contextPending.store(true);
        return false;
    }
    // The list name comes from the file and is joined to the folder below, so it must be a bare
    // name; each map name is checked the same way.
    if (!isBareFileName(listName))
    {
        writeLog("Map load failed: bad list file name");
        loadError = "Файл карты повреждён: неверное имя списка карт.";
        finishLoad();
        return false;
    }
    // An optional hook, given the path before the list is read.
    if (beforeMapList)
        beforeMapList(path);
    std::ifstream list;
    openInputFile(list, folder + listName, false);
    // A list that does not exist is not an error here: the loop reads nothing and the load fails
    // below for lack of a current map.
    if (!list.is_open() && paths::Exists(folder + listName))
    {
        writeLog("Map load failed: the list file is no regular file");
        loadError = "Список карт повреждён.";
        finishLoad();
        return false;
    }
    {
        // The progress counts the map files the list names.
        std::ifstream sizes;
        openInputFile(sizes, folder + listName, false);
        std::uint64_t total = 0;
        for (std::string name; sizes >> name;)
        {
            struct stat st = {};
            if (isBareFileName(name) && ::stat(paths::ToOs(folder + name + ".map").c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                total += std::uint64_t(st.st_size);
        }
        loadBytesTotal.store(total);
    }
    std::string word;
    while (list >> word)
    {
        if (!isBareFileName(word))
        {
            writeLog("Map load failed: bad map name " + word);
            loadError = "Список карт повреждён.";
            unloadMaps();
            finishLoad();
            return false;
        }
        auto map = std::make_unique<cMap>();
        map->name = word;
        map->objectPool = &objectPool;
        map->nodePool = &nodePool;
        map->readProgress = &loadBytesRead;
        // With searchArraySortedAside, each map after the first gets its own scratch, and
        // moreSortScratch grows to one fewer entries than there are maps; otherwise every map
        // shares sortScratch.
        if (cMap::searchArraySortedAside && !maps.empty())
        {
            while (moreSortScratch.size() < maps.size())
                moreSortScratch.emplace_back();
            map->sortScratch = &moreSortScratch[maps.size() - 1];
        }
        else
            map->sortScratch = &sortScratch;
        // One failed map drops the whole set read so far, so a partial set is never shown.
        if (!map->loadMap(folder + word, renderer))
        {
            loadError = "Файл карты повреждён.";
            map.reset();
            unloadMaps();
            finishLoad();
            return false;
        }
        map->toolHolder.setCaptionFont(labelFont);
        map->toolHolder.loadTextures("./MapToolbarButtons/",
                                     cRender::keepFilesAcrossLoads ? &renderer.textureStore : nullptr);
        maps.push_back(std::move(map));
        // Counted on each change to the set, so sceneKey sees a different scene.
        mapSetChanges.fetch_add(1, std::memory_order_release);
        if (word == base)
            currentMap = maps.back().get();
        // An abort stops after the map in hand; the set is dropped below.
        if (isLoadAborted())
            break;
    }
    renderer.forgetBoundTexture();
    if (isLoadAborted())
    {
        unloadMaps(); // a half-loaded set must not be reused by the next load
        finishLoad();
        return false;
    }
    if (!currentMap)
    {
        // A list that does not name the dataset leaves nothing to show.
        writeLog("Map load failed: the list file does not name " + base);
        loadError = "Список карт не называет этот набор данных.";
        unloadMaps();
        finishLoad();
        return false;
    }
    const cVector3 c = currentMap->box.getCenter();
    position = cVector2(-c.x, -c.y);
    setZoom(100.0);
    startStreaming();
    setZoom(100.0);
    finishLoad();
    contextPending.store(true);
    mapLoaded.store(true);
    return true;
}

// Ends every path of loadMaps. With file reuse on and the context current, only the fonts and
// textures the loaded maps use are kept. The pools are emptied of whatever the new maps did not
// take, and the context is released.
void cEngine::finishLoad()
{
    if (cRender::keepFilesAcrossLoads && context.isCurrent())
    {
        std::set<const cFont*> fonts;
        std::set<std::uint32_t> textures;
        for (const auto& m : maps)
        {
            fonts.insert(m->fonts.begin(), m->fonts.end());
            textures.insert(m->textures.textures().begin(), m->textures.textures().end());
            const auto& route = m->toolHolder.getRouteTextures();
            textures.insert(route.begin(), route.end());
        }
        renderer.keepFonts(engineFontCount, fonts);
        renderer.textureStore.keepOnly(textures);
        renderer.forgetBoundTexture();
    }
    objectPool.clear(); // what the new maps did not take
    nodePool.clear();
    context.release();
}

// Static switches read by loadMap and unloadMaps; both start on.
bool cEngine::loadThreadKept = true;
bool cEngine::mapsDestroyedAfterLoad = true;

// Empties maps. With retire and both switches on, the maps move to retiredMaps, which
// loadThreadMain clears at its end, instead of being destroyed. Object arrays and node trees go
// back to the pools when reuse is on.
void cEngine::unloadMaps(bool retire)
{
    if (!cRender::keepFilesAcrossLoads)
    {
        renderer.clearFonts(engineFontCount);
        renderer.textureStore.clear();
    }
    // The sorts still running read the objects' ids; they are of no use now.
    for (auto& m : maps)
        m->dropSearchArray();
    if (cMap::objectArrayReuseEnabled)
        for (auto& m : maps)
            for (auto& l : m->layers)
                objectPool.put(std::move(l->objects), std::move(l->storage));
    if (cMap::nodeReuseEnabled)
        for (auto& m : maps)
            for (auto& l : m->layers)
                nodePool.put(std::move(l->root));
    if (retire && mapsDestroyedAfterLoad && cRender::keepFilesAcrossLoads)
        for (auto& m : maps)
        {
            m->leaveSortScratch();
            retiredMaps.push_back(std::move(m));
        }
    maps.clear();
    // Moves on even when the set was already empty.
    mapSetChanges.fetch_add(1, std::memory_order_release);
    currentMap = nullptr;
    renderer.forgetBoundTexture();
}

// ---- frames ----

bool cEngine::reuseUnchangedScene = true;
std::atomic<bool> cEngine::streamWalkOnRequest{true};
std::atomic<bool> cEngine::streamStopsPromptly{true};
std::atomic<bool> cEngine::pausedStreamLeftToEnd{true};

// On unless that environment variable is set, in which case the GUI thread draws the first frame.
bool cEngine::firstFrameOnLoadThread = std::getenv("TARVIX_FIRST_FRAME_ON_GUI") == nullptr;

// Held under loadMutex because drawFirstFrameAhead reads and clears it on the load thread.
void cEngine::setFirstFrame(const cFirstFrame& frame)
{
    std::lock_guard<std::mutex> lock(loadMutex);
    firstFrame = frame;
}

// After a successful load, draws the host's requested first frame on the load thread so the
// picture is ready when the GUI thread takes the context. drawingAhead, set under loadMutex, makes
// takeContext wait until the frame is done and the context released.
void cEngine::drawFirstFrameAhead()
{
    cFirstFrame f;
    {
        std::lock_guard<std::mutex> lock(loadMutex);
        if (!firstFrame)
            return;
        f = *firstFrame;
        // Taken once, so one frame request serves one load at most.
        firstFrame.reset();
        // The host took the context already: its own frame comes first.
        if (!firstFrameOnLoadThread || !contextPending.load() || isLoadAborted() || f.width <= 0 ||
            f.height <= 0)
            return;
        drawingAhead = true;
    }
    timeline::Mark("engine: drawing the first frame ahead");
    if (context.makeCurrent())
    {
        // A size the host gave meanwhile is still the one its next frame takes.
        std::optional<std::pair<int, int>> hostSize;
        {
            std::lock_guard<std::mutex> sizeLock(pendingSizeMutex);
            hostSize = pendingSize;
        }
        // windowResize clears pendingSize, so the host's queued size is saved before it and put
        // back after.
        windowResize(f.width, f.height);
        if (hostSize)
        {
            std::lock_guard<std::mutex> sizeLock(pendingSizeMutex);
            pendingSize = hostSize;
        }
        renderer.set3D(f.is3D);
        if (f.fitWholeMap)
            setZoom(1e12); // clamped to the zoom that shows the whole map at this size
        else
        {
            setZoom(f.zoom);
            position = cVector2(float(f.x), float(f.y));
        }
        // A pass asks for the geometry of the nodes it shows; the streaming
        // thread brings it in, and the next pass draws it. Passes go on until
        // one finds nothing new, so the frame kept is the finished map.
        for (int pass = 0; pass < 4 && !isLoadAborted(); ++pass)
        {
            if (pass > 0)
                timeline::Mark("engine: first frame ahead, a further pass");
            drawScene();
            timeline::Mark("engine: first frame ahead, pass drawn");
            if (!waitForRequestedNodes() || (lastScene && *lastScene == sceneKey()))
                break;
        }
        // The frame is completed before the context goes to the GUI thread.
        glFinish();
        ++scenesDrawnAhead;
        context.release();
        timeline::Mark("engine: first frame drawn ahead");
    }
    {
        std::lock_guard<std::mutex> lock(loadMutex);
        drawingAhead = false;
    }
    // Wakes takeContext, which waits for drawingAhead to clear.
    loadWake.notify_all();
}

namespace
{
// True when the node or any of its descendants is in the Requested state.
bool AnyRequested(const cMapNode& n)
{
    if (n.state.load(std::memory_order_acquire) == cMapNode::Requested)
        return true;
    for (const auto& c : n.children)
        if (AnyRequested(*c))
            return true;
    return false;
}
} // namespace

bool cEngine::waitForRequestedNodes()
{
    // The streaming thread pauses 40 ms between its walks; a node it cannot
    // read is marked loaded empty, so this ends unless streaming stopped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;)
    {
        bool any = false;
        for (const auto& m : maps)
            for (const auto& l : m->layers)
                any = any || (l->root && AnyRequested(*l->root));
        if (!any)
            return true;
        if (isLoadAborted() || streamStop.load() || std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Called on the drawing thread before drawing. When a load has handed the context back, it waits
// for any first frame still being drawn, makes the context current, clears the flag and applies a
// size queued meanwhile. Returns whether the context is current here.
bool cEngine::takeContext()
{
    if (contextPending.load())
    {
        // The load thread may be drawing the first frame: it keeps the context until done.
        std::unique_lock<std::mutex> lock(loadMutex);
        loadWake.wait(lock, [this] { return !drawingAhead; });
        // A new load may have cleared the flag during the wait; then nothing is taken.
        if (!contextPending.load())
            return context.isCurrent();
        if (!context.makeCurrent())
        {
            // After a failed makeCurrent the context is left with no thread, and the flag stays
            // set for a later try.
            context.release();
            writeLog("Can't Activate The GL Rendering Context.");
            return false;
        }
        contextPending.store(false);
        std::pair<int, int> size{renderer.getWidth(), renderer.getHeight()};
        {
            std::lock_guard<std::mutex> sizeLock(pendingSizeMutex);
            if (pendingSize)
                size = *pendingSize;
            pendingSize.reset();
        }
        // At the size it has, the renderer keeps its tiles (and the scene a
        // load thread left in them).
        if (size != std::pair<int, int>{renderer.getWidth(), renderer.getHeight()})
            windowResize(size.first, size.second);
    }
    return context.isCurrent();
}

void cEngine::drawToTexture()
{
    if (!takeContext() || !mapLoaded.load())
        return;
    drawScene();
}

// Draws every map's geometry, then its overlays, and copies the frame to the renderer's tiles.
// When the key matches the last pass and the tiles still hold that scene, the tiles are restored
// instead.
void cEngine::drawScene()
{
    renderer.bindTexture(0);
    glColor4ub(255, 255, 255, 255);
    const cSceneKey key = sceneKey();
    if (reuseUnchangedScene && lastScene && *lastScene == key && renderer.tilesHoldLastScene())
    {
        // The camera for the composition's world-space drawing, and the frame
        // holding the scene as after a pass.
        renderer.setProjection(position.x, position.y, float(zoom), fieldOfView, false);
        renderer.restoreSceneFromTiles();
        return;
    }
    // Reset first, so a pass that throws is not taken for the last scene.
    lastScene.reset();
    ++scenePasses;
    renderer.setProjection(position.x, position.y, float(zoom), fieldOfView);
    for (auto& m : maps)
        m->drawGeometry(renderer, float(zoom));
    // Cleared for each pass, so overlay placement starts empty every time.
    labelGrid.clear();
    for (auto& m : maps)
        m->drawOverlay(renderer, labelGrid, float(zoom));
    renderer.copyFrameToTiles();
    // Read before the pass: a node streamed in during it makes the next differ.
    lastScene = key;
}

// Gathers everything that changes what a pass draws: the camera, size and 3D mode, the map set,
// the maps' change counters and the current map. It also covers each stop's selection and the
// drawing switches. Equal keys let drawScene reuse the tiles.
cSceneKey cEngine::sceneKey() const
{
    cSceneKey k;
    k.x = position.x;
    k.y = position.y;
    k.zoom = float(zoom);
    k.fieldOfView = fieldOfView;
    k.is3D = renderer.get3D();
    k.width = renderer.getWidth();
    k.height = renderer.getHeight();
    k.mapSet = mapSetChanges.load(std::memory_order_acquire);
    for (const auto& m : maps)
        k.changes += m->sceneChanges.load(std::memory_order_acquire);
    k.currentMap = currentMap;
    // A running multiplicative hash over each stop's selected flag in map and stop order, so a
    // change of selection normally changes the key.
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& m : maps)
        for (const auto& s : m->network.stops)
            h = (h ^ (s->selected ? 2u : 1u)) * 1099511628211ull;
    k.stops = h;
    // One bit per global drawing switch, so toggling any of them forces a new pass.
    k.switches = (cMap::texturingOffWithoutTexture ? 1u : 0u) |
                 (cMap::opaqueFillsAndSelectionSkip ? 2u : 0u) | (cRender::reuseSceneInFrame ? 4u : 0u) |
                 (cMap::offscreenPrimitivesCulled ? 8u : 0u) | (cFont::haloAndTextInOneDraw ? 16u : 0u) |
                 (cMap::straightRunsJoined ? 32u : 0u);
    return k;
}

void cEngine::drawMarkerPictures()
{
    const int h = renderer.getHeight();
    // Nothing is drawn unless both marker pictures loaded; the focused marker uses the second.
    for (std::size_t i = 0; i < markers.size() && markerTextures.size() >= 2; ++i)
    {
        int sx, sy;
        renderer.worldToScreen(markers[i].position.x, markers[i].position.y, 0, sx, sy);
        // The 2D pass measures y the other way from worldToScreen, hence h - sy; each quad is 64
        // pixels square around the point.
        const float Y = float(h - sy);
        renderer.drawTexturedQuad(kWhite, sx - 32.f, Y - 32, sx + 32.f, Y + 32, 0, 0, 1, 1,
                                  markerTextures[int(i) == focusedMarker ? 1 : 0]);
    }
}

void cEngine::drawMarkers()
{
    if (!context.isCurrent() || !mapLoaded.load() || markers.empty())
        return;
    // begin2D also tells the next composition that the frame no longer holds the bare scene.
    renderer.begin2D(false);
    renderer.setDepthTest(false);
    drawMarkerPictures();
    renderer.end2D();
    renderer.bindTexture(0);
}

// Composes the visible frame from the stored scene tiles, markers, tools, selected routes, camera
// icons, menus and the watermark; with no map it shows a message instead. Nodes the maps released
// are unloaded at the end, on this thread with the context current.
void cEngine::drawToScreen()
{
    if (!context.isCurrent())
        return; // during a load the context belongs to the load thread
    const int w = renderer.getWidth(), h = renderer.getHeight();
    if (!mapLoaded.load())
    {
        renderer.begin2D(false);
        renderer.setDepthTest(false);
        renderer.clearBlack();
        renderer.setColor(kWhite);
        if (labelFont)
        {
            renderer.bindTexture(labelFont->getTexture());
            labelFont->printCenteredScaled(float(w / 2), float(h / 2), 0, 0, 1.f,
                                           "Данная карта устарела. Пожалуйста, обновите.", 1);
        }
        renderer.end2D();
        return;
    }
    // Right after the scene pass the frame already holds the tiles' pixels.
    const bool sceneInFrame = renderer.takeSceneInFrame();
    renderer.begin2D(false);
    renderer.setDepthTest(false);
    renderer.drawSceneTiles(sceneInFrame);
    drawMarkerPictures();
    renderer.end2D();
    renderer.bindTexture(0);
    if (currentMap && !currentMap->toolHolder.isEmpty())
    {
        currentMap->toolHolder.setScale(float(zoom));
        currentMap->toolHolder.draw(renderer);
    }
    if (currentMap)
        drawSelectedRoutes(currentMap->network, renderer);
    renderer.begin2D(false);
    // Camera icons are drawn only while the first layer item is checked.
    if (!extraLayersMenu.items.empty() && extraLayersMenu.items[0].second)
        for (auto& m : maps)
            for (const cWebCamera& c : m->cameras)
            {
                int sx, sy;
                renderer.worldToScreen(c.x, c.y, 0, sx, sy);
                const float Y = float(h - sy);
                renderer.drawTexturedQuad(kWhite, sx - 16.f, Y - 16, sx + 16.f, Y + 16, 0, 0, 1, 1,
                                          c.iconTexture);
            }
    if (!cameraChoiceMenu.items.empty())
        cameraChoiceMenu.draw(renderer);
    if (currentMap && !currentMap->cameras.empty())
        extraLayersMenu.draw(renderer);
    renderer.drawTexturedQuad(kWhite, float(w - 326), -3, float(w + 186), 29, 0, 0, 1, 1, watermarkTexture);
    renderer.end2D();
    for (auto& m : maps)
    {
        // The change counter moves when anything was unloaded, so the next pass draws afresh.
        for (cMapNode* n : m->releasedNodes)
            cMapNode::unload(n);
        if (!m->releasedNodes.empty())
            m->sceneChanges.fetch_add(1, std::memory_order_relaxed);
        m->releasedNodes.clear();
    }
}

void cEngine::swap()
{
    if (context.isCurrent())
        context.swap(presenter);
}

// ---- camera ----

void cEngine::moveCamera(int dx, int dy)
{
    // Pixels times zoom give world units, and y is negated against the screen's y: dx 10 at zoom 2
    // moves the position by 20.
    position.x += float(dx * zoom);
    position.y += float(-dy * zoom);
    // The next mouseMove then returns without acting.
    cameraMoved = true;
}

// The zoom at which the box fits the window is the larger of its width and height per pixel: a
// 1000 by 500 box in 500 by 500 pixels gives 2.
float cEngine::fitZoom(const cBox& box) const
{
    const cVector3 s = box.getSize();
    const float w = float(std::max(renderer.getWidth(), 1)), h = float(std::max(renderer.getHeight(), 1));
    return std::max(s.x / w, s.y / h);
}

// Clamped to at most the largest whole-map zoom over all maps and at least minZoom; with no maps
// the upper bound is 0, so the zoom ends at the larger of 0 and minZoom.
void cEngine::setZoom(double z)
{
    zoom = z;
    maxZoom = 0.0;
    for (auto& m : maps)
        maxZoom = std::max(maxZoom, double(fitZoom(m->box)));
    if (zoom > maxZoom)
        zoom = maxZoom;
    if (zoom < minZoom)
        zoom = minZoom;
}

// From a button, the zoom changes about the window centre. From the mouse, the world point under
// the cursor is projected at the new zoom and the centre is shifted by its move, so the point
// stays under the cursor.
void cEngine::zoomStep(float candidate, bool fromButton)
{
    if (double(candidate) == zoom)
        return;
    if (fromButton)
    {
        zoom = candidate;
        return;
    }
    const int w = renderer.getWidth(), h = renderer.getHeight();
    const int mx = int(lastMouse.x), my = int(h - lastMouse.y);
    double px, py, pz;
    renderer.screenToWorldDepth(mx, my, px, py, pz);
    zoom = candidate;
    renderer.setProjection(position.x, position.y, float(zoom), fieldOfView);
    int sx, sy;
    renderer.worldToScreen(px, py, pz, sx, sy);
    double qx, qy, qz;
    renderer.screenToWorldDepth(w / 2 + (sx - mx), h / 2 - (sy - my), qx, qy, qz);
    position = cVector2(float(-qx), float(-qy));
}

bool cEngine::increaseZoom(bool fromButton)
{
    // Zooming in multiplies by 0.75, and a step below minZoom leaves the zoom as it is. The result
    // tells whether a further step is possible.
    float candidate = float(zoom * 0.75);
    if (candidate < minZoom)
        candidate = float(zoom);
    zoomStep(candidate, fromButton);
    return !(float(zoom * 0.75) < minZoom);
}

bool cEngine::reduceZoom(bool fromButton)
{
    // Zooming out multiplies by 1.33333333 and is capped at the whole-map zoom, so 0.75 becomes
    // about 1.
    float candidate = float(zoom * 1.33333333);
    maxZoom = 0.0;
    for (auto& m : maps)
        maxZoom = std::max(maxZoom, double(fitZoom(m->box)));
    if (candidate > maxZoom)
        candidate = float(maxZoom);
    zoomStep(candidate, fromButton);
    return !(float(zoom * 1.33333333) > maxZoom);
}

// ---- mouse ----

bool cEngine::mouseDown(int x, int y)
{
    // Records that the tool took the press, so that mouseUp sends the release to it even over a
    // menu.
    toolPressed = false;
    if (!mapLoaded.load() || !currentMap || currentMap->toolHolder.isEmpty())
        return false;
    if (overlayAt(x, y))
        return true;
    toolPressed = true;
    const cVector2 p = toWorld(x, y);
    return currentMap->toolHolder.mouseDown(p.x, p.y);
}

bool cEngine::mouseDoubleClick(int x, int y)
{
    if (!mapLoaded.load() || !currentMap || currentMap->toolHolder.isEmpty())
        return false;
    if (overlayAt(x, y))
        return true;
    const cVector2 p = toWorld(x, y);
    return currentMap->toolHolder.mouseDoubleClick(p.x, p.y);
}

bool cEngine::overlayAt(int x, int y)
{
    const int Y = renderer.getHeight() - y;
    if (currentMap && !currentMap->cameras.empty() && extraLayersMenu.contains(x, Y))
        return true;
    if (cameraChoiceMenu.items.empty())
        return false;
    cameraChoiceMenu.place(renderer);
    return cameraChoiceMenu.rowAt(x, Y, false) >= 0;
}

bool cEngine::mouseUp(int x, int y)
{
    // Reads and clears toolPressed in one step.
    const bool pressedByTool = std::exchange(toolPressed, false);
    if (!mapLoaded.load() || !currentMap)
        return false;
    if (!pressedByTool && overlayAt(x, y))
    {
        handleMenuClick(x, y);
        return true;
    }
    // The marker under the click, whether or not a move focused it first.
    const int marker = markerAt(x, y);
    sToolHolder& th = currentMap->toolHolder;
    // A radius tool yields to a marker under the click, which fires MarkerClicked instead; other
    // tools take the release first.
    if (!th.isEmpty() && !(marker != -1 && th.getKind() == kToolRadius))
    {
        const cVector2 p = toWorld(x, y);
        return th.mouseUp(p.x, p.y);
    }
    if (marker != -1)
    {
        fire("MarkerClicked", "{" + markers[std::size_t(marker)].id + "}");
        return true;
    }
    return handleMenuClick(x, y);
}

// A click on the layers menu closes the camera choice. A row of an open choice fires CameraClicked
// with the name, picture address and page address joined by ###. Anything else closes the choice
// and tries the camera icons.
bool cEngine::handleMenuClick(int x, int y)
{
    const int Y = renderer.getHeight() - y;
    if (extraLayersMenu.click(x, Y))
    {
        cameraChoiceMenu.items.clear();
        return true;
    }
    if (!cameraChoiceMenu.items.empty())
    {
        cameraChoiceMenu.place(renderer);
        const int row = cameraChoiceMenu.rowAt(x, Y, false);
        if (row >= 0)
        {
            const cWebCamera* c = cameraChoiceMenu.items[std::size_t(row)];
            cameraChoiceMenu.items.clear();
            cameraChoiceMenu.highlighted = -1;
            fire("CameraClicked", c->name + "###" + c->pictureAddress + "###" + c->pageAddress);
            return true;
        }
    }
    cameraChoiceMenu.items.clear();
    cameraChoiceMenu.highlighted = -1;
    return cameraIconClick(x, y);
}

// Cameras whose icon centre is within 10 pixels of the point on both axes, and none while the
// camera layer is off.
std::vector<const cWebCamera*> cEngine::camerasAt(int x, int y)
{
    std::vector<const cWebCamera*> hits;
    if (extraLayersMenu.items.empty() || !extraLayersMenu.items[0].second || !currentMap)
        return hits;
    const int h = renderer.getHeight();
    const int Y = h - y;
    for (const cWebCamera& c : currentMap->cameras)
    {
        int sx, sy;
        renderer.worldToScreen(c.x, c.y, 0, sx, sy);
        const int cy = h - sy;
        if (x - 10 <= sx && sx <= x + 10 && Y - 10 <= cy && cy <= Y + 10)
            hits.push_back(&c);
    }
    return hits;
}

bool cEngine::overlayHit(int x, int y)
{
    if (!mapLoaded.load() || !currentMap)
        return false;
    return overlayAt(x, y) || !camerasAt(x, y).empty();
}

bool cEngine::overlayClick(int x, int y)
{
    if (!mapLoaded.load() || !currentMap)
        return false;
    // The layers menu is drawn (and clicked) only on a map with cameras.
    if (currentMap->cameras.empty() && cameraChoiceMenu.items.empty())
        return false;
    return handleMenuClick(x, y);
}

int cEngine::mouseCursor()
{
    if (!mapLoaded.load() || !currentMap || currentMap->toolHolder.isEmpty())
        return kMapCursorDefault;
    sTools* tool = currentMap->toolHolder.getTool();
    // While the tool drags, it keeps its cursor even over a menu.
    if (!tool->dragging && overlayAt(int(lastMouse.x), int(lastMouse.y)))
        return kMapCursorDefault;
    return tool->cursor();
}

// One camera fires CameraClicked directly. Several open a choice menu anchored at their average
// position: at least 130 pixels wide plus 10, and 15 pixels per row plus 25 high.
bool cEngine::cameraIconClick(int x, int y)
{
    const std::vector<const cWebCamera*> hits = camerasAt(x, y);
    if (hits.empty())
        return false;
    if (hits.size() == 1)
    {
        fire("CameraClicked", hits[0]->name + "###" + hits[0]->pictureAddress + "###" + hits[0]->pageAddress);
        return true;
    }
    cameraChoiceMenu.items = hits;
    double ax = 0, ay = 0;
    int widest = 130;
    for (const cWebCamera* c : hits)
    {
        ax += c->x;
        ay += c->y;
        if (cameraChoiceMenu.font)
            widest = std::max(widest, cameraChoiceMenu.font->getTextWidth(c->name.c_str()));
    }
    cameraChoiceMenu.anchorX = float(ax / double(hits.size()));
    cameraChoiceMenu.anchorY = float(ay / double(hits.size()));
    cameraChoiceMenu.width = widest + 10;
    cameraChoiceMenu.height = int(hits.size()) * 15 + 25;
    cameraChoiceMenu.highlighted = -1;
    fire("ShowMenuChoicesCamera", "");
    return true;
}

bool cEngine::mouseMove(int x, int y)
{
    lastMouse = cVector2(float(x), float(y));
    if (!mapLoaded.load())
        return false;
    // The move that follows a camera move is ignored once.
    if (cameraMoved)
    {
        cameraMoved = false;
        return false;
    }
    if (currentMap && !currentMap->toolHolder.isEmpty())
    {
        const cVector2 p = toWorld(x, y);
        if (currentMap->toolHolder.getKind() != kToolRadius)
            return currentMap->toolHolder.mouseMove(p.x, p.y);
        // A radius tool that handles the move takes the focus off any marker and tells the host.
        if (currentMap->toolHolder.mouseMove(p.x, p.y))
        {
            if (focusedMarker != -1)
                fire("MarkerFocused", "");
            focusedMarker = -1;
            return true;
        }
    }
    if (!cameraChoiceMenu.items.empty())
    {
        cameraChoiceMenu.place(renderer);
        const bool had = cameraChoiceMenu.highlighted != -1;
        // Returns true while a row is highlighted or just was, so the change of highlight is
        // redrawn.
        cameraChoiceMenu.highlighted = cameraChoiceMenu.rowAt(x, renderer.getHeight() - y, true);
        if (cameraChoiceMenu.highlighted != -1 || had)
            return true;
    }
    if (markers.empty())
        return false;
    const int i = markerAt(x, y);
    // MarkerFocused fires only when the focus changes, with an empty text when no marker has it.
    if (i == focusedMarker)
        return false;
    focusedMarker = i;
    fire("MarkerFocused", i == -1 ? std::string() : "{" + markers[std::size_t(i)].id + "}");
    return true;
}

// ---- objects ----

int cEngine::markerAt(int x, int y) const
{
    if (!mapLoaded.load())
        return -1;
    constexpr int kHalf = 32;   // the picture's quad is 64 pixels square, centred on the point
    constexpr int kOpaque = 64; // alpha from which a pixel of the picture counts
    // From last to first, so a marker drawn later, on top, wins.
    for (std::size_t k = markers.size(); k-- > 0;)
    {
        int sx, sy;
        renderer.worldToScreen(markers[k].position.x, markers[k].position.y, 0, sx, sy);
        const int u = x - (sx - kHalf), v = sy + kHalf - y;
        if (u < 0 || u >= 2 * kHalf || v < 0 || v >= 2 * kHalf)
            continue;
        // The marked point and its surroundings, and every drawn pixel of the picture.
        if ((x - sx) * (x - sx) + (y - sy) * (y - sy) < 8 * 8)
            return int(k);
        if (markerMask.empty())
            continue;
        // The quad offset is scaled to the mask's size: with a 32-pixel mask, u = 40 gives column
        // 40 * 32 / 64 = 20.
        const std::size_t col = std::size_t(u * markerMaskWidth / (2 * kHalf));
        const std::size_t row = std::size_t(v * markerMaskHeight / (2 * kHalf));
        if (markerMask[row * std::size_t(markerMaskWidth) + col] >= kOpaque)
            return int(k);
    }
    return -1;
}

// Needs the context current. It draws the current map in picking mode and reads back the id under
// the point.
std::string cEngine::pickObjectId(int x, int y)
{
    if (!mapLoaded.load() || !currentMap || !context.isCurrent())
        return std::string();
    renderer.setProjection(position.x, position.y, float(zoom), fieldOfView);
    renderer.clearBlack();
    renderer.beginPicking();
    std::string id = currentMap->drawPick(renderer, x, renderer.getHeight() - y, float(zoom));
    renderer.endPicking();
    return id;
}

bool cEngine::getObjectId(int x, int y, std::string& id, int& stop)
{
    // The loaded state first: a load thread may be setting the current map.
    if (!mapLoaded.load() || !currentMap)
        return false;
    id = pickObjectId(x, y);
    stop = -1;
    if (id.empty())
        return false;
    const cVector2 p = toWorld(x, y);
    // The network turns the picked key and the click's world position into a stop id.
    stop = currentMap->network.stopIdByKey(id, p.x, p.y);
    // Ids go out in braces, as callers send them in.
    id = "{" + id + "}";
    return true;
}

// Selects each stop and object with the id, centres the camera on their combined box, and zooms to
// fit that box, though no closer than the floor below; x and y receive the window centre.
bool cEngine::findObject(const std::string& idIn, int& x, int& y)
{
    if (!mapLoaded.load() || !currentMap)
        return false;
    currentMap->network.clearSelection();
    currentMap->clearSelection();
    const std::string id = stripBraces(idIn);
    cBox box;
    int count = 0;
    for (auto& sp : currentMap->network.stops)
        if (cStop& s = *sp; s.key == id)
        {
            if (box.state == cBox::Empty)
                box = cBox(s.x, s.y, 0, s.x, s.y, 0);
            else
                box = cBox(std::min(box.minimum.x, s.x), std::min(box.minimum.y, s.y), box.minimum.z,
                           std::max(box.maximum.x, s.x), std::max(box.maximum.y, s.y), box.maximum.z);
            ++count;
            s.selected = true;
        }
    int n = 0;
    if (cMapObject** run = currentMap->findObjectById(id, n))
        for (int i = 0; i < n; ++i)
        {
            box.merge(run[i]->box);
            currentMap->select(*run[i]);
            ++count;
        }
    if (count == 0)
        return false;
    const cVector3 c = box.getCenter();
    position = cVector2(-c.x, -c.y);
    char line[128];
    std::snprintf(line, sizeof line, "FindObject centre %f %f %f", double(-c.x), double(-c.y), double(c.z));
    writeLog(line);
    float z = fitZoom(box);
    if (z < 0.89f)
        z = 0.888896f;
    setZoom(z);
    x = renderer.getWidth() / 2;
    y = renderer.getHeight() / 2;
    // The projection is updated only when this thread holds the context.
    if (context.isCurrent())
        renderer.setProjection(position.x, position.y, float(zoom), fieldOfView);
    return true;
}

namespace
{
void MarkById(cMap& map, const std::string& id)
{
    for (auto& s : map.network.stops)
        if (s->key == id)
            s->selected = true;
    int n = 0;
    if (cMapObject** run = map.findObjectById(id, n))
        for (int i = 0; i < n; ++i)
            map.select(*run[i]);
}
} // namespace

bool cEngine::selectObjects(std::vector<std::string>& ids)
{
    if (!mapLoaded.load() || !currentMap)
        return false;
    currentMap->network.clearSelection();
    currentMap->clearSelection();
    for (std::string& id : ids)
    {
        id = stripBraces(id);
        MarkById(*currentMap, id);
    }
    return true;
}

bool cEngine::selectObject(std::string id)
{
    if (!mapLoaded.load() || !currentMap)
        return false;
    currentMap->network.clearSelection();
    id = stripBraces(id);
    // An empty id leaves the stops cleared but the objects' selection as it was.
    if (id.empty())
        return false;
    currentMap->clearSelection();
    MarkById(*currentMap, id);
    return true;
}

void cEngine::showPublicRoute(std::string route)
{
    if (!mapLoaded.load() || !currentMap)
        return;
    currentMap->clearSelection();
    route = stripBraces(route);
    float px = position.x, py = position.y;
    std::vector<std::string> keys;
    // showRoute may move the camera and returns the keys of the route's stops, which are selected
    // here.
    currentMap->network.showRoute(route, px, py, zoom, renderer.getWidth(), renderer.getHeight(), keys);
    position = cVector2(px, py);
    for (std::string& k : keys)
    {
        k = stripBraces(k);
        for (auto& s : currentMap->network.stops)
            if (s->key == k)
                s->selected = true;
    }
}

void cEngine::setMarkers(const std::set<std::string>& ids)
{
    markers.clear();
    focusedMarker = -1;
    if (!mapLoaded.load() || !currentMap)
        return;
    for (const std::string& raw : ids)
    {
        const std::string id = stripBraces(raw);
        int n = 0;
        // Only ids that name an object get a marker, placed at the first such object's centre.
        if (cMapObject** run = currentMap->findObjectById(id, n))
            markers.push_back(cMarker{run[0]->center, id});
    }
}

std::set<std::string> cEngine::getGUIDsInRadius()
{
    std::set<std::string> out;
    if (!mapLoaded.load() || !currentMap)
        return out;
    for (auto& l : currentMap->layers)
        for (cMapObject& o : l->objects)
            if (currentMap->toolHolder.containsPoint(o.center.x, o.center.y))
                out.insert("{" + o.id + "}");
    return out;
}

// The centre is the stop with the id, replaced by the first object with the id when there is one.
// Only objects in radius or tool layers strictly within distance count.
std::set<std::string> cEngine::getGUIDsInRadius(std::string id, int distance)
{
    std::set<std::string> out;
    if (!mapLoaded.load() || !currentMap)
        return out;
    id = stripBraces(id);
    bool found = false;
    float cx = 0, cy = 0;
    for (const auto& s : currentMap->network.stops)
        if (s->key == id)
        {
            cx = s->x, cy = s->y, found = true;
            break;
        }
    int n = 0;
    if (cMapObject** run = currentMap->findObjectById(id, n))
    {
        cx = run[0]->center.x, cy = run[0]->center.y, found = true;
    }
    if (!found)
        return out;
    const double d2 = double(distance) * double(distance);
    for (auto& l : currentMap->layers)
        if (l->radiusObjects || l->toolObjects)
            for (cMapObject& o : l->objects)
            {
                const double dx = double(cx) - o.center.x, dy = double(cy) - o.center.y;
                if (dx * dx + dy * dy < d2)
                    out.insert("{" + o.id + "}");
            }
    return out;
}

void cEngine::filterByRadius(std::list<std::pair<int, std::string>>* items)
{
    if (!mapLoaded.load() || !currentMap || !items)
        return;
    for (auto it = items->begin(); it != items->end();)
    {
        const std::string id = stripBraces(it->second);
        int n = 0;
        bool keep = false;
        if (cMapObject** run = currentMap->findObjectById(id, n))
            for (int i = 0; i < n && !keep; ++i)
                keep = currentMap->toolHolder.containsPoint(run[i]->center.x, run[i]->center.y);
        // An id that names no object is removed: nothing of it lies in the circle.
        it = keep ? std::next(it) : items->erase(it);
    }
}

// Objects without an id are skipped.
void cEngine::getIDFromMap(std::set<std::string>* ids)
{
    if (!mapLoaded.load() || !currentMap || !ids)
        return;
    for (auto& l : currentMap->layers)
        for (cMapObject& o : l->objects)
            if (!o.id.empty())
                ids->insert("{" + o.id + "}");
}

int cEngine::returnIdNearestStop(std::string id)
{
    if (!mapLoaded.load() || !currentMap)
        return -1;
    id = stripBraces(id);
    int n = 0;
    cMapObject** run = currentMap->findObjectById(id, n);
    if (!run)
        return -1;
    // The nearest stop to the centre of the combined box of all objects with the id.
    cBox box;
    for (int i = 0; i < n; ++i)
        box.merge(run[i]->box);
    const cVector3 c = box.getCenter();
    return currentMap->network.nearestStopId(c.x, c.y);
}

int cEngine::stopIndexById(int stopId)
{
    if (!mapLoaded.load() || !currentMap)
        return -1;
    for (const auto& s : currentMap->network.stops)
        if (s->id == stopId)
            return s->index;
    return -1;
}

bool cEngine::existTransport()
{
    return mapLoaded.load() && currentMap && currentMap->network.hasTransport();
}

void cEngine::setTool(int kind)
{
    if (mapLoaded.load() && currentMap)
        currentMap->toolHolder.setTool(kind);
}

void cEngine::setPoints(std::vector<std::string> points)
{
    if (!mapLoaded.load() || !currentMap)
        return;
    for (std::string& p : points)
        p = stripBraces(p);
    currentMap->toolHolder.setPoints(std::move(points));
}

void cEngine::setPosPoint(int index)
{
    if (!mapLoaded.load() || !currentMap)
        return;
    // The tool moves the position; the zoom is then set to 3 and clamped.
    currentMap->toolHolder.setPosPoint(std::uint32_t(index), &position);
    setZoom(3.0);
}

void cEngine::setDrawIndexMT(int index)
{
    if (mapLoaded.load() && currentMap)
        currentMap->toolHolder.setDrawIndexMT(index);
}

void cEngine::setCaptionMT(std::vector<std::string>& captions)
{
    if (mapLoaded.load() && currentMap)
        currentMap->toolHolder.setCaptionMT(captions);
}

void cEngine::setDrawSelectedIndexMT(int index)
{
    if (mapLoaded.load() && currentMap)
        currentMap->toolHolder.setDrawSelectedIndexMT(index);
}

void cEngine::setPosStop(int stop)
{
    // The zoom is set directly, without setZoom's clamping, and only when the tool moved the
    // position.
    if (mapLoaded.load() && currentMap && currentMap->toolHolder.setPosStop(std::uint32_t(stop), &position))
        zoom = 0.751694679;
}

void cEngine::setFlagFirstPoint(bool flag)
{
    if (mapLoaded.load() && currentMap)
        currentMap->toolHolder.setFlagFirstPoint(flag);
}

// Map bytes read, per thousand: 1000 once loaded, and -1 when no load runs or the total is 0. 3 MB
// read of 12 MB gives 250.
int cEngine::loadProgress() const
{
    if (mapLoaded.load())
        return 1000;
    const std::uint64_t total = loadBytesTotal.load();
    if (!loadActive.load() || total == 0)
        return -1;
    return int(std::min<std::uint64_t>(1000, loadBytesRead.load() * 1000 / total));
}
