// Page output: pages cut out of paged texts, the paginator strip, captions,
// markers, the debug copy of the page and the back and forward history.
#include <gtest/gtest.h>

#include "core/Helpers.h"
#include "infopanel/PageOutput.h"

#include <cstdlib>
#include <functional>

using namespace infopanel;

namespace
{
struct FakeHost : PageOutputHost
{
    void LoadInfoPanel(const std::string& page) override { panel.push_back(page); }
    void LoadPaginator(const std::string& page) override { strip = page; }
    void LayoutPanels() override { ++layouts; }
    void SetMarkers(const std::set<std::string>& guids) override
    {
        ++markerCalls;
        markers = guids;
    }
    void SetCaption(const std::string& c) override { caption = c; }
    void EnableBack(bool e) override { back = e; }
    void EnableForward(bool e) override { forward = e; }

    std::vector<std::string> panel;
    std::string strip, caption;
    std::set<std::string> markers;
    int layouts = 0, markerCalls = 0;
    bool back = false, forward = false;
};

InfoPanelTemplateMap StripTemplates()
{
    return {
        {"paginator_main", "<P><!--PAGINATOR-->@<!--INFO_PANEL_IMG_PATH--></P>"},
        {"paginator", "<UL><!--PAGE_INSERT_PLACE--></UL>"},
        {"paginator_page", "<li <!--PAGE_CLASS--> page_index=\"<!--PAGE_INDEX-->\"><!--PAGE_TEXT--></li>"}};
}

// A paged text of n pages whose page p reads "page<p>:<tag>".
std::string Paged(int n, const std::string& tag)
{
    std::string t;
    for (int p = 0; p < n; ++p)
        t += "<!--PAGE_" + std::to_string(p) + "_START-->page" + std::to_string(p) + ":" + tag + "<!--PAGE_" +
             std::to_string(p) + "_END--><!--PAGES_" + std::to_string(n) + "-->";
    return t;
}

class Output : public ::testing::Test
{
protected:
    Output() : out(templates, "/img", host, state.Refs())
    {
        out.SetModeSource([this] { return mode; });
        out.SetDebugPagePath(std::string(std::getenv("TARVIX_TEST_TMP")) + "/info_panel.html");
    }
    InfoPanelTemplateMap templates = StripTemplates();
    FakeHost host;
    OwnedModeState state;
    PageOutput out;
    int mode = 0;
};
} // namespace

TEST(PagedText, CountAndMarkerCase)
{
    EXPECT_EQ(PageCount(Paged(3, "x")), 3);
    EXPECT_EQ(PageCount("<!--PAGES_-->x<!--PAGES_12-->"), 12);
    EXPECT_EQ(PageCount("no markers"), 0);
    EXPECT_TRUE(KeepsMarkers("<html>\r\n<!--not_renew_map_markers-->"));
    EXPECT_FALSE(KeepsMarkers("<html>"));
}

TEST_F(Output, PaginatorClassesPerShownPage)
{
    std::string page, strip;
    out.BuildPaginator(Paged(3, "a"), 0, page, strip);
    EXPECT_EQ(page, "page0:a");
    EXPECT_TRUE(state.paginatorShown);
    EXPECT_EQ(strip, "<P><UL><li class=\"act_first\" page_index=\"0\">1</li><li  page_index=\"1\">2</li>"
                     "<li class=\"last\" page_index=\"2\">3</li><!--PAGE_INSERT_PLACE--></UL>@/img</P>");
    EXPECT_EQ(host.strip, strip);
    out.BuildPaginator(Paged(3, "a"), 2, page, strip);
    EXPECT_EQ(page, "page2:a");
    EXPECT_NE(strip.find("<li  page_index=\"0\">1</li>"), std::string::npos);
    EXPECT_NE(strip.find("<li class=\"act_last\" page_index=\"2\">3</li>"), std::string::npos);
    out.BuildPaginator(Paged(4, "a"), 1, page, strip);
    EXPECT_NE(strip.find("<li class=\"act\" page_index=\"1\">2</li>"), std::string::npos);

    // One page: no strip; no markers: shown whole; a missing end: empty page.
    host.strip = "old";
    out.BuildPaginator(Paged(1, "a"), 0, page, strip);
    EXPECT_EQ(page, "page0:a");
    EXPECT_FALSE(state.paginatorShown);
    EXPECT_EQ(host.strip, "old");
    out.BuildPaginator("<p>whole</p>", 0, page, strip);
    EXPECT_EQ(page, "<p>whole</p>");
    out.BuildPaginator("<!--PAGE_0_START-->cut", 0, page, strip);
    EXPECT_EQ(page, "");
}

