// The composers byte for byte on small marker-only templates, with a fixed
// clock, and on the demo city's directory.
#include <gtest/gtest.h>

#include "core/tests/city_fixture.h"
#include "infopanel/PageComposer.h"
#include "tools/democity/Hostile.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace infopanel;

namespace
{
// Each template holds little more than its markers between short tags, so the tests can predict
// composed pages byte for byte and can see which markers a composer fills and which it leaves in
// place.
InfoPanelTemplateMap MarkerTemplates()
{
    InfoPanelTemplateMap t;
    // The card insert point and the image, day and count markers of the list page are separated by
    // '|', so each filled value can be read off in the expected strings.
    t["main"] = "<M><!--FIRM_CARD_INSERT_POINT-->|<!--INFO_PANEL_IMG_PATH-->|<!--CUR_DAY_OF_WEEK-->|<!--"
                "CARDS_NUM--></M>";
    t["firm_card"] =
        "[<!--TOOLBAR-->:<!--TOOLBAR_WIDTH-->:<!--FIRM_NAME-->:<!--FIRM_BANNER-->:<!--OBJECT_ID-->:"
        "<!--ADDRESS_FILTER-->]";
    // The object id also appears inside the button's id, which the note test uses to show that
    // only the class changes.
    t["toolbar"] = "<T class=\"but but_info\" id=\"but_info_<!--OBJECT_ID-->\">";
    t["toolbar_fav"] = "<F>";
    t["toolbar_extern"] = "<E>";
    t["firm_banner"] = "<B <!--BANNER_PATH-->>";
    // The offices span keeps its own object id and insert point, and the show-all link marker
    // follows it, so the filtered-card tests can count offices and look for the link.
    t["firm_card_expanded"] = "{<!--TOOLBAR-->:<!--FIRM_NAME-->:<!--FIRM_BANNER-->:<!--INFO-->:<!--ARTICLE_"
                              "BUTTON-->:<!--USER_INFO-->:"
                              "<!--KEYWORDS-->:<!--RUBRICS-->:<!--CONTACTS-->:<!--SERVICES-->:<span "
                              "id=\"offices_<!--OBJECT_ID-->\"><!--OFFICE_INSERT_POINT--></span>"
                              "<!--SHOW_ALL_OFFICES_LINK-->:<!--OBJECT_ID-->}";
    t["info"] = "<I><!--INFO--></I>";
    t["article_button"] = "<A article_id=\"<!--ARTICLE_ID-->\">";
    t["user_info"] = "<U <!--OBJECT_ID-->><!--INFO--></U>";
    t["keywords"] = "<K><!--KEYWORD_INSERT_POINT--></K>";
    t["keyword_first"] = "k1=<!--KEYWORD-->;";
    t["keyword_next"] = "kn=<!--KEYWORD-->;";
    // Rubrics are split over two insert points with an expander after the second, which the rubric
    // test relies on to see where the third rubric goes.
    t["rubrics"] = "<R><!--RUBRIC_INSERT_POINT_1-->|<!--RUBRIC_INSERT_POINT_2--><!--RUBRICS_EXPANDER--></R>";
    t["rubrics_expander"] = "+more";
    t["rubric_first"] = "r1=<!--NAME-->#<!--RUBRIC_ID-->;";
    t["rubric_next"] = "rn=<!--NAME-->#<!--RUBRIC_ID-->;";
    t["contacts"] =
        "<C><!--PHONES--><!--FAXES--><!--SITES--><!--EMAILS--><!--WORKTIME--><!--LINK_TARVIX--></C>";
    t["link_tarvix"] = "LINK";
    t["phones"] = "P[<!--PHONE_INSERT_POINT-->]";
    t["faxes"] = "X[<!--PHONE_INSERT_POINT-->]";
    t["phone_first"] = "1:<!--TEXT--><!--INFO-->;";
    t["phone_next"] = "n:<!--TEXT--><!--INFO-->;";
    t["sites"] = "S[<!--SITE_INSERT_POINT-->]";
    t["site"] = "<!--URL-->|<!--NAME-->|<!--SITE_INFO-->;";
    t["emails"] = "@[<!--EMAIL_INSERT_POINT-->]";
    t["email"] = "<!--EMAIL-->;";
    // The table has rows only for days 1, 3 and 7, so only those rows can be marked today or a day
    // off in the worktime tests.
    t["worktime"] = "W(<!--WORKTIME_CURRENT-->)"
                    "1<!--WORKTIME_1-->/<!--DAYOFF_MARKER_1-->/<!--ACTUALITY_MARKER_1-->;"
                    "3<!--WORKTIME_3-->/<!--DAYOFF_MARKER_3-->/<!--ACTUALITY_MARKER_3-->;"
                    "7<!--WORKTIME_7-->/<!--DAYOFF_MARKER_7-->/<!--ACTUALITY_MARKER_7-->";
    t["services"] = "<SV><!--SERVICE_INSERT_POS--></SV>";
    // The onclick attribute is the part the firm-level service output drops, leaving "<h >".
    t["service"] = "<div class=\"serv\"><h onclick=\"openService(this)\"><!--NAME--></h><!--INFO-->"
                   "<!--CONTACTS--><!--WORKTIME--><!--SERVICE_AREA--></div>";
    t["service_area"] = "area<!--OBJECT_ID-->";
    t["office"] =
        "<O><!--OFFICE_NAME-->|<!--ADDRESS-->|<!--ADDRESS_GUID-->|<!--OFFICE_ROOM-->|<!--OFFICE_INFO-->|"
        "<!--CONTACTS-->|<!--RUBRICS-->|<!--SERVICES-->|<!--WORKTIME-->|"
        "<!--OFFICE_ACTIVITY_INDICATOR--></O>";
    t["office_name"] = "n=<!--NAME-->";
    t["office_room"] = "r=<!--ROOM-->";
    t["office_info"] = "i=<!--INFO-->";
    t["office_activity_indicator"] = "<!--ACTIVITY_STATUS-->:<!--ACTIVITY-->";
    t["show_all_offices"] = "<div id=\"show_all_offices_link_<!--OBJECT_ID-->\">all<!--NUM_OFFICES--></div>";
    t["not_found"] = "NF<!--MESSAGE-->";
    t["no_firms"] = "NO<!--ADDRESS-->";
    t["bus_main"] =
        "<!--ROUTE_TYPE_ICO-->|<!--BACK_ROUTE_LINK-->|<!--ROUTE_NAME_PREFIX--><!--ROUTE_NUMBER-->|"
        "F[<!--FORWARD_STOP_INSERT_POINT-->]B[<!--BACKWARD_STOP_INSERT_POINT-->]"
        "<!--FIRST_STOP_NAME-->-<!--LAST_STOP_NAME-->|<!--INFO_PANEL_IMG_PATH-->";
    t["bus_back_route_link"] = "back:<!--ROUTE_GUID-->";
    t["stop_in_list"] = "<!--NAME-->;";
    t["stops_main"] = "<SM><!--STOP_INSERT_POINT--></SM>";
    t["stop"] = "<S <!--STOP_TYPE_ICO-->><!--STOP_NAME-->:<!--ROUTE_INSERT_POINT--></S>";
    t["bus_in_list"] = "<!--ROUTE_TYPE--> <!--ROUTE_NAME_PREFIX--><!--ROUTE_NAME-->;";
    return t;
}

// Wednesday 13:30 (tm_wday 3).
std::tm At(int wday, int hour, int minute)
{
    // Only the weekday, hour and minute are set; all other fields stay zero.
    std::tm tm{};
    tm.tm_wday = wday;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return tm;
}

// Sets only the branch id and the name; every other card field keeps its default.
FirmCard Firm(int id, std::string name)
{
    FirmCard f;
    f.idBranch = id;
    f.name = std::move(name);
    return f;
}

// Builds a PageComposer over the marker templates, with no database, whose clock and page size
// read fixture fields a test can change between calls.
class Composer : public ::testing::Test
{
protected:
    // templates is declared before composer and so is built first, before the composer receives
    // it. The lambdas read now and pageSize only when called, so those fields may be declared
    // after composer.
    Composer() : composer(templates, nullptr, "/opt/tarvix")
    {
        // The clock returns whatever now holds at the moment of the call, so a test reassigns now
        // before each composition.
        composer.SetClock([this] { return now; });
        composer.SetPageSize([this] { return pageSize; });
    }
    InfoPanelTemplateMap templates = MarkerTemplates();
    PageComposer composer;
    std::tm now = At(3, 13, 30);
    int pageSize = 10;
};

// Firm ids run 1..n with names "F1".."Fn", so cards can be counted by their class.
std::vector<FirmCard> Firms(int n)
{
    std::vector<FirmCard> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(Firm(i, "F" + std::to_string(i)));
    return v;
}

// The pieces of a script or handler payload that exist only where it entered
// a page unescaped (escaped, its quotes and brackets are references).
const char* const kRunnable[] = {"<img src=x",     "<script>document",  "onerror=\"",
                                 "onmouseover=\"", "href=\"javascript", "<a href=\"javascript"};

// Each runnable piece can appear only in unescaped markup, so finding none of them shows that the
// payload entered the page only as text or as tags with their attributes stripped.
void ExpectInert(const std::string& page, const std::string& where)
{
    for (const char* piece : kRunnable)
        EXPECT_EQ(page.find(piece), std::string::npos) << where << ": " << piece << " in " << page;
}

// The search moves on by one character after each hit, so overlapping hits are counted too.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}
} // namespace

