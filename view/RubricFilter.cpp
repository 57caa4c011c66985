/*
 * Filters the rubric tree by a text and flattens it into the lines the tree control shows.
 * MatchRubrics fills a FilterState with the ids of every rubric that matches by name or alias,
 * together with all its descendants and all its ancestors. BuildTreeLines then walks the same
 * roots in order and emits only rubrics whose id is in shown, or every rubric when shown is empty.
 * Each recursion stops near kMaxDepth levels, so deeper rubrics are neither matched, listed nor
 * found.
 */
#include "view/RubricFilter.h"

#include "platform/base/cp1251.h"

namespace rubrics
{
namespace
{
constexpr int kMaxDepth = 256;

bool Contains(const std::string& haystack, const std::string& lowerNeedle)
{
    // The caller has already lower-cased the needle, so only the haystack is lowered here.
    return cp1251::Lower(haystack).find(lowerNeedle) != std::string::npos;
}

void AddSubtree(const RubricRecord& r, FilterState& state, int depth)
{
    state.shown.insert(r.idr);
    if (depth < kMaxDepth)
        for (const RubricRecord& c : r.children)
            AddSubtree(c, state, depth + 1);
}

bool Match(const RubricRecord& r, const std::string& text, bool ancestorMatched, FilterState& state,
           int depth)
{
    // Under a matched rubric the whole subtree is shown without testing names, and no alias match
    // is recorded there.
    if (ancestorMatched)
    {
        AddSubtree(r, state, depth);
        return true;
    }
    bool matched = Contains(r.name, text);
    if (!matched && !r.alias.empty() && Contains(r.alias, text))
    {
        matched = true;
        state.aliasMatches.insert(r.idr);
    }
    // below stays second in the OR so every child is still visited after one has matched.
    // Otherwise the remaining children would be skipped and would not be added to the state.
    bool below = false;
    if (depth < kMaxDepth)
        for (const RubricRecord& c : r.children)
            below = Match(c, text, matched, state, depth + 1) || below;
    if (matched || below)
        state.shown.insert(r.idr);
    return matched || below;
}

void Insert(const RubricRecord& r, int parent, const FilterState& state, std::vector<TreeLine>& out,
            int depth)
{
    // An empty shown set means no filter, so every rubric is listed.
    if (!state.shown.empty() && !state.shown.count(r.idr))
        return;
    TreeLine line;
    line.parent = parent;
    line.idr = r.idr;
    line.text = r.name;
    line.leaf = r.children.empty();
    line.image = line.leaf ? 1 : 0;
    if (line.leaf)
        line.html = "<a href=\"\">" + r.name + "</a>";
    // self is the index this line gets in out, and it is passed to the children as their parent.
    const int self = static_cast<int>(out.size());
    out.push_back(std::move(line));
    if (r.children.empty())
    {
        // The alias line follows its leaf under the leaf's own parent, with idr and image both -1.
        // It appears only when the leaf was kept for its alias.
        if (!r.alias.empty() && state.aliasMatches.count(r.idr))
        {
            TreeLine alias;
            alias.parent = parent;
            alias.text = r.alias;
            alias.html = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<I><FONT COLOR=\"Gray\" BGCOLOR=\"White\">" +
                         r.alias + "</FONT></I>";
            alias.image = -1;
            out.push_back(std::move(alias));
        }
        return;
    }
    if (depth < kMaxDepth)
        for (const RubricRecord& c : r.children)
            Insert(c, self, state, out, depth + 1);
}

const RubricRecord* Find(const std::vector<RubricRecord>& list, int32_t idr, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    for (const RubricRecord& r : list)
    {
        if (r.idr == idr)
            return &r;
        if (const RubricRecord* c = Find(r.children, idr, depth + 1))
            return c;
    }
    return nullptr;
}
} // namespace

bool MatchRubrics(const std::vector<RubricRecord>& roots, const std::string& text, FilterState& state)
{
    state.Clear();
    if (text.size() < 2)
        return false;
    const std::string lower = cp1251::Lower(text);
    bool any = false;
    for (const RubricRecord& r : roots)
        any = Match(r, lower, false, state, 0) || any;
    return any;
}

std::vector<TreeLine> BuildTreeLines(const std::vector<RubricRecord>& roots, const FilterState& state)
{
    std::vector<TreeLine> out;
    for (const RubricRecord& r : roots)
        Insert(r, -1, state, out, 0);
    return out;
}

const RubricRecord* FindRubric(const std::vector<RubricRecord>& roots, int32_t idr)
{
    return Find(roots, idr, 0);
}
} // namespace rubrics
