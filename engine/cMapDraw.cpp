// Drawing of a map: geometry with culling and levels of detail, selection,
// labels, stop icons and the colour-pick pass.
#include "engine/cFont.h"
#include "engine/cMap.h"
#include "engine/cMapNetwork.h"

#include <GL/gl.h>

#include <cmath>

namespace
{
struct DrawCtx
{
    cRender& r;
    const cFrustum& f;
    cLayer& layer;
    int lod;
    float zoom;
    std::vector<cMapNode*>* released;
    bool opaqueTexture = true;              // the layer's texture leaves full alpha full
    std::atomic<bool>* requested = nullptr; // set when a node is requested
    std::uint64_t* culled = nullptr;        // counts the primitives left out
};

// The primitives of idx (n vertices each) that can reach the window, in their
// order; null when every one can (draw idx as it is). A node wholly inside the
// view is not looked at.
const std::vector<std::uint32_t>* ReachingWindow(DrawCtx& c, const cGeometry& g,
                                                 const std::vector<std::uint32_t>& idx, int n,
                                                 float lineWidth, bool inside)
{
    // A node already known to lie wholly inside the view skips the per-primitive test, as does
    // every node when the cMap::offscreenPrimitivesCulled switch is off; either way the caller
    // draws the full index list.
    if (inside || !cMap::offscreenPrimitivesCulled)
        return nullptr;
    // This buffer is reused by every call on the thread, so the returned pointer holds only until
    // the next call. DrawLines therefore selects once and draws both of its passes from the same
    // result.
    thread_local std::vector<std::uint32_t> kept;
    // The 2D vertices win whenever present, as in VertexPointer, so the selection is tested
    // against the same array that is bound for drawing; the vertex count is the float count
    // divided by 2 or 3.
    const bool flat = !g.vertices2D.empty();
    const bool some = c.r.getWindowCull().select(
        flat ? g.vertices2D.data() : g.vertices3D.data(), flat ? 2 : 3,
        flat ? g.vertices2D.size() / 2 : g.vertices3D.size() / 3, idx, n, lineWidth, kept);
    // When select reports false, the whole list is drawn and nothing is added to the culled count.
    if (!some)
        return nullptr;
    // Counts whole primitives, not indices. For example, 300 triangle indices with 180 kept adds
    // (300 - 180) / 3 = 40.
    if (c.culled)
        *c.culled += (idx.size() - kept.size()) / std::size_t(n);
    return &kept;
}

// A non-null part that is empty draws nothing, which happens when every primitive was culled. A
// null part draws the whole list.
void DrawIndexed(GLenum mode, const std::vector<std::uint32_t>& all, const std::vector<std::uint32_t>* part)
{
    const std::vector<std::uint32_t>& idx = part ? *part : all;
    if (!idx.empty())
        glDrawElements(mode, GLsizei(idx.size()), GL_UNSIGNED_INT, idx.data());
}

// inside is in and out: DrawNode takes it by value and passes it here by reference. Once a node's
// box is wholly inside, its subtree is accepted without box tests, while its siblings are still
// tested.
bool Visible(const cFrustum& f, const cMapNode& n, bool& inside)
{
    if (inside)
        return true;
    if (f.containsBox(n.box))
    {
        inside = true;
        return true;
    }
    return f.intersectsBox(n.box);
}

// A Loaded node with empty geometry counts as not ready, so no pointers are bound and nothing is
// drawn for it.
bool Ready(const cMapNode& n)
{
    return n.state.load(std::memory_order_acquire) == cMapNode::Loaded && !n.geometry->empty();
}

void VertexPointer(const cGeometry& g)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    if (!g.vertices2D.empty())
        glVertexPointer(2, GL_FLOAT, 0, g.vertices2D.data());
    else
        glVertexPointer(3, GL_FLOAT, 0, g.vertices3D.data());
}

// Colours are read as four unsigned bytes per vertex, in the same packed 32-bit form that
// MainColorsOpaque checks through its top byte.
void ColorPointer(const std::vector<std::uint32_t>& colors)
{
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
}

// When on is false, or the geometry has no texture coordinates, the array is switched off, so a
// previous draw's coordinates are never reused.
void TexPointer(const cGeometry& g, bool on)
{
    if (on && !g.texCoords.empty())
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, g.texCoords.data());
    }
    else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Called after each draw so the next draw starts with no client array enabled.
