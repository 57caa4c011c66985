/*
 * Tests the firm-list queries of CDBWrapper against the demo city fixture: name, tag, keyword,
 * description and rubric searches, the fixed selections with their banners, address and street
 * lists, favourites and the office-filtered variants. Each test uses the fixture's db next to the
 * City() model, and the helpers Ids, Has and FirmsOfRubric turn cards and model data into id lists
 * so results can be checked against the model. Some tests flip a static switch of CDBWrapper to
 * build the same list two ways, compare the cards, and put the old value back. The last two tests
 * run that comparison over every kind of list, on the demo city and on a larger generated city.
 */
#include "core/tests/city_fixture.h"

#include "platform/base/paths.h"
#include "tools/democity/Writers.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

using fixture::City;
using fixture::FirmNamed;

namespace
{
// Keeps the cards' order and any duplicates, so tests can check both ranking and a firm that comes
// twice.
std::vector<int> Ids(const std::vector<FirmCard>& cards)
{
    std::vector<int> ids;
    for (const FirmCard& c : cards)
        ids.push_back(c.idBranch);
    return ids;
}

// Membership by counting; a linear scan, which is enough for these short lists.
bool Has(const std::vector<int>& ids, int id)
{
    return std::count(ids.begin(), ids.end(), id) > 0;
}

// Firms of the main city and the related town that have an office in the rubric.
std::vector<int> FirmsOfRubric(int idr)
{
    std::vector<int> ids;
    // Walks every office of every firm in the model; a firm with several offices in the rubric is
    // added once, in model order, so callers sort the result or compare only its size.
    for (const democity::Firm& f : City().firms)
        for (const democity::Office& o : f.offices)
            if (std::count(o.rubrics.begin(), o.rubrics.end(), idr) && !Has(ids, f.id))
                ids.push_back(f.id);
    return ids;
}

// Ids of the hand-built firms, each checked by name in the first test; 3 and 9 have no constant,
// and 9 is used as a bare number in the name search cases.
const int kCafe = 1, kPharmacy = 2, kBookshop = 4, kNetPlus = 5, kTeleCom = 6, kSunny = 7, kNorth = 8,
          kPizzeria = 10, kBakery = 11, kOtherCafe = 12;
} // namespace

// Guards the constants: if the model renumbered its firms, this test fails by name before the
// later tests fail with puzzling ids.
TEST_F(CityTest, HandMadeFirmsHaveTheirFixedIds)
{
    // The tests below name firms by these ids.
    EXPECT_EQ(FirmNamed("Кафе Ромашка").id, kCafe);
    EXPECT_EQ(FirmNamed("Аптека Здоровье").id, kPharmacy);
    EXPECT_EQ(FirmNamed("Книжный дом Глобус").id, kBookshop);
    EXPECT_EQ(FirmNamed("Сеть Плюс").id, kNetPlus);
    EXPECT_EQ(FirmNamed("ТелеКом Линк").id, kTeleCom);
    EXPECT_EQ(FirmNamed("ЖК Солнечный").id, kSunny);
    EXPECT_EQ(FirmNamed("ЖК Северный квартал").id, kNorth);
    EXPECT_EQ(FirmNamed("Пиццерия Марио").id, kPizzeria);
    EXPECT_EQ(FirmNamed("Заречная пекарня").id, kBakery);
    EXPECT_EQ(FirmNamed("Кафе Ромашка Нагорное").id, kOtherCafe);
}

TEST_F(CityTest, NameSearchFindsWordsPhonesTagsAndRubrics)
{
    // One search text with the ids that must and must not appear; an empty mustNotHave list checks
    // presence only.
    struct Case
    {
        const char* text;
        std::vector<int> mustHave;
        std::vector<int> mustNotHave;
    } cases[] = {
        {"ромашка", {kCafe}, {kOtherCafe}},          // name or alias, never the unrelated city
        {"РОМАШ", {kCafe}, {kOtherCafe}},            // a word prefix in capitals
        {"кафе ром", {kCafe}, {kPharmacy}},          // every word must occur
        {"55-12-34", {kCafe}, {kPharmacy}},          // phone digits run together
        {"551 234", {kCafe}, {}},                    // blanks dropped as well
        {"выпечка", {kCafe, kBakery}, {kOtherCafe}}, // keywords; the related town counts
        {"доставка", {kCafe, kPizzeria}, {}},        // tag rubric
        {"ёлочные", {9}, {}},
    };
    // Every text runs with an empty firm-id set, so no firm filter applies; a fresh list per case
    // keeps earlier results out.
    for (const Case& c : cases)
    {
        std::vector<FirmCard> out;
        EXPECT_TRUE(db.SearchBranchesByName(c.text, {}, out));
        const std::vector<int> ids = Ids(out);
        for (int id : c.mustHave)
            EXPECT_TRUE(Has(ids, id)) << c.text << " misses " << id;
        for (int id : c.mustNotHave)
            EXPECT_FALSE(Has(ids, id)) << c.text << " has " << id;
    }
}

