#include "view/SuggestModel.h"

#include "core/tests/city_fixture.h"

#include <gtest/gtest.h>

using namespace suggest;

namespace
{
Row R(const std::string& text, const std::string& kind = "дом", const std::string& alt = "")
{
    return {text, "", kind, "", "{" + text + "}", alt};
}

// Four callbacks that record their slot and query and return fixed rows.
struct Recorder
{
    Rows rows;
    std::vector<std::pair<int, std::string>> calls;
    Callbacks callbacks;
    Recorder()
    {
        for (int i = 0; i < 4; ++i)
            callbacks[i] = [this, i](const std::string& text, Rows& out)
            {
                calls.push_back({i + 1, text});
                out = rows;
            };
    }
};

class Host : public SuggestFieldHost
{
public:
    std::string text;
    std::vector<std::string> events;
    std::vector<std::string> heard; // the field's text as its parent reads it when told of a change
    SuggestField* field = nullptr;  // gets the change notification of a write, as a control does
    std::string ReadText() override { return text; }
    void WriteText(const std::string& t) override
    {
        text = t;
        events.push_back("write " + t);
        if (field)
            field->OnTextChanged();
    }
    void NotifyParentChanged() override
    {
        events.push_back("changed");
        if (field)
            heard.push_back(field->GetText());
    }
    void FireDefaultCommand() override { events.push_back("command"); }
    void EnableClearButton(bool) override {}
    void ListChanged() override {}
};

Rows NumberedRows(int n)
{
    Rows rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(R("строка " + std::to_string(i)));
    return rows;
}
} // namespace

TEST(SuggestList, ModeDecidesCallbackAndQuery)
{
    const struct
    {
        int mode;
        std::string text;
        int slot;
        std::string query;
    } cases[] = {
        {kModeWhere, "Лен", 2, "лен"},
        {kModeWhere, "Ленина,  5", 1, "ленина"},
        {kModeWhere, "125", 1, "1"},
        {kModeNetwork, "Ленина 5к2", 1, "ленина"},
        {kModeNetwork, "Ленина", 1, "ленина"},
        {kModeWhat, " Аптека  Здоровье 5 ", 3, "аптека здоровье 5"},
        {kModeRoute, "Ленина 5", 4, "ленина 5"},
        {kModeTransport, "Т2", 4, "т2"},
    };
    for (const auto& c : cases)
    {
        Recorder rec;
        SuggestList list;
        list.SetMode(c.mode);
        list.SetCallbacks(&rec.callbacks);
        EXPECT_EQ(list.Filter(c.text, false), 1) << c.text;
        ASSERT_EQ(rec.calls.size(), 1u) << c.text;
        EXPECT_EQ(rec.calls[0].first, c.slot) << c.text;
        EXPECT_EQ(rec.calls[0].second, c.query) << c.text;
    }
}

TEST(SuggestList, HouseNumberKeepsMatchingRowsOnly)
{
    Recorder rec;
    rec.rows = {R("улица Ленина, 5"), R("улица Ленина, 15"), R("улица Ленина, 5к2"),
                R("Садовая, 7", "дом", "Ленина, 5")};
    SuggestList list;
    list.SetCallbacks(&rec.callbacks);
    list.Filter("Ленина,  5", false);
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.ShownRows()[0][0], "улица Ленина, 5");
    EXPECT_EQ(list.ShownRows()[1][0], "улица Ленина, 5к2");
    EXPECT_EQ(list.ShownRows()[2][0], "Садовая, 7"); // by its alternative names
    EXPECT_EQ(list.AllRows().size(), 4u);

    // A street that is no pattern filters nothing and still shows the rows.
    list.Filter("лен[ина 5", false);
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_TRUE(list.IsShown());
}

TEST(SuggestList, EmptyTextAndNoRowsHide)
{
    Recorder rec;
    rec.rows = NumberedRows(3);
    SuggestList list;
    list.SetCallbacks(&rec.callbacks);
    ASSERT_EQ(list.Filter("абв", false), 1);
    EXPECT_TRUE(list.IsShown());
    EXPECT_EQ(list.Filter(" ,, ", false), -1);
    EXPECT_FALSE(list.IsShown());
    EXPECT_EQ(list.AllRows().size(), 3u); // kept for Down in an empty field
    rec.rows.clear();
    EXPECT_EQ(list.Filter("абв", false), 1);
    EXPECT_FALSE(list.IsShown());
}

