// A hostile copy of the demo city in the running program: every text the pages
// show carries a script, a failing picture's handler and a link's handler that
// would change the page's title and click an element asking the program for
// the SMS form. Through the list, a card (in the panel and the card window,
// its long texts kept inside it), the stop, bus and route pages (their long
// texts kept inside the page), the favourites and the print preview, nothing runs and no host action fires.
//
// The test program lives in its own program folder (build/hostile) whose data
// folder holds the hostile copy of the directory database.
#include <gtest/gtest.h>

#include "app/FirmCardDlg.h"
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "pagehost/tests/sinks.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "tools/democity/CityModel.h"
#include "tools/democity/Hostile.h"
#include "view/ChildView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Runs the program against a hostile copy of the demo city database and walks it through the info
// panel list, an expanded card, the card window, the stop, bus and route side pages, the
// favourites and the print preview. After each page, the step checks that the payload shows as
// text and that nothing it carries has run. The helpers read each panel's document through its
// control: ExpectInert scans every element for traces of executed markup, the two layout checks
// compare bounding rectangles against the card's or the page's right edge, and Shows lets a
// waiting step know the page holds a text and has finished loading. An event sink on all three
// panels records any document event whose source is the payload's forged button. The final step
// requires that record and the fixture's messages to be empty. Each action step triggers a load,
// the step after it polls until the page is complete, and only then do the checks run.
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    // The control hands its document out as an IDispatch; AsDocument views it through the DOM
    // wrapper so the checks can query elements.
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

std::string Attr(dom::IDomElement* e, const char16_t* name)
{
    std::u16string v;
    // Both a null element and a missing attribute give an empty string, so comparisons such as ==
    // "but_sms" simply fail instead of dereferencing null.
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string();
}

// The page shows the payloads as text and none of them ran: the title is the
// template's, no element carries a handler attribute, and no element the
// payload would have made is there.
void ExpectInert(CHTMLControlTarvix& control, const std::string& what)
{
    dom::DocumentPtr doc = Document(control);
    ASSERT_TRUE(doc) << what;
    // The payload's script would set the title to kHostileTitle, so any other title means no
    // script ran.
    EXPECT_NE(cp1251::FromUtf16(doc->title()), democity::kHostileTitle) << what;
    dom::CollectionPtr all = doc->all();
    // The null check on the collection comes first; after it, the loop covers every element of the
    // document, head included, not just the body.
    for (long i = 0; all && i < all->length(); ++i)
    {
        dom::ElementPtr e = all->item(i);
        // An attribute whose name starts with "on" and whose value holds "pwned" is one of the
        // payload's handlers that survived as live markup. The size test requires at least one
        // character after "on".
        for (const auto& [name, value] : e->attributes())
            EXPECT_FALSE(name.size() > 2 && name[0] == u'o' && name[1] == u'n' &&
                         value.find(u"pwned") != std::u16string::npos)
                << what << ": " << cp1251::FromUtf16(name) << " on " << cp1251::FromUtf16(e->tagName());
        // The payload's button has an id; the toolbars' own have none.
        EXPECT_FALSE(Attr(e.Get(), u"object_type") == "but_sms" && Attr(e.Get(), u"object_id") == "1")
            << what;
        const std::u16string tag = e->tagName();
        // rfind with position 0 is a prefix test, so any href beginning with "javascript" counts,
        // whatever follows.
        EXPECT_FALSE(tag == u"A" && Attr(e.Get(), u"href").rfind("javascript", 0) == 0) << what;
        // The failing picture of the payload has src "x"; an IMG element with that src means the
        // tag was parsed into the page rather than shown as text.
        EXPECT_FALSE(tag == u"IMG" && Attr(e.Get(), u"src") == "x") << what;
        EXPECT_FALSE(tag == u"SCRIPT" && e->innerHTML().find(u"pwned") != std::u16string::npos) << what;
    }
    dom::ElementPtr body = doc->body();
    ASSERT_TRUE(body) << what;
    // This is the positive half of the check: the script tag must appear literally in the rendered
    // text, so a payload that was dropped entirely would also fail here.
    EXPECT_NE(body->innerText().find(u"<script>document.title='pwned'</script>"), std::u16string::npos)
        << what << ": the payload shows as text";
}

