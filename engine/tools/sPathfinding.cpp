/*
 * Keeps an ordered list of route points, each snapped to the id of the nearest map object or
 * network stop, and asks the network for a road path between consecutive points that have an id.
 * Clicks, drags and the host (through setPoints) add, move, replace, insert or remove points. Each
 * edit recomputes only the legs touching that point, through recomputeAround, computeLeg and
 * clearLeg. A leg is stored on the point where it starts, so legPoints and legLength of point k
 * describe the path to the next point with an id. Points with an empty id are placeholder slots:
 * neighbour searches skip them and clicks fill them first.
 */
#include "engine/tools/sPathfinding.h"

#include <GL/gl.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/cMap.h"
#include "engine/cRender.h"
#include "engine/route/cGraph.h"
#include "engine/tools/sToolDraw.h"

namespace
{
// Clicks stop adding points once the list holds this many entries, empty slots included.
constexpr size_t kMaxClickedPoints = 5;
constexpr std::int32_t kWaypointPictures = 5;
} // namespace

sPathfinding::sPathfinding(const sToolContext& context)
{
    captionFont = context.captionFont;
    captionStyle = context.captionStyle;
    network = context.network;
    callbacks = context.callbacks;
    objectLayer = context.objectLayer;
    map = context.map;
    routeTextures = context.routeTextures;
    waypointTextureBase = context.waypointTextureBase;
}

// Returns the id of the object centre or stop closest to (x, y). Objects are tried first and ties
// keep the earlier candidate, so a stop wins only when strictly closer. With no object layer the
// result is empty even if the network has stops.
std::string sPathfinding::nearestId(float x, float y) const
{
    if (!objectLayer)
        return {};
    // Views into the ids held by the layer and the network; the copy into std::string is made only
    // on return.
    std::optional<std::string_view> best;
    float bestD = 0.0f;
    auto consider = [&](std::string_view id, float px, float py)
    {
        const float d = distance2D(x, y, px, py);
        if (!best || d < bestD)
        {
            best = id;
            bestD = d;
        }
    };
    for (const cMapObject& o : objectLayer->objects)
        consider(o.id, o.center.x, o.center.y);
    if (network)
        for (const auto& s : network->stops)
            consider(s->key, s->x, s->y);
    return best ? std::string(*best) : std::string();
}

bool sPathfinding::findPosition(const std::string& id, cVector2& position) const
{
    return findPointPosition(objectLayer, map, network, id, position);
}

// Nearest index before i with a set id, or -1; skipping empty slots lets a leg bridge over them.
std::int32_t sPathfinding::previousPoint(std::int32_t i) const
{
    for (std::int32_t k = i - 1; k >= 0; --k)
        if (!routePoints[size_t(k)].id.empty())
            return k;
    return -1;
}

std::int32_t sPathfinding::nextPoint(std::int32_t i) const
{
    for (std::int32_t k = i + 1; k < std::int32_t(routePoints.size()); ++k)
        if (!routePoints[size_t(k)].id.empty())
            return k;
    return -1;
}

// findPath fills a.legPoints and its return value becomes the leg length. Without a network the
// length is -1 and legPoints are left untouched.
void sPathfinding::computeLeg(std::int32_t from, std::int32_t to)
{
    sRoutePoint& a = routePoints[size_t(from)];
    const sRoutePoint& b = routePoints[size_t(to)];
    a.legLength = network
                      ? network->findPath(a.legPoints, a.position.x, a.position.y, b.position.x, b.position.y)
                      : -1.0f;
}

void sPathfinding::clearLeg(std::int32_t i)
{
    routePoints[size_t(i)].legLength = 0.0f;
    routePoints[size_t(i)].legPoints.clear();
}

// Recomputes the legs that touch point i. The first point only starts a leg and the last only ends
// one.
void sPathfinding::recomputeAround(std::int32_t i)
{
    const std::int32_t n = std::int32_t(routePoints.size());
    if (n < 2 || routePoints[size_t(i)].id.empty())
        return;
    // In the middle, with both neighbours set and a network, one findPathWithWaypoints call routes
    // prev to i to next. The first leg goes into prev and the second, returned through second,
    // into i. Otherwise only the leg to the neighbour that exists is computed. Example: ids [A,
    // "", B, C] with i = 2 gives prev = 0 and next = 3, so A gets the leg to B and B the leg to C.
    const std::int32_t prev = previousPoint(i), next = nextPoint(i);
    if (i == 0)
    {
        if (next >= 0)
            computeLeg(i, next);
    }
    else if (i == n - 1)
    {
        if (prev >= 0)
            computeLeg(prev, i);
    }
    else if (prev >= 0 && next >= 0 && network)
    {
        sRoutePoint& a = routePoints[size_t(prev)];
        sRoutePoint& p = routePoints[size_t(i)];
        const sRoutePoint& c = routePoints[size_t(next)];
        float second = 0.0f;
        a.legLength =
            network->findPathWithWaypoints(second, a.legPoints, p.legPoints, a.position.x, a.position.y,
                                           p.position.x, p.position.y, c.position.x, c.position.y);
        p.legLength = second;
    }
    else if (prev >= 0)
        computeLeg(prev, i);
    else if (next >= 0)
        computeLeg(i, next);
}

