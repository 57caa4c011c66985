#pragma once
// Drawing helpers shared by the concrete tools: point marks and the boxed
// measurement label of the ruler and the radius tool.
#include <string>
#include <vector>

#include "engine/cTypes.h"

class cRender;
class sTools;

namespace tooldraw
{
// Packs a colour given as 0..1 floats.
std::uint32_t Rgba(float r, float g, float b, float a);
// GL points of the given size, smoothed (round) or square.
void Points(cRender& renderer, const std::vector<cVector2>& points, float size, std::uint32_t colour,
            bool smooth);
// A label box and its text below a point, as the ruler and the radius tool draw them.
void MeasureLabel(cRender& renderer, const sTools& tool, const cVector2& at, const std::string& text);
} // namespace tooldraw
