/*
 * Gives sTools its do-nothing defaults, resolves route point ids to positions, dispatches named
 * callbacks and implements sToolHolder. The holder keeps the shared inputs (network, layer and
 * map, callbacks, font, caption style, textures). setTool builds a fresh tool from them through
 * createTool, and the setters forward to the current tool when one exists. Callers must check
 * isEmpty before the holder's mouse and draw calls, which dereference the tool directly.
 */
#include "engine/tools/sTools.h"
#include "engine/Tga.h"
#include "engine/cLog.h"
#include "engine/route/cGraph.h"
#include "engine/cMap.h"
#include "engine/cRender.h"

bool sTools::mouseDown(float, float)
{
    // Common rule of every tool: a press is consumed only when it starts a drag.
    if (handleHovered)
        dragging = true;
    return dragging;
}
bool sTools::mouseUp(float, float)
{
    return false;
}
bool sTools::mouseMove(float, float)
{
    return false;
}
bool sTools::mouseDoubleClick(float, float)
{
    return false;
}
void sTools::draw(cRender&) {}
void sTools::setPoints(std::vector<std::string>) {}
void sTools::setPosPoint(std::uint32_t, cVector2*) {}
void sTools::setDrawIndexMT(std::int32_t) {}
void sTools::setDrawSelectedIndexMT(std::int32_t) {}
bool sTools::setPosStop(std::uint32_t, cVector2*)
{
    return false;
}
void sTools::setCaptionMT(std::vector<std::string>) {}
bool sTools::isHandleHovered()
{
    return handleHovered;
}
int sTools::cursor() const
{
    return handleHovered || dragging ? kMapCursorSizeAll : kMapCursorDefault;
}
bool sTools::containsPoint(float, float)
{
    return false;
}

bool pointIndexEnabled = true;

bool findPointPosition(const cLayer* layer, const cMap* map, const cGraph* network, const std::string& id,
                       cVector2& position, const cStop** stop)
{
    // Without a layer nothing is searched, stops included.
    if (!layer || id.empty())
        return false;
    const bool indexed = pointIndexEnabled && map;
    if (indexed)
    {
        if (const cMapObject* o = map->findLayerObject(*layer, id))
        {
            position = o->center;
            return true;
        }
    }
    else
        for (const cMapObject& o : layer->objects)
            if (o.id == id)
            {
                position = o.center;
                return true;
            }
    // Objects win over stops: the network is consulted only when no layer object has the id, and
    // *stop is written only on a stop hit.
    if (!network)
        return false;
    const cStop* found = nullptr;
    if (indexed)
    {
        // Equal keys keep the stops' order.
        auto it = network->stopsByKey.find(id);
        found = it != network->stopsByKey.end() ? it->second : nullptr;
    }
    else
        for (const auto& s : network->stops)
            if (s->key == id)
            {
                found = s.get();
                break;
            }
    if (!found)
        return false;
    position = cVector2(found->x, found->y);
    if (stop)
        *stop = found;
    return true;
}

void sTools::fire(const std::string& name, const std::string& text)
{
    std::function<void(std::string)> fn;
    {
        // Copied under the lock and called outside it, so a handler may replace the map.
        std::lock_guard<std::mutex> lock(callbackMutex());
        // A missing map, an empty map, an unknown name or an empty function fires nothing.
        if (!callbacks || callbacks->empty())
            return;
        auto it = callbacks->find(name);
        if (it == callbacks->end())
            return;
        fn = it->second;
    }
    if (fn)
        fn(text);
}

sToolHolder::sToolHolder() : captionStyle(std::make_unique<cLabelStyle>())
{
    // Default look of tool captions: font 0 and dark red text without an outline.
    captionStyle->fontIndex = 0;
    captionStyle->outline = false;
    captionStyle->textColor = cColor{170, 0, 0, 255};
    captionStyle->outlineColor = cColor{255, 255, 255, 200};
}

sToolHolder::~sToolHolder()
{
    // The tool holds a raw pointer to captionStyle, which is declared after tool and so would be
    // destroyed first; resetting here ends the tool while the style still exists.
    tool.reset();
}