TEST_F(CityTest, RubricNameWinsOnlyWhenItsCaseMatches)
{
    // The expected set is every model firm with an office in the rubric named exactly as typed.
    const std::vector<int> cafes = FirmsOfRubric(fixture::RubricNamed("Кафе").idr);
    std::vector<FirmCard> out;
    EXPECT_TRUE(db.SearchBranchesByName("Кафе", {}, out));
    // Both lists are sorted because the query ranks its cards; only membership is compared here.
    std::vector<int> ids = Ids(out), expected = cafes;
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected); // exactly the rubric's firms, no name matches

    out.clear();
    // New-building firms come by descending priority and then by name, so North precedes Sunny.
    EXPECT_TRUE(db.FindBranchesByRubricName("Новостройки", {}, out));
    ids = Ids(out);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], kNorth); // priority, then name
    EXPECT_EQ(ids[1], kSunny);
    out.clear();
    // A false return means nothing was found, and the list is left untouched.
    EXPECT_FALSE(db.FindBranchesByRubricName("новостройки", {}, out)); // only A to Z fold
    EXPECT_TRUE(out.empty());
}

TEST_F(CityTest, AFirmFoundByNameAndByTagComesTwice)
{
    std::vector<FirmCard> out;
    // The return value is ignored here; only how often the pizzeria's id appears matters.
    db.SearchBranchesByName("доставка", {}, out);
    const std::vector<int> ids = Ids(out);
    // once for the word, once for the whole pattern as a tag prefix
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kPizzeria), 2);
}

TEST_F(CityTest, FirmIdSetKeepsOnlyTheFirmsInIt)
{
    std::vector<FirmCard> out;
    // A firm set without the cafe filters away the only firm that matches, leaving nothing.
    db.SearchBranchesByName("ромашка", {kPharmacy}, out);
    EXPECT_TRUE(out.empty());
    // The list was empty, so the equality checks the cards of this call alone.
    db.SearchBranchesByName("ромашка", {kCafe, kPharmacy}, out);
    EXPECT_EQ(Ids(out), std::vector<int>{kCafe});
    out.clear();
    const int books = fixture::RubricNamed("Книги").idr;
    // The same firm filter also applies to rubric lists.
    db.GetBranchesByRubric(books, {kBookshop}, out);
    EXPECT_EQ(Ids(out), std::vector<int>{kBookshop});
}

TEST_F(CityTest, BadSearchTextsGiveEmptyListsNotCrashes)
{
    // Query-syntax words and stray quotes never reach the full-text parser as syntax.
    for (const char* text : {"\"ромашка", "ромашка\"", "AND", "OR ромашка", "NEAR/3", "*", "-", "", "   ",
                             "кафе NOT", "\x01\xff"})
    {
        // The five calls append to one list whose contents are not checked; only the error text
        // collected afterwards is.
        std::vector<FirmCard> out;
        db.SearchBranchesByName(text, {}, out);
        db.SearchBranchesByInfo(text, {}, out);
        db.SearchBranchesByTag(text, {}, out);
        db.GetBranchesByKeyword(text, out);
        // A non-empty office set holding the first house's guid, so the office-filtered search has
        // a filter to apply.
        std::set<std::string> any{City().houses[0].guid};
        db.SearchBranchesByNameWithOffices(text, any, out);
        EXPECT_EQ(db.TakeQueryError(), "") << text; // an empty list, not a failed statement
    }
}

