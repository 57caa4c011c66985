// Clicks, hover texts, the context menu and the card operations on an
// in-memory page of the demo city's firms, with the page scripts the
// templates define played by small functions of the same contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <sqlite3.h>

#include "core/Helpers.h"
#include "core/tests/city_fixture.h"
#include "infopanel/InfoPanelEvents.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PrintCollect.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/dom/memory_dom.h"

using namespace infopanel;

namespace
{
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}
std::string C(const std::u16string& s)
{
    return cp1251::FromUtf16(s);
}

// A small set of card templates whose placeholders are HTML comments that the composer fills in.
// Each id built from OBJECT_ID here (firm_name_, banner_, but_info_, firm_card_header_,
// user_info_, offices_, show_all_offices_link_) is an id the tests below look up with
// getElementById. The main page holds a hidden mshow_all element, which the marker-click test
// expects to become visible.
InfoPanelTemplateMap CardTemplates()
{
    InfoPanelTemplateMap t;
    t["main"] =
        "<html><head></head><body><div id=\"mshow_all\" object_type=\"show_all_link\" style=\"display: "
        "none\"></div><!--FIRM_CARD_INSERT_POINT--></body></html>";
    t["firm_card"] =
        "<!--TOOLBAR--><p id=\"firm_name_<!--OBJECT_ID-->\"><!--FIRM_NAME--></p><!--FIRM_BANNER-->";
    t["firm_banner"] = "<img id=\"banner_<!--OBJECT_ID-->\" src=\"<!--BANNER_PATH-->\">";
    // The toolbar's child order matters to the tests. The close button is the card's second div,
    // after the toolbar div itself. The favourites star is the toolbar's fourth child.
    t["toolbar"] =
        "<div id=\"toolbar\" toolbar_type=\"main\" object_id=\"<!--OBJECT_ID-->\">"
        "<div class=\"but but_close\" object_type=\"but_close\" object_id=\"<!--OBJECT_ID-->\"></div>"
        "<div class=\"but but_info\" id=\"but_info_<!--OBJECT_ID-->\" object_type=\"but_user_info\"></div>"
        "<div class=\"but but_window\" object_type=\"but_extern_window\"></div>"
        "<div class=\"but but_favorite\" object_type=\"but_add_favorites\"></div></div>";
    // The header carries object_type card_top_expanded, so clicking it collapses the card. Its
    // address_filter of "0" is the value that means "no address filter" when cards are collected
    // for printing.
    t["firm_card_expanded"] =
        "<!--TOOLBAR--><div id=\"firm_card_header_<!--OBJECT_ID-->\" "
        "object_type=\"card_top_expanded\" object_id=\"<!--OBJECT_ID-->\" "
        "address_filter=\"0\"><!--FIRM_NAME--></div><span id=\"site_info_<!--OBJECT_ID-->\">"
        "</span><!--USER_INFO--><!--ARTICLE_BUTTON--><span id=\"offices_<!--OBJECT_ID-->\">"
        "<!--OFFICE_INSERT_POINT--></span><!--SHOW_ALL_OFFICES_LINK-->";
    t["user_info"] = "<div id=\"user_info_<!--OBJECT_ID-->\"><!--INFO--></div>";
    t["article_button"] = "<div class=\"article_btn\" object_id=\"<!--OBJECT_ID-->\" "
                          "article_id=\"<!--ARTICLE_ID-->\"></div>";
    t["office"] = "<p class=\"office\"><!--ADDRESS--></p>";
    t["show_all_offices"] =
        "<div id=\"show_all_offices_link_<!--OBJECT_ID-->\"><a object_type=\"show_all_offices_link\""
        " object_id=\"<!--OBJECT_ID-->\">all<!--NUM_OFFICES--></a></div>";
    return t;
}