// One firm whose name holds HTML characters checks the whole list page. The card is wrapped in a
// div carrying id, type and filter; the name is escaped; and the fixed clock's tm_wday 3 shows as
// day 4. The count is 1, the page is framed by PAGE_0 markers, and PAGES_1 follows.
TEST_F(Composer, ListPageIsExactForOneFirm)
{
    std::vector<FirmCard> firms{Firm(7, "Аптека <№1> & Ко")};
    firms[0].bannerFile = "/b/7.png";
    const std::string expected =
        "<!--PAGE_0_START--><M><div id=\"firm_card_7\" class=\"firm\" object_type=\"card_top_collapsed\" "
        "object_id=\"7\" address_filter=\"{g}\">\n"
        "[<T class=\"but but_info\" id=\"but_info_7\">:95:Аптека &lt;№1&gt; &amp; Ко:<B /b/7.png>:7:{g}]"
        "</div><!--firm-->\n"
        "<!--FIRM_CARD_INSERT_POINT-->|/opt/tarvix/InfoPanelImages|4|1</M><!--PAGE_0_END--><!--PAGES_1-->";
    // The vector and deque builders must give the same text.
    EXPECT_EQ(composer.BuildFirmListPage(firms, kListSearch, "{g}"), expected);
    std::deque<FirmCard> deque(firms.begin(), firms.end());
    std::string fromDeque;
    composer.BuildFirmListPageFromDeque(deque, kListSearch, "{g}", fromDeque);
    EXPECT_EQ(fromDeque, expected);
}