TEST(SuggestList, KeyboardNavigationWraps)
{
    const struct
    {
        int rows;
        int start; // highlight before the keys
        std::vector<Key> keys;
        int selected;
        int top;
    } cases[] = {
        {5, -1, {Key::Down}, 0, 0},          {5, -1, {Key::Up}, 4, 0},
        {5, 4, {Key::Down}, 0, 0},           {5, 0, {Key::Up}, 4, 0},
        {20, -1, {Key::End}, 19, 8},         {20, 19, {Key::Home}, 0, 0},
        {20, 0, {Key::PageDown}, 12, 1},     {20, 15, {Key::PageDown}, 19, 8},
        {20, 15, {Key::PageUp}, 3, 2},       {20, 5, {Key::PageUp}, 0, 0},
        {20, -1, {Key::Up, Key::Up}, 18, 8}, {13, 11, {Key::Down}, 12, 1},
    };
    for (const auto& c : cases)
    {
        Recorder rec;
        rec.rows = NumberedRows(c.rows);
        SuggestList list;
        list.SetCallbacks(&rec.callbacks);
        list.SetMode(kModeWhat);
        list.Filter("стр", false);
        if (c.start >= 0)
        {
            list.SelectRow(c.start);
            list.EnsureVisible(c.start);
        }
        for (Key k : c.keys)
            list.Navigate(k);
        EXPECT_EQ(list.Selected(), c.selected) << c.rows << " rows from " << c.start;
        EXPECT_EQ(list.TopRow(), c.top) << c.rows << " rows from " << c.start;
    }
}

TEST(SuggestList, TwelveRowsFitThirteenScroll)
{
    Recorder rec;
    SuggestList list;
    list.SetCallbacks(&rec.callbacks);
    rec.rows = NumberedRows(12);
    list.Filter("стр", false);
    EXPECT_EQ(list.ShownHeightInRows(), 12);
    EXPECT_FALSE(list.NeedsScrollBar());
    rec.rows = NumberedRows(13);
    list.Filter("стро", false);
    EXPECT_EQ(list.ShownHeightInRows(), 12);
    EXPECT_TRUE(list.NeedsScrollBar());
    list.ScrollTo(100);
    EXPECT_EQ(list.TopRow(), 1);
    list.ScrollTo(-3);
    EXPECT_EQ(list.TopRow(), 0);
}

TEST(SuggestList, SelectionRules)
{
    Recorder rec;
    SuggestList list;
    list.SetCallbacks(&rec.callbacks);
    EXPECT_TRUE(list.GetSelection(false).empty()); // no rows at all
    rec.rows = NumberedRows(3);
    list.Filter("стр", false);
    EXPECT_EQ(list.GetSelection(false)[0], "строка 0");
    EXPECT_TRUE(list.GetSelection(true).empty());
    list.SelectRow(2);
    EXPECT_EQ(list.GetSelection(true)[0], "строка 2");
    // The same number of rows keeps the highlight, another number clears it.
    list.Filter("стро", false);
    EXPECT_EQ(list.Selected(), 2);
    rec.rows = NumberedRows(4);
    list.Filter("строк", false);
    EXPECT_EQ(list.Selected(), -1);
}

TEST(SuggestField, TypingQueriesFromTheMinimumLength)
{
    Recorder rec;
    rec.rows = NumberedRows(2);
    Host host;
    SuggestField field(host);
    field.List().SetCallbacks(&rec.callbacks);
    field.List().SetMode(kModeWhere);
    host.text = "ле";
    field.OnTextChanged();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_FALSE(field.List().IsShown());
    EXPECT_EQ(host.events, (std::vector<std::string>{"changed"}));
    host.text = "лен";
    field.OnTextChanged();
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], (std::pair<int, std::string>{2, "лен"}));
    EXPECT_TRUE(field.List().IsShown());

    // Between BeginUpdate and EndUpdate a text change does nothing at all.
    host.events.clear();
    field.BeginUpdate();
    host.text = "Садовая";
    field.OnTextChanged();
    field.EndUpdate();
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(rec.calls.size(), 1u);

    // The prompt is not a text.
    field.SetPrompt("Адрес, район, остановка, метро");
    host.text = "Адрес, район, остановка, метро";
    EXPECT_EQ(field.GetText(), "");
    field.OnTextChanged();
    EXPECT_TRUE(host.events.empty());
}