// A host that records each call as a short "name:args" string in calls, so tests can check which
// calls happened and in what order. Its answers come from the public fields below: mode,
// menuChoice, folderChoice, answerNote/newNote, removeWritten and drawIndex.
struct FakeHost : InfoPanelHost
{
    int PanelMode() override { return mode; }
    // The second folder has id 7; the context-menu test picks it through menu id 1007 and expects
    // "fav:<id>:7".
    std::vector<FolderName> FavoritesFolders() override { return {{3, "Работа"}, {7, "Дом"}}; }
    void ShowTooltip(POINT, const std::string& text) override { calls.push_back("tip:" + text); }
    void HideTooltip() override { calls.push_back("hidetip"); }
    void RepaintInfoPanel() override { calls.push_back("repaint"); }
    void UpdateInfoPanel() override { calls.push_back("update"); }
    void FocusInfoPanel() override { calls.push_back("focus"); }
    int TrackMenu(const std::vector<MenuItem>& items) override
    {
        menu = items;
        return menuChoice;
    }
    // Logs the note it was handed, so "note:" alone means it was called with an empty note. With
    // answerNote false it reports a cancel and leaves the note untouched; otherwise it replaces
    // the note with newNote.
    bool EditNote(std::string& note, POINT) override
    {
        calls.push_back("note:" + note);
        if (!answerNote)
            return false;
        note = newNote;
        return true;
    }
    void ShowSmsDialog(int id) override { calls.push_back("sms:" + std::to_string(id)); }
    void ShowErrorDialog(int id) override { calls.push_back("error:" + std::to_string(id)); }
    void ShowFirmCardDialog(int id) override { calls.push_back("window:" + std::to_string(id)); }
    int ChooseFavoritesFolder() override
    {
        calls.push_back("favmenu");
        return folderChoice;
    }
    // Kept until the test runs them, as the GUI loop does once the event has returned.
    void RunLater(std::function<void()> command) override { later.push_back(std::move(command)); }
    // The queue is swapped out before running. A command that queues another therefore appends to
    // the fresh later vector, not to the one being iterated, and that command waits for the next
    // call.
    void RunLaterCommands()
    {
        std::vector<std::function<void()>> now;
        now.swap(later);
        for (const auto& command : now)
            command();
    }
    void AddToFavorites(int id, int folder) override
    {
        calls.push_back("fav:" + std::to_string(id) + ":" + std::to_string(folder));
    }
    bool RemoveFromFavorites(int id) override
    {
        calls.push_back("unfav:" + std::to_string(id));
        return removeWritten;
    }
    void ShowError(const std::string& text) override { calls.push_back("message:" + text); }
    void ShowFavoritesFolder(int id) override { calls.push_back("folder:" + std::to_string(id)); }
    void RedisplayCurrentPage(int how) override { calls.push_back("redisplay:" + std::to_string(how)); }
    void ShowRubricFirms(int id) override { calls.push_back("rubric:" + std::to_string(id)); }
    void ShowKeywordFirms(const std::string& k) override { calls.push_back("keyword:" + k); }
    void ShowNetworkProviders() override { calls.push_back("networks"); }
    void ShowInfoPanelSubPage(int p) override { calls.push_back("subpage:" + std::to_string(p)); }
    void StartPrintPreview(bool firms, bool map) override
    {
        calls.push_back("print:" + std::to_string(firms) + std::to_string(map));
    }
    void PrintFirmCardWindow() override { calls.push_back("cardprint"); }
    void CopyToClipboard(const std::string& text) override { clipboard = text; }
    void OpenUrl(const std::string& url) override { calls.push_back("open:" + url); }
    std::string SiteUrl() override { return "https://site.example"; }
    void ShowFirmReviews(int id) override { calls.push_back("reviews:" + std::to_string(id)); }
    void ShowFirmPhotos(int id) override { calls.push_back("photos:" + std::to_string(id)); }
    void ShowAddReview(int id) override { calls.push_back("addreview:" + std::to_string(id)); }
    void ShowAddPhoto(int id) override { calls.push_back("addphoto:" + std::to_string(id)); }
    void HideReviewsDialog() override { calls.push_back("hidereviews"); }
    void HideAddReviewDialog() override { calls.push_back("hideadd"); }
    void StartFirmInfoWorker(int id, const std::string& context) override
    {
        calls.push_back("worker:" + std::to_string(id) + ":" + context);
    }
    void ArticleViewerStarted() override { calls.push_back("viewer"); }
    void SetMarkers(const std::set<std::string>& guids) override
    {
        markers = guids;
        ++markerCalls;
    }
    void ShowObjectHint(const std::string& guid) override { calls.push_back("hint:" + guid); }
    void SelectServiceArea(int id) override { calls.push_back("area:" + std::to_string(id)); }
    void ShowPublicRoute(const std::string& id) override { calls.push_back("route:" + id); }
    void CenterOnObject(const std::string& id) override { calls.push_back("center:" + id); }
    void SetPosStop(const std::string& id) override { calls.push_back("stop:" + id); }
    void SetDrawSelectedIndexMT(const std::string& id) override { calls.push_back("leg:" + id); }
    int DrawIndexMT() override { return drawIndex; }
    void SetDrawIndexMT(int i) override { calls.push_back("variant:" + std::to_string(i)); }

