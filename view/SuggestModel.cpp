/*
 * Keeps a drop-down suggestion list and the field that drives it. SuggestList::Filter fetches rows
 * through a host callback chosen by mode and narrows them by house number. Layout then fixes the
 * visible height, selection and scroll top. SuggestField turns the host's text changes and keys
 * into list calls, writes a taken row's text back under m_settingText so its own edit does not
 * refilter, and notifies the parent before that write, with GetText reporting the row being taken
 * meanwhile. BestRowFor picks the row that typed text stands for when nothing was taken.
 */
#include "view/SuggestModel.h"

#include "view/HouseFilter.h"

#include <algorithm>

namespace suggest
{
// When true, showing all rows sets m_shownAll and clears m_shownRows instead of copying m_allRows
// into it.
bool SuggestList::shareAllRowsEnabled = true;

int SuggestList::Filter(const std::string& text, bool showAll)
{
    // The count before filtering lets Layout keep the selection only if the count is unchanged;
    // showAll true skips refiltering and only lays out the current rows.
    const size_t before = ShownRows().size();
    if (!showAll)
    {
        const std::string norm = NormalizeQuery(text);
        // No searchable text or no callbacks: the list hides and -1 is returned, leaving m_allRows
        // as it was.
        if (norm.empty() || !m_callbacks)
        {
            Hide();
            return -1;
        }
        m_shownRows.clear();
        m_shownAll = false;
        int house = -1;
        if (m_mode == kModeWhere || m_mode == kModeNetwork)
            house = FindHouseNumber(norm);

        std::string query = norm;
        int slot = 3;
        // Slots are 1-based. Где and network with a house number ask slot 1 with the text before
        // the number. Network without one also asks slot 1, Где without one slot 2, route and
        // transport slot 4, and other modes slot 3.
        switch (m_mode)
        {
        case kModeWhere:
        case kModeNetwork:
            if (house != -1)
            {
                query = Trim(norm.substr(0, house));
                slot = 1;
            }
            else if (m_mode == kModeNetwork)
            {
                query = Trim(norm);
                slot = 1;
            }
            else
                slot = 2;
            break;
        case kModeRoute:
        case kModeTransport:
            query = Trim(norm);
            slot = 4;
            break;
        default:
            break;
        }
        m_lastQuery = query;
        m_lastCallback = slot;
        // An empty callback in the chosen slot leaves no rows rather than the previous query's.
        const Callback& callback = (*m_callbacks)[slot - 1];
        if (callback)
            callback(query, m_allRows);
        else
            m_allRows.clear();

        if (house == -1)
            ShowAllRows();
        else
        {
            // With a house number, only rows HouseFilter accepts are shown, while m_allRows keeps
            // every row the callback gave.
            const HouseFilter filter(norm.substr(0, house), norm.substr(house));
            for (const Row& row : m_allRows)
                if (filter.MatchesRow(row))
                    m_shownRows.push_back(row);
        }
    }
    Layout(before);
    return 1;
}

bool SuggestList::ShowAll()
{
    const size_t before = ShownRows().size();
    ShowAllRows();
    Layout(before);
    return m_shown;
}

void SuggestList::ShowAllRows()
{
    m_shownAll = shareAllRowsEnabled;
    if (m_shownAll)
        m_shownRows.clear();
    else
        m_shownRows = m_allRows;
}

void SuggestList::Layout(size_t rowsBefore)
{
    // An empty list hides, which also clears the selection and scroll top; otherwise at most
    // kMaxShownRows are visible and the top is clamped to the new count.
    if (ShownRows().empty())
    {
        Hide();
        return;
    }
    m_shown = true;
    m_visible = std::min(RowCount(), kMaxShownRows);
    if (ShownRows().size() != rowsBefore)
        m_selected = -1;
    m_top = std::clamp(m_top, 0, MaxTop());
}

void SuggestList::Hide()
{
    m_shown = false;
    m_selected = -1;
    m_top = 0;
}

Row SuggestList::GetSelection(bool requireSelection) const
{
    const Rows& shown = ShownRows();
    if (shown.empty())
        return {};
    // A valid selection is returned. -1 yields nothing only with requireSelection; any other
    // out-of-range index falls back to the first row.
    if (m_selected >= 0 && m_selected < RowCount())
        return shown[m_selected];
    if (m_selected == -1 && requireSelection)
        return {};
    return shown[0];
}

void SuggestList::Navigate(Key key)
{
    const int count = RowCount();
    if (count == 0)
        return;
    int sel = m_selected;
    switch (key)
    {
    case Key::Down:
        ++sel;
        break;
    case Key::Up:
        --sel;
        break;
    case Key::PageDown:
        sel = std::min(sel + m_visible, count - 1);
        break;
    case Key::PageUp:
        sel = std::max(sel - m_visible, 0);
        break;
    case Key::Home:
        sel = 0;
        break;
    case Key::End:
        sel = count - 1;
        break;
    default:
        return;
    }
    // Down and Up wrap, page keys and Home/End clamp. From no selection (-1), Up gives the last
    // row; with 25 rows and 10 visible, PageDown from -1 gives row 9.
    if (sel < 0)
        sel = count - 1;
    else if (sel >= count)
        sel = 0;
    m_selected = sel;
    EnsureVisible(sel);
}

void SuggestList::SelectRow(int index)
{
    if (index >= 0 && index < RowCount())
        m_selected = index;
}

int SuggestList::MaxTop() const
{
    // With 25 rows and 10 visible the top can reach 15; fewer rows than visible give 0.
    return std::max(0, RowCount() - m_visible);
}

int SuggestList::EnsureVisible(int index)
{
    int steps = 0;
    // The row counts as visible strictly after the top row and before the
    // page's end, so a row reached at the top keeps one row above it in view.
    while (true)
    {
        // Moves the top one row per step. Example: top 5, 10 visible, index 5 moves the top to 4
        // and stops after one step; index 0 at top 0 stops at once.
        if (index <= m_top && m_top > 0)
            --m_top;
        else if (index >= m_top + m_visible && m_top < MaxTop())
            ++m_top;
        else
            break;
        ++steps;
        if (index > m_top && index < m_top + m_visible)
            break;
    }
    return steps;
}

void SuggestList::SetVisibleRows(int rows)
{
    // At least one row stays visible, so MaxTop and paging never work with zero.
    m_visible = std::max(1, rows);
    m_top = std::clamp(m_top, 0, MaxTop());
}

void SuggestList::ScrollTo(int top)
{
    m_top = std::clamp(top, 0, MaxTop());
}

bool SuggestList::NeedsScrollBar() const
{
    // True when there are more rows than visible ones.
    return RowCount() - 1 >= m_visible;
}

int SuggestList::ShownHeightInRows() const
{
    return std::min(RowCount(), kMaxShownRows);
}

void SuggestField::NotifyTaking(const Row& row)
{
    // While the parent is notified, GetText reports the taken row's trimmed text, since the field
    // still holds the old text.
    if (!row.empty())
        m_textBeingTaken = Trim(row[0]);
    m_host.NotifyParentChanged(); // before the text changes
    m_textBeingTaken.reset();
}

std::string SuggestField::GetText()
{
    if (m_textBeingTaken)
        return *m_textBeingTaken;
    std::string text = m_host.ReadText();
    // The prompt shown in an empty field reads as empty text.
    if (!m_prompt.empty() && text == m_prompt)
        return std::string();
    return text;
}

void SuggestField::OnTextChanged()
{
    if (m_inUpdate)
        return;
    const std::string text = m_host.ReadText();
    if (!m_prompt.empty() && text == m_prompt)
        return;
    m_host.EnableClearButton(!text.empty());
    // Text shorter than m_minChars drops the taken row and filters with empty text; this runs
    // before the m_settingText check, so the field's own writes reach it too.
    if (static_cast<int>(text.size()) < m_minChars)
    {
        m_matches.clear();
        m_list.Filter(std::string(), false);
        m_host.ListChanged();
        m_host.NotifyParentChanged();
        return;
    }
    // Longer text written by the field itself stops here, so the m_matches that TakeRow set before
    // writing is kept.
    if (m_settingText)
        return;
    m_matches.clear();
    m_host.NotifyParentChanged();
    m_list.Filter(text, false);
    m_host.ListChanged();
}

void SuggestField::TakeRow(const Row& row)
{
    // An empty row also clears m_matches; m_acceptedText keeps column 0 untrimmed while the field
    // gets it trimmed.
    m_matches = row;
    NotifyTaking(row);
    if (!row.empty())
    {
        m_acceptedText = row[0];
        m_settingText = true;
        m_host.WriteText(Trim(row[0]));
        m_settingText = false;
    }
}

bool SuggestField::OnKey(Key key)
{
    // With the list open, Enter and Escape both take the selected row, or the first unless
    // m_requireSelection. Both keys are always consumed.
    if (key == Key::Enter || key == Key::Escape)
    {
        if (m_list.IsShown())
        {
            TakeRow(m_list.GetSelection(m_requireSelection));
            m_list.Hide();
            m_host.ListChanged();
            if (m_hasDefaultButton)
                m_host.FireDefaultCommand();
        }
        else if (key == Key::Enter && m_hasDefaultButton)
            m_host.FireDefaultCommand();
        return true;
    }
    // With the list closed, other keys open it with every row only on an empty field; otherwise
    // false leaves them to the edit.
    if (!m_list.IsShown())
    {
        if (!GetText().empty())
            return false;
        m_list.ShowAll();
        m_host.ListChanged();
        return true;
    }
    m_settingText = true;
    m_list.Navigate(key);
    m_settingText = false;
    m_host.ListChanged();
    return true;
}

void SuggestField::TakeClickedRow(int index)
{
    // An out-of-range index keeps the old selection, and GetSelection(false) falls back to the
    // first row.
    m_list.SelectRow(index);
    const Row row = m_list.GetSelection(false);
    if (row.empty())
        return;
    m_matches = row;
    m_acceptedText = row[0];
    NotifyTaking(row);
    m_list.EnsureVisible(m_list.Selected());
    m_settingText = true;
    m_host.WriteText(Trim(row[0]));
    m_settingText = false;
    m_host.ListChanged();
    if (m_hasDefaultButton)
        m_host.FireDefaultCommand();
}

void SuggestField::HideList(bool ignoreSelection)
{
    // Unless ignoreSelection, hiding takes the selected row, or the first when none is selected.
    if (!m_list.IsShown())
        return;
    if (!ignoreSelection)
        TakeRow(m_list.GetSelection(false));
    m_list.Hide();
    m_host.ListChanged();
}

bool SuggestField::TakeTypedText()
{
    // A row already taken counts as done. Otherwise the text is filtered again to refill AllRows,
    // the best row is taken, and the list hides either way.
    if (!m_matches.empty())
        return true;
    const std::string text = GetText();
    if (Trim(text).empty())
        return false;
    m_list.Filter(text, false);
    const int best = BestRowFor(text, m_list.AllRows());
    const Row row = best >= 0 ? m_list.AllRows()[size_t(best)] : Row();
    m_list.Hide();
    m_host.ListChanged();
    if (row.empty())
        return false;
    TakeRow(row);
    return true;
}

int BestRowFor(const std::string& text, const Rows& rows)
{
    const std::string norm = NormalizeQuery(text);
    if (norm.empty())
        return -1;
    // An exact match of the normalized first column wins; without a house number the first row is
    // taken, or -1 when there are none.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].empty() && NormalizeQuery(rows[i][0]) == norm)
            return int(i);
    const int house = FindHouseNumber(norm);
    if (house < 0)
        return rows.empty() ? -1 : 0;
    const std::string number = NormalizeQuery(norm.substr(size_t(house)));
    const HouseFilter filter(Trim(norm.substr(0, size_t(house))), number);
    int first = -1;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].empty() || !filter.MatchesRow(rows[i]))
            continue;
        const std::string shown = NormalizeQuery(rows[i][0]);
        // Among rows the street filter accepts, one ending in a space plus the number wins: for
        // "5", "main st 5" beats "main st 15"; else the first accepted row, or -1.
        if (shown.size() > number.size() &&
            shown.compare(shown.size() - number.size(), number.size(), number) == 0 &&
            shown[shown.size() - number.size() - 1] == ' ')
            return int(i);
        if (first < 0)
            first = int(i);
    }
    return first;
}

void SuggestField::CloseList()
{
    // Unlike HideList, closing never takes a row.
    if (!m_list.IsShown())
        return;
    m_list.Hide();
    m_host.ListChanged();
}
} // namespace suggest