// Each case gives a list size, a page size, the expected page count and the cards on the last
// page. Example: 25 firms at 10 per page give pages of 10, 10 and 5.
TEST_F(Composer, PagesFollowListAndPageSize)
{
    struct Case
    {
        int firms, perPage, pages, lastPageCards;
    };
    // A page size of 0 or -4 gives the same 3 pages as 10 per page, and an empty list still yields
    // one page.
    const Case cases[] = {{0, 10, 1, 0}, {1, 10, 1, 1},  {20, 10, 2, 10}, {25, 10, 3, 5},
                          {25, 0, 3, 5}, {25, -4, 3, 5}, {5, 1, 5, 1},    {50, 50, 1, 50}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.firms) + " firms, " + std::to_string(c.perPage) + " per page");
        pageSize = c.perPage;
        const std::string text = composer.BuildFirmListPage(Firms(c.firms), kListSearch, "");
        EXPECT_EQ(Count(text, "_START-->"), c.pages);
        // Every page carries the total page count, so the marker "<!--PAGES_3-->" appears 3 times
        // for 25 firms at 10 per page.
        EXPECT_EQ(Count(text, "<!--PAGES_" + std::to_string(c.pages) + "-->"), c.pages);
        EXPECT_EQ(Count(text, "class=\"firm\""), c.firms);
        const std::string last = "<!--PAGE_" + std::to_string(c.pages - 1) + "_START-->";
        const std::string lastBlock = text.substr(text.find(last));
        EXPECT_EQ(Count(lastBlock, "class=\"firm\""), c.lastPageCards);
        // The main template of every page gets the whole list's count, not that page's count: 25
        // on each of the 3 pages.
        EXPECT_EQ(Count(text, "|" + std::to_string(c.firms) + "</M>"), c.pages); // cards number
    }
}

// The card filter joins a card's office guids in sorted order, falls back to the list filter when
// the card has none, and falls back to "0" when both are empty.
TEST_F(Composer, CardFilterToolbarAndNote)
{
    FirmCard withGuids = Firm(1, "A");
    withGuids.officeGuids = {"{b}", "{a}"};
    EXPECT_EQ(PageComposer::CardFilter(withGuids, "{list}"), "{a},{b}");
    EXPECT_EQ(PageComposer::CardFilter(Firm(2, "B"), "{list}"), "{list}");
    EXPECT_EQ(PageComposer::CardFilter(Firm(2, "B"), ""), "0");

    struct Case
    {
        int mode;
        const char* toolbar;
    };
    // Modes 0 to 2 give the main toolbar at width 95, 4 the favourites toolbar at 115, and 100 the
    // extern one at 95. Mode 3 fills neither marker.
    const Case modes[] = {{0, "<T class=\"but but_info\" id=\"but_info_3\">:95"},
                          {1, "<T class=\"but but_info\" id=\"but_info_3\">:95"},
                          {2, "<T class=\"but but_info\" id=\"but_info_3\">:95"},
                          {4, "<F>:115"},
                          {100, "<E>:95"},
                          {3, "<!--TOOLBAR-->:<!--TOOLBAR_WIDTH-->"}};
    for (const Case& c : modes)
    {
        const std::string card =
            composer.BuildCollapsedFirmCard(Firm(3, "C"), "", PageComposer::ToolbarKind(c.mode));
        // An empty bannerFile leaves the banner marker in place, and an empty list filter writes
        // "0" into the card.
        EXPECT_EQ(card, std::string("[") + c.toolbar + ":C:<!--FIRM_BANNER-->:3:0]") << "mode " << c.mode;
    }
    // A note marks the button's class active and leaves its id alone.
    FirmCard noted = Firm(3, "C");
    noted.userNote = "x";
    EXPECT_EQ(composer.BuildCollapsedFirmCard(noted, "", "main"),
              "[<T class=\"but but_info but_info_act\" id=\"but_info_3\">:95:C:<!--FIRM_BANNER-->:3:0]");
}

// The intervals are day, start minute, end minute and kind: 540 to 1080 is 9:00 to 18:00, 780 to
// 840 is lunch, and kind 3 from 0 to 1440 is a whole day off.
TEST_F(Composer, ActivityStatusFollowsTheClock)
{
    // Wednesday (3): work 9:00-18:00 with lunch 13:00-14:00; Thursday a day off.
    const std::vector<WorkInterval> week = {{3, 540, 1080, 1}, {3, 780, 840, 2}, {4, 0, 1440, 3}};
    struct Case
    {
        int wday, hour, minute, status;
    };
    // 18:00 is still open, so the end minute counts as inside. Thursday's day off and Friday,
    // which has no intervals, are both closed.
    const Case cases[] = {{3, 13, 30, kLunch}, {3, 9, 0, kOpen},    {3, 18, 0, kOpen},  {3, 18, 1, kClosed},
                          {3, 8, 59, kClosed}, {4, 12, 0, kClosed}, {5, 12, 0, kClosed}};
    for (const Case& c : cases)
    {
        now = At(c.wday, c.hour, c.minute);
        EXPECT_EQ(composer.GetOfficeActivityStatus(week), c.status)
            << c.wday << " " << c.hour << ":" << c.minute;
    }
    // A day off covering the time ends the walk even after working time.
    now = At(3, 10, 0);
    // The day-off interval comes first and covers 10:00, so the status is closed even though the
    // next interval is working time.
    EXPECT_EQ(composer.GetOfficeActivityStatus({{3, 0, 1440, 3}, {3, 540, 1080, 1}}), kClosed);
}

// Day hours are keyed 1, 3 and 7 to match the template rows. The second field, set to 1, marks a
// day off.
TEST_F(Composer, WorktimeMarksTodayAndDaysOff)
{
    const std::map<int32_t, DayHours> hours = {{1, {"9-18", 0}}, {3, {"10-19", 0}}, {7, {"выходной", 1}}};
    struct Case
    {
        int wday;
        const char* expected;
    };
    // Today's row gets "act". Monday's row 1 also gets "act_left", and Sunday, tm_wday 0, marks
    // row 7 with "act_right". Friday has no entry, so the current line shows only its day name and
    // no row is marked.
    const Case cases[] = {
        {3, "W(Среда: 10-19)19-18//;310-19//act;7выходной/dayoff/"},
        {1, "W(Понедельник: 9-18)19-18//act act_left;310-19//;7выходной/dayoff/"},
        {0, "W(Воскресенье: выходной)19-18//;310-19//;7выходной/dayoff/act act_right"},
        {5, "W(Пятница: )19-18//;310-19//;7выходной/dayoff/"},
    };
    for (const Case& c : cases)
    {
        now = At(c.wday, 12, 0);
        EXPECT_EQ(composer.BuildWorktimeHtml(hours), c.expected);
    }
    // With no hours at all, the whole table is left out.
    EXPECT_EQ(composer.BuildWorktimeHtml({}), "");
}