TEST(SuggestField, EnterAndEscapeTakeARow)
{
    const struct
    {
        bool requireSelection;
        Key key;
        int highlight;
        std::string text; // field text afterwards
        bool matched;
    } cases[] = {
        {true, Key::Enter, -1, "апт", false}, // the Что field keeps the typed text
        {true, Key::Enter, 1, "строка 1", true},    {true, Key::Escape, -1, "апт", false},
        {false, Key::Enter, -1, "строка 0", true}, // the Где field takes the first row
        {false, Key::Escape, -1, "строка 0", true}, {false, Key::Escape, 2, "строка 2", true},
    };
    for (const auto& c : cases)
    {
        Recorder rec;
        rec.rows = NumberedRows(3);
        Host host;
        SuggestField field(host);
        host.field = &field;
        field.List().SetCallbacks(&rec.callbacks);
        field.List().SetMode(kModeWhat);
        field.SetRequireSelection(c.requireSelection);
        field.SetHasDefaultButton(true);
        host.text = "апт";
        field.OnTextChanged();
        if (c.highlight >= 0)
            field.List().SelectRow(c.highlight);
        host.events.clear();
        host.heard.clear();
        EXPECT_TRUE(field.OnKey(c.key));
        EXPECT_EQ(host.text, c.text);
        EXPECT_EQ(!field.Matches().empty(), c.matched);
        EXPECT_FALSE(field.List().IsShown());
        ASSERT_FALSE(host.events.empty());
        EXPECT_EQ(host.events.front(), "changed"); // the parent hears before the text changes
        EXPECT_EQ(host.events.back(), "command");
        // ... and reads the text the field takes, not the typed part.
        ASSERT_FALSE(host.heard.empty());
        EXPECT_EQ(host.heard.front(), c.text);
    }
}

TEST(SuggestField, KeysWithTheListHidden)
{
    Recorder rec;
    rec.rows = NumberedRows(3);
    Host host;
    SuggestField field(host);
    field.List().SetCallbacks(&rec.callbacks);
    field.SetHasDefaultButton(true);

    // Nothing queried yet: Down in the empty field shows nothing.
    EXPECT_TRUE(field.OnKey(Key::Down));
    EXPECT_FALSE(field.List().IsShown());

    host.text = "стр";
    field.OnTextChanged();
    field.CloseList();
    host.events.clear();
    EXPECT_TRUE(field.OnKey(Key::Escape)); // nothing happens
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(field.OnKey(Key::Enter)); // the default command
    EXPECT_EQ(host.events, (std::vector<std::string>{"command"}));
    EXPECT_FALSE(field.OnKey(Key::Down)); // a text in the field: the control moves the caret

    host.text.clear();
    EXPECT_TRUE(field.OnKey(Key::Down)); // the rows of the last query again
    EXPECT_TRUE(field.List().IsShown());
    EXPECT_EQ(field.List().RowCount(), 3);
    EXPECT_EQ(field.List().Selected(), -1);
    EXPECT_TRUE(field.OnKey(Key::Up));
    EXPECT_EQ(field.List().Selected(), 2);
    EXPECT_EQ(host.text, ""); // browsing does not write the field
}

TEST(SuggestField, ClickAndHideListTakeRows)
{
    Recorder rec;
    rec.rows = NumberedRows(3);
    Host host;
    SuggestField field(host);
    host.field = &field;
    field.List().SetCallbacks(&rec.callbacks);
    host.text = "стр";
    field.OnTextChanged();
    field.TakeClickedRow(1);
    EXPECT_EQ(host.text, "строка 1");
    EXPECT_EQ(field.Matches()[0], "строка 1");
    EXPECT_EQ(field.AcceptedText(), "строка 1");
    // The write of a taken row is no typing: no new query, the row stays taken.
    EXPECT_EQ(rec.calls.size(), 1u);

    host.text = "стро";
    field.OnTextChanged();
    EXPECT_TRUE(field.Matches().empty()); // typing drops the taken row
    field.HideList(true);
    EXPECT_TRUE(field.Matches().empty());
    host.text = "строк";
    field.OnTextChanged();
    field.HideList(false);
    EXPECT_EQ(field.Matches()[0], "строка 0");
    EXPECT_EQ(host.text, "строка 0");
}

