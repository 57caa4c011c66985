// Lists in the running program, in-process on the demo city with a fresh
// profile: the first star puts a firm into the group a new user database
// starts with, a star with no group to offer says how to make one, and every
// list (search, rubric, banner, hint, favourites) is paged by the page-size
// setting, 1, 5 and 10 cards a page.
//
// The test program lives in its own program folder (build/listsjourney).
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "core/Helpers.h"
#include "infopanel/PageOutput.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/dom/dom.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"
#include "view/FavoritesModel.h"
#include "view/RubricsDlg.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using Script = journey::OneStepAtATime;
using journey::Pause;

// Returns the attribute converted from UTF-16 to cp1251, or an empty string for a null element or
// a missing attribute, so comparing with a non-empty value then fails.
std::string Attr(const dom::ElementPtr& e, const char16_t* name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string();
}

// Walks every descendant with the tag in document order and returns the first whose attribute
// equals the value; a null root or no match gives null.
dom::ElementPtr FindByAttr(const dom::ElementPtr& root, const char16_t* tag, const char16_t* name,
                           const std::string& value)
{
    dom::CollectionPtr all = root ? root->getElementsByTagName(tag) : nullptr;
    for (long i = 0; all && i < all->length(); ++i)
        if (dom::ElementPtr e = all->item(i); e && Attr(e, name) == value)
            return e;
    return nullptr;
}

// Cards on the first page of a paged list text.
int CardsOnFirstPage(const std::string& paged)
{
    // Without a PAGE_0_START marker the whole text counts as one page; with it, the slice runs
    // from that marker to PAGE_0_END, or to the end of the text when the end marker is missing.
    const size_t begin = paged.find("<!--PAGE_0_START-->");
    const size_t end = paged.find("<!--PAGE_0_END-->");
    const std::string page = begin == std::string::npos
                                 ? paged
                                 : paged.substr(begin, end == std::string::npos ? end : end - begin);
    int n = 0;
    // The 14 is the length of the prefix id="firm_card_, so page[at + 14] is the first character
    // after it; only ids that go on with a digit count as cards.
    for (size_t at = page.find("id=\"firm_card_"); at != std::string::npos;
         at = page.find("id=\"firm_card_", at + 1))
        n += page.size() > at + 14 && page[at + 14] >= '0' && page[at + 14] <= '9';
    return n;
}

// A list of count items paged by size: as many pages as it takes, the first full.
void ExpectPaged(const std::string& paged, int count, int size, const std::string& what)
{
    ASSERT_GT(count, 0) << what;
    // The pages must be count divided by size, rounded up: 12 items at 5 a page give (12 + 4) / 5
    // = 3. A PageCount of 0 is raised to 1 so that an unpaged single page passes, and the first
    // page holds min(count, size) cards, so 5 for 12 items and 3 for 3 items.
    EXPECT_EQ(std::max(infopanel::PageCount(paged), 1), (count + size - 1) / size)
        << what << ": " << count << " items, " << size << " a page";
    EXPECT_EQ(CardsOnFirstPage(paged), std::min(count, size)) << what << ", " << size << " a page";
}

