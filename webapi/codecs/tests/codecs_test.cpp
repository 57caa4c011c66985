/*
 * Tests each codec against fixed expectations. Windows-1251 to UTF-8 is checked across several
 * converter passes, and at zero bytes and skipped bytes. UTF-8 to Windows-1251 is checked with "?"
 * replacement and with the two diagnostic lines a null input prints. Base64 is checked against
 * known vectors, for its 64-character line layout and by a round trip through OpenSSL's block
 * decoder. The XOR scrambler is checked for key wrap-around, for undoing itself and for the calls
 * that leave a buffer unchanged.
 */
#include "webapi/codecs/codecs.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// UTF-8 bytes of the Cyrillic letter at Windows-1251 byte 0xC0 + k (А..я).
std::string Utf8OfLetter(int k)
{
    // This is the two-byte UTF-8 form, valid for code points below 0x800. Example: k = 0 gives
    // 0x410, which becomes 0xC0|0x10 = 0xD0 and 0x80|0x10 = 0x90. k = 63 gives 0x44F, which
    // becomes 0xD1 and 0x8F.
    unsigned cp = 0x410 + k;
    return {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
}
} // namespace

TEST(Cp1251ToUtf8, ConvertsWholeTextsInAnyNumberOfPasses)
{
    EXPECT_EQ(ConvertCp1251ToUtf8(""), "");
    EXPECT_EQ(ConvertCp1251ToUtf8("Что:"), "\xD0\xA7\xD1\x82\xD0\xBE:");
    EXPECT_EQ(ConvertCp1251ToUtf8("\xA8\xB8 \xB9"), "\xD0\x81\xD1\x91 \xE2\x84\x96"); // Ё ё №

    // 300 letters give 600 bytes: more than one 512-byte output window.
    std::string in, expected;
    // The 64 letters are cycled, so every input byte is a letter and every letter takes exactly
    // two output bytes.
    for (int i = 0; i < 300; ++i)
    {
        in.push_back(char(0xC0 + i % 64));
        expected += Utf8OfLetter(i % 64);
    }
    std::string out = ConvertCp1251ToUtf8(in);
    EXPECT_EQ(out.size(), 600u);
    EXPECT_EQ(out, expected);

    // A pass boundary must not cut the text between passes: odd offsets too.
    std::string shifted = "a" + in;
    // With one leading ASCII byte the letters sit at odd output offsets, so byte 512 falls inside
    // a letter. The converter writes only whole characters, which makes the first pass stop one
    // byte short and the next pass pick the letter up.
    EXPECT_EQ(ConvertCp1251ToUtf8(shifted), "a" + expected);
}

TEST(Cp1251ToUtf8, EndsAtZeroByteAndSkipsByteWithoutCharacter)
{
    using namespace std::string_literals;
    // Everything from the first zero byte on is ignored, even though the string_view carries it.
    EXPECT_EQ(ConvertCp1251ToUtf8("ab\0cd"s), "ab");
    // 0x98 has no character in the code page; the conversion goes on past it.
    EXPECT_EQ(ConvertCp1251ToUtf8("a\x98"
                                  "b"),
              "ab");
    // A text made only of rejected bytes converts to nothing, not to an error.
    EXPECT_EQ(ConvertCp1251ToUtf8("\x98"), "");
    // Each of the 1000 rejected bytes is dropped in a pass of its own, and the letter after them
    // still arrives.
    EXPECT_EQ(ConvertCp1251ToUtf8(std::string(1000, '\x98') + "\xC0"), Utf8OfLetter(0));
}

// Each case maps a UTF-8 input to its exact Windows-1251 output. One "?" stands for each character
// the code page lacks, for each broken byte and for a sequence cut off at the end.
TEST(Utf8ToCp1251, ConvertsAndMarksWhatTheCodePageCannotShow)
{
    struct Case
    {
        const char* utf8;
        std::string cp1251;
    } cases[] = {
        {"", ""},
        {"\xD0\xA7\xD1\x82\xD0\xBE:", "Что:"},
        {"\xD0\x81\xD1\x91\xE2\x84\x96", "\xA8\xB8\xB9"},
        {"a\xE4\xB8\xAD"
         "b",
         "a?b"},                   // CJK letter outside the code page
        {"\xF0\x9F\x98\x80", "?"}, // outside the BMP
        {"\xE2\x82\xAC", "\x88"},  // euro sign is in the code page
        {"x\xFF"
         "y",
         "x?y"},         // broken sequence
        {"x\xD0", "x?"}, // cut sequence at the end
    };
    for (const Case& c : cases)
    {
        std::optional<std::string> out = ConvertUtf8ToCp1251(c.utf8);
        ASSERT_TRUE(out.has_value()) << c.utf8;
        EXPECT_EQ(*out, c.cp1251) << c.utf8;
    }

    // All 64 letters must map, in order, onto the contiguous range 0xC0..0xFF.
    std::string letters;
    for (int k = 0; k < 64; ++k)
        letters += Utf8OfLetter(k);
    std::optional<std::string> out = ConvertUtf8ToCp1251(letters.c_str());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 64u);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(static_cast<unsigned char>((*out)[k]), 0xC0 + k);
}

