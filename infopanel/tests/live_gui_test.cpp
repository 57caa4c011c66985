// The info panel on the live web view with the shipped templates and the demo
// city: the start page, a list of several pages with its paginator strip,
// expanding a card through the page's own scripts, an escaped note, paging,
// history and the map markers read back from the browser's document.
// Screenshots go to the test output folder.
#include <gtest/gtest.h>

#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/webview.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/Helpers.h"
#include "core/tests/city_fixture.h"
#include "infopanel/InfoPanelEvents.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "infopanel/ScriptPolicy.h"
#include "pagehost/PagehostIds.h"
#include "pagehost/tests/sinks.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/com/classreg.h"
#include "platform/ui/tests/pump.h"

using namespace infopanel;
using com::ComPtr;
using uitest::PumpUntil;

namespace
{
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // These are static so argc and argv stay valid for the whole run, since wxEntryStart takes
        // argc by reference and keeps the argument array.
        static int argc = 1;
        static char arg0[] = "infopanel_gui_tests";
        static char* argv[] = {arg0, nullptr};
        // Setting the instance before wxEntryStart makes wx use this plain wxApp rather than
        // create one of its own.
        wxApp::SetInstance(new wxApp());
        ASSERT_TRUE(wxEntryStart(argc, argv));
        // No event loop is run here; the tests process events themselves through PumpUntil.
        wxTheApp->CallOnInit();
    }
};
// The pointer is kept only so the registration runs during static initialisation, before any test;
// gtest owns the environment.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// The build folder that holds the templates, the images and the registry, read from
// TARVIX_BIN_DIR, which must be set.
std::string BinDir()
{
    return paths::FromOs(std::getenv("TARVIX_BIN_DIR"));
}

// Converts the program's cp1251 strings to the UTF-16 that the control and the DOM take.
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}
// Converts DOM text back to cp1251, so it can be compared with the program's strings.
std::string C(const std::u16string& s)
{
    return cp1251::FromUtf16(s);
}

// One HTML control in a frame, with a sink that hands page events on.
struct Panel
{
    void Create(wxWindow* parent, const RECT& rect, std::function<void(dom::IDomEvent*)> onEvent)
    {
        ASSERT_EQ(com::CoCreateInstance(pagehost::CLSID_HTMLControlTarvix, nullptr,
                                        pagehost::IID_IHTMLControlTarvix,
                                        reinterpret_cast<void**>(control.Put())),
                  S_OK);
        // Only onDocumentEvent fires whose first argument is a DOM event reach onEvent; the sink
        // still records every fire, which is what Load and the click waits count.
        sink.onEvent = [onEvent](pagehost::test::Fired& f, DISPPARAMS*)
        {
            if (f.id == pagehost::DISPID_onDocumentEvent && !f.args.empty())
                if (dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal()))
                    onEvent(e.Get());
        };
        cookie = pagehost::test::Advise(control.Get(), &sink);
        inPlace = control.As<pagehost::IPagehostInPlace>(pagehost::IID_IPagehostInPlace);
        ASSERT_EQ(inPlace->CreateInPlace(parent, rect), S_OK);
        // CreateInPlace alone does not make the view usable: the first onReady must arrive before
        // any settings are applied or any page is loaded.
        ASSERT_TRUE(PumpUntil([&] { return sink.Count(pagehost::DISPID_onReady) >= 1; }));
        control->put_DownloadControl(0x10);
        for (uint32_t t : {2u, 3u, 0xFFFFFFFFu})
            control->put_Protocol(t, 1);
        control->put_AllowNavigation(0);
    }
    void Load(const std::string& page)
    {
        // The onReady count is taken before loading, so the wait needs a new onReady and is not
        // satisfied by an earlier one; a page that never fires one fails the assertion once
        // PumpUntil gives up.
        const int before = sink.Count(pagehost::DISPID_onReady);
        ASSERT_EQ(control->LoadFromString(U(page)), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return sink.Count(pagehost::DISPID_onReady) > before; }));
    }
    dom::DocumentPtr Doc()
    {
        ComPtr<IDispatch> d;
        control->get_Document(d.Put());
        return dom::AsDocument(d.Get());
    }
    // TearDown calls this before the frame is destroyed, because the control's window is a child
    // of that frame.
    void Destroy()
    {
        inPlace->DestroyInPlace();
        inPlace.Reset();
        control.Reset();
    }
    ComPtr<pagehost::IHTMLControlTarvix> control;
    ComPtr<pagehost::IPagehostInPlace> inPlace;
    pagehost::test::EventSink sink;
    DWORD cookie = 0;
};

