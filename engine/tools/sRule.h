#pragma once
// Ruler: a polyline clicked on the map with the distance from its start at
// every point; a double click ends it, after which its points can be dragged.
#include "engine/tools/sTools.h"

class sRule : public sTools
{
public:
    sRule(cFont* font, cLabelStyle* style, FunctorMap* cb);

    bool mouseUp(float x, float y) override;
    bool mouseMove(float x, float y) override;
    bool mouseDoubleClick(float x, float y) override;
    void draw(cRender& renderer) override;

    void addPoint(float x, float y);
    void reset();
    std::int32_t hitPoint(float x, float y) const;
    // Label of a point at distance d along the line: metres or kilometres,
    // two decimals, "." as separator.
    static std::string distanceText(float d);
    // The labels of all points, in order.
    std::vector<std::string> labels() const;

    bool finished = false;
    bool justFinished = false;
};
