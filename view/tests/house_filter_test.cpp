/*
 * Checks the pieces of the address filter one by one: folding a typed query, finding where the
 * house number starts in the trimmed text, turning a street into a search pattern, and keeping
 * rows whose text holds the street and then a word that starts with the house. A street pattern
 * the filter refuses leaves it invalid, yet it then lets every text through. The last test flips
 * the static directMatchEnabled switch so that the direct match for plain streets and the pattern
 * match are compared on the same texts.
 */
#include "view/HouseFilter.h"

#include <gtest/gtest.h>

using namespace suggest;

// Commas and runs of blanks or tabs fold into one blank, a backslash becomes a slash, the ends are
// trimmed and Cyrillic, Ё and Ъ included, goes to lower case, so " , " folds to nothing at all.
TEST(HouseFilter, NormalisingFoldsSeparatorsBlanksAndCase)
{
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"Ленина,  5", "ленина 5"}, {"  ПР. Мира\t\t10К2 ", "пр. мира 10к2"},
        {"a\\b,c", "a/b c"},        {" , ", ""},
        {"ЁЛКИ Ъ", "ёлки ъ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeQuery(c.in), c.out) << c.in;
}

// Positions count characters of the trimmed text: in "ленина 5" six letters and a blank come
// before the 5, which gives 7, and in "пр. мира 10к2" nine characters come before the 10.
TEST(HouseFilter, HouseNumberEndsTheAddress)
{
    const struct
    {
        std::string text;
        int pos; // -1: no house
        std::string house;
    } cases[] = {
        {"ленина 5", 7, "5"},
        {"ленина 5/2", 7, "5/2"},
        {"ленина 5-2", 7, "5-2"},
        {"ленина 5 / 2", 7, "5 / 2"},
        {"ленина 12а", 7, "12а"},
        {"ленина 12 Б", 7, "12 Б"},
        {"ленина 5 кор 2", 7, "5 кор 2"},
        {"ленина 5к2", 7, "5к2"},
        {"ленина 5 стр 3", 7, "5 стр 3"},
        {"ленина 5ст3", 7, "5ст3"},
        {"ленина 5 ко 1", 7, "5 ко 1"},
        {"  ленина 5  ", 7, "5"}, // positions count in the trimmed text
        {"125", 1, "25"},         // one character before the house suffices
        {"пр. мира 10к2", 9, "10к2"},
        {"5", -1, ""},
        {"ленина", -1, ""},
        {"ленина 5аб", -1, ""},   // two letters are no house
        {"ленина 5/", -1, ""},    // separator without its number
        {"ленина 5 кор", -1, ""}, // building mark without its number
        {"ленина 5ё", -1, ""},    // "ё" lies outside "а" to "я"
        {"", -1, ""},
    };
    for (const auto& c : cases)
    {
        const int pos = FindHouseNumber(c.text);
        EXPECT_EQ(pos, c.pos) << c.text;
        // The substring is read only when both positions are valid, so a wrong -1 gets one failure
        // and substr is never handed a negative position.
        if (pos >= 0 && c.pos >= 0)
        {
            EXPECT_EQ(Trim(c.text).substr(pos), c.house) << c.text;
        }
    }
}

TEST(HouseFilter, StreetBecomesAPattern)
{
    // Each blank becomes a class of lower-case Cyrillic letters, digits, comma, hyphen, brackets
    // and blank, repeated any number of times; typed brackets are escaped, the dot stays as it is,
    // and a single word comes back unchanged.
    EXPECT_EQ(StreetPattern("пр. мира"), "пр.[а-я0-9,\\-\\(\\) ]*мира");
    EXPECT_EQ(StreetPattern("(старая) улица"), "\\(старая\\)[а-я0-9,\\-\\(\\) ]*улица");
    EXPECT_EQ(StreetPattern("ленина"), "ленина");
}