    // Exact match against any recorded call; order is not checked here.
    bool Called(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // Tests set mode to 4 for the favourites view. removeWritten defaults to true, so leaving a
    // favourites folder succeeds unless a test turns it off.
    int mode = 0, menuChoice = 0, folderChoice = 0, drawIndex = 0, markerCalls = 0;
    std::vector<std::function<void()>> later;
    bool answerNote = false, removeWritten = true;
    std::string newNote, clipboard;
    std::vector<std::string> calls;
    std::vector<MenuItem> menu;
    std::set<std::string> markers;
};

// Connects the composer and the event handler to CityTest's database and builds an in-memory
// document. The document gets functions that follow the page scripts' contract, and its DOM events
// (for example from click()) go to OnInfoPanelEvent in the "main" context.
class Clicks : public CityTest
{
protected:
    void SetUp() override
    {
        CityTest::SetUp();
        // Kept under the fixture's temp dir; only the article test creates the directory.
        db.m_articleDir = fixture::TempDir() + "/articles";
        composer.SetDb(&db);
        events.SetDb(&db);
        // The POSIX true command exits at once; the article test replaces it with a script from
        // the source tree.
        events.SetArticleViewer("true");
        doc = dom::MemoryDocument::Create();
        // The page scripts' contract: the card (found by its firm id) takes
        // the given markup and the state of the element it was called with.
        auto swap = [this](const std::vector<Variant>& a, const char16_t* state)
        {
            // Reads object_id from the element passed first and returns an empty Variant, without
            // touching the page, when it is missing. Otherwise it fills firm_card_<id> with the
            // markup passed second. It then sets object_type to the new state so the next click
            // sees the card as expanded or collapsed, and logs "id:state".
            dom::ElementPtr e = dom::AsElement(a.at(0).pdispVal());
            std::u16string id;
            if (!e || !e->getAttribute(u"object_id", id))
                return Variant();
            dom::ElementPtr card = doc->getElementById(u"firm_card_" + id);
            card->setInnerHTML(a.at(1).bstrVal());
            card->setAttribute(u"object_type", state);
            scriptCalls.push_back(C(id) + ":" + C(state));
            return Variant();
        };
        doc->DefineTypedScript(u"showFirm",
                               [=](const std::vector<Variant>& a) { return swap(a, u"card_top_expanded"); });
        doc->DefineTypedScript(u"hideFirm",
                               [=](const std::vector<Variant>& a) { return swap(a, u"card_top_collapsed"); });
        // The hover scripts only log "over:" or "out:" with the id of the element they were given.
        doc->DefineTypedScript(u"overMark",
                               [this](const std::vector<Variant>& a)
                               {
                                   scriptCalls.push_back("over:" +
                                                         C(dom::AsElement(a.at(0).pdispVal())->id()));
                                   return Variant();
                               });
        doc->DefineTypedScript(u"outMark",
                               [this](const std::vector<Variant>& a)
                               {
                                   scriptCalls.push_back("out:" +
                                                         C(dom::AsElement(a.at(0).pdispVal())->id()));
                                   return Variant();
                               });
        // The removed and handled results are dropped here; tests that need them call Fire
        // instead.
        doc->SetEventHandler(
            [this](dom::IDomEvent* ev)
            {
                int removed = 0;
                bool handled = false;
                events.OnInfoPanelEvent(ev->srcElement().Get(), ev->type(), "main", removed, handled);
            });
    }

    // A list page of the given firms.
    void Show(const std::vector<int>& ids, const std::string& filter = "")
    {
        // GetBranchById appends, so the firms keep the order of ids.
        std::vector<FirmCard> firms;
        for (int id : ids)
            db.GetBranchById(id, firms);
        // The composer returns the whole list page; only its first page is loaded. The 9 is the
        // length of "_START-->", so the cut starts just after that marker and ends at
        // "<!--PAGE_0_END".
        std::string page = composer.BuildFirmListPage(firms, kListSearch, filter);
        page = page.substr(page.find("_START-->") + 9);
        page = page.substr(0, page.find("<!--PAGE_0_END"));
        doc->Load(U(page));
    }
    // Returns an empty pointer once the card has been removed, which is what
    // EXPECT_FALSE(Card(..)) relies on.
    dom::ElementPtr Card(int id) { return doc->getElementById(U("firm_card_" + std::to_string(id))); }
    std::string Type(int id)
    {
        std::u16string v;
        Card(id)->getAttribute(u"object_type", v);
        return C(v);
    }
    void Fire(const char16_t* type, dom::IDomElement* e, const std::string& context = "main")
    {
        // Reset first because the callback may never be called. Running the host's queued commands
        // afterwards lets assertions see the state after the deferred commands have also finished.
        removed = 0;
        handled = false;
        events.OnInfoPanelEvent(e, type, context, removed, handled,
                                [this](int removedLater, bool handledLater)
                                {
                                    removed = removedLater;
                                    handled = handledLater;
                                });
        host.RunLaterCommands();
    }

    InfoPanelTemplateMap templates = CardTemplates();
    // Members initialise in declaration order, so templates exist before composer, and composer
    // and host exist before events is built from them.
    PageComposer composer{templates, nullptr, "/opt/tarvix"};
    FakeHost host;
    InfoPanelEvents events{composer, host};
    com::ComPtr<dom::MemoryDocument> doc;
    std::vector<std::string> scriptCalls;
    int removed = 0;
    bool handled = false;
};

// Returns the first firm in fixture order with at least atLeast offices. It throws if there is
// none, so a test fails instead of indexing offices out of range.
const democity::Firm& FirmWithOffices(size_t atLeast)
{
    for (const democity::Firm& f : fixture::City().firms)
        if (f.offices.size() >= atLeast)
            return f;
    throw std::runtime_error("no such firm");
}
} // namespace

TEST(ClickRules, IdsHoverTextsAndLinks)
{
    // The whole string must be an integer that fits, sign allowed. Empty text, trailing
    // characters, letters, "99999999999" and "1.5" all give back the default, here -1.
    EXPECT_EQ(ParseId(u"42", -1), 42);
    EXPECT_EQ(ParseId(u"-3", -1), -3);
    for (const char16_t* bad : {u"", u"4x", u"x", u"99999999999", u"1.5"})
        EXPECT_EQ(ParseId(bad, -1), -1);

    // The text is chosen from the class list. With both but_info and but_favorite the favourites
    // text is returned, "BUT_CLOSE" matches regardless of case, and a class with no button gives
    // an empty string.
    EXPECT_EQ(HoverText(u"but but_info but_info_act"), "Ваша информация об организации");
    EXPECT_EQ(HoverText(u"but but_info but_favorite"), "Добавить в избранное");
    EXPECT_EQ(HoverText(u"BUT_CLOSE"), "Убрать карточку из списка");
    EXPECT_EQ(HoverText(u"banner"), "");

    const std::pair<const char*, const char*> sites[] = {{"about:example.org", "http://example.org"},
                                                         {"HTTP://Example.org/a", "HTTP://Example.org/a"},
                                                         {"https://x.ru", "https://x.ru"},
                                                         {"www.x.ru", "http://www.x.ru"}};
    for (const auto& [href, url] : sites)
        EXPECT_EQ(SiteAddress(href), url);
    EXPECT_EQ(EmailAddress("a@b.ru"), "mailto:a@b.ru");
    EXPECT_EQ(EmailAddress("about:MAILTO:a@b.ru"), "MAILTO:a@b.ru");
}

