/*
 * Parses and flattens the small HTML-like markup the program draws as text: it handles entities,
 * strips tags, parses colours, splits text into tag and text tokens, reads FONT attributes and
 * builds a CFont for a styled run. Entities are first replaced by a two-byte pair, kMarker
 * followed by 2 plus the entity's table index, so later stages can split on '<' without mistaking
 * "&lt;" for a tag. RunToWx and StripTags turn those pairs back into characters. Tokenize yields a
 * flat token list; its FONT attribute text goes through ParseFontAttributes, and MakeRunFont turns
 * a RunStyle into a font. Case-insensitive matching throughout uses cp1251's case folding.
 */
#include "platform/ui/htmltext.h"

#include "platform/base/cp1251.h"
#include "platform/base/hex.h"
#include "platform/ui/gdi.h"

#include <wx/string.h>

#include <cstring>
#include <functional>

namespace htmltext
{
// Entity names with their characters, matched case-insensitively by MarkEntities. An entity's
// marker code is 2 plus its index here, so reordering the table changes which character a marked
// text decodes to. "&nbsp;" maps to an ordinary space.
const Entity kEntities[kEntityCount] = {
    {"&amp;", u'&'},         {"&bull;", u'\u2022'},   {"&cent;", u'\u00A2'},   {"&copy;", u'\u00A9'},
    {"&deg;", u'\u00B0'},    {"&euro;", u'\u20AC'},   {"&frac12;", u'\u00BD'}, {"&frac14;", u'\u00BC'},
    {"&gt;", u'>'},          {"&iquest;", u'\u00BF'}, {"&lt;", u'<'},          {"&micro;", u'\u00B5'},
    {"&middot;", u'\u00B7'}, {"&nbsp;", u' '},        {"&para;", u'\u00B6'},   {"&plusmn;", u'\u00B1'},
    {"&pound;", u'\u00A3'},  {"&quot;", u'"'},        {"&reg;", u'\u00AE'},    {"&sect;", u'\u00A7'},
    {"&sup1;", u'\u00B9'},   {"&sup2;", u'\u00B2'},   {"&times;", u'\u00D7'},  {"&trade;", u'\u2122'},
};

// An empty prefix at any pos up to the size matches. Writing the bound as size - pos <
// prefix.size(), after checking pos, keeps the subtraction from wrapping.
bool StartsNoCase(std::string_view text, size_t pos, std::string_view prefix)
{
    if (pos > text.size() || text.size() - pos < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (cp1251::ToLower(text[pos + i]) != cp1251::ToLower(prefix[i]))
            return false;
    return true;
}

// Calls StartsNoCase at each position, so one search costs up to (size - from) times the pattern
// length comparisons. An empty pattern matches at from itself while from is within the text.
// Example: FindNoCase("a<b>", "<B", 0) returns 1.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t from)
{
    if (pattern.empty())
        return from <= text.size() ? from : std::string_view::npos;
    for (size_t i = from; i + pattern.size() <= text.size(); ++i)
        if (StartsNoCase(text, i, pattern))
            return i;
    return std::string_view::npos;
}

// Replaces every non-overlapping match from left to right and returns the count. The text is
// rebuilt only when at least one match was found; otherwise it is left untouched.
size_t ReplaceNoCase(std::string& text, std::string_view pattern, std::string_view replacement)
{
    if (pattern.empty() || text.empty())
        return 0;
    std::string out;
    size_t n = 0, pos = 0;
    while (true)
    {
        size_t hit = FindNoCase(text, pattern, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text, pos, hit - pos);
        out.append(replacement);
        // Resuming after the match means inserted text is never searched again, so a replacement
        // that contains the pattern cannot loop.
        pos = hit + pattern.size();
        ++n;
    }
    if (n)
    {
        // Copies the tail after the last match before the result replaces the text.
        out.append(text, pos, std::string::npos);
        text.swap(out);
    }
    return n;
}

// "&amp;" is at index 0, so it is replaced first. "&amp;lt;" then becomes a marker pair followed
// by "lt;", and no later pass can read it as "&lt;". Example: "a&AMP;b" becomes 'a', kMarker, byte
// 2, 'b'.
std::string MarkEntities(std::string_view text)
{
    std::string s(text);
    for (int i = 0; i < kEntityCount; ++i)
    {
        char marker[3] = {kMarker, char(2 + i), 0};
        ReplaceNoCase(s, kEntities[i].name, marker);
    }
    return s;
}

// Stretches between markers go through ui::Wx as CP1251. Each marker pair becomes its table
// character directly, so characters with no CP1251 form survive into the wx string.
wxString RunToWx(std::string_view run)
{
    wxString out;
    size_t start = 0;
    for (size_t i = 0; i < run.size(); ++i)
    {
        if (run[i] != kMarker)
            continue;
        out += ui::Wx(run.substr(start, i - start));
        // A marker as the last byte has no code byte; code -1 falls to the space branch.
        int code = i + 1 < run.size() ? static_cast<unsigned char>(run[i + 1]) : -1;
        if (code >= 2 && code < 2 + kEntityCount)
            out += wxUniChar(unsigned(kEntities[code - 2].unicode));
        else
            out += ' ';
        // Steps over the code byte when there is one, so start lands just after the pair.
        i += (i + 1 < run.size()) ? 1 : 0;
        start = i + 1;
    }
    out += ui::Wx(run.substr(std::min(start, run.size())));
    return out;
}

namespace
{
// The first match at or after a position, for positions that only grow: a
// match found stays the answer until the position passes it, and "none" stays
// the answer for good, so all the searches together read the text once.
class NextMatch
{
public:
    explicit NextMatch(std::function<size_t(size_t)> find) : m_find(std::move(find)) {}
    // Searches again when nothing is cached, when from is before the cached start, or when the
    // cached match lies before from. Otherwise the cached answer holds, because no match lies
    // between m_from and m_at. Example: a search from 0 finds 10; From(4) returns 10 without
    // searching; From(11) searches again.
    size_t From(size_t from)
    {
        if (!m_known || from < m_from || (m_at != std::string_view::npos && from > m_at))
        {
            m_at = m_find(from);
            m_from = from;
            m_known = true;
        }
        return m_at;
    }

private:
    std::function<size_t(size_t)> m_find;
    // m_from is where the last search started and m_at is its answer; m_known stays false until
    // the first search.
    size_t m_from = 0, m_at = std::string_view::npos;
    bool m_known = false;
};
} // namespace

// Returns CP1251 text with every "<...>" removed and entities decoded. Text with neither '<' nor
// '&' is returned unchanged without marking.
std::string StripTags(std::string_view text)
{
    if (text.find('<') == std::string_view::npos && text.find('&') == std::string_view::npos)
        return std::string(text);
    // Entities are decoded after the tags are gone, so "&lt;x&gt;" stays as text.
    std::string s = MarkEntities(text);
    std::string out;
    NextMatch closes([&](size_t from) { return s.find('>', from); });
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '<')
        {
            // closes caches the next '>', so a text with many '<' and no later '>' is scanned for
            // '>' only once.
            size_t close = closes.From(i + 1);
            // Jumps to the '>'; the loop's ++i then steps past it. Example: "a<b>c" gives "ac".
            if (close != std::string::npos)
                i = close;
            continue; // a lone "<" is dropped, the text after it stays
        }
        // A marker as the very last byte has no code after it, so it is copied through as a plain
        // byte.
        if (s[i] == kMarker && i + 1 < s.size())
        {
            int code = static_cast<unsigned char>(s[++i]);
            if (code >= 2 && code < 2 + kEntityCount)
            {
                char16_t u[1] = {kEntities[code - 2].unicode};
                out += cp1251::FromUtf16(std::u16string_view(u, 1));
            }
            else
                out += ' ';
            continue;
        }
        out += s[i];
    }
    return out;
}

