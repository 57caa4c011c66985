// The about page and its links, the settings check, the card window's list
// and the layouts of the shell's windows, measured with fake text measurers.
#include <gtest/gtest.h>

#include "app/DialogRules.h"
#include "platform/ui/messages.h"

#include <string>
#include <vector>

namespace
{
// Every byte one fixed-width character (the texts are CP1251).
TextMeasure FixedMeasure(int charWidth, int height)
{
    // Ignores the content and charges charWidth per byte, so "abc" at width 6 measures {18,
    // height}; a letter taking two bytes would count twice, which is why single-byte texts are
    // needed.
    return [=](const std::string& text) { return SIZE{LONG(text.size()) * charWidth, height}; };
}

// True when the rectangle lies within a client area starting at 0,0 and has some width and height:
// {0,0,10,10} fits a {10,10} client because right and bottom may equal the client size, while
// {0,0,0,5} fails for having no width.
bool Inside(const RECT& inner, SIZE client)
{
    return inner.left >= 0 && inner.top >= 0 && inner.right <= client.cx && inner.bottom <= client.cy &&
           inner.left < inner.right && inner.top < inner.bottom;
}

// Strict comparisons, so rectangles that only share an edge do not count: for {0,0,10,10} and
// {10,0,20,10}, a.left < b.right holds but b.left < a.right is 10 < 10 and fails.
bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
} // namespace

// Each case goes through ComposeAboutPage with the same image folder. The expected texts show
// placeholders replaced wherever they occur and unknown comments kept. Values are escaped as HTML,
// and the date is turned from year.month.day into day.month.year with anything after it dropped.
// An empty template gives an empty page.
TEST(AboutPage, FillsThePlaceholdersAndEscapesTheValues)
{
    struct Case
    {
        const char* page;
        const char* version;
        const char* date;
        const char* expected;
    } cases[] = {
        {"<img src=\"<!--IMG_PATH-->/logo.svg\">v<!--VERSION--> от <!--DATE-->", "2.0.4", "2010.10.20",
         "<img src=\"/prog/InfoPanelImages/logo.svg\">v2.0.4 от 20.10.2010"},
        // The shared style's pictures come from the same folder.
        {".stars{background:url(\"<!--INFO_PANEL_IMG_PATH-->/stars_off.svg\")}", "", "",
         ".stars{background:url(\"/prog/InfoPanelImages/stars_off.svg\")}"},
        // Every occurrence, and nothing else touched.
        {"<!--VERSION-->|<!--VERSION-->|<!--OTHER-->", "1", "", "1|1|<!--OTHER-->"},
        // A profile value never becomes markup.
        {"<b><!--VERSION--></b>", "<script>x()</script>", "", "<b>&lt;script&gt;x()&lt;/script&gt;</b>"},
        {"<!--DATE-->", "", "2011.02.03\"><i>", "03.02.2011"},
        // A missing template stays empty.
        {"", "2.0", "2010.10.20", ""},
    };
    // The template is streamed on failure so a broken case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(ComposeAboutPage(c.page, "/prog/InfoPanelImages", c.version, c.date), c.expected) << c.page;
}