// The fixture is both hosts: PageOutput loads pages into info and pager through LoadInfoPanel and
// LoadPaginator, and events from either control go to InfoPanelEvents, which calls back into the
// methods below. Most of those methods do nothing; the ones that store markers, the caption, the
// tooltip or the note are what the test checks or feeds.
class LivePanel : public ::testing::Test, public PageOutputHost, public InfoPanelHost
{
protected:
    static void SetUpTestSuite()
    {
        // Points the machine registry at the build's registry folder before SetUp creates any
        // control with CoCreateInstance.
        setenv("TARVIX_MACHINE_REGISTRY_DIR", paths::ToOs(paths::Join(BinDir(), "registry")).c_str(), 1);
    }
    void SetUp() override
    {
        // Each test opens the demo city with a new user database.
        ASSERT_TRUE(db.Open(fixture::CityDbPath(), fixture::NewUserDb()));
        db.m_bannerDir = fixture::TempDir() + "/banners";
        db.m_articleDir = fixture::TempDir() + "/articles";
        // The banner and article folders are created under the temporary folder before anything
        // writes to them.
        std::filesystem::create_directories(db.m_bannerDir);
        std::filesystem::create_directories(db.m_articleDir);
        LoadTemplates(BinDir() + "/InfoPanelTemplates", templates);
        composer.SetDb(&db);
        // The composer reads pageSize each time it builds a page, so the test can change it to 5
        // later and still have it take effect.
        composer.SetPageSize([this] { return pageSize; });
        output.SetDb(&db);
        // The test later reads this file back to learn which firm cards the shown page holds.
        output.SetDebugPagePath(fixture::TempDir() + "/info_panel.html");
        events.SetDb(&db);
        // The shell command true exits at once, so opening an article starts nothing visible.
        events.SetArticleViewer("true");
        // The frame is 560 by 900; the info panel takes the top 820 pixels and the paginator the
        // 40 pixels below it.
        frame = new wxFrame(nullptr, wxID_ANY, "Info panel", wxPoint(0, 0), wxSize(560, 900));
        frame->Show();
        info.Create(frame, RECT{0, 0, 560, 820},
                    [this](dom::IDomEvent* e)
                    {
                        // The removed and handled outputs are not used by the test.
                        int removed = 0;
                        bool handled = false;
                        events.OnInfoPanelEvent(e->srcElement().Get(), e->type(), "main", removed, handled);
                    });
        pager.Create(frame, RECT{0, 820, 560, 860},
                     [this](dom::IDomEvent* e)
                     { events.OnPaginatorEvent(e->srcElement().Get(), e->type()); });
    }
    void TearDown() override
    {
        info.Destroy();
        pager.Destroy();
        frame->Destroy();
        // Pumps for 100 ms so pending window destruction is processed before the database closes.
        PumpUntil([] { return false; }, 100);
        db.Close();
    }