void ClientOff()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// No texture means texturing off. GL already treats the incomplete default
// texture as texturing disabled, so the pixels are the same, but the software
// rasterizer still runs its texture stage for every fragment.
void UseTexture(cRender& r, std::uint32_t texture)
{
    // The texture is bound before the enable state is decided. So texture 0 is bound even when
    // texturing stays on, which happens when cMap::texturingOffWithoutTexture is false.
    r.bindTexture(texture);
    if (texture || !cMap::texturingOffWithoutTexture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

void DrawRange(GLenum mode, const std::vector<std::uint32_t>& idx, std::uint32_t start, std::uint32_t end)
{
    // Ranges that are empty, reversed, or past the end of the index list are skipped without
    // drawing. For example, start 6 and end 12 on triangles draws 6 indices, which is two
    // triangles.
    if (end > start && end <= idx.size())
        glDrawElements(mode, GLsizei(end - start), GL_UNSIGNED_INT, idx.data() + start);
}

bool MainColorsOpaque(const cGeometry& g)
{
    // g.mainOpaque caches a three-way answer on the const geometry: below zero means not yet
    // known, 1 means every main colour has alpha 255, and 0 means one does not. The scan runs once
    // per geometry, and an empty colour list counts as opaque.
    if (g.mainOpaque < 0)
    {
        g.mainOpaque = 1;
        for (std::uint32_t color : g.mainColors)
            if ((color >> 24) != 255)
            {
                g.mainOpaque = 0;
                break;
            }
    }
    return g.mainOpaque == 1;
}

void DrawAreas(DrawCtx& c, const cGeometry& g, bool inside)
{
    const cIndexSet& set = g.lods[std::size_t(c.lod)];
    VertexPointer(g);
    UseTexture(c.r, c.layer.texture);
    if (!set.triangles.empty())
    {
        // Only the fills use the polygon offset; the outlines drawn afterwards do not.
        glEnable(GL_POLYGON_OFFSET_FILL);
        ColorPointer(g.mainColors);
        TexPointer(g, true);
        // Blending a fragment of full alpha gives the fragment: without it the
        // rasterizer neither reads the frame nor keeps what the fill covers.
        const bool unblended = cMap::opaqueFillsAndSelectionSkip && c.opaqueTexture && MainColorsOpaque(g) &&
                               glIsEnabled(GL_BLEND);
        // Blending is switched off only if it was on, and it is switched back on right after the
        // draw, so later layers and the selection pass see the same blend state.
        if (unblended)
            glDisable(GL_BLEND);
        DrawIndexed(GL_TRIANGLES, set.triangles, ReachingWindow(c, g, set.triangles, 3, 0.f, inside));
        if (unblended)
            glEnable(GL_BLEND);
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Outlines are always untextured, whatever the layer's texture.
    UseTexture(c.r, 0);
    if (!set.lines.empty())
    {
        TexPointer(g, false);
        glLineWidth(c.layer.outlineWidth);
        ColorPointer(g.secondColors);
        // The outline width is passed as the culling margin so wide lines near the window edge are
        // not dropped.
        DrawIndexed(GL_LINES, set.lines, ReachingWindow(c, g, set.lines, 2, c.layer.outlineWidth, inside));
    }
    ClientOff();
}

void DrawLines(DrawCtx& c, const cGeometry& g, bool inside)
{
    const cIndexSet& set = g.lods[std::size_t(c.lod)];
    // This path needs 2D vertices. Geometry that has only 3D vertices draws no lines here.
    if (g.vertices2D.empty() || set.lines.empty())
        return;
    // The joined list is built lazily, once per index set, and cached in the set. Turning the
    // switch off falls back to set.lines; turning it back on reuses the cache.
    if (cMap::straightRunsJoined && !set.linesJoined)
    {
        set.joinedLines = joinStraightRuns(g, set.lines);
        set.linesJoined = true;
    }
    const std::vector<std::uint32_t>& lines = cMap::straightRunsJoined ? set.joinedLines : set.lines;
    // One selection for both: the casing is the wider.
    const std::vector<std::uint32_t>* part =
        ReachingWindow(c, g, lines, 2, c.layer.lineWidth + c.layer.outlineWidth, inside);
    // The casing is drawn first, wider, untextured and in the second colours. The textured main
    // line is then drawn over it, narrower and in the main colours. Reversing the order would hide
    // the main line under the casing.
    VertexPointer(g);
    TexPointer(g, true);
    UseTexture(c.r, 0);
    glLineWidth(c.layer.lineWidth + c.layer.outlineWidth);
    ColorPointer(g.secondColors);
    DrawIndexed(GL_LINES, lines, part);
    UseTexture(c.r, c.layer.texture);
    glLineWidth(c.layer.lineWidth);
    ColorPointer(g.mainColors);
    DrawIndexed(GL_LINES, lines, part);
    ClientOff();
}

void DrawIcons(DrawCtx& c, const cMapNode& n, bool pick, std::vector<cMapObject*>* pickList)
{
    if (n.objects.empty())
        return;
    // Window height is used to flip the screen row. For example, with h 600 and sy 100, Y is 500.
    const int h = c.r.getHeight();
    // One array of quads for the node: x, y, s, t and a colour per vertex.
    thread_local std::vector<float> xyst;
    // These buffers are reused across calls on the thread and cleared first, so each call holds
    // only this node's quads.
    thread_local std::vector<std::uint32_t> colors;
    xyst.clear();
    colors.clear();
    const float hw = c.layer.iconWidth / 2.f, hh = c.layer.iconHeight / 2.f;
    for (cMapObject* o : n.objects)
    {
        int sx, sy;
        c.r.worldToScreen(o->center.x, o->center.y, 0, sx, sy);
        const float Y = float(h - sy);
        std::uint32_t color;
        if (pick)
        {
            // Pick ids are 1-based positions in pickList, packed low byte first into red, green
            // and blue. Id 0 stays free for background. For example, the 300th object gets red 44,
            // green 1, blue 0.
            pickList->push_back(o);
            const std::uint32_t id = std::uint32_t(pickList->size());
            color = PackColor(id & 255, (id >> 8) & 255, (id >> 16) & 255, 255);
        }
        else
            color = o->selected ? PackColor(255, 0, 0, 255) : 0xFFFFFFFFu;
        // There are four vertices per object, each stored as x, y, s, t. The texture runs from 0
        // to 1 across the quad.
        const float q[16] = {sx - hw, Y - hh, 0, 0, sx + hw, Y - hh, 1, 0,
                             sx + hw, Y + hh, 1, 1, sx - hw, Y + hh, 0, 1};
        xyst.insert(xyst.end(), q, q + 16);
        colors.insert(colors.end(), 4, color);
    }
    c.r.begin2D(false);
    // The pick pass binds no texture and sends no texture coordinates, so each quad carries only
    // its id colour.
    if (!pick)
        UseTexture(c.r, c.layer.texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), xyst.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
    if (!pick)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), xyst.data() + 2);
    }
    // Vertex count is the float count divided by the four floats per vertex.
    glDrawArrays(GL_QUADS, 0, GLsizei(xyst.size() / 4));
    ClientOff();
    c.r.end2D();
}

