#include "view/ACEdit.h"

#include "core/tests/city_fixture.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tests/uitest.h"

#include <wx/defs.h>

#include <set>

using namespace uitest;

namespace
{
// A field on a window with the demo city behind its four callbacks.
struct FieldFixture : public CityTest
{
    std::unique_ptr<Host> host;
    CACEdit what, where;
    CFont font;
    SuggestListLook look;
    CButton search;

    void SetUp() override
    {
        CityTest::SetUp();
        Start();
        host = std::make_unique<Host>(700, 500);
        font.CreatePointFont(90, "Tahoma");
        look.fonts = {&font, &font, &font, &font};
        look.colours = {RGB(0, 0, 0), RGB(150, 150, 150), RGB(0, 100, 0), RGB(0, 100, 0)};
        search.Create("Найти", WS_CHILD | WS_VISIBLE, ui::MakeRect(600, 20, 680, 44), host.get(), 32903);
        Make(what, 32900, 20, "Организация, рубрика, товар, услуга, телефон", suggest::kModeWhat, true);
        Make(where, 32901, 310, "Адрес, район, остановка, метро", suggest::kModeWhere, false);
        what.SetNextField(&where);
        what.SetPrevField(&where);
        where.SetNextField(&what);
        where.SetPrevField(&what);
    }
    void Make(CACEdit& f, UINT id, int x, const char* prompt, int mode, bool requireSelection)
    {
        f.SetColumns(&look);
        f.SetFieldFont(&font);
        f.BeginUpdate();
        f.SetPromptText(prompt);
        f.SetMode(mode);
        f.SetMinChars(3);
        f.EnableClearButton();
        if (requireSelection)
            f.SetRequireSelection();
        ASSERT_TRUE(f.Create(WS_VISIBLE | WS_BORDER, ui::MakeRect(x, 20, x + 280, 44), host.get(), id));
        f.Init();
        f.EndUpdate();
        f.SetDefaultButton(&search, 32903);
        CDBWrapper* d = &db;
        f.SetCallbacks(
            [d](const std::string& t, suggest::Rows& r) {
                d->SearchAddresses({t, r});
            },
            [d](const std::string& t, suggest::Rows& r) {
                d->SearchPlaces({t, r});
            },
            [d](const std::string& t, suggest::Rows& r) {
                d->SearchRubricsAndFirms({t, r});
            },
            [d](const std::string& t, suggest::Rows& r) {
                d->SearchStopsAndHouses({t, r});
            });
    }
    void TearDown() override
    {
        what.DestroyWindow();
        where.DestroyWindow();
        host->DestroyWindow();
        CityTest::TearDown();
    }
    int Commands(UINT id) const
    {
        int n = 0;
        for (const MSG& m : host->received)
            if (m.message == WM_COMMAND && LOWORD(m.wParam) == id)
                ++n;
        return n;
    }
    int RowOf(const CACEdit& f, const std::string& text) const
    {
        const suggest::Rows& rows = const_cast<CACEdit&>(f).Field().List().ShownRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i][0] == text)
                return int(i);
        return -1;
    }
};
} // namespace

TEST_F(FieldFixture, TypingShowsSuggestionsUnderTheFieldAndEnterTakesTheHighlightedRow)
{
    what.TextBox().SetText("ап");
    EXPECT_FALSE(what.List().IsWindowVisible());
    what.TextBox().SetText("апт");
    ASSERT_TRUE(what.List().IsWindowVisible());
    EXPECT_GE(CountMessages(*host, WM_ACEDIT_CHANGED), 2);
    const int pharmacy = RowOf(what, "Аптека Здоровье");
    const int rubric = RowOf(what, "Аптеки");
    ASSERT_GE(pharmacy, 0);
    ASSERT_GE(rubric, 0);
    RECT field, list;
    what.GetWindowRect(&field);
    what.List().GetWindowRect(&list);
    EXPECT_EQ(list.left, field.left);
    EXPECT_EQ(list.top, field.bottom - 1);
    EXPECT_EQ(list.right - list.left, field.right - field.left);
    Shot(&what.List(), "acedit_what_list.png");

    // Down to the pharmacy and Enter: the row is taken, the search command fires.
    for (int i = 0; i <= pharmacy; ++i)
        Key(&what.TextBox(), WXK_DOWN);
    EXPECT_EQ(what.Field().List().Selected(), pharmacy);
    EXPECT_EQ(what.GetText(), "апт"); // browsing keeps the typed text
    Key(&what.TextBox(), WXK_RETURN);
    EXPECT_FALSE(what.List().IsWindowVisible());
    EXPECT_EQ(what.GetText(), "Аптека Здоровье");
    ASSERT_EQ(what.GetMatches().size(), 6u);
    EXPECT_EQ(what.GetMatches()[4], std::to_string(fixture::FirmNamed("Аптека Здоровье").id));
    EXPECT_EQ(Commands(32903), 1);
}

TEST_F(FieldFixture, AClickedRowIsTakenAndTheListClosesAfterItsHighlight)
{
    where.TextBox().SetText("садовая");
    ASSERT_TRUE(where.List().IsWindowVisible());
    const int rowHeight = where.List().RowHeight();
    Mouse(&where.List(), WM_MOUSEMOVE, 30, 1 + rowHeight + rowHeight / 2);
    EXPECT_EQ(where.Field().List().Selected(), 1);
    Mouse(&where.List(), WM_LBUTTONUP, 30, 1 + rowHeight + rowHeight / 2);
    const suggest::Row taken = where.GetMatches();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(where.GetText(), taken[0]);
    EXPECT_EQ(Commands(32903), 1);
    EXPECT_TRUE(where.List().IsWindowVisible()); // the highlight shows a moment
    where.List().SendMessage(WM_TIMER, 2, 0);
    EXPECT_FALSE(where.List().IsWindowVisible());
}

