#include "engine/tools/sTools.h"

// The concrete tools register here. Until a kind has its tool, selecting it
// leaves the map without a tool (the holder then reports kind -1).
std::unique_ptr<sTools> createTool(int kind, const sToolContext& context)
{
    (void)kind;
    (void)context;
    return nullptr;
}