// Shown without a copy, the rows of the last query give the list every state
// the copied rows gave: rows, highlight, top row and taken row, through
// typing in every mode, house numbers, hiding, showing all and moving about.
TEST_F(CityTest, SharedShownRowsBehaveAsCopiedOnes)
{
    CDBWrapper* d = &db;
    const Callbacks callbacks = {[d](const std::string& t, Rows& r) {
                                     d->SearchAddresses({t, r});
                                 },
                                 [d](const std::string& t, Rows& r) {
                                     d->SearchPlaces({t, r});
                                 },
                                 [d](const std::string& t, Rows& r) {
                                     d->SearchRubricsAndFirms({t, r});
                                 },
                                 [d](const std::string& t, Rows& r) {
                                     d->SearchStopsAndHouses({t, r});
                                 }};
    const bool saved = SuggestList::shareAllRowsEnabled;
    SuggestList copied, shared;
    for (SuggestList* list : {&copied, &shared})
        list->SetCallbacks(&callbacks);
    // One step: a mode, then a typed text (or "" to hide, "*" to show all,
    // "=" to lay the shown rows out again), then keys.
    const struct
    {
        int mode;
        const char* text;
        std::vector<Key> keys;
    } steps[] = {
        {kModeWhere, "садовая", {Key::Down, Key::Down}},
        {kModeWhere, "садовая 1", {Key::End}},
        {kModeWhere, "*", {Key::Down}},
        {kModeWhere, "садовая 12", {}},
        {kModeWhere, "=", {Key::PageDown}},
        {kModeWhere, "", {}},
        {kModeWhere, "*", {Key::Up}},
        {kModeWhere, "ул", {Key::PageDown, Key::PageDown}},
        {kModeWhere, "улица", {Key::End, Key::Down}},
        {kModeWhere, "садовая 999", {}},
        {kModeWhere, "*", {Key::Home}},
        {kModeNetwork, "речная 3", {Key::Down}},
        {kModeNetwork, "речная", {Key::Up}},
        {kModeWhat, "апт", {Key::Down, Key::Down, Key::Down}},
        {kModeWhat, "=", {}},
        {kModeWhat, "яяяя", {}},
        {kModeRoute, "садовая", {Key::PageDown}},
        {kModeRoute, "сад", {}},
        {kModeRoute, "*", {Key::End}},
    };
    for (const auto& step : steps)
    {
        for (SuggestList* list : {&copied, &shared})
        {
            SuggestList::shareAllRowsEnabled = list == &shared;
            list->SetMode(step.mode);
            const std::string text = step.text;
            if (text == "*")
                list->ShowAll();
            else
                list->Filter(text == "=" ? std::string("садовая") : text, text == "=");
            for (Key key : step.keys)
                list->Navigate(key);
        }
        const std::string where = std::to_string(step.mode) + " \"" + step.text + "\"";
        EXPECT_EQ(copied.ShownRows(), shared.ShownRows()) << where;
        EXPECT_EQ(copied.AllRows(), shared.AllRows()) << where;
        EXPECT_EQ(copied.RowCount(), shared.RowCount()) << where;
        EXPECT_EQ(copied.IsShown(), shared.IsShown()) << where;
        EXPECT_EQ(copied.Selected(), shared.Selected()) << where;
        EXPECT_EQ(copied.TopRow(), shared.TopRow()) << where;
        EXPECT_EQ(copied.GetSelection(true), shared.GetSelection(true)) << where;
        EXPECT_EQ(copied.GetSelection(false), shared.GetSelection(false)) << where;
    }
    // The steps reached lists of every kind: filtered by a house number, all
    // rows of a large answer, and none.
    SuggestList::shareAllRowsEnabled = saved;
    shared.SetMode(kModeWhere);
    shared.Filter("садовая 1", false);
    EXPECT_LT(size_t(shared.RowCount()), shared.AllRows().size());
    EXPECT_GT(shared.RowCount(), 0);
}

TEST(SuggestField, TypedTextNamesItsRow)
{
    const Rows rows = {R("ул. Ленина, 51"), R("ул. Ленина, 5А"), R("ул. Ленина, 5"), R("пр. Мира, 5"),
                       R("Ленина", "остановка")};
    const struct
    {
        std::string text;
        int row;
    } cases[] = {
        {"ул. ленина, 5", 2},                                  // the shown text itself
        {"Ленина 5", 2},                                       // the house exactly, not 51 or 5А
        {"ленина 5а", 1},     {"ленина 51", 0}, {"мира 5", 3}, // the street decides
        {"ленина 7", -1},                                      // a house the rows do not hold
        {"ленина", 4},                                         // the shown text of a stop
        {"лен", 0},                                            // no house number: the first row
        {"   ", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BestRowFor(c.text, rows), c.row) << c.text;
    EXPECT_EQ(BestRowFor("ленина 5", {}), -1);
    EXPECT_EQ(BestRowFor("ленина", {}), -1);

    // The field queries the typed text and takes the row; a text naming no
    // row leaves the field without a point.
    for (const auto& c : {cases[1], cases[5]})
    {
        Recorder rec;
        rec.rows = rows;
        Host host;
        SuggestField field(host);
        host.field = &field;
        field.List().SetCallbacks(&rec.callbacks);
        field.List().SetMode(kModeRoute);
        field.BeginUpdate();
        host.text = c.text;
        field.EndUpdate();
        ASSERT_TRUE(field.Matches().empty());
        EXPECT_EQ(field.TakeTypedText(), c.row >= 0) << c.text;
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].first, 4);
        EXPECT_FALSE(field.List().IsShown());
        if (c.row >= 0)
        {
            EXPECT_EQ(field.Matches(), rows[size_t(c.row)]);
            EXPECT_EQ(host.text, "ул. Ленина, 5");
        }
        else
            EXPECT_EQ(host.text, c.text);
    }
}