TEST_F(FieldFixture, EscapeTabAndAMovedWindow)
{
    // Escape with the list shown takes the first row in the where field.
    where.TextBox().SetText("садовая");
    ASSERT_TRUE(where.List().IsWindowVisible());
    const std::string first = where.Field().List().ShownRows()[0][0];
    Key(&where.TextBox(), WXK_ESCAPE);
    EXPECT_EQ(where.GetText(), first);
    // With the list hidden Escape changes nothing and fires nothing.
    const int before = Commands(32903);
    Key(&where.TextBox(), WXK_ESCAPE);
    EXPECT_EQ(Commands(32903), before);

    // A moved field closes its list at the next watch tick.
    what.TextBox().SetText("кафе");
    ASSERT_TRUE(what.List().IsWindowVisible());
    what.MoveWindow(30, 60, 280, 24);
    what.List().SendMessage(WM_TIMER, 1, 0);
    EXPECT_FALSE(what.List().IsWindowVisible());

    // Tab goes to the other field and is not typed.
    what.FocusText();
    Key(&what.TextBox(), WXK_TAB);
    EXPECT_EQ(what.GetText(), "кафе");
}

TEST_F(FieldFixture, RadiusLabelCoversTheTextAndItsLinkAsksToRemoveIt)
{
    where.TextBox().SetText("садовая");
    where.ShowRadiusLabel(true);
    EXPECT_FALSE(where.List().IsWindowVisible());
    EXPECT_FALSE(where.TextBox().IsWindowVisible());
    ASSERT_NE(where.ClearButton(), nullptr);
    EXPECT_TRUE(where.ClearButton()->IsWindowEnabled());
    Shot(&where, "acedit_radius_label.png");
    // The clear button asks the parent to remove the radius search.
    where.SendMessage(WM_COMMAND, CACEdit::kClearButtonId, 0);
    EXPECT_EQ(CountMessages(*host, WM_ACEDIT_RADIUS_OFF), 1);
    where.ShowRadiusLabel(false);
    EXPECT_TRUE(where.TextBox().IsWindowVisible());
    EXPECT_EQ(where.GetText(), "садовая");
    // Without the label the clear button empties the field.
    where.SendMessage(WM_COMMAND, CACEdit::kClearButtonId, 0);
    EXPECT_EQ(where.GetText(), "");
    EXPECT_TRUE(where.GetMatches().empty());
}

// The room kept for the kind labels, measured once per distinct label, is the
// widest label of the shown rows as when every row's label is measured: on the
// demo city (lists of one kind, of mixed kinds, a house-number filter) and on
// rows whose widest label comes late, between repeats and alternations.
TEST_F(FieldFixture, KindLabelRoomIsTheWidestLabelOfTheShownRows)
{
    const bool saved = CACListWnd::measureEachLabelOnce;
    const auto sameAsEveryRow = [](CACEdit& field, const char* text)
    {
        CACListWnd::measureEachLabelOnce = false;
        field.TextBox().SetText(text);
        ASSERT_TRUE(field.List().IsWindowVisible()) << text;
        const int everyRow = field.List().ReservedWidth();
        CACListWnd::measureEachLabelOnce = true;
        field.TextBox().SetText("");
        field.TextBox().SetText(text);
        EXPECT_EQ(field.List().ReservedWidth(), everyRow) << text;
        EXPECT_GT(everyRow, 0) << text;
    };
    for (const char* text : {"апт", "кафе"})
        sameAsEveryRow(what, text);
    for (const char* text : {"сад", "садовая", "садовая 1", "цент", "речн"})
        sameAsEveryRow(where, text);

    // Made rows: the widest label once, late, after short ones that repeat and alternate.
    const std::vector<std::vector<std::string>> kinds = {
        {"дом", "дом", "метро", "дом", "метро", "остановка (Т)", "дом", "метро"},
        {"", "дом", "", "дом"},
        {"метро", "метро", "метро"},
    };
    for (const std::vector<std::string>& labels : kinds)
    {
        suggest::Rows rows;
        for (const std::string& label : labels)
            rows.push_back({"Садовая, " + std::to_string(rows.size()), "", label, "", "{g}", ""});
        const auto give = [rows](const std::string&, suggest::Rows& out) { out = rows; };
        what.SetCallbacks(give, give, give, give);
        sameAsEveryRow(what, "абв");
    }
    CACListWnd::measureEachLabelOnce = saved;

    // Alike rows told apart by a further label: the room left of the kinds
    // holds the widest label with its kind, so the name never runs under it.
    CDC dc;
    CBitmap bmp;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr) && bmp.CreateBitmap(4, 4));
    dc.SelectObject(&bmp);
    dc.SelectObject(&font);
    const struct
    {
        std::string kind, label;
    } alike[] = {{"", "Садовая 12"}, {"дом", "Заречный"}, {"", "Лесная 3"}};
    suggest::Rows rows;
    int widest = 0;
    for (const auto& a : alike)
    {
        rows.push_back({"Аптеки Аврора 10", "", a.kind, a.label, std::to_string(rows.size()), ""});
        widest = std::max(widest, dc.GetTextExtent(a.label).cx +
                                      (a.kind.empty() ? 0 : dc.GetTextExtent(a.kind).cx + 8));
    }
    const auto give = [rows](const std::string&, suggest::Rows& out) { out = rows; };
    what.SetCallbacks(give, give, give, give);
    what.TextBox().SetText("");
    what.TextBox().SetText("апт");
    ASSERT_TRUE(what.List().IsWindowVisible());
    EXPECT_GE(what.List().ReservedWidth(), widest);
}