namespace
{
// value holds either a colour in 0x00BBGGRR form or a system colour index tagged with the high
// bit.
struct NamedColour
{
    const char* name;
    DWORD value; // 0x00BBGGRR, or 0x80000000 | system index
};
// Swaps the outer bytes to turn a web-order 0xRRGGBB literal into 0x00BBGGRR. Example: 0xFF8C00
// becomes 0x008CFF.
constexpr DWORD Hex(uint32_t rrggbb)
{
    return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16);
}
// The high bit is never set in a 0x00BBGGRR value, so ParseColour can tell a tagged index from a
// colour.
constexpr DWORD Sys(int index)
{
    return 0x80000000u | DWORD(index);
}
// LookupColourName scans this table in order, so the first entry with a name wins. Some names,
// such as Aqua and Cyan, share a value.
const NamedColour kColours[] = {
    {"AliceBlue", Hex(0xF0F8FF)},
    {"AntiqueWhite", Hex(0xFAEBD7)},
    {"Aqua", Hex(0x00FFFF)},
    {"Aquamarine", Hex(0x7FFFD4)},
    {"Azure", Hex(0xF0FFFF)},
    {"Beige", Hex(0xF5F5DC)},
    {"Bisque", Hex(0xFFE4C4)},
    {"Black", Hex(0x000000)},
    {"BlanchedAlmond", Hex(0xFFFFCD)},
    {"Blue", Hex(0x0000FF)},
    {"BlueViolet", Hex(0x8A2BE2)},
    {"Brown", Hex(0xA52A2A)},
    {"Burlywood", Hex(0xDEB887)},
    {"CadetBlue", Hex(0x5F9EA0)},
    {"Chartreuse", Hex(0x7FFF00)},
    {"Chocolate", Hex(0xD2691E)},
    {"Coral", Hex(0xFF7F50)},
    {"CornflowerBlue", Hex(0x6495ED)},
    {"Cornsilk", Hex(0xFFF8DC)},
    {"Crimson", Hex(0xDC143C)},
    {"Cyan", Hex(0x00FFFF)},
    {"DarkBlue", Hex(0x00008B)},
    {"DarkCyan", Hex(0x008B8B)},
    {"DarkGoldenRod", Hex(0xB8860B)},
    {"DarkGray", Hex(0xA9A9A9)},
    {"DarkGreen", Hex(0x006400)},
    {"DarkKhaki", Hex(0xBDB76B)},
    {"DarkMagenta", Hex(0x8B008B)},
    {"DarkOliveGreen", Hex(0x556B2F)},
    {"DarkOrange", Hex(0xFF8C00)},
    {"DarkOrchid", Hex(0x9932CC)},
    {"DarkRed", Hex(0x8B0000)},
    {"DarkSalmon", Hex(0xE9967A)},
    {"DarkSeaGreen", Hex(0x8FBC8F)},
    {"DarkSlateBlue", Hex(0x483D8B)},
    {"DarkSlateGray", Hex(0x2F4F4F)},
    {"DarkTurquoise", Hex(0x00CED1)},
    {"DarkViolet", Hex(0x9400D3)},
    {"DeepPink", Hex(0xFF1493)},
    {"DeepSkyBlue", Hex(0x00BFFF)},
    {"DimGray", Hex(0x696969)},
    {"DodgerBlue", Hex(0x1E90FF)},
    {"FireBrick", Hex(0xB22222)},
    {"FloralWhite", Hex(0xFFFAF0)},
    {"ForestGreen", Hex(0x228B22)},
    {"Fuchsia", Hex(0xFF00FF)},
    {"Gainsboro", Hex(0xDCDCDC)},
    {"GhostWhite", Hex(0xF8F8FF)},
    {"Gold", Hex(0xFFD700)},
    {"GoldenRod", Hex(0xDAA520)},
    {"Gray", Hex(0x7F7F7F)},
    {"Green", Hex(0x008000)},
    {"GreenYellow", Hex(0xADFF2F)},
    {"HoneyDew", Hex(0xF0FFF0)},
    {"HotPink", Hex(0xFF69B4)},
    {"IndianRed", Hex(0xCD5C5C)},
    {"Indigo", Hex(0x4B0082)},
    {"Ivory", Hex(0xFFFFF0)},
    {"Khaki", Hex(0xF0E68C)},
    {"Lavender", Hex(0xE6E6FA)},
    {"LavenderBlush", Hex(0xFFF0F5)},
    {"Lawngreen", Hex(0x7CFC00)},
    {"LemonChiffon", Hex(0xFFFACD)},
    {"LightBlue", Hex(0xADD8E6)},
    {"LightCoral", Hex(0xF08080)},
    {"LightCyan", Hex(0xE0FFFF)},
    {"LightGoldenRodYellow", Hex(0xFAFAD2)},
    {"LightGreen", Hex(0x90EE90)},
    {"LightGrey", Hex(0xD3D3D3)},
    {"LightPink", Hex(0xFFB6C1)},
    {"LightSalmon", Hex(0xFFA07A)},
    {"LightSeaGreen", Hex(0x20B2AA)},
    {"LightSkyBlue", Hex(0x87CEFA)},
    {"LightSlateGray", Hex(0x778899)},
    {"LightSteelBlue", Hex(0xB0C4DE)},
    {"LightYellow", Hex(0xFFFFE0)},
    {"Lime", Hex(0x00FF00)},
    {"LimeGreen", Hex(0x32CD32)},
    {"Linen", Hex(0xFAF0E6)},
    {"Magenta", Hex(0xFF00FF)},
    {"Maroon", Hex(0x800000)},
    {"MediumAquamarine", Hex(0x66CDAA)},
    {"MediumBlue", Hex(0x0000CD)},
    {"MediumOrchid", Hex(0xBA55D3)},
    {"MediumPurple", Hex(0x9370DB)},
    {"MediumSeaGreen", Hex(0x3CB371)},
    {"MediumSlateBlue", Hex(0x7B68EE)},
    {"MediumSpringGreen", Hex(0x00FA9A)},
    {"MediumTurquoise", Hex(0x48D1CC)},
    {"MediumVioletRed", Hex(0xC71585)},
    {"MidnightBlue", Hex(0x191970)},
    {"MintCream", Hex(0xF5FFFA)},
    {"MistyRose", Hex(0xFFE4E1)},
    {"Moccasin", Hex(0xFFE4B5)},
    {"NavajoWhite", Hex(0xFFDEAD)},
    {"Navy", Hex(0x000080)},
    {"OldLace", Hex(0xFDF5E6)},
    {"Olive", Hex(0x808000)},
    {"OliveDrab", Hex(0x6B8E23)},
    {"Orange", Hex(0xFFA500)},
    {"OrangeRed", Hex(0xFF4500)},
    {"Orchid", Hex(0xDA70D6)},
    {"PaleGoldenRod", Hex(0xEEE8AA)},
    {"PaleGreen", Hex(0x98FB98)},
    {"PaleTurquoise", Hex(0xAFEEEE)},
    {"PaleVioletRed", Hex(0xDB7093)},
    {"PapayaWhip", Hex(0xFFEFD5)},
    {"PeachPuff", Hex(0xFFDAB9)},
    {"Peru", Hex(0xCD853F)},
    {"Pink", Hex(0xFFC0CB)},
    {"Plum", Hex(0xDDA0DD)},
    {"PowderBlue", Hex(0xB0E0E6)},
    {"Purple", Hex(0x800080)},
    {"Red", Hex(0xFF0000)},
    {"RosyBrown", Hex(0xBC8F8F)},
    {"RoyalBlue", Hex(0x4169E1)},
    {"SaddleBrown", Hex(0x8B4513)},
    {"Salmon", Hex(0xFA8072)},
    {"SandyBrown", Hex(0xF4A460)},
    {"SeaGreen", Hex(0x2E8B57)},
    {"SeaShell", Hex(0xFFF5EE)},
    {"Sienna", Hex(0xA0522D)},
    {"Silver", Hex(0xC0C0C0)},
    {"SkyBlue", Hex(0x87CEEB)},
    {"SlateBlue", Hex(0x6A5ACD)},
    {"SlateGray", Hex(0x708090)},
    {"Snow", Hex(0xFFFAFA)},
    {"SpringGreen", Hex(0x00FF7F)},
    {"SteelBlue", Hex(0x4682B4)},
    {"Tan", Hex(0xD2B48C)},
    {"Teal", Hex(0x008080)},
    {"Thistle", Hex(0xD8BFD8)},
    {"Tomato", Hex(0xFF6347)},
    {"Turquoise", Hex(0x40E0D0)},
    {"Violet", Hex(0xEE82EE)},
    {"Wheat", Hex(0xF5DEB3)},
    {"White", Hex(0xFFFFFF)},
    {"WhiteSmoke", Hex(0xF5F5F5)},
    {"Yellow", Hex(0xFFFF00)},
    {"YellowGreen", Hex(0x8BCD32)},
    {"ActiveBorder", Sys(10)},
    {"ActiveCaption", Sys(2)},
    {"ActiveCaptionText", Sys(9)},
    {"AppWorkspace", Sys(12)},
    {"Background", Sys(1)},
    {"BtnFace", Sys(15)},
    {"BtnHighlight", Sys(20)},
    {"BtnHilight", Sys(20)},
    {"BtnShadow", Sys(16)},
    {"BtnText", Sys(18)},
    {"CaptionText", Sys(9)},
    {"Control", Sys(15)},
    {"ControlDark", Sys(16)},
    {"ControlDarkDark", Sys(21)},
    {"ControlLight", Sys(20)},
    {"ControlLightLight", Sys(20)},
    {"ControlText", Sys(18)},
    {"Desktop", Sys(1)},
    {"GradientActiveCaption", Sys(27)},
    {"GradientInactiveCaption", Sys(28)},
    {"GrayText", Sys(17)},
    {"Highlight", Sys(13)},
    {"HighlightText", Sys(14)},
    {"HotLight", Sys(26)},
    {"HotTrack", Sys(26)},
    {"InactiveBorder", Sys(11)},
    {"InactiveCaption", Sys(3)},
    {"InactiveCaptionText", Sys(19)},
    {"Info", Sys(24)},
    {"InfoBk", Sys(24)},
    {"InfoText", Sys(23)},
    {"Menu", Sys(4)},
    {"MenuBar", Sys(30)},
    {"MenuHilight", Sys(29)},
    {"MenuText", Sys(7)},
    {"ScrollBar", Sys(0)},
    {"Window", Sys(5)},
    {"WindowFrame", Sys(6)},
    {"WindowText", Sys(8)},
};
// Pins the entry count, so adding or dropping an entry by accident fails to compile.
static_assert(sizeof(kColours) / sizeof(kColours[0]) == 179);