TEST(AboutPage, OnlyClickedWebLinksAreOpened)
{
    struct Case
    {
        const char* type;
        const char* tag;
        const char* href;
        const char* opened;
    } cases[] = {
        {"click", "A", "http://tarvix.example/", "http://tarvix.example/"},
        {"click", "a", "HTTPS://tarvix.example/about?x=1", "HTTPS://tarvix.example/about?x=1"},
        {"click", "A", "", ""},                           // a link without an address
        {"click", "A", "mailto:info@tarvix.example", ""}, // web addresses only
        {"click", "A", "file:///etc/passwd", ""},
        {"click", "A", "javascript:alert(1)", ""},
        {"click", "A", "tarvix.example", ""},
        {"click", "A", "http://a.example/ --new-window", ""},
        {"click", "A", "http://a.example/\nx", ""},
        {"click", "DIV", "http://tarvix.example/", ""},
        {"mouseover", "A", "http://tarvix.example/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutLinkToOpen(c.type, c.tag, c.href), c.opened)
            << c.type << " " << c.tag << " " << c.href;
}

TEST(SettingsCheck, TrimsRequiresAndCompletesTheServer)
{
    struct Case
    {
        bool useDefault;
        const char* typed;
        bool accepted;
        const char* stored;
    } cases[] = {
        {false, "updates.example/packs", true, "file://updates.example/packs"},
        {false, "  /srv/packs \t", true, "file:///srv/packs"},
        {false, "HTTP://Updates.Example/", true, "HTTP://Updates.Example/"},
        {false, "https://updates.example/", true, "https://updates.example/"},
        {false, "ftp://updates.example", true, "ftp://updates.example"},
        {false, "File:///srv/packs", true, "File:///srv/packs"},
        {false, "http:/one-slash", true, "file://http:/one-slash"},
        // No server typed: none is stored, not a bare scheme.
        {true, "", true, ""},
        {true, "   ", true, ""},
        {false, "", false, ""},
        {false, " \t ", false, ""},
    };
    for (const Case& c : cases)
    {
        SettingsChoice choice;
        choice.useDefaultServer = c.useDefault;
        choice.alternativeServer = c.typed;
        const SettingsVerdict v = CheckSettings(choice);
        EXPECT_EQ(v.accepted, c.accepted) << c.typed;
        // On acceptance the message must be empty; on refusal only the message is compared, not
        // the stored server.
        if (c.accepted)
        {
            EXPECT_EQ(v.alternativeServer, c.stored) << c.typed;
            EXPECT_TRUE(v.message.empty());
        }
        else
            EXPECT_EQ(v.message, "Поле \"Альтернативный сервер\" не должно быть пустым") << c.typed;
    }
}

// Opening the dialog and pressing OK at once must never be refused. Whatever DefaultServerShown
// picks from the stored flag and server, CheckSettings must accept it and keep the server as it
// was. A fresh profile with neither shows the default, since an empty server line would otherwise
// fail the check.
TEST(SettingsCheck, TheDialogAsItOpensPassesItsOwnCheck)
{
    const int off = 0, on = 1;
    struct Case
    {
        const char* name;
        const int* stored; // "UseDefaultUpdateServer", null when the profile has none
        const char* server;
        bool shown;
    } cases[] = {
        {"fresh profile", nullptr, "", true},
        {"server set before the choice", nullptr, "http://updates.example/", false},
        {"default off", &off, "http://updates.example/", false},
        {"default on", &on, "", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DefaultServerShown(c.stored, c.server), c.shown) << c.name;
        // The check box is set as the dialog would show it, and nothing else is touched.
        SettingsChoice untouched;
        untouched.useDefaultServer = DefaultServerShown(c.stored, c.server);
        untouched.alternativeServer = c.server;
        const SettingsVerdict v = CheckSettings(untouched);
        EXPECT_TRUE(v.accepted) << c.name << ": " << v.message;
        EXPECT_EQ(v.alternativeServer, c.server) << c.name;
    }
}

// PrepareCardPage strips every PAGE_0 start and end marker and turns the exact text "var
// top_banners = false;" into true. Other spacings and other page numbers pass through. A page
// added to a fresh list must come back from Page() in the same prepared form.
TEST(FirmCardList, PagesAreShownWithTheirFirstPageMarkersGoneAndTopBannersOn)
{
    struct Case
    {
        const char* page;
        const char* shown;
    } cases[] = {
        {"<!--PAGE_0_START--><div>A</div><!--PAGE_0_END-->", "<div>A</div>"},
        {"<script>var top_banners = false;</script>", "<script>var top_banners = true;</script>"},
        {"<!--PAGE_0_START-->a<!--PAGE_0_START-->b<!--PAGE_0_END-->", "ab"},
        // Other spellings are left alone.
        {"var top_banners=false; <!--PAGE_1_START-->", "var top_banners=false; <!--PAGE_1_START-->"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FirmCardList::PrepareCardPage(c.page), c.shown) << c.page;
        FirmCardList list;
        // A new id makes Add return true and store the prepared page.
        EXPECT_TRUE(list.Add(7, c.page));
        EXPECT_EQ(list.Page(), c.shown);
    }
}

// Follows one list through add, duplicate add, remove, failed remove, re-add and clear, checking
// that count, id set, page and title never drift apart.
TEST(FirmCardList, CountIdsPageAndTitleChangeTogether)
{
    FirmCardList list;
    EXPECT_EQ(list.Title(), "Список вынесенных фирм: 0");

    EXPECT_TRUE(list.Add(12, "one"));
    EXPECT_TRUE(list.Add(5, "one two"));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Title(), "Список вынесенных фирм: 2");

    // The same firm again changes nothing, its page included.
    EXPECT_FALSE(list.Add(12, "one two one"));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Page(), "one two");
    EXPECT_EQ(list.Title(), "Список вынесенных фирм: 2");

    // A card removed inside the page.
    EXPECT_TRUE(list.Remove(12, "two"));
    EXPECT_EQ(list.Ids(), (std::set<int>{5}));
    EXPECT_EQ(list.Page(), "two");
    EXPECT_EQ(list.Title(), "Список вынесенных фирм: 1");
    // An id not in the list makes Remove return false and ignore the page passed with it, so the
    // page stays "two".
    EXPECT_FALSE(list.Remove(12, "ignored"));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Page(), "two");

    // A removed firm can come back.
    EXPECT_TRUE(list.Add(12, "two one"));
    EXPECT_EQ(list.Count(), 2u);

    // Clear drops every id and the page, and puts the title's count back to 0.
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.Ids().empty());
    EXPECT_TRUE(list.Page().empty());
    EXPECT_EQ(list.Title(), "Список вынесенных фирм: 0");
    // Clearing an empty list keeps it empty.
    list.Clear();
    EXPECT_EQ(list.Title(), "Список вынесенных фирм: 0");
}