void DrawNode(DrawCtx& c, cMapNode& n, bool inside)
{
    if (!Visible(c.f, n, inside))
    {
        // Only a Loaded node moves to Released and is queued. The compare-exchange queues it at
        // most once per load, and it leaves a node in any other state untouched. An invisible node
        // returns before its children, so they are neither drawn nor released here.
        int expected = cMapNode::Loaded;
        if (n.state.compare_exchange_strong(expected, cMapNode::Released))
            c.released->push_back(&n);
        return;
    }
    int expected = cMapNode::NotRequested;
    // The flag is raised only by the call that wins the move from NotRequested to Requested.
    if (n.state.compare_exchange_strong(expected, cMapNode::Requested) && c.requested)
        c.requested->store(true, std::memory_order_release);
    if (Ready(n))
    {
        if (c.layer.kind == 2 || c.layer.kind == 4)
            DrawAreas(c, *n.geometry, inside);
        else if (c.layer.kind == 0 || c.layer.kind == 1)
            DrawLines(c, *n.geometry, inside);
    }
    // Icons come from n.objects and do not wait for the node's geometry to be ready.
    if (c.layer.kind == 3)
        DrawIcons(c, n, false, nullptr);
    for (auto& ch : n.children)
        DrawNode(c, *ch, inside);
}