// Short lists show every page; long ones the first and last pages, the page
// shown with its neighbours and a "…" to the middle of each run left out.
TEST(PaginatorStrip, LongListsShowEndsNeighboursAndGaps)
{
    const struct
    {
        int count, shown;
        const char* links; // page numbers from 1; "…n" a gap to page n
    } cases[] = {
        {7, 3, "1 2 3 4 5 6 7"},
        {8, 0, "1 2 …5 8"},
        {9, 4, "1 …2 4 5 6 …7 9"},
        {300, 0, "1 2 …151 300"},
        {300, 149, "1 …75 149 150 151 …225 300"},
        {300, 297, "1 …149 297 298 299 300"},
        {300, 299, "1 …150 299 300"},
    };
    for (const auto& c : cases)
    {
        std::string text;
        for (const StripLink& l : StripLinks(c.count, c.shown))
            text += (text.empty() ? "" : " ") + std::string(l.gap ? "…" : "") + std::to_string(l.page + 1);
        EXPECT_EQ(text, c.links) << c.count << " pages, page " << c.shown + 1;
        // A strip that leaves pages out has the page-number box for them.
        const std::string box = PageBox(c.count);
        EXPECT_EQ(box.empty(), c.count <= 7) << c.count;
        if (!box.empty())
        {
            EXPECT_NE(box.find("object_type=\"page_box\""), std::string::npos) << box;
            EXPECT_NE(box.find("page_count=\"" + std::to_string(c.count) + "\""), std::string::npos) << box;
        }
    }
}

