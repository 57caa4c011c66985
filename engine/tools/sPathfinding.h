#pragma once
// Road route: up to five clicked points (or the host's object ids), each
// snapped to the nearest map object or stop, joined by road routes; every
// change fires "PathChanged".
#include "engine/route/RouteTexts.h"
#include "engine/tools/sTools.h"

struct sRoutePoint
{
    cVector2 position;
    cVector2 lastRouted;
    cVector2 grabOffset;
    std::string id;
    std::vector<cVector2> legPoints;
    float legLength = 0.0f;
};

class sPathfinding : public sTools
{
public:
    explicit sPathfinding(const sToolContext& context);

    bool mouseUp(float x, float y) override;
    bool mouseMove(float x, float y) override;
    void draw(cRender& renderer) override;
    void setPoints(std::vector<std::string> texts) override;
    void setPosPoint(std::uint32_t index, cVector2* position) override;

    std::string nearestId(float x, float y) const;
    bool findPosition(const std::string& id, cVector2& position) const;
    std::int32_t previousPoint(std::int32_t i) const;
    std::int32_t nextPoint(std::int32_t i) const;
    std::int32_t hitPoint(float x, float y);
    void addPointAt(float x, float y);
    void setPoint(std::int32_t i, const std::string& id);
    void insertPoint(std::int32_t i, const std::string& id);
    void removePoint(std::int32_t i);
    float totalLength() const;
    // The event text for a head form (index and id are used by the forms that show them).
    std::string eventText(ePathHead head, std::int32_t index, const std::string& id) const;
    void firePathChanged(const std::string& text);
    // Index in the route pictures of point i's marker; points beyond the
    // fifth reuse the last waypoint picture.
    size_t waypointPicture(size_t i) const;

    std::vector<sRoutePoint> routePoints;
    cLayer* objectLayer = nullptr;
    const cMap* map = nullptr; // holds objectLayer
    const std::vector<std::uint32_t>* routeTextures = nullptr;
    std::int32_t waypointTextureBase = 19;

private:
    void computeLeg(std::int32_t from, std::int32_t to);
    void clearLeg(std::int32_t i);
    void recomputeAround(std::int32_t i);
};