void DrawSelectionNode(DrawCtx& c, cMapNode& n, bool inside)
{
    if (!Visible(c.f, n, inside))
        return;
    if (Ready(n) && c.layer.kind != 3)
    {
        const cGeometry& g = *n.geometry;
        const cIndexSet& set = g.lods[std::size_t(c.lod)];
        // Pointers are bound only if at least one object in the node is selected.
        bool any = false;
        for (cMapObject* o : n.objects)
            any = any || o->selected;
        if (any)
        {
            VertexPointer(g);
            const std::uint32_t red = PackColor(255, 0, 0, 255);
            for (cMapObject* o : n.objects)
            {
                // An object whose lod ranges do not reach this lod is skipped.
                if (!o->selected || std::size_t(c.lod) >= o->lods.size())
                    continue;
                const cLodRange& lr = o->lods[std::size_t(c.lod)];
                // Kind 4: the object's triangles are drawn in flat red with the layer texture,
                // then its outline in the second colours. The colour array is off during the fill
                // so setColor applies.
                if (c.layer.kind == 4)
                {
                    glDisableClientState(GL_COLOR_ARRAY);
                    glEnable(GL_POLYGON_OFFSET_FILL);
                    UseTexture(c.r, c.layer.texture);
                    TexPointer(g, true);
                    c.r.setColor(red);
                    DrawRange(GL_TRIANGLES, set.triangles, lr.triStart, lr.triEnd);
                    glDisable(GL_POLYGON_OFFSET_FILL);
                    UseTexture(c.r, 0);
                    TexPointer(g, false);
                    glLineWidth(c.layer.outlineWidth);
                    ColorPointer(g.secondColors);
                    DrawRange(GL_LINES, set.lines, lr.lineStart, lr.lineEnd);
                    // The colour array is switched off again so the next object's setColor is not
                    // overridden by the array.
                    glDisableClientState(GL_COLOR_ARRAY);
                }
                else if (c.layer.kind == 2)
                {
                    glDisableClientState(GL_COLOR_ARRAY);
                    UseTexture(c.r, 0);
                    glLineWidth(c.layer.outlineWidth);
                    c.r.setColor(red);
                    DrawRange(GL_LINES, set.lines, lr.lineStart, lr.lineEnd);
                }
                else
                {
                    UseTexture(c.r, 0);
                    glLineWidth(c.layer.lineWidth + c.layer.outlineWidth);
                    ColorPointer(g.secondColors);
                    DrawRange(GL_LINES, set.lines, lr.lineStart, lr.lineEnd);
                    glDisableClientState(GL_COLOR_ARRAY);
                    UseTexture(c.r, c.layer.texture);
                    glLineWidth(c.layer.lineWidth);
                    c.r.setColor(red);
                    DrawRange(GL_LINES, set.lines, lr.lineStart, lr.lineEnd);
                }
            }
            ClientOff();
        }
    }
    for (auto& ch : n.children)
        DrawSelectionNode(c, *ch, inside);
}

void DrawPickNode(DrawCtx& c, cMapNode& n, bool inside, std::vector<cMapObject*>& list)
{
    if (!Visible(c.f, n, inside))
        return;
    if (c.layer.kind == 3)
        DrawIcons(c, n, true, &list);
    else if (Ready(n))
    {
        const cGeometry& g = *n.geometry;
        const cIndexSet& set = g.lods[std::size_t(c.lod)];
        // With the colour array off, each object is drawn in its single id colour set by setColor.
        glDisableClientState(GL_COLOR_ARRAY);
        VertexPointer(g);
        for (cMapObject* o : n.objects)
        {
            // Every object gets an id, even one skipped below for lacking this lod, so an id minus
            // one always indexes list.
            list.push_back(o);
            const std::uint32_t id = std::uint32_t(list.size());
            c.r.setColor(PackColor(id & 255, (id >> 8) & 255, (id >> 16) & 255, 255));
            if (std::size_t(c.lod) >= o->lods.size())
                continue;
            const cLodRange& lr = o->lods[std::size_t(c.lod)];
            if (c.layer.kind == 2 || c.layer.kind == 4)
                DrawRange(GL_TRIANGLES, set.triangles, lr.triStart, lr.triEnd);
            else
                DrawRange(GL_LINES, set.lines, lr.lineStart, lr.lineEnd);
        }
        ClientOff();
    }
    for (auto& ch : n.children)
        DrawPickNode(c, *ch, inside, list);
}

struct LabelCtx
{
    cRender& r;
    const cFrustum& f;
    cLayer& layer;
    float zoom;
    cFont* font;
    const cLabelStyle* style;
    cLabelGrid& grid;
};