    // PageOutputHost.
    void LoadInfoPanel(const std::string& page) override { info.Load(page); }
    void LoadPaginator(const std::string& page) override { pager.Load(page); }
    void LayoutPanels() override {}
    void SetMarkers(const std::set<std::string>& guids) override { markers = guids; }
    void SetCaption(const std::string& c) override { caption = c; }
    void EnableBack(bool) override {}
    void EnableForward(bool) override {}
    // InfoPanelHost.
    int PanelMode() override { return 0; }
    std::vector<FolderName> FavoritesFolders() override { return {}; }
    void ShowTooltip(POINT, const std::string& t) override { tooltip = t; }
    void HideTooltip() override { tooltip.clear(); }
    void RepaintInfoPanel() override {}
    void UpdateInfoPanel() override {}
    void FocusInfoPanel() override {}
    int TrackMenu(const std::vector<MenuItem>&) override { return 0; }
    // Acts as if the user typed the test's note and confirmed it.
    bool EditNote(std::string& n, POINT) override
    {
        n = note;
        return true;
    }
    void ShowSmsDialog(int) override {}
    void ShowErrorDialog(int) override {}
    void ShowFirmCardDialog(int) override {}
    int ChooseFavoritesFolder() override { return 0; }
    // Runs the command at once, so the effects of deferred commands can be seen as soon as the
    // event handler returns.
    void RunLater(std::function<void()> command) override { command(); }
    void AddToFavorites(int, int) override {}
    bool RemoveFromFavorites(int) override { return true; }
    void ShowError(const std::string&) override {}
    void ShowFavoritesFolder(int) override {}
    void RedisplayCurrentPage(int) override {}
    void ShowRubricFirms(int) override {}
    void ShowKeywordFirms(const std::string&) override {}
    void ShowNetworkProviders() override {}
    // A page chosen on the strip goes straight to PageOutput, which shows that page; the paging
    // step of the test relies on this.
    void ShowInfoPanelSubPage(int p) override { output.ShowInfoPanelSubPage(p); }
    void StartPrintPreview(bool, bool) override {}
    void PrintFirmCardWindow() override {}
    void CopyToClipboard(const std::string&) override {}
    void OpenUrl(const std::string&) override {}
    std::string SiteUrl() override { return "https://site.invalid"; }
    void ShowFirmReviews(int) override {}
    void ShowFirmPhotos(int) override {}
    void ShowAddReview(int) override {}
    void ShowAddPhoto(int) override {}
    void HideReviewsDialog() override {}
    void HideAddReviewDialog() override {}
    void StartFirmInfoWorker(int, const std::string&) override {}
    void ArticleViewerStarted() override {}
    void ShowObjectHint(const std::string&) override {}
    void SelectServiceArea(int) override {}
    void ShowPublicRoute(const std::string&) override {}
    void CenterOnObject(const std::string&) override {}
    void SetPosStop(const std::string&) override {}
    void SetDrawSelectedIndexMT(const std::string&) override {}
    int DrawIndexMT() override { return 0; }
    void SetDrawIndexMT(int) override {}

    // Lets the page settle, then saves the screen.
    void Shot(const std::string& name)
    {
        // Waits a fixed 1.5 s, then grabs the whole root window with ImageMagick's import. This
        // needs an X display and TARVIX_TEST_OUTPUT; a failed grab is only an EXPECT, so the test
        // continues.
        PumpUntil([] { return false; }, 1500);
        const std::string out =
            std::string(std::getenv("TARVIX_TEST_OUTPUT")) + "/infopanel_" + name + ".png";
        const std::string cmd = "import -window root '" + out + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Clicks an element through the page, as the user's click would arrive.
    void Click(const std::u16string& id)
    {
        dom::ElementPtr e = info.Doc()->getElementById(id);
        ASSERT_TRUE(e) << C(id);
        const size_t before = info.sink.fired.size();
        // Any new fire ends the 5 s wait, not only the one for this element; the extra 150 ms lets
        // the page's scripts finish.
        e->click();
        PumpUntil([&] { return info.sink.fired.size() > before; }, 5000);
        PumpUntil([] { return false; }, 150);
    }
    std::string Attr(const std::u16string& id, const char16_t* name)
    {
        dom::ElementPtr e = info.Doc()->getElementById(id);
        std::u16string v;
        // Returns "(none)" when the element or the attribute is missing, so a failed comparison
        // shows which case occurred.
        return e && e->getAttribute(name, v) ? C(v) : std::string("(none)");
    }

    CDBWrapper db;
    InfoPanelTemplateMap templates;
    // Members are initialised in declaration order: templates comes before composer and output,
    // state before output, and composer before events, because each of them takes the earlier ones
    // by reference.
    PageComposer composer{templates, nullptr, BinDir()};
    OwnedModeState state;
    PageOutput output{templates, BinDir() + "/InfoPanelImages", *this, state.Refs()};
    InfoPanelEvents events{composer, *this};
    wxFrame* frame = nullptr;
    Panel info, pager;
    int pageSize = 10;
    std::set<std::string> markers;
    std::string caption, tooltip, note;
};

// The rubric with the most firms of the demo city.
int BusiestRubric(CDBWrapper& db, int& count)
{
    int best = -1;
    count = 0;
    for (const democity::Rubric& r : fixture::City().rubrics)
    {
        std::vector<FirmCard> firms;
        db.GetBranchesByRubric(r.idr, {}, firms);
        if (int(firms.size()) > count)
        {
            count = int(firms.size());
            best = r.idr;
        }
    }
    return best;
}
} // namespace

