/*
 * Two-point public transport route tool: a start and an end, each snapped to the nearest map
 * object or stop. Once both are set, the network fills point 0's variants with routes between
 * them. drawIndex picks the variant that is painted and selectedLeg the leg that is highlighted.
 * Clicks and drag re-snaps reset both and fire PathMTChanged; setPoints with two texts searches
 * and fires as well. draw paints the chosen variant's legs, then a marker with a caption box at
 * each leg start and at both ends.
 */
#include "engine/tools/sPathfinding_mt.h"

#include <GL/gl.h>

#include "engine/cFont.h"
#include "engine/cMap.h"
#include "engine/cRender.h"
#include "engine/route/cGraph.h"
#include "engine/tools/sToolDraw.h"

namespace
{
// Indices of the route pictures in the holder's texture list.
enum : size_t
{
    // kPointStart marks the start when no variant is drawn and kPointEnd always marks the end.
    // kFoot marks each walking leg after the first, and kFirstFoot is the fallback for kinds
    // without a picture.
    kPointStart = 0,
    kPointEnd = 1,
    kFirstFoot = 2,
    kFoot = 3,
};

// Picture of the first leg by its transport kind.
size_t FirstLegPicture(std::int32_t kind)
{
    // Kinds 0 to 4 each own three consecutive pictures starting at 4 + 3·kind: first leg, after a
    // walk, otherwise. Any other kind uses kFirstFoot.
    switch (kind)
    {
    case 0:
        return 4;
    case 1:
        return 7;
    case 2:
        return 10;
    case 3:
        return 13;
    case 4:
        return 16;
    default:
        return kFirstFoot;
    }
}

// Picture and box width of a later leg, by its kind and the kind of the leg before.
size_t LaterLegPicture(std::int32_t kind, std::int32_t before, bool& wide)
{
    // A leg counts as following a walk when the leg before is kind -1, or when a kind 3 leg
    // follows a kind -3 leg. Such legs get the narrow box and the rest the wide one. Example: kind
    // 2 after kind 0 gives picture 12, wide; kind 2 after -1 gives 11, narrow.
    const bool afterWalk = before == -1 || (kind == 3 && before == -3);
    wide = !afterWalk;
    switch (kind)
    {
    case 0:
        return afterWalk ? 5 : 6;
    case 1:
        return afterWalk ? 8 : 9;
    case 2:
        return afterWalk ? 11 : 12;
    case 3:
        return afterWalk ? 14 : 15;
    case 4:
        return afterWalk ? 17 : 18;
    // A kind -3 leg shares kind 3's wide picture whatever precedes it.
    case -3:
        wide = true;
        return 15;
    default:
        wide = false;
        return kFirstFoot;
    }
}
} // namespace

sPathfinding_mt::sPathfinding_mt(const sToolContext& context)
{
    captionFont = context.captionFont;
    captionStyle = context.captionStyle;
    network = context.network;
    callbacks = context.callbacks;
    objectLayer = context.objectLayer;
    map = context.map;
    routeTextures = context.routeTextures;
    // The tools of this map draw their captions in black from now on.
    if (captionStyle)
        captionStyle->textColor = cColor{0, 0, 0, 255};
}

// Same nearest search as the road tool, but it also reports whether the winner is a stop.
// stopNumber is set to "-1" before any early return and becomes the stop's number only when a stop
// wins. A stop replaces the best object only when strictly closer.
std::string sPathfinding_mt::nearestId(float x, float y, std::string& stopNumber) const
{
    stopNumber = "-1";
    if (!objectLayer)
        return {};
    const cText* best = nullptr;
    const cStop* bestStop = nullptr;
    float bestD = 0.0f;
    for (const cMapObject& o : objectLayer->objects)
    {
        const float d = distance2D(x, y, o.center.x, o.center.y);
        if (!best || d < bestD)
            best = &o.id, bestD = d;
    }
    if (network)
        for (const auto& s : network->stops)
        {
            const float d = distance2D(x, y, s->x, s->y);
            if ((!best && !bestStop) || d < bestD)
                bestStop = s.get(), bestD = d;
        }
    if (bestStop)
    {
        stopNumber = std::to_string(bestStop->id);
        return bestStop->key;
    }
    return best ? best->str() : std::string();
}