// Matching is exact and case-sensitive: only the two full names pass, while a bare prefix, an
// upper-case name or a trailing space is rejected.
TEST(FirmCardList, OnlyCardTopsAreCleared)
{
    EXPECT_TRUE(IsCardTop("card_top_collapsed"));
    EXPECT_TRUE(IsCardTop("card_top_expanded"));
    for (const char* other : {"", "card_top", "but_extern_window", "CARD_TOP_EXPANDED", "card_top_expanded "})
        EXPECT_FALSE(IsCardTop(other)) << other;
}

// Under three fake fonts all nine controls must exist and fit the client. Each must be wide enough
// for its own text, plus kCheckBoxWidth for the three check boxes, at least one line high, and
// clear of every other control.
TEST(DialogLayouts, SettingsControlsHoldTheirTextsAtEverySize)
{
    for (const TextMeasure& measure : {FixedMeasure(6, 14), FixedMeasure(8, 16), FixedMeasure(14, 24)})
    {
        const DialogLayoutResult l = LayoutSettingsDialog(measure);
        // The fake measurer returns one height for any text, so this is the font's line height.
        const int height = int(measure("Й").cy);
        // ASSERT ends the test before a missing control's Find result is dereferenced below.
        for (UINT id : {IDC_SETTINGS_GROUP_UPDATES, IDC_SETTINGS_DEFAULT_SERVER, IDC_SETTINGS_SERVER_LABEL,
                        IDC_SETTINGS_SERVER, IDC_SETTINGS_GROUP_INTERFACE, IDC_SETTINGS_RECEIVE,
                        IDC_SETTINGS_INVERT, UINT(IDOK), UINT(IDCANCEL)})
            ASSERT_TRUE(l.Find(id)) << id;
        for (const LaidControl& c : l.controls)
        {
            EXPECT_TRUE(Inside(c.rect, l.client)) << c.id;
            const bool check = c.id == IDC_SETTINGS_DEFAULT_SERVER || c.id == IDC_SETTINGS_RECEIVE ||
                               c.id == IDC_SETTINGS_INVERT;
            // With the 8/16 font, a check box labelled with 10 bytes needs at least 80 plus
            // kCheckBoxWidth.
            EXPECT_GE(c.rect.right - c.rect.left, measure(c.text).cx + (check ? kCheckBoxWidth : 0)) << c.id;
            EXPECT_GE(c.rect.bottom - c.rect.top, height) << c.id;
            for (const LaidControl& other : l.controls)
            {
                // A control is not compared with itself, which would always overlap.
                if (&other == &c)
                    continue;
                EXPECT_FALSE(Overlap(c.rect, other.rect)) << c.id << " and " << other.id;
            }
        }
        // The server line: its label before the edit, the two on one line.
        const RECT label = l.Find(IDC_SETTINGS_SERVER_LABEL)->rect;
        const RECT edit = l.Find(IDC_SETTINGS_SERVER)->rect;
        // A gap between label and edit, while overlapping vertical ranges keep the two on one
        // line.
        EXPECT_LT(label.right, edit.left);
        EXPECT_LT(edit.top, label.bottom);
        EXPECT_GE(edit.right - edit.left, 200);
        // OK before cancel, both at the bottom right.
        const RECT ok = l.Find(IDOK)->rect, cancel = l.Find(IDCANCEL)->rect;
        EXPECT_LT(ok.right, cancel.left);
        EXPECT_EQ(ok.top, cancel.top);
        // Cancel keeps exactly 16 pixels to the right edge at every font size.
        EXPECT_EQ(l.client.cx - cancel.right, 16);
    }
    // Longer texts make a wider window.
    EXPECT_GT(LayoutSettingsDialog(FixedMeasure(14, 24)).client.cx,
              LayoutSettingsDialog(FixedMeasure(6, 14)).client.cx);
}