TEST_F(Clicks, ExpandCollapseAndCloseCards)
{
    const democity::Firm& a = fixture::City().firms[0];
    const democity::Firm& b = fixture::City().firms[1];
    Show({a.id, b.id});
    // A click on a collapsed card goes through the page's event handler. It calls showFirm and
    // starts the firm-info worker with the page context, here "main".
    Card(a.id)->click();
    EXPECT_EQ(Type(a.id), "card_top_expanded");
    EXPECT_TRUE(host.Called("worker:" + std::to_string(a.id) + ":main"));
    EXPECT_TRUE(doc->getElementById(U("firm_card_header_" + std::to_string(a.id))));
    // Expanding again changes nothing and calls no script.
    const size_t scripts = scriptCalls.size();
    // A card that is already expanded is detected from its state, so no script runs.
    events.ExpandFirmCard(doc.Get(), Card(a.id).Get(), U(std::to_string(a.id)), "main", "");
    EXPECT_EQ(scriptCalls.size(), scripts);
    // The header collapses it again, with the toolbar of the page.
    doc->getElementById(U("firm_card_header_" + std::to_string(a.id)))->click();
    EXPECT_EQ(Type(a.id), "card_top_collapsed");
    EXPECT_TRUE(doc->getElementById(U("firm_name_" + std::to_string(a.id))));
    EXPECT_TRUE(doc->getElementById(U("but_info_" + std::to_string(a.id))));

    // Closing an expanded card collapses it first, then removes it.
    Card(b.id)->click();
    scriptCalls.clear();
    dom::CollectionPtr closes = Card(b.id)->getElementsByTagName(u"div");
    dom::ElementPtr close;
    for (long i = 0; i < closes->length(); ++i)
        if (closes->item(i)->className() == u"but but_close")
            close = closes->item(i);
    ASSERT_TRUE(close);
    Fire(u"click", close.Get());
    // The removed id comes back through Fire's callback. The markers are reset, and outside
    // favourites the firm stays in its folder.
    EXPECT_EQ(removed, b.id);
    EXPECT_FALSE(Card(b.id));
    EXPECT_EQ(scriptCalls, std::vector<std::string>{std::to_string(b.id) + ":card_top_collapsed"});
    EXPECT_GT(host.markerCalls, 0);
    EXPECT_FALSE(host.Called("unfav:" + std::to_string(b.id)));
    // In favourites the firm also leaves the folder.
    host.mode = 4;
    // Item 0 of the card's divs is the toolbar itself, so item 1 is the close button.
    Fire(u"click", doc->getElementById(U("firm_card_" + std::to_string(a.id)))
                       ->getElementsByTagName(u"div")
                       ->item(1)
                       .Get());
    EXPECT_TRUE(host.Called("unfav:" + std::to_string(a.id)));
}

TEST_F(Clicks, NotesAreEscapedAndButtonsKeepTheirIds)
{
    const int id = fixture::City().firms[0].id;
    Show({id});
    const std::u16string button = U("but_info_" + std::to_string(id));
    host.answerNote = true;
    // Markup plus both \r\n and \n line ends, to check escaping and line breaks.
    host.newNote = "<script>x</script>\r\nline2\nline3";
    Fire(u"click", doc->getElementById(button).Get());
    EXPECT_TRUE(handled);
    EXPECT_TRUE(host.Called("note:"));
    std::string stored;
    db.GetUserFirmInfo(id, stored);
    // The note is stored exactly as typed; escaping happens only when it is displayed.
    EXPECT_EQ(stored, host.newNote);
    EXPECT_EQ(doc->getElementById(button)->className(), u"but but_info but_info_act");
    // The collapsed card has no note place; the expanded card shows it escaped.
    Card(id)->click();
    dom::ElementPtr block = doc->getElementById(U("user_info_" + std::to_string(id)));
    ASSERT_TRUE(block);
    // Both kinds of line end become <br>, the markup is shown as text, and no script element ends
    // up in the page.
    EXPECT_EQ(C(block->innerHTML()), "&lt;script&gt;x&lt;/script&gt;<br>line2<br>line3");
    EXPECT_EQ(doc->getElementsByTagName(u"script")->length(), 0);
    // The list shows the active button under its own id.
    Show({id});
    EXPECT_EQ(doc->getElementById(button)->className(), u"but but_info but_info_act");
    // An emptied note removes the block and resets the button.
    Card(id)->click();
    host.newNote.clear();
    Fire(u"click", doc->getElementById(button).Get());
    EXPECT_FALSE(doc->getElementById(U("user_info_" + std::to_string(id))));
    EXPECT_EQ(doc->getElementById(button)->className(), u"but but_info");
    // Cancel changes nothing.
    host.answerNote = false;
    host.newNote = "ignored";
    Fire(u"click", doc->getElementById(button).Get());
    db.GetUserFirmInfo(id, stored);
    EXPECT_EQ(stored, "");
}