TEST_F(LivePanel, StartPageListPagingCardsNotesAndHistory)
{
    // The start page: the firms with a list banner.
    std::vector<FirmCard> banners;
    db.GetBannerFirms(banners);
    ASSERT_FALSE(banners.empty());
    output.ShowInfoPanelPage(composer.BuildFirmListPage(banners, kListSearch, ""), int(banners.size()), false,
                             true, false, true);
    dom::DocumentPtr doc = info.Doc();
    ASSERT_TRUE(doc);
    // Each card's id is "firm_card_" followed by its idBranch.
    EXPECT_TRUE(doc->getElementById(U("firm_card_" + std::to_string(banners[0].idBranch))));
    Shot("start");

    // A list of several pages with the strip.
    pageSize = 5;
    int count = 0;
    const int rubric = BusiestRubric(db, count);
    ASSERT_GT(count, 5);
    output.ShowInfoPanelPage(composer.RubricFirmsPage(rubric, &count, {}, "").Text(), count, true, true,
                             false, true);
    EXPECT_TRUE(state.paginatorShown);
    EXPECT_EQ(caption, "Организаций в списке: " + std::to_string(count));
    EXPECT_EQ(info.Doc()->getElementsByTagName(u"div")->length() > 0, true);

    // The browser's own serialisation keeps the cards past 50000 characters,
    // so the markers are read back from the live document.
    const std::string live = C(info.Doc()->documentElement()->outerHTML());
    EXPECT_GE(live.find("<body"), 50000u);
    markers.clear();
    // The markers come from the live document, while the expected set comes from the firm ids in
    // the debug copy, mapped through the database; the two must match.
    events.RefreshMapMarkers(info.Doc().Get());
    std::set<std::string> ids, filters, expected;
    ExtractFirmCardIds(ReadFileToString(fixture::TempDir() + "/info_panel.html"), ids, filters);
    std::multimap<std::string, std::string> unused;
    db.GetOfficeGuids(ids, filters, expected, unused);
    EXPECT_EQ(markers, expected);
    EXPECT_FALSE(expected.empty());
    Shot("list");

    // Expanding the first card through the page's script.
    std::vector<FirmCard> firms;
    db.GetBranchesByRubric(rubric, {}, firms);
    // firms[0] is taken to be the first card on page 1, and with 5 per page, firms[5] is the first
    // card on page 2.
    const int first = firms[0].idBranch;
    const std::u16string card = U("firm_card_" + std::to_string(first));
    Click(card);
    EXPECT_EQ(Attr(card, u"object_type"), "card_top_expanded");
    EXPECT_TRUE(info.Doc()->getElementById(U("offices_" + std::to_string(first))));
    EXPECT_TRUE(info.Doc()->getElementById(U("firm_card_header_" + std::to_string(first))));
    Shot("expanded");

    // A note with markup is shown as text.
    note = "<b>Звонить</b> после 10\nвход со двора";
    // The info button makes the program call EditNote, which returns the note with its markup and
    // line break; seeing the literal tags in innerText shows the note was escaped.
    Click(U("but_info_" + std::to_string(first)));
    dom::ElementPtr block = info.Doc()->getElementById(U("user_info_" + std::to_string(first)));
    ASSERT_TRUE(block);
    const std::string shown = C(block->innerText());
    EXPECT_NE(shown.find("<b>Звонить</b> после 10"), std::string::npos) << shown;
    // Once the note is set, the button takes the active class.
    EXPECT_EQ(info.Doc()->getElementById(U("but_info_" + std::to_string(first)))->className(),
              u"but but_info but_info_act");
    Shot("note");

    // Collapsing through the header.
    Click(U("firm_card_header_" + std::to_string(first)));
    EXPECT_EQ(Attr(card, u"object_type"), "card_top_collapsed");

    // Paging through the strip.
    dom::CollectionPtr links = pager.Doc()->getElementsByTagName(u"li");
    ASSERT_GE(links->length(), 2);
    const size_t before = pager.sink.fired.size();
    // The second strip link is page 2; the wait ends when the pager has fired and the first card
    // is gone, or after 10 s.
    links->item(1)->click();
    PumpUntil([&] { return pager.sink.fired.size() > before && !info.Doc()->getElementById(card); }, 10000);
    EXPECT_FALSE(info.Doc()->getElementById(card)); // page 2 has other firms
    EXPECT_TRUE(info.Doc()->getElementById(U("firm_card_" + std::to_string(firms[5].idBranch))));
    // pageIndexes[0] is the 0-based page of mode 0's list, so 1 is page 2.
    EXPECT_EQ(state.pageIndexes[0], 1);
    Shot("page2");

    // Another page, then back to the list on the page it showed.
    output.ShowInfoPanelPage(composer.FirmByIdPage(firms[0].idBranch, &count, "").Text(), count, true, true,
                             false, true);
    EXPECT_TRUE(info.Doc()->getElementById(card));
    output.OnHistoryBack();
    EXPECT_TRUE(info.Doc()->getElementById(U("firm_card_" + std::to_string(firms[5].idBranch))));
    EXPECT_EQ(state.pageIndexes[0], 1);
    Shot("back");
}

