#include "engine/tools/sPathfinding.h"
#include "engine/tools/sPathfinding_mt.h"
#include "engine/tools/sRadius.h"
#include "engine/tools/sRule.h"
#include "engine/tools/sTools.h"

// The concrete tools register here. A kind without a tool leaves the map
// without one (the holder then reports kind -1).
std::unique_ptr<sTools> createTool(int kind, const sToolContext& context)
{
    switch (kind)
    {
    case kToolRuler:
        return std::make_unique<sRule>(context.captionFont, context.captionStyle, context.callbacks);
    case kToolRadius:
        return std::make_unique<sRadius>(context.captionFont, context.captionStyle, context.callbacks);
    case kToolRoadRoute:
        return std::make_unique<sPathfinding>(context);
    case kToolTransportRoute:
        return std::make_unique<sPathfinding_mt>(context);
    default:
        return nullptr;
    }
}
