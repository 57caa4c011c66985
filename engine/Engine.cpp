/*
 * Engine is the public face of the map engine. It owns one heap cEngine and forwards calls to it,
 * to its renderer or to its fields, converting arguments on the way. Copy construction and
 * assignment move that ownership instead of sharing it, so the source is left holding null. The
 * forwarding members test for null first and then answer as the existing note says, or with the
 * default cursor. The destructor deletes whatever is still owned.
 */
#include "engine/include/Engine.h"
#include "engine/cEngine.h"

Engine::Engine() : engine_(new cEngine) {}

// Takes the source's cEngine and nulls the source, so exactly one Engine will delete it; src is
// non-const for that reason.
Engine::Engine(Engine& src) : engine_(src.engine_)
{
    src.engine_ = nullptr;
}

// On self-assignment the field is nulled through src, then taken != engine_ puts it back, so
// nothing is deleted; otherwise the old engine is deleted and the taken one adopted.
Engine& Engine::operator=(Engine& src)
{
    cEngine* taken = src.engine_;
    src.engine_ = nullptr;
    if (taken != engine_)
    {
        delete engine_;
        engine_ = taken;
    }
    return *this;
}

Engine::~Engine()
{
    delete engine_;
}

void Engine::OpenDisplayInBackground()
{
    // Depends only on the gl layer's setting, not on engine_, so it works on an empty Engine too.
    if (gl::displayOpensInBackground)
        gl::OpenDisplayInBackground();
}

// Every member of an Engine whose implementation moved away does nothing and
// answers false, -1 or an empty value.
void Engine::InitEngine(void* window, int width, int height)
{
    if (!engine_)
        return;
    // The opaque window pointer is cast to gl::IPresenter, so callers must pass one.
    engine_->initEngine(static_cast<gl::IPresenter*>(window), width, height);
}
void Engine::LoadMap(std::string path)
{
    if (!engine_)
        return;
    engine_->loadMap(path);
}
void Engine::SetFunctors(FunctorMap functors)
{
    if (!engine_)
        return;
    engine_->setFunctors(functors);
}
FunctorMap Engine::GetFunctors()
{
    if (!engine_)
        return {};
    return engine_->getFunctors();
}
int Engine::LoadProgress()
{
    // -1 means either no engine or, from cEngine, no load running.
    return engine_ ? engine_->loadProgress() : -1;
}