// The pages' script policy on the live view: the templates' own scripts and
// handlers run; a script, a handler or a script address that reached a page
// past the escaping does not.
TEST_F(LivePanel, OnlyTheTemplatesScriptsAndHandlersRun)
{
    std::string service = Template(templates, "service");
    ReplaceAll(service, "<!--NAME-->", "<span id=\"serv_name\">Доставка</span>");
    std::string page = Template(templates, "main");
    // Adds the service template plus an inline handler, a javascript: link, an image error handler
    // and an inline script, none of which the templates ship.
    InsertBefore(page, "<!--FIRM_CARD_INSERT_POINT-->",
                 service + "<div id=\"evil\" onclick=\"document.title='pwned'\">e</div>"
                           "<a id=\"evil_link\" href=\"javascript:document.title='pwned'\">j</a>"
                           "<img src=\"x\" onerror=\"document.title='pwned'\">"
                           "<script>document.title='pwned'</script>");
    TurnTopBannersOn(page);
    // The page is put together here without the composer, so the policy built from the templates
    // is added explicitly.
    PutScriptPolicy(page, ScriptPolicy(templates));
    info.Load(page);
    dom::DocumentPtr doc = info.Doc();
    ASSERT_TRUE(doc);
    // The template's script ran (its top-banner switch, changed by the program, too).
    ASSERT_TRUE(
        PumpUntil([&] { return doc->body()->className().find(u"top_banners") != std::u16string::npos; }));
    // A template's handler runs: the service folds open.
    dom::ElementPtr name = doc->getElementById(u"serv_name");
    ASSERT_TRUE(name);
    // The click on serv_name's parent should run the template's handler, which adds "open" to the
    // grandparent's class.
    ASSERT_TRUE(name->parentElement()->click());
    ASSERT_TRUE(PumpUntil(
        [&] {
            return name->parentElement()->parentElement()->className().find(u"open") != std::u16string::npos;
        }));
    // What the templates do not ship does not.
    doc->getElementById(u"evil")->click();
    doc->getElementById(u"evil_link")->click();
    // The image and the inline script would act while loading, so the title is checked only after
    // the document reports complete.
    ASSERT_TRUE(PumpUntil([&] { return doc->readyState() == u"complete"; }));
    EXPECT_NE(doc->title(), u"pwned");
}
