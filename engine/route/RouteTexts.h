#pragma once
// Event texts of the two route tools, built without any locale: the host
// parses them into its route page.
#include <string>
#include <vector>

#include "engine/route/cGraph.h"

// One route point as the road route tool reports it: its id (empty for an
// unset point) and the length of its leg to the next point with an id.
struct sPathPointText
{
    std::string id;
    float legLength = 0.0f;
};

enum class ePathHead
{
    Click, // "{" id "}," total
    Drag,  // index "," "{" id "}," total
    Total  // total
};

// Whole-number text of a length, truncated toward zero.
std::string TruncatedText(float v);
// Sum of the leg lengths of every point but the last, as float32.
float PathTotalLength(const std::vector<sPathPointText>& points);
// "PathChanged": head "#" {id}=len,{id}=len,...
std::string FormatPathChanged(ePathHead head, int index, const std::string& id,
                              const std::vector<sPathPointText>& points);
// "PathMTChanged": {start},{end},startNumber,endNumber#variants, with the
// legs of each variant joined by "$" (walks between metro stations left out)
// and the variants joined by "|". variants is null unless both points are set.
std::string FormatPathMTChanged(const std::string& startId, const std::string& endId,
                                const std::string& startNumber, const std::string& endNumber,
                                const std::vector<cTransportVariant>* variants);