void DrawLabelsNode(LabelCtx& c, cMapNode& n, bool inside)
{
    if (!Visible(c.f, n, inside))
        return;
    // Labels need only the Loaded state, not non-empty geometry.
    if (n.state.load(std::memory_order_acquire) == cMapNode::Loaded)
        for (cMapObject* o : n.objects)
        {
            if (o->name.empty() || o->anchors.empty())
                continue;
            const int len = int(o->name.size());
            const int K = c.layer.kind;
            if (K == 2)
            {
                // Kind 2 labels only the first anchor of the first anchor list, at the object's
                // label height.
                if (o->anchors[0].empty())
                    continue;
                const cLabelAnchor& a = o->anchors[0][0];
                if (c.f.containsPoint(a.x, a.y, o->labelHeight))
                    c.r.drawLabel3D(a.x, a.y, o->labelHeight, 0, c.font, c.style, o->name.c_str(), len, false,
                                    c.grid);
            }
            else if (K == 3)
            {
                // The label sits above the icon by half the icon height plus half the font size,
                // scaled by zoom into map units. For example, an icon height of 16, a font size of
                // 12 and zoom 2 give (8 + 6) * 2 = 28.
                if (c.f.containsPoint(o->center.x, o->center.y, 0))
                    c.r.drawLabel3D(o->center.x,
                                    o->center.y +
                                        float(c.layer.iconHeight / 2 + c.font->getSize() / 2) * c.zoom,
                                    0, 0, c.font, c.style, o->name.c_str(), len, false, c.grid);
            }
            else
            {
                const int k = labelOctave(c.zoom);
                // anchors is indexed by octave. An object without a list for this octave gets no
                // label at this zoom.
                if (k >= int(o->anchors.size()))
                    continue;
                const float w = float(c.font->getTextWidth(o->name.c_str()));
                for (const cLabelAnchor& a : o->anchors[std::size_t(k)])
                {
                    // This is break, not continue: the first anchor too short for the text ends
                    // the object's labels, so the order of the anchor list decides which anchors
                    // are ever tried.
                    if (!anchorFits(a.freeLength, w, c.zoom))
                        break;
                    if (c.f.containsPoint(a.x, a.y, 0))
                        c.r.drawLabel3D(a.x, a.y, o->labelHeight, a.angle, c.font, c.style, o->name.c_str(),
                                        len, false, c.grid);
                }
            }
        }
    for (auto& ch : n.children)
        DrawLabelsNode(c, *ch, inside);
}
} // namespace

bool cMap::texturingOffWithoutTexture = true;
bool cMap::offscreenPrimitivesCulled = true;
bool cMap::straightRunsJoined = true;

std::vector<std::uint32_t> joinStraightRuns(const cGeometry& g, const std::vector<std::uint32_t>& lines)
{
    // How far a joined point may lie off its run's line, in map units (metres).
    constexpr float kOff = 0.01f;
    const std::vector<float>& v = g.vertices2D;
    const std::size_t n = v.size() / 2;
    // Points are joined only when their main colour, second colour and texture coordinates match.
    // Otherwise dropping the middle vertex would change how the attributes vary along the line.
    auto same = [&](std::uint32_t a, std::uint32_t b)
    {
        return g.mainColors[a] == g.mainColors[b] && g.secondColors[a] == g.secondColors[b] &&
               (g.texCoords.empty() || (g.texCoords[2 * a] == g.texCoords[2 * b] &&
                                        g.texCoords[2 * a + 1] == g.texCoords[2 * b + 1]));
    };
    std::vector<std::uint32_t> out;
    out.reserve(lines.size());
    // A trailing unpaired index is ignored.
    for (std::size_t i = 0; i + 1 < lines.size();)
    {
        const std::uint32_t a = lines[i];
        std::uint32_t end = lines[i + 1];
        i += 2;
        // A pair with an index out of range, or with attribute arrays shorter than the vertex
        // count, is copied unchanged.
        if (a < n && end < n && g.mainColors.size() >= n && g.secondColors.size() >= n &&
            (g.texCoords.empty() || g.texCoords.size() >= 2 * n))
        {
            // The run's line: through a along its first segment.
            const float ax = v[2 * a], ay = v[2 * a + 1];
            const float dx = v[2 * end] - ax, dy = v[2 * end + 1] - ay;
            const float len = std::sqrt(dx * dx + dy * dy);
            // along starts at the first segment's length, so the run can only be extended by
            // points that lie strictly farther along the first segment's direction.
            float along = len;
            // A zero-length first segment never joins, and the next pair must start exactly at the
            // current end.
            while (len > 0 && same(a, end) && i + 1 < lines.size() && lines[i] == end && lines[i + 1] < n &&
                   same(a, lines[i + 1]))
            {
                const std::uint32_t next = lines[i + 1];
                const float px = v[2 * next] - ax, py = v[2 * next + 1] - ay;
                // onward is the projection of next onto the first segment's direction, and the
                // test below uses the perpendicular distance, which is the cross product over len.
                // For example, with a at (0,0), end at (10,0) and next at (20,0.005), onward is 20
                // and the offset is 0.005, so the run extends. A next of (5,0) goes backwards and
                // stops it.
                const float onward = (px * dx + py * dy) / len;
                // Distance is always measured from the first segment's line, not from the latest
                // segment, so gentle curves stop joining once they drift beyond kOff.
                if (std::fabs(px * dy - py * dx) / len > kOff || !(onward > along))
                    break;
                along = onward;
                end = next;
                i += 2;
            }
        }
        out.push_back(a);
        out.push_back(end);
    }
    return out;
}
bool cMap::opaqueFillsAndSelectionSkip = true;