bool Engine::IsMapLoaded()
{
    if (!engine_)
        return false;
    // mapLoaded is atomic because the load thread sets it; this reads its value at the moment of
    // the call.
    return engine_->mapLoaded.load();
}
void Engine::DrawRaster(int x, int y, int width, int height, void* pixels)
{
    if (!engine_)
        return;
    engine_->renderer.drawRaster(x, y, width, height, pixels);
}
void Engine::DrawGradientTriangle(int x1, int y1, int x2, int y2, int x3, int y3)
{
    if (!engine_)
        return;
    engine_->renderer.drawGradientTriangle(x1, y1, x2, y2, x3, y3);
}
void Engine::Swap()
{
    if (!engine_)
        return;
    engine_->swap();
}
bool Engine::TakeContext()
{
    // True only when the GL context is current on the calling thread afterwards; drawing should
    // happen only then.
    return engine_ && engine_->takeContext();
}
void Engine::SetFirstFrame(int width, int height, bool is3D, bool fitWholeMap, double zoom, double x,
                           double y)
{
    if (!engine_)
        return;
    // The arguments are packed into one cFirstFrame so that the load thread reads them under one
    // lock when it draws the first frame ahead.
    cEngine::cFirstFrame f;
    f.width = width;
    f.height = height;
    f.is3D = is3D;
    f.fitWholeMap = fitWholeMap;
    f.zoom = zoom;
    f.x = x;
    f.y = y;
    engine_->setFirstFrame(f);
}
void Engine::DrawToTexture()
{
    if (!engine_)
        return;
    engine_->drawToTexture();
}
void Engine::DrawToScreen()
{
    if (!engine_)
        return;
    engine_->drawToScreen();
}
void Engine::DrawMarkers()
{
    if (engine_)
        engine_->drawMarkers();
}
void Engine::beginDrawInterface()
{
    if (!engine_)
        return;
    engine_->beginDrawInterface();
}
void Engine::endDrawInterface()
{
    if (!engine_)
        return;
    engine_->endDrawInterface();
}
void Engine::ReadBuffer(void* pixels, int width, int height)
{
    if (!engine_)
        return;
    engine_->readBuffer(pixels, width, height);
}
void Engine::WindowResize(int width, int height)
{
    if (!engine_)
        return;
    engine_->windowResize(width, height);
}
void Engine::ChangeRenderWindow(void*, int, int) {}
void Engine::MoveCamera(int dx, int dy)
{
    if (!engine_)
        return;
    engine_->moveCamera(dx, dy);
}
void Engine::SetZoom(double zoom)
{
    if (!engine_)
        return;
    engine_->setZoom(zoom);
}
bool Engine::IncreaseZoom(bool fromButton)
{
    if (!engine_)
        return false;
    return engine_->increaseZoom(fromButton);
}
bool Engine::ReduceZoom(bool fromButton)
{
    if (!engine_)
        return false;
    return engine_->reduceZoom(fromButton);
}
bool Engine::MouseDownHandled(int x, int y)
{
    if (!engine_)
        return false;
    return engine_->mouseDown(x, y);
}
bool Engine::MouseUpHandled(int x, int y)
{
    if (!engine_)
        return false;
    return engine_->mouseUp(x, y);
}
bool Engine::MouseMoveHandled(int x, int y)
{
    if (!engine_)
        return false;
    return engine_->mouseMove(x, y);
}
bool Engine::MouseDoubleClickHandled(int x, int y)
{
    if (!engine_)
        return false;
    return engine_->mouseDoubleClick(x, y);
}
int Engine::MouseCursor()
{
    // The same cursor cEngine answers when no map or tool is active.
    if (!engine_)
        return kMapCursorDefault;
    return engine_->mouseCursor();
}
bool Engine::OverlayAt(int x, int y)
{
    if (!engine_)
        return false;
    return engine_->overlayHit(x, y);
}
bool Engine::OverlayClickHandled(int x, int y)
{
    if (!engine_)
        return false;
    return engine_->overlayClick(x, y);
}
bool Engine::FindObject(const std::string& id, int& x, int& y)
{
    if (!engine_)
        return false;
    return engine_->findObject(id, x, y);
}
bool Engine::GetObjectId(int x, int y, std::string& id, int& stop)
{
    if (!engine_)
        return false;
    return engine_->getObjectId(x, y, id, stop);
}
bool Engine::SelectObjects(std::vector<std::string>& ids)
{
    if (!engine_)
        return false;
    return engine_->selectObjects(ids);
}
bool Engine::SelectObject(std::string id)
{
    if (!engine_)
        return false;
    return engine_->selectObject(id);
}
// With no engine, wx, wy and wz are left as the caller set them.
void Engine::GetWorldCoords(int x, int y, double& wx, double& wy, double& wz)
{
    if (!engine_)
        return;
    engine_->renderer.screenToWorldDepth(x, y, wx, wy, wz);
}
void Engine::GetScreenCoords(double x, double y, double z, int& sx, int& sy)
{
    if (!engine_)
        return;
    engine_->renderer.worldToScreen(x, y, z, sx, sy);
}
void Engine::Set3DView(bool on)
{
    if (!engine_)
        return;
    engine_->renderer.set3D(on);
}
std::string Engine::GetVersionInfo()
{
    return "2.0.0";
}
float Engine::GetZoom()
{
    if (!engine_)
        return {};
    // cEngine keeps the zoom as a double; this API narrows it to float.
    return float(engine_->zoom);
}
void Engine::GetPosCenter(double& x, double& y)
{
    if (!engine_)
        return;
    x = engine_->position.x;
    y = engine_->position.y;
}
void Engine::SetPosCenter(double x, double y)
{
    if (!engine_)
        return;
    // Stored as float, so finer precision is lost; unlike SetZoom nothing is clamped.
    engine_->position = cVector2(float(x), float(y));
}
void Engine::ShowPublicRoute(std::string route)
{
    if (!engine_)
        return;
    engine_->showPublicRoute(route);
}
void Engine::SetTool(int tool)
{
    if (!engine_)
        return;
    engine_->setTool(tool);
}
void Engine::FilterByRadius(std::list<std::pair<int, std::string>>* items)
{
    if (!engine_)
        return;
    engine_->filterByRadius(items);
}
std::set<std::string> Engine::GetGUIDsInRadius()
{
    if (!engine_)
        return {};
    return engine_->getGUIDsInRadius();
}
std::set<std::string> Engine::GetGUIDsInRadius(std::string id, int distance)
{
    if (!engine_)
        return {};
    return engine_->getGUIDsInRadius(id, distance);
}
void Engine::SetPoints(std::vector<std::string> points)
{
    if (!engine_)
        return;
    engine_->setPoints(points);
}
void Engine::GetIDFromMap(std::set<std::string>* ids)
{
    if (!engine_)
        return;
    engine_->getIDFromMap(ids);
}
void Engine::SetPosPoint(int index)
{
    if (!engine_)
        return;
    engine_->setPosPoint(index);
}
void Engine::SetDrawIndexMT(int index)
{
    if (!engine_)
        return;
    engine_->setDrawIndexMT(index);
}
void Engine::SetMarkers(std::set<std::string>& ids)
{
    if (!engine_)
        return;
    engine_->setMarkers(ids);
}
bool Engine::ExistTransport()
{
    if (!engine_)
        return false;
    return engine_->existTransport();
}
void Engine::SetCaptionMT(std::vector<std::string>& captions)
{
    if (!engine_)
        return;
    engine_->setCaptionMT(captions);
}
void Engine::SetDrawSelectedIndexMT(int index)
{
    if (!engine_)
        return;
    engine_->setDrawSelectedIndexMT(index);
}
void Engine::SetPosStop(int stop)
{
    if (!engine_)
        return;
    engine_->setPosStop(stop);
}
void Engine::SetFlagFirstPoint(bool flag)
{
    if (!engine_)
        return;
    engine_->setFlagFirstPoint(flag);
}
// -1 also when no map is loaded or the id names no object.
int Engine::ReturnIdNearestStop(std::string id)
{
    if (!engine_)
        return -1;
    return engine_->returnIdNearestStop(id);
}
int Engine::StopIndexById(int stopId)
{
    if (!engine_)
        return -1;
    return engine_->stopIndexById(stopId);
}
