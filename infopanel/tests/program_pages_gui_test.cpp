// The information panel in the running program on the demo city: the start
// page of banner firms, a list of several pages with its strip, a card opened
// by a click in the page, paging through the strip and the history's back and
// forward buttons. Screenshots of each step go to the test output folder.
//
// The test program lives in its own program folder (build/pages) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/tests/JourneyKit.h"
#include "app/FrameRules.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "infopanel/PageOutput.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "view/ChildView.h"

#include <wx/app.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Drives the running program on the demo city through a list of named steps and checks the info
// panel and its paging strip by reading their DOM: element rectangles, the strip's `li` links and
// the one marked as shown, its single `input` box, and page slices of the paged text. Each step
// either acts (builds and shows a page, clicks, sends a history command, types keys) and returns
// true, or returns true only once the expected DOM or view state appears. Steps must run in the
// listed order, because later ones read state kept by earlier ones: the firm list, the first and
// sixth card ids, and the page index in `m_modePageIndexes[0]`. Later checks compare the shown
// page with the slice of `m_modePages[0]` between that page's start and end markers.
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

std::string Attr(dom::DocumentPtr doc, const std::string& id, const char16_t* name)
{
    // Gives "(none)" when the document is null, the id is not found or the attribute is missing,
    // so a caller comparing it with an expected value sees a mismatch rather than a null
    // dereference.
    dom::ElementPtr e = doc ? doc->getElementById(U(id)) : nullptr;
    std::u16string v;
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string("(none)");
}

// A collapsed card's name keeps the width of the card beside the logo and the
// buttons; the logo of any card stays inside it.
void ExpectCardReadable(dom::DocumentPtr doc, int firm, bool collapsed)
{
    const std::string id = std::to_string(firm);
    const RECT card = ElementRect(doc, "firm_card_" + id);
    const RECT name = ElementRect(doc, "firm_name_" + id);
    const RECT logo = ElementRect(doc, "banner_" + id);
    // A card must be more than 200 px wide in both states, whatever its content.
    EXPECT_GT(card.right - card.left, 200) << id;
    if (collapsed)
    {
        // A collapsed card's name takes at least half the card's width: a card from 100 to 500
        // needs a name box at least 200 wide.
        EXPECT_GE(name.right - name.left, (card.right - card.left) / 2)
            << id << ": name " << name.left << ".." << name.right << " in card " << card.left << ".."
            << card.right;
        // A name box taller than 44 px is read as a name squeezed into a narrow column.
        EXPECT_LE(name.bottom - name.top, 44) << id << ": the name wraps into a column";
    }
    // The logo is only checked when its box has positive width; a zero-width box is taken as no
    // logo laid out.
    if (logo.right > logo.left)
    {
        EXPECT_GE(logo.left, card.left) << id;
        EXPECT_LE(logo.right, card.right) << id;
    }
}

// The rubric with the most firms.
int BusiestRubric(CDBWrapper& db, int& count)
{
    // Collects pointers into `tree`, which lives until the function returns, so the pointers stay
    // valid for the second loop.
    std::vector<RubricRecord> tree;
    db.GetRubricTree(tree);
    std::vector<const RubricRecord*> all;
    // `walk` is a `std::function` so the lambda can call itself on each rubric's children; each
    // parent goes into `all` before its children.
    std::function<void(const std::vector<RubricRecord>&)> walk = [&](const std::vector<RubricRecord>& list)
    {
        for (const RubricRecord& r : list)
        {
            all.push_back(&r);
            walk(r.children);
        }
    };
    walk(tree);
    // Stays -1, with `count` 0, when the tree is empty or no rubric has any firm.
    int best = -1;
    count = 0;
    for (const RubricRecord* r : all)
    {
        std::vector<FirmCard> firms;
        db.GetBranchesByRubric(r->idr, {}, firms);
        // The strict comparison keeps the earlier rubric on a tie.
        if (int(firms.size()) > count)
        {
            count = int(firms.size());
            best = r->idr;
        }
    }
    return best;
}

long StripLinks(CHTMLControlTarvix& strip)
{
    dom::DocumentPtr doc = Doc(strip);
    dom::CollectionPtr links = doc ? doc->getElementsByTagName(u"li") : nullptr;
    // Counts the strip's page links; 0 when the strip has no document.
    return links ? links->length() : 0;
}

