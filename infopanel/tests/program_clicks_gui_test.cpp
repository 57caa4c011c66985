// The clicks of the information panel and the paginator strip in the
// running program on the demo city, one table row per kind of element:
// each row raises its event on the live page, which the view handles as it
// handles the user's, and checks what the user gets: favourites rows in the
// user database and the star, hint cards and the map's centre, the page shown
// with its caption, and the history.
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
#include "infopanel/InfoPanelEvents.h"
#include "mapview/HintManager.h"
#include "platform/base/cp1251.h"
#include "platform/base/registry.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"
#include "view/FavoritesModel.h"

#include <unistd.h>
#include <wx/timer.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace journey;

namespace
{
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

std::string Attr(const dom::ElementPtr& e, const char16_t* name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string("(none)");
}

// The first element under root whose attribute has the value.
dom::ElementPtr FindByAttr(const dom::ElementPtr& root, const char16_t* tag, const char16_t* name,
                           const std::string& value)
{
    dom::CollectionPtr all = root ? root->getElementsByTagName(tag) : nullptr;
    for (long i = 0; all && i < all->length(); ++i)
        if (dom::ElementPtr e = all->item(i); e && Attr(e, name) == value)
            return e;
    return nullptr;
}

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
    for (const CMenu::Entry& e : entries)
        if ((e.id == id && !(e.flags & MF_POPUP)) || Choose(e.subEntries, id) == id)
            return id;
    return 0;
}

// Runs f every 50 ms on the GUI loop until it returns true (a modal window opened by an event).
class Poller : public wxTimer
{
public:
    explicit Poller(std::function<bool()> f) : m_f(std::move(f)) { Start(50); }
    void Notify() override
    {
        if (m_f())
            Stop();
    }

private:
    std::function<bool()> m_f;
};

struct Row
{
    std::string name;
    std::function<void()> act;
    std::function<bool()> seen; // the effect has arrived (the page may load first)
    std::function<void()> check;
};
} // namespace