TEST_F(Clicks, RefusedWritesKeepTheNoteAndTheCard)
{
    // The user database refuses changes while another connection writes to it
    // (readers still read).
    db.Close();
    // A separate user database is opened by path, so a second sqlite connection can lock the same
    // file.
    const std::string user = fixture::NewUserDb();
    ASSERT_TRUE(db.Open(fixture::CityDbPath(), user));
    const int id = fixture::City().firms[0].id;
    ASSERT_TRUE(db.SetUserFirmInfo(id, "прежнее"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(paths::ToOs(user).c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE holds SQLite's write lock on the user database. Writes through db fail until
    // the rollback, while reads still succeed.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Show({id});
    Card(id)->click();
    const std::u16string block = U("user_info_" + std::to_string(id));
    ASSERT_TRUE(doc->getElementById(block));
    // Both a changed text and an empty note (which would delete it) must fail. Each shows the
    // not-saved message and leaves the block with the old text.
    for (const char* note : {"новое", ""})
    {
        host.calls.clear();
        host.answerNote = true;
        host.newNote = note;
        Fire(u"click", doc->getElementById(U("but_info_" + std::to_string(id))).Get());
        EXPECT_TRUE(host.Called(std::string("message:") + kNoteNotSavedMessage)) << note;
        ASSERT_TRUE(doc->getElementById(block)) << note;
        EXPECT_EQ(C(doc->getElementById(block)->innerHTML()), "прежнее") << note;
    }

    // A card whose firm cannot leave the favourites folder stays.
    host.mode = 4;
    host.removeWritten = false;
    events.RemoveFirmCard(doc.Get(), id);
    EXPECT_TRUE(host.Called("unfav:" + std::to_string(id)));
    EXPECT_TRUE(Card(id));
    host.menuChoice = kCmdRemove;
    Fire(u"contextmenu", Card(id).Get());
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(Card(id));

    // Once the lock is released the old note is still stored, so the refused writes left nothing
    // behind.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    std::string stored;
    db.GetUserFirmInfo(id, stored);
    EXPECT_EQ(stored, "прежнее");
}

TEST_F(Clicks, ShowAllOfficesAndMarkers)
{
    // The list is filtered by the house of the firm's second office. The expanded card then shows
    // only that one office and offers the rest through the link.
    const democity::Firm& f = FirmWithOffices(3);
    const std::string guid = fixture::HouseOf(f.offices[1].idAddress).guid;
    Show({f.id}, guid);
    Card(f.id)->click();
    const std::u16string offices = U("offices_" + std::to_string(f.id));
    EXPECT_EQ(doc->getElementById(offices)->getElementsByTagName(u"p")->length(), 1);
    dom::ElementPtr link = doc->getElementById(U("show_all_offices_link_" + std::to_string(f.id)));
    ASSERT_TRUE(link);
    Fire(u"click", link->getElementsByTagName(u"a")->item(0).Get());
    // For example, a firm with 3 offices goes from 1 office paragraph to 2. The link is gone, and
    // the filter is back to "0", meaning none.
    EXPECT_EQ(doc->getElementById(offices)->getElementsByTagName(u"p")->length(), int(f.offices.size()) - 1);
    EXPECT_FALSE(doc->getElementById(U("show_all_offices_link_" + std::to_string(f.id))));
    std::u16string filter;
    Card(f.id)->getAttribute(u"address_filter", filter);
    EXPECT_EQ(filter, u"0");
}

TEST_F(Clicks, MarkerHoverAndClickNarrowTheList)
{
    const democity::Firm& f = FirmWithOffices(2);
    const std::string guid = fixture::HouseOf(f.offices[1].idAddress).guid;
    std::vector<int> ids{f.id};
    // Up to three other firms with no office at that house, so only f's card matches the guid.
    for (const democity::Firm& other : fixture::City().firms)
        if (ids.size() < 4 && other.id != f.id && !db.BranchHasOfficeGuid(other.id, guid))
            ids.push_back(other.id);
    Show(ids);
    // Markers map a house guid to firm ids. 999999 is not on the page but is still counted as
    // highlighted.
    std::multimap<std::string, std::string> markers{{guid, std::to_string(f.id)}, {guid, "999999"}};
    events.MarkerFocused(doc.Get(), guid, markers);
    EXPECT_EQ(scriptCalls, std::vector<std::string>{"over:firm_card_" + std::to_string(f.id)});
    EXPECT_EQ(events.HighlightedFirms().size(), 2u); // the firm off this page is remembered
    // An empty guid clears the highlight, calling outMark for the card that had it.
    events.MarkerFocused(doc.Get(), "", markers);
    EXPECT_EQ(scriptCalls.back(), "out:firm_card_" + std::to_string(f.id));
    EXPECT_TRUE(events.HighlightedFirms().empty());
    scriptCalls.clear();
    // With nothing highlighted, clearing again calls no script.
    events.MarkerFocused(doc.Get(), "", markers);
    EXPECT_TRUE(scriptCalls.empty());

    // One collapsed card matches: the others hide and it opens.
    events.MarkerClicked(doc.Get(), guid);
    EXPECT_EQ(Card(f.id)->style(u"display"), u"block");
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(Card(ids[i])->style(u"display"), u"none");
    EXPECT_EQ(doc->getElementById(u"mshow_all")->style(u"display"), u"block");
    EXPECT_EQ(Type(f.id), "card_top_expanded");
    std::u16string filter;
    Card(ids[1])->getAttribute(u"address_filter", filter);
    EXPECT_EQ(C(filter), guid);
    // The expanded card shows only that address's office and offers the rest.
    EXPECT_EQ(doc->getElementById(U("offices_" + std::to_string(f.id)))->getElementsByTagName(u"p")->length(),
              1);
    // The "show all" link shows the list again.
    Fire(u"click", doc->getElementById(u"mshow_all").Get());
    EXPECT_TRUE(host.Called("redisplay:1"));
}

TEST_F(Clicks, LinksAndContextMenu)
{
    const int id = fixture::City().firms[0].id;
    Show({id});
    // One element of each link kind the handler knows, plus a plain href link and an article
    // button whose article 999 does not exist.
    Card(id)->insertAdjacentHTML(
        dom::Where::BeforeEnd,
        uR"(<a id="s" object_type="site_link" site_href="about:example.org"></a><a id="e" object_type="email_link"
email_href="a@b.ru"></a><a id="r" object_type="rubric_link" object_id="12"></a><a id="k" object_type="keyword_link"
keyword="пицца"></a><a id="t" object_type="firm_tarvix_link" object_id="5"></a><a id="o" object_type="otzyvy_link"
object_id="5"></a><a id="n" href="#"></a><span id="ad" object_type="address_link" guid="{g}"></span>
<span id="sa" object_type="service_area_link" object_id="77"></span><ul><li id="pg" object_type="page_link"
page_index="2"></li></ul><div id="art" class="x article_btn" object_id="5" article_id="999"></div>)");
    for (const char16_t* e : {u"s", u"e", u"r", u"k", u"t", u"o", u"n", u"ad", u"sa", u"pg", u"art"})
        Fire(u"click", doc->getElementById(e).Get());
    // The firm link opens the host's site URL plus /catalog/firm/<id>. otzyvy_link first hides the
    // add-review dialog and then shows the reviews.
    for (const char* call : {"open:http://example.org", "open:mailto:a@b.ru", "rubric:12", "keyword:пицца",
                             "open:https://site.example/catalog/firm/5", "hideadd", "reviews:5", "hint:{g}",
                             "area:77", "subpage:2"})
        EXPECT_TRUE(host.Called(call)) << call;
    EXPECT_EQ(host.calls.size(), 10u); // the plain link and the missing article do nothing else

    // Hover texts need a class.
    host.calls.clear();
    // A class is needed for a hover text: the info button gets its tip. A mouseout on the card
    // hides the tip.
    Fire(u"mouseover", doc->getElementById(U("but_info_" + std::to_string(id))).Get());
    EXPECT_EQ(host.calls, std::vector<std::string>{"tip:Ваша информация об организации"});
    Fire(u"mouseout", Card(id).Get());
    EXPECT_TRUE(host.Called("hidetip"));

    // The menu of a list card, then of the card window, then in favourites.
    host.menuChoice = 1007;
    Fire(u"contextmenu", Card(id).Get());
    ASSERT_EQ(host.menu.size(), 9u);
    EXPECT_EQ(host.menu[4].text, "Вынести в отдельное окно");
    EXPECT_EQ(host.menu[5].subItems.size(), 2u);
    EXPECT_EQ(host.menu[5].subItems[1].id, 1007);
    EXPECT_TRUE(host.Called("fav:" + std::to_string(id) + ":7"));
    // In the card window the separate-window item is replaced by "add to favourites". Copy puts
    // the composer's plain card text on the clipboard.
    host.menuChoice = kCmdCopy;
    Fire(u"contextmenu", Card(id).Get(), "extern");
    EXPECT_EQ(host.menu.size(), 8u);
    EXPECT_EQ(host.menu[4].text, "Добавить в Избранное");
    EXPECT_EQ(host.clipboard, composer.BuildFirmCardText(id, ""));
    // In favourites mode item 5 is the remove command. It takes the firm out of the folder and the
    // card off the page.
    host.mode = 4;
    host.menuChoice = 0;
    Fire(u"contextmenu", Card(id).Get());
    EXPECT_EQ(host.menu.size(), 8u);
    EXPECT_EQ(host.menu[5].text, "Убрать карточку из списка");
    host.menuChoice = kCmdRemove;
    Fire(u"contextmenu", Card(id).Get());
    EXPECT_EQ(removed, id);
    EXPECT_FALSE(Card(id));
    EXPECT_TRUE(host.Called("unfav:" + std::to_string(id)));

    // In the card window the list is the window's own: closing a card there leaves the
    // favourites folder shown in the panel alone, and printing prints the window's cards.
    const int other = fixture::City().firms[1].id;
    Show({other});
    host.calls.clear();
    host.menuChoice = kCmdRemove;
    Fire(u"contextmenu", Card(other).Get(), "extern");
    EXPECT_FALSE(Card(other));
    host.menuChoice = kCmdPrint;
    Show({other});
    Fire(u"contextmenu", Card(other).Get(), "extern");
    Fire(u"contextmenu", Card(other).Get());
    // Even with mode still 4, removing a card in the card window makes no unfav call. The window
    // prints its own cards (cardprint), while the panel starts a print preview of firms without
    // the map (print:10).
    EXPECT_EQ(host.calls, (std::vector<std::string>{"update", "update", "update", "cardprint", "update",
                                                    "update", "print:10", "update"}))
        << ::testing::PrintToString(host.calls);

    // A chosen command (the favourites star's folder too) runs once the page's event has returned.
    host.calls.clear();
    // Without Fire the queued commands are not run. Only these three calls happen at once, and the
    // two chosen commands wait in the queue.
    int removedNow = 0;
    bool handledNow = false;
    events.OnInfoPanelEvent(Card(other).Get(), u"contextmenu", "main", removedNow, handledNow);
    host.folderChoice = 7;
    dom::ElementPtr star = doc->getElementById(u"toolbar");
    ASSERT_TRUE(star);
    // The fourth toolbar child is the favourites star. The host's folder choice of 7 goes with it
    // into the queued command.
    star = star->children()->item(3);
    events.OnInfoPanelEvent(star.Get(), u"click", "main", removedNow, handledNow);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"update", "favmenu", "update"}))
        << ::testing::PrintToString(host.calls);
    ASSERT_EQ(host.later.size(), 2u);
    host.RunLaterCommands();
    EXPECT_TRUE(host.Called("print:10"));
    EXPECT_TRUE(host.Called("fav:" + std::to_string(other) + ":7"));
}