// Needs exactly six hex digits in web order RRGGBB. Any other length or any non-digit returns
// false and leaves *out untouched. Example: "FF8000" gives RGB(255, 128, 0).
bool ParseHex6(std::string_view s, COLORREF* out)
{
    if (s.size() != 6)
        return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = HexDigitValue(s[i])) < 0)
            return false;
    *out = RGB(BYTE(v[0] * 16 + v[1]), BYTE(v[2] * 16 + v[3]), BYTE(v[4] * 16 + v[5]));
    return true;
}

// Skips leading spaces, reads an optional sign and decimal digits, and stops at the first other
// character; no digits gives 0. Digits are taken only while the value is below 100000, so the
// magnitude stays under 1000000. Example: " -12px" gives -12.
int LeadingInt(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000)
        v = v * 10 + (s[i++] - '0');
    return int(neg ? -v : v);
}
} // namespace

// value may be null to test a name only. The raw table value is returned, so a system colour still
// carries its high-bit tag.
bool LookupColourName(std::string_view name, DWORD* value)
{
    for (const NamedColour& c : kColours)
        if (cp1251::CompareNoCase(name, c.name) == 0)
        {
            if (value)
                *value = c.value;
            return true;
        }
    return false;
}

// Tries, in order: decimal r,g,b; "#RRGGBB"; "0xRRGGBB" when allowHex0x is set; then a colour
// name. Unrecognised text returns 0 with *ok set to false; ok may be null.
COLORREF ParseColour(std::string_view text, bool allowHex0x, bool* ok)
{
    if (ok)
        *ok = true;
    // Any comma selects this branch, and its result is reported as ok even when no digits parse.
    if (text.find(',') != std::string_view::npos)
    {
        size_t c1 = text.find(',');
        size_t c2 = text.find(',', c1 + 1);
        int r = LeadingInt(text.substr(0, c1));
        int g = LeadingInt(
            text.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
        // A missing blue component is 0, and each component keeps only its low byte. Example:
        // "300, 20" gives r = 300 & 0xFF = 44, g = 20, b = 0.
        int b = c2 == std::string_view::npos ? 0 : LeadingInt(text.substr(c2 + 1));
        return RGB(BYTE(r & 0xFF), BYTE(g & 0xFF), BYTE(b & 0xFF));
    }
    COLORREF c = 0;
    // The '#' form needs exactly seven characters, so "#FFF" falls through to the name lookup and
    // fails there.
    if (text.size() == 7 && text[0] == '#' && ParseHex6(text.substr(1), &c))
        return c;
    if (allowHex0x && text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        ParseHex6(text.substr(2), &c))
        return c;
    DWORD v = 0;
    if (LookupColourName(text, &v))
        return (v & 0x80000000u) ? GetSysColor(int(v & 0x7FFFFFFF)) : COLORREF(v);
    if (ok)
        *ok = false;
    return 0;
}

// Emits a token for each fixed tag in kSimple, for VCENTER tags when the dialect enables them, for
// FONT with its raw attribute text and for anchors with their address. Text between tags becomes
// run tokens.
std::vector<Token> Tokenize(std::string_view s, const Dialect& dialect)
{
    struct Simple
    {
        const char* text;
        Tag tag;
    };
    static const Simple kSimple[] = {
        {"<B>", Tag::Bold},          {"<I>", Tag::Italic},     {"<U>", Tag::Underline},
        {"<S>", Tag::Strike},        {"</B>", Tag::EndBold},   {"</I>", Tag::EndItalic},
        {"</U>", Tag::EndUnderline}, {"</S>", Tag::EndStrike}, {"<BIG>", Tag::Big},
        {"</SMALL>", Tag::EndSmall}, {"</BIG>", Tag::EndBig},  {"<SMALL>", Tag::Small},
        {"<SUB>", Tag::Sub},         {"<SUP>", Tag::Sup},      {"</SUB>", Tag::EndSub},
        {"</SUP>", Tag::EndSup},
    };
    std::vector<Token> out;
    // Each of these searches asks from a position that never goes back, so
    // the texts of many "<A" or "<FONT" without "HREF=" or ">" are read once.
    NextMatch hrefs([&](size_t from) { return FindNoCase(s, "HREF=", from); });
    NextMatch anchorClose([&](size_t from) { return s.find('>', from); });
    NextMatch fontClose([&](size_t from) { return s.find('>', from); });
    size_t i = 0;
    while (i < s.size())
    {
        bool matched = false;
        // StartsNoCase needs each entry to match in full, closing '>' included, so "<B >" is not
        // read as a bold tag.
        for (const Simple& t : kSimple)
            if (StartsNoCase(s, i, t.text))
            {
                Token tok;
                tok.tag = t.tag;
                out.push_back(tok);
                i += std::strlen(t.text);
                matched = true;
                break;
            }
        if (matched)
            continue;
        if (dialect.vcenter && StartsNoCase(s, i, "<VCENTER>"))
        {
            out.push_back(Token{Tag::VCenter, {}, {}, {}});
            i += 9;
            continue;
        }
        if (dialect.vcenter && StartsNoCase(s, i, "</VCENTER>"))
        {
            out.push_back(Token{Tag::EndVCenter, {}, {}, {}});
            i += 10;
            continue;
        }
        if (StartsNoCase(s, i, "<FONT"))
        {
            Token tok;
            tok.tag = Tag::Font;
            // Anything starting with "<FONT" counts as a font tag. Its attributes are the text up
            // to the next '>', cut at 999 characters. With no '>' ahead, only "<FONT" is consumed
            // and a Font token with empty attributes is still emitted.
            size_t close = fontClose.From(i + 5);
            if (close != std::string_view::npos)
            {
                tok.attrs = std::string(s.substr(i + 5, std::min<size_t>(close - (i + 5), 999)));
                i = close + 1;
            }
            else
                i += 5;
            out.push_back(tok);
            continue;
        }
        if (StartsNoCase(s, i, "</FONT>"))
        {
            out.push_back(Token{Tag::EndFont, {}, {}, {}});
            i += 7;
            continue;
        }
        if (StartsNoCase(s, i, "<A"))
        {
            // "HREF=" is searched from this '<' onward, not only inside this tag, and the address
            // runs to the first '>' after it, with one quote stripped at each end. Example: <A
            // HREF="x.htm"> gives the address x.htm.
            size_t href = hrefs.From(i);
            size_t close = href == std::string_view::npos ? href : anchorClose.From(href);
            if (close != std::string_view::npos)
            {
                std::string addr(s.substr(href + 5, close - href - 5));
                if (!addr.empty() && addr.front() == '"')
                    addr.erase(0, 1);
                if (!addr.empty() && addr.back() == '"')
                    addr.pop_back();
                Token tok;
                tok.tag = Tag::Anchor;
                tok.href = addr;
                out.push_back(tok);
                i = close + 1;
            }
            else
                i += 2;
            continue;
        }
        if (StartsNoCase(s, i, "</A>"))
        {
            out.push_back(Token{Tag::EndAnchor, {}, {}, {}});
            i += 4;
            continue;
        }
        Token run;
        // A '<' that starts no known tag takes the rest of the string as one run, so tags after it
        // are not tokenized.
        if (s[i] == '<')
        {
            run.text = std::string(s.substr(i));
            i = s.size();
        }
        else
        {
            // A plain run stops at the next '<', so the tag there gets its own token.
            size_t next = s.find('<', i);
            if (next == std::string_view::npos)
                next = s.size();
            run.text = std::string(s.substr(i, next - i));
            i = next;
        }
        out.push_back(run);
    }
    return out;
}

// Splits attribute text into NAME=value pairs; names are upper-cased with cp1251::Upper and values
// keep their case. A quoted value runs to the next quote or the end, and an unquoted one to the
// next space. With quotedOnly, an unquoted value stops the parse but keeps the pairs already read.
// Example: ` color="red" size=3` gives COLOR=red and SIZE=3, or only COLOR=red with quotedOnly.
std::vector<FontAttr> ParseFontAttributes(std::string_view a, bool quotedOnly)
{
    std::vector<FontAttr> out;
    size_t i = 0;
    while (i < a.size())
    {
        while (i < a.size() && a[i] == ' ')
            ++i;
        if (i >= a.size())
            break;
        size_t eq = a.find('=', i);
        size_t sp = a.find(' ', i);
        // A word with no '=' before the next space is skipped, and a last word with no space after
        // it ends the loop. Spaces around '=' therefore split a pair apart.
        if (eq == std::string_view::npos || (sp != std::string_view::npos && sp < eq))
        {
            // A bare word is skipped up to the next space.
            if (sp == std::string_view::npos)
                break;
            i = sp;
            continue;
        }
        FontAttr attr;
        attr.name = cp1251::Upper(a.substr(i, eq - i));
        size_t v = eq + 1;
        if (v < a.size() && a[v] == '"')
        {
            size_t end = a.find('"', v + 1);
            if (end == std::string_view::npos)
                end = a.size();
            attr.value = std::string(a.substr(v + 1, end - v - 1));
            // end + 1 steps past the closing quote. When no quote closes the value, end + 1
            // exceeds the size and the loop ends.
            i = end + 1;
        }
        else
        {
            if (quotedOnly)
                break;
            size_t end = a.find(' ', v);
            if (end == std::string_view::npos)
                end = a.size();
            attr.value = std::string(a.substr(v, end - v));
            i = end;
        }
        out.push_back(attr);
    }
    return out;
}

// Takes height, weight, style flags and face from the run style, leaving the other LOGFONT fields
// at their defaults. Any font the CFont held is released first, and the result of
// CreateFontIndirect is returned.
bool MakeRunFont(const RunStyle& st, CFont& font)
{
    LOGFONT lf;
    lf.lfHeight = st.height;
    lf.lfWeight = st.weight;
    lf.lfItalic = st.italic;
    lf.lfUnderline = st.underline;
    lf.lfStrikeOut = st.strike;
    // At most 31 bytes are copied, so the zero-initialised 32nd byte keeps the name terminated;
    // longer faces are cut short.
    std::strncpy(lf.lfFaceName, st.face.c_str(), 31);
    font.DeleteObject();
    return font.CreateFontIndirect(lf);
}
} // namespace htmltext