// The street is found regardless of case, and the house must start a word of its own: "15" and
// "Ленина5" are rejected, while "5а" is kept.
TEST(HouseFilter, KeepsRowsWithTheStreetThenAWordStartingWithTheHouse)
{
    const struct
    {
        std::string street, house, text;
        bool match;
    } cases[] = {
        {"ленина", "5", "улица Ленина, 5", true},
        {"ленина", "5", "улица Ленина, 15", false}, // "15" does not start with "5"
        {"ленина", "5", "улица Ленина, 5а", true},
        {"ленина", "5", "Ленина5", false}, // no word boundary between a letter and a digit
        {"ленина", "12а", "ул. ЛЕНИНА, 12А", true},
        {"пр. мира", "10к2", "пр-т Мира, 10к2", true}, // the dot takes "-", the blank "т "
        {"пр. мира", "10к2", "прмира, 10к2", false},   // the dot needs a character of its own
        {"пр. мира", "10к2", "пр. Мира, 10к2", true},
        {"пр. мира", "10к2", "прX мира 10к2", true}, // the dot is any character
        {"(старая) улица", "3", "(Старая) улица, 3", true},
        {"старая улица", "3", "Старая Торговая улица, 3", true}, // the blank widens to words between
        {"садовая", "1", "Новая улица, 1", false},
    };
    for (const auto& c : cases)
    {
        const HouseFilter f(c.street, c.house);
        // ASSERT ends the test at the first street the filter refuses and prints the filter's
        // error.
        ASSERT_TRUE(f.IsValid()) << c.street << ": " << f.Error();
        EXPECT_EQ(f.Matches(c.text), c.match) << c.street << " / " << c.house << " in " << c.text;
    }
    const HouseFilter f("ленина", "5");
    // MatchesRow takes a six-column row; only the last column holds the street here, and an empty
    // vector gives false rather than failing on a missing column.
    EXPECT_TRUE(f.MatchesRow({"Зелёная 1", "", "дом", "", "{g}", "бывш. ул. Ленина, 5"})); // column 5
    EXPECT_FALSE(f.MatchesRow({"Зелёная 1", "", "дом", "", "{g}", ""}));
    EXPECT_FALSE(f.MatchesRow({}));
}

TEST(HouseFilter, RefusedPatternsFilterNothingAndNeverThrow)
{
    const std::string refused[] = {
        "[",      "*ленина",     "+",
        "?",      "ленина{2,1}", "\\",
        "(а)\\1", // a back-reference (to no group: brackets are literal)
        "[я-а]",  "[[:нет:]]",   std::string(HouseFilter::kMaxStreetLength + 1, 'а'),
    };
    for (const std::string& street : refused)
    {
        // Each refused street, including one a character over kMaxStreetLength, leaves the filter
        // invalid, and Matches then returns true for any text, so a bad street hides no rows.
        HouseFilter f(street, "5");
        EXPECT_FALSE(f.IsValid()) << street;
        EXPECT_TRUE(f.Matches("что угодно")) << street;
    }
    // Typed brackets are literal; stacked repeats run in bounded time on a long row.
    EXPECT_TRUE(HouseFilter("ленина(", "5").Matches("ленина( 5"));
    const HouseFilter nested("[а]*[а]*[а]*[а]*[а]*[а]*б", "5");
    ASSERT_TRUE(nested.IsValid());
    // The row has no "б", so the answer is false once every way of splitting the "а"s has been
    // tried.
    EXPECT_FALSE(nested.Matches(std::string(2000, 'а') + " 5"));
}

TEST(HouseFilter, PlainStreetsMatchDirectlyAsThePatternDoes)
{
    const struct
    {
        std::string street, house;
    } filters[] = {
        {"ленина", "5"}, {"ленина", "12а"}, {"садовая", "1"},  {"ЁЛОЧНАЯ", "3"},     {"1", "2"},
        {"ленина", ""},  {"abc", "7"},      {"ленина", "5 к"}, {"ленина", "ленина"},
    };
    const std::string texts[] = {
        "улица Ленина, 5",
        "улица Ленина, 15",
        "Ленина5",
        "5 Ленина",
        "ленина ленина 5",
        "Ленина\n5",
        "Ленина\r5",
        "Ленина 1\nЛенина 5",
        "Ленина_5",
        "ленина-5",
        "Ленина 12А",
        "Ленина 12а, 12б",
        "Ёлочная ул., 3",
        "елочная 3",
        "ABC 7",
        "abc7 7",
        "Садовая улица ул. 1",
        "Садовая 21, Садовая 1",
        "Ленина 5 к2",
        "",
        "ленина",
        "лен",
        "11 2",
        "1 2",
        "Ленина\t5",
        "Ленина 5\n",
        "Ленина лениналенина",
    };
    for (const auto& f : filters)
    {
        const HouseFilter filter(f.street, f.house);
        ASSERT_TRUE(filter.IsValid()) << f.street;
        size_t kept = 0;
        // Each text is matched with the pattern alone and then with the direct path switched on,
        // and the two answers must agree.
        for (const std::string& text : texts)
        {
            // The switch is static and shared by every filter; it is left on after each text, so
            // the tests that follow run with the direct path.
            HouseFilter::directMatchEnabled = false;
            const bool byPattern = filter.Matches(text);
            HouseFilter::directMatchEnabled = true;
            EXPECT_EQ(filter.Matches(text), byPattern) << f.street << " / " << f.house << " in " << text;
            // Counting the pattern's matches makes sure each filter keeps at least one text, so
            // the comparison is not only between two refusals.
            kept += byPattern;
        }
        EXPECT_GT(kept, 0u) << f.street << " / " << f.house;
    }
}