TEST_F(CityTest, ParenthesesAndQuotesInTypedTextOnlySeparateWords)
{
    // Builds a fresh list for each text, so every result stands alone.
    auto byName = [&](const char* text)
    {
        std::vector<FirmCard> out;
        db.SearchBranchesByName(text, {}, out);
        return Ids(out);
    };
    const std::vector<int> plain = byName("кафе ромашка");
    ASSERT_TRUE(Has(plain, kCafe));
    for (const char* text : {"кафе (ромашка", "кафе ромашка)", "(кафе) ромашка", "кафе(ромашка",
                             "((кафе ромашка", "кафе \"ромашка\"", "\"кафе ромашка", "кафе ромашка\"",
                             "кафе\"ромашка", "\"\"\"кафе ромашка", "(кафе \"ромашка)"})
    {
        // Each text with parentheses or quotes must give the same ids, in the same order, as the
        // plain two-word text.
        EXPECT_EQ(byName(text), plain) << text;
        EXPECT_EQ(db.TakeQueryError(), "") << text;
    }
    // The keyword and description searches take the same texts.
    std::vector<FirmCard> kw;
    db.GetBranchesByKeyword("кофе", kw);
    ASSERT_FALSE(kw.empty());
    // For the keyword and description searches, each odd text is compared with the results for the
    // bare word.
    for (const char* text : {"(кофе", "\"кофе", "кофе\"", "\"кофе\"\""})
    {
        std::vector<FirmCard> kwOdd, info, infoOdd;
        db.GetBranchesByKeyword(text, kwOdd);
        EXPECT_EQ(Ids(kwOdd), Ids(kw)) << text;
        db.SearchBranchesByInfo("кофе", {}, info);
        db.SearchBranchesByInfo(text, {}, infoOdd);
        EXPECT_EQ(Ids(infoOdd), Ids(info)) << text;
        EXPECT_EQ(db.TakeQueryError(), "") << text;
    }
}

// The start page's firms by either query: the same cards (a firm of an
// unrelated city with a list banner left out, the user's note joined), order
// aside.
TEST_F(CityTest, BannerFirmsAlikeByEitherQuery)
{
    // A note on the bakery, so the joined user note shows up in its card's line.
    ASSERT_TRUE(db.SetUserFirmInfo(kBakery, "свежий хлеб"));
    // The static switch chooses which of the two queries GetBannerFirms runs; it is restored after
    // the loop.
    const bool saved = CDBWrapper::bannerFirmsFromBanners;
    // lines[0] comes from the default query and lines[1] from the banner-based one; each card is
    // flattened to one string of its fields and sorted, so order plays no part.
    std::vector<std::string> lines[2];
    for (const bool fromBanners : {false, true})
    {
        CDBWrapper::bannerFirmsFromBanners = fromBanners;
        std::vector<FirmCard> out;
        EXPECT_TRUE(db.GetBannerFirms(out));
        EXPECT_EQ(db.TakeQueryError(), "");
        for (const FirmCard& c : out)
            lines[fromBanners].push_back(std::to_string(c.idBranch) + "|" + c.name + "|" + c.info + "|" +
                                         c.keywords + "|" + std::to_string(c.priority) + "|" + c.alias + "|" +
                                         c.userNote + "|" + c.bannerFile);
        std::sort(lines[fromBanners].begin(), lines[fromBanners].end());
    }
    CDBWrapper::bannerFirmsFromBanners = saved;
    // The start page holds two firms, the cafe and the bakery, as the next test shows.
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[1], lines[0]);
    const std::string bakery = std::to_string(kBakery) + "|";
    // The bakery's line starts with its id and carries the note as a whole field between
    // separators.
    EXPECT_TRUE(std::any_of(lines[1].begin(), lines[1].end(),
                            [&](const std::string& l) {
                                return l.rfind(bakery, 0) == 0 &&
                                       l.find("|свежий хлеб|") != std::string::npos;
                            }));
}