// Each builder is checked on its own, to show which markers it fills, which it leaves and where
// its insert points stay.
TEST_F(Composer, ContactsServicesRubricsKeywordsAndOffice)
{
    const std::vector<CTextPair> phones = {{"111", ""}, {"222", "касса"}};
    const std::vector<CTextPair> faxes = {{"333", ""}};
    const std::vector<WebAddress> sites = {{"a.ru", "", ""}, {"http://b.ru", "Б", "главный"}};
    const std::vector<CTextPair> emails = {{"x@y.ru", ""}};
    // Items go before their insert points, which remain. The first phone keeps its empty info
    // marker, and the second shows its info in brackets. A site without a name shows its URL, and
    // site info is wrapped in gray. The empty hours remove the worktime marker, and true fills the
    // link.
    EXPECT_EQ(composer.BuildContactsHtml(phones, faxes, sites, emails, {}, true),
              "<C>P[1:111<!--INFO-->;n:222 (касса);<!--PHONE_INSERT_POINT-->]X[1:333<!--INFO-->;"
              "<!--PHONE_INSERT_POINT-->]S[a.ru|a.ru|;http://b.ru|Б|<font color=gray>(главный)</font>;"
              "<!--SITE_INSERT_POINT-->]@[x@y.ru;<!--EMAIL_INSERT_POINT-->]LINK</C>");
    // With no items, the section markers are left in place; with false, the link marker stays.
    EXPECT_EQ(composer.BuildContactsHtml({}, {}, {}, {}, {}, false),
              "<C><!--PHONES--><!--FAXES--><!--SITES--><!--EMAILS--><!--LINK_TARVIX--></C>");

    ServiceRecord main, other;
    main.isOfficeContact = 1;
    main.name = "main";
    other.idService = 12;
    other.name = "Доставка";
    other.hasArea = true;
    // The office-contact service is dropped at firm level. The other service is shown open without
    // its onclick, and its area gets the service id 12.
    const std::string firmLevel = composer.BuildServicesHtml({main, other}, true);
    EXPECT_NE(firmLevel.find("<div class=\"serv open serv_firm\"><h >Доставка</h>"), std::string::npos);
    EXPECT_NE(firmLevel.find("area12"), std::string::npos);
    EXPECT_EQ(firmLevel.find("main"), std::string::npos);
    // At office level the header keeps its onclick.
    const std::string officeLevel = composer.BuildServicesHtml({other}, false);
    EXPECT_NE(officeLevel.find("<div class=\"serv\"><h onclick=\"openService(this)\">"), std::string::npos);
    // A list holding only the office-contact service gives no services block at all.
    EXPECT_EQ(composer.BuildServicesHtml({main}, true), "");

    std::vector<RubricRecord> rubrics(3);
    for (int i = 0; i < 3; ++i)
    {
        rubrics[size_t(i)].idr = 10 + i;
        rubrics[size_t(i)].name = "R" + std::to_string(i);
    }
    // The first two rubrics go before insert point 1 and the third before insert point 2, which
    // also fills the expander.
    EXPECT_EQ(
        composer.BuildRubricsHtml(rubrics),
        "<R>r1=R0#10;rn=R1#11;<!--RUBRIC_INSERT_POINT_1-->|rn=R2#12;<!--RUBRIC_INSERT_POINT_2-->+more</R>");
    rubrics.pop_back();
    // With two rubrics, the second part stays empty and the expander marker is not filled.
    EXPECT_EQ(composer.BuildRubricsHtml(rubrics), "<R>r1=R0#10;rn=R1#11;<!--RUBRIC_INSERT_POINT_1-->|<!--"
                                                  "RUBRIC_INSERT_POINT_2--><!--RUBRICS_EXPANDER--></R>");
    // Keywords are escaped: "b<" shows as "b&lt;".
    EXPECT_EQ(composer.BuildKeywordsHtml({"a", "b<"}), "<K>k1=a;kn=b&lt;;<!--KEYWORD_INSERT_POINT--></K>");

    OfficeRecord office;
    office.name = "Склад";
    office.addressText = "Ленина, 1";
    office.guid = "{g1}";
    office.dayHours = {{3, {"9-18", 0}}};
    office.workIntervals = {{3, 540, 1080, 1}, {3, 780, 840, 2}};
    now = At(3, 13, 30);
    // At Wednesday 13:30, the worktime table appears both inside the contacts and in the office's
    // own marker, and the indicator reads lunch. Empty room and info leave their markers.
    EXPECT_EQ(
        composer.BuildOfficeHtml(office),
        "<O>n=Склад|Ленина, 1|{g1}|<!--OFFICE_ROOM-->|<!--OFFICE_INFO-->|<C><!--PHONES--><!--FAXES-->"
        "<!--SITES--><!--EMAILS-->W(Среда: 9-18)1//;39-18//act;7//<!--LINK_TARVIX--></C>|<!--RUBRICS-->|"
        "<!--SERVICES-->|W(Среда: 9-18)1//;39-18//act;7//|status_close:обед</O>");
    // Without working time neither the table nor the indicator is put in.
    office.dayHours.clear();
    // Without day hours, the worktime and indicator markers stay unfilled, side by side.
    const std::string bare = composer.BuildOfficeHtml(office);
    EXPECT_NE(bare.find("<!--WORKTIME-->|<!--OFFICE_ACTIVITY_INDICATOR-->"), std::string::npos);
}

