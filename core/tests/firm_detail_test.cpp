/*
 * Tests how CDBWrapper::GetBranchInfo fills a FirmCard from the demo city, covering contacts, the
 * user's note, rubrics, services, offices and the per-day opening texts, plus the static helpers
 * behind those texts. Week builds the expected day map: days 1 to 5 share one text, 6 and 7 have
 * their own, and the second field is 1 only when Sunday reads "выходной". Office filtering by a
 * district guid or by a comma-separated list of house guids, and the lookup of an unknown firm,
 * are checked against the fixture's records.
 */
#include "core/tests/city_fixture.h"

#include <algorithm>

using fixture::City;
using fixture::FirmNamed;

namespace
{
std::map<int32_t, DayHours> Week(const std::string& weekday, const std::string& saturday,
                                 const std::string& sunday)
{
    std::map<int32_t, DayHours> m;
    for (int d = 1; d <= 5; ++d)
        m[d] = DayHours{weekday, 0};
    m[6] = DayHours{saturday, 0};
    m[7] = sunday == "выходной" ? DayHours{sunday, 1} : DayHours{sunday, 0};
    return m;
}
} // namespace

TEST_F(CityTest, CardOfAFirmWithEveryContact)
{
    // The note is set before reading so the card shows GetBranchInfo fills userNote from the user
    // database.
    ASSERT_TRUE(db.SetUserFirmInfo(1, "заметка"));
    FirmCard card;
    ASSERT_TRUE(db.GetBranchInfo(1, card, ""));
    EXPECT_EQ(card.name, "Кафе Ромашка");
    EXPECT_EQ(card.alias, "Ромашка");
    EXPECT_EQ(card.userNote, "заметка");
    EXPECT_EQ(card.idArticle, 1);
    EXPECT_EQ(card.idCity, 1);
    EXPECT_EQ(card.priority, 50);
    EXPECT_EQ(card.numOffices, 3);
    EXPECT_EQ(card.keywords, "кофе, выпечка, завтраки");
    // keywords stays as stored, while keywordList is the same text split at the commas with the
    // surrounding spaces dropped.
    EXPECT_EQ(card.keywordList, (std::vector<std::string>{"кофе", "выпечка", "завтраки"}));
    EXPECT_EQ(card.info, "Уютное кафе в центре.<br>Завтраки с 9 утра.<br>Есть летняя веранда.");

    EXPECT_EQ(card.phones,
              (std::vector<CTextPair>{{"55-12-34", "администратор<br>с 9 до 18"}, {"551235", ""}}));
    EXPECT_EQ(card.faxes, (std::vector<CTextPair>{{"55-12-99", "факс"}}));
    ASSERT_EQ(card.sites.size(), 1u);
    EXPECT_EQ(card.sites[0].http, "http://romashka.example");
    // masked is the http value without its scheme.
    EXPECT_EQ(card.sites[0].masked, "romashka.example");
    EXPECT_EQ(card.emails, (std::vector<CTextPair>{{"info@romashka.example", "для заказов"}}));
    EXPECT_EQ(card.dayHours,
              Week("с 9:00 до 18:00. обед с 13:00 до 14:00.", "с 10:00 до 15:00.", "выходной"));
    EXPECT_EQ(card.workIntervals.size(), 12u);
    EXPECT_EQ(card.workIntervals[0].day, 1);

    // Tag rubrics of the office are not listed; its second service keeps its own times.
    ASSERT_EQ(card.rubrics.size(), 1u);
    EXPECT_EQ(card.rubrics[0].name, "Кафе");
    ASSERT_EQ(card.services.size(), 2u);
    EXPECT_EQ(card.services[0].isOfficeContact, 1);
    EXPECT_EQ(card.services[1].name, "Доставка обедов");
    EXPECT_EQ(card.services[1].description, "Доставка по городу<br>от 500 рублей");
    EXPECT_EQ(card.services[1].isOfficeContact, 0);
    EXPECT_FALSE(card.services[1].hasArea);
    EXPECT_TRUE(card.services[1].dayHours.empty()); // no Sunday rows: the week is incomplete

    ASSERT_EQ(card.offices.size(), 4u);
    EXPECT_EQ(card.offices[0].isMain, 1);
    // The main office comes first with an empty address, so its text is only the ", " separator
    // and it has no guid.
    EXPECT_EQ(card.offices[0].addressText, ", ");
    EXPECT_EQ(card.offices[0].guid, "");
    const democity::Firm& cafe = FirmNamed("Кафе Ромашка");
    // Offices 1 to 3 follow in the fixture's order with ord equal to their index, each address
    // reading as street name, ", " and house number.
    for (size_t i = 1; i < 4; ++i)
    {
        const democity::House& h = fixture::HouseOf(cafe.offices[i].idAddress);
        EXPECT_EQ(card.offices[i].ord, int(i));
        EXPECT_EQ(card.offices[i].guid, h.guid);
        EXPECT_EQ(card.offices[i].postIndex, h.postIndex);
        EXPECT_EQ(card.offices[i].addressText, City().FindStreet(h.streetId)->name + ", " + h.number);
    }
}