// The expanded card keeps its long texts inside it: no element of the card
// reaches past its right edge, and the name stays clear of the card's buttons.
void ExpectTextsWithinCard(CHTMLControlTarvix& control, const std::string& cardId, const std::string& what)
{
    dom::DocumentPtr doc = Document(control);
    dom::ElementPtr card = doc ? doc->getElementById(U(cardId)) : nullptr;
    ASSERT_TRUE(card) << what;
    // The card's own rectangle is the reference that every descendant's right edge is measured
    // against.
    const RECT box = card->boundingRect();
    dom::CollectionPtr inside = card->getElementsByTagName(u"*");
    ASSERT_TRUE(inside && inside->length() > 0) << what;
    RECT toolbar{};
    for (long i = 0; i < inside->length(); ++i)
    {
        dom::ElementPtr e = inside->item(i);
        const RECT r = e->boundingRect();
        // An element is skipped only when both its width and height are empty. For example,
        // {10,5,10,5} is skipped, but {10,5,10,20} is still checked.
        if (r.right <= r.left && r.bottom <= r.top)
            continue; // not shown
        EXPECT_LE(r.right, box.right)
            << what << ": " << cp1251::FromUtf16(e->tagName()) << "." << cp1251::FromUtf16(e->className())
            << " runs " << r.right - box.right << " px past the card";
        // If several elements have the class toolbar, the last one in document order is the one
        // kept.
        if (e->className() == u"toolbar")
            toolbar = r;
    }
    // Without a toolbar of positive width, the overlap test below would compare against an empty
    // rectangle and prove nothing.
    ASSERT_GT(toolbar.right, toolbar.left) << what;
    // The name's id comes from the card id's suffix after the last underscore, for example
    // "firm_card_42" gives "firm_name_42".
    dom::ElementPtr name = doc->getElementById(U("firm_name_" + cardId.substr(cardId.rfind('_') + 1)));
    ASSERT_TRUE(name) << what;
    const RECT n = name->boundingRect();
    // The name passes if it ends left of the toolbar or starts at or below its bottom. For
    // example, a name with right 300 and top 10, against a toolbar with left 280 and bottom 20,
    // fails and reports 20 px.
    EXPECT_TRUE(n.right <= toolbar.left || n.top >= toolbar.bottom)
        << what << ": the name reaches " << n.right - toolbar.left << " px under the card's buttons";
}

// No element of a side page runs past the page's right edge.
void ExpectTextsWithinPage(CHTMLControlTarvix& control, const std::string& what)
{
    dom::DocumentPtr doc = Document(control);
    dom::ElementPtr body = doc ? doc->body() : nullptr;
    ASSERT_TRUE(body) << what;
    // Only the body's right edge is the limit; content that runs downward is allowed.
    const LONG right = body->boundingRect().right;
    dom::CollectionPtr inside = body->getElementsByTagName(u"*");
    ASSERT_TRUE(inside && inside->length() > 0) << what;
    for (long i = 0; i < inside->length(); ++i)
    {
        dom::ElementPtr e = inside->item(i);
        const RECT r = e->boundingRect();
        if (r.right <= r.left && r.bottom <= r.top)
            continue; // not shown
        EXPECT_LE(r.right, right) << what << ": " << cp1251::FromUtf16(e->tagName()) << "."
                                  << cp1251::FromUtf16(e->className()) << " runs " << r.right - right
                                  << " px past the page";
    }
}

// The page holds the text and has loaded (a failing picture's handler would have run).
bool Shows(CHTMLControlTarvix& control, const std::u16string& text)
{
    dom::DocumentPtr doc = Document(control);
    dom::ElementPtr body = doc ? doc->body() : nullptr;
    // Requiring readyState complete means a failing picture's handler would already have fired by
    // the time the step inspects the page. The text alone can appear while the page is still
    // loading.
    return body && body->innerText().find(text) != std::u16string::npos && doc->readyState() == u"complete";
}
} // namespace