TEST_F(Composer, SpecialPagesEscapeTypedTexts)
{
    // The typed text is escaped and put in «», then inserted before the card insert point. Only
    // the image path of the main template is filled; the day and count markers stay.
    EXPECT_EQ(composer.BuildNotFoundPage("<b>кафе</b>", ""),
              "<M>NF«&lt;b&gt;кафе&lt;/b&gt;»<!--FIRM_CARD_INSERT_POINT-->|/opt/tarvix/InfoPanelImages|"
              "<!--CUR_DAY_OF_WEEK-->|<!--CARDS_NUM--></M>");
    // A second, non-empty text is added after a comma, in its own «».
    EXPECT_NE(composer.BuildNotFoundPage("кафе", "центр").find("NF«кафе», «центр»"), std::string::npos);
    EXPECT_NE(composer.BuildNoFirmsPage("Ленина, 1").find("NO«Ленина, 1»<!--FIRM_CARD_INSERT_POINT-->"),
              std::string::npos);
}

// Every field of the card's parts, hostile: the escaped ones show the payload
// as text, the ones that carry HTML keep their formatting and lose the rest.
TEST_F(Composer, HostileValuesInEveryCardFieldStayInert)
{
    // The payload mixes harmless formatting with an image carrying an error handler, a script, and
    // a link whose href and mouse-over run script.
    const std::string evil =
        "<b>ж</b><img src=x onerror=\"document.title='x'\"><script>document.title='x'</script>"
        "<a href=\"javascript:document.title='x'\" onmouseover=\"document.title='x'\">a</a>";
    const std::vector<CTextPair> pairs = {{evil, evil}};
    const std::vector<WebAddress> sites = {{evil, evil, evil}, {"http://ok.ru", "", evil}};
    const std::map<int32_t, DayHours> hours = {{3, {evil, 0}}, {7, {evil, 1}}};
    ServiceRecord service;
    service.name = service.description = evil;
    service.phones = service.faxes = service.emails = pairs;
    service.sites = sites;
    service.dayHours = hours;
    OfficeRecord office;
    office.name = office.room = office.info = office.addressText = office.guid = evil;
    office.phones = pairs;
    office.services = {service};
    office.rubrics = {RubricRecord()};
    office.rubrics[0].name = evil;
    office.dayHours = hours;
    FirmCard firm = Firm(5, evil);
    firm.bannerFile = evil;
    firm.officeGuids = {evil};
    StopBrief stop;
    stop.goid = stop.name = evil;
    RouteInfo route;
    route.goid = route.name = route.typeName = evil;
    route.forwardStops = route.backwardStops = {stop, stop};
    RouteBrief brief;
    brief.goid = brief.name = brief.typeName = evil;
    StopInfo stopInfo;
    stopInfo.goid = stopInfo.name = evil;
    stopInfo.type = 29;
    stopInfo.routes = {brief};
    // Every marker of the transport and search error pages.
    templates["bus_main"] += "<!--ROUTE_TYPE_NAME-->|<!--FIRST_STOP_ID-->|<!--LAST_STOP_ID-->";
    templates["stop_in_list"] = "<!--OBJECT_ID-->:" + templates["stop_in_list"];
    templates["bus_in_list"] = "<!--OBJECT_ID-->:" + templates["bus_in_list"];
    templates["search_error"] = "SE<!--ERROR-->:<!--MESSAGE-->";
    // The same compositions run once with the marker templates and once with the shipped ones, so
    // the outputs can be checked against both.
    const auto compose = [&](const PageComposer& c) -> std::vector<std::pair<const char*, std::string>>
    {
        return {
            {"contacts", c.BuildContactsHtml(pairs, pairs, sites, pairs, hours, true)},
            {"services", c.BuildServicesHtml({service}, true) + c.BuildServicesHtml({service}, false)},
            {"office", c.BuildOfficeHtml(office)},
            {"rubrics", c.BuildRubricsHtml(office.rubrics)},
            {"keywords", c.BuildKeywordsHtml({evil, evil})},
            {"worktime", c.BuildWorktimeHtml(hours)},
            {"note", c.BuildUserInfoBlock(5, evil)},
            {"list", c.BuildFirmListPage({firm}, kListSearch, evil)},
            {"not found", c.BuildNotFoundPage(evil, evil)},
            {"no firms", c.BuildNoFirmsPage(evil)},
            {"search error", c.BuildSearchErrorPage(evil, evil, evil)},
            {"route", c.RoutePage(route)},
            {"stop", c.StopPage({stopInfo})},
        };
    };
    const std::vector<std::pair<const char*, std::string>> parts = compose(composer);
    // The shipped templates put the same fields into attributes and scripts' neighbours.
    InfoPanelTemplateMap shipped;
    // The shipped templates are read from the source tree named by the environment variable.
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/", shipped);
    PageComposer real(shipped, nullptr, "/opt/tarvix");
    // With the shipped templates only inertness is checked, because their exact text is not known
    // here.
    for (const auto& [what, page] : compose(real))
        ExpectInert(page, std::string("shipped ") + what);
    for (const auto& [what, page] : parts)
    {
        ExpectInert(page, what);
        // Every marker-template part must also show the escaped image tag, which proves that the
        // payload reached the page as text.
        EXPECT_NE(page.find("&lt;img src=x onerror=&quot;"), std::string::npos) << what << ": " << page;
    }
    // Fields that carry HTML keep their formatting; the plain ones show it as text.
    EXPECT_NE(parts[0].second.find(" (<b>ж</b><a>a</a>)"), std::string::npos) << parts[0].second;
    // Site info keeps the <b> and <a> tags inside its gray brackets, with the attributes removed.
    EXPECT_NE(parts[0].second.find("<font color=gray>(<b>ж</b><a>a</a>)</font>"), std::string::npos);
    EXPECT_NE(parts[1].second.find("<b>ж</b><a>a</a>"), std::string::npos);
    EXPECT_NE(parts[2].second.find("i=<b>ж</b><a>a</a>"), std::string::npos);
    // The office's info keeps formatting while its name is fully escaped.
    EXPECT_NE(parts[2].second.find("n=&lt;b&gt;ж&lt;/b&gt;&lt;img"), std::string::npos);
}

// ---- on the demo city ----

