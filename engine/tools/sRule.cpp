/*
 * Builds a measured polyline. While the line is open, the last entry of points is a rubber-band
 * point that mouseMove keeps under the cursor. mouseDoubleClick drops that point and freezes the
 * line, after which hovered points can be dragged and a plain click starts a new line. labels sums
 * the segment lengths for the captions that draw shows.
 */
#include "engine/tools/sRule.h"

#include <charconv>

#include "engine/cRender.h"
#include "engine/tools/sToolDraw.h"

sRule::sRule(cFont* font, cLabelStyle* style, FunctorMap* cb)
{
    captionFont = font;
    captionStyle = style;
    callbacks = cb;
}

void sRule::addPoint(float x, float y)
{
    // The first click adds two points, the fixed one and the rubber-band one: a click at A gives
    // points [A, A] and indices [0, 1], and the next click at B gives [A, B, B].
    if (points.empty())
    {
        pointIndices.push_back(0);
        points.emplace_back(x, y);
    }
    pointIndices.push_back(std::uint32_t(points.size()));
    points.emplace_back(x, y);
}

void sRule::reset()
{
    points.clear();
    pointIndices.clear();
    finished = justFinished = dragging = handleHovered = false;
}

bool sRule::mouseUp(float x, float y)
{
    if (!finished)
        addPoint(x, y);
    else if (!justFinished && !dragging)
    {
        reset();
        addPoint(x, y);
    }
    else
        dragging = justFinished = false;
    return true;
}

bool sRule::mouseMove(float x, float y)
{
    if (!finished)
    {
        if (!points.empty())
            points.back() = cVector2(x, y);
        return false;
    }
    if (!dragging)
    {
        hoveredIndex = hitPoint(x, y);
        handleHovered = hoveredIndex >= 0;
        // Hovering a point returns false; only the drag that a press starts consumes moves.
        return false;
    }
    if (hoveredIndex >= 0 && size_t(hoveredIndex) < points.size())
        points[size_t(hoveredIndex)] = cVector2(x, y);
    return true;
}

bool sRule::mouseDoubleClick(float, float)
{
    if (points.empty() || finished)
        return false;
    finished = justFinished = true;
    points.pop_back();
    pointIndices.pop_back();
    return true;
}

std::int32_t sRule::hitPoint(float x, float y) const
{
    const float r = pointSize / 2.0f * scale;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const float dx = x - points[i].x, dy = y - points[i].y;
        if (dx * dx + dy * dy < r * r)
            return std::int32_t(i);
    }
    return -1;
}

std::string sRule::distanceText(float d)
{
    // Kilometres from 1000 on: 1534.2 gives "1.53км", while 999.996 stays "1000.00м" because only
    // the quotient is tested, before rounding.
    const bool km = d / 1000.0f >= 1.0f;
    const float v = km ? d / 1000.0f : d;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr) + (km ? "км" : "м");
}

std::vector<std::string> sRule::labels() const
{
    std::vector<std::string> out;
    float d = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            d += distance2D(points[i - 1], points[i]);
        out.push_back(i == 0 ? std::string("0.00м") : distanceText(d));
    }
    return out;
}

void sRule::draw(cRender& renderer)
{
    if (points.empty())
        return;
    renderer.bindTexture(0);
    if (points.size() >= 2)
        renderer.drawLineStrip(tooldraw::Rgba(1, 0, 0, 0.8f), 2.0f, &points[0].x, int(points.size()));
    tooldraw::Points(renderer, points, pointSize, tooldraw::Rgba(1, 1, 0.3f, 0.8f), true);
    tooldraw::Points(renderer, points, pointSize / 2.0f + 1.0f, tooldraw::Rgba(1, 0.3f, 0.3f, 0.6f), true);
    const std::vector<std::string> texts = labels();
    for (size_t i = 0; i < points.size(); ++i)
        tooldraw::MeasureLabel(renderer, *this, points[i], texts[i]);
    renderer.bindTexture(0);
}
