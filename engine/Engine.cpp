#include "engine/include/Engine.h"
#include "engine/cEngine.h"

Engine::Engine() : engine_(new cEngine) {}

Engine::Engine(Engine& src) : engine_(src.engine_)
{
    src.engine_ = nullptr;
}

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

void Engine::InitEngine(void* window, int width, int height)
{
    engine_->initEngine(static_cast<gl::IPresenter*>(window), width, height);
}
void Engine::LoadMap(std::string path)
{
    engine_->loadMap(path);
}
void Engine::SetFunctors(FunctorMap functors)
{
    engine_->setFunctors(functors);
}
FunctorMap Engine::GetFunctors()
{
    return engine_->getFunctors();
}
bool Engine::IsMapLoaded()
{
    return engine_->mapLoaded.load();
}
void Engine::DrawRaster(int x, int y, int width, int height, void* pixels)
{
    engine_->renderer.drawRaster(x, y, width, height, pixels);
}
void Engine::DrawGradientTriangle(int x1, int y1, int x2, int y2, int x3, int y3)
{
    engine_->renderer.drawGradientTriangle(x1, y1, x2, y2, x3, y3);
}
void Engine::Swap()
{
    engine_->swap();
}
void Engine::DrawToTexture()
{
    engine_->drawToTexture();
}
void Engine::DrawToScreen()
{
    engine_->drawToScreen();
}
void Engine::beginDrawInterface()
{
    engine_->beginDrawInterface();
}
void Engine::endDrawInterface()
{
    engine_->endDrawInterface();
}
void Engine::ReadBuffer(void* pixels, int width, int height)
{
    engine_->readBuffer(pixels, width, height);
}
void Engine::WindowResize(int width, int height)
{
    engine_->windowResize(width, height);
}
void Engine::ChangeRenderWindow(void*, int, int) {}
void Engine::MoveCamera(int dx, int dy)
{
    engine_->moveCamera(dx, dy);
}
void Engine::SetZoom(double zoom)
{
    engine_->setZoom(zoom);
}
bool Engine::IncreaseZoom(bool fromButton)
{
    return engine_->increaseZoom(fromButton);
}
bool Engine::ReduceZoom(bool fromButton)
{
    return engine_->reduceZoom(fromButton);
}
bool Engine::MouseDownHandled(int x, int y)
{
    return engine_->mouseDown(x, y);
}
bool Engine::MouseUpHandled(int x, int y)
{
    return engine_->mouseUp(x, y);
}
bool Engine::MouseMoveHandled(int x, int y)
{
    return engine_->mouseMove(x, y);
}
bool Engine::MouseDoubleClickHandled(int x, int y)
{
    return engine_->mouseDoubleClick(x, y);
}
bool Engine::FindObject(const std::string& id, int& x, int& y)
{
    return engine_->findObject(id, x, y);
}
bool Engine::GetObjectId(int x, int y, std::string& id, int& stop)
{
    return engine_->getObjectId(x, y, id, stop);
}
bool Engine::SelectObjects(std::vector<std::string>& ids)
{
    return engine_->selectObjects(ids);
}
bool Engine::SelectObject(std::string id)
{
    return engine_->selectObject(id);
}
void Engine::GetWorldCoords(int x, int y, double& wx, double& wy, double& wz)
{
    engine_->renderer.screenToWorldDepth(x, y, wx, wy, wz);
}
void Engine::GetScreenCoords(double x, double y, double z, int& sx, int& sy)
{
    engine_->renderer.worldToScreen(x, y, z, sx, sy);
}
void Engine::Set3DView(bool on)
{
    engine_->renderer.set3D(on);
}
std::string Engine::GetVersionInfo()
{
    return "2.0.0";
}
float Engine::GetZoom()
{
    return float(engine_->zoom);
}
void Engine::GetPosCenter(double& x, double& y)
{
    x = engine_->position.x;
    y = engine_->position.y;
}
void Engine::SetPosCenter(double x, double y)
{
    engine_->position = cVector2(float(x), float(y));
}
void Engine::ShowPublicRoute(std::string route)
{
    engine_->showPublicRoute(route);
}
void Engine::SetTool(int tool)
{
    engine_->setTool(tool);
}
void Engine::FilterByRadius(std::list<std::pair<int, std::string>>* items)
{
    engine_->filterByRadius(items);
}
std::set<std::string> Engine::GetGUIDsInRadius()
{
    return engine_->getGUIDsInRadius();
}
std::set<std::string> Engine::GetGUIDsInRadius(std::string id, int distance)
{
    return engine_->getGUIDsInRadius(id, distance);
}
void Engine::SetPoints(std::vector<std::string> points)
{
    engine_->setPoints(points);
}
void Engine::GetIDFromMap(std::set<std::string>* ids)
{
    engine_->getIDFromMap(ids);
}
void Engine::SetPosPoint(int index)
{
    engine_->setPosPoint(index);
}
void Engine::SetDrawIndexMT(int index)
{
    engine_->setDrawIndexMT(index);
}
void Engine::SetMarkers(std::set<std::string>& ids)
{
    engine_->setMarkers(ids);
}
bool Engine::ExistTransport()
{
    return engine_->existTransport();
}
void Engine::SetCaptionMT(std::vector<std::string>& captions)
{
    engine_->setCaptionMT(captions);
}
void Engine::SetDrawSelectedIndexMT(int index)
{
    engine_->setDrawSelectedIndexMT(index);
}
void Engine::SetPosStop(int stop)
{
    engine_->setPosStop(stop);
}
void Engine::SetFlagFirstPoint(bool flag)
{
    engine_->setFlagFirstPoint(flag);
}
int Engine::ReturnIdNearestStop(std::string id)
{
    return engine_->returnIdNearestStop(id);
}