int FirstFolderOf(const std::string& userDb, std::string& name)
{
    int id = -1;
    sqlite3* db = nullptr;
    // Opens the user database read-only and reads a folder whose parent_id is -1, returning its id
    // and its name. Any failure to open, prepare or step, or an empty table, returns -1 and leaves
    // name as it was; the statement and the connection are released on every path, since sqlite3
    // may hand back a handle even when the open fails.
    if (sqlite3_open_v2(paths::ToOs(userDb).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, name FROM db_favorites_folders WHERE parent_id=-1", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
        {
            id = sqlite3_column_int(st, 0);
            name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return id;
}
} // namespace

using ProgramLists = journey::ProgramTest;

TEST_F(ProgramLists, FreshProfileStarsIntoItsFirstGroupAndEveryListFollowsThePageSize)
{
    // The program runs from its own folder on the built data of the demo city, and the user
    // database lives in the common data folder.
    ASSERT_TRUE(EnterProgramFolder(Data::Built));
    ASSERT_TRUE(StartOnDemoCity());
    const std::string userDb = GetCommonDataDir() + "/user.db3";

    // A new user database holds one group.
    std::string groupName;
    const int group = FirstFolderOf(userDb, groupName);
    ASSERT_NE(group, -1);
    EXPECT_EQ(groupName, "Новая группа");
    // The view's in-memory folder list must agree with the single group in the database.
    ASSERT_EQ(view->m_favoritesFolders.size(), 1u);

    std::vector<std::string> menus; // the texts of the first entries of the menus shown
    // Instead of showing a menu, the hook records the text of the first entry and returns that
    // entry's id as if the user had picked it; an empty menu records an empty string and returns
    // 0.
    ui::SetMenuHook(
        [&](const CMenu& menu, CWnd*) -> UINT
        {
            const auto& entries = menu.Entries();
            menus.push_back(entries.empty() ? std::string() : entries[0].text);
            return entries.empty() ? 0 : entries[0].id;
        });
    std::vector<FirmCard> firms;
    int starred = -1;
    // Finds the card firm_card_<id> in the info panel's document, then the div inside it whose
    // object_type is but_add_favorites, and clicks that div; it returns false without clicking
    // when there is no document, card or button.
    auto star = [&](int firm)
    {
        dom::ElementPtr card =
            journey::Doc(view->m_infoPanel)
                ? journey::Doc(view->m_infoPanel)
                      ->getElementById(cp1251::ToUtf16("firm_card_" + std::to_string(firm)))
                : nullptr;
        dom::ElementPtr button = FindByAttr(card, u"div", u"object_type", "but_add_favorites");
        if (button)
            button->click();
        return bool(button);
    };
    // Reads the group's branches from the database on each call, so the step that uses it keeps
    // waiting until the click has stored the firm.
    auto inGroup = [&](int firm)
    {
        std::vector<FirmCard> in;
        view->m_db.GetFavoriteBranches(group, in);
        return std::any_of(in.begin(), in.end(), [&](const FirmCard& f) { return f.idBranch == firm; });
    };

    Script main;
    // When the script times out, it closes the main frame, so the program exits instead of
    // hanging.
    main.onTimeout = [&] { frame->PostMessage(WM_CLOSE); };
    main.steps = {
        {"start page", [&] { return view->m_pageReady.load() && journey::Doc(view->m_infoPanel); }},
        {"a list",
         [&]
         {
             // An empty search records a failure but still returns true, so the script moves on
             // rather than waiting for a list that cannot appear.
             view->m_db.SearchBranchesByName("кафе", {}, firms);
             EXPECT_FALSE(firms.empty());
             if (firms.empty())
                 return true;
             starred = firms[0].idBranch;
             // m_pageReady is cleared before the page is shown, so "list shown" waits for this
             // list and not the start page.
             view->m_pageReady = false;
             view->ShowInfoPanelPage(view->BuildFirmListPage(firms, 0), int(firms.size()), true, true, false,
                                     true);
             return true;
         }},
        {"list shown", [&] { return view->m_pageReady.load() && starred != -1; }},
        {"settle", Pause(600)},
        {"the first star",
         [&]
         {
             EXPECT_TRUE(star(starred));
             return true;
         }},
        {"starred into the first group", [&] { return inGroup(starred); }},
        {"the group was offered",
         [&]
         {
             // Exactly one menu was shown, with the group as its first entry, and no message was
             // recorded.
             EXPECT_EQ(menus, std::vector<std::string>{"Новая группа"});
             EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
             // A user database that lost its groups (made by an older program).
             sqlite3* db = nullptr;
             EXPECT_EQ(sqlite3_open(paths::ToOs(userDb).c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "DELETE FROM db_favorites_folders", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
             view->m_favoritesFolders.clear();
             view->RefillFavoritesTree();
             menus.clear();
             EXPECT_TRUE(firms.size() < 2 || star(firms[1].idBranch));
             return true;
         }},
        {"told how to make a group", [&] { return !messages.empty(); }},
        {"no menu",
         [&]
         {
             // With no group to offer, the star shows the fixed no-group message and opens no
             // menu.
             EXPECT_EQ(messages, std::vector<std::string>{favorites::kNoGroupMessage});
             EXPECT_TRUE(menus.empty());
             return true;
         }},
    };
    // ---- page sizes ----
    const auto* rubrics = dynamic_cast<CRubricsDlg*>(frame->m_pRubricsDlg);
    // Each page size appends five steps in order: search, rubric, hint, banner and favourites. The
    // lambdas capture size by value, because the loop has ended by the time they run, and
    // everything else by reference.
    for (int size : {1, 5, 10})
    {
        main.steps.push_back({"search", [&, size]
                              {
                                  // The page size is set before the command that builds the list,
                                  // so the new list is paged with it.
                                  view->m_pSettings->m_infoPanelItemsOnPage = size;
                                  view->m_whatEdit.SetText("кафе");
                                  view->m_whereEdit.SetText("");
                                  view->SendMessage(WM_COMMAND, 32903, 0);
                                  ExpectPaged(view->m_modePages[PanelSearch].Text(),
                                              view->m_modeCounts[PanelSearch], size, "search");
                                  return true;
                              }});
        main.steps.push_back({"rubric", [&, size]
                              {
                                  // The catalogue's rubric with the most firms.
                                  int best = -1, most = 0;
                                  // The walk is held in a std::function so that the lambda can
                                  // call itself for the children.
                                  std::function<void(const std::vector<RubricRecord>&)> walk =
                                      [&](const std::vector<RubricRecord>& level)
                                  {
                                      for (const RubricRecord& r : level)
                                      {
                                          std::vector<FirmCard> in;
                                          view->m_db.GetBranchesByRubric(r.idr, {}, in);
                                          if (int(in.size()) > most)
                                          {
                                              most = int(in.size());
                                              best = r.idr;
                                          }
                                          walk(r.children);
                                      }
                                  };
                                  walk(view->m_rubrics);
                                  EXPECT_NE(rubrics, nullptr);
                                  if (!rubrics || best == -1)
                                      return true;
                                  // The rubric's firms appear on the search page, which is checked
                                  // just as for a search.
                                  rubrics->m_openRubric(best);
                                  ExpectPaged(view->m_modePages[PanelSearch].Text(),
                                              view->m_modeCounts[PanelSearch], size, "rubric");
                                  return true;
                              }});
        main.steps.push_back({"hint", [&, size]
                              {
                                  // The marked address with the most firms, of the rubric's list shown last.
                                  std::map<std::string, int> at;
                                  // Counts firms per marker guid on the map, which shows the
                                  // rubric list from the step before, so this step depends on that
                                  // order; max_element returns the first guid among ties.
                                  for (const auto& [guid, firm] : view->m_markerFirms)
                                      ++at[guid];
                                  EXPECT_FALSE(at.empty());
                                  if (at.empty())
                                      return true;
                                  const auto most =
                                      std::max_element(at.begin(), at.end(),
                                                       [](auto& a, auto& b) { return a.second < b.second; });
                                  std::string firmsPage, networksPage;
                                  int firmCount = 0, networkCount = 0;
                                  // Only the firms page is checked; the networks page and its
                                  // count are filled as well but are ignored.
                                  view->BuildHintPages(most->first, false, "", firmsPage, firmCount,
                                                       networksPage, networkCount);
                                  ExpectPaged(firmsPage, firmCount, size, "hint");
                                  return true;
                              }});
        main.steps.push_back({"banner", [&, size]
                              {
                                  std::vector<FirmCard> banners;
                                  view->m_db.GetBannerFirms(banners);
                                  EXPECT_FALSE(banners.empty());
                                  if (banners.empty())
                                      return true;
                                  // The banner picture is pointed at the first banner firm with no
                                  // article before the command runs, and the resulting list lands
                                  // on the search page.
                                  view->m_bannerPicture.m_firmId = banners[0].idBranch;
                                  view->m_bannerPicture.m_articleId = -1;
                                  view->SendMessage(WM_COMMAND, 36039, 0);
                                  ExpectPaged(view->m_modePages[PanelSearch].Text(),
                                              view->m_modeCounts[PanelSearch], size, "banner");
                                  return true;
                              }});
        main.steps.push_back({"favourites", [&, size]
                              {
                                  int32_t folder = -1;
                                  // After the groups were deleted the view has no folder, so the
                                  // first pass makes one, adds every firm found and reloads the
                                  // list; later passes reuse the front folder.
                                  if (view->m_favoritesFolders.empty())
                                  {
                                      EXPECT_TRUE(view->m_db.AddFavoritesFolder(-1, "Все", folder));
                                      for (const FirmCard& f : firms)
                                          EXPECT_TRUE(view->m_db.AddToFavorites(f.idBranch, "", folder));
                                      view->m_db.GetFavoritesFolders(-1, view->m_favoritesFolders);
                                      view->RefillFavoritesTree();
                                  }
                                  folder = view->m_favoritesFolders.front().id;
                                  view->OnModeFavorites(0, 0);
                                  view->ShowFavoritesFolder(folder);
                                  ExpectPaged(view->m_modePages[PanelFavorites].Text(),
                                              view->m_modeCounts[PanelFavorites], size, "favourites");
                                  // Switching back to search mode leaves the search page current
                                  // for the next size's steps.
                                  view->OnModeSearch(0, 0);
                                  return true;
                              }});
    }
    // The last step closes the frame; the hook is removed after the run, so later code shows real
    // menus.
    main.steps.push_back(journey::CloseStep(*frame));
    RunAndExit(main);
    ui::SetMenuHook(nullptr);
}