TEST_F(Clicks, StarsShowTheFavouritesAsTheyAreNow)
{
    const int a = fixture::City().firms[0].id, b = fixture::City().firms[1].id;
    int32_t folder = -1;
    // Uses the database's own favourites, not FakeHost's fixed folder list.
    ASSERT_TRUE(db.AddFavoritesFolder(-1, "Работа", folder));
    // Finds the div whose class contains but_favorite, which also matches the filled form
    // but_favorite_act.
    auto star = [&](int firm)
    {
        dom::CollectionPtr divs = Card(firm)->getElementsByTagName(u"div");
        for (long i = 0; i < divs->length(); ++i)
            if (divs->item(i)->className().find(u"but_favorite") != std::u16string::npos)
                return divs->item(i);
        return dom::ElementPtr();
    };
    auto filled = [&](int firm)
    {
        dom::ElementPtr e = star(firm);
        return e && e->className().find(u"but_favorite_act") != std::u16string::npos;
    };
    ASSERT_TRUE(db.AddToFavorites(a, "", folder));
    Show({a, b}); // composed with a's star filled
    ASSERT_TRUE(star(a) && star(b));
    EXPECT_TRUE(filled(a));
    EXPECT_FALSE(filled(b));
    // The page is kept while the folders change: shown again, its stars follow.
    ASSERT_TRUE(db.RemoveFromFavorites(a, folder));
    ASSERT_TRUE(db.AddToFavorites(b, "", folder));
    // Reads the current favourites from the database and fills or clears each card's star.
    events.ShowFavoriteStars(doc.Get());
    EXPECT_FALSE(filled(a));
    EXPECT_TRUE(filled(b));
    // A star already filled keeps a single but_favorite_act class.
    events.ShowFavoriteStars(doc.Get()); // once filled, the class is not doubled
    EXPECT_EQ(C(star(b)->className()), "but but_favorite but_favorite_act");
}