int labelOctave(float zoom)
{
    // Counts how many times zoom / 2 can be halved while still at least 1. For example, zoom 5
    // gives 2.5 and 1.25, so k is 2; any zoom below 2 gives 0.
    int k = 0;
    for (float z = zoom / 2; z >= 1.f; z /= 2)
        ++k;
    return k;
}

bool anchorFits(float freeLength, float textWidth, float zoom)
{
    // Written as not-less-than, so a NaN free length counts as fitting. For example, text width 20
    // at zoom 2 needs a free length of at least 21 * 2 * 8 / 21 = 16.
    return !(freeLength < (textWidth + 1) * zoom * 8.f / 21.f);
}

void cMap::drawGeometry(cRender& r, float zoom)
{
    const int level = getZoomLevel(zoom);
    // Pass 0 draws the geometry of every layer and pass 1 the selection of every layer, so the
    // selection is drawn over all layers' geometry.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& lp : layers)
        {
            cLayer& l = *lp;
            if (std::size_t(level) >= l.levelStyles.size() || !l.root)
                continue;
            const int lod = l.levelStyles[std::size_t(level)].lod;
            if (lod < 0 || lod >= l.lodCount)
                continue;
            r.setDepthTest(l.is3D);
            // Depth testing is already set before this skip.
            if (pass == 1 && !hasSelection && opaqueFillsAndSelectionSkip)
                continue; // nothing to draw in this pass: no walk over the objects
            // For example, a texture scale of 4 at zoom 2 becomes 2 when the scale follows zoom.
            const float s = l.textureScalesWithZoom ? l.textureScale / zoom : l.textureScale;
            r.setTextureScale(s, s);
            DrawCtx c{r,
                      r.getFrustum(),
                      l,
                      lod,
                      zoom,
                      &releasedNodes,
                      textures.isOpaque(l.texture),
                      &requestsPending,
                      &culledPrimitives};
            if (pass == 0)
                DrawNode(c, *l.root, false);
            else
                DrawSelectionNode(c, *l.root, false);
            r.resetTextureMatrix();
        }
    // UseTexture can leave texturing disabled, so it is switched back on here, and depth testing
    // is switched off for the overlay and later drawing.
    glEnable(GL_TEXTURE_2D);
    r.setDepthTest(false);
}