TEST(ProgramClicks, EveryKindOfPageElementReachesTheViewAndShows)
{
    const std::string dir = ExeDir();
    MakeProgramFolderWithOwnData(dir);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_TRUE(ui::InitGui());
    ASSERT_TRUE(journey::InstallDemoCityOnly());
    std::vector<std::string> messages;
    journey::NoteMessages(messages);
    UINT menuAnswer = 0;
    std::vector<CMenu::Entry> lastMenu;
    ui::SetMenuHook(
        [&](const CMenu& menu, CWnd*)
        {
            lastMenu = menu.Entries();
            return Choose(menu.Entries(), menuAnswer);
        });

    ASSERT_TRUE(StartProgramOrQuit());
    CMainFrame* frame = TheApp().m_pMainWnd;
    ASSERT_TRUE(frame);
    CChildView* view = frame->m_pView;
    ASSERT_TRUE(view);
    CDBWrapper& db = view->m_db;
    Engine* engine = view->m_mapView.m_pEngine;
    ASSERT_TRUE(engine);
    view->m_pSettings->m_infoPanelItemsOnPage = 5;

    // Two favourites folders, the first one selected in the tree.
    int32_t work = -1, home = -1;
    ASSERT_TRUE(favorites::AddGroup(db, view->m_favoritesFolders, -1, work));
    ASSERT_TRUE(favorites::AddGroup(db, view->m_favoritesFolders, -1, home));
    view->RefillFavoritesTree();
    view->m_favoritesTree.SelectItem(view->m_favoritesTree.GetRootItem());
    ASSERT_EQ(view->SelectedFavoritesFolderId(), work);

    // A rubric of more than five firms, one of them with several offices.
    int rubric = -1, otherRubric = -1;
    std::vector<FirmCard> firms;
    FirmCard branchy;
    {
        std::vector<RubricRecord> tree;
        db.GetRubricTree(tree);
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
            if (!list.empty() && otherRubric == -1)
                otherRubric = r->idr;
            if (list.size() <= 5)
                continue;
            for (const FirmCard& f : list)
            {
                FirmCard card;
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
    const int a = firms[0].idBranch, b = firms[1].idBranch, c = firms[2].idBranch;
    const std::string cardA = "firm_card_" + std::to_string(a);
    auto doc = [&] { return Document(view->m_infoPanel); };
    auto el = [&](const std::string& id) { return doc() ? doc()->getElementById(U(id)) : nullptr; };
    auto showRubric = [&]
    {
        view->OnModeSearch(0, 0);
        view->m_pageReady = false;
        int count = 0;
        std::string page = view->BuildRubricFirmsPage(rubric, &count, {}, "");
        view->ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    };
    auto listShown = [&] { return view->m_pageReady.load() && el(cardA); };
    auto button = [&](int firm, const char* kind)
    { return FindByAttr(el("firm_card_" + std::to_string(firm)), u"div", u"object_type", kind); };
    auto starFilled = [&](int firm)
    {
        dom::ElementPtr star = button(firm, "but_add_favorites");
        return star && star->className().find(u"but_favorite_act") != std::u16string::npos;
    };
    auto contextMenu = [&](const std::string& id, UINT answer, const std::string& context = "main")
    {
        menuAnswer = answer;
        int removed = 0;
        bool handled = false;
        dom::DocumentPtr d = context == "main" ? doc() : view->FirmCardWindowDocument();
        view->m_infoPanelSink.OnInfoPanelEvent(d->getElementById(U(id)), u"contextmenu", context, removed,
                                               handled);
    };
    auto hintCount = [&] { return view->m_mapView.m_pHintManager->Hints().size(); };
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
        return std::abs(x - cx0) > 1 || std::abs(y - cy0) > 1;
    };
    size_t hints0 = 0, history0 = 0;
    int count0 = 0;
    const std::string officeGuid = branchy.offices[1].guid;
    const std::string branchyCard = "firm_card_" + std::to_string(branchy.idBranch);
    std::string note = "Звонить после обеда";
    std::unique_ptr<Poller> answer;

    std::vector<Row> rows = {
        {"collapsed card", [&] { el(cardA)->click(); },
         [&] { return Attr(el(cardA), u"object_type") == "card_top_expanded"; }, [] {}},
        {"expanded card", [&] { el(cardA)->click(); },
         [&] { return Attr(el(cardA), u"object_type") == "card_top_collapsed"; }, [] {}},
        {"star into a folder",
         [&]
         {
             EXPECT_FALSE(starFilled(a));
             menuAnswer = UINT(work);
             button(a, "but_add_favorites")->click();
         },
         // The star shows the folder at once.
         [&] { return InFolder(db, work, a) && starFilled(a); },
         [&]
         {
             EXPECT_FALSE(starFilled(b));
             EXPECT_FALSE(InFolder(db, home, a));
             // The menu offers the top folders.
             ASSERT_EQ(lastMenu.size(), 2u);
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
             answer = std::make_unique<Poller>(
                 [&]
                 {
                     CFirmInfoDlg* d = CFirmInfoDlg::Active();
                     if (!d || !d->IsWindowVisible())
                         return false;
                     d->m_edit.SetWindowText(note.c_str());
                     d->SendMessage(WM_COMMAND, IDOK, 0);
                     return true;
                 });
             button(a, "but_user_info")->click();
         },
         [&]
         {
             std::string stored;
             return db.GetUserFirmInfo(a, stored) && stored == note;
         },
         [] {}},
        {"card into the card window", [&] { button(a, "but_extern_window")->click(); },
         [&] { return view->m_pFirmCardDlg && view->m_pFirmCardDlg->IsWindowVisible(); },
         [&]
         {
             auto* window = static_cast<CFirmCardDlg*>(view->m_pFirmCardDlg);
             EXPECT_EQ(window->Count(), 1u);
             EXPECT_EQ(window->FirmIds().count(a), 1u);
         }},
        {"card's close button",
         [&]
         {
             count0 = view->m_modeCounts[0];
             button(c, "but_close")->click();
         },
         // The handler is done when the count has dropped (page calls run the loop meanwhile).
         [&] { return !el("firm_card_" + std::to_string(c)) && view->m_modeCounts[0] == count0 - 1; },
         [&] {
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
             history0 = view->BackHistorySize();
             doc()->body()->insertAdjacentHTML(
                 dom::Where::BeforeEnd, U("<a id=\"t_rubric\" object_type=\"rubric_link\" object_id=\"" +
                                          std::to_string(otherRubric) + "\">r</a>"));
             view->m_pageReady = false;
             el("t_rubric")->click();
         },
         [&] { return view->m_pageReady.load() && view->BackHistorySize() == history0 + 1; },
         [&]
         {
             std::vector<FirmCard> list;
             db.GetBranchesByRubric(otherRubric, {}, list);
             EXPECT_EQ(view->m_modeCounts[0], int(list.size()));
             EXPECT_EQ(view->m_modeCaptions[0], view->m_modeCaptionPrefixes[0] + std::to_string(list.size()));
             // Back to the rubric's list for the links below.
             view->m_pageReady = false;
             view->SendMessage(WM_COMMAND, ID_HISTORY_BACK, 0);
         }},
        {"back in the history", [] {}, [&] { return view->m_pageReady.load(); },
         [&] { EXPECT_EQ(view->BackHistorySize(), history0); }},
        {"address link of an office",
         [&]
         {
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
             std::string page = view->BuildFirmByIdPage(branchy.idBranch, &one, officeGuid);
             view->ShowInfoPanelPage(std::move(page), one, true, true, false, true);
         },
         [&] { return view->m_pageReady.load() && el(branchyCard); }, [&] { el(branchyCard)->click(); }},
        {"show all offices link", [] {},
         [&] { return bool(el("show_all_offices_link_" + std::to_string(branchy.idBranch))); },
         [&]
         {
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
             EXPECT_EQ(view->m_modeCounts[view->m_panelMode], int(providers.size()));
         }},
        {"favourites folder read afresh",
         [&]
         {
             view->m_pageReady = false;
             view->OnModeFavorites(0, 0);
         },
         [&] { return view->m_pageReady.load() && el(cardA); },
         [&]
         {
             EXPECT_EQ(view->m_panelMode, 4);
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
             count0 = view->m_modeCounts[4];
             button(c, "but_close")->click();
         },
         [&] { return !InFolder(db, work, c) && view->m_modeCounts[4] == count0 - 1; },
         [&] { EXPECT_TRUE(InFolder(db, work, a)); }},
        {"closing a card in the card window leaves the folder",
         [&]
         {
             auto* window = static_cast<CFirmCardDlg*>(view->m_pFirmCardDlg);
             dom::ElementPtr card =
                 window->Document() ? window->Document()->getElementById(U(cardA)) : nullptr;
             ASSERT_TRUE(card);
             contextMenu(cardA, infopanel::kCmdRemove, "extern");
         },
         [&] { return !view->FirmCardWindowDocument()->getElementById(U(cardA)); },
         [&] { EXPECT_TRUE(InFolder(db, work, a)); }},
        {"folders again after a search",
         [&]
         {
             showRubric();
             ASSERT_TRUE(db.RemoveFromFavorites(a, work));
         },
         listShown,
         [&]
         {
             view->m_pageReady = false;
             view->OnModeFavorites(0, 0);
         }},
        {"the removed favourite is gone", [] {}, [&] { return view->m_pageReady.load() && !el(cardA); },
         [&] { EXPECT_EQ(view->m_modeCounts[4], 0); }},
        {"the search page kept from before the removal",
         [&]
         {
             view->m_pageReady = false;
             view->OnModeSearch(0, 0);
         },
         // Composed while the folder held the firm, shown after it left: the star follows the folder.
         [&] { return listShown() && !starFilled(a); },
         [&]
         {
             EXPECT_NE(view->m_modePages[0].find("but_favorite_act"), std::string::npos);
             EXPECT_TRUE(starFilled(b));
             Screenshot("program_clicks_stars.png");
         }},
    };

    OneStepAtATime main;
    main.onTimeout = [&] { frame->SendMessage(WM_CLOSE); };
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
        main.steps.push_back({r.name.c_str(), [&r]
                              {
                                  r.act();
                                  return true;
                              }});
        main.steps.push_back({r.name.c_str(), r.seen, 20000});
        main.steps.push_back({r.name.c_str(), [&r]
                              {
                                  r.check();
                                  return true;
                              }});
    }
    main.steps.push_back({"paint", Pause(800)});
    main.steps.push_back({"screenshot", [&]
                          {
                              Screenshot("program_clicks.png");
                              return true;
                          }});
    main.steps.push_back(journey::CloseStep(*frame));
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    EXPECT_EQ(TheApp().ExitInstance(), 0);
    ui::SetMenuHook(nullptr);
}