std::string LinkText(CHTMLControlTarvix& strip, long i)
{
    dom::DocumentPtr doc = Doc(strip);
    dom::CollectionPtr links = doc ? doc->getElementsByTagName(u"li") : nullptr;
    dom::ElementPtr link = links ? links->item(i) : nullptr;
    // Empty when the strip has no document or no link at that index.
    return link ? cp1251::FromUtf16(link->innerText()) : std::string();
}

// Index of the strip's link of the page shown; -1 when none is marked.
long ShownLink(CHTMLControlTarvix& strip)
{
    dom::DocumentPtr doc = Doc(strip);
    dom::CollectionPtr links = doc ? doc->getElementsByTagName(u"li") : nullptr;
    // The shown page's link is the first whose class name begins with "act"; `rfind(..., 0) == 0`
    // is a prefix test.
    for (long i = 0; links && i < links->length(); ++i)
        if (links->item(i)->className().rfind(u"act", 0) == 0)
            return i;
    return -1;
}

// However many links the strip has, they stay on one row beside the caption,
// and the link of the page shown is inside the strip's window.
void ExpectOneRowInView(CHTMLControlTarvix& strip, long shown)
{
    dom::DocumentPtr doc = Doc(strip);
    // An ASSERT in a void helper leaves only this helper; the test goes on.
    ASSERT_TRUE(doc);
    dom::CollectionPtr links = doc->getElementsByTagName(u"li");
    const RECT body = doc->body()->boundingRect();
    // The caption is taken as the strip's first `span`.
    const RECT caption = doc->getElementsByTagName(u"span")->item(0)->boundingRect();
    EXPECT_GE(caption.left, body.left);
    EXPECT_LT(caption.left, caption.right);
    EXPECT_GE(caption.top, body.top);
    EXPECT_LE(caption.bottom, body.bottom);
    // All links sharing the first link's top means they sit on one row; each link from index 1 is
    // compared with link 0.
    const long top = links->item(0)->boundingRect().top;
    for (long i = 1; i < links->length(); ++i)
        EXPECT_EQ(links->item(i)->boundingRect().top, top) << "link " << i;
    // No link is cut off at either side.
    for (long i = 0; i < links->length(); ++i)
    {
        const RECT r = links->item(i)->boundingRect();
        EXPECT_GE(r.left, caption.right) << "link " << i;
        EXPECT_LE(r.right, body.right) << "link " << i;
    }
    // The messages give the shown page counted from 1: `shown` 3 reports "page 4".
    const RECT link = links->item(shown)->boundingRect();
    EXPECT_GE(link.left, caption.right) << "page " << shown + 1;
    EXPECT_LE(link.right, body.right) << "page " << shown + 1;
}
// The strip's page-number box; null when it has none.
dom::ElementPtr PageBoxOf(CHTMLControlTarvix& strip)
{
    dom::DocumentPtr doc = Doc(strip);
    dom::CollectionPtr inputs = doc ? doc->getElementsByTagName(u"input") : nullptr;
    // Exactly one `input` counts as the box; none or several give null.
    return inputs && inputs->length() == 1 ? inputs->item(0) : nullptr;
}

// The box is whole inside the strip, beside the links on their row.
void ExpectBoxInView(CHTMLControlTarvix& strip)
{
    dom::ElementPtr box = PageBoxOf(strip);
    ASSERT_TRUE(box);
    dom::DocumentPtr doc = Doc(strip);
    const RECT body = doc->body()->boundingRect();
    const RECT r = box->boundingRect();
    dom::CollectionPtr links = doc->getElementsByTagName(u"li");
    const RECT last = links->item(links->length() - 1)->boundingRect();
    // The box starts after the last link's right edge; together with the next two checks on `top`
    // and `bottom`, the box and the last link overlap vertically, so they share a row.
    EXPECT_GE(r.left, last.right);
    EXPECT_LE(r.right, body.right);
    // More than 30 px wide, so a typed number can be seen.
    EXPECT_GT(r.right - r.left, 30);
    EXPECT_LT(r.top, last.bottom);
    EXPECT_GT(r.bottom, last.top);
}

// A step that waits until a click has given the control the keyboard.
std::function<bool()> HasKeyboard(CHTMLControlTarvix& control)
{
    // Captures the control by reference, so it must outlive the step that runs this lambda.
    return [&control]
    {
        // Finds the GTK widget behind the control, its top-level window and that window's focus
        // widget; null at any stage gives false.
        GtkWidget* own = control.GetNative() ? GTK_WIDGET(control.GetNative()->GetHandle()) : nullptr;
        GtkWidget* top = own ? gtk_widget_get_toplevel(own) : nullptr;
        GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
        // The focus may sit on the control's widget itself or on any widget inside it.
        return focus && (focus == own || gtk_widget_is_ancestor(focus, own));
    };
}