// For a small and a large fake font, the note dialog keeps a client of at least 273 by 145 and
// fits each control with room for its text. The edit must sit above OK with its right edge aligned
// to cancel's. Each of the three card buttons must fit its text plus kCardButtonIcon.
TEST(DialogLayouts, NoteDialogAndCardButtonsHoldTheirTexts)
{
    for (const TextMeasure& measure : {FixedMeasure(6, 14), FixedMeasure(20, 30)})
    {
        const DialogLayoutResult l = LayoutNoteDialog(measure);
        const RECT edit = l.Find(IDC_NOTE_EDIT)->rect;
        const RECT ok = l.Find(IDOK)->rect, cancel = l.Find(IDCANCEL)->rect;
        EXPECT_GE(l.client.cx, 273);
        EXPECT_GE(l.client.cy, 145);
        for (const LaidControl& c : l.controls)
        {
            EXPECT_TRUE(Inside(c.rect, l.client)) << c.id;
            EXPECT_GE(c.rect.right - c.rect.left, measure(c.text).cx) << c.id;
        }
        EXPECT_LE(edit.bottom, ok.top);
        EXPECT_FALSE(Overlap(ok, cancel));
        EXPECT_EQ(edit.right, cancel.right);

        const std::vector<int> widths = CardButtonWidths(measure);
        // ASSERT, so the indexed loop below never reads past a shorter vector.
        ASSERT_EQ(widths.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_GE(widths[i], measure(kCardButtons[i].text).cx + kCardButtonIcon) << kCardButtons[i].text;
    }
}

// The expected numbers fit a button top of ch − buttonHeight − 5 and a page bottom of ch −
// buttonHeight − 10, floored at 0. For example, 500 − 28 − 5 = 467 and 500 − 28 − 10 = 462. At ch
// 20 the page bottom would be −18 and stays 0, while the buttons go to −13.
TEST(DialogLayouts, CardWindowButtonsFollowTheBottomEdge)
{
    struct Case
    {
        int cw, ch, buttonHeight;
        RECT html;
        int buttonTop;
    } cases[] = {
        {400, 500, 28, {0, 0, 400, 462}, 467},
        {317, 414, 24, {0, 0, 317, 380}, 385},
        {100, 20, 28, {0, 0, 100, 0}, -13}, // smaller than the buttons: the page gets nothing
    };
    for (const Case& c : cases)
    {
        // Scattered tops and heights show that top and bottom are set anew while left and right
        // are kept.
        std::vector<RECT> buttons = {{10, 0, 90, 5}, {100, 300, 230, 330}, {240, 7, 330, 8}};
        const std::vector<RECT> before = buttons;
        RECT html;
        LayoutCardWindow(c.cw, c.ch, c.buttonHeight, html, buttons);
        EXPECT_EQ(html.left, c.html.left);
        EXPECT_EQ(html.top, c.html.top);
        EXPECT_EQ(html.right, c.html.right);
        EXPECT_EQ(html.bottom, c.html.bottom);
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_EQ(buttons[i].left, before[i].left);
            EXPECT_EQ(buttons[i].right, before[i].right);
            EXPECT_EQ(buttons[i].top, c.buttonTop);
            EXPECT_EQ(buttons[i].bottom, c.buttonTop + c.buttonHeight);
        }
    }
}

// In a 400 by 300 client, the bottom five rows (y 295 to 299) size the window. The top five rows
// and the outer five columns on each side drag it like a caption. Everything else is client area,
// including points outside such as x −1 or y 300. The corner {0, 299} counts as bottom.
TEST(DialogLayouts, CardWindowEdgesSizeAtTheBottomAndMoveElsewhere)
{
    const SIZE client{400, 300};
    const struct
    {
        POINT pt;
        int hit;
    } cases[] = {
        {{200, 299}, HTBOTTOM}, {{200, 295}, HTBOTTOM}, {{0, 299}, HTBOTTOM},    {{200, 294}, HTCLIENT},
        {{200, 0}, HTCAPTION},  {{200, 4}, HTCAPTION},  {{200, 5}, HTCLIENT},    {{0, 150}, HTCAPTION},
        {{4, 150}, HTCAPTION},  {{5, 150}, HTCLIENT},   {{399, 150}, HTCAPTION}, {{395, 150}, HTCAPTION},
        {{394, 150}, HTCLIENT}, {{200, 150}, HTCLIENT}, {{-1, 150}, HTCLIENT},   {{200, 300}, HTCLIENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardWindowHitTest(c.pt, client), c.hit) << c.pt.x << "," << c.pt.y;
}