// findPointPosition reports the matched stop through its last argument. stopNumber stays "-1" on
// failure or when an object matched.
bool sPathfinding_mt::findPosition(const std::string& id, cVector2& position, std::string& stopNumber) const
{
    stopNumber = "-1";
    const cStop* stop = nullptr;
    if (!findPointPosition(objectLayer, map, network, id, position, &stop))
        return false;
    if (stop)
        stopNumber = std::to_string(stop->id);
    return true;
}

// Only points 0 and 1 are tested. Once the end is set, the start's box reaches wideRight to the
// right instead of a; at scale 1 that is x in (px-10, px+30) instead of (px-10, px+10).
std::int32_t sPathfinding_mt::hitPoint(float x, float y)
{
    const float r = pointSize / 2.0f * scale;
    const float a = float(std::int32_t(10.0f * scale)), b = float(std::int32_t(33.0f * scale));
    const float wideRight = float(std::int32_t(30.0f * scale));
    for (std::int32_t i = 0; i < 2; ++i)
    {
        sRoutePointMT& p = routePoints[i];
        if (p.id.empty())
            continue;
        p.grabOffset = cVector2();
        const float px = p.position.x, py = p.position.y;
        if ((x - px) * (x - px) + (y - py) * (y - py) < r * r)
            return i;
        const float right = (i == 0 && !routePoints[1].id.empty()) ? wideRight : a;
        if (px - a < x && x < px + right && py + a < y && y < py + b)
        {
            p.grabOffset = cVector2(px - x, py - y);
            return i;
        }
    }
    return -1;
}

// Variants are cleared first, so without a network they stay empty.
void sPathfinding_mt::search()
{
    routePoints[0].variants.clear();
    if (network)
        network->findPublicTransportRoutes(routePoints[0].variants, routePoints[0].position.x,
                                           routePoints[0].position.y, routePoints[1].position.x,
                                           routePoints[1].position.y, routePoints[0].stopNumber,
                                           routePoints[1].stopNumber);
}

std::string sPathfinding_mt::eventText() const
{
    // Variants are passed only while bothSet() holds, otherwise null.
    return FormatPathMTChanged(routePoints[0].id, routePoints[1].id, routePoints[0].stopNumber,
                               routePoints[1].stopNumber, bothSet() ? &routePoints[0].variants : nullptr);
}

void sPathfinding_mt::firePathMTChanged()
{
    fire("PathMTChanged", eventText());
}

// With firstPointFlag the click always replaces the start. Otherwise it fills the start, then the
// end, and is ignored once both are set. The variant and leg choice are reset because old indices
// may not fit the new search.
void sPathfinding_mt::placePointAt(float x, float y)
{
    std::int32_t slot = -1;
    if (firstPointFlag)
        slot = 0;
    else if (routePoints[1].id.empty())
        slot = routePoints[0].id.empty() ? 0 : 1;
    if (slot < 0)
        return;
    sRoutePointMT& p = routePoints[slot];
    p.id = nearestId(x, y, p.stopNumber);
    p.position = p.lastRouted = cVector2(x, y);
    if (bothSet())
        search();
    drawIndex = 0;
    selectedLeg = -1;
    firePathMTChanged();
}

// Clicks ignored because both points are set are still reported handled.
bool sPathfinding_mt::mouseUp(float x, float y)
{
    if (!handleHovered && !dragging)
    {
        placePointAt(x, y);
        return true;
    }
    dragging = false;
    return handleHovered;
}

bool sPathfinding_mt::mouseMove(float x, float y)
{
    if (!dragging)
    {
        hoveredIndex = hitPoint(x, y);
        handleHovered = hoveredIndex >= 0;
        return false;
    }
    // Only indices 0 and 1 exist; a stale hover index is ignored.
    if (hoveredIndex < 0 || hoveredIndex > 1)
        return true;
    sRoutePointMT& p = routePoints[hoveredIndex];
    p.position = cVector2(x, y) + p.grabOffset;
    // Rerouting waits until the cursor is more than 20*scale from where it was last routed.
    if (distance2D(p.lastRouted, cVector2(x, y)) > 20.0f * scale)
    {
        p.lastRouted = cVector2(x, y);
        p.id = nearestId(p.position.x, p.position.y, p.stopNumber);
        if (bothSet())
            search();
        drawIndex = 0;
        selectedLeg = -1;
        firePathMTChanged();
    }
    return true;
}

