/*
 * Draws and edits a filled circle. place and rebuild turn centre and radius into a triangle fan
 * plus four handles. mouseUp and mouseMove form a small state machine: a free click places the
 * centre and starts resizing, the next click ends it, and a press on a handle (through
 * sTools::mouseDown) starts a drag. Ending a resize or a drag fires "RadiusChanged".
 */
#include "engine/tools/sRadius.h"

#include <GL/gl.h>

#include <cmath>

#include "engine/cRender.h"
#include "engine/route/RouteTexts.h"
#include "engine/tools/sToolDraw.h"

sRadius::sRadius(cFont* font, cLabelStyle* style, FunctorMap* cb)
{
    captionFont = font;
    captionStyle = style;
    callbacks = cb;
}

bool sRadius::containsPoint(float x, float y)
{
    const float dx = x - centre.x, dy = y - centre.y;
    // Strictly inside, so a point exactly on the rim does not count.
    return dx * dx + dy * dy < radius * radius;
}

void sRadius::rebuild()
{
    points.clear();
    pointIndices.clear();
    handles[0] = cVector2(centre.x - radius, centre.y);
    handles[1] = cVector2(centre.x, centre.y - radius);
    handles[2] = cVector2(centre.x + radius, centre.y);
    handles[3] = cVector2(centre.x, centre.y + radius);
    // points[0] is the centre and points[1..segmentCount] is the rim, the layout that the fan
    // indices and outlineIndices rely on.
    points.push_back(centre);
    for (std::int32_t i = 0; i < segmentCount; ++i)
    {
        const double a = i * 6.2831853071796 / segmentCount;
        points.emplace_back(float(centre.x + std::cos(a) * radius), float(centre.y + std::sin(a) * radius));
    }
    // Fan triangles (0, i, i+1) plus a closing (0, n, 1): with segmentCount 500 that is 500
    // triangles and 1500 indices.
    for (std::int32_t i = 1; i < segmentCount; ++i)
        pointIndices.insert(pointIndices.end(), {0u, std::uint32_t(i), std::uint32_t(i + 1)});
    pointIndices.insert(pointIndices.end(), {0u, std::uint32_t(segmentCount), 1u});
}

void sRadius::place(float x, float y)
{
    centre = cVector2(x, y);
    rebuild();
    exists = true;
    // Filled once, on the first placement; the outline is rim indices 1..segmentCount and depends
    // on neither centre nor radius.
    if (outlineIndices.empty())
        for (std::int32_t i = 1; i <= segmentCount; ++i)
            outlineIndices.push_back(std::uint32_t(i));
}

std::int32_t sRadius::hitHandle(float x, float y) const
{
    const float r = pointSize / 2.0f * scale;
    auto hit = [&](const cVector2& p) { return (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) < r * r; };
    // Handles are tested before the centre, so 4 is returned only when no handle is hit; -1 means
    // nothing was hit.
    for (std::int32_t i = 0; i < 4; ++i)
        if (hit(handles[i]))
            return i;
    return hit(centre) ? 4 : -1;
}

bool sRadius::mouseUp(float x, float y)
{
    // A click with nothing hovered starts a new circle, which keeps the previous radius until the
    // next move resizes it.
    if (!handleHovered && !dragging && !resizing)
    {
        place(x, y);
        resizing = true;
        return true;
    }
    if (resizing)
    {
        resizing = false;
        fire("RadiusChanged", "");
        return true;
    }
    if (dragging)
    {
        fire("RadiusChanged", "");
        dragging = false;
        return true;
    }
    return false;
}

bool sRadius::mouseMove(float x, float y)
{
    if (resizing)
    {
        radius = distance2D(centre, cVector2(x, y));
        rebuild();
        return true;
    }
    if (!dragging)
    {
        hoveredIndex = hitHandle(x, y);
        handleHovered = hoveredIndex >= 0;
        return handleHovered;
    }
    // hoveredIndex is not re-tested during a drag, so the grabbed handle stays active; e.g. with
    // the centre at (100, 100), dragging handle 2 to x = 130 gives radius 30.
    if (hoveredIndex == 4)
        centre = cVector2(x, y);
    else if (hoveredIndex == 1 || hoveredIndex == 3)
        radius = std::fabs(centre.y - y);
    else if (hoveredIndex == 0 || hoveredIndex == 2)
        radius = std::fabs(centre.x - x);
    rebuild();
    return true;
}

int sRadius::cursor() const
{
    if (resizing || !(handleHovered || dragging))
        return kMapCursorDefault;
    switch (hoveredIndex)
    {
    case 4:
        return kMapCursorSizeAll;
    case 1:
    case 3:
        return kMapCursorSizeNS;
    case 0:
    case 2:
        return kMapCursorSizeWE;
    default:
        return kMapCursorDefault;
    }
}

std::string sRadius::label() const
{
    return "Радиус: " + TruncatedText(radius) + "м";
}

void sRadius::draw(cRender& renderer)
{
    if (!exists || points.empty())
        return;
    renderer.bindTexture(0);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Reads points as consecutive x, y float pairs.
    glVertexPointer(2, GL_FLOAT, 0, &points[0].x);
    renderer.setColor(tooldraw::Rgba(1, 0, 0, 0.5f));
    glDrawElements(GL_TRIANGLES, GLsizei(pointIndices.size()), GL_UNSIGNED_INT, pointIndices.data());
    glLineWidth(2.0f);
    renderer.setColor(tooldraw::Rgba(1, 1, 0.3f, 1));
    glDrawElements(GL_LINE_LOOP, GLsizei(outlineIndices.size()), GL_UNSIGNED_INT, outlineIndices.data());
    glDisableClientState(GL_VERTEX_ARRAY);
    tooldraw::Points(renderer, {centre}, pointSize, tooldraw::Rgba(1, 1, 0.3f, 1), true);
    tooldraw::Points(renderer, {centre}, pointSize / 2.0f + 1.0f, tooldraw::Rgba(1, 0.3f, 0.3f, 0.5f), true);
    const std::vector<cVector2> h(handles, handles + 4);
    tooldraw::Points(renderer, h, pointSize, tooldraw::Rgba(1, 1, 0.3f, 1), false);
    tooldraw::Points(renderer, h, 6.0f, tooldraw::Rgba(1, 0.3f, 0.3f, 0.5f), false);
    tooldraw::MeasureLabel(renderer, *this, centre, label());
    // GL line width is global state, so it is set back for later drawing.
    glLineWidth(1.0f);
}