TEST_F(CityTest, FixedSelectionsAndTheirBanners)
{
    std::vector<FirmCard> out;
    EXPECT_TRUE(db.GetBannerFirms(out));
    std::vector<int> ids = Ids(out);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{kCafe, kBakery})); // list banners of the city and the related town
    // Picks the cafe from the two cards without depending on their order.
    const FirmCard& cafe = out[0].idBranch == kCafe ? out[0] : out[1];
    EXPECT_EQ(cafe.alias, "Ромашка");
    EXPECT_EQ(cafe.priority, 50);
    EXPECT_EQ(cafe.keywords, "кофе##выпечка##завтраки");
    // Banner paths are m_bannerDir plus the file name.
    EXPECT_EQ(cafe.bannerFile, db.m_bannerDir + "/banner_b_1.png");

    out.clear();
    EXPECT_TRUE(db.GetNewBuildingFirms(out));
    // The list holds every firm of the new-buildings rubric, with North first and Sunny second as
    // in the rubric-name search.
    ASSERT_EQ(out.size(), FirmsOfRubric(fixture::RubricNamed("Новостройки").idr).size());
    EXPECT_EQ(out[0].idBranch, kNorth);
    EXPECT_EQ(out[1].idBranch, kSunny);
    EXPECT_EQ(out[1].bannerFile, db.m_bannerDir + "/banner_nov_7.png");
    // North has no banner, so its field is the empty string.
    EXPECT_EQ(out[0].bannerFile, "");

    out.clear();
    EXPECT_TRUE(db.GetNetworkProviderFirms(out));
    EXPECT_EQ(Ids(out), (std::vector<int>{kNetPlus, kTeleCom}));
    // Providers come as NetPlus then TeleCom; NetPlus carries a gif banner.
    EXPECT_EQ(out[0].bannerFile, db.m_bannerDir + "/banner_net_5.gif");
    // Only list banners ("b") are remembered per firm.
    EXPECT_EQ(db.m_listBannerFiles.count(7), 0u);
    EXPECT_EQ(db.m_listBannerFiles.at(1), db.m_bannerDir + "/banner_b_1.png");
}

