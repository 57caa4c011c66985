#pragma once
// The interactive map tools: the abstract tool sTools and the per-map holder
// sToolHolder that owns the current tool and hands it what it needs.
//
// Concrete tools (ruler, radius, road route, public-transport route) derive
// from sTools and are created by createTool() in sToolFactory.cpp, which is
// the one place that names them.
#include "engine/cTypes.h"
#include "engine/include/Engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cFont;
class cRender;
class cTextureStore;
class cLayer;
class cGraph;
class cMap;
struct cStop;
struct cLabelStyle;

// MapToolKind
enum
{
    kToolNone = 0,
    kToolRuler = 1,
    kToolRadius = 2,
    kToolRoadRoute = 3,
    kToolTransportRoute = 4
};

class sTools
{
public:
    virtual ~sTools() = default;
    // x, y: world coordinates. True when the tool consumed the event.
    virtual bool mouseDown(float x, float y);
    virtual bool mouseUp(float x, float y);
    virtual bool mouseMove(float x, float y);
    virtual bool mouseDoubleClick(float x, float y);
    virtual void draw(cRender& renderer);
    virtual void setPoints(std::vector<std::string> points);
    virtual void setPosPoint(std::uint32_t index, cVector2* position);
    virtual void setDrawIndexMT(std::int32_t index);
    virtual void setDrawSelectedIndexMT(std::int32_t index);
    virtual bool setPosStop(std::uint32_t index, cVector2* position);
    virtual void setCaptionMT(std::vector<std::string> captions);
    virtual bool isHandleHovered();
    // The cursor over the tool at the last move (MapCursor): the four-headed
    // one over a point that a press would drag and during its drag.
    virtual int cursor() const;
    virtual bool containsPoint(float x, float y);

    void setFlagFirstPoint(bool flag) { firstPointFlag = flag; }
    void setCallbacks(FunctorMap* cb) { callbacks = cb; }
    void setCaptionFont(cFont* font) { captionFont = font; }
    void setScale(float s) { scale = s; }

    // Fires an event when the callback map holds its name.
    void fire(const std::string& name, const std::string& text);

    std::vector<cVector2> points;
    std::vector<std::uint32_t> pointIndices;
    bool dragging = false;
    bool handleHovered = false;
    float pointSize = 10.f;
    std::int32_t hoveredIndex = -1;
    float scale = 1.f;
    cFont* captionFont = nullptr;
    cLabelStyle* captionStyle = nullptr;
    cGraph* network = nullptr;
    FunctorMap* callbacks = nullptr;
    bool firstPointFlag = false;
};

// Where a route point given by its id lies: the first object of layer (in
// the layer's order) with that id, else the first stop of network with that
// key (stop receives it, when given). Through map's search array and the
// stops' keys when pointIndexEnabled and map is given (layer one of its
// layers); else by a scan of the layer and the stops (the earlier path, the
// same answers).
extern bool pointIndexEnabled;
bool findPointPosition(const cLayer* layer, const cMap* map, const cGraph* network, const std::string& id,
                       cVector2& position, const cStop** stop = nullptr);

// What a new tool receives from its holder.
struct sToolContext
{
    cFont* captionFont = nullptr;
    cLabelStyle* captionStyle = nullptr;
    cGraph* network = nullptr;
    FunctorMap* callbacks = nullptr;
    cLayer* objectLayer = nullptr;
    const cMap* map = nullptr; // the map that holds objectLayer
    const std::vector<std::uint32_t>* routeTextures = nullptr;
    std::int32_t waypointTextureBase = 0;
};

// Creates the tool of a kind (1 to 4), or null when the kind has none here.
std::unique_ptr<sTools> createTool(int kind, const sToolContext& context);

class sToolHolder
{
public:
    sToolHolder();
    ~sToolHolder();

    void setTool(int kind);
    void releaseTool();
    // The route pictures of folder; from store when given (it owns them),
    // else made here.
    void loadTextures(const std::string& folder, cTextureStore* store = nullptr);

    void setCallbacks(FunctorMap* cb);
    void setCaptionFont(cFont* font);
    void setNetwork(cGraph* net) { network = net; }
    // The tools' object layer and the map that holds it.
    void setObjectLayer(cLayer* layer, const cMap* holder)
    {
        objectLayer = layer;
        map = holder;
    }
    void setScale(float s);

    bool isEmpty() const { return !tool; }
    int getKind() const { return kind; }
    sTools* getTool() { return tool.get(); }

    bool mouseDown(float x, float y) { return tool->mouseDown(x, y); }
    bool mouseUp(float x, float y) { return tool->mouseUp(x, y); }
    bool mouseMove(float x, float y) { return tool->mouseMove(x, y); }
    bool mouseDoubleClick(float x, float y) { return tool->mouseDoubleClick(x, y); }
    void draw(cRender& r) { tool->draw(r); }
    bool containsPoint(float x, float y);

    void setPoints(std::vector<std::string> points);
    void setPosPoint(std::uint32_t index, cVector2* position);
    void setDrawIndexMT(std::int32_t index);
    void setDrawSelectedIndexMT(std::int32_t index);
    void setCaptionMT(std::vector<std::string> captions);
    void setFlagFirstPoint(bool flag);
    bool setPosStop(std::uint32_t index, cVector2* position);

    const std::vector<std::uint32_t>& getRouteTextures() const { return routeTextures; }
    cLabelStyle* getCaptionStyle() { return captionStyle.get(); }

private:
    std::unique_ptr<sTools> tool;
    std::vector<std::uint32_t> routeTextures;
    std::int32_t waypointTextureBase = 0;
    int kind = -1;
    cGraph* network = nullptr;
    FunctorMap* callbacks = nullptr;
    cLayer* objectLayer = nullptr;
    const cMap* map = nullptr;
    std::unique_ptr<cLabelStyle> captionStyle;
    cFont* captionFont = nullptr;
};