TEST_F(CityTest, DayTextsOfTheWeekShapes)
{
    struct Case
    {
        const char* firm;
        std::map<int32_t, DayHours> expected;
    } cases[] = {
        {"Бар Полночь", Week("с 10:00 до 2:00.", "с 10:00 до 2:00.", "с 10:00 до 2:00.")},
        {"Аптека Здоровье", Week("с 0:00 до 24:00.", "с 0:00 до 24:00.", "с 0:00 до 24:00.")},
        {"Книжный дом Глобус", {}}, // six days only
        {"Пиццерия Марио", Week("с 9:00 до 18:00.", "с 10:00 до 15:00.", "выходной")},
    };
    // Each firm shows one week shape: closing past midnight, round the clock, six days only, and a
    // Sunday off; idArticle must be 2 for the pizzeria and -1 for the other three.
    for (const Case& c : cases)
    {
        FirmCard card;
        ASSERT_TRUE(db.GetBranchInfo(FirmNamed(c.firm).id, card, ""));
        EXPECT_EQ(card.dayHours, c.expected) << c.firm;
        EXPECT_EQ(card.idArticle, std::string(c.firm) == "Пиццерия Марио" ? 2 : -1) << c.firm;
        EXPECT_EQ(card.userNote, "");
    }
}

TEST(DayTexts, HelpersFormatAndJoinAcrossMidnight)
{
    // Hours are printed without padding and minutes with two digits, e.g. 605 gives 10:05, and
    // 1440 gives 24:00 rather than wrapping to 0:00.
    EXPECT_EQ(CDBWrapper::FormatMinutes(540), "9:00");
    EXPECT_EQ(CDBWrapper::FormatMinutes(1440), "24:00");
    EXPECT_EQ(CDBWrapper::FormatMinutes(0), "0:00");
    EXPECT_EQ(CDBWrapper::FormatMinutes(605), "10:05");
    std::vector<std::pair<int, int>> v{{0, 600}, {700, 1440}};
    // An interval starting at 0 and one ending at 1440 merge into one running past midnight, so
    // {0,600} and {700,1440} become {700,600} with the end before the start, while a single
    // {0,1440} is kept as round the clock.
    CDBWrapper::JoinMidnightIntervals(v);
    EXPECT_EQ(v, (std::vector<std::pair<int, int>>{{700, 600}}));
    std::vector<std::pair<int, int>> one{{0, 1440}};
    CDBWrapper::JoinMidnightIntervals(one);
    EXPECT_EQ(one, (std::vector<std::pair<int, int>>{{0, 1440}}));
    // The input mixes \n\r, \r\n, \r\r and the escaped text \\r\\n; each of these pairs becomes
    // one <br>, while the lone \n before f is left as it is.
    std::string t = "a\n\rb\r\nc\r\rd\\r\\ne\nf";
    CDBWrapper::TextToHtmlBreaks(t);
    EXPECT_EQ(t, "a<br>b<br>c<br>d<br>e\nf");
}

TEST_F(CityTest, AddressFilterRestrictsTheOffices)
{
    const democity::Firm& pharmacy = FirmNamed("Аптека Здоровье");
    const democity::Area& district = fixture::AreaNamed("Центральный район");
    size_t inDistrict = 0;
    // Counts the non-main offices whose house lies in the district; the filtered card must hold
    // these plus the main office, which is kept whatever the filter.
    for (const democity::Office& o : pharmacy.offices)
        if (!o.main && fixture::HouseOf(o.idAddress).districtId == district.id)
            ++inDistrict;
    ASSERT_GT(inDistrict, 0u);

    FirmCard card;
    ASSERT_TRUE(db.GetBranchInfo(pharmacy.id, card, district.guid));
    EXPECT_EQ(card.offices.size(), inDistrict + 1); // plus the main office
    EXPECT_EQ(card.offices[0].isMain, 1);

    const std::string a = fixture::HouseOf(pharmacy.offices[2].idAddress).guid;
    const std::string b = fixture::HouseOf(pharmacy.offices[3].idAddress).guid;
    // The two guids are upper-cased and joined with a comma, so the filter must match regardless
    // of case, yet the card returns them as stored, after the main office.
    std::string upper = a + "," + b;
    for (char& ch : upper)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    FirmCard listed;
    ASSERT_TRUE(db.GetBranchInfo(pharmacy.id, listed, upper));
    ASSERT_EQ(listed.offices.size(), 3u);
    EXPECT_EQ(listed.offices[1].guid, a);
    EXPECT_EQ(listed.offices[2].guid, b);

    // BranchHasOfficeGuid is false both for a guid no office has and for a firm that does not
    // exist.
    EXPECT_TRUE(db.BranchHasOfficeGuid(pharmacy.id, a));
    EXPECT_FALSE(db.BranchHasOfficeGuid(pharmacy.id, "{nothing}"));
    EXPECT_FALSE(db.BranchHasOfficeGuid(999999, a));
}

TEST_F(CityTest, MissingFirmLeavesTheCardAlone)
{
    FirmCard card;
    card.name = "как было";
    // An unknown firm makes GetBranchInfo return false and leaves the card untouched, its name and
    // its empty offices alike.
    EXPECT_FALSE(db.GetBranchInfo(999999, card, ""));
    EXPECT_EQ(card.name, "как было");
    EXPECT_TRUE(card.offices.empty());
}
