/*
 * Immediate-mode GL helpers that the tools call from draw; Points and MeasureLabel bind texture 0
 * before they draw.
 */
#include "engine/tools/sToolDraw.h"

#include <GL/gl.h>

#include "engine/cRender.h"
#include "engine/tools/sTools.h"

namespace tooldraw
{
std::uint32_t Rgba(float r, float g, float b, float a)
{
    // Rounds to nearest, so 0.5 becomes 128.
    auto c = [](float v) { return int(v * 255.0f + 0.5f); };
    return PackColor(c(r), c(g), c(b), c(a));
}

void Points(cRender& renderer, const std::vector<cVector2>& points, float size, std::uint32_t colour,
            bool smooth)
{
    if (points.empty())
        return;
    renderer.bindTexture(0);
    renderer.setColor(colour);
    if (smooth)
        glEnable(GL_POINT_SMOOTH);
    glPointSize(size);
    glBegin(GL_POINTS);
    for (const cVector2& p : points)
        glVertex2f(p.x, p.y);
    glEnd();
    // Point size and smoothing are put back so that later GL drawing is unaffected.
    glPointSize(1.0f);
    if (smooth)
        glDisable(GL_POINT_SMOOTH);
}

void MeasureLabel(cRender& renderer, const sTools& tool, const cVector2& at, const std::string& text)
{
    const float s = tool.scale;
    // The width comes from text.size(), i.e. bytes: six bytes at scale 1 and pointSize 10 give a
    // box from x-30 to x+30 and from at.y+5 to at.y+21, with the caption at at.y+13.
    const float halfW = float(text.size()) * 5.0f * s;
    const float halfH = 8.0f * s;
    const float cy = at.y + tool.pointSize * s / 2.0f + halfH;
    renderer.bindTexture(0);
    renderer.fillRect(Rgba(1, 1, 1, 0.8f), at.x - halfW, cy - halfH, at.x + halfW, cy + halfH);
    renderer.frameRect(Rgba(0.25f, 0.25f, 0.25f, 0.5f), 2.0f, at.x - halfW, cy - halfH, at.x + halfW,
                       cy + halfH);
    renderer.drawCaption(at.x, at.y + (tool.pointSize + 3.0f) * s, 0.0f, s, 0.0f, tool.captionFont,
                         tool.captionStyle, text.c_str());
}
} // namespace tooldraw