TEST_F(Clicks, ArticlesOpenOncePerRunningViewer)
{
    int firm = -1, article = -1;
    // Takes the first article of the demo city and its firm.
    for (const democity::Article& a : fixture::City().articles)
    {
        firm = a.firmId;
        article = a.id;
        break;
    }
    ASSERT_NE(firm, -1);
    std::filesystem::create_directories(db.m_articleDir);
    events.SetArticleViewer(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/infopanel/tests/hold.sh");
    // The article is unpacked to <articleDir>/<id>.chm, and the started viewer is registered under
    // its firm.
    EXPECT_TRUE(events.OpenFirmArticle(firm, article));
    ASSERT_EQ(db.m_articleViewers.count(firm), 1u);
    EXPECT_TRUE(host.Called("viewer"));
    EXPECT_TRUE(FileExists(db.m_articleDir + "/" + std::to_string(article) + ".chm"));
    // While that firm's viewer is registered and running, the article is not opened again; after
    // Terminate it can be.
    EXPECT_FALSE(events.OpenFirmArticle(firm, article));
    db.m_articleViewers[firm]->Terminate();
    EXPECT_TRUE(events.OpenFirmArticle(firm, article));
    // Closing the database ends the viewers and empties their map.
    db.Close(); // ends the viewers
    EXPECT_TRUE(db.m_articleViewers.empty());
}

TEST_F(Clicks, PaginatorAndSidePanel)
{
    doc->Load(uR"(<html><body><ul><li id="p" object_type="page_link" page_index="1"></li><li id="q"
object_type="page_link"></li></ul><a id="r" type="route_link" object_id="{r}"></a><a id="h"
type="pub_transport_address_link" subtype="house" object_id="{h}"></a><a id="st"
type="priv_transport_address_link" subtype="stop" object_id="12"></a><a id="x"
type="pub_transport_address_link" subtype="flat" object_id="{x}"></a><a id="noid" type="route_link"></a>
<div id="v0" variant_index="0"></div><li id="v2" variant_index="2"></li><div id="vx" variant_index=""></div>
</body></html>)");
    // A page link without page_index still switches, with -1, and each switch is followed by a
    // focus call.
    events.OnPaginatorEvent(doc->getElementById(u"p").Get(), u"click");
    events.OnPaginatorEvent(doc->getElementById(u"q").Get(), u"click");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"subpage:1", "focus", "subpage:-1", "focus"}));
    host.calls.clear();
    // A route link without an id and a public-transport link of subtype "flat" give no call. v0
    // names the index the host already reports (0), and an empty index gives nothing, so only v2
    // switches the variant.
    for (const char16_t* e : {u"r", u"h", u"st", u"x", u"noid", u"v0", u"v2", u"vx"})
        events.OnSidePanelEvent(doc->getElementById(e).Get(), u"click");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"route:{r}", "center:{h}", "stop:12", "variant:2"}));
    host.calls.clear();
    // The page-number box moves on Enter only, to a page of the list.
    doc->Load(uR"(<html><body><input id="b" object_type="page_box" page_count="300" value="437">
<input id="c" object_type="page_box" page_count="300" value="12"><input id="d" object_type="page_box"
page_count="300" value="x"><input id="e" page_count="300" value="5"></body></html>)");
    // Only a keydown of Enter (13) on a page_box moves. 437 of 300 pages goes to the last page,
    // 299, and the typed 12 goes to 11, so the host gets zero-based pages. The keydown of 49, the
    // keyup, the non-number and the input without object_type page_box are all ignored.
    events.OnPaginatorEvent(doc->getElementById(u"b").Get(), u"keydown", 13);
    events.OnPaginatorEvent(doc->getElementById(u"c").Get(), u"keydown", 49);
    events.OnPaginatorEvent(doc->getElementById(u"c").Get(), u"keyup", 13);
    events.OnPaginatorEvent(doc->getElementById(u"c").Get(), u"keydown", 13);
    events.OnPaginatorEvent(doc->getElementById(u"d").Get(), u"keydown", 13);
    events.OnPaginatorEvent(doc->getElementById(u"e").Get(), u"keydown", 13);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"subpage:299", "focus", "subpage:11", "focus"}));
}