void sPathfinding_mt::setPoints(std::vector<std::string> v)
{
    // The tool has two points; texts beyond the second are ignored.
    int set = 0;
    for (size_t i = 0; i < v.size() && i < 2; ++i)
    {
        sRoutePointMT& p = routePoints[i];
        // Any non-empty text counts as set, whether or not findPosition resolves it.
        if (!v[i].empty())
        {
            p.id = v[i];
            findPosition(v[i], p.position, p.stopNumber);
            p.lastRouted = p.position;
            p.variants.clear();
            ++set;
        }
        else
        {
            p.id.clear();
            p.variants.clear();
        }
    }
    // Searches and fires only when the first two texts are both non-empty; with one text, point 1
    // keeps its state.
    if (set == 2)
    {
        search();
        firePathMTChanged();
    }
}

void sPathfinding_mt::setPosPoint(std::uint32_t index, cVector2* position)
{
    if (position && index < 2 && !routePoints[index].id.empty())
        *position = cVector2(-routePoints[index].position.x, -routePoints[index].position.y);
}

// Stored unchecked; draw only paints it if it fits the variants.
void sPathfinding_mt::setDrawIndexMT(std::int32_t index)
{
    drawIndex = index;
    selectedLeg = -1;
}

// Turns the host's leg number into an index in legs by adding one for each -3 leg up to it.
// Example: kinds [0, -3, 1, -1] with host index 2: j = 1 raises it to 3, then j = 2 and j = 3
// change nothing, so leg 3 is highlighted. Without a valid variant or leg the raw index stays.
void sPathfinding_mt::setDrawSelectedIndexMT(std::int32_t index)
{
    selectedLeg = index;
    const auto& variants = routePoints[0].variants;
    if (!bothSet() || variants.empty() || drawIndex < 0 || size_t(drawIndex) >= variants.size())
        return;
    const auto& legs = variants[size_t(drawIndex)].legs;
    if (index < 0 || size_t(index) >= legs.size())
        return;
    // The host numbers the legs without the walks between metro stations.
    for (std::int32_t j = 0; j <= selectedLeg && size_t(j) < legs.size(); ++j)
        if (legs[size_t(j)].kind == -3)
            ++selectedLeg;
}

// Writes the stop's negated position like setPosPoint does. It returns true for any valid index,
// even with a null pointer.
bool sPathfinding_mt::setPosStop(std::uint32_t index, cVector2* position)
{
    if (!network || index >= network->stops.size())
        return false;
    if (position)
        *position = cVector2(-network->stops[index]->x, -network->stops[index]->y);
    return true;
}

void sPathfinding_mt::setCaptionMT(std::vector<std::string> captions)
{
    // Needs exactly two captions, start then end; any other count changes nothing.
    if (captions.size() != 2)
        return;
    routePoints[0].caption = captions[0];
    routePoints[1].caption = captions[1];
}

// The half-width w is half the scaled width of the text plus one extra letter, and 0 without a
// font. The left edge sits 30*s or 10*s right of the point depending on wide, and the top 11.5*s
// below it. Example at scale 1 with width 80: x from at.x+10 to at.x+90, y from at.y+11.5 to
// at.y+30.5.
void sPathfinding_mt::drawCaptionBox(cRender& renderer, const cVector2& at, const std::string& text,
                                     bool wide)
{
    const float s = scale;
    const float h = 9.5f * s;
    const std::string measured = text + "Ш";
    const float w = float(captionFont ? captionFont->getTextWidth(measured.c_str()) : 0) * s / 2.0f;
    const float dy = 11.5f * s + h;
    const float dx = (wide ? 30.0f : 10.0f) * s + w;
    renderer.bindTexture(0);
    renderer.fillRect(tooldraw::Rgba(1, 1, 1, 0.8f), at.x + dx - w, at.y + dy - h, at.x + dx + w,
                      at.y + dy + h);
    renderer.frameRect(tooldraw::Rgba(0.25f, 0.25f, 0.25f, 0.5f), 2.0f, at.x + dx - w, at.y + dy - h,
                       at.x + dx + w, at.y + dy + h);
    renderer.drawCaption(at.x + dx, at.y + dy, 0.0f, s, 0.0f, captionFont, captionStyle, text.c_str());
}

