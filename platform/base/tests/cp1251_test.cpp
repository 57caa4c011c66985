/*
 * Checks the Windows-1251 helpers in four ways. Source literals must be stored as one byte per
 * character. The case tables must match Unicode case mapping, recomputed here through iconv and a
 * C.UTF-8 locale. The case and class helpers must treat Cyrillic letters and punctuation
 * correctly. Conversion to and from UTF-8 and UTF-16 must round-trip every defined byte and turn
 * anything the page can't hold into '?'. CodePoint and ByteOf translate between bytes and code
 * points through iconv, so the expected tables are derived rather than copied.
 */
#include "platform/base/cp1251.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <string>

namespace
{
// Each value is narrowed to char, so values above 0x7F become the matching high byte of the
// string.
std::string Bytes(std::initializer_list<unsigned> b)
{
    std::string s;
    for (unsigned c : b)
        s += char(c);
    return s;
}

// Unicode code point of a CP1251 byte, or 0 when the byte is undefined.
char32_t CodePoint(unsigned char b)
{
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    char in[1] = {char(b)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    // One input byte and four output bytes are enough for one UTF-32 unit; an undefined byte such
    // as 0x98 makes iconv return -1, and the function then reports 0.
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == size_t(-1))
        return 0;
    // Assembles the little-endian UTF-32 unit; for example, output bytes 01 04 00 00 give 0x401.
    return char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

// Linear search over all 256 bytes, returning -1 when the code point has no byte in the page.
// Undefined bytes also report 0, so code point 0 is accepted only from byte 0.
int ByteOf(char32_t cp)
{
    for (int b = 0; b < 256; ++b)
        if (CodePoint((unsigned char)b) == cp && (cp != 0 || b == 0))
            return b;
    return -1;
}
} // namespace

TEST(Cp1251, LiteralsAreCompiledToWindows1251)
{
    // Each Cyrillic letter must occupy exactly one byte for these comparisons to hold.
    EXPECT_EQ(std::string("Что:"), Bytes({0xD7, 0xF2, 0xEE, 0x3A}));
    EXPECT_EQ(std::string("Где:"), Bytes({0xC3, 0xE4, 0xE5, 0x3A}));
    EXPECT_EQ(std::string("Ёё"), Bytes({0xA8, 0xB8}));
    // Fourteen characters must give fourteen bytes; as UTF-8, every Cyrillic letter would take
    // two.
    EXPECT_EQ(std::string("Загрузка карты").size(), 14u);
}

// The fixed tables must agree with Unicode's simple case mapping of every byte
// of the code page, derived here independently through iconv and C.UTF-8.
TEST(Cp1251, CaseTablesMatchUnicodeMapping)
{
    // towlower_l and towupper_l use this locale, so the result doesn't depend on the process
    // locale.
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    ASSERT_NE(loc, (locale_t)0);
    int pairs = 0;
    for (int b = 0; b < 256; ++b)
    {
        char32_t cp = CodePoint((unsigned char)b);
        // A byte that is undefined or has no case partner maps to itself in both tables.
        int lower = b, upper = b;
        if (cp != 0)
        {
            // The mapped code point may lie outside the page; ByteOf then gives -1 and the byte
            // keeps itself.
            int l = ByteOf(char32_t(towlower_l(wint_t(cp), loc)));
            int u = ByteOf(char32_t(towupper_l(wint_t(cp), loc)));
            if (l >= 0)
                lower = l;
            if (u >= 0)
                upper = u;
        }
        EXPECT_EQ(cp1251::kLower[b], lower) << "byte " << b;
        EXPECT_EQ(cp1251::kUpper[b], upper) << "byte " << b;
        // Counts the bytes whose lowercase form differs, that is, the capitals.
        if (lower != b)
            ++pairs;
    }
    freelocale(loc);
    // 26 Latin + 32 Cyrillic + Ё + 14 other Cyrillic capitals of the code page.
    EXPECT_EQ(pairs, 26 + 32 + 1 + 14);
}

TEST(Cp1251, CaseHelpersAndClasses)
{
    // Mixes ASCII, punctuation and capitals such as Ё and Ї, which lie outside the contiguous
    // Cyrillic block.
    EXPECT_EQ(cp1251::Lower("ПРИВЕТ, Мир! ЁЖ Ї"), "привет, мир! ёж ї");
    EXPECT_EQ(cp1251::Upper("ёлка ґ"), "ЁЛКА Ґ");
    EXPECT_EQ(cp1251::CompareNoCase("АПТЕКА", "аптека"), 0);
    EXPECT_LT(cp1251::CompareNoCase("аптека", "аптекаря"), 0);
    EXPECT_TRUE(cp1251::IsAlpha('Я'));
    EXPECT_TRUE(cp1251::IsAlpha('ё'));
    EXPECT_TRUE(cp1251::IsUpper('Ж'));
    EXPECT_TRUE(cp1251::IsLower('ж'));
    EXPECT_FALSE(cp1251::IsAlpha('1'));
    EXPECT_FALSE(cp1251::IsAlpha('\xAB')); // «
    EXPECT_TRUE(cp1251::IsPunct('\xAB'));
    EXPECT_TRUE(cp1251::IsDigit('7'));
    EXPECT_TRUE(cp1251::IsSpace('\xA0'));
    // An undefined byte belongs to no character class.
    EXPECT_FALSE(cp1251::IsPunct('\x98'));
}

TEST(Cp1251, Utf8RoundTripOfEveryDefinedByte)
{
    std::string all;
    // 0x98 is left out because it would come back as '?' and break the round trip.
    for (int b = 1; b < 256; ++b)
        if (b != 0x98)
            all += char(b);
    std::string utf8 = cp1251::ToUtf8(all);
    // Every byte above 0x7F takes at least two UTF-8 bytes, so the output must be longer.
    EXPECT_GT(utf8.size(), all.size());
    EXPECT_EQ(cp1251::FromUtf8(utf8), all);
    EXPECT_EQ(cp1251::FromUtf16(cp1251::ToUtf16(all)), all);
}

TEST(Cp1251, UnrepresentableBecomesQuestionMark)
{
    struct Case
    {
        const char* name;
        std::string in;
        std::string expected;
    };
    // Each malformed or unmappable UTF-8 sequence must become exactly one '?', while the bytes
    // around it survive.
    const Case utf8Cases[] = {
        {"cjk", "a\xE4\xB8\xAD" "b", "a?b"},
        {"emoji", "\xF0\x9F\x98\x80", "?"},
        {"bad byte", "x\xFFy", "x?y"},
        {"truncated at end", "ab\xD0", "ab?"},
        {"lone continuation", "\x80z", "?z"},
        {"empty", "", ""},
    };
    for (const auto& c : utf8Cases)
        EXPECT_EQ(cp1251::FromUtf8(c.in), c.expected) << c.name;

    // 0x98 has no character in Windows-1251.
    EXPECT_EQ(cp1251::ToUtf8("a\x98" "b"), "a?b");
    EXPECT_EQ(cp1251::ToUtf16("\x98"), u"?");
    // A surrogate pair counts as one character, so it gives one '?', not two.
    EXPECT_EQ(cp1251::FromUtf16(u"x\U0001F600y\x4E2D"), "x?y?");
    // A lone high surrogate is also replaced by '?'.
    EXPECT_EQ(cp1251::FromUtf16(std::u16string(1, char16_t(0xD800))), "?");
}

TEST(Cp1251, Utf16OfCyrillic)
{
    EXPECT_EQ(cp1251::ToUtf16("Ёж"), u"\u0401\u0436");
    // 300 copies of 0xC0, a Cyrillic letter: one UTF-16 unit and two UTF-8 bytes each, giving 300
    // and 600.
    std::string long300(300, '\xC0');
    EXPECT_EQ(cp1251::ToUtf16(long300).size(), 300u);
    EXPECT_EQ(cp1251::ToUtf8(long300).size(), 600u);
}