class ComposerOnCity : public CityTest
{
protected:
    // The base setup opens the demo city first; only then is the database handed to the composer.
    void SetUp() override
    {
        CityTest::SetUp();
        composer.SetDb(&db);
        // The clock is fixed at Wednesday noon for every test on the city.
        composer.SetClock([] { return At(3, 12, 0); });
    }
    InfoPanelTemplateMap templates = MarkerTemplates();
    // Declared after templates, so the map it receives already exists.
    PageComposer composer{templates, nullptr, "/opt/tarvix"};
};

// Every firm of the demo city is expanded with a banner and mode "fav", then its parts are checked
// against the firm's own data.
TEST_F(ComposerOnCity, ExpandedCardOfEveryFirmHoldsItsParts)
{
    int withOffices = 0, withArticle = 0;
    for (const democity::Firm& f : fixture::City().firms)
    {
        FirmCard full;
        ASSERT_TRUE(db.GetBranchInfo(f.id, full, ""));
        const std::string card = composer.BuildExpandedFirmCard(f.id, "", "/b.png", "fav");
        // The card must begin with the favourites toolbar.
        ASSERT_EQ(card.rfind("{<F>:", 0), 0u) << f.id;
        EXPECT_NE(card.find("<B /b.png>"), std::string::npos);
        EXPECT_EQ(card.find("<!--OBJECT_ID-->"), std::string::npos);
        // Without an address filter, the show-all-offices marker stays unfilled.
        EXPECT_NE(card.find("<!--SHOW_ALL_OFFICES_LINK-->"), std::string::npos); // no filter, no link
        int offices = 0;
        for (const OfficeRecord& o : full.offices)
            offices += o.isMain != 1;
        // The main office, isMain 1, is not among the listed offices, so only the others are
        // counted.
        EXPECT_EQ(Count(card, "<O>"), offices);
        withOffices += offices > 0;
        if (full.idArticle != -1)
        {
            ++withArticle;
            EXPECT_NE(card.find("article_id=\"" + std::to_string(full.idArticle) + "\""), std::string::npos);
        }
        if (!full.info.empty())
        {
            EXPECT_NE(card.find("<I>" + full.info + "</I>"), std::string::npos);
        }
    }
    // Both totals must be positive, so the city really exercises offices and articles.
    EXPECT_GT(withOffices, 0);
    EXPECT_GT(withArticle, 0);
    // A firm the directory does not hold gives an empty card with its id.
    EXPECT_EQ(composer.BuildExpandedFirmCard(999999, "", "", "x"),
              "{<!--TOOLBAR-->::<!--FIRM_BANNER-->:<!--INFO-->:<!--ARTICLE_BUTTON-->:<!--USER_INFO-->:<!--"
              "KEYWORDS-->:"
              "<R><!--RUBRIC_INSERT_POINT_1-->|<!--RUBRIC_INSERT_POINT_2--><!--RUBRICS_EXPANDER--></"
              "R>:<C><!--PHONES-->"
              "<!--FAXES--><!--SITES--><!--EMAILS-->LINK</C>:<!--SERVICES-->:<span id=\"offices_999999\">"
              "<!--OFFICE_INSERT_POINT--></span><!--SHOW_ALL_OFFICES_LINK-->:999999}");
}

// Takes the first firm with at least three offices and filters its card to the house of its second
// office.
TEST_F(ComposerOnCity, FilteredCardOffersAllOffices)
{
    // A firm with several offices, filtered to the address of one of them.
    for (const democity::Firm& f : fixture::City().firms)
    {
        if (f.offices.size() < 3)
            continue;
        const democity::Office& o = f.offices[1];
        const std::string guid = fixture::HouseOf(o.idAddress).guid;
        const std::string card = composer.BuildExpandedFirmCard(f.id, guid, "", "main");
        // Under the filter, only that one office is shown.
        EXPECT_EQ(Count(card, "<O>"), 1) << f.id;
        FirmCard full;
        db.GetBranchInfo(f.id, full, "");
        // The link text carries the firm's full office count from the database.
        EXPECT_NE(card.find("all (" + std::to_string(full.numOffices) + ")"), std::string::npos) << card;
        const std::string all = composer.BuildAllOfficesHtml(f.id);
        // The all-offices block puts "\r\n" before each office and lists one fewer than the firm's
        // offices.
        EXPECT_EQ(Count(all, "\r\n<O>"), int(f.offices.size()) - 1);
        // Without a filter, the card offers no such link.
        EXPECT_EQ(composer.BuildExpandedFirmCard(f.id, "", "", "main").find("all ("), std::string::npos);
        return;
    }
    // Fails if the city has no firm with three offices, so the test cannot pass without checking
    // anything.
    FAIL() << "the demo city has no firm with three offices";
}

TEST_F(ComposerOnCity, QueriesCountAndFilterTheirCards)
{
    const democity::Firm& firm = fixture::City().firms.front();
    int count = -1;
    // A firm looked up by id counts as one result, and its card gets the filter "0".
    std::string page = composer.FirmByIdPage(firm.id, &count, "").Text();
    EXPECT_EQ(count, 1);
    EXPECT_NE(page.find("object_id=\"" + std::to_string(firm.id) + "\" address_filter=\"0\""),
              std::string::npos);
    // Firms at an address carry the address, network providers at it do not.
    for (const democity::Office& o : firm.offices)
    {
        if (!o.idAddress)
            continue;
        const std::string guid = fixture::HouseOf(o.idAddress).guid;
        // At an address, the house guid becomes each card's filter.
        page = composer.FirmsAtAddressPage(guid, &count);
        EXPECT_GT(count, 0);
        EXPECT_NE(page.find("address_filter=\"" + guid + "\""), std::string::npos);
        std::string street;
        int streetCount = -1;
        composer.FirmsOnStreetPage(guid, street, &streetCount);
        // The street includes the house, so the street count is never below the address count.
        EXPECT_GE(streetCount, count);
        break;
    }
    // An empty office list gives a count of 0 but still a one-page list.
    page = composer.FirmByIdPageWithOffices(firm.id, &count, {}).Text();
    EXPECT_EQ(count, 0);
    EXPECT_NE(page.find("<!--PAGES_1-->"), std::string::npos);
    // Name search first, descriptions only when names find nothing.
    page = composer.TextSearchPage(firm.name, &count, {}, "").Text();
    EXPECT_GT(count, 0);
    page = composer.TextSearchPage("zzzzqqq", &count, {}, "").Text();
    EXPECT_EQ(count, 0);
}

