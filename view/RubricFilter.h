#pragma once
// The rubric catalogue's filter and the lines of its tree, without a window.
// Rubrics are kept by id, so no state points into a rubric list that a
// dataset switch replaces.
#include "core/Records.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace rubrics
{
struct FilterState
{
    std::set<int32_t> shown;        // empty: no filter
    std::set<int32_t> aliasMatches; // kept because their alias matched
    void Clear()
    {
        shown.clear();
        aliasMatches.clear();
    }
};

// Fills the state for a text of two characters or more (shorter texts only
// clear it). True when some rubric matched; then the tree opens fully.
bool MatchRubrics(const std::vector<RubricRecord>& roots, const std::string& text, FilterState& state);

// One item of the tree, in insertion order.
struct TreeLine
{
    int parent = -1;  // index of the parent line, -1 for a root
    int32_t idr = -1; // -1 for an alias line (no rubric behind it)
    std::string text; // the item's text
    std::string html; // HTML of a leaf or an alias line; empty for a group
    int image = 0;    // 0 closed group, 1 rubric
    bool leaf = false;
};

inline constexpr unsigned kLeafColour = 0xCC7814; // COLORREF
std::vector<TreeLine> BuildTreeLines(const std::vector<RubricRecord>& roots, const FilterState& state);

// The rubric with the id anywhere in the tree.
const RubricRecord* FindRubric(const std::vector<RubricRecord>& roots, int32_t idr);
} // namespace rubrics
