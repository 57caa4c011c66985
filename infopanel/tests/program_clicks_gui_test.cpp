// The clicks of the information panel, the card window, the paginator strip
// and the side panel in the running program on the demo city, one table row
// per kind of element or card command: each row raises its event on the live
// page, which the view handles as it handles the user's, and checks what the
// user gets: favourites rows in the user database and the star, hint cards,
// the map's centre and selection, the page shown with its caption, the
// history, the dialogs, windows and addresses opened, the article viewer
// started, the routes drawn and the stops hinted from the side panel.
//
// The test program lives in its own program folder (build/clicks) that links
// the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/FirmCardDlg.h"
#include "app/FirmInfoDlg.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "community/HtmlFormDlg.h"
#include "community/OtzyvAddDlgModeless.h"
#include "community/OtzyvyDlg.h"
#include "engine/cEngine.h"
#include "engine/route/cGraph.h"
#include "engine/tools/sPathfinding_mt.h"
#include "infopanel/InfoPanelEvents.h"
#include "mapview/HintManager.h"
#include "platform/base/cp1251.h"
#include "platform/base/process.h"
#include "platform/base/registry.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "tools/democity/CityModel.h"
#include "view/ChildView.h"
#include "view/FavoritesModel.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Narrow strings reach the DOM as UTF-16 through the cp1251 conversion, and Attr converts back the
// same way, so comparisons with the test's own strings stay in one encoding.
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

// The control's current document, fetched afresh on each call because loading a page replaces it.
dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

std::string Attr(const dom::ElementPtr& e, const char16_t* name)
{
    std::u16string v;
    // A null element or a missing attribute gives "(none)", so a lookup on an absent element
    // compares unequal to any expected value instead of failing.
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string("(none)");
}

// The first element under root whose attribute has the value.
dom::ElementPtr FindByAttr(const dom::ElementPtr& root, const char16_t* tag, const char16_t* name,
                           const std::string& value)
{
    // A null root gives a null collection, the loop does not run, and the result is nullptr.
    dom::CollectionPtr all = root ? root->getElementsByTagName(tag) : nullptr;
    for (long i = 0; all && i < all->length(); ++i)
        if (dom::ElementPtr e = all->item(i); e && Attr(e, name) == value)
            return e;
    return nullptr;
}

// Reads the folder's firms from the user database each time, so the answer reflects writes made by
// the view's handlers.
bool InFolder(CDBWrapper& db, int folder, int firm)
{
    std::vector<FirmCard> firms;
    db.GetFavoriteBranches(folder, firms);
    for (const FirmCard& f : firms)
        if (f.idBranch == firm)
            return true;
    return false;
}

// The command of the menu entry, or of a sub-menu's entry, with this id.
UINT Choose(const std::vector<CMenu::Entry>& entries, UINT id)
{
    // An entry matches only if it is not a pop-up; a sub-menu's own id never matches, only the
    // entries inside it. With no match the result is 0, and the menu hook hands it back as the
    // chosen command.
    for (const CMenu::Entry& e : entries)
        if ((e.id == id && !(e.flags & MF_POPUP)) || Choose(e.subEntries, id) == id)
            return id;
    return 0;
}

// Runs f every 50 ms on the GUI loop until it returns true (a modal window opened by an event).
class Poller : public wxTimer
{
public:
    // Starts firing at construction. Assigning a new poller to the test's unique_ptr destroys the
    // previous one, and wxTimer's destructor stops its timer.
    explicit Poller(std::function<bool()> f) : m_f(std::move(f)) { Start(50); }
    void Notify() override
    {
        // Polled while an event handler runs a modal window, so the window is answered from inside
        // its own loop.
        if (m_f())
            Stop();
    }

private:
    std::function<bool()> m_f;
};

