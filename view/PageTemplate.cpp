/*
 * Cuts a template into pieces. Each piece is the text before a "<!--name-->" comment, plus that
 * comment's length, its marker index (or -1 for a name not in the list) and whether the marker is
 * met there for the first time. The fillable flag is worked out along the way.
 */
#include "view/PageTemplate.h"

namespace
{
bool TextFillable(std::string_view text)
{
    return text.find("<!") == std::string_view::npos && (text.empty() || text.back() != '<');
}
} // namespace

void CPageTemplate::Assign(const std::string& text, const std::vector<std::string_view>& names,
                           uint64_t allowed)
{
    // The same text again keeps the earlier cut and flag, even when names or allowed differ.
    if (m_assigned && text == m_text)
        return;
    m_assigned = true;
    m_text = text;
    m_pieces.clear();
    m_fillable = true;
    uint64_t seen = 0;
    const std::string_view all(m_text);
    size_t from = 0;
    for (;;)
    {
        const size_t open = all.find("<!--", from);
        const size_t close = open == std::string_view::npos ? open : all.find("-->", open + 4);
        // An opening with no closing "-->" ends the scan: the rest, that opening included, becomes
        // the last plain piece.
        if (close == std::string_view::npos)
        {
            m_fillable = m_fillable && TextFillable(all.substr(from));
            m_pieces.push_back({from, all.size() - from, -1, 0, false});
            return;
        }
        const std::string_view name = all.substr(open + 4, close - open - 4);
        int marker = -1;
        for (size_t i = 0; i < names.size() && i < 64 && marker < 0; ++i)
            if (names[i] == name)
                marker = int(i);
        if (marker < 0 || !(allowed >> marker & 1))
            m_fillable = false;
        m_fillable = m_fillable && TextFillable(all.substr(from, open - from));
        const uint64_t bit = marker < 0 ? 0 : uint64_t(1) << marker;
        m_pieces.push_back({from, open - from, marker, close + 3 - open, (seen & bit) == 0});
        seen |= bit;
        from = close + 3;
    }
}
