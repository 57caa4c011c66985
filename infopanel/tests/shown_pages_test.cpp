// Searches and the other firm lists (rubric, keyword, address, street,
// networks, new buildings, favourites, a map card's list) shown through the
// page output on a city, the pages' storage kept and handed on, and the lists
// kept as texts composed per page, against every page copied whole: the same
// windows, state and history, step for step.
#include <gtest/gtest.h>

#include "core/tests/city_fixture.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "infopanel/ScriptPolicy.h"
#include "platform/base/paths.h"
#include "tools/democity/Writers.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

using namespace infopanel;

namespace
{
// Every call of the output on its windows, in order.
struct LoggingHost : PageOutputHost
{
    void LoadInfoPanel(const std::string& page) override { log.push_back("panel " + page); }
    void LoadPaginator(const std::string& page) override { log.push_back("strip " + page); }
    void LayoutPanels() override { log.push_back("layout"); }
    void SetMarkers(const std::set<std::string>& guids) override
    {
        std::string line = "markers";
        for (const std::string& g : guids)
            line += " " + g;
        log.push_back(line);
    }
    void SetCaption(const std::string& caption) override { log.push_back("caption " + caption); }
    void EnableBack(bool enable) override { log.push_back(enable ? "back on" : "back off"); }
    void EnableForward(bool enable) override { log.push_back(enable ? "forward on" : "forward off"); }
    std::vector<std::string> log;
};

struct Run
{
    std::vector<std::string> log;   // window calls and the state after each step
    std::vector<std::string> pages; // the whole texts, by their number in the log
    size_t reused = 0;              // list pages written into storage handed on

