#pragma once
// Radius circle: a click sets the centre, the next fixes the radius; the
// circle can be moved by its centre and resized by four handles. Every fixed
// change fires "RadiusChanged".
#include "engine/tools/sTools.h"

class sRadius : public sTools
{
public:
    sRadius(cFont* font, cLabelStyle* style, FunctorMap* cb);

    bool mouseUp(float x, float y) override;
    bool mouseMove(float x, float y) override;
    // The centre moves (four-headed), the north and south handles size
    // north-south, the west and east ones west-east.
    int cursor() const override;
    void draw(cRender& renderer) override;
    bool containsPoint(float x, float y) override;

    void place(float x, float y);
    void rebuild();
    std::int32_t hitHandle(float x, float y) const;
    // "Радиус: " + whole metres + "м".
    std::string label() const;

    cVector2 centre;
    cVector2 handles[4];
    std::vector<std::uint32_t> outlineIndices;
    float radius = 0.0f; // the first circle grows from its centre
    bool exists = false;
    bool resizing = false;
    std::int32_t segmentCount = 500;
};