void sPathfinding_mt::drawMarker(cRender& renderer, size_t picture, const cVector2& at,
                                 const std::string& caption, bool wide)
{
    // Texture 0 is used when there is no texture list or the picture is out of range.
    const float a = float(std::int32_t(32.0f * scale)), c = float(std::int32_t(10.0f * scale));
    const std::uint32_t texture =
        routeTextures && picture < routeTextures->size() ? (*routeTextures)[picture] : 0u;
    renderer.drawTexturedQuad(tooldraw::Rgba(1, 1, 1, 1), at.x - a, at.y - a + c, at.x + a, at.y + a + c, 0,
                              0, 1, 1, texture);
    renderer.bindTexture(0);
    drawCaptionBox(renderer, at, caption, wide);
}

// Legs of the chosen variant are drawn first, then the markers, with the end marker last.
void sPathfinding_mt::draw(cRender& renderer)
{
    renderer.bindTexture(0);
    const auto& variants = routePoints[0].variants;
    const bool drawn = bothSet() && drawIndex >= 0 && size_t(drawIndex) < variants.size();
    if (drawn)
    {
        const auto& legs = variants[size_t(drawIndex)].legs;
        for (size_t k = 0; k < legs.size(); ++k)
        {
            const cTransportLeg& leg = legs[k];
            if (leg.points.empty())
                continue;
            // A leg without a from or to stop, or of kind -1 or -3, is drawn black as a walk;
            // other legs are blue. The selected leg is red and wider.
            const bool walk = !leg.from || !leg.to || leg.kind == -1 || leg.kind == -3;
            std::uint32_t colour =
                walk ? tooldraw::Rgba(0, 0, 0, 0.65f) : tooldraw::Rgba(0, 0.337f, 0.839f, 0.65f);
            float width = 3.0f;
            if (std::int32_t(k) == selectedLeg)
            {
                colour = tooldraw::Rgba(0.9f, 0.1f, 0.1f, 0.65f);
                width = 5.0f;
            }
            renderer.drawLineStrip(colour, width, &leg.points[0].x, int(leg.points.size()));
        }
    }
    const sRoutePointMT& start = routePoints[0];
    if (!start.id.empty())
    {
        if (drawn)
        {
            const auto& legs = variants[size_t(drawIndex)].legs;
            // A leg's marker sits at its from stop and shows the stop name; without one it uses
            // the start point and its caption.
            auto placeOf = [&](const cTransportLeg& leg, cVector2& at) -> std::string
            {
                if (leg.from)
                {
                    at = cVector2(leg.from->x, leg.from->y);
                    return leg.from->name;
                }
                at = start.position;
                return start.caption;
            };
            // Walking legs after the first are marked with kFoot before any other later leg.
            for (size_t k = 1; k < legs.size(); ++k)
                if (legs[k].kind == -1)
                {
                    cVector2 at;
                    const std::string caption = placeOf(legs[k], at);
                    drawMarker(renderer, kFoot, at, caption, false);
                }
            // Goes from the last leg back to leg 1, giving LaterLegPicture each leg's kind and the
            // kind before it.
            for (size_t k = legs.size(); k-- > 1;)
                if (legs[k].kind != -1)
                {
                    bool wide = false;
                    const size_t picture = LaterLegPicture(legs[k].kind, legs[k - 1].kind, wide);
                    cVector2 at;
                    const std::string caption = placeOf(legs[k], at);
                    drawMarker(renderer, picture, at, caption, wide);
                }
            // The first leg's marker always uses the wide box at the start point, named after its
            // from stop if it has one.
            if (!legs.empty())
                drawMarker(renderer, FirstLegPicture(legs[0].kind), start.position,
                           legs[0].from ? legs[0].from->name : start.caption, true);
        }
        else
            drawMarker(renderer, kPointStart, start.position, start.caption, false);
    }
    if (!routePoints[1].id.empty())
        drawMarker(renderer, kPointEnd, routePoints[1].position, routePoints[1].caption, false);
    renderer.bindTexture(0);
    glLineWidth(1.0f);
}