// Returns the first set point whose marker is under (x, y). A hit is either inside the circle of
// radius pointSize/2*scale, or in the box px-a < x < px+a, py+a < y < py+b. Every point tested has
// grabOffset reset first. Only a box hit records an offset, so the drag keeps the grabbed spot
// under the cursor.
std::int32_t sPathfinding::hitPoint(float x, float y)
{
    const float r = pointSize / 2.0f * scale;
    // Sizes are truncated to whole units; scale 1.5 gives a = 15 and b = 49.
    const float a = float(std::int32_t(10.0f * scale)), b = float(std::int32_t(33.0f * scale));
    for (size_t i = 0; i < routePoints.size(); ++i)
    {
        sRoutePoint& p = routePoints[i];
        if (p.id.empty())
            continue;
        p.grabOffset = cVector2();
        const float px = p.position.x, py = p.position.y;
        if ((x - px) * (x - px) + (y - py) * (y - py) < r * r)
            return std::int32_t(i);
        if (px - a < x && x < px + a && py + a < y && y < py + b)
        {
            p.grabOffset = cVector2(px - x, py - y);
            return std::int32_t(i);
        }
    }
    return -1;
}

// Sums the leg lengths of every point but the last, since a leg lives on the point where it starts
// and the last point starts none.
float sPathfinding::totalLength() const
{
    float total = 0.0f;
    for (size_t i = 0; i + 1 < routePoints.size(); ++i)
        total += routePoints[i].legLength;
    return total;
}

// Includes empty slots, so entries keep the same indices as routePoints.
std::string sPathfinding::eventText(ePathHead head, std::int32_t index, const std::string& id) const
{
    std::vector<sPathPointText> texts;
    for (const sRoutePoint& p : routePoints)
        texts.push_back({p.id, p.legLength});
    return FormatPathChanged(head, index, id, texts);
}

void sPathfinding::firePathChanged(const std::string& text)
{
    fire("PathChanged", text);
}

// With firstPointFlag set and a non-empty list, the click overwrites point 0. Otherwise it fills
// the first of the trailing empty slots, and only if the last point is set is a new point
// appended. Example: [A, "", ""] stops i at 1, so slot 1 is filled. [A, B] leaves i = n = 2, so a
// point is appended.
void sPathfinding::addPointAt(float x, float y)
{
    const std::int32_t n = std::int32_t(routePoints.size());
    std::int32_t slot = -1;
    if (n > 0 && firstPointFlag)
        slot = 0;
    else
    {
        std::int32_t i = n;
        while (i > 0 && routePoints[size_t(i - 1)].id.empty())
            --i;
        if (i < n)
            slot = i;
    }
    // Empty when nothing can be found, in which case the point stays a placeholder and
    // recomputeAround returns at once.
    std::string placed = nearestId(x, y);
    if (slot >= 0)
    {
        sRoutePoint& p = routePoints[size_t(slot)];
        p.id = placed;
        // Both start at the click, so a later drag measures its rerouting distance from here.
        p.position = p.lastRouted = cVector2(x, y);
        p.legLength = 0.0f;
        recomputeAround(slot);
    }
    else
    {
        sRoutePoint p;
        p.id = placed;
        p.position = p.lastRouted = cVector2(x, y);
        routePoints.push_back(p);
        const std::int32_t last = std::int32_t(routePoints.size()) - 1;
        const std::int32_t prev = previousPoint(last);
        // An appended point only ends a leg, which is stored on the previous set point.
        if (routePoints.size() >= 2 && prev >= 0)
            computeLeg(prev, last);
    }
    firePathChanged(eventText(ePathHead::Click, 0, placed));
}

