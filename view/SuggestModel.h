#pragma once
// The suggestion list and its field without a window: which rows a typed text
// shows, which row is highlighted and on top, and what Enter, Escape, the
// arrows and a click do to the field. CACEdit and CACListWnd draw this state
// and feed it their events.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace suggest
{
// A suggestion row: 0 shown and taken text, 1 second name, 2 kind label,
// 3 further label, 4 object id, 5 alternative names.
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
using Callback = std::function<void(const std::string& text, Rows& rows)>;
using Callbacks = std::array<Callback, 4>;

// Completion modes: which callback gets which part of the text.
enum Mode : int
{
    kModeWhere = 0,     // house at the end: street to callback 1; else callback 2
    kModeNetwork = 1,   // callback 1, street part when a house ends the text
    kModeWhat = 2,      // callback 3
    kModeRoute = 3,     // callback 4
    kModeTransport = 4, // callback 4
};

enum class Key
{
    Down,
    Up,
    PageDown,
    PageUp,
    Home,
    End,
    Enter,
    Escape,
};

// The rows of a list and its highlight, top row and visibility.
class SuggestList
{
public:
    static constexpr int kMaxShownRows = 12;
    static constexpr int kAnimatedRowsBelow = 51;
    // When every row of the query is shown, the shown rows are the query's
    // rows rather than a copy of them; off: they are copied.
    static bool shareAllRowsEnabled;

    void SetMode(int mode) { m_mode = mode; }
    int GetMode() const { return m_mode; }
    void SetCallbacks(const Callbacks* callbacks) { m_callbacks = callbacks; }

    // Queries and chooses the rows for a typed text; -1 when the normalised
    // text is empty (the list hides), 1 otherwise. With showAll the shown
    // rows are laid out again as they are.
    int Filter(const std::string& text, bool showAll);
    // Shows every row of the last query; false when there are none.
    bool ShowAll();
    void Hide();

    // The highlighted row, or row 0 when none is highlighted and none is
    // required; an empty row when there are no rows or a required highlight
    // is missing.
    Row GetSelection(bool requireSelection) const;
    // Moves the highlight (wrapping at both ends) and scrolls it into view.
    void Navigate(Key key);
    void SelectRow(int index);
    // Scrolls the top row until the index is visible; returns the steps taken.
    int EnsureVisible(int index);
    // Whole rows that fit in the window; set by the window after a layout.
    void SetVisibleRows(int rows);
    // Scroll-bar actions keep the top row within 0 .. rows - visible rows.
    void ScrollTo(int top);
    bool NeedsScrollBar() const;
    int ShownHeightInRows() const;

    bool IsShown() const { return m_shown; }
    int Selected() const { return m_selected; }
    int TopRow() const { return m_top; }
    int VisibleRows() const { return m_visible; }
    int RowCount() const { return static_cast<int>(ShownRows().size()); }
    const Rows& AllRows() const { return m_allRows; }
    const Rows& ShownRows() const { return m_shownAll ? m_allRows : m_shownRows; }
    // The text last handed to a callback and the callback's slot (1..4), for tests.
    const std::string& LastQuery() const { return m_lastQuery; }
    int LastCallback() const { return m_lastCallback; }

private:
    void Layout(size_t rowsBefore);
    void ShowAllRows();
    int MaxTop() const;

    int m_mode = kModeWhere;
    const Callbacks* m_callbacks = nullptr;
    Rows m_allRows;
    Rows m_shownRows;
    bool m_shownAll = false; // the shown rows are m_allRows
    bool m_shown = false;
    int m_selected = -1;
    int m_top = 0;
    int m_visible = kMaxShownRows;
    std::string m_lastQuery;
    int m_lastCallback = 0;
};

// The row a typed text names: one whose shown text is the text; else, when a
// house number ends the text, one holding the street and exactly that house,
// else the first the street-and-house filter keeps; without a house number the
// first row. -1 when none does (a house the rows do not hold is not replaced
// by another).
int BestRowFor(const std::string& text, const Rows& rows);

// What the field needs of its window and of its parent.
class SuggestFieldHost
{
public:
    virtual ~SuggestFieldHost() = default;
    virtual std::string ReadText() = 0;                  // the window text
    virtual void WriteText(const std::string& text) = 0; // caret at the end
    virtual void NotifyParentChanged() = 0;              // 0x914
    virtual void FireDefaultCommand() = 0;               // WM_COMMAND of the default button
    virtual void EnableClearButton(bool enable) = 0;
    virtual void ListChanged() = 0; // the list's rows, highlight or visibility changed
};

// The field's side of the suggestion logic: prompt, text changes, keys and
// taken rows. The field owns its list.
class SuggestField
{
public:
    explicit SuggestField(SuggestFieldHost& host) : m_host(host) {}

    SuggestList& List() { return m_list; }
    const SuggestList& List() const { return m_list; }

    void SetPrompt(const std::string& prompt) { m_prompt = prompt; }
    const std::string& Prompt() const { return m_prompt; }
    void SetMinChars(int n) { m_minChars = n; }
    void SetRequireSelection(bool on) { m_requireSelection = on; }
    void SetHasDefaultButton(bool on) { m_hasDefaultButton = on; }
    void BeginUpdate() { m_inUpdate = true; }
    void EndUpdate() { m_inUpdate = false; }
    bool InUpdate() const { return m_inUpdate; }
    bool SettingText() const { return m_settingText; }

    // The window's text, or "" while it shows the prompt; while the parent
    // hears of a taken row, the text the field is about to show.
    std::string GetText();
    const Row& Matches() const { return m_matches; }
    // The taken row, for callers that give the field a point themselves.
    Row& MutableMatches() { return m_matches; }
    const std::string& AcceptedText() const { return m_acceptedText; }

    // The control's change notification.
    void OnTextChanged();
    // A key while the field has the focus; true when it was handled here.
    bool OnKey(Key key);
    // A row released over in the list (0x8B0).
    void TakeClickedRow(int index);
    // Hides a shown list, taking a row unless told to ignore the selection.
    void HideList(bool ignoreSelection);
    // Losing the focus, the prompt shown again or an empty text: drop the list.
    void CloseList();
    // A text typed but no row taken: queries it and takes the row it names
    // (BestRowFor). True when the field then holds a taken row.
    bool TakeTypedText();

private:
    void TakeRow(const Row& row);
    // Tells the parent of a taken row before the field shows its text.
    void NotifyTaking(const Row& row);

    SuggestFieldHost& m_host;
    SuggestList m_list;
    Row m_matches;
    std::string m_acceptedText;
    std::optional<std::string> m_textBeingTaken;
    std::string m_prompt;
    int m_minChars = 3;
    bool m_requireSelection = false;
    bool m_hasDefaultButton = false;
    bool m_inUpdate = false;
    bool m_settingText = false;
};
} // namespace suggest