void sToolHolder::setTool(int k)
{
    kind = k;
    // The old tool is destroyed before the new kind is checked, so a refused kind leaves no tool
    // and kind -1.
    tool.reset();
    bool allowed = k == kToolRuler || k == kToolRadius;
    // Route kinds need the matching network data and are refused without a network.
    if (k == kToolRoadRoute)
        allowed = network && network->hasRoadGraph();
    if (k == kToolTransportRoute)
        allowed = network && network->hasTransport();
    if (allowed)
    {
        sToolContext ctx;
        ctx.captionFont = captionFont;
        ctx.captionStyle = captionStyle.get();
        ctx.network = network;
        ctx.callbacks = callbacks;
        ctx.objectLayer = objectLayer;
        ctx.map = map;
        ctx.routeTextures = &routeTextures;
        ctx.waypointTextureBase = waypointTextureBase;
        tool = createTool(k, ctx);
    }
    if (!tool)
        kind = -1;
}

void sToolHolder::releaseTool()
{
    // Only the tool and the map-data pointers are dropped; kind, callbacks, font and textures
    // stay.
    tool.reset();
    network = nullptr;
    objectLayer = nullptr;
    map = nullptr;
}

void sToolHolder::loadTextures(const std::string& folder, cTextureStore* store)
{
    // Loads once per holder; later calls, with any folder, keep the first set.
    if (!routeTextures.empty())
        return;
    static const char* const kFiles[] = {
        "path_point_1.tga",        "path_point_2.tga",       "path_point1_foot.tga",
        "path_foot.tga",           "path_point1_bus.tga",    "path_bus.tga",
        "path_transfer_bus.tga",   "path_point1_troll.tga",  "path_troll.tga",
        "path_transfer_troll.tga", "path_point1_tram.tga",   "path_tram.tga",
        "path_transfer_tram.tga",  "path_point1_metro.tga",  "path_metro.tga",
        "path_transfer_metro.tga", "path_point1_electr.tga", "path_electr.tga",
        "path_transfer_electr.tga"};
    auto load = [&](const std::string& path)
    { routeTextures.push_back(store ? store->get(path) : loadTextureFromTGA(path.c_str())); };
    for (const char* f : kFiles)
        load(folder + f);
    // The 19 route pictures take indices 0..18 in kFiles order, so waypointTextureBase is 19 and
    // waypoint1..5 land at 19..23.
    waypointTextureBase = std::int32_t(routeTextures.size());
    for (int i = 1; i <= 5; ++i)
        load(folder + "waypoint" + std::to_string(i) + ".tga");
}

void sToolHolder::setCallbacks(FunctorMap* cb)
{
    // Stored for tools that setTool makes later and passed on to the current one.
    callbacks = cb;
    if (tool)
        tool->setCallbacks(cb);
}

void sToolHolder::setCaptionFont(cFont* font)
{
    captionFont = font;
    if (tool)
        tool->setCaptionFont(font);
}

void sToolHolder::setScale(float s)
{
    // Not stored: a tool created after this call keeps scale 1 until setScale is called again.
    if (tool)
        tool->setScale(s);
}

bool sToolHolder::containsPoint(float x, float y)
{
    // Only the radius tool answers hit tests; other kinds report false here.
    return kind == kToolRadius && tool && tool->containsPoint(x, y);
}

void sToolHolder::setPoints(std::vector<std::string> p)
{
    if (tool)
        tool->setPoints(std::move(p));
}
void sToolHolder::setPosPoint(std::uint32_t i, cVector2* pos)
{
    if (tool)
        tool->setPosPoint(i, pos);
}
void sToolHolder::setDrawIndexMT(std::int32_t i)
{
    if (tool)
        tool->setDrawIndexMT(i);
}
void sToolHolder::setDrawSelectedIndexMT(std::int32_t i)
{
    if (tool)
        tool->setDrawSelectedIndexMT(i);
}
void sToolHolder::setCaptionMT(std::vector<std::string> c)
{
    if (tool)
        tool->setCaptionMT(std::move(c));
}
void sToolHolder::setFlagFirstPoint(bool f)
{
    if (tool)
        tool->setFlagFirstPoint(f);
}
bool sToolHolder::setPosStop(std::uint32_t i, cVector2* pos)
{
    return tool && tool->setPosStop(i, pos);
}
