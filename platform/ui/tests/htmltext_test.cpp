/*
 * Exercises the HTML-like text helpers against exact expected outputs: tokenizing with entity
 * marking, FONT attribute parsing, colour parsing, tag stripping and case-insensitive find and
 * replace. Most checks feed Tokenize either raw text or MarkEntities output and compare the tag,
 * text, href or attrs fields of the tokens. The last test pins down how repeated or unclosed
 * opening tags resolve, by folding each token stream into a short letter string.
 */
#include "platform/ui/gdi.h"
#include "platform/ui/htmltext.h"

#include <gtest/gtest.h>

using htmltext::Tag;

TEST(HtmlText, TokenizerFollowsTheTagRules)
{
    // The nine tokens expected are a, <B>, b, </b>, <BIG>, c, <font>, d and </FONT>, so tag names
    // match in any case.
    auto t =
        htmltext::Tokenize(htmltext::MarkEntities("a<B>b</b><BIG>c<font color=\"Red\" size=\"2\">d</FONT>"));
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0].text, "a");
    EXPECT_EQ(t[1].tag, Tag::Bold);
    EXPECT_EQ(t[3].tag, Tag::EndBold);
    EXPECT_EQ(t[4].tag, Tag::Big);
    EXPECT_EQ(t[6].tag, Tag::Font);
    // The attribute text is kept raw, from just after the tag name up to the closing '>', with its
    // leading space and quotes.
    EXPECT_EQ(t[6].attrs, " color=\"Red\" size=\"2\"");
    EXPECT_EQ(t[8].tag, Tag::EndFont);

    // An unknown tag makes the rest of the text one literal run.
    t = htmltext::Tokenize("x<br>y<b>z");
    // Two tokens result: the text x, then everything from the unknown tag on, with the later <b>
    // left unparsed.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].text, "<br>y<b>z");

    // Links: address without quotes; "<A" without HREF or ">" is skipped alone.
    t = htmltext::Tokenize("<a href=\"http://x/?q=1\">go</A><A name>n");
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].tag, Tag::Anchor);
    EXPECT_EQ(t[0].href, "http://x/?q=1");
    EXPECT_EQ(t[2].tag, Tag::EndAnchor);
    // The bare "<A" yields no token of its own, so the rest of that tag through the end is plain
    // text.
    EXPECT_EQ(t.back().text, " name>n");

    // Entities become markers and never look like tags; vcenter only in its dialect.
    t = htmltext::Tokenize(htmltext::MarkEntities("&lt;B&gt;x"));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].tag, Tag::Text);
    // The second argument turns the vcenter dialect on or off; with it off, the tag is not
    // recognised and lands in a text token.
    EXPECT_EQ(htmltext::Tokenize("<vcenter>a</vcenter>", {true})[0].tag, Tag::VCenter);
    EXPECT_EQ(htmltext::Tokenize("<vcenter>a</vcenter>", {false})[0].tag, Tag::Text);
    // "<FONT" without ">" is skipped alone.
    t = htmltext::Tokenize("<FONT color=x");
    // The first token comes from the bare "<FONT", and what follows it is text rather than attrs.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].text, " color=x");
}

TEST(HtmlText, FontAttributesNeedQuotesInTheStrictForm)
{
    // In the strict form a name without ="..." such as junk is passed over and reading goes on;
    // names keep their case.
    auto a = htmltext::ParseFontAttributes(" COLOR=\"Red\" junk FACE=\"Arial Narrow\" SIZE=\"2\"", true);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].name, "COLOR");
    EXPECT_EQ(a[1].value, "Arial Narrow");
    a = htmltext::ParseFontAttributes(" color=0x112233 size=\"1\"", true);
    EXPECT_TRUE(a.empty()) << "an unquoted value ends the reading";
    // With strictness off, the same unquoted value is accepted as it stands.
    a = htmltext::ParseFontAttributes(" color=0x112233", false);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].value, "0x112233");
}