// Page p (from 0) of a paged text.
std::string PageOf(const std::string& paged, int p)
{
    // For p = 36 the markers are `<!--PAGE_36_START-->` and `<!--PAGE_36_END-->`; the search for
    // page 3 cannot match them, since "3_" differs from "36".
    const std::string start = "<!--PAGE_" + std::to_string(p) + "_START-->";
    const size_t from = paged.find(start);
    const size_t end = paged.find("<!--PAGE_" + std::to_string(p) + "_END-->");
    // Empty when either marker is missing.
    return from == std::string::npos || end == std::string::npos
               ? std::string()
               : paged.substr(from + start.size(), end - from - start.size());
}
} // namespace

using ProgramPages = journey::ProgramTest;

TEST_F(ProgramPages, StartPageListCardsPagingAndHistory)
{
    std::string secondId;
    // Runs the program from its own folder with its own data before anything is added to `dir`.
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    AddSecondTownAndBrokenSet(dir, secondId);
    // ASSERTs inside the helper only leave the helper, so a fatal failure there is checked here.
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(StartOnDemoCity());
    // With five items per page a list of more than five firms spans at least two pages, and the
    // sixth firm (index 5) is the first on page 2.
    view->m_pSettings->m_infoPanelItemsOnPage = 5;

    int count = 0;
    int rubric = -1;
    std::vector<FirmCard> firms;
    std::string first, sixth;
    OneStepAtATime main;
    // On a timeout the frame is closed so the run ends instead of hanging.
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        // Windows of the start-up go in the main loop's idle time, before any
        // step waits for the web view inside this timer.
        {"settle", Pause(1500)},
        {"start page",
         [&]
         {
             std::vector<FirmCard> banners;
             // Each banner firm must have its card, with id `firm_card_<idBranch>`, on the start
             // page.
             view->m_db.GetBannerFirms(banners);
             EXPECT_FALSE(banners.empty());
             for (const FirmCard& f : banners)
                 EXPECT_TRUE(
                     Doc(view->m_infoPanel)->getElementById(U("firm_card_" + std::to_string(f.idBranch))))
                     << f.name;
             return true;
         }},
        {"paint", Pause(1500)},
        {"screenshot start",
         [&]
         {
             Screenshot("program_start_page.png");
             return true;
         }},
        {"a list of several pages",
         [&]
         {
             // The busiest rubric gives the longest list, so the strip has more than one page.
             rubric = BusiestRubric(view->m_db, count);
             EXPECT_GT(count, 5);
             view->m_db.GetBranchesByRubric(rubric, {}, firms);
             first = "firm_card_" + std::to_string(firms[0].idBranch);
             sixth = "firm_card_" + std::to_string(firms[5].idBranch);
             // Cleared before the page is shown, so the next step waits for the new page and not
             // for the old flag.
             view->m_pageReady = false;
             // `count` is passed by address and then given to `ShowInfoPanelPage` as the list's
             // total.
             const std::string page = view->BuildRubricFirmsPage(rubric, &count, {}, "").Text();
             view->ShowInfoPanelPage(page, count, true, true, false, true);
             return true;
         }},
        {"list shown",
         [&] { return view->m_pageReady.load() && Doc(view->m_infoPanel)->getElementById(U(first)); }},
        {"strip shown",
         [&]
         {
             EXPECT_TRUE(view->m_paginatorShown);
             // Mode 0's count is the total of the list just shown.
             EXPECT_EQ(view->m_modeCounts[0], count);
             dom::DocumentPtr strip = Doc(view->m_paginatorHtml);
             // At least two links: the strip shows more than one page.
             return strip && strip->getElementsByTagName(u"li")->length() >= 2;
         }},
        {"paint", Pause(1200)},
        {"screenshot list",
         [&]
         {
             Screenshot("program_list.png");
             // The first five firms make up page 1 at five per page, all collapsed.
             for (size_t i = 0; i < 5 && i < firms.size(); ++i)
                 ExpectCardReadable(Doc(view->m_infoPanel), firms[i].idBranch, true);
             // A click on the first card expands it, which the next step sees in its `object_type`
             // attribute.
             Doc(view->m_infoPanel)->getElementById(U(first))->click();
             return true;
         }},
        {"card opened",
         [&] { return Attr(Doc(view->m_infoPanel), first, u"object_type") == "card_top_expanded"; }},
        {"card has its offices",
         [&] {
             return bool(
                 Doc(view->m_infoPanel)->getElementById(U("offices_" + std::to_string(firms[0].idBranch))));
         }},
        {"paint", Pause(1200)},
        {"screenshot card",
         [&]
         {
             Screenshot("program_card.png");
             ExpectCardReadable(Doc(view->m_infoPanel), firms[0].idBranch, false);
             // The week's opening hours: each day on one line, "выходной" whole.
             dom::CollectionPtr divs = Doc(view->m_infoPanel)->getElementsByTagName(u"div");
             // Counts the divs whose class begins with "wd", taken as the rows of the week's
             // opening hours.
             int days = 0;
             for (long i = 0; divs && i < divs->length(); ++i)
             {
                 std::u16string cls;
                 dom::ElementPtr d = divs->item(i);
                 if (!d || !d->getAttribute(u"class", cls) || cls.rfind(u"wd", 0) != 0)
                     continue;
                 ++days;
                 const RECT r = d->boundingRect();
                 // Each row is more than 8 and less than 24 px high; a taller row has wrapped onto
                 // a second line.
                 EXPECT_GT(r.bottom - r.top, 8);
                 EXPECT_LT(r.bottom - r.top, 24) << cp1251::FromUtf16(d->innerText());
             }
             EXPECT_GE(days, 7);
             // Clicks the strip's second link, page 2; the next step waits for the sixth firm's
             // card.
             Doc(view->m_paginatorHtml)->getElementsByTagName(u"li")->item(1)->click();
             return true;
         }},
        {"second page", [&] { return bool(Doc(view->m_infoPanel)->getElementById(U(sixth))); }},
        {"paint", Pause(1200)},
        {"screenshot page 2",
         [&]
         {
             // Page indexes count from 0, so 1 is page 2.
             EXPECT_EQ(view->m_modePageIndexes[0], 1);
             Screenshot("program_page2.png");
             // Another page, then back to the list on the page it showed.
             int one = 0;
             // A single firm's page replaces the list; the history keeps the list on page 2.
             const std::string page = view->BuildFirmByIdPage(firms[1].idBranch, &one, "").Text();
             view->ShowInfoPanelPage(page, one, true, true, false, true);
             return true;
         }},
        {"firm page",
         [&]
         {
             // The firm's card is there and the sixth firm's is not, so the list has been replaced
             // and not just added to.
             return Doc(view->m_infoPanel)
                        ->getElementById(U("firm_card_" + std::to_string(firms[1].idBranch))) &&
                    !Doc(view->m_infoPanel)->getElementById(U(sixth));
         }},
        {"back",
         [&]
         {
             // Back must bring the list back on page 2, which the next step sees from the sixth
             // firm's card.
             view->SendMessage(WM_COMMAND, ID_HISTORY_BACK, 0);
             return true;
         }},
        {"list again on its page", [&] { return bool(Doc(view->m_infoPanel)->getElementById(U(sixth))); }},
        {"forward",
         [&]
         {
             // After back the list is again on page index 1.
             EXPECT_EQ(view->m_modePageIndexes[0], 1);
             view->SendMessage(WM_COMMAND, ID_HISTORY_FORWARD, 0);
             return true;
         }},
        {"firm page again", [&] { return !Doc(view->m_infoPanel)->getElementById(U(sixth)); }},
        {"paint", Pause(1200)},
        {"screenshot forward",
         [&]
         {
             Screenshot("program_forward.png");
             // A list of 60 pages: more links than the strip is wide.
             std::vector<FirmCard> many;
             // Repeats the rubric's firms until there are 300, then trims: 300 at five per page is
             // 60 pages.
             while (many.size() < 300)
                 many.insert(many.end(), firms.begin(), firms.end());
             many.resize(300);
             view->ShowInfoPanelPage(view->BuildFirmListPage(many, 0), int(many.size()), true, true, false,
                                     true);
             return true;
         }},
        // First, second and last page, and a gap to the middle.
        {"long strip", [&] { return StripLinks(view->m_paginatorHtml) == 4; }},
        {"long strip on one row",
         [&]
         {
             // On page 1 the shown link is link 0.
             ExpectOneRowInView(view->m_paginatorHtml, 0);
             // With four links (first, second, gap, last) link 3 is the last page, "60".
             EXPECT_EQ(LinkText(view->m_paginatorHtml, 3), "60");
             // One click on the last link goes to index 59.
             Doc(view->m_paginatorHtml)->getElementsByTagName(u"li")->item(3)->click();
             return true;
         }},
        {"last page in one click",
         [&] { return view->m_modePageIndexes[0] == 59 && ShownLink(view->m_paginatorHtml) == 3; }},
        {"the gap before it",
         [&]
         {
             // On the last page the shown link is link 3, after the gap.
             ExpectOneRowInView(view->m_paginatorHtml, 3);
             // Link 1 is the gap; clicking it goes to the middle page, index 29, whose number "30"
             // is then link 3.
             EXPECT_EQ(LinkText(view->m_paginatorHtml, 1), "…");
             Doc(view->m_paginatorHtml)->getElementsByTagName(u"li")->item(1)->click();
             return true;
         }},
        {"the middle page shown",
         [&] { return view->m_modePageIndexes[0] == 29 && LinkText(view->m_paginatorHtml, 3) == "30"; }},
        {"neighbours of the middle",
         [&]
         {
             // Link 2 is the middle page's neighbour "29"; clicking it gives index 28.
             ExpectOneRowInView(view->m_paginatorHtml, 3);
             EXPECT_EQ(LinkText(view->m_paginatorHtml, 2), "29");
             Doc(view->m_paginatorHtml)->getElementsByTagName(u"li")->item(2)->click();
             return true;
         }},
        {"page 29 shown",
         [&] { return view->m_modePageIndexes[0] == 28 && ShownLink(view->m_paginatorHtml) == 3; }},
        // Any page in one click: the page-number box beside the links.
        {"paint strip", Pause(800)},
        {"page-number box",
         [&]
         {
             // The strip's page-number box must sit whole beside the links before it is clicked.
             Screenshot("program_strip_box.png");
             ExpectBoxInView(view->m_paginatorHtml);
             // A real click at the box, so the web view gets the keyboard the way a user's click
             // gives it.
             ClickAt(view->m_paginatorHtml, PageBoxOf(view->m_paginatorHtml));
             return true;
         }},
        {"click arrives", HasKeyboard(view->m_paginatorHtml)},
        {"the box takes the keys", TakesKeys([&] { return PageBoxOf(view->m_paginatorHtml); })},
        {"a page number and Enter",
         [&]
         {
             // Types "37" into the box and presses Return; the next step expects index 36.
             Keys("type --delay 40 37");
             Keys("key Return");
             return true;
         }},
        {"page 37 shown",
         [&]
         {
             // The typed page becomes the shown link at position 3, with its number.
             return view->m_modePageIndexes[0] == 36 && ShownLink(view->m_paginatorHtml) == 3 &&
                    LinkText(view->m_paginatorHtml, 3) == "37";
         }},
        {"the page is the list's 37th",
         [&]
         {
             // The panel shows exactly slice 36 of mode 0's paged text; the non-empty check keeps
             // two empty strings from passing as equal.
             EXPECT_EQ(view->m_infoPanel.LastPage(), PageOf(view->m_modePages[0].Text(), 36));
             EXPECT_FALSE(PageOf(view->m_modePages[0].Text(), 36).empty());
             // A number past the end asks for the last page.
             ClickAt(view->m_paginatorHtml, PageBoxOf(view->m_paginatorHtml));
             return true;
         }},
        {"click arrives again", HasKeyboard(view->m_paginatorHtml)},
        {"the new box takes the keys", TakesKeys([&] { return PageBoxOf(view->m_paginatorHtml); })},
        {"a number past the end",
         [&]
         {
             // 99 is past the 60 pages; the next step expects the last page, index 59.
             Keys("type --delay 40 99");
             Keys("key Return");
             return true;
         }},
        {"last page shown", [&] { return view->m_modePageIndexes[0] == 59; }},
        {"a list of 1000 pages",
         [&]
         {
             // The last page shown is slice 59 of the paged text.
             EXPECT_EQ(view->m_infoPanel.LastPage(), PageOf(view->m_modePages[0].Text(), 59));
             // 1000 copies of the firms at one item per page give a list of 1000 pages.
             std::vector<FirmCard> thousand;
             while (thousand.size() < 1000)
                 thousand.insert(thousand.end(), firms.begin(), firms.end());
             thousand.resize(1000);
             view->m_pSettings->m_infoPanelItemsOnPage = 1;
             view->ShowInfoPanelPage(view->BuildFirmListPage(thousand, 0), int(thousand.size()), true, true,
                                     false, true);
             // The setting goes back to five right after this list is built and shown.
             view->m_pSettings->m_infoPanelItemsOnPage = 5;
             return true;
         }},
        {"its strip", [&]
         { return StripLinks(view->m_paginatorHtml) == 4 && LinkText(view->m_paginatorHtml, 3) == "1000"; }},
        {"paint 1000", Pause(800)},
        {"a page deep in the middle: one click, its number, Enter",
         [&]
         {
             // With 1000 pages the strip still has its four links on one row and the box beside
             // them.
             ExpectOneRowInView(view->m_paginatorHtml, 0);
             ExpectBoxInView(view->m_paginatorHtml);
             ClickAt(view->m_paginatorHtml, PageBoxOf(view->m_paginatorHtml));
             return true;
         }},
        {"click arrives at the box", HasKeyboard(view->m_paginatorHtml)},
        {"the box of 1000 takes the keys", TakesKeys([&] { return PageBoxOf(view->m_paginatorHtml); })},
        {"page 437",
         [&]
         {
             // Typing 437 gives index 436.
             Keys("type --delay 40 437");
             Keys("key Return");
             return true;
         }},
        {"page 437 shown",
         [&]
         {
             return view->m_modePageIndexes[0] == 436 && ShownLink(view->m_paginatorHtml) == 3 &&
                    LinkText(view->m_paginatorHtml, 3) == "437";
         }},
        {"the page is the list's 437th",
         [&]
         {
             EXPECT_EQ(view->m_infoPanel.LastPage(), PageOf(view->m_modePages[0].Text(), 436));
             EXPECT_FALSE(PageOf(view->m_modePages[0].Text(), 436).empty());
             // On page 437 the strip has seven links, and link 6 is the last page, "1000".
             EXPECT_EQ(LinkText(view->m_paginatorHtml, 6), "1000");
             return true;
         }},
        {"paint", Pause(1200)},
        {"screenshot long strip",
         [&]
         {
             // The strip is checked again after the paint pause, before its screenshot.
             ExpectOneRowInView(view->m_paginatorHtml, 3);
             ExpectBoxInView(view->m_paginatorHtml);
             Screenshot("program_long_strip.png");
             // A query of 2,000 letters that finds nothing.
             std::string query;
             // Repeats four letters until the query is at least 2000 characters long.
             while (query.size() < 2000)
                 query += "щзхъ";
             view->m_whatEdit.SetText(query);
             view->m_whereEdit.SetText("");
             // Cleared before the search so the next step waits for the new page.
             view->m_pageReady = false;
             // Sends command 32903 with the long query in the what field and an empty where field.
             view->SendMessage(WM_COMMAND, 32903, 0);
             return true;
         }},
        {"not found shown",
         [&]
         {
             dom::DocumentPtr d = Doc(view->m_infoPanel);
             // Waits for the page to be ready and for its body to hold the text the program shows
             // when nothing is found.
             return view->m_pageReady.load() && d && d->body() &&
                    d->body()->innerText().find(u"Ничего не найдено") != std::u16string::npos;
         }},
        {"paint", Pause(1200)},
        {"the long query stays inside the panel",
         [&]
         {
             Screenshot("program_not_found_long_query.png");
             RECT client;
             // The panel's client width is the limit no element's right edge may pass.
             view->m_infoPanel.GetClientRect(&client);
             dom::DocumentPtr d = Doc(view->m_infoPanel);
             dom::CollectionPtr all = d->all();
             long right = 0;
             // Takes the largest right edge over every element of the page.
             for (long i = 0; i < all->length(); ++i)
                 right = std::max<long>(right, all->item(i)->boundingRect().right);
             EXPECT_GT(right, 0);
             EXPECT_LE(right, client.right);
             EXPECT_EQ(d->scrollPosition().x, 0);
             // The page starts at no sideways offset, and a sideways scroll of 50 either fails or
             // leaves it at 0.
             EXPECT_FALSE(d->scrollBy(50, 0) && d->scrollPosition().x > 0) << "the page scrolls sideways";
             // Posted, not sent, so the close runs after this step has returned.
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    // Runs the steps in the program's message loop and ends the program afterwards.
    RunAndExit(main);
}
