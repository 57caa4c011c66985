#pragma once
// The firm cards a page shows, in document order, for printing.
#include "platform/dom/dom.h"

#include <cstdint>
#include <string>
#include <vector>

namespace infopanel
{
struct ShownCard
{
    int32_t firmId = -1;
    std::string addressFilter; // empty for none
    bool operator==(const ShownCard&) const = default;
};

// Divs whose object_type is a collapsed or expanded card and whose inline
// display is not "none"; a card without a valid firm id is skipped.
std::vector<ShownCard> CollectShownCards(dom::IDomDocument* doc);
} // namespace infopanel
