/*
 * Turns route lengths and transport variants into the plain-text event payloads of the two route
 * tools. `FormatPathChanged` heads its text with a total from `PathTotalLength`, shown through
 * `TruncatedText`, and then lists every point. `FormatPathMTChanged` lists variant captions.
 */
#include "engine/route/RouteTexts.h"

#include <climits>
#include <cmath>

std::string TruncatedText(float v)
{
    // NaN and values outside the int range are handled before the cast, which would be undefined
    // for them. For example, -3.7 gives "-3".
    if (std::isnan(v))
        return "0";
    if (v >= 2147483647.0f)
        return std::to_string(INT_MAX);
    if (v <= -2147483648.0f)
        return std::to_string(INT_MIN);
    return std::to_string(static_cast<int>(v));
}

float PathTotalLength(const std::vector<sPathPointText>& points)
{
    // The last point's leg length is ignored, and fewer than two points give 0. Legs 10.5, 20.7,
    // 99 sum to 31.2.
    float total = 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        total += points[i].legLength;
    return total;
}

std::string FormatPathChanged(ePathHead head, int index, const std::string& id,
                              const std::vector<sPathPointText>& points)
{
    // The sum is truncated, not the parts: legs 10.6 and 10.6 show as 10 each but total 21.
    const std::string total = TruncatedText(PathTotalLength(points));
    std::string text;
    switch (head)
    {
    case ePathHead::Click:
        text = "{" + id + "}," + total;
        break;
    case ePathHead::Drag:
        text = std::to_string(index) + ",{" + id + "}," + total;
        break;
    case ePathHead::Total:
        text = total;
        break;
    }
    // Example: Click with id A, points {A, 10.5} and {B, 0} gives "{A},10#{A}=10,{B}=0".
    text += "#";
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            text += ",";
        text += "{" + points[i].id + "}=" + TruncatedText(points[i].legLength);
    }
    return text;
}

std::string FormatPathMTChanged(const std::string& startId, const std::string& endId,
                                const std::string& startNumber, const std::string& endNumber,
                                const std::vector<cTransportVariant>* variants)
{
    std::string text = "{" + startId + "},{" + endId + "}," + startNumber + "," + endNumber + "#";
    // Without variants the text ends right after "#".
    if (!variants)
        return text;
    for (size_t v = 0; v < variants->size(); ++v)
    {
        if (v > 0)
            text += "|";
        bool first = true;
        for (const cTransportLeg& leg : (*variants)[v].legs)
        {
            // Skipped legs add no "$", but a variant made only of kind -3 legs leaves an empty
            // field between "|" separators.
            if (leg.kind == -3)
                continue;
            if (!first)
                text += "$";
            text += leg.caption;
            first = false;
        }
    }
    return text;
}
