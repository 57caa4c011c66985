// Numbers, costs, times and event texts of the route pages.
#include "view/RouteTexts.h"
#include "view/RoutePlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

// Each case feeds one text to ParseDecimalNumber, and only text that is a whole decimal number
// parses. A blank at either end, an inner blank, a comma, hex, inf, nan, a bare sign, a point with
// no digit on one side, or an exponent with no digits all fail. "1e999" is too big for a double,
// yet it is accepted with the value held at the largest double.
TEST(RouteNumbers, DecimalNumberNeedsTheWholeText)
{
    // One case: the input, whether parsing must succeed, and the value, which is checked only when
    // parsing succeeds.
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12", true, 12},      {"-3", true, -3},
        {"+4.25", true, 4.25}, {"12.5", true, 12.5},
        {"1e3", true, 1000},   {"2.5E-1", true, 0.25},
        {"", false, 0},        {" 12", false, 0},
        {"12 ", false, 0},     {"12 5", false, 0},
        {"abc", false, 0},     {"12,5", false, 0},
        {"12.", false, 0},     {".5", false, 0},
        {"1e", false, 0},      {"0x10", false, 0},
        {"inf", false, 0},     {"nan", false, 0},
        {"-", false, 0},       {"1e999", true, std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases)
    {
        // The value starts at -1, so a success that never wrote the value would not match any
        // expected value except the "-3" case.
        double v = -1;
        EXPECT_EQ(ParseDecimalNumber(c.text, v), c.ok) << c.text;
        if (c.ok)
        {
            // EXPECT_DOUBLE_EQ allows a few units of rounding, so "2.5E-1" may come out a hair
            // away from 0.25 and still pass.
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// CutToInt truncates toward zero, so 221.25 gives 221 and -2.9 gives -2. Values beyond int are
// held at the int limits, and NaN gives 0. NumberTextToInt gives 0 for text that is not a number.
TEST(RouteNumbers, CutToIntTruncatesAndHoldsItsRange)
{
    EXPECT_EQ(CutToInt(221.25), 221);
    EXPECT_EQ(CutToInt(-2.9), -2);
    EXPECT_EQ(CutToInt(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(CutToInt(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(CutToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(NumberTextToInt("2350"), 2350);
    EXPECT_EQ(NumberTextToInt("x"), 0);
}

// ReadCostInput must take a comma or a point as the decimal sign whatever the C locale is.
// Anything else it cannot read, such as an inner blank, two commas or a leading blank, reads as 0.
TEST(RouteCost, InputsReadCommaAndPointAlikeInAnyLocale)
{
    // A locale with a decimal comma must change nothing.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns can be overwritten by the next setlocale call, so it is copied
    // before the locale changes. "C" is used when the query returns null.
    const std::string saved = old ? old : "C";
    // If neither comma locale is installed, the cases still run in the current locale and must
    // pass the same way.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case
    {
        const char* text;
        float value;
    } cases[] = {{"12,5", 12.5f}, {"12.5", 12.5f}, {"100", 100.0f}, {"", 0.0f},  {"12 5", 0.0f},
                 {"abc", 0.0f},   {"1,2,3", 0.0f}, {"-3,5", -3.5f}, {" 7", 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ReadCostInput(c.text), c.value) << c.text;
    // The saved locale is put back so that later tests in the same run see the locale they started
    // with.
    std::setlocale(LC_ALL, saved.c_str());
}

// The costs are worked out while the array is built. TaxiCost adds the call charge to the
// kilometres beyond the included ones times the price per kilometre, then cuts to whole units. For
// "taxi short", 2 km are driven with 5 included, so 100 + 0 = 100. For "taxi never below zero", 1
// km is driven with 5 included, and the missing 4 km do not pull the cost under 0. CarCost works
// out kilometres × consumption/100 × price; "car long" is 1000 × 0.5 × 10 = 5000.
TEST(RouteCost, TaxiAndCar)
{
    struct Case
    {
        const char* name;
        int cost;
        int expected;
    } cases[] = {
        // (12.7 - 3) x 12.5 + 100 = 221.25
        {"taxi example", TaxiCost(12700, ReadCostInput("100"), ReadCostInput("3"), ReadCostInput("12,5")),
         221},
        // more kilometres included than driven: the call charge alone
        {"taxi short", TaxiCost(2000, 100, 5, 10), 100},
        {"taxi just the included", TaxiCost(5000, 100, 5, 10), 100},
        {"taxi no prices", TaxiCost(12700, 0, 0, 0), 0},
        {"taxi call charge only", TaxiCost(12700, 150, 0, 0), 150},
        {"taxi never below zero", TaxiCost(1000, 0, 5, 10), 0},
        // 0.127 x 9 x 26.3 = 30.06
        {"car example", CarCost(12700, ReadCostInput("26,3"), ReadCostInput("9")), 30},
        // 0.02 x 10 x 11 = 2.2: whole units only
        {"car below three", CarCost(2000, 11, 10), 2},
        {"car no prices", CarCost(12700, 0, 0), 0},
        {"car long", CarCost(1000000, 50, 10), 5000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cost, c.expected) << c.name;
    // The GUI test looks for this same text in the road page, so a change to CostText's markup
    // must keep both tests in step.
    EXPECT_EQ(CostText(221), "<br><b>Стоимость поездки</b> 221 руб.");
}

// TimeText cuts seconds down to whole minutes, so 59 s gives 0 min. Up to 60 minutes it shows
// minutes only, so 3659 s gives "60 мин". From 61 minutes on it splits hours and minutes: 7260 s
// is 121 min, which gives "2 ч 1 мин". The suffix is added just as given, trailing blank included.
TEST(RouteTimes, TimeTexts)
{
    struct Case
    {
        int seconds;
        const char* suffix;
        const char* text;
    } cases[] = {
        {0, " мин", "0 мин"},        {59, " мин", "0 мин"},         {540, " мин", "9 мин"},
        {3600, " мин", "60 мин"},    {3659, " мин", "60 мин"},      {3660, " мин", "1 ч 1 мин"},
        {7260, " мин", "2 ч 1 мин"}, {7260, " мин ", "2 ч 1 мин "}, {7200, " мин", "2 ч 0 мин"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeText(c.seconds, c.suffix), c.text) << c.seconds;
}

// The width is 100 divided by the piece count, less 0.5 when the flag is set. It is printed from a
// float, so three pieces give 33.3333321 rather than 33.333…, and 32.8333321 is that value less
// 0.5. Whole results print with no decimals, so 2 pieces give "50".
TEST(RouteTimes, TimeLineWidths)
{
    EXPECT_EQ(TimeLinePieceWidth(1, true), "99.5");
    EXPECT_EQ(TimeLinePieceWidth(2, false), "50");
    EXPECT_EQ(TimeLinePieceWidth(2, true), "49.5");
    EXPECT_EQ(TimeLinePieceWidth(3, false), "33.3333321");
    EXPECT_EQ(TimeLinePieceWidth(3, true), "32.8333321");
    EXPECT_EQ(TimeLinePieceWidth(4, false), "25");
    EXPECT_EQ(TimeLinePieceWidth(7, false), "14.2857141");
}

// MetroLineNumber finds a line by the stem its name starts with, in either case, so
// "сокольническая линия" and "КАЛУЖСКО-Рижская" match. A stem later in the text, as in "Линия
// Кольцевая", does not match. Unknown and empty names give "", and two different names both give
// "11".
TEST(RouteMetro, LineStems)
{
    struct Case
    {
        const char* name;
        const char* number;
    } cases[] = {
        {"Сокольническая", "11"},
        {"сокольническая линия", "11"},
        {"Кольцевая", "7"},
        {"КАЛУЖСКО-Рижская", "6"},
        {"Калининская", "4"},
        {"Бутовская", "12"},
        {"Святошинско-Броварская", "11"},
        {"Сырецкая", "14"},
        {"Куреневско-Красноармейская", "13"},
        {"Красная", ""},
        {"", ""},
        {"Линия Кольцевая", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetroLineNumber(c.name), c.number) << c.name;
}

// Kinds 0 to 4 each have a word; RouteTypeText gives an empty text for a kind outside its table,
// such as 9.
TEST(RouteKinds, WordsAndTypeTexts)
{
    EXPECT_EQ(RouteKindWord(0), "bus");
    EXPECT_EQ(RouteKindWord(1), "tbus");
    EXPECT_EQ(RouteKindWord(2), "tram");
    EXPECT_EQ(RouteKindWord(3), "metro");
    EXPECT_EQ(RouteKindWord(4), "train");
    EXPECT_EQ(RouteTypeText(3), "Линия метро");
    EXPECT_EQ(RouteTypeText(4), "Электричка");
    EXPECT_EQ(RouteTypeText(9), "");
}

// The text splits at '#'. Before it is the comma-separated head; after it are "id=length" legs. An
// entry with an empty id "{}" is dropped from the legs but still takes up its position. Blanks
// around head items are trimmed. A length that is not a number, or that has no '=', reads as 0,
// and the leg is kept.
TEST(RouteEvents, PathChangedTexts)
{
    // The three heads the road tool writes, and its empty ids.
    RoadRouteEvent ev = ParsePathChanged("2350#{A}=1200,{B}=1150,{C}=0");
    ASSERT_EQ(ev.head.size(), 1u);
    EXPECT_EQ(ev.head[0], "2350");
    ASSERT_EQ(ev.legs.size(), 3u);
    EXPECT_EQ(ev.legs[1].id, "{B}");
    EXPECT_EQ(ev.legs[1].length, 1150);
    // The index is the entry's zero-based position among all entries after '#', not among the legs
    // kept.
    EXPECT_EQ(ev.legs[2].index, 2);

    ev = ParsePathChanged("{X},1200#{A}=1200,{}=0,{X}=0");
    ASSERT_EQ(ev.head.size(), 2u);
    EXPECT_EQ(ev.head[0], "{X}");
    ASSERT_EQ(ev.legs.size(), 2u);
    EXPECT_EQ(ev.legs[1].index, 2); // the empty entry still counts

    ev = ParsePathChanged("1, {X} ,0#");
    ASSERT_EQ(ev.head.size(), 3u);
    EXPECT_EQ(ev.head[1], "{X}");
    EXPECT_TRUE(ev.legs.empty());

    ev = ParsePathChanged("0#{}=0,{}=0");
    EXPECT_TRUE(ev.legs.empty());
    ev = ParsePathChanged("5#{A}=x,{B}");
    ASSERT_EQ(ev.legs.size(), 2u);
    EXPECT_EQ(ev.legs[0].length, 0);
    EXPECT_EQ(ev.legs[1].length, 0);
}

// After '#', variants are split by '|' and legs by '$'. Each leg is "[from,to]" followed by
// comma-separated routes and "(seconds,stops)". A leg with no routes, such as a walk, has an empty
// route list and an empty stops text.
TEST(RouteEvents, PathMTChangedTexts)
{
    PublicRouteEvent ev =
        ParsePathMTChanged("{G1},{G2},-1,-1#[-1,12](300)$[12,40]5,17(900,6)$[40,-1](240)|[-1,-1](812)");
    ASSERT_EQ(ev.head.size(), 4u);
    EXPECT_EQ(ev.head[1], "{G2}");
    ASSERT_EQ(ev.variants.size(), 2u);
    const PublicRouteVariant& v = ev.variants[0];
    ASSERT_EQ(v.legs.size(), 3u);
    EXPECT_TRUE(v.valid[1]);
    EXPECT_EQ(v.legs[1].from, 12);
    EXPECT_EQ(v.legs[1].to, 40);
    EXPECT_EQ(v.legs[1].routes, (std::vector<std::string>{"5", "17"}));
    EXPECT_EQ(v.legs[1].seconds, 900);
    EXPECT_EQ(v.legs[1].stops, "6");
    EXPECT_TRUE(v.legs[0].routes.empty());
    EXPECT_EQ(v.legs[0].stops, "");
    EXPECT_EQ(ev.variants[1].legs[0].seconds, 812);

    EXPECT_TRUE(ParsePathMTChanged("{G1},{G2},-1,-1#").variants.empty());
    // Blanks alone after '#' leave rest empty, as well as producing no variants.
    EXPECT_TRUE(ParsePathMTChanged("{G1},{G2},-1,-1#  ").rest.empty());

    // ParsePublicLeg fails when the leading '[' is missing, the point is not a number, the ']' is
    // missing, or the text is empty. The time group and the stops inside it are optional.
    PublicRouteLeg leg;
    EXPECT_FALSE(ParsePublicLeg("12,7]3(5)", leg));
    EXPECT_FALSE(ParsePublicLeg("[a,7]3(5)", leg));
    EXPECT_FALSE(ParsePublicLeg("[3,7", leg));
    EXPECT_FALSE(ParsePublicLeg("", leg));
    ASSERT_TRUE(ParsePublicLeg("[3,7]12(540,4)", leg));
    EXPECT_EQ(leg.seconds, 540);
    EXPECT_EQ(leg.stops, "4");
    ASSERT_TRUE(ParsePublicLeg("[7,-1](59)", leg));
    EXPECT_EQ(leg.to, -1);
    EXPECT_EQ(leg.seconds, 59);
    // The same leg object is reused here, and seconds comes back 0 rather than 59, so a parse
    // overwrites every field instead of keeping the earlier values.
    ASSERT_TRUE(ParsePublicLeg("[7,-1]", leg)); // no time: 0 s
    EXPECT_EQ(leg.seconds, 0);
}

// The shipped route templates carry every marker the route pages fill.
TEST(RouteTemplates, ShippedTemplatesHoldTheirMarkers)
{
    // The templates are read from the source tree this variable names; without it the test fails
    // rather than skips.
    const char* source = std::getenv("TARVIX_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // For each template name, the texts that must appear in its file verbatim, some with the
    // attribute they sit in.
    const struct
    {
        const char* name;
        std::vector<std::string> markers;
    } templates[] = {
        {"private_path_main",
         {"<!--PATH_LENGTH-->", "<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->",
          "<!--ADDRESS_START_LINK_SUBTYPE-->", "<!--END_POINT_GUID-->", "<!--END_POINT_NAME-->",
          "<!--ADDRESS_END_LINK_SUBTYPE-->", "<!--SEGMENT_INSERT_POINT-->", "<!--TAXI_COST-->",
          "type=\"priv_transport_address_link\""}},
        {"private_path_segment",
         {"<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->", "<!--END_POINT_GUID-->",
          "<!--END_POINT_NAME-->", "<!--POINT_INDEX-->", "<!--PATH_LENGTH-->",
          "subtype=\"<!--ADDRESS_START_LINK_SUBTYPE-->\""}},
        {"pub_path_main",
         {"<!--START_POINT_GUID-->", "<!--START_POINT_NAME-->", "<!--ADDRESS_START_LINK_SUBTYPE-->",
          "<!--END_POINT_GUID-->", "<!--END_POINT_NAME-->", "<!--ADDRESS_END_LINK_SUBTYPE-->",
          "<!--PATH_VARIANT_INSERT_POINT-->", "type=\"pub_transport_address_link\""}},
        {"pub_path_variant",
         {"<!--SEGMENT_INSERT_POINT-->", "<!--LINE_INSERT_POINT-->", "<!--POINT_INSERT_POINT-->",
          "<!--VARIANT_TIME_TOTAL-->", "variant_index=\"<!--VARIANT_INDEX-->\"", "<!--VARIANT_INDEX+1-->",
          "<!--VARIANT_ACT_LI_CLASS-->", "<!--VARIANT_ACT_UL_STYLE-->"}},
        {"pub_path_segment",
         {"<!--SEGMENT_ICON_INSERT_POINT-->", "<!--SEGMENT_INFO-->", "<!--SEGMENT_TIME-->",
          "<!--STOPS_NUMBER-->", "<!--START_POINT_GUID-->", "<!--END_POINT_GUID-->"}},
        {"pub_path_route",
         {"<!--ROUTE_NAME-->", "object_id=\"<!--ROUTE_ID-->\"", "<!--ROUTE_TYPE-->",
          "type=\"pub_transport_route_link\""}},
        {"pub_path_line", {"<!--SEGMENT_TYPE-->", "<!--SEGMENT_WIDTH_PERCENTS-->"}},
        {"pub_path_point", {"<!--POINT_POSITION_PERCENT-->", "<!--POINT_TYPE-->"}},
    };
    for (const auto& t : templates)
    {
        // The file is opened in binary mode, so the encoding check below sees the bytes exactly as
        // stored.
        std::ifstream in(std::string(source) + "/resources/InfoPanelTemplates/_" + t.name + ".html",
                         std::ios::binary);
        ASSERT_TRUE(in) << t.name;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& m : t.markers)
            EXPECT_NE(text.find(m), std::string::npos) << t.name << " lacks " << m;
        // Having every marker is not enough: the planner's own check on the template text must
        // also accept it.
        EXPECT_TRUE(CRoutePlanner::TemplateFillable(t.name, text)) << t.name << " is not written in one pass";
        // Windows-1251 bytes, not UTF-8: no lead byte of a two-byte Cyrillic sequence
        // followed by a continuation byte.
        for (size_t i = 0; i + 1 < text.size(); ++i)
            ASSERT_FALSE((static_cast<unsigned char>(text[i]) == 0xD0 ||
                          static_cast<unsigned char>(text[i]) == 0xD1) &&
                         (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                << t.name << " is UTF-8 at " << i;
    }
    // The route snippet's commas are stripped from the last route: the
    // template must keep commas out of its markup.
    std::ifstream in(std::string(source) + "/resources/InfoPanelTemplates/_pub_path_route.html",
                     std::ios::binary);
    const std::string route((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly one comma is allowed, the separator the planner strips after the last route; any
    // comma in the markup would be cut as well.
    EXPECT_EQ(std::count(route.begin(), route.end(), ','), 1);
}

// RoutePointsMessage takes the texts that were not found and the ids of the point rows. With
// nothing unfound and a first and last id set, it gives an empty text, and an empty middle row
// does not count. A missing start or end, or no rows at all, gives a message that starts by asking
// for both ends. One unfound text gives a singular sentence, and several give a plural one with
// the texts quoted and joined by ", ". That sentence comes first even when the ends are missing
// too.
TEST(RouteTexts, FindMessages)
{
    const std::vector<std::string> both = {"{A}", "{B}"};
    EXPECT_EQ(RoutePointsMessage({}, both), "");
    EXPECT_EQ(RoutePointsMessage({}, {"{A}", "", "{B}"}), ""); // an empty middle row is left out
    for (const std::vector<std::string>& ids :
         {std::vector<std::string>{"{A}", ""}, std::vector<std::string>{"", "{B}"},
          std::vector<std::string>{}})
        EXPECT_EQ(RoutePointsMessage({}, ids).rfind("Укажите начало и конец пути.", 0), 0u);
    const std::string one = RoutePointsMessage({"ленина 7"}, both);
    EXPECT_EQ(one.rfind("Не найден адрес или остановка «ленина 7».", 0), 0u) << one;
    const std::string two = RoutePointsMessage({"ленина 7", "мира 9"}, {"", ""});
    EXPECT_EQ(two.rfind("Не найдены адреса или остановки «ленина 7», «мира 9».", 0), 0u) << two;
}