// What a text typed into the page-number box asks for, in a list of 300 pages.
TEST(PaginatorStrip, PageNumberBoxReadsAPageWithinTheList)
{
    const struct
    {
        const char* typed;
        int page; // from 0; -1: nothing happens
    } cases[] = {
        {"1", 0},    {"150", 149},  {" 42 ", 41},     {"300", 299},
        {"0", 0},    {"301", 299},  {"0000150", 149}, {"99999999999999", 299},
        {"", -1},    {"  ", -1},    {"-5", -1},       {"12a", -1},
        {"1.5", -1}, {"стр 3", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageFromBox(c.typed, 300), c.page) << "\"" << c.typed << "\"";
    EXPECT_EQ(PageFromBox("5", 0), -1) << "no pages";
}

TEST_F(Output, ShowingAPageSetsCaptionMarkersAndDebugCopy)
{
    out.ShowInfoPanelPage(Paged(2, "a"), 15, true, true, false, true);
    ASSERT_EQ(host.panel.size(), 1u);
    EXPECT_EQ(host.panel.back(), "page0:a");
    EXPECT_EQ(host.caption, "Организаций в списке: 15");
    EXPECT_EQ(host.markerCalls, 1);
    EXPECT_EQ(ReadFileToString(std::string(std::getenv("TARVIX_TEST_TMP")) + "/info_panel.html"), "page0:a");
    // The same text again changes nothing but the strip; force shows it again.
    out.ShowInfoPanelPage(Paged(2, "a"), 15, true, true, false, true);
    EXPECT_EQ(host.panel.size(), 1u);
    out.ShowInfoPanelPage(Paged(2, "a"), 15, true, true, true, true);
    EXPECT_EQ(host.panel.size(), 2u);
    // Pages that keep the markers count up.
    out.ShowInfoPanelPage(Paged(1, "b"), 1, true, true, false, false);
    out.ShowInfoPanelPage(Paged(1, "c"), 1, true, true, false, false);
    EXPECT_EQ(out.pagesSinceMarkers, 2);
    EXPECT_EQ(host.markerCalls, 2);
    // Not remembered: caption shown, stored page kept.
    mode = 1;
    out.ShowInfoPanelPage(Paged(1, "n"), 4, false, false, false, true);
    EXPECT_EQ(host.caption, "Компьютерных сетей: 4");
    EXPECT_EQ(state.pages[1], "");
    // Removing a card lowers the count by one.
    mode = 0;
    out.DecrementModeItemCount();
    EXPECT_EQ(host.caption, "Организаций в списке: 0");
}

// A card closed on a page of 13 counts 12 until the stored list is shown
// again: a page of it, the whole list, or the list back from the history.
TEST_F(Output, ClosedCardsCountAgainWhenTheStoredListIsShownAgain)
{
    const std::string list = Paged(2, "list");
    out.ShowInfoPanelPage(list, 13, true, true, false, true);
    struct Case
    {
        const char* name;
        std::function<void()> again;
    } cases[] = {
        {"whole list", [&] { out.RestoreClosedCards(); }},
        {"a page of it", [&] { out.ShowInfoPanelSubPage(1); }},
        {"back from the history",
         [&]
         {
             out.ShowInfoPanelPage(Paged(1, "other"), 3, true, true, false, true);
             EXPECT_EQ(host.caption, "Организаций в списке: 3");
             out.OnHistoryBack();
         }},
    };
    for (const Case& c : cases)
    {
        out.DecrementModeItemCount();
        out.DecrementModeItemCount();
        EXPECT_EQ(host.caption, "Организаций в списке: 11") << c.name;
        c.again();
        EXPECT_EQ(state.pages[0], list) << c.name;
        EXPECT_EQ(state.counts[0], 13) << c.name;
        EXPECT_EQ(host.caption, "Организаций в списке: 13") << c.name;
    }
    // A list shown anew starts with no closed cards.
    out.DecrementModeItemCount();
    out.ShowInfoPanelPage(Paged(1, "new"), 4, true, true, false, true);
    out.RestoreClosedCards();
    EXPECT_EQ(host.caption, "Организаций в списке: 4");
}

// The panel's pages declare UTF-8: the debug copy is written as such, from
// either overload.
TEST_F(Output, DebugCopyIsTheUtf8Page)
{
    const std::string path = std::string(std::getenv("TARVIX_TEST_TMP")) + "/info_panel.html";
    const std::string utf8 = "<meta charset=utf-8>\xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5 \xE2\x80\x94 \xE2\x84\x96"
                             "5";
    const std::string copied = "<meta charset=utf-8>Кафе — №5";
    out.ShowInfoPanelPage(copied, 1, true, true, false, true);
    EXPECT_EQ(ReadFileToString(path), utf8);
    EXPECT_EQ(host.panel.back(), copied); // the panel still gets the program's text
    out.ShowInfoPanelPage("<meta charset=utf-8>Аптека", 1, true, true, false, true);
    EXPECT_EQ(ReadFileToString(path), "<meta charset=utf-8>\xD0\x90\xD0\xBF\xD1\x82\xD0\xB5\xD0\xBA\xD0\xB0");
}

TEST_F(Output, SubPagesKeepOrRenewMarkers)
{
    out.ShowInfoPanelPage(Paged(3, "a"), 25, true, true, false, true);
    out.ShowInfoPanelSubPage(2);
    EXPECT_EQ(host.panel.back(), "page2:a");
    EXPECT_EQ(state.pageIndexes[0], 2);
    EXPECT_EQ(host.markerCalls, 2);
    EXPECT_EQ(out.pagesSinceMarkers, 0);
    const std::string kept = "<html>\r\n<!--NOT_RENEW_MAP_MARKERS-->\r\n" + Paged(2, "k");
    out.ShowInfoPanelPage(kept, 12, true, true, false, false);
    out.ShowInfoPanelSubPage(1);
    EXPECT_EQ(host.markerCalls, 2);
    EXPECT_EQ(out.pagesSinceMarkers, 2);
}

TEST_F(Output, HistoryBackAndForward)
{
    out.ShowInfoPanelPage(Paged(1, "A"), 3, true, true, false, true);
    EXPECT_FALSE(host.back); // nothing shown before A
    out.ShowInfoPanelPage(Paged(3, "B"), 25, true, true, false, true);
    out.ShowInfoPanelSubPage(1);
    const std::string kept = "<html>\r\n<!--NOT_RENEW_MAP_MARKERS-->\r\n" + Paged(1, "C");
    out.ShowInfoPanelPage(kept, 2, true, true, false, false);
    EXPECT_TRUE(host.back);
    EXPECT_EQ(out.historyBack.Size(), 2u);

    out.OnHistoryBack(); // to B, on the page that was shown
    EXPECT_EQ(host.panel.back(), "page1:B");
    EXPECT_EQ(host.caption, "Организаций в списке: 25");
    EXPECT_EQ(out.pagesSinceMarkers, 0);
    EXPECT_TRUE(host.forward);
    // C went forward without the keep-markers marker.
    EXPECT_FALSE(out.historyForward.Newest().page.KeepsMarkers());
    out.OnHistoryBack(); // to A
    EXPECT_EQ(host.panel.back(), "page0:A");
    EXPECT_FALSE(host.back);
    out.OnHistoryBack(); // nothing left: nothing happens
    EXPECT_EQ(host.panel.back(), "page0:A");
    out.OnHistoryForward();
    out.OnHistoryForward();
    EXPECT_NE(host.panel.back().find("page0:C"), std::string::npos);
    EXPECT_FALSE(host.forward);
    EXPECT_EQ(host.caption, "Организаций в списке: 2");
}

TEST_F(Output, HistoryHoldsTwentyAndSkipsEmptyLists)
{
    for (int i = 0; i < 22; ++i)
        out.ShowInfoPanelPage(Paged(1, std::to_string(i)), 1, true, true, false, true);
    EXPECT_EQ(out.historyBack.Size(), 20u);
    HistoryEntry e;
    for (int i = 0; i < 20; ++i)
        out.historyBack.Pop(e);
    EXPECT_EQ(e.page, Paged(1, "1")); // page 0 dropped out
    // An empty list is not added by the next search.
    out.ShowInfoPanelPage(Paged(1, "empty"), 0, true, true, false, true);
    out.ShowInfoPanelPage(Paged(1, "next"), 4, true, true, false, true);
    EXPECT_EQ(out.historyBack.Size(), 1u); // only "21"
    EXPECT_EQ(out.historyBack.Newest().page, Paged(1, "21"));
    // Other modes never add.
    mode = 2;
    out.ShowInfoPanelPage(Paged(1, "nb1"), 4, true, true, true, true);
    out.ShowInfoPanelPage(Paged(1, "nb2"), 4, true, true, true, true);
    EXPECT_EQ(out.historyBack.Size(), 1u);
}

TEST_F(Output, GoingBackSeveralStepsAndToTheMarkerPage)
{
    out.ShowInfoPanelPage(Paged(2, "list"), 12, true, true, false, true);
    out.ShowInfoPanelSubPage(1);
    out.ShowInfoPanelPage(Paged(1, "firm1"), 1, true, true, false, false);
    out.ShowInfoPanelPage(Paged(1, "firm2"), 1, true, true, false, false);
    EXPECT_EQ(out.pagesSinceMarkers, 2);
    out.GoBackSteps(2);
    EXPECT_EQ(host.panel.back(), "page1:list");
    EXPECT_EQ(out.pagesSinceMarkers, 0);
    EXPECT_EQ(out.historyForward.Newest().page, Paged(1, "firm2"));
    out.GoBackSteps(3); // empty history: unchanged
    EXPECT_EQ(host.panel.back(), "page1:list");

    // Paging through a page that keeps the markers counts a page but adds no
    // history: the steps back stop at the pages the history holds.
    out.ShowInfoPanelPage(Paged(3, "list2"), 30, true, true, false, true);
    out.ShowInfoPanelSubPage(2);
    const std::string kept = "<html>\r\n<!--NOT_RENEW_MAP_MARKERS-->\r\n" + Paged(2, "hint");
    out.ShowInfoPanelPage(kept, 14, true, true, false, false);
    out.ShowInfoPanelSubPage(1);
    EXPECT_EQ(out.pagesSinceMarkers, 2);
    EXPECT_EQ(out.StepsBackToMarkerPage(), 1);
    out.GoBackSteps(out.StepsBackToMarkerPage());
    EXPECT_EQ(host.panel.back(), "page2:list2");
    EXPECT_EQ(out.pagesSinceMarkers, 0);
    EXPECT_EQ(out.StepsBackToMarkerPage(), 0);
    // Two pages shown from the list: two steps back.
    out.ShowInfoPanelPage(Paged(1, "firm4"), 1, true, true, false, false);
    out.ShowInfoPanelPage(Paged(1, "firm5"), 1, true, true, false, false);
    EXPECT_EQ(out.StepsBackToMarkerPage(), 2);
}

// The strip with its links joined and put in once is the strip with each link
// put in on its own: for every shown page of lists of up to 300 pages, on the
// small templates, the shipped ones and links that carry the insert marker.
TEST(PaginatorStrip, LinksJoinedOnceAreTheLinksPutInOneByOne)
{
    InfoPanelTemplateMap shipped;
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/", shipped);
    ASSERT_FALSE(Template(shipped, "paginator_page").empty());
    InfoPanelTemplateMap nesting = StripTemplates();
    nesting["paginator_page"] = "(<!--PAGE_INDEX--><!--PAGE_INSERT_PLACE-->)";
    InfoPanelTemplateMap classAndText = StripTemplates();
    classAndText["paginator_page"] = "<!--PAGE_CLASS-->:<!--PAGE_TEXT-->";
    classAndText["paginator"] = "[<!--PAGE_INSERT_PLACE-->]";
    InfoPanelTemplateMap noPlace = StripTemplates();
    noPlace["paginator"] = "<UL></UL>";

    const bool saved = PageOutput::stripJoinedOnceEnabled;
    size_t compared = 0;
    for (const InfoPanelTemplateMap* templates : {&shipped, &nesting, &classAndText, &noPlace})
    {
        FakeHost host;
        OwnedModeState state;
        PageOutput out(*templates, "/img", host, state.Refs());
        for (int pages : {1, 2, 3, 7, 300})
        {
            const std::string paged = Paged(pages, "x");
            for (int p = 0; p < pages; p += p < 3 ? 1 : 37)
            {
                std::string text, oneByOne, joined;
                PageOutput::stripJoinedOnceEnabled = false;
                out.BuildPaginator(paged, p, text, oneByOne);
                PageOutput::stripJoinedOnceEnabled = true;
                out.BuildPaginator(paged, p, text, joined);
                EXPECT_EQ(joined, oneByOne) << pages << " pages, page " << p;
                compared += !oneByOne.empty();
            }
        }
    }
    PageOutput::stripJoinedOnceEnabled = saved;
    EXPECT_GT(compared, 40u);
}