// A release that is neither on a handle nor ending a drag counts as a click and adds a point if
// the list is below the cap; it reports handled either way. Otherwise the drag ends and the result
// tells whether a handle was under the cursor.
bool sPathfinding::mouseUp(float x, float y)
{
    if (!handleHovered && !dragging)
    {
        if (routePoints.size() < kMaxClickedPoints)
            addPointAt(x, y);
        return true;
    }
    dragging = false;
    return handleHovered;
}

// Without a drag, it only refreshes the hover state and returns false. While dragging, the point
// follows the cursor plus its grab offset, but it is re-snapped and rerouted only once the cursor
// is more than 20*scale from where it was last routed. Example at scale 1, last routed at
// (100,100): a cursor at (115,112) is about 19.2 away, so nothing happens; at (115,115) it is
// about 21.2 away, so it reroutes.
bool sPathfinding::mouseMove(float x, float y)
{
    if (!dragging)
    {
        hoveredIndex = hitPoint(x, y);
        handleHovered = hoveredIndex >= 0;
        return false;
    }
    // The hovered index may no longer fit the list if points were removed meanwhile.
    if (hoveredIndex < 0 || size_t(hoveredIndex) >= routePoints.size())
        return true;
    sRoutePoint& p = routePoints[size_t(hoveredIndex)];
    p.position = cVector2(x, y) + p.grabOffset;
    if (distance2D(p.lastRouted, cVector2(x, y)) > 20.0f * scale)
    {
        p.lastRouted = cVector2(x, y);
        p.id = nearestId(p.position.x, p.position.y);
        recomputeAround(hoveredIndex);
        firePathChanged(eventText(ePathHead::Drag, hoveredIndex, p.id));
    }
    return true;
}

// A non-empty id that resolves moves the point there. Any other id turns the point into an empty
// slot and drops its leg.
void sPathfinding::setPoint(std::int32_t i, const std::string& id)
{
    if (i < 0 || size_t(i) >= routePoints.size())
        return;
    sRoutePoint& p = routePoints[size_t(i)];
    cVector2 found;
    if (!id.empty() && findPosition(id, found))
    {
        // A point that had no object yet is routed wherever it lies; a set one
        // only when it moved noticeably.
        const bool wasSet = !p.id.empty();
        p.id = id;
        p.position = found;
        if (!wasSet || distance2D(p.lastRouted, found) > 20.0f * scale)
        {
            p.lastRouted = found;
            recomputeAround(i);
        }
    }
    else
    {
        p.id.clear();
        clearLeg(i);
        // Only an explicitly empty id rejoins the neighbours. With no later set point, the
        // previous point's leg is cleared because it has no end.
        if (id.empty() && routePoints.size() >= 2)
        {
            const std::int32_t prev = previousPoint(i), next = nextPoint(i);
            if (prev >= 0 && next >= 0)
                computeLeg(prev, next);
            else if (prev >= 0)
                clearLeg(prev);
        }
    }
    firePathChanged(eventText(ePathHead::Total, 0, ""));
}

void sPathfinding::insertPoint(std::int32_t i, const std::string& id)
{
    // Out-of-range indices insert at the front or the end; the blank point is then set, so it is
    // routed if the id resolves.
    i = std::clamp(i, 0, std::int32_t(routePoints.size()));
    routePoints.insert(routePoints.begin() + i, sRoutePoint());
    setPoint(i, id);
}

// The first point only starts a leg, so erasing it is enough. Removing the last point clears the
// leg of the previous set point, which ended there. In the middle, index i holds the former next
// point after the erase, so nextPoint(i - 1) starts its search at i. Example: [A, B, C] minus
// point 1 gives [A, C] with prev = 0 and next = 1, and the leg A to C is computed. An out-of-range
// index changes nothing but still fires.
void sPathfinding::removePoint(std::int32_t i)
{
    const std::int32_t n = std::int32_t(routePoints.size());
    if (i >= 0 && i < n)
    {
        if (i == 0)
            routePoints.erase(routePoints.begin());
        else if (i == n - 1)
        {
            const std::int32_t prev = previousPoint(i);
            if (prev >= 0)
                clearLeg(prev);
            routePoints.pop_back();
        }
        else
        {
            routePoints.erase(routePoints.begin() + i);
            const std::int32_t prev = previousPoint(i), next = nextPoint(i - 1);
            if (prev >= 0 && next >= 0)
                computeLeg(prev, next);
            else if (prev >= 0)
                clearLeg(prev);
        }
    }
    firePathChanged(eventText(ePathHead::Total, 0, ""));
}