TEST_F(CityTest, OneFirmByIdOnceEvenWithAListBanner)
{
    std::vector<FirmCard> out;
    EXPECT_TRUE(db.GetBranchById(kCafe, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "Кафе Ромашка");
    // The banner on a single card is the gif, while the list banner remembered for the cafe in the
    // previous test is the png.
    EXPECT_EQ(out[0].bannerFile, db.m_bannerDir + "/banner_b_1.gif");

    const democity::Firm& cafe = FirmNamed("Кафе Ромашка");
    // The house of the cafe's third office supplies a real office guid.
    const std::string office = fixture::HouseOf(cafe.offices[2].idAddress).guid;
    out.clear();
    // The unknown guid is ignored; the card keeps only the matching office.
    EXPECT_TRUE(db.GetBranchByIdWithOffices(kCafe, {office, "{not-an-office}"}, out));
    ASSERT_EQ(out.size(), 1u); // the cafe's list banner does not make a second row
    EXPECT_EQ(out[0].officeGuids, std::set<std::string>{office});
    out.clear();
    // Neither an empty office set nor a set of only unknown guids adds a card, yet both calls
    // return true.
    EXPECT_TRUE(db.GetBranchByIdWithOffices(kCafe, {}, out));
    EXPECT_TRUE(db.GetBranchByIdWithOffices(kCafe, {"{not-an-office}"}, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(CityTest, RubricListIsOrderedByPriorityThenName)
{
    const int books = fixture::RubricNamed("Книги").idr;
    std::vector<FirmCard> out;
    EXPECT_TRUE(db.GetBranchesByRubric(books, {}, out));
    ASSERT_EQ(out.size(), FirmsOfRubric(books).size());
    EXPECT_EQ(out[0].idBranch, kBookshop);
    // Maps model firms by id, so each adjacent pair of cards can be checked by the model's
    // priority and name.
    std::map<int, const democity::Firm*> byId;
    for (const democity::Firm& f : City().firms)
        byId[f.id] = &f;
    for (size_t i = 1; i < out.size(); ++i)
    {
        const democity::Firm& a = *byId[out[i - 1].idBranch];
        const democity::Firm& b = *byId[out[i].idBranch];
        // names compare as bytes, as the database orders them
        const bool nameOrder = !std::lexicographical_compare(
            b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
        // Higher priority comes first; on equal priority, names must not go down in byte order.
        EXPECT_TRUE(a.priority > b.priority || (a.priority == b.priority && nameOrder));
    }
}

TEST_F(CityTest, WithOfficesQueriesRestrictTheCardsToTheFilter)
{
    const democity::Firm& pharmacy = FirmNamed("Аптека Здоровье");
    // Two of the pharmacy's three offices make up the filter.
    std::set<std::string> filter{fixture::HouseOf(pharmacy.offices[1].idAddress).guid,
                                 fixture::HouseOf(pharmacy.offices[2].idAddress).guid};
    std::vector<FirmCard> out;
    EXPECT_TRUE(db.SearchBranchesByNameWithOffices("здоровье", filter, out));
    ASSERT_EQ(out.size(), 1u);
    // The card's office guids are exactly the filter, not every office of the pharmacy.
    EXPECT_EQ(out[0].officeGuids, filter);

    out.clear();
    EXPECT_TRUE(db.GetBranchesByRubricWithOffices(fixture::RubricNamed("Аптеки").idr, filter, out));
    EXPECT_TRUE(Has(Ids(out), kPharmacy));
    // Every card in an office-filtered rubric list keeps at least one office from the filter.
    for (const FirmCard& c : out)
        EXPECT_FALSE(c.officeGuids.empty());

    out.clear();
    EXPECT_FALSE(db.FindBranchesByRubricNameWithOffices("Аптеки", {}, out)); // runs, finds nothing
    EXPECT_TRUE(db.FindBranchesByRubricNameWithOffices("Аптеки", filter, out));
    out.clear();
    EXPECT_TRUE(db.SearchBranchesByInfoWithOffices("здоровье", filter, out));
    // The description search with offices finds only the pharmacy.
    EXPECT_EQ(Ids(out), std::vector<int>{kPharmacy});
}

TEST_F(CityTest, PlaceListsFollowTheObjectId)
{
    const democity::Firm& cafe = FirmNamed("Кафе Ромашка");
    // The house of the cafe's second office, which the pharmacy shares.
    const democity::House& shared = fixture::HouseOf(cafe.offices[1].idAddress);
    std::vector<FirmCard> out;
    EXPECT_TRUE(db.GetBranchesAtAddress(shared.guid, out));
    std::vector<int> ids = Ids(out);
    std::sort(ids.begin(), ids.end());
    EXPECT_TRUE(Has(ids, kCafe) && Has(ids, kPharmacy));

    // An id without braces and in capitals is normalized.
    std::string bare = shared.guid.substr(1, shared.guid.size() - 2);
    for (char& ch : bare)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    out.clear();
    db.GetBranchesAtAddress(bare, out);
    std::vector<int> again = Ids(out);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, ids);

    std::deque<FirmCard> street;
    EXPECT_TRUE(db.GetBranchesOnStreet(shared.guid, street));
    std::set<int> expected;
    // The expected firms are those with any office on a house of the shared house's street;
    // offices whose house the model lacks are skipped.
    for (const democity::Firm& f : City().firms)
        for (const democity::Office& o : f.offices)
            if (const democity::House* h = City().FindHouse(o.idAddress); h && h->streetId == shared.streetId)
                expected.insert(f.id);
    std::set<int> got;
    for (const FirmCard& c : street)
        got.insert(c.idBranch);
    EXPECT_EQ(got, expected);

    out.clear();
    // An address with no firms still succeeds, with an empty list.
    EXPECT_TRUE(db.GetBranchesAtAddress("{00000000-0000-0000-0000-000000000000}", out));
    EXPECT_TRUE(out.empty());
}

TEST_F(CityTest, NetworkProvidersServeTheirStreets)
{
    const democity::CityModel& c = City();
    const democity::House* onFirst = nullptr;
    const democity::House* onSecond = nullptr;
    // Finds the first house on each of the model's first two streets.
    for (const democity::House& h : c.houses)
    {
        if (!onFirst && h.streetId == c.streets[0].id)
            onFirst = &h;
        if (!onSecond && h.streetId == c.streets[1].id)
            onSecond = &h;
    }
    ASSERT_TRUE(onFirst && onSecond);
    std::vector<FirmCard> at;
    db.GetNetworkProvidersAtAddress(onFirst->guid, at);
    // Both providers serve the first street, and only TeleCom serves the second.
    EXPECT_EQ(Ids(at), (std::vector<int>{kNetPlus, kTeleCom}));
    at.clear();
    db.GetNetworkProvidersAtAddress(onSecond->guid, at);
    EXPECT_EQ(Ids(at), (std::vector<int>{kTeleCom}));

    std::deque<FirmCard> street;
    // The street query for the second street also gives TeleCom alone.
    db.GetNetworkProvidersOnStreet(onSecond->guid, street);
    ASSERT_EQ(street.size(), 1u);
    EXPECT_EQ(street[0].idBranch, kTeleCom);
}

TEST_F(CityTest, KeywordDescriptionAndFavouriteLists)
{
    std::vector<FirmCard> out;
    db.GetBranchesByKeyword("выпечка", out);
    std::vector<int> ids = Ids(out);
    EXPECT_TRUE(Has(ids, kCafe) && Has(ids, kBakery));
    // The other cafe in the unrelated city has the keyword too but is left out.
    EXPECT_FALSE(Has(ids, kOtherCafe));

    out.clear();
    db.SearchBranchesByInfo("летняя веранда", {}, out);
    EXPECT_EQ(Ids(out), std::vector<int>{kCafe});

    // The folder id is filled in by AddFavoritesFolder.
    int32_t folder = -1;
    ASSERT_TRUE(db.AddFavoritesFolder(-1, "Еда", folder));
    ASSERT_TRUE(db.AddToFavorites(kBookshop, "Книжный дом Глобус", folder));
    ASSERT_TRUE(db.AddToFavorites(kCafe, "Кафе Ромашка", folder));
    ASSERT_TRUE(db.SetUserFirmInfo(kCafe, "вкусный кофе"));
    out.clear();
    db.GetFavoriteBranches(folder, out);
    // The favourites do not come in the order they were added: the cafe comes before the bookshop.
    EXPECT_EQ(Ids(out), (std::vector<int>{kCafe, kBookshop}));
    // The user note joins the favourite's card; a firm without a note gets an empty string.
    EXPECT_EQ(out[0].userNote, "вкусный кофе");
    EXPECT_EQ(out[1].userNote, "");
}

// The search statements are kept prepared between calls: every call must still
// answer as a fresh statement would, after a text with query syntax in it, after
// a call of another shape, and after the connection was closed and another
// dataset opened.
TEST_F(CityTest, RepeatedSearchesAnswerAsTheFirstTime)
{
    // For each text, flattens the name results and the completion rows (columns 0 and 4) into one
    // line; "ромашка" comes first and last, so a statement left in a bad state by the texts in
    // between would show as a difference.
    const auto run = [](CDBWrapper& wrapper)
    {
        std::vector<std::string> seen;
        for (const char* text : {"ромашка", "\"кафе", "55-12-34", "выпечка", "доставка", "ромашка"})
        {
            std::vector<FirmCard> out;
            wrapper.SearchBranchesByName(text, {}, out);
            std::string line;
            for (const FirmCard& c : out)
                line += std::to_string(c.idBranch) + " " + c.name + ";";
            CompletionRows rows;
            wrapper.SearchRubricsAndFirms({text, rows});
            for (const auto& r : rows)
                line += r.at(0) + "/" + r.at(4) + ";";
            seen.push_back(line);
        }
        return seen;
    };
    const std::vector<std::string> first = run(db);
    EXPECT_EQ(first[0], first[5]);
    // The first five texts must each find something; the sixth is checked against the first above.
    for (size_t i : {0, 1, 2, 3, 4})
        EXPECT_FALSE(first[i].empty()) << i;
    // A second full run must repeat the first, line for line.
    EXPECT_EQ(run(db), first);

    // The same statement texts on another dataset: a renamed firm.
    const std::string copy = fixture::TempDir() + "/renamed.db3";
    // A copy of the city database with firm 1 renamed through a raw SQLite connection, closed
    // before the wrapper opens it.
    std::filesystem::copy_file(paths::ToOs(fixture::CityDbPath()), paths::ToOs(copy),
                               std::filesystem::copy_options::overwrite_existing);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(copy.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, "UPDATE db_branch SET name='Ромашка-2' WHERE id_branch=1", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    // Close and reopen on the copy; statements kept from the old connection would show the old
    // name.
    db.Close();
    ASSERT_TRUE(db.Open(copy, fixture::NewUserDb()));
    const std::vector<std::string> renamed = run(db);
    EXPECT_NE(renamed[0], first[0]);
    // The renamed firm's card must carry its new name.
    EXPECT_NE(renamed[0].find("1 Ромашка-2;"), std::string::npos) << renamed[0];
}

namespace
{
// Flattens id, name, note, banner and office guids; officeGuids is a std::set, so the guids come
// sorted and the line is stable.
std::string CardLine(const FirmCard& c)
{
    std::string line =
        std::to_string(c.idBranch) + "|" + c.name + "|" + c.userNote + "|" + c.bannerFile + "|";
    for (const std::string& g : c.officeGuids)
        line += g + ",";
    return line;
}

// A template, so it takes both the vector lists and the deque street lists.
template <class Cards> std::vector<std::string> CardLines(const Cards& cards)
{
    std::vector<std::string> lines;
    for (const FirmCard& c : cards)
        lines.push_back(CardLine(c));
    return lines;
}

// Saves the switch on construction and restores it on destruction, so any early return from an
// assertion still leaves the switch as it was.
struct RestoreCardsOnce
{
    bool saved = CDBWrapper::listCardsOnceEnabled;
    ~RestoreCardsOnce() { CDBWrapper::listCardsOnceEnabled = saved; }
};

// Every firm list of a city made both ways: each card as its row comes (the
// earlier path) and all cards made once; the same cards with the same fields in
// the same order, into an empty list and appended to a full one. Returns the
// cards seen, those with a note, a banner and office ids.
std::array<size_t, 4> ExpectListsMadeOnceAsAppended(CDBWrapper& db, const democity::CityModel& city,
                                                    const std::string& where)
{
    RestoreCardsOnce restore;
    using Cards = std::vector<FirmCard>;
    // Each entry pairs a label used in failure messages with a call that fills a list.
    std::vector<std::pair<std::string, std::function<void(Cards&)>>> lists;
    // The texts include an empty one, a single common letter, one with no match, one with a stray
    // quote and a capitalised rubric name.
    for (const char* text : {"аптеки", "кафе", "ромашка", "кафе ром", "55-12-34", "доставка", "выпечка", "а",
                             "Аптеки", "яяяя", "\"кафе", ""})
    {
        // text is captured as a pointer to a string literal, which lives for the whole program.
        lists.emplace_back(std::string("name ") + text,
                           [&db, text](Cards& out) { db.SearchBranchesByName(text, {}, out); });
        lists.emplace_back(std::string("tag ") + text,
                           [&db, text](Cards& out) { db.SearchBranchesByTag(text, {}, out); });
    }
    // The same one-letter search limited to firms 1 and 2.
    lists.emplace_back("name, two firms", [&](Cards& out) { db.SearchBranchesByName("а", {1, 2}, out); });
    lists.emplace_back("info", [&](Cards& out) { db.SearchBranchesByInfo("летняя веранда", {}, out); });
    lists.emplace_back("keyword", [&](Cards& out) { db.GetBranchesByKeyword("выпечка", out); });
    lists.emplace_back("new buildings", [&](Cards& out) { db.GetNewBuildingFirms(out); });
    lists.emplace_back("network providers", [&](Cards& out) { db.GetNetworkProviderFirms(out); });
    // Offices of every third firm: lists that keep some offices of a firm.
    std::set<std::string> offices;
    // Houses of every third firm's offices; offices whose house is not in the model are skipped.
    for (size_t i = 0; i < city.firms.size(); i += 3)
        for (const democity::Office& o : city.firms[i].offices)
            if (const democity::House* h = city.FindHouse(o.idAddress))
                offices.insert(h->guid);
    lists.emplace_back("name, offices",
                       [&](Cards& out) { db.SearchBranchesByNameWithOffices("а", offices, out); });
    for (const democity::Rubric& r : city.rubrics)
    {
        const int idr = r.idr;
        // idr is captured by value because r changes with each turn of the loop; offices is
        // captured by reference and outlives every call.
        lists.emplace_back("rubric " + r.name,
                           [&db, idr](Cards& out) { db.GetBranchesByRubric(idr, {}, out); });
        lists.emplace_back("rubric, offices " + r.name, [&db, idr, &offices](Cards& out)
                           { db.GetBranchesByRubricWithOffices(idr, offices, out); });
    }
    // A marker card with id -7 placed ahead of the results to test appending.
    const FirmCard head = []
    {
        FirmCard c;
        c.idBranch = -7;
        c.name = "already there";
        return c;
    }();
    std::array<size_t, 4> seen{};
    for (const auto& [name, list] : lists)
    {
        // before is built by the per-row path, after and appended by the once path; appended
        // starts with three marker cards.
        Cards before, after, appended(3, head);
        appended.shrink_to_fit(); // full: appending must grow it
        CDBWrapper::listCardsOnceEnabled = false;
        list(before);
        CDBWrapper::listCardsOnceEnabled = true;
        list(after);
        list(appended);
        EXPECT_EQ(CardLines(after), CardLines(before)) << where << ", " << name;
        // Expected: the three marker lines untouched, then exactly the per-row cards.
        std::vector<std::string> expected(3, CardLine(head)), lines = CardLines(before);
        expected.insert(expected.end(), lines.begin(), lines.end());
        EXPECT_EQ(CardLines(appended), expected) << where << ", " << name << " (appended)";
        // Counts over every list, duplicates included: all cards, then those with a note, a banner
        // and office ids.
        for (const FirmCard& c : before)
        {
            ++seen[0];
            seen[1] += !c.userNote.empty();
            seen[2] += !c.bannerFile.empty();
            seen[3] += !c.officeGuids.empty();
        }
    }
    // The street lists fill a deque.
    for (size_t i = 0; i < city.houses.size(); i += 7)
    {
        std::deque<FirmCard> before, after;
        CDBWrapper::listCardsOnceEnabled = false;
        db.GetBranchesOnStreet(city.houses[i].guid, before);
        CDBWrapper::listCardsOnceEnabled = true;
        db.GetBranchesOnStreet(city.houses[i].guid, after);
        EXPECT_EQ(CardLines(after), CardLines(before)) << where << ", street of " << city.houses[i].guid;
    }
    return seen;
}

void ExpectEveryFieldSeen(const std::array<size_t, 4>& seen, size_t leastCards)
{
    // The number of cards must exceed leastCards, and each optional field must appear at least
    // once.
    EXPECT_GT(seen[0], leastCards);
    EXPECT_GT(seen[1], 0u) << "no card with a note";
    EXPECT_GT(seen[2], 0u) << "no card with a banner";
    EXPECT_GT(seen[3], 0u) << "no card with office ids";
}
} // namespace

TEST_F(CityTest, ListCardsMadeOnceAreTheCardsAppendedAsRead)
{
    // Notes on two firms, so some cards carry a note.
    ASSERT_TRUE(db.SetUserFirmInfo(kCafe, "вкусный кофе"));
    ASSERT_TRUE(db.SetUserFirmInfo(kPharmacy, "до 22:00"));
    ExpectEveryFieldSeen(ExpectListsMadeOnceAsAppended(db, City(), "demo city"), 200);
}

TEST(FirmList, LargerCityListCardsMadeOnceAreTheCardsAppendedAsRead)
{
    // A larger generated city written to its own database file.
    const democity::CityModel city = democity::BuildCity(1, 3);
    const std::string path = fixture::TempDir() + "/city3-lists.db3";
    std::string error;
    ASSERT_TRUE(democity::WriteDirectoryDatabaseFile(city, path, error)) << error;
    CDBWrapper db;
    ASSERT_TRUE(db.Open(path, fixture::NewUserDb()));
    // A separate banner folder, created before any list is built.
    db.m_bannerDir = fixture::TempDir() + "/banners-city3";
    paths::MakeDirectories(db.m_bannerDir);
    // A note on every 50th firm, so notes also appear in this city's lists.
    for (size_t i = 0; i < city.firms.size(); i += 50)
        ASSERT_TRUE(db.SetUserFirmInfo(city.firms[i].id, "заметка " + std::to_string(i)));
    ExpectEveryFieldSeen(ExpectListsMadeOnceAsAppended(db, city, "scale 3"), 1000);
}