TEST(Utf8ToCp1251, NullInputFailsWithBothMessages)
{
    testing::internal::CaptureStdout();
    // Both conversion steps report, in order: first the UTF-8 step and then the code-page step,
    // which gets no value to convert.
    std::optional<std::string> out = ConvertUtf8ToCp1251(nullptr);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(printed, "Failed to obtain utf8 string length\n"
                       "Failed to obtain required cp1251 string length\n");
}

TEST(Base64, StandardAlphabetPaddingAndLines)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;

    std::string bytes48(48, '\0'), bytes49(49, '\0'), bytes128;
    for (int i = 0; i < 128; ++i)
        bytes128.push_back(char(i));
    // 48 bytes make exactly one full 64-character line, and the trailing line feed the filter
    // writes is removed.
    EXPECT_EQ(Base64Encode(bytes48), std::string(64, 'A'));
    // A 49th byte starts a second line, padded to four characters.
    EXPECT_EQ(Base64Encode(bytes49), std::string(64, 'A') + "\nAA==");
    std::string token = Base64Encode(bytes128);
    // 128 bytes make 43 groups of four, that is 172 characters, plus two line feeds between three
    // lines of 64, 64 and 44 characters.
    ASSERT_EQ(token.size(), 174u);
    EXPECT_EQ(token, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"
                     "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5f\n"
                     "YGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn8=");

    // A null pointer or a negative length yields an empty string instead of reaching OpenSSL.
    EXPECT_EQ(Base64Encode(nullptr, 5), "");
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>("abc"), -1), "");
}

TEST(Base64, EverySizeDecodesBackWithFullLines)
{
    // For every size from 0 to 200 bytes, all lines but the last must hold exactly 64 characters
    // and the last between 1 and 64.
    for (int n = 0; n <= 200; ++n)
    {
        std::string bytes;
        for (int i = 0; i < n; ++i)
            bytes.push_back(char(i * 37 + n));
        std::string text = Base64Encode(bytes);
        std::string joined;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = std::min(text.find('\n', start), text.size());
            size_t len = end - start;
            if (end < text.size())
                EXPECT_EQ(len, 64u) << n;
            else
                EXPECT_TRUE(len > 0 && len <= 64) << n;
            joined += text.substr(start, len);
            start = end + 1;
        }
        // Joined without line feeds, the text is 4 characters per started group of 3 bytes; 4
        // bytes, for example, give 8 characters.
        ASSERT_EQ(joined.size(), size_t((n + 2) / 3 * 4)) << n;
        std::vector<unsigned char> decoded(joined.size());
        int got = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(joined.data()),
                                  int(joined.size()));
        ASSERT_GE(got, 0) << n;
        // The block decoder keeps the padding's zero bytes; drop them.
        size_t pad =
            joined.size() >= 2 ? size_t(joined.end()[-1] == '=') + size_t(joined.end()[-2] == '=') : 0;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded.data()), size_t(got) - pad), bytes) << n;
    }
}

TEST(UserFileScrambler, RestartsKeyPerCallAndUndoesItself)
{
    std::string key;
    // The key is 88 bytes long, so a 100-byte buffer wraps: bytes 88..99 use key bytes 0..11.
    for (int i = 0; i < 88; ++i)
        key.push_back(char('!' + i));
    // XOR onto zeros leaves the key stream itself, which the loop compares byte by byte.
    std::vector<unsigned char> buf(100, 0);
    XorUserFileBuffer(buf.data(), int(buf.size()), key);
    for (int j = 0; j < 100; ++j)
        ASSERT_EQ(buf[j], static_cast<unsigned char>(key[j % 88])) << j;

    std::vector<unsigned char> text(100);
    for (int j = 0; j < 100; ++j)
        text[j] = static_cast<unsigned char>(j * 7);
    std::vector<unsigned char> copy = text;
    XorUserFileBuffer(copy.data(), int(copy.size()), key);
    EXPECT_NE(copy, text);
    // XOR with the same key stream twice restores the original.
    XorUserFileBuffer(copy.data(), int(copy.size()), key);
    EXPECT_EQ(copy, text);

    // No key or no length: nothing changes.
    XorUserFileBuffer(copy.data(), int(copy.size()), "");
    // With length 0 the loop never runs.
    XorUserFileBuffer(copy.data(), 0, key);
    EXPECT_EQ(copy, text);
}