// Matches the host's list with at most one edit per call. Two empty texts reset to two empty
// slots, and several texts given to an empty tool build the whole list. Otherwise the first
// differing index picks a single setPoint, insertPoint or removePoint. Example: [A, B, C] against
// [A, C] gives firstDiff(2) = 1, so point 1 is removed.
void sPathfinding::setPoints(std::vector<std::string> v)
{
    const size_t m = v.size(), n = routePoints.size();
    if (m == 2 && v[0].empty() && v[1].empty())
    {
        routePoints.assign(2, sRoutePoint());
        firePathChanged(eventText(ePathHead::Total, 0, ""));
        return;
    }
    // A single text given to an empty tool falls through to the insert branch at index 0.
    if (m > 1 && n == 0)
    {
        for (const std::string& text : v)
        {
            sRoutePoint p;
            cVector2 found;
            // Unresolved texts still take a slot with an empty id, so indices stay aligned with v.
            if (findPosition(text, found))
            {
                p.id = text;
                p.position = p.lastRouted = found;
            }
            routePoints.push_back(p);
            const std::int32_t last = std::int32_t(routePoints.size()) - 1;
            const std::int32_t prev = previousPoint(last);
            if (!p.id.empty() && prev >= 0)
                computeLeg(prev, last);
        }
        firePathChanged(eventText(ePathHead::Total, 0, ""));
        return;
    }
    auto firstDiff = [&](size_t limit) -> std::int32_t
    {
        for (size_t i = 0; i < limit; ++i)
            if (v[i] != routePoints[i].id)
                return std::int32_t(i);
        return -1;
    };
    if (m == n)
    {
        const std::int32_t i = firstDiff(n);
        if (i >= 0)
            setPoint(i, v[size_t(i)]);
        else
            firePathChanged(eventText(ePathHead::Total, 0, ""));
    }
    else if (m > n)
    {
        std::int32_t i = firstDiff(n);
        if (i < 0)
            i = std::int32_t(n);
        insertPoint(i, v[size_t(i)]);
    }
    else
    {
        // If the first m ids all match, the last point is removed.
        std::int32_t i = firstDiff(std::min(m, n - 1));
        if (i < 0)
            i = std::int32_t(n) - 1;
        removePoint(i);
    }
}

void sPathfinding::setPosPoint(std::uint32_t index, cVector2* position)
{
    // Writes the negated position of a set point; a null pointer, an out-of-range index or an
    // empty point leaves *position as it was.
    if (position && index < routePoints.size() && !routePoints[index].id.empty())
        *position = cVector2(-routePoints[index].position.x, -routePoints[index].position.y);
}

size_t sPathfinding::waypointPicture(size_t i) const
{
    // A negative base counts as 0. With base 10, point 7 gets 10 + min(7, 4) = 14.
    return size_t(std::max(waypointTextureBase, 0)) + std::min<size_t>(i, kWaypointPictures - 1);
}

// Draws the legs first and the markers after. Each set point's stored leg becomes a red strip.
// Each set point then gets a quad 2a wide, shifted c down; at scale 1 that runs from px-32 to
// px+32 and from py-20 to py+44. A missing texture list or an out-of-range picture uses texture 0.
void sPathfinding::draw(cRender& renderer)
{
    if (routePoints.empty())
        return;
    renderer.bindTexture(0);
    for (size_t i = 0; i + 1 < routePoints.size(); ++i)
    {
        const sRoutePoint& p = routePoints[i];
        if (!p.id.empty() && !p.legPoints.empty())
            renderer.drawLineStrip(tooldraw::Rgba(1, 0, 0, 0.8f), 2.0f, &p.legPoints[0].x,
                                   int(p.legPoints.size()));
    }
    const float a = float(std::int32_t(32.0f * scale)), c = float(std::int32_t(12.0f * scale));
    for (size_t i = 0; i < routePoints.size(); ++i)
    {
        const sRoutePoint& p = routePoints[i];
        if (p.id.empty())
            continue;
        const size_t picture = waypointPicture(i);
        const std::uint32_t texture =
            routeTextures && picture < routeTextures->size() ? (*routeTextures)[picture] : 0u;
        renderer.drawTexturedQuad(tooldraw::Rgba(1, 1, 1, 1), p.position.x - a, p.position.y - a + c,
                                  p.position.x + a, p.position.y + a + c, 0, 0, 1, 1, texture);
    }
    renderer.bindTexture(0);
    // Resets the line width to 1 for drawing after this tool.
    glLineWidth(1.0f);
}
