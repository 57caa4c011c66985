/*
 * Declares the public-transport route tool, which createTool builds from an sToolContext. Its
 * state is two sRoutePointMT endpoints, each with a map position, the id it was snapped to, a stop
 * number, a caption and its own list of cTransportVariant. objectLayer with its map and
 * routeTextures are the data it works on, all borrowed from the holder and not owned.
 */
#pragma once
// Public-transport route between two points, each snapped to the nearest map
// object or stop; the variants of the search are drawn and reported with
// "PathMTChanged".
#include "engine/route/RouteTexts.h"
#include "engine/tools/sTools.h"

struct sRoutePointMT
{
    cVector2 position;
    cVector2 lastRouted;
    cVector2 grabOffset;
    std::vector<cTransportVariant> variants;
    std::string id;
    std::string caption;
    std::string stopNumber = "-1";
};

class sPathfinding_mt : public sTools
{
public:
    explicit sPathfinding_mt(const sToolContext& context);

    bool mouseUp(float x, float y) override;
    bool mouseMove(float x, float y) override;
    void draw(cRender& renderer) override;
    void setPoints(std::vector<std::string> texts) override;
    void setPosPoint(std::uint32_t index, cVector2* position) override;
    void setDrawIndexMT(std::int32_t index) override;
    void setDrawSelectedIndexMT(std::int32_t index) override;
    bool setPosStop(std::uint32_t index, cVector2* position) override;
    void setCaptionMT(std::vector<std::string> captions) override;

    std::string nearestId(float x, float y, std::string& stopNumber) const;
    bool findPosition(const std::string& id, cVector2& position, std::string& stopNumber) const;
    std::int32_t hitPoint(float x, float y);
    void placePointAt(float x, float y);
    std::string eventText() const;
    void firePathMTChanged();

    sRoutePointMT routePoints[2];
    // Points at the holder's routeTextures vector, so it is valid only while that holder lives,
    // and it also sees textures loaded after the tool was made.
    const std::vector<std::uint32_t>* routeTextures = nullptr;
    cLayer* objectLayer = nullptr;
    const cMap* map = nullptr; // holds objectLayer
    std::int32_t drawIndex = 0;
    std::int32_t selectedLeg = -1;

private:
    // True only when both endpoints carry a non-empty id.
    bool bothSet() const { return !routePoints[0].id.empty() && !routePoints[1].id.empty(); }
    void search();
    void drawCaptionBox(cRender& renderer, const cVector2& at, const std::string& text, bool wide);
    void drawMarker(cRender& renderer, size_t picture, const cVector2& at, const std::string& caption,
                    bool wide);
};