// For every route, the page must fill the number, show the prefix, back link and forward stops as
// expected, and carry the image path.
TEST_F(ComposerOnCity, RouteAndStopPages)
{
    for (const democity::Route& r : fixture::City().routes)
    {
        const std::string page = composer.BuildRoutePage(r.goid);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(page.find("<!--ROUTE_NUMBER-->"), std::string::npos);
        const bool metro = r.type == 3;
        // Metro routes, type 3, show the name without the "№" prefix.
        EXPECT_NE(page.find(std::string("|") + (metro ? "" : "№") + r.name + "|"), std::string::npos);
        EXPECT_EQ(page.find("back:") != std::string::npos, !r.backwardStops.empty());
        // Each forward stop ends in ';', so counting ';' before "]B[" gives the number of forward
        // stops.
        EXPECT_EQ(Count(page.substr(0, page.find("]B[")), ";"), int(r.forwardStops.size()));
        EXPECT_NE(page.find("|/opt/tarvix/InfoPanelImages"), std::string::npos);
    }
    // Both unknown route guids give an empty page.
    EXPECT_EQ(composer.BuildRoutePage("{12345"), "");
    EXPECT_EQ(composer.BuildRoutePage("{123456"), ""); // looked up, no such route

    const democity::Stop& stop = fixture::City().stops.front();
    const std::string byId = composer.BuildStopPageById(stop.id);
    EXPECT_NE(byId.find(stop.name + ":"), std::string::npos);
    EXPECT_EQ(Count(byId, "<S "), 1);
    EXPECT_NE(composer.BuildStopPageByGuid(stop.goid).find(stop.name + ":"), std::string::npos);
    // An unknown stop id leaves only the stops template with its insert point.
    EXPECT_EQ(composer.BuildStopPageById(-5), "<SM><!--STOP_INSERT_POINT--></SM>");
}