void cMap::drawOverlay(cRender& r, cLabelGrid& grid, float zoom)
{
    const int level = getZoomLevel(zoom);
    r.setDepthTest(false);
    r.begin2D(false);
    // Stops first, taking their place in the label grid, so that the labels of
    // the layers go around their icons and the metro names instead of under them.
    if (zoom <= 10.0f)
    {
        const int h = r.getHeight();
        cFont* metroFont = r.getFont(1);
        for (const auto& sp : network.stops)
        {
            const cStop& s = *sp;
            if (!r.getFrustum().containsPoint(s.x, s.y, 0))
                continue;
            const bool metro = s.type == network.metroStopType;
            int sx, sy;
            r.worldToScreen(s.x, s.y, 0, sx, sy);
            const float Y = float(h - sy);
            const float hs = metro ? 16.f : 8.f;
            // The metro name needs font 1 and at least one label style, since it is drawn with
            // labelStyles[0].
            if (metro && metroFont && !labelStyles.empty())
            {
                const float ly = float(h) - (float(sy) + metroFont->getSize() / 2 + 13);
                const int hw = metroFont->getTextWidth(s.name.c_str()) / 2;
                const int hh = int(metroFont->getSize() * 0.75f);
                grid.testAndMark(sx - hw, int(ly) - hh, sx + hw, int(ly) + hh);
                r.drawLabel(float(sx), ly, 0, metroFont, &labelStyles[0], s.name.c_str(), int(s.name.size()));
            }
            if (metro && zoom <= 3.0f)
            {
                grid.testAndMark(int(sx - hs), int(Y - hs), int(sx + hs), int(Y + hs));
                r.drawTexturedQuad(0xFFFFFFFFu, sx - hs, Y - hs, sx + hs, Y + hs, 0, 0, 1, 1,
                                   s.selected ? s.selectedLineIcon : s.lineIcon);
            }
            else if (zoom <= 3.0f || metro)
            {
                grid.testAndMark(int(sx - hs), int(Y - hs), int(sx + hs), int(Y + hs));
                r.drawTexturedQuad(0xFFFFFFFFu, sx - hs, Y - hs, sx + hs, Y + hs, 0, 0, 1, 1,
                                   s.selected ? s.selectedIcon : s.icon);
            }
        }
    }
    for (auto& lp : layers)
    {
        cLayer& l = *lp;
        if (std::size_t(level) >= l.levelStyles.size() || !l.root)
            continue;
        const int ls = l.levelStyles[std::size_t(level)].labelStyle;
        // A layer whose style index, font index or font is missing draws no labels.
        if (ls < 0 || std::size_t(ls) >= labelStyles.size())
            continue;
        const cLabelStyle& style = labelStyles[std::size_t(ls)];
        if (style.fontIndex >= fonts.size() || !fonts[style.fontIndex])
            continue;
        LabelCtx c{r, r.getFrustum(), l, zoom, fonts[style.fontIndex], &style, grid};
        DrawLabelsNode(c, *l.root, false);
    }
    r.end2D();
}

std::string cMap::drawPick(cRender& r, int x, int y, float zoom)
{
    {
        const int h = r.getHeight();
        // Stops are tested in screen space before any colour is drawn, using the same zoom rule
        // and half-sizes as drawOverlay. The first stop hit in network order wins, and the bounds
        // are strict, so a stop at sx 100 with half-size 8 takes x from 93 to 107.
        for (const auto& sp : network.stops)
        {
            const cStop& s = *sp;
            const bool metro = s.type == network.metroStopType;
            if (!(zoom <= 3.0f || (zoom <= 10.0f && metro)))
                continue;
            if (!r.getFrustum().containsPoint(s.x, s.y, 0))
                continue;
            int sx, sy;
            r.worldToScreen(s.x, s.y, 0, sx, sy);
            // y is compared against the flipped row, so the caller's y must be in the same
            // orientation as Y.
            const int Y = h - sy;
            const int hs = metro ? 16 : 8;
            if (sx - hs < x && x < sx + hs && Y - hs < y && y < Y + hs)
                return s.key;
        }
    }
    std::vector<cMapObject*> list;
    const int level = getZoomLevel(zoom);
    for (auto& lp : layers)
    {
        cLayer& l = *lp;
        if (std::size_t(level) >= l.levelStyles.size() || !l.root)
            continue;
        const int lod = l.levelStyles[std::size_t(level)].lod;
        if (lod < 0 || lod >= l.lodCount)
            continue;
        r.setDepthTest(l.is3D);
        // requested and culled stay null, so a pick walk neither raises the request flag nor adds
        // to the culled count.
        DrawCtx c{r, r.getFrustum(), l, lod, zoom, &releasedNodes};
        DrawPickNode(c, *l.root, false, list);
    }
    r.setDepthTest(false);
    const std::uint32_t id = r.readPixelColor(x, y);
    // Id 0 reads as no object, and the unsigned subtraction rejects any colour past the end of the
    // list.
    if (id != 0 && id - 1 < list.size())
        return list[id - 1]->id.str();
    return std::string();
}