using HostileCity = journey::ProgramTest;

TEST_F(HostileCity, NoTextOfTheDatasetRunsOrDrivesTheProgram)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    // The test folder's database is replaced by a fresh copy of the one beside the built program,
    // and that copy is then made hostile.
    const std::string db = dir + "/data/" + democity::kDatasetId + ".db3";
    const std::string real = Env("TARVIX_BIN_DIR") + "/data/" + democity::kDatasetId + ".db3";
    // The old file must be removed first, because copy_file with default options fails when the
    // target exists.
    ASSERT_EQ(::unlink(db.c_str()), 0);
    std::filesystem::copy_file(real, db);
    std::string error;
    // The database is rewritten before the program starts, so the program reads only the hostile
    // copy.
    ASSERT_TRUE(democity::MakeHostile(db, error)) << error;

    ASSERT_TRUE(StartOnDemoCity());

    // Every document event of the three panels, as the view's sinks get them.
    pagehost::test::EventSink spy;
    std::vector<std::string> forged;
    // Only onDocumentEvent firings whose first argument is a dispatch object are treated as
    // events. Their source is matched the same way ExpectInert matches the payload's button, and
    // the event type is recorded.
    spy.onEvent = [&](pagehost::test::Fired& f, DISPPARAMS*)
    {
        if (f.id != pagehost::DISPID_onDocumentEvent || f.args.empty() || f.args[0].vt() != VT_DISPATCH)
            return;
        dom::EventPtr e = dom::AsEvent(f.args[0].pdispVal());
        dom::ElementPtr src = e ? e->srcElement() : nullptr;
        if (src && Attr(src.Get(), u"object_type") == "but_sms" && Attr(src.Get(), u"object_id") == "1")
            forged.push_back(cp1251::FromUtf16(e->type()));
    };
    // The sink is advised on all three panels before any page is shown, so no forged event can be
    // missed.
    for (CHTMLControlTarvix* c : {&view->m_infoPanel, &view->m_routeHtml, &view->m_paginatorHtml})
        c->Advise(&spy);

    // The model supplies the ids, names and guids that the steps below look up.
    const democity::CityModel city = democity::BuildCity(1, 1);
    // The first firm's name holds the NUL; the card opened is of a firm without
    // an article (an article opens the help viewer over the panel).
    const democity::Firm& nulFirm = city.firms.front();
    // This picks the first firm other than the NUL firm that no article refers to.
    const democity::Firm* withoutArticle = nullptr;
    for (const auto& f : city.firms)
        if (!withoutArticle && &f != &nulFirm &&
            std::none_of(city.articles.begin(), city.articles.end(),
                         [&](const democity::Article& a) { return a.firmId == f.id; }))
            withoutArticle = &f;
    ASSERT_TRUE(withoutArticle);
    const democity::Firm& firm = *withoutArticle;
    const democity::Route* route = nullptr;
    // This takes the first route with at least two forward stops, so from and to are the ends of
    // its forward run.
    for (const auto& r : city.routes)
        if (!route && r.forwardStops.size() >= 2)
            route = &r;
    ASSERT_TRUE(route);
    const democity::Stop* from = nullptr;
    const democity::Stop* to = nullptr;
    for (const auto& s : city.stops)
    {
        if (s.id == route->forwardStops.front())
            from = &s;
        if (s.id == route->forwardStops.back())
            to = &s;
    }
    ASSERT_TRUE(from && to);
    // The first two houses of the main city serve as the ends of both route events below.
    std::vector<const democity::House*> houses;
    for (const auto& h : city.houses)
        if (h.cityId == city.MainCity().id && houses.size() < 2)
            houses.push_back(&h);
    ASSERT_EQ(houses.size(), 2u);
    // This is the id of the firm's card element, used both in the list and in the card window.
    const std::string first = "firm_card_" + std::to_string(firm.id);

    OneStepAtATime main;
    // If a step never completes, closing the frame ends the run instead of leaving it hanging.
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    // Steps run in order. Waiting steps return the condition they wait for, and action steps
    // return true once their action is issued.
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"settle", Pause(1500)},
        {"start page",
         [&]
         {
             ExpectInert(view->m_infoPanel, "start page");
             return true;
         }},
        {"list",
         [&]
         {
             int count = 0;
             // The flag is cleared before the page is shown, so the next step waits for this page
             // and not the one already loaded.
             view->m_pageReady = false;
             view->ShowInfoPanelPage(view->BuildFirmByIdPage(nulFirm.id, &count, "").Text(), count, true,
                                     true, false, true);
             return true;
         }},
        {"name with a NUL",
         [&]
         {
             // A NUL in the firm's name cuts nothing off.
             return view->m_pageReady.load() && Shows(view->m_infoPanel, u" после нуля");
         }},
        {"another list",
         [&]
         {
             // The NUL firm's list is checked here, after the step before it confirmed that list
             // had loaded.
             ExpectInert(view->m_infoPanel, "list");
             int count = 0;
             view->m_pageReady = false;
             view->ShowInfoPanelPage(view->BuildFirmByIdPage(firm.id, &count, "").Text(), count, true, true,
                                     false, true);
             return true;
         }},
        {"list shown",
         [&]
         {
             // The step waits until the firm's card element exists and its document has finished
             // loading.
             return view->m_pageReady.load() && Document(view->m_infoPanel)->getElementById(U(first)) &&
                    Document(view->m_infoPanel)->readyState() == u"complete";
         }},
        {"list inert",
         [&]
         {
             ExpectInert(view->m_infoPanel, "list");
             // Clicking the card in the list expands it; the next step polls its object_type for
             // the expanded value.
             Document(view->m_infoPanel)->getElementById(U(first))->click();
             return true;
         }},
        {"card opened",
         [&]
         {
             dom::ElementPtr card = Document(view->m_infoPanel)->getElementById(U(first));
             return card && Attr(card.Get(), u"object_type") == "card_top_expanded";
         }},
        {"paint", Pause(1200)},
        {"card inert",
         [&]
         {
             ExpectInert(view->m_infoPanel, "card");
             ExpectTextsWithinCard(view->m_infoPanel, first, "card");
             // The description keeps its formatting and loses the rest.
             EXPECT_TRUE(Shows(view->m_infoPanel, U("описание жирно")));
             Screenshot("hostile_card.png");
             // Taken out into the card window.
             dom::CollectionPtr divs =
                 Document(view->m_infoPanel)->getElementById(U(first))->getElementsByTagName(u"div");
             // Only the first element marked but_extern_window is clicked.
             for (long i = 0; divs && i < divs->length(); ++i)
                 if (Attr(divs->item(i).Get(), u"object_type") == "but_extern_window")
                 {
                     divs->item(i)->click();
                     break;
                 }
             return true;
         }},
        {"card window",
         [&]
         {
             CFirmCardDlg* cards = view->m_firmCardWindow.get();
             // The window must exist, be visible, and hold a loaded document containing the same
             // card id.
             return cards && cards->IsWindowVisible() && Document(cards->m_html) &&
                    Document(cards->m_html)->getElementById(U(first)) &&
                    Document(cards->m_html)->readyState() == u"complete";
         }},
        {"card in the window",
         [&]
         {
             CFirmCardDlg* cards = view->m_firmCardWindow.get();
             // The card is clicked in the window and then waited on until it reports the expanded
             // type, as in the panel.
             Document(cards->m_html)->getElementById(U(first))->click();
             return true;
         }},
        {"card window card opened",
         [&]
         {
             dom::ElementPtr card = Document(view->m_firmCardWindow->m_html)->getElementById(U(first));
             return card && Attr(card.Get(), u"object_type") == "card_top_expanded";
         }},
        {"paint", Pause(1200)},
        {"card window inert",
         [&]
         {
             ExpectInert(view->m_firmCardWindow->m_html, "card window");
             ExpectTextsWithinCard(view->m_firmCardWindow->m_html, first, "card window");
             Screenshot("hostile_card_window.png");
             view->m_firmCardWindow->ShowWindow(SW_HIDE);
             // The route panel shows the side pages.
             view->m_mapView.ActivateRouteTool();
             // The stop page is shown in the route panel, and the next step waits until from's
             // name appears there.
             view->ShowSidePanelHtml(view->BuildStopPageById(from->id));
             return true;
         }},
        {"stop page", [&] { return Shows(view->m_routeHtml, U(from->name)); }},
        {"stop inert",
         [&]
         {
             ExpectInert(view->m_routeHtml, "stop");
             ExpectTextsWithinPage(view->m_routeHtml, "stop");
             // The route page also lists from's stop, so the same name serves as its load signal.
             view->ShowSidePanelHtml(view->BuildRoutePage(route->goid));
             return true;
         }},
        {"bus page", [&] { return Shows(view->m_routeHtml, U(from->name)); }},
        {"bus inert",
         [&]
         {
             ExpectInert(view->m_routeHtml, "bus");
             ExpectTextsWithinPage(view->m_routeHtml, "bus");
             // The event string is built from the two houses' guids, the ids of the route's end
             // stops and its forward id. The page it produces names from's stop, which the next
             // step waits for.
             view->EngineEventPublicRouteChanged(
                 houses[0]->guid + "," + houses[1]->guid + ",-1,-1#[-1," + std::to_string(from->id) +
                 "](300)$[" + std::to_string(from->id) + "," + std::to_string(to->id) + "]" +
                 std::to_string(route->idForward) + "(900,6)$[" + std::to_string(to->id) + ",-1](240)");
             return true;
         }},
        {"public route page", [&] { return Shows(view->m_routeHtml, U(from->name)); }},
        {"public route inert",
         [&]
         {
             ExpectInert(view->m_routeHtml, "public route");
             ExpectTextsWithinPage(view->m_routeHtml, "public route");
             Screenshot("hostile_public_route.png");
             // The road route event is built from the same two houses, and the next step waits for
             // 1000 to appear on the page.
             view->EngineEventRouteChanged("1000#" + houses[0]->guid + "=1000," + houses[1]->guid + "=0");
             return true;
         }},
        {"road route page", [&] { return Shows(view->m_routeHtml, u"1000"); }},
        {"road route inert",
         [&]
         {
             ExpectInert(view->m_routeHtml, "road route");
             ExpectTextsWithinPage(view->m_routeHtml, "road route");
             Screenshot("hostile_road_route.png");
             // Adding the firm must succeed so that favourites folder 0 holds its card, which the
             // next step waits for.
             EXPECT_TRUE(view->AddToFavorites(firm.id, 0));
             view->ShowFavoritesFolder(0);
             return true;
         }},
        {"favourites",
         [&]
         {
             dom::DocumentPtr doc = Document(view->m_infoPanel);
             return doc && doc->getElementById(U(first)) && doc->readyState() == u"complete";
         }},
        {"favourites inert",
         [&]
         {
             ExpectInert(view->m_infoPanel, "favourites");
             // The next step waits until a print preview is open.
             view->SendMessage(WM_COMMAND, 35011, 0);
             return true;
         }},
        {"preview open", [&] { return ui::IsPrintPreviewOpen(); }},
        {"paint", Pause(1200)},
        {"preview",
         [&]
         {
             Screenshot("hostile_print_preview.png");
             ui::ClosePrintPreview();
             return true;
         }},
        {"preview closed", [&] { return !ui::IsPrintPreviewOpen(); }},
        {"the end",
         [&]
         {
             ExpectInert(view->m_infoPanel, "after printing");
             // gtest evaluates the streamed message only when the check fails, so front() is
             // called only on a non-empty vector.
             EXPECT_TRUE(forged.empty()) << forged.size() << " forged events, the first " << forged.front();
             EXPECT_TRUE(messages.empty()) << messages.front();
             // The close is posted, so it is handled after this step returns.
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    // This drives the steps until the program exits.
    RunAndExit(main);
}