    std::string Number(const std::string& page)
    {
        const size_t number = size_t(std::find(pages.begin(), pages.end(), page) - pages.begin());
        if (number == pages.size())
            pages.push_back(page);
        return "#" + std::to_string(number);
    }
};

// A firm list other than a search; a map card's list stays with the card and
// is shown as a copy.
struct ListStep
{
    std::string name;
    std::function<PagedText(const PageComposer&, int&)> compose;
    bool cardKeeps = false;
};

// The lists of a city: its largest and a small rubric, a keyword, the house
// with the most offices and its street, a house a network provider serves and
// its street, the network providers, the new buildings and a favourites folder.
std::vector<ListStep> ListsOf(const democity::CityModel& city, CDBWrapper& db)
{
    std::map<int, int> rubricOffices, houseOffices;
    std::string keyword;
    int networked = 0; // a house a network provider serves
    for (const democity::Firm& firm : city.firms)
    {
        for (const democity::Office& office : firm.offices)
        {
            for (int idr : office.rubrics)
                ++rubricOffices[idr];
            if (office.idAddress)
                ++houseOffices[office.idAddress];
            for (const democity::Service& service : office.services)
                if (!networked && service.name == "Компьютерные сети" && !service.areaAddresses.empty())
                    networked = service.areaAddresses.front();
        }
        if (keyword.empty() && !firm.keywords.empty())
            keyword = firm.keywords.substr(0, firm.keywords.find("##"));
    }
    const auto most = [](const std::map<int, int>& counts)
    {
        return std::max_element(counts.begin(), counts.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    };
    const int large = most(rubricOffices), small = rubricOffices.rbegin()->first;
    const democity::House& house = *city.FindHouse(most(houseOffices));
    const std::string street = city.FindStreet(house.streetId)->guid;
    const democity::House& served = *city.FindHouse(networked);
    const std::string servedStreet = city.FindStreet(served.streetId)->guid;
    int folder = 0;
    EXPECT_TRUE(db.AddFavoritesFolder(0, "Аптеки рядом", folder));
    for (size_t i = 0; i < city.firms.size(); i += std::max<size_t>(1, city.firms.size() / 7))
        EXPECT_TRUE(db.AddToFavorites(city.firms[i].id, city.firms[i].name, folder));
    EXPECT_FALSE(keyword.empty());
    const auto fixed = [&db](auto get, int mode)
    {
        return [&db, get, mode](const PageComposer& pages, int& count)
        {
            std::vector<FirmCard> firms;
            get(db, firms);
            count = int(firms.size());
            return pages.FirmListPaged(firms, mode, "");
        };
    };
    return {
        {"rubric", [large](const PageComposer& p, int& n) { return p.RubricFirmsPage(large, &n, {}, ""); }},
        {"small rubric",
         [small](const PageComposer& p, int& n) { return p.RubricFirmsPage(small, &n, {}, ""); }},
        {"keyword", [keyword](const PageComposer& p, int& n) { return p.KeywordFirmsPage(keyword, &n); }},
        {"address",
         [g = house.guid](const PageComposer& p, int& n) { return PagedText(p.FirmsAtAddressPage(g, &n)); }},
        {"address networks", [g = served.guid](const PageComposer& p, int& n)
         { return PagedText(p.NetworksAtAddressPage(g, &n)); }},
        {"networks", fixed([](CDBWrapper& d, auto& f) { d.GetNetworkProviderFirms(f); }, kListNetworks)},
        {"new buildings", fixed([](CDBWrapper& d, auto& f) { d.GetNewBuildingFirms(f); }, kListNewBuildings)},
        {"favourites",
         fixed([folder](CDBWrapper& d, auto& f) { d.GetFavoriteBranches(folder, f); }, kListFavorites)},
        {"card street",
         [street](const PageComposer& p, int& n)
         {
             std::string page;
             p.FirmsOnStreetPage(street, page, &n);
             return PagedText(std::move(page));
         },
         true},
        {"card street networks",
         [servedStreet](const PageComposer& p, int& n)
         {
             std::string page;
             p.NetworksOnStreetPage(servedStreet, page, &n);
             return PagedText(std::move(page));
         },
         true},
    };
}

// A session of searches on the city: lists of one to hundreds of cards in
// pages of three, a list shown twice, a page keeping the markers, another
// mode, paging to a page, the last page and past it, more searches than the
// history holds, back, forward, several steps back and the marker page; the
// other lists between them.
Run Session(CDBWrapper& db, const std::vector<std::string>& texts, const std::vector<ListStep>& lists,
            bool keep, int pageSize)
{
    InfoPanelTemplateMap templates;
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/",
                  templates);
    EXPECT_FALSE(Template(templates, "main").empty());
    LoggingHost host;
    OwnedModeState state;
    PageOutput out(templates, "/img", host, state.Refs());
    int mode = 0;
    out.SetModeSource([&] { return mode; });
    out.SetDebugPagePath("");
    out.SetDb(&db);
    Run run;
    PageComposer pages(templates, &db, "/opt/tarvix");
    const auto clock = []
    {
        std::tm t{};
        t.tm_mday = 7, t.tm_mon = 2, t.tm_year = 124, t.tm_wday = 4;
        return t;
    };
    pages.SetClock(clock);
    pages.SetPageSize([pageSize] { return pageSize; });
    pages.SetPageStorage(
        [&]
        {
            std::string storage = out.TakeSparePage();
            run.reused += storage.capacity() > 64;
            return storage;
        });

    const auto snapshot = [&](const std::string& step)
    {
        std::vector<std::string>& log = host.log;
        log.push_back("== " + step);
        for (int m = 0; m < kModeCount; ++m)
            log.push_back(run.Number(state.pages[m].Text()) + "|" + state.captions[m] + "|" +
                          std::to_string(state.counts[m]) + "|" + std::to_string(state.pageIndexes[m]));
        log.push_back("since " + std::to_string(state.pagesSinceMarkers) + " strip " +
                      std::to_string(state.paginatorShown) + " back " +
                      std::to_string(out.historyBack.Size()) + " forward " +
                      std::to_string(out.historyForward.Size()));
        for (const auto& [guid, firm] : state.markerFirms)
            log.push_back("firm " + guid + " " + firm);
    };
    // As the view's search: the list, or the not-found page, moved to the output.
    const auto search = [&](const std::string& text, bool renewMarkers = true)
    {
        int count = 0;
        PagedText page = pages.TextSearchPage(text, &count, {}, "");
        if (count == 0)
            page = pages.BuildNotFoundPage(text, "");
        if (keep)
            out.ShowInfoPanelPage(std::move(page), count, true, true, false, renewMarkers);
        else
            out.ShowInfoPanelPage(page, count, true, true, false, renewMarkers);
        snapshot("search " + text);
    };

    // A card's list is composed as the card does, in a string of its own.
    PageComposer cardPages(templates, &db, "/opt/tarvix");
    cardPages.SetClock(clock);
    cardPages.SetPageSize([pageSize] { return pageSize; });
    const auto showList = [&](const ListStep& step)
    {
        int count = 0;
        PagedText page;
        if (step.cardKeeps)
        {
            const std::string kept = step.compose(cardPages, count).Text();
            std::string copy;
            if (keep)
                copy = out.TakeSparePage();
            copy.assign(kept);
            page = std::move(copy);
        }
        else
            page = step.compose(pages, count);
        EXPECT_GT(count, 0) << step.name << " has no cards";
        if (keep)
            out.ShowInfoPanelPage(std::move(page), count, true, true, false, true);
        else
            out.ShowInfoPanelPage(page, count, true, true, false, true);
        snapshot("list " + step.name);
    };

    for (const std::string& text : texts)
        search(text);
    for (const ListStep& step : lists)
        showList(step);
    search(texts.front());
    search(texts.front()); // the same list again: nothing shown
    search(texts[1], false);
    out.ShowInfoPanelSubPage(1);
    snapshot("page 1");
    const int last = state.pages[0].PageCount() - 1;
    out.ShowInfoPanelSubPage(last);
    snapshot("last page");
    out.ShowInfoPanelSubPage(last + 1);
    snapshot("past the last page");
    out.ShowInfoPanelSubPage(0);
    snapshot("page 0");
    mode = 2;
    search(texts[2]);
    mode = 0;
    out.GoBackSteps(out.StepsBackToMarkerPage());
    snapshot("marker page");
    for (int i = 0; i < 3; ++i)
    {
        out.OnHistoryBack();
        snapshot("back");
    }
    out.OnHistoryForward();
    snapshot("forward");
    out.GoBackSteps(2);
    snapshot("two back");
    for (int round = 0; round < 3; ++round)
    {
        for (const std::string& text : texts)
            search(text);
        for (const ListStep& step : lists)
            showList(step);
    }
    out.GoBackSteps(out.StepsBackToMarkerPage());
    snapshot("marker page");
    while (!out.historyBack.Empty())
    {
        out.OnHistoryBack();
        snapshot("back");
    }
    while (!out.historyForward.Empty())
    {
        out.OnHistoryForward();
        snapshot("forward");
    }
    run.log = std::move(host.log);
    return run;
}

void ExpectSameRun(const Run& kept, const Run& copied, const std::string& city)
{
    EXPECT_TRUE(kept.pages == copied.pages) << city;
    ASSERT_EQ(kept.log.size(), copied.log.size()) << city;
    for (size_t i = 0; i < kept.log.size(); ++i)
        if (kept.log[i] != copied.log[i])
        {
            std::string step;
            for (size_t j = 0; j <= i; ++j)
                if (copied.log[j].rfind("== ", 0) == 0)
                    step = copied.log[j];
            ADD_FAILURE() << city << ": line " << i << " differs after " << step
                          << "\nkept:   " << kept.log[i].substr(0, 300)
                          << "\ncopied: " << copied.log[i].substr(0, 300);
            break;
        }
    // The session went through paged lists with markers and a not-found page.
    const auto seen = [&](const std::string& what)
    {
        for (const std::string& line : copied.log)
            if (line.find(what) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(seen("strip ")) << city;
    EXPECT_TRUE(seen("firm ")) << city;
    EXPECT_TRUE(seen("back on")) << city;
    EXPECT_TRUE(seen("forward on")) << city;
}

void ExpectSameSession(CDBWrapper& db, const std::vector<std::string>& texts,
                       const std::vector<ListStep>& lists, const std::string& city, int pageSize = 3)
{
    const bool saved = PageOutput::keepPageStorageEnabled, savedPaged = PageComposer::pagedListsEnabled;
    const std::string name = city + ", pages of " + std::to_string(pageSize);
    PageComposer::pagedListsEnabled = false;
    PageOutput::keepPageStorageEnabled = false;
    const Run copied = Session(db, texts, lists, false, pageSize);
    PageOutput::keepPageStorageEnabled = true;
    const Run kept = Session(db, texts, lists, true, pageSize);
    PageComposer::pagedListsEnabled = true;
    const Run paged = Session(db, texts, lists, true, pageSize);
    PageOutput::keepPageStorageEnabled = saved;
    PageComposer::pagedListsEnabled = savedPaged;

    EXPECT_EQ(copied.reused, 0u) << name;
    EXPECT_GT(kept.reused, texts.size()) << name; // the history overflowed, its pages handed on
    ExpectSameRun(kept, copied, name + ", storage kept");
    ExpectSameRun(paged, copied, name + ", lists composed per page");
}
} // namespace

TEST_F(CityTest, ShownPagesKeepingTheirStorageShowWhatCopiedPagesShowed)
{
    const std::vector<ListStep> lists = ListsOf(fixture::City(), db);
    for (int pageSize : {1, 3, 5, 10})
        ExpectSameSession(db, {"кафе", "аптека", "а", "zzzz", "ромашка", "выпечка", "центр", "магазин"},
                          lists, "demo city", pageSize);
}

TEST(ShownPages, LargerCityKeepingTheirStorageShowWhatCopiedPagesShowed)
{
    const democity::CityModel city = democity::BuildCity(1, 3);
    const std::string path = fixture::TempDir() + "/city3-shown.db3";
    std::string error;
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(city, path, error)) << error;
    CDBWrapper db;
    ASSERT_TRUE(db.Open(path, fixture::NewUserDb()));
    db.m_bannerDir = fixture::TempDir() + "/banners-city3-shown";
    paths::MakeDirectories(db.m_bannerDir);
    std::vector<std::string> texts;
    for (size_t i = 0; i < city.firms.size() && texts.size() < 9; i += city.firms.size() / 9)
        texts.push_back(city.firms[i].name.substr(0, city.firms[i].name.find(' ')));
    texts.insert(texts.begin() + 2, "несуществующее");
    texts.push_back("а");
    ExpectSameSession(db, texts, ListsOf(city, db), "scale 3");
}

// Every page of a list kept per page is the page cut out of the whole text,
// byte for byte, at every page size, the last page partial or full.
TEST_F(CityTest, ListsComposedPerPageGiveEveryPageOfTheWholeText)
{
    InfoPanelTemplateMap templates;
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/",
                  templates);
    const std::vector<ListStep> lists = ListsOf(fixture::City(), db);
    std::vector<ListStep> steps = {
        {"search", [](const PageComposer& p, int& n) { return p.TextSearchPage("а", &n, {}, ""); }}};
    for (const ListStep& step : lists)
        if (step.name == "rubric" || step.name == "favourites")
            steps.push_back(step);
    ASSERT_EQ(steps.size(), 3u);
    const bool saved = PageComposer::pagedListsEnabled;
    std::set<int> lastPageSizes;
    for (int pageSize : {1, 2, 5, 10})
    {
        PageComposer pages(templates, &db, "/opt/tarvix");
        pages.SetPageSize([pageSize] { return pageSize; });
        for (const ListStep& step : steps)
        {
            int wholeCount = 0, pagedCount = 0;
            PageComposer::pagedListsEnabled = false;
            const PagedText whole = step.compose(pages, wholeCount);
            PageComposer::pagedListsEnabled = true;
            PagedText paged = step.compose(pages, pagedCount);
            const std::string name = step.name + ", pages of " + std::to_string(pageSize);
            ASSERT_TRUE(whole.Whole()) << name;
            ASSERT_FALSE(paged.Whole()) << name << ": not kept per page";
            ASSERT_EQ(wholeCount, pagedCount) << name;
            ASSERT_GT(wholeCount, 0) << name;
            lastPageSizes.insert(wholeCount % pageSize);
            EXPECT_TRUE(paged.Text() == *whole.Whole()) << name;
            EXPECT_EQ(paged.PageCount(), whole.PageCount()) << name;
            EXPECT_EQ(paged.PageCount(), (wholeCount + pageSize - 1) / pageSize) << name;
            for (int p = -1; p <= paged.PageCount(); ++p)
            {
                std::string a = "left", b = "left";
                EXPECT_EQ(paged.Page(p, a), whole.Page(p, b)) << name << " page " << p;
                EXPECT_TRUE(a == b) << name << " page " << p;
            }
            EXPECT_TRUE(paged == whole && whole == paged) << name;
            EXPECT_LT(paged.Bytes(), whole.Bytes()) << name;
            // A text that differs anywhere, even in its last page, is told apart.
            std::string changed = *whole.Whole();
            changed.insert(changed.size() - 20, " ");
            EXPECT_FALSE(paged == PagedText(changed)) << name;
            EXPECT_FALSE(paged == PagedText(changed.substr(0, changed.size() - 21))) << name;
            // Banners turned on in a kept list are turned on in every page.
            PagedText bannered = paged;
            TurnTopBannersOn(bannered);
            std::string expected = *whole.Whole();
            TurnTopBannersOn(expected);
            EXPECT_NE(expected, *whole.Whole()) << name;
            EXPECT_TRUE(bannered.Text() == expected) << name;
            EXPECT_FALSE(bannered == paged) << name;
        }
    }
    PageComposer::pagedListsEnabled = saved;
    EXPECT_TRUE(lastPageSizes.count(0) && lastPageSizes.size() > 1); // full and partial last pages
}