// Checks the separate card window's page, inserting cards into an existing page, and the
// plain-text copy of a card.
TEST_F(ComposerOnCity, CardWindowPagesAndClipboardText)
{
    const democity::Firm& a = fixture::City().firms[0];
    const democity::Firm& b = fixture::City().firms[1];
    std::string page = composer.BuildExternFirmPage(a.id);
    // The window card uses the extern toolbar at width 95.
    EXPECT_NE(page.find("[<E>:95:"), std::string::npos);
    page = "<html><!--FIRM_CARD_INSERT_POINT--></html>";
    page = composer.InsertExternFirmCard(page, b.id);
    // Inserting into a page without a doctype puts the XHTML doctype at its start.
    EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"", 0), 0u);
    EXPECT_NE(page.find("object_id=\"" + std::to_string(b.id) + "\" address_filter=\"0\""),
              std::string::npos);
    // A second insertion adds no second doctype, and the cards keep their insertion order.
    const std::string twice = composer.InsertExternFirmCard(page, a.id);
    EXPECT_EQ(Count(twice, "<!DOCTYPE"), 1);
    EXPECT_LT(twice.find("firm_card_" + std::to_string(b.id)),
              twice.find("firm_card_" + std::to_string(a.id)));
    // An unknown firm leaves the page exactly as it was.
    EXPECT_EQ(composer.InsertExternFirmCard(page, 999999), page);

    FirmCard full;
    db.GetBranchInfo(a.id, full, "");
    const std::string text = composer.BuildFirmCardText(a.id, "");
    // The text starts with the firm's name and ends with a CRLF, and it has a phone line only when
    // the firm has phones.
    EXPECT_EQ(text.rfind(full.name + "\r\n", 0), 0u);
    EXPECT_EQ(text.find("Тел. ") != std::string::npos, !full.phones.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// A list page joined once, with the day and the count filled in page by page,
// is the page appended page by page and filled in whole: on every list of the
// demo city, with the markers in the page or in the cards, the shipped
// templates, and pages of one card to all cards in one.
TEST_F(ComposerOnCity, ListPagesJoinedOnceAreThePagesAppended)
{
    // This variant puts the day and count markers into each card rather than the page, so both
    // placements get compared.
    InfoPanelTemplateMap inCards = MarkerTemplates();
    inCards["main"] = "<M><!--FIRM_CARD_INSERT_POINT--></M>";
    inCards["firm_card"] = "[<!--FIRM_NAME-->:<!--CUR_DAY_OF_WEEK-->:<!--CARDS_NUM-->:<!--OBJECT_ID-->]";
    InfoPanelTemplateMap shipped;
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/", shipped);
    // Fails early if the shipped templates could not be read, since every comparison would then be
    // between empty pages.
    ASSERT_FALSE(Template(shipped, "main").empty());
    // A note on the first firm makes its card differ from the others.
    ASSERT_TRUE(db.SetUserFirmInfo(fixture::City().firms.front().id, "заметка"));

    // The flag is static and shared by every composer, so its value is saved here and put back at
    // the end.
    const bool saved = PageComposer::listPagesOnceEnabled;
    size_t compared = 0, multiPage = 0;
    // 3 template sets times 4 page sizes, each run over every list below; 1 per page forces many
    // pages, 1000 forces one.
    for (const InfoPanelTemplateMap* t : {&templates, &inCards, &shipped})
        for (int perPage : {1, 3, 10, 1000})
        {
            PageComposer pages(*t, &db, "/opt/tarvix");
            pages.SetClock([] { return At(5, 9, 0); });
            pages.SetPageSize([perPage] { return perPage; });
            std::vector<std::pair<std::string, std::function<std::string()>>> lists = {
                {"empty", [&] { return pages.BuildFirmListPage({}, kListSearch, ""); }},
                {"keyword", [&] { return pages.KeywordFirmsPage("выпечка", nullptr).Text(); }},
            };
            for (const char* text : {"кафе", "а", "ромашка", "zzzz"})
                lists.emplace_back(text,
                                   [&, text] { return pages.TextSearchPage(text, nullptr, {}, "g").Text(); });
            for (const democity::Rubric& r : fixture::City().rubrics)
                lists.emplace_back(r.name, [&, idr = r.idr]
                                   { return pages.RubricFirmsPage(idr, nullptr, {}, "").Text(); });
            const democity::House& house =
                fixture::HouseOf(fixture::City().firms.front().offices.front().idAddress);
            lists.emplace_back("address", [&] { return pages.FirmsAtAddressPage(house.guid, nullptr); });
            lists.emplace_back("street",
                               [&]
                               {
                                   std::string page;
                                   pages.FirmsOnStreetPage(house.guid, page, nullptr);
                                   return page;
                               });
            for (const auto& [name, list] : lists)
            {
                // Each list is built with the flag off and then on; the two outputs must match
                // byte for byte.
                PageComposer::listPagesOnceEnabled = false;
                const std::string appended = list();
                PageComposer::listPagesOnceEnabled = true;
                EXPECT_EQ(list(), appended) << name << ", " << perPage << " per page";
                ++compared;
                // Counts lists long enough to have a second page, so the multi-page path is
                // covered.
                multiPage += appended.find("<!--PAGE_1_START-->") != std::string::npos;
            }
        }
    PageComposer::listPagesOnceEnabled = saved;
    // The lower bounds make sure the loops really ran over many lists, more than twenty of them
    // with several pages.
    EXPECT_GT(compared, 100u);
    EXPECT_GT(multiPage, 20u);
}

// A hostile copy of the demo city: every page the composers make of it, with
// the marker templates and the shipped ones, shows the payloads as text only;
// a firm name with a NUL keeps the text behind it.
TEST_F(ComposerOnCity, HostileCityPagesStayInert)
{
    // The demo database is copied so that the hostile edits never touch the shared fixture.
    const std::string path = fixture::TempDir() + "/hostile.db3";
    std::filesystem::copy_file(fixture::CityDbPath(), path,
                               std::filesystem::copy_options::overwrite_existing);
    std::string error;
    // MakeHostile puts payloads into the copy; its error text is shown if that fails.
    ASSERT_TRUE(democity::MakeHostile(path, error)) << error;
    CDBWrapper hostile;
    ASSERT_TRUE(hostile.Open(path, fixture::NewUserDb()));
    InfoPanelTemplateMap shipped;
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/", shipped);
    bool afterNul = false;
    for (const InfoPanelTemplateMap* t : {&templates, &shipped})
    {
        PageComposer pages(*t, &hostile, "/opt/tarvix");
        for (const democity::Firm& f : fixture::City().firms)
        {
            const std::string id = std::to_string(f.id);
            ExpectInert(pages.BuildExpandedFirmCard(f.id, "", "", "main"), "card " + id);
            ExpectInert(pages.BuildAllOfficesHtml(f.id), "offices " + id);
            const std::string list = pages.FirmByIdPage(f.id, nullptr, "").Text();
            ExpectInert(list, "list " + id);
            // Passes once any list shows the text after a NUL in a firm name, which shows that the
            // name was not cut at the NUL.
            afterNul = afterNul || list.find(std::string(1, '\0') + " после нуля") != std::string::npos;
            ExpectInert(pages.BuildExternFirmPage(f.id), "window " + id);
        }
        for (const democity::Rubric& r : fixture::City().rubrics)
            ExpectInert(pages.RubricFirmsPage(r.idr, nullptr, {}, "").Text(), r.name);
        for (const democity::Route& r : fixture::City().routes)
            ExpectInert(pages.BuildRoutePage(r.goid), r.name);
        for (const democity::Stop& s : fixture::City().stops)
            ExpectInert(pages.BuildStopPageById(s.id), s.name);
    }
    EXPECT_TRUE(afterNul);
    hostile.Close();
}

// A firm saved in a favourites folder gets the active star on every card kind; a firm that is not
// saved gets none.
TEST_F(ComposerOnCity, TheStarIsFilledForAFirmAFolderHolds)
{
    InfoPanelTemplateMap shipped;
    LoadTemplates(std::string(std::getenv("TARVIX_SOURCE_DIR")) + "/resources/InfoPanelTemplates/", shipped);
    PageComposer pages(shipped, &db, "/opt/tarvix");
    const int kept = fixture::City().firms[0].id, other = fixture::City().firms[1].id;
    int32_t folder = -1;
    // The new folder's id is written into folder, and the first firm is saved into it.
    ASSERT_TRUE(db.AddFavoritesFolder(-1, "Работа", folder));
    ASSERT_TRUE(db.AddToFavorites(kept, "", folder));
    std::vector<FirmCard> firms;
    db.GetBranchById(kept, firms);
    db.GetBranchById(other, firms);
    ASSERT_EQ(firms.size(), 2u);
    const std::string list = pages.BuildFirmListPage(firms, 0, "");
    // Only the saved firm's star is active, and it comes before the other firm's card.
    EXPECT_EQ(Count(list, "but_favorite but_favorite_act"), 1);
    EXPECT_LT(list.find("but_favorite_act"), list.find("firm_card_" + std::to_string(other)));
    for (const auto& [firm, filled] : {std::pair{kept, 1}, std::pair{other, 0}})
    {
        EXPECT_EQ(Count(pages.BuildExpandedFirmCard(firm, "", "", "main"), "but_favorite but_favorite_act"),
                  filled);
        // Index 0 holds the saved firm because it was looked up first.
        EXPECT_EQ(Count(pages.BuildCollapsedFirmCard(firms[firm == kept ? 0 : 1], "", "extern"),
                        "but_favorite but_favorite_act"),
                  filled);
    }
}