std::string ReadText(const std::string& path)
{
    // A missing file yields an empty string, which the checks read as "nothing written yet".
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first element of a document with these attribute values.
dom::ElementPtr FindIn(const dom::DocumentPtr& doc, const char16_t* tag,
                       std::initializer_list<std::pair<const char16_t*, std::string>> attrs)
{
    // Every listed attribute must match. A null item never matches, and an empty attribute list
    // matches the first element of the tag.
    dom::CollectionPtr all = doc ? doc->getElementsByTagName(tag) : nullptr;
    for (long i = 0; all && i < all->length(); ++i)
    {
        dom::ElementPtr e = all->item(i);
        bool match = bool(e);
        for (const auto& [name, value] : attrs)
            match = match && Attr(e, name) == value;
        if (match)
            return e;
    }
    return nullptr;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Strips one surrounding pair of braces, so ids with and without braces compare equal: "{ab}"
// gives "ab", "ab" stays "ab", and a lone "{" is left unchanged.
std::string Bare(std::string id)
{
    if (id.size() >= 2 && id.front() == '{' && id.back() == '}')
        id = id.substr(1, id.size() - 2);
    return id;
}

// One clicked element or command: act raises it, seen is polled until the effect arrives (each
// seen step gets a limit of 20000), and check then asserts the details. Rows run in order, and
// many of them rely on the page, folder or window the previous row left.
struct Row
{
    std::string name;
    std::function<void()> act;
    std::function<bool()> seen; // the effect has arrived (the page may load first)
    std::function<void()> check;
};
} // namespace

using ProgramClicks = journey::ProgramTest;

TEST_F(ProgramClicks, EveryKindOfPageElementReachesTheViewAndShows)
{
    // Runs in the test's own program folder, so the program finds its data beside itself.
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    // Every context menu the view pops up is answered with the value this holds at that moment, so
    // rows set it before raising the event.
    UINT menuAnswer = 0;
    std::vector<CMenu::Entry> lastMenu;
    // The hook records the entries of the last menu shown, so rows can check how the menu was
    // built, then picks the command for menuAnswer. It is cleared at the end of the test because
    // it captures this test's locals.
    ui::SetMenuHook(
        [&](const CMenu& menu, CWnd*)
        {
            lastMenu = menu.Entries();
            return Choose(menu.Entries(), menuAnswer);
        });

    // The model of the installed demo city: two houses of the main town far
    // apart (a ride between them).
    const democity::CityModel city = democity::BuildCity(1, 1);
    // Two houses far apart give a ride that needs public transport, used by the side panel rows.
    const auto ends = journey::FarthestHousesOfMainTown(city);
    const democity::House* from = ends.first;
    const democity::House* to = ends.second;
    ASSERT_TRUE(from && to);
    // A stop of the main town with its routes, one of them with another stop at its end.
    const democity::Stop* stop = nullptr;
    const democity::Route* route = nullptr;
    const democity::Stop* lastStop = nullptr;
    auto stopById = [&](int id) -> const democity::Stop*
    {
        for (const auto& s : city.stops)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    // Keeps the first stop and route pair that satisfies the condition (the !route guard): a bus
    // stop of the main town on a route of the same town with at least two forward stops. The
    // route's last stop must have another goid than the stop, so the route page's stop link leads
    // elsewhere.
    for (const auto& s : city.stops)
        for (const auto& r : city.routes)
            if (!route && s.cityId == city.MainCity().id && s.type == democity::kBusStop &&
                r.cityId == s.cityId && r.forwardStops.size() >= 2 &&
                std::find(r.forwardStops.begin(), r.forwardStops.end(), s.id) != r.forwardStops.end() &&
                stopById(r.forwardStops.back()) && stopById(r.forwardStops.back())->goid != s.goid)
            {
                stop = &s;
                route = &r;
                lastStop = stopById(r.forwardStops.back());
            }
    ASSERT_TRUE(stop && route && lastStop);
    const democity::Route* otherRoute = nullptr;
    // Any other route of the same town; shown on the map first so that the route page's own link
    // has a line to replace.
    for (const auto& r : city.routes)
        if (!otherRoute && r.cityId == route->cityId && r.goid != route->goid)
            otherRoute = &r;
    ASSERT_TRUE(otherRoute);
    ASSERT_FALSE(city.articles.empty());
    const democity::Article& article = city.articles.front();
    // Addresses the pages open go to this script instead of a browser.
    const std::string opened = dir + "/opened.txt", opener = dir + "/opener.sh";
    // Lines left over from an earlier run are removed, so openedHas sees only this run's
    // addresses.
    std::remove(opened.c_str());
    // The opener script appends each address it is given as one line. openedHas looks for the
    // whole line including its newline, so a longer address does not match a shorter one.
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
    ::chmod(opener.c_str(), 0755);
    shell::SetOpenerCommand(opener);
    // The help and article viewer: a script that notes the file it is given and ends.
    const std::string viewerNote = dir + "/viewer.txt", viewer = dir + "/viewer.sh";
    std::remove(viewerNote.c_str());
    std::ofstream(viewer) << "#!/bin/sh\necho \"$1\" >> '" << viewerNote << "'\n";
    ::chmod(viewer.c_str(), 0755);

    ASSERT_TRUE(StartOnDemoCity());
    CDBWrapper& db = view->m_db;
    Engine* engine = view->m_mapView.m_pEngine;
    ASSERT_TRUE(engine);
    // Five cards a page: with a rubric of more than five firms, firms[0] to firms[4] fill page 0
    // and firms[5] opens page index 1.
    view->m_pSettings->m_infoPanelItemsOnPage = 5;
    view->SetViewerProgram(viewer);

    // Two favourites folders, the first one selected in the tree: the group a
    // new user database starts with, and one more.
    ASSERT_EQ(view->m_favoritesFolders.size(), 1u);
    // home receives the id of the new group that AddGroup creates at the top level (parent -1).
    int32_t work = view->m_favoritesFolders.front().id, home = -1;
    ASSERT_TRUE(favorites::AddGroup(db, view->m_favoritesFolders, -1, home));
    view->RefillFavoritesTree();
    // Selecting the tree's root must select the work folder; the star row checks the same id
    // afterwards.
    view->m_favoritesTree.SelectItem(view->m_favoritesTree.GetRootItem());
    ASSERT_EQ(view->SelectedFavoritesFolderId(), work);

    // A rubric of more than five firms, one of them with several offices.
    int rubric = -1, otherRubric = -1;
    std::vector<FirmCard> firms;
    FirmCard branchy;
    {
        std::vector<RubricRecord> tree;
        db.GetRubricTree(tree);
        // Breadth-first walk over the rubric tree, holding pointers into tree, which is not
        // changed while they are used.
        std::deque<const RubricRecord*> open;
        for (const RubricRecord& r : tree)
            open.push_back(&r);
        while (!open.empty() && rubric == -1)
        {
            const RubricRecord* r = open.front();
            open.pop_front();
            for (const RubricRecord& c : r->children)
                open.push_back(&c);
            std::vector<FirmCard> list;
            db.GetBranchesByRubric(r->idr, {}, list);
            // otherRubric is the first rubric in walk order that lists any firm. It is cleared
            // below if that is the chosen rubric, because the rubric link must open a different
            // list.
            if (!list.empty() && otherRubric == -1)
                otherRubric = r->idr;
            // Only rubrics of six firms or more can fill two pages of five.
            if (list.size() <= 5)
                continue;
            for (const FirmCard& f : list)
            {
                FirmCard card;
                // The second office needs a guid: the address link and the office filter rows use
                // it.
                if (db.GetBranchInfo(f.idBranch, card, "") && card.offices.size() >= 2 &&
                    !card.offices[1].guid.empty())
                {
                    branchy = card;
                    rubric = r->idr;
                    firms = list;
                    break;
                }
            }
        }
    }
    ASSERT_NE(rubric, -1);
    if (otherRubric == rubric)
        otherRubric = -1;
    ASSERT_NE(otherRubric, -1);
    // A keyword of a listed firm, and a service of a network provider that serves houses.
    std::string keyword;
    for (const FirmCard& f : firms)
    {
        FirmCard card;
        // The first keyword of the first listed firm that has any keywords.
        if (keyword.empty() && db.GetBranchInfo(f.idBranch, card, "") && !card.keywordList.empty())
            keyword = card.keywordList[0];
    }
    ASSERT_FALSE(keyword.empty());
    int areaService = -1;
    std::vector<std::string> area;
    {
        std::vector<FirmCard> providers;
        db.GetNetworkProviderFirms(providers);
        for (const FirmCard& f : providers)
        {
            FirmCard card;
            db.GetBranchInfo(f.idBranch, card, "");
            // A firm's own services and the services of each of its offices are searched together.
            std::vector<ServiceRecord> services = card.services;
            for (const auto& o : card.offices)
                services.insert(services.end(), o.services.begin(), o.services.end());
            for (const ServiceRecord& sv : services)
                if (area.empty() && db.GetServiceAreaGuids(sv.idService, area) && !area.empty())
                    areaService = sv.idService;
        }
    }
    ASSERT_NE(areaService, -1);
    // Three different firms of the list, taken from its start so they sit on page 0.
    const int a = firms[0].idBranch, b = firms[1].idBranch, c = firms[2].idBranch;
    const std::string cardA = "firm_card_" + std::to_string(a);
    auto doc = [&] { return Document(view->m_infoPanel); };
    auto el = [&](const std::string& id) { return doc() ? doc()->getElementById(U(id)) : nullptr; };
    // Shows the rubric's firm list in search mode. m_pageReady is cleared first, so waiting on it
    // waits for this page and not the one already shown.
    auto showRubric = [&]
    {
        view->OnModeSearch(0, 0);
        view->m_pageReady = false;
        int count = 0;
        std::string page = view->BuildRubricFirmsPage(rubric, &count, {}, "").Text();
        view->ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    };
    auto listShown = [&] { return view->m_pageReady.load() && el(cardA); };
    // The first div under the firm's card with this object_type; null if the card is absent.
    auto button = [&](int firm, const char* kind)
    { return FindByAttr(el("firm_card_" + std::to_string(firm)), u"div", u"object_type", kind); };
    auto starFilled = [&](int firm)
    {
        dom::ElementPtr star = button(firm, "but_add_favorites");
        // The star is filled when its class names contain but_favorite_act.
        return star && star->className().find(u"but_favorite_act") != std::u16string::npos;
    };
    auto contextMenu = [&](const std::string& id, UINT answer, const std::string& context = "main")
    {
        // Set before the event, because the menu pops up and is answered while the event is
        // handled.
        menuAnswer = answer;
        int removed = 0;
        bool handled = false;
        // The "main" context takes the element from the info panel; any other context takes it
        // from the card window's document.
        dom::DocumentPtr d = context == "main" ? doc() : view->FirmCardWindowDocument();
        view->m_infoPanelSink.OnInfoPanelEvent(d->getElementById(U(id)), u"contextmenu", context, removed,
                                               handled);
        // The event has returned: the GUI loop runs the chosen command.
        view->OnPageCommands(0, 0);
    };
    auto hintCount = [&] { return view->m_mapView.m_pHintManager->Hints().size(); };
    auto hinted = [&](const std::string& id)
    {
        // Hint ids may carry braces, so both forms are accepted.
        for (const auto& h : view->m_mapView.m_pHintManager->Hints())
            if (h->m_objectId == id || h->m_objectId == "{" + id + "}")
                return true;
        return false;
    };
    auto frontHint = [&]
    {
        const auto& hints = view->m_mapView.m_pHintManager->Hints();
        return hints.empty() ? std::string() : hints.front()->m_objectId;
    };
    double cx0 = 0, cy0 = 0;
    auto noteCentre = [&] { engine->GetPosCenter(cx0, cy0); };
    auto centreMoved = [&]
    {
        double x = 0, y = 0;
        engine->GetPosCenter(x, y);
        // A move of more than one unit on either axis counts; smaller differences are taken as
        // rounding.
        return std::abs(x - cx0) > 1 || std::abs(y - cy0) > 1;
    };
    size_t hints0 = 0, history0 = 0;
    int count0 = 0;
    const std::string officeGuid = branchy.offices[1].guid;
    const std::string branchyCard = "firm_card_" + std::to_string(branchy.idBranch);
    std::string note = "Звонить после обеда";
    // Owns the poller that answers the current modal dialog; replacing it drops the previous one.
    std::unique_ptr<Poller> answer;

    // An event of the info panel's page raised where the page's sink hands it to the view.
    auto pageEvent = [&](const dom::ElementPtr& e, const char16_t* type)
    {
        int removed = 0;
        bool handled = false;
        view->m_infoPanelSink.OnInfoPanelEvent(e, type, "main", removed, handled);
    };
    // The view's flag alone can be set before the browser has finished the document, so both are
    // required.
    auto loaded = [&] { return view->m_pageReady.load() && doc() && doc()->readyState() == u"complete"; };
    // Puts a link into the shown page and clicks it.
    auto clickNew = [&](const std::string& html, const std::string& id)
    {
        // The new element goes at the end of the body, so it does not disturb the ids and elements
        // the rows look up.
        doc()->body()->insertAdjacentHTML(dom::Where::BeforeEnd, U(html));
        if (dom::ElementPtr link = el(id))
            link->click();
        else
            ADD_FAILURE() << id << " not in the page";
    };
    auto openedHas = [&](const std::string& line)
    { return ReadText(opened).find(line + "\n") != std::string::npos; };
    // A form dialog that the click runs modally: seen with its firm, then cancelled.
    int formFirm = 0;
    bool formSeen = false;
    // kind is a typed null pointer used only for its type, so dynamic_cast picks only a dialog of
    // that class. It must be called before the click, because the click runs the dialog modally
    // and returns only once the poller has cancelled it.
    auto cancelForm = [&](auto* kind)
    {
        formSeen = false;
        formFirm = 0;
        answer = std::make_unique<Poller>(
            [&, kind]
            {
                auto* d = dynamic_cast<decltype(kind)>(CHtmlFormDlg::Latest());
                if (!d || !d->IsWindowVisible())
                    return false;
                // Records which firm the dialog was opened for before cancelling it.
                formFirm = d->m_firmId;
                formSeen = true;
                d->SendMessage(WM_COMMAND, IDCANCEL, 0);
                return true;
            });
    };
    // Done once the dialog has been seen and no form dialog remains.
    auto formDone = [&] { return formSeen && !CHtmlFormDlg::Latest(); };
    auto side = [&] { return Document(view->m_routeHtml); };
    cEngine* e = engine->impl();
    // A tool is returned only when the holder reports kind 4; otherwise null, so the rows wait
    // until that tool is in place.
    auto transportTool = [&]() -> sPathfinding_mt*
    {
        sToolHolder& th = e->currentMap->toolHolder;
        return th.getKind() == 4 ? static_cast<sPathfinding_mt*>(th.getTool()) : nullptr;
    };
    // Two lines: the shown note must carry a <br> between them.
    const std::string note2 = "Вход со двора\nТретий этаж";
    // Another firm's office, elsewhere.
    std::string officeGuid0;
    // The first office with a guid of any other listed firm, different from officeGuid, so its
    // address link moves the map again.
    for (const FirmCard& f : firms)
    {
        FirmCard card;
        if (officeGuid0.empty() && f.idBranch != branchy.idBranch && db.GetBranchInfo(f.idBranch, card, ""))
            for (const auto& o : card.offices)
                if (officeGuid0.empty() && !o.guid.empty() && o.guid != officeGuid)
                    officeGuid0 = o.guid;
    }
    ASSERT_FALSE(officeGuid0.empty());
    int variant0 = 0;
    COtzyvyDlg& photos = *view->m_reviewsDlg;
    COtzyvAddDlgModeless& addPhoto = *view->m_addReviewDlg;
    std::string caption0;
    // The public-transport line shown on the map: its key, and how many of its
    // points inside the map window the last frame draws in the line's colours.
    auto shownLine = [&]
    {
        // Empty when no line is selected.
        const auto& lines = e->currentMap->network.selectedRoutes;
        return lines.empty() ? std::string() : lines.front()->key;
    };
    // Counts the line's points that fall inside both the window and the last frame, with a
    // three-pixel inset so that the 5 x 5 search around each point stays inside the image. It
    // returns how many of them have a pixel near one of the two colours (summed channel distance
    // under 60).
    auto linePixels = [&](int& inView)
    {
        inView = 0;
        RECT client{};
        view->m_mapView.GetClientRect(&client);
        const wxImage img =
            view->m_mapView.Frame().Wx() ? view->m_mapView.Frame().Wx()->ConvertToImage() : wxImage();
        int drawn = 0;
        for (const cRoute* line : e->currentMap->network.selectedRoutes)
            for (const cVector2& p : line->points)
            {
                int sx = 0, sy = 0;
                engine->GetScreenCoords(p.x, p.y, 0, sx, sy);
                if (!img.IsOk() || sx < 3 || sy < 3 ||
                    sx >= std::min<int>(client.right, img.GetWidth()) - 3 ||
                    sy >= std::min<int>(client.bottom, img.GetHeight()) - 3)
                    continue;
                ++inView;
                bool found = false;
                for (int dy = -2; dy <= 2 && !found; ++dy)
                    for (int dx = -2; dx <= 2 && !found; ++dx)
                    {
                        const int r = img.GetRed(sx + dx, sy + dy), g = img.GetGreen(sx + dx, sy + dy),
                                  b = img.GetBlue(sx + dx, sy + dy);
                        found = (std::abs(r - 51) + std::abs(g - 38) + std::abs(b - 133) < 60) ||
                                (std::abs(r - 255) + std::abs(g - 77) + std::abs(b - 77) < 60);
                    }
                drawn += found;
            }
        return drawn;
    };
    // Every point of the shown line lies in the part of the map the strips and
    // the layers menu leave free.
    auto lineInFreePart = [&]
    {
        // Two pixels of slack on every side for rounding between map and screen coordinates.
        const RECT part = view->m_mapView.FreeMapRect();
        int outside = 0, points = 0;
        for (const cRoute* line : e->currentMap->network.selectedRoutes)
            for (const cVector2& p : line->points)
            {
                int sx = 0, sy = 0;
                engine->GetScreenCoords(p.x, p.y, 0, sx, sy);
                ++points;
                outside +=
                    sx < part.left - 2 || sx > part.right + 2 || sy < part.top - 2 || sy > part.bottom + 2;
            }
        EXPECT_GT(points, 1);
        EXPECT_EQ(outside, 0) << "of " << points << " points in " << part.left << "," << part.top << " - "
                              << part.right << "," << part.bottom;
    };
    // Most of the shown line's points inside the map window are drawn.
    auto lineDrawn = [&]
    {
        int inView = 0;
        const int drawn = linePixels(inView);
        // At least three points and three quarters of those in view: with 10 in view, 8 drawn pass
        // (32 >= 30) and 7 fail (28 < 30).
        return drawn >= 3 && drawn * 4 >= inView * 3;
    };

    // The note dialog, once it shows, gets this text and OK.
    auto answerNote = [&](const std::string& text)
    {
        // text is captured by value, so the poller still has it after answerNote returns.
        answer = std::make_unique<Poller>(
            [text]
            {
                CFirmInfoDlg* d = CFirmInfoDlg::Active();
                if (!d || !d->IsWindowVisible())
                    return false;
                d->m_edit.SetWindowText(text.c_str());
                d->SendMessage(WM_COMMAND, IDOK, 0);
                return true;
            });
    };

    // Rows in order: card clicks, favourites, notes and the card window, info panel links,
    // favourites reading, hover texts, paging, links that open addresses, dialogs and viewers,
    // then the side panel's ride, stop and route pages.
    std::vector<Row> rows = {
        {"collapsed card", [&] { el(cardA)->click(); },
         [&] { return Attr(el(cardA), u"object_type") == "card_top_expanded"; }, [] {}},
        {"expanded card", [&] { el(cardA)->click(); },
         [&] { return Attr(el(cardA), u"object_type") == "card_top_collapsed"; }, [] {}},
        {"star into a folder",
         [&]
         {
             EXPECT_FALSE(starFilled(a));
             // The star's folder menu lists folder ids as commands, so the answer is the folder's
             // id itself.
             menuAnswer = UINT(work);
             button(a, "but_add_favorites")->click();
         },
         // The star shows the folder at once.
         [&] { return InFolder(db, work, a) && starFilled(a); },
         [&]
         {
             EXPECT_FALSE(starFilled(b));
             // Only the chosen folder receives the firm.
             EXPECT_FALSE(InFolder(db, home, a));
             // The menu offers the top folders.
             ASSERT_EQ(lastMenu.size(), 2u);
             // The first menu entry is the work folder.
             EXPECT_EQ(lastMenu[0].id, UINT(work));
             EXPECT_EQ(view->SelectedFavoritesFolderId(), work);
         }},
        {"folder of the card's menu",
         [&] { contextMenu("firm_card_" + std::to_string(b), UINT(home + 1000)); },
         [&] { return InFolder(db, home, b) && starFilled(b); },
         [&]
         {
             // The folders are a real sub-menu of "Добавить в Избранное".
             const auto sub =
                 std::find_if(lastMenu.begin(), lastMenu.end(),
                              [](const CMenu::Entry& e) { return e.text == "Добавить в Избранное"; });
             ASSERT_NE(sub, lastMenu.end());
             EXPECT_TRUE(sub->flags & MF_POPUP);
             EXPECT_EQ(sub->subEntries.size(), 2u);
         }},
        {"card's note button",
         [&]
         {
             // The poller is armed before the click, because the note dialog runs modally inside
             // the click.
             answerNote(note);
             button(a, "but_user_info")->click();
         },
         [&]
         {
             // The stored note is read back from the user database.
             std::string stored;
             return db.GetUserFirmInfo(a, stored) && stored == note;
         },
         [] {}},
        {"card into the card window", [&] { button(a, "but_extern_window")->click(); },
         [&] { return view->m_pFirmCardDlg && view->m_pFirmCardDlg->IsWindowVisible(); },
         [&]
         {
             auto* window = static_cast<CFirmCardDlg*>(view->m_pFirmCardDlg);
             // The card window holds exactly one card, firm a's.
             EXPECT_EQ(window->Count(), 1u);
             EXPECT_EQ(window->FirmIds().count(a), 1u);
         }},
        {"card's close button",
         [&]
         {
             // Search mode's count before the close; the seen step waits for it to drop by one.
             count0 = view->m_modeCounts[0];
             button(c, "but_close")->click();
         },
         // The handler is done when the count has dropped (page calls run the loop meanwhile).
         [&] { return !el("firm_card_" + std::to_string(c)) && view->m_modeCounts[0] == count0 - 1; },
         [&] {
             // The caption is rebuilt from the new count: prefix followed by count0 - 1.
             EXPECT_EQ(view->m_modeCaptions[0], view->m_modeCaptionPrefixes[0] + std::to_string(count0 - 1));
         }},
        {"paginator's page link",
         [&] { Document(view->m_paginatorHtml)->getElementsByTagName(u"li")->item(1)->click(); },
         [&]
         { return view->m_modePageIndexes[0] == 1 && el("firm_card_" + std::to_string(firms[5].idBranch)); },
         [&] { EXPECT_FALSE(el(cardA)); }},
        {"rubric link",
         [&]
         {
             // Opening a rubric from a link must add exactly one history entry.
             history0 = view->BackHistorySize();
             doc()->body()->insertAdjacentHTML(
                 dom::Where::BeforeEnd, U("<a id=\"t_rubric\" object_type=\"rubric_link\" object_id=\"" +
                                          std::to_string(otherRubric) + "\">r</a>"));
             // Cleared so that seen waits for the new page.
             view->m_pageReady = false;
             el("t_rubric")->click();
         },
         [&] { return view->m_pageReady.load() && view->BackHistorySize() == history0 + 1; },
         [&]
         {
             std::vector<FirmCard> list;
             db.GetBranchesByRubric(otherRubric, {}, list);
             // The count and the caption follow the other rubric's list size.
             EXPECT_EQ(view->m_modeCounts[0], int(list.size()));
             EXPECT_EQ(view->m_modeCaptions[0], view->m_modeCaptionPrefixes[0] + std::to_string(list.size()));
             // Back to the rubric's list for the links below.
             view->m_pageReady = false;
             // Going back restores the first rubric's list; the next row waits for that page.
             view->SendMessage(WM_COMMAND, ID_HISTORY_BACK, 0);
         }},
        {"back in the history", [] {}, [&] { return view->m_pageReady.load(); },
         [&] { EXPECT_EQ(view->BackHistorySize(), history0); }},
        {"address link of an office",
         [&]
         {
             // Hint count and centre before the click: at most one hint may be added, and the map
             // must move.
             hints0 = hintCount();
             noteCentre();
             doc()->body()->insertAdjacentHTML(
                 dom::Where::BeforeEnd, U("<span id=\"t_address\" object_type=\"address_link\" guid=\"" +
                                          officeGuid + "\">a</span>"));
             el("t_address")->click();
         },
         [&] { return hintCount() > 0 && frontHint() == officeGuid; },
         [&]
         {
             EXPECT_TRUE(centreMoved());
             EXPECT_LE(hintCount(), hints0 + 1);
         }},
        {"a card at one address",
         [&]
         {
             // The firm's card as a marker click leaves it: the offices at one address.
             int one = 0;
             view->m_pageReady = false;
             // A page filtered to the offices at officeGuid, as a click on a map marker leaves it.
             std::string page = view->BuildFirmByIdPage(branchy.idBranch, &one, officeGuid).Text();
             view->ShowInfoPanelPage(std::move(page), one, true, true, false, true);
         },
         [&] { return view->m_pageReady.load() && el(branchyCard); }, [&] { el(branchyCard)->click(); }},
        {"show all offices link", [] {},
         [&] { return bool(el("show_all_offices_link_" + std::to_string(branchy.idBranch))); },
         [&]
         {
             // The "show all offices" link inside the expanded card.
             FindByAttr(el("show_all_offices_link_" + std::to_string(branchy.idBranch)), u"a", u"object_type",
                        "show_all_offices_link")
                 ->click();
         }},
        {"all offices shown", [] {},
         // The link goes and the card's filter is cleared (the handler's last change).
         [&]
         {
             return !el("show_all_offices_link_" + std::to_string(branchy.idBranch)) &&
                    Attr(el(branchyCard), u"address_filter") == "0";
         },
         [] {}},
        {"network list's way back",
         [&]
         {
             // The provider list's way-back link, put into the page so the view opens the list of
             // network providers.
             dom::ElementPtr body = doc()->body();
             body->insertAdjacentHTML(dom::Where::BeforeEnd,
                                      u"<a id=\"t_net\" object_type=\"network_goback_link\">n</a>");
             view->m_pageReady = false;
             el("t_net")->click();
         },
         [&] { return view->m_pageReady.load() && !el(branchyCard); },
         [&]
         {
             std::vector<FirmCard> providers;
             db.GetNetworkProviderFirms(providers);
             // The count of the current panel mode equals the number of providers in the database.
             EXPECT_EQ(view->m_modeCounts[view->m_panelMode], int(providers.size()));
         }},
        {"favourites folder read afresh",
         [&]
         {
             view->m_pageReady = false;
             // Favourites mode reads the selected work folder, which holds only firm a.
             view->OnModeFavorites(0, 0);
         },
         [&] { return view->m_pageReady.load() && el(cardA); },
         [&]
         {
             EXPECT_EQ(view->m_panelMode, 4);
             // Only firm a is in the folder at this point.
             EXPECT_EQ(view->m_modeCounts[4], 1);
             // Another firm goes into the folder meanwhile: "show all" reads the folder again.
             ASSERT_TRUE(db.AddToFavorites(c, "", work));
             doc()->body()->insertAdjacentHTML(dom::Where::BeforeEnd,
                                               u"<div id=\"t_all\" object_type=\"show_all_link\">all</div>");
             view->m_pageReady = false;
             el("t_all")->click();
         }},
        {"show all in favourites", [] {},
         [&] { return view->m_pageReady.load() && el("firm_card_" + std::to_string(c)); },
         [&] { EXPECT_EQ(view->m_modeCounts[4], 2); }},
        {"closing a favourite's card",
         [&]
         {
             // Closing a card in favourites removes the firm from the folder, so the count drops
             // by one.
             count0 = view->m_modeCounts[4];
             button(c, "but_close")->click();
         },
         [&] { return !InFolder(db, work, c) && view->m_modeCounts[4] == count0 - 1; },
         [&] { EXPECT_TRUE(InFolder(db, work, a)); }},
        {"closing a card in the card window leaves the folder",
         [&]
         {
             // Firm a's card has been in the card window since the earlier row.
             auto* window = static_cast<CFirmCardDlg*>(view->m_pFirmCardDlg);
             dom::ElementPtr card =
                 window->Document() ? window->Document()->getElementById(U(cardA)) : nullptr;
             ASSERT_TRUE(card);
             // Removing the card from the card window closes only the card; the folder keeps the
             // firm.
             contextMenu(cardA, infopanel::kCmdRemove, "extern");
         },
         [&] { return !view->FirmCardWindowDocument()->getElementById(U(cardA)); },
         [&] { EXPECT_TRUE(InFolder(db, work, a)); }},
        {"folders again after a search",
         [&]
         {
             // The search page is composed while a is still in the folder, and a is removed only
             // afterwards.
             showRubric();
             ASSERT_TRUE(db.RemoveFromFavorites(a, work));
         },
         listShown,
         [&]
         {
             view->m_pageReady = false;
             // Favourites read after the removal.
             view->OnModeFavorites(0, 0);
         }},
        {"the removed favourite is gone", [] {}, [&] { return view->m_pageReady.load() && !el(cardA); },
         [&] { EXPECT_EQ(view->m_modeCounts[4], 0); }},
        {"the search page kept from before the removal",
         [&]
         {
             view->m_pageReady = false;
             // Search mode shows the page kept from before the removal.
             view->OnModeSearch(0, 0);
         },
         // Composed while the folder held the firm, shown after it left: the star follows the folder.
         [&] { return listShown() && !starFilled(a); },
         [&]
         {
             // The kept text still carries the filled star's class, yet the shown star follows the
             // folder: empty for a, filled for b, which sits in home.
             EXPECT_NE(view->m_modePages[0].Text().find("but_favorite_act"), std::string::npos);
             EXPECT_TRUE(starFilled(b));
             Screenshot("program_clicks_stars.png");
         }},
        {"hover text of the star", [&] { pageEvent(button(a, "but_add_favorites"), u"mouseover"); },
         [&] { return view->m_toolTip.ShownText() == "Добавить в избранное"; }, [] {}},
        {"hover text gone", [&] { pageEvent(button(a, "but_add_favorites"), u"mouseout"); },
         [&] { return view->m_toolTip.ShownText().empty(); }, [] {}},
        {"page link inside the page",
         [&]
         {
             view->m_pageReady = false;
             // Page index 1 holds firms[5] onward, five to a page.
             clickNew("<ul><li id=\"t_page\" object_type=\"page_link\" page_index=\"1\">2</li></ul>",
                      "t_page");
         },
         [&]
         { return view->m_modePageIndexes[0] == 1 && el("firm_card_" + std::to_string(firms[5].idBranch)); },
         [] {}},
        {"whole list again",
         [&]
         {
             history0 = view->BackHistorySize();
             view->m_pageReady = false;
             // "Show all" returns to page 0, adds no history entry, and the caption counts the
             // whole list.
             clickNew("<div id=\"t_all\" object_type=\"show_all_link\">all</div>", "t_all");
         },
         [&] { return view->m_pageReady.load() && el(cardA); },
         [&]
         {
             EXPECT_EQ(view->m_modePageIndexes[0], 0);
             EXPECT_EQ(view->BackHistorySize(), history0);
             EXPECT_EQ(view->m_modeCaptions[0],
                       view->m_modeCaptionPrefixes[0] + std::to_string(firms.size()));
         }},
        {"keyword link",
         [&]
         {
             history0 = view->BackHistorySize();
             view->m_pageReady = false;
             // Each keyword search adds one history entry.
             clickNew("<a id=\"t_kw\" object_type=\"keyword_link\" keyword=\"" + keyword + "\">k</a>",
                      "t_kw");
         },
         [&] { return loaded() && view->BackHistorySize() == history0 + 1; },
         [&]
         {
             EXPECT_GT(view->m_modeCounts[0], 0);
             EXPECT_EQ(view->m_modeCaptions[0],
                       view->m_modeCaptionPrefixes[0] + std::to_string(view->m_modeCounts[0]));
             // The stored page text contains the keyword.
             EXPECT_NE(view->m_modePages[0].Text().find(keyword), std::string::npos);
             view->m_pageReady = false;
             // Back to the rubric list for the link rows that follow.
             view->SendMessage(WM_COMMAND, ID_HISTORY_BACK, 0);
         }},
        {"back to the rubric's list", [] {},
         [&] { return loaded() && el(cardA) && el("firm_card_" + std::to_string(b)); },
         [&] { EXPECT_EQ(view->BackHistorySize(), history0); }},
        {"address link of a card",
         [&]
         {
             noteCentre();
             // The office of another firm, so the centre moves away from where the previous
             // address left it.
             clickNew("<a id=\"t_addr\" object_type=\"address_link\" guid=\"" + officeGuid0 + "\">a</a>",
                      "t_addr");
         },
         [&] { return hinted(officeGuid0); }, [&] { EXPECT_TRUE(centreMoved()); }},
        {"service area link",
         [&]
         {
             clickNew("<span id=\"t_area\" object_type=\"service_area_link\" object_id=\"" +
                          std::to_string(areaService) + "\">s</span>",
                      "t_area");
         },
         [&]
         {
             // The service's first area object, matched with or without braces, must be selected
             // on the map.
             for (const auto& o : e->currentMap->searchArray)
                 if (o->selected && ("{" + o->id + "}" == area[0] || o->id == area[0]))
                     return true;
             return false;
         },
         [] {}},
        {"site link",
         [&] {
             clickNew("<a id=\"t_site\" object_type=\"site_link\" site_href=\"about:example.org\">s</a>",
                      "t_site");
         },
         [&] { return openedHas("http://example.org"); }, [] {}},
        {"e-mail link",
         [&]
         { clickNew("<a id=\"t_mail\" object_type=\"email_link\" email_href=\"a@b.ru\">e</a>", "t_mail"); },
         [&] { return openedHas("mailto:a@b.ru"); }, [] {}},
        {"the firm's page on the site",
         [&]
         {
             // The opener must get an address ending with /catalog/firm/ and the firm's id.
             clickNew("<a id=\"t_site_firm\" object_type=\"firm_tarvix_link\" object_id=\"" +
                          std::to_string(a) + "\">f</a>",
                      "t_site_firm");
         },
         [&]
         { return ReadText(opened).find("/catalog/firm/" + std::to_string(a) + "\n") != std::string::npos; },
         [] {}},
        {"card's error button",
         [&]
         {
             // The button as a toolbar carries it, beside the star.
             button(a, "but_add_favorites")
                 ->insertAdjacentHTML(
                     dom::Where::AfterEnd,
                     u"<div id=\"t_err\" class=\"but but_error\" object_type=\"but_error\"></div>");
             // A typed null pointer: only a dialog of this class is answered.
             cancelForm(static_cast<CSendErrorDlg*>(nullptr));
             el("t_err")->click();
         },
         formDone, [&] { EXPECT_EQ(formFirm, a); }},
        {"copy from the card's menu", [&] { contextMenu(cardA, infopanel::kCmdCopy); },
         [&] { return ui::GetClipboardText().rfind(firms[0].name + "\r\n", 0) == 0; }, [] {}},
        {"the card opened for its note", [&] { el(cardA)->click(); },
         [&] { return Attr(el(cardA), u"object_type") == "card_top_expanded"; }, [] {}},
        {"note from the card's menu",
         [&]
         {
             // The card was expanded in the row before, so the shown note can be looked up by its
             // id.
             answerNote(note2);
             contextMenu(cardA, infopanel::kCmdNote);
         },
         // Stored and shown, one line break between its lines. The card already shows the earlier note,
         // and the command may run later than the menu (after a page event in progress has returned).
         [&]
         {
             // Polls until the note is both stored and shown with a line break.
             std::string stored;
             dom::ElementPtr shown = el("user_info_" + std::to_string(a));
             return db.GetUserFirmInfo(a, stored) && stored == note2 && shown &&
                    cp1251::FromUtf16(shown->innerHTML()).find("<br>") != std::string::npos;
         },
         [&]
         {
             std::string stored;
             EXPECT_TRUE(db.GetUserFirmInfo(a, stored));
             EXPECT_EQ(stored, note2);
             EXPECT_NE(cp1251::FromUtf16(el("user_info_" + std::to_string(a))->innerHTML()).find("<br>"),
                       std::string::npos);
         }},
        {"error form from the card's menu",
         [&]
         {
             // The same error dialog as the button, here reached through the context menu.
             cancelForm(static_cast<CSendErrorDlg*>(nullptr));
             contextMenu(cardA, infopanel::kCmdError);
         },
         formDone, [&] { EXPECT_EQ(formFirm, a); }},
        {"SMS form from the card's menu",
         [&]
         {
             cancelForm(static_cast<CSmsDlg*>(nullptr));
             contextMenu(cardA, infopanel::kCmdSms);
         },
         formDone, [&] { EXPECT_EQ(formFirm, a); }},
        {"card window from the card's menu",
         [&] { contextMenu("firm_card_" + std::to_string(b), infopanel::kCmdWindow); },
         [&]
         {
             // Firm b joins firm a's former window; its card there carries an SMS button.
             dom::DocumentPtr window = view->FirmCardWindowDocument();
             return static_cast<CFirmCardDlg*>(view->m_pFirmCardDlg)->FirmIds().count(b) == 1 && window &&
                    FindByAttr(window->getElementById(U("firm_card_" + std::to_string(b))), u"div",
                               u"object_type", "but_sms");
         },
         [] {}},
        {"SMS button of the card window",
         [&]
         {
             cancelForm(static_cast<CSmsDlg*>(nullptr));
             dom::DocumentPtr window = view->FirmCardWindowDocument();
             // The SMS button in the card window's own document, not in the info panel.
             FindByAttr(window->getElementById(U("firm_card_" + std::to_string(b))), u"div", u"object_type",
                        "but_sms")
                 ->click();
         },
         formDone, [&] { EXPECT_EQ(formFirm, b); }},
        {"print preview from the card's menu", [&] { contextMenu(cardA, infopanel::kCmdPrint); },
         [&] { return ui::IsPrintPreviewOpen(); }, [&] { ui::ClosePrintPreview(); }},
        {"article button",
         [&]
         {
             // Only the viewer's note from this click may be read.
             std::remove(viewerNote.c_str());
             clickNew("<div id=\"t_article\" class=\"but article_btn\" object_id=\"" +
                          std::to_string(article.firmId) + "\" article_id=\"" + std::to_string(article.id) +
                          "\"></div>",
                      "t_article");
         },
         // The viewer got the article's file, ended and was reaped.
         [&]
         {
             // Three conditions together: the viewer wrote its argument, the database no longer
             // lists it for the firm, and no child process is left unreaped.
             return !ReadText(viewerNote).empty() && !db.m_articleViewers.count(article.firmId) &&
                    ZombieChildren() == 0;
         },
         [&]
         {
             // The article is written as <id>.chm into the article folder, with exactly the
             // database's data as content.
             const std::string path = db.m_articleDir + "/" + std::to_string(article.id) + ".chm";
             EXPECT_EQ(ReadText(viewerNote), path + "\n");
             EXPECT_EQ(ReadText(path), db.GetArticleData(article.id));
             EXPECT_FALSE(ReadText(path).empty());
         }},
        {"add-photo link",
         [&]
         {
             // The add-photo window opens, and the photos window stays closed.
             clickNew("<a id=\"t_add_photo\" object_type=\"add_photo_link\" object_id=\"" +
                          std::to_string(a) + "\">p</a>",
                      "t_add_photo");
         },
         [&] { return addPhoto.IsWindowVisible() && Has(addPhoto.m_caption.GetCaption(), "Добавить фото"); },
         [&] { EXPECT_FALSE(photos.IsWindowVisible()); }},
        {"photo link",
         [&]
         {
             // Opening the photos hides the add-photo window.
             clickNew("<a id=\"t_photos\" object_type=\"photo_link\" object_id=\"" + std::to_string(a) +
                          "\">p</a>",
                      "t_photos");
         },
         // The firm's photos open and the add-photo window goes.
         [&] { return photos.IsWindowVisible() && !addPhoto.IsWindowVisible(); },
         [&]
         {
             // The photos are for the firm of the link.
             EXPECT_EQ(photos.m_firmId, a);
             // Loading, or the service's failure: it has no address here.
             const std::string caption = photos.m_caption.GetCaption();
             // Either caption passes, since the photo service cannot be reached in this test.
             EXPECT_TRUE(Has(caption, "Загрузка фото") || Has(caption, "Получить фото не удалось"))
                 << caption;
         }},
        {"add-photo link over the photos",
         [&]
         {
             // The add-photo window replaces the photos window, even with another firm.
             clickNew("<a id=\"t_add_photo2\" object_type=\"add_photo_link\" object_id=\"" +
                          std::to_string(b) + "\">p</a>",
                      "t_add_photo2");
         },
         [&] { return addPhoto.IsWindowVisible() && !photos.IsWindowVisible(); },
         [&]
         {
             Screenshot("program_clicks_add_photo.png");
             // Cancelled so the next row can wait for it to close.
             addPhoto.SendMessage(WM_COMMAND, IDCANCEL, 0);
         }},
        {"add-photo window closed", [] {}, [&] { return !addPhoto.IsWindowVisible(); }, [] {}},
        // The side panel's links, on a ride between two houses.
        {"a ride by public transport",
         [&]
         {
             // Route tool on and command 34025 sent before the ends are set; the seen step waits
             // for the tool and for the side panel's links.
             view->m_mapView.ActivateRouteTool();
             view->SendMessage(WM_COMMAND, 34025, 0);
             // Start and end are the two far-apart houses, given by guid.
             view->SetRouteStart("A", from->guid);
             view->SetRouteEnd("B", to->guid);
         },
         [&]
         {
             return transportTool() && FindIn(side(), u"a", {{u"type", "pub_transport_route_link"}}) &&
                    FindIn(side(), u"a", {{u"type", "pub_transport_address_link"}, {u"subtype", "stop"}});
         },
         [&] { variant0 = view->m_drawIndexMT; }},
        {"a leg's route link",
         [&] {
             // The first leg's route link in the side panel.
             FindIn(side(), u"a", {{u"type", "pub_transport_route_link"}})->click();
         },
         [&]
         {
             const std::string leg =
                 Attr(FindIn(side(), u"a", {{u"type", "pub_transport_route_link"}}), u"object_id");
             // The selected leg must equal the link's object_id.
             return transportTool() && std::to_string(transportTool()->selectedLeg) == leg;
         },
         [] {}},
        {"the start's house link",
         [&]
         {
             noteCentre();
             FindIn(side(), u"a", {{u"type", "pub_transport_address_link"}, {u"subtype", "house"}})->click();
         },
         centreMoved, [] {}},
        {"a stop on the ride",
         [&]
         {
             noteCentre();
             // The stop link must move the map and set the zoom to the given value within 1e-4.
             FindIn(side(), u"a", {{u"type", "pub_transport_address_link"}, {u"subtype", "stop"}})->click();
         },
         [&] { return centreMoved() && std::abs(engine->GetZoom() - 0.751694679) < 1e-4; }, [] {}},
        {"another variant",
         [&]
         {
             // A variant as the page lists them (this ride has one: the next is put beside it).
             side()->body()->insertAdjacentHTML(dom::Where::BeforeEnd,
                                                U("<ul><li id=\"t_var\" variant_index=\"" +
                                                  std::to_string(variant0 + 1) + "\">v</li></ul>"));
             // The variant list item with the next index; the view must draw that variant.
             side()->getElementById(u"t_var")->click();
         },
         [&] { return view->m_drawIndexMT == variant0 + 1; },
         [&] { EXPECT_EQ(transportTool() ? transportTool()->drawIndex : -1, variant0 + 1); }},
        // The stop and route pages of the side panel.
        {"a stop taken in the public-transport field",
         [&]
         {
             // Command 36030, then the stop's name, then 36032.
             view->SendMessage(WM_COMMAND, 36030, 0);
             view->m_transportEdit.TextBox().SetText(stop->name);
             view->SendMessage(WM_COMMAND, 36032, 0);
         },
         [&] {
             // The stop's page lists a link to the chosen route.
             return bool(FindIn(side(), u"a", {{u"type", "route_link"}, {u"object_id", route->goid}}));
         },
         [&] { EXPECT_EQ(Bare(view->m_transportEdit.GetMatches().at(4)), Bare(stop->goid)); }},
        {"a route link of the stop's page",
         [&]
         {
             // History, caption, hints and centre noted before the click: the check expects only
             // the map to change.
             history0 = view->BackHistorySize();
             caption0 = view->m_panelCaption.GetCaption();
             hints0 = hintCount();
             noteCentre();
             FindIn(side(), u"a", {{u"type", "route_link"}, {u"object_id", route->goid}})->click();
         },
         // The line is shown and the map draws it by itself, over the map's centre moved onto it.
         [&] { return shownLine() == Bare(route->goid) && lineDrawn(); },
         [&]
         {
             EXPECT_TRUE(centreMoved());
             lineInFreePart();
             Screenshot("program_clicks_route_line.png");
             // The stop's page, the info panel's page and its history stay; no hint is added.
             EXPECT_TRUE(FindIn(side(), u"a", {{u"type", "route_link"}, {u"object_id", route->goid}}));
             EXPECT_EQ(view->BackHistorySize(), history0);
             EXPECT_EQ(view->m_panelCaption.GetCaption(), caption0);
             EXPECT_EQ(hintCount(), hints0);
         }},
        {"a route taken in the public-transport field",
         [&]
         {
             // The route's name in the same field opens the route's page.
             view->m_transportEdit.TextBox().SetText(route->name);
             view->SendMessage(WM_COMMAND, 36032, 0);
         },
         [&] {
             return bool(FindIn(side(), u"a", {{u"type", "stop_link"}, {u"object_id", lastStop->goid}}));
         },
         [] {}},
        {"the route page's link to the map",
         [&]
         {
             // Another line first, so that the link has one to replace.
             view->m_mapView.ShowPublicRoute(otherRoute->goid);
             FindIn(side(), u"a", {{u"type", "show_route_link"}})->click();
         },
         [&] { return shownLine() == Bare(route->goid) && lineDrawn(); },
         [&]
         {
             EXPECT_TRUE(FindIn(side(), u"a", {{u"type", "show_route_link"}, {u"object_id", route->goid}}));
             lineInFreePart();
         }},
        {"a stop link of the route's page",
         [&]
         {
             // History, caption and hints noted before the stop link is clicked.
             history0 = view->BackHistorySize();
             caption0 = view->m_panelCaption.GetCaption();
             hints0 = hintCount();
             FindIn(side(), u"a", {{u"type", "stop_link"}, {u"object_id", lastStop->goid}})->click();
         },
         [&] { return hintCount() > 0 && Bare(frontHint()) == Bare(lastStop->goid); },
         [&]
         {
             // At most one hint is added, and its card lies inside the map's client area.
             EXPECT_LE(hintCount(), hints0 + 1);
             // The card is on the map where the user sees it.
             RECT client{};
             view->m_mapView.GetClientRect(&client);
             const auto& card = *view->m_mapView.m_pHintManager->Hints().front();
             EXPECT_GE(card.m_left, client.left);
             EXPECT_GE(card.m_top, client.top);
             EXPECT_LT(card.m_left, client.right);
             EXPECT_LT(card.m_top, client.bottom);
             EXPECT_TRUE(FindIn(side(), u"a", {{u"type", "stop_link"}, {u"object_id", lastStop->goid}}));
             EXPECT_EQ(view->BackHistorySize(), history0);
             EXPECT_EQ(view->m_panelCaption.GetCaption(), caption0);
         }},
    };

    // Runs the steps one after another on the GUI loop; a step that times out closes the main
    // frame.
    OneStepAtATime main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
    // The rubric list is shown once the info panel is ready and the program has settled; the rows
    // start from it.
    main.steps = {{"info panel ready", [&] { return view->m_pageReady.load(); }},
                  {"settle", Pause(1500)},
                  {"rubric list",
                   [&]
                   {
                       showRubric();
                       return true;
                   }},
                  {"rubric list shown", listShown}};
    for (Row& r : rows)
    {
        // Three steps a row: act, wait for seen, check. The steps hold references to the row and
        // to its name, which stay valid because rows is not resized after this.
        main.steps.push_back({r.name.c_str(), [&r]
                              {
                                  r.act();
                                  return true;
                              }});
        // Only the seen step gets the 20000 limit.
        main.steps.push_back({r.name.c_str(), r.seen, 20000});
        main.steps.push_back({r.name.c_str(), [&r]
                              {
                                  r.check();
                                  return true;
                              }});
    }
    // A pause before the final screenshot, so the window is painted.
    main.steps.push_back({"paint", Pause(800)});
    main.steps.push_back({"screenshot", [&]
                          {
                              Screenshot("program_clicks.png");
                              return true;
                          }});
    main.steps.push_back(journey::CloseStep(*frame));
    RunAndExit(main);
    // Cleared after the run, because the hook captures locals of this test.
    ui::SetMenuHook(nullptr);
}