TEST(HtmlText, ColoursByNumberHexAndName)
{
    // Each case gives the text, whether a 0x prefix counts as hex, the expected colour and whether
    // parsing should succeed; for example "300,1,2" expects its first part cut to its low byte,
    // 300 & 0xFF = 44, and "0,255" takes 0 for the missing blue.
    struct Case
    {
        const char* text;
        bool hex0x;
        COLORREF want;
        bool ok;
    } cases[] = {
        {"#00FF00", false, RGB(0, 255, 0), true},
        {"Lime", false, RGB(0, 255, 0), true},
        {"lime", false, RGB(0, 255, 0), true},
        {"Gray", false, RGB(0x7F, 0x7F, 0x7F), true},
        {"LightGrey", false, RGB(0xD3, 0xD3, 0xD3), true},
        {"LightGray", false, 0, false},
        {"YellowGreen", false, RGB(0x8B, 0xCD, 0x32), true},
        {"10,20,30", false, RGB(10, 20, 30), true},
        {"0,255", false, RGB(0, 255, 0), true},
        {"300,1,2", false, RGB(300 & 0xFF, 1, 2), true},
        {"#12345", false, 0, false},
        {"0x0000FF", true, RGB(0, 0, 255), true},
        {"0x0000FF", false, 0, false},
        {"Window", false, GetSysColor(COLOR_WINDOW), true},
        {"", false, 0, false},
    };
    for (const Case& c : cases)
    {
        // Starting from the opposite of the expected flag proves that ParseColour writes ok on
        // both success and failure.
        bool ok = !c.ok;
        EXPECT_EQ(htmltext::ParseColour(c.text, c.hex0x, &ok), c.want) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(HtmlText, StripTagsAndCaseInsensitiveHelpers)
{
    EXPECT_EQ(htmltext::StripTags("plain"), "plain");
    // Tags are removed, entity names match in any case, and &nbsp; becomes a plain space.
    EXPECT_EQ(htmltext::StripTags("<b>A</b> &AMP; B&nbsp;&lt;x&gt;"), "A & B <x>");
    EXPECT_EQ(htmltext::StripTags("a < b"), "a  b") << "a lone '<' is dropped, the rest stays";
    EXPECT_EQ(htmltext::StripTags("a &lt; b"), "a < b");
    EXPECT_EQ(htmltext::StripTags("&copy;&euro;&frac12;"), "\xA9\x88?")
        << "CP1251 characters, '?' where none";
    // The expected index is a byte offset, so it holds for text stored one byte per letter, where
    // a four-letter word and a space come first.
    EXPECT_EQ(htmltext::FindNoCase("Кафе Бар", "бар"), 5u);
    EXPECT_EQ(htmltext::FindNoCase("abc", "x"), std::string_view::npos);
    EXPECT_EQ(htmltext::FindNoCase("abc", ""), 0u);
    std::string s = "One one ONE";
    // The return value is the number of replacements made, here all three spellings.
    EXPECT_EQ(htmltext::ReplaceNoCase(s, "one", "1"), 3u);
    EXPECT_EQ(s, "1 1 1");
    std::string t = "none";
    EXPECT_EQ(htmltext::ReplaceNoCase(t, "x", "y"), 0u);
    EXPECT_EQ(t, "none");
}

TEST(HtmlText, RepeatedOpenTagsFindTheNextAddressAndClose)
{
    // Searches for "HREF=" and ">" go forward only; each tag still finds the
    // first one after it.
    struct Case
    {
        const char* text;
        const char* tokens; // tag letters: A anchor(href), a end anchor, F font(attrs), T text
    };
    // An href can stretch across a later "<A" up to the first '>', a bare "<A" with no HREF after
    // it gives nothing, and a bare "<FONT" at the end gives a Font token with empty attrs.
    const Case cases[] = {
        {"<A<A HREF=x>y</A>", "A(x)T(y)a"},
        {"<A x<A HREF=\"u\">v", "A(u)T(v)"},
        {"<A HREF=a>1</A><A HREF=b>2", "A(a)T(1)aA(b)T(2)"},
        {"<A HREF=1<A HREF=2>z", "A(1<A HREF=2)T(z)"},
        {"<A<A<a", ""},
        {"<A>HREF=q>r", "A(q)T(r)"},
        {"<FONT<FONT size=2>x", "F(<FONT size=2)T(x)"},
        {"<FONT x>a<FONT y>b<FONT", "F( x)T(a)F( y)T(b)F()"},
    };
    for (const Case& c : cases)
    {
        std::string got;
        // Each token is folded into the letter code of the Case comment, with ? for any other tag,
        // so a whole stream compares as one string.
        for (const htmltext::Token& t : htmltext::Tokenize(c.text))
            got += t.tag == Tag::Anchor      ? "A(" + t.href + ")"
                   : t.tag == Tag::EndAnchor ? std::string("a")
                   : t.tag == Tag::Font      ? "F(" + t.attrs + ")"
                   : t.tag == Tag::Text      ? "T(" + t.text + ")"
                                             : std::string("?");
        EXPECT_EQ(got, c.tokens) << c.text;
    }
    // "<b<c>" is removed through its first '>', and each later '<' with no '>' after it is dropped
    // alone, leaving the letters.
    EXPECT_EQ(htmltext::StripTags("a<b<c>d<e<f"), "adef");
}