namespace
{
// Builds the expected entry; an empty filter stands for "no address filter".
ShownCard Shown(int32_t id, std::string filter = "")
{
    ShownCard c;
    c.firmId = id;
    c.addressFilter = std::move(filter);
    return c;
}
} // namespace

// What a print job takes from a page: the shown cards in page order, each once.
TEST_F(Clicks, PrintedCardsOfAPage)
{
    struct Case
    {
        const char* name;
        std::string html;
        std::vector<ShownCard> want;
    };
    const std::string collapsed = "<div object_type=\"card_top_collapsed\" object_id=\"";
    const std::string expanded = "<div object_type=\"card_top_expanded\" object_id=\"";
    // Covers cards hidden in either form, page order including nested cards, "0" read as no
    // filter, and rejected ids. The rejected ids are non-numeric, negative, empty, missing and out
    // of range.
    const Case cases[] = {
        {"empty page", "", {}},
        {"each firm once: its other form is hidden",
         "<body>" + collapsed + "5\" style=\"display: none\"></div>" + expanded + "5\"></div>" + collapsed +
             "7\"></div>" + expanded + "7\" style=\"display:none\"></div></body>",
         {Shown(5), Shown(7)}},
        {"page order, nested cards too",
         "<body><div>" + collapsed + "9\"></div></div>" + collapsed + "2\"></div></body>",
         {Shown(9), Shown(2)}},
        {"address filter kept, \"0\" counts as none",
         "<body>" + collapsed + "3\" address_filter=\"{g1}\"></div>" + collapsed +
             "4\" address_filter=\"0\"></div></body>",
         {Shown(3, "{g1}"), Shown(4)}},
        {"other divs and bad ids are skipped",
         "<body><div object_type=\"toolbar\" object_id=\"1\"></div>" + collapsed + "x1\"></div>" + collapsed +
             "-4\"></div>" + collapsed + "\"></div><div object_type=\"card_top_collapsed\"></div>" +
             collapsed + "99999999999\"></div>" + collapsed + "8\"></div></body>",
         {Shown(8)}},
    };
    for (const Case& c : cases)
    {
        doc->Load(U(c.html));
        EXPECT_EQ(CollectShownCards(doc.Get()), c.want) << c.name;
    }
    // A null document yields no cards rather than failing.
    EXPECT_TRUE(CollectShownCards(nullptr).empty());
}

TEST_F(Clicks, CardWindowPageYieldsItsOwnCards)
{
    // The card window's page as the program composes it, with the shipped templates.
    InfoPanelTemplateMap shipped;
    // The templates shipped in the source tree, so the check uses the markup the card window
    // really gets.
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/", shipped);
    PageComposer cards(shipped, nullptr, "/opt/tarvix");
    cards.SetDb(&db);
    const democity::Firm& a = fixture::City().firms[1];
    const democity::Firm& b = fixture::City().firms[2];
    // The window page starts with a and then has b inserted; both must come back in that order.
    std::string page = cards.BuildExternFirmPage(a.id);
    page = cards.InsertExternFirmCard(page, b.id);
    doc->Load(U(page));
    EXPECT_EQ(CollectShownCards(doc.Get()), (std::vector<ShownCard>{Shown(a.id), Shown(b.id)}));
}
