/*
 * Decides whether a search row names a street followed by a house number, and prepares the query
 * text for that test. The constructor lower-cases both inputs, builds "(street).*\bhouse" over
 * code-page regex traits and collects the words a match must contain. Matches rejects at once when
 * a word is missing, then uses a direct scan for one-word streets and the regex for the rest. A
 * filter that could not be built matches everything, so rows are kept.
 */
#include "view/HouseFilter.h"

#include "platform/base/cp1251.h"

#include <algorithm>
#include <locale>
#include <regex>

namespace suggest
{
namespace
{
// Regular-expression traits over the code page's tables, so that \w, \b, \d and
// \s know Cyrillic letters whatever the process locale is.
struct Cp1251RegexTraits
{
    using char_type = char;
    using string_type = std::string;
    using locale_type = std::locale;
    using char_class_type = unsigned;

    enum : unsigned
    {
        kAlpha = 1,
        kDigit = 2,
        kSpace = 4,
        kUpper = 8,
        kLower = 16,
        kPunct = 32,
        kUnderscore = 64, // only inside \w
        kXDigit = 128,
        kCntrl = 256,
        kBlank = 512,
    };

    static std::size_t length(const char* p) { return std::char_traits<char>::length(p); }
    char translate(char c) const { return c; }
    char translate_nocase(char c) const { return cp1251::ToLower(c); }
    template <class It> std::string transform(It first, It last) const { return std::string(first, last); }
    template <class It> std::string transform_primary(It first, It last) const
    {
        return cp1251::Lower(std::string(first, last));
    }
    template <class It> std::string lookup_collatename(It first, It last) const
    {
        std::string name(first, last);
        // Only single-character collating names are known; a longer name yields an empty string,
        // which the regex reports as an error.
        return name.size() == 1 ? name : std::string();
    }
    template <class It> unsigned lookup_classname(It first, It last, bool icase = false) const
    {
        const std::string name = cp1251::Lower(std::string(first, last));
        struct Entry
        {
            const char* name;
            unsigned mask;
        };
        static const Entry kTable[] = {
            {"d", kDigit},
            {"w", kAlpha | kDigit | kUnderscore},
            {"s", kSpace},
            {"alnum", kAlpha | kDigit},
            {"alpha", kAlpha},
            {"blank", kBlank},
            {"cntrl", kCntrl},
            {"digit", kDigit},
            {"graph", kAlpha | kDigit | kPunct},
            {"lower", kLower},
            {"print", kAlpha | kDigit | kPunct | kBlank},
            {"punct", kPunct},
            {"space", kSpace},
            {"upper", kUpper},
            {"xdigit", kXDigit},
        };
        for (const Entry& e : kTable)
            if (name == e.name)
            {
                if (icase && (e.mask == kUpper || e.mask == kLower))
                    return kUpper | kLower;
                return e.mask;
            }
        // An unknown class name gives 0, which makes the regex constructor throw.
        return 0;
    }
    bool isctype(char c, unsigned mask) const
    {
        const unsigned char u = static_cast<unsigned char>(c);
        unsigned have = 0;
        if (cp1251::IsAlpha(c))
            have |= kAlpha;
        if (cp1251::IsDigit(c))
            have |= kDigit | kXDigit;
        if ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))
            have |= kXDigit;
        if (cp1251::IsSpace(c))
            have |= kSpace;
        if (cp1251::IsUpper(c))
            have |= kUpper;
        if (cp1251::IsLower(c))
            have |= kLower;
        if (cp1251::IsPunct(c))
            have |= kPunct;
        if (c == '_')
            have |= kUnderscore;
        if (u < 0x20 || u == 0x7F)
            have |= kCntrl;
        if (c == ' ' || c == '\t')
            have |= kBlank;
        // A character matches when it has any of the asked classes, so "w" holds for letters,
        // digits and the underscore alike.
        return (have & mask) != 0;
    }
    int value(char c, int radix) const
    {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            v = c - 'A' + 10;
        // Letters are read as digits 10 to 35, so value('f', 16) is 15 and value('g', 16) is -1.
        return v >= 0 && v < radix ? v : -1;
    }
    std::locale imbue(std::locale l)
    {
        std::swap(l, m_locale);
        return l;
    }
    std::locale getloc() const { return m_locale; }

    // Only the classic facets are ever asked for (digits of counted repeats).
    std::locale m_locale = std::locale::classic();
};

using Cp1251Regex = std::basic_regex<char, Cp1251RegexTraits>;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

size_t SkipSpaces(std::string_view s, size_t i)
{
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i;
}

size_t SkipDigits(std::string_view s, size_t i)
{
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i;
}

bool IsSmallCyrillic(char c)
{
    const unsigned char u = static_cast<unsigned char>(cp1251::ToLower(c));
    return u >= 0xE0; // "а" to "я"
}

// The house part, matched against the whole of s: digits, an optional
// "/" or "-" and digits, then either at most one letter or a building mark
// ("стр", "ст", "к", "ко", "кор") with its number.
bool IsHousePart(std::string_view s)
{
    // "12", "12/3", "12 б" and "12 к 3" pass. "12-" fails for lack of digits after the dash. "12
    // корп" fails because no number follows the mark, and "12 z" fails because z is not a small
    // Cyrillic letter.
    size_t i = SkipDigits(s, 0);
    if (i == 0)
        return false;
    size_t j = SkipSpaces(s, i);
    if (j < s.size() && (s[j] == '/' || s[j] == '-'))
    {
        const size_t k = SkipSpaces(s, j + 1);
        const size_t e = SkipDigits(s, k);
        if (e == k)
            return false;
        i = e;
    }
    i = SkipSpaces(s, i);
    std::string rest = cp1251::Lower(s.substr(i));
    while (!rest.empty() && rest.back() == ' ')
        rest.pop_back();
    if (rest.empty())
        return true;
    if (rest.size() == 1)
        return IsSmallCyrillic(rest[0]);
    // Marks are tried as prefixes in order, so "кор5" fails under "к" and "ко" and is taken by
    // "кор"; spaces may sit between the mark and its number.
    for (const char* mark : {"стр", "ст", "к", "ко", "кор"})
    {
        const std::string_view m(mark);
        if (rest.compare(0, m.size(), m) != 0)
            continue;
        const size_t k = SkipSpaces(rest, m.size());
        if (k < rest.size() && SkipDigits(rest, k) == rest.size())
            return true;
    }
    return false;
}

std::string EscapeLiteral(std::string_view text)
{
    std::string out;
    for (char c : text)
    {
        if (!cp1251::IsAlnum(c))
            out += '\\';
        out += c;
    }
    return out;
}
} // namespace

std::string Trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && cp1251::IsSpace(text[b]))
        ++b;
    while (e > b && cp1251::IsSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string NormalizeQuery(std::string_view text)
{
    std::string s(text);
    // Commas become spaces and backslashes slashes before trimming, so "Main,  5\2" ends as "main
    // 5/2" once runs of whitespace collapse and letters are lower-cased.
    for (char& c : s)
    {
        if (c == ',')
            c = ' ';
        else if (c == '\\')
            c = '/';
    }
    s = Trim(s);
    std::string out;
    out.reserve(s.size());
    bool inSpace = false;
    for (char c : s)
    {
        if (cp1251::IsSpace(c))
        {
            if (!inSpace)
                out += ' ';
            inSpace = true;
            continue;
        }
        inSpace = false;
        out += cp1251::ToLower(c);
    }
    return out;
}

int FindHouseNumber(std::string_view text)
{
    // The index is into the trimmed text and is never 0. For "street 12 5", the leads ending in
    // "12 5" and "2 5" fail because a lone trailing digit is not a house letter, and the lead
    // before "5" gives 10.
    const std::string s = Trim(text);
    // The shortest lead (at least one character) after which the rest is a house part.
    for (size_t lead = 1; lead < s.size(); ++lead)
    {
        const size_t start = SkipSpaces(s, lead);
        if (start < s.size() && IsDigit(s[start]) && IsHousePart(std::string_view(s).substr(start)))
            return static_cast<int>(start);
    }
    return -1;
}

// Brackets are escaped so that they are not groups. Each space lets any run of small Cyrillic
// letters, digits, commas, hyphens, brackets and spaces stand between the street's words.
std::string StreetPattern(std::string_view street)
{
    std::string out;
    for (char c : street)
    {
        if (c == '(')
            out += "\\(";
        else if (c == ')')
            out += "\\)";
        else if (c == ' ')
            out += "[а-я0-9,\\-\\(\\) ]*";
        else
            out += c;
    }
    return out;
}

struct HouseFilter::Impl
{
    Cp1251Regex re;
};

// Switched off, Matches always uses the regex, even for a plain street.
bool HouseFilter::directMatchEnabled = true;

namespace
{
// \w of the pattern engine with the code-page traits.
bool IsWordChar(char c)
{
    return cp1251::IsAlpha(c) || cp1251::IsDigit(c) || c == '_';
}

// What "(street).*\bhouse" finds in text when street is plain: an occurrence
// of the street, then on the same line (".*" stops at CR and LF) the house at
// a word boundary.
bool MatchesPlain(std::string_view text, std::string_view street, std::string_view house)
{
    // Every occurrence of the street is tried, since a later one may be the one followed by the
    // house on its line.
    for (size_t p = text.find(street); p != std::string_view::npos; p = text.find(street, p + 1))
    {
        const size_t from = p + street.size();
        size_t lineEnd = text.find_first_of("\r\n", from);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        for (size_t q = text.find(house, from); q != std::string_view::npos && q + house.size() <= lineEnd;
             q = text.find(house, q + 1))
        {
            const bool wordBefore = q > 0 && IsWordChar(text[q - 1]);
            const bool wordAfter = q < text.size() && IsWordChar(text[q]);
            // \b holds where exactly one side is a word character, and the side after is the
            // house's first character, so "12" is found in "d 12" but not in "d112".
            if (wordBefore != wordAfter)
                return true;
        }
    }
    return false;
}
} // namespace

HouseFilter::HouseFilter(std::string_view street, std::string_view house)
{
    const std::string s = cp1251::Lower(Trim(street));
    const std::string h = cp1251::Lower(Trim(house));
    // A street over kMaxStreetLength leaves m_impl empty, so the filter matches every text.
    if (s.size() > kMaxStreetLength)
    {
        m_error = "street too long";
        return;
    }
    // Both sides are lower-cased with the code-page table, so the match needs
    // no case folding of its own. The polynomial engine keeps patterns such as
    // "(а*)*" from running away; it refuses back-references.
    const std::string pattern = "(" + StreetPattern(s) + ").*\\b" + EscapeLiteral(h);
    // The house is always the first required literal; an empty house is found everywhere and
    // rejects nothing.
    m_literals.push_back(h);
    for (size_t b = 0; b < s.size();)
    {
        size_t e = s.find(' ', b);
        if (e == std::string::npos)
            e = s.size();
        const std::string word = s.substr(b, e - b);
        // Only street words made wholly of letters and digits become literals, so "ul. lenina"
        // adds "lenina" and leaves "ul." to the regex.
        if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return cp1251::IsAlnum(c); }))
            m_literals.push_back(word);
        b = e + 1;
    }
    try
    {
        auto impl = std::make_unique<Impl>();
        impl->re.assign(pattern, std::regex_constants::ECMAScript | std::regex_constants::nosubs |
                                     std::regex_constants::__polynomial);
        m_impl = std::move(impl);
        // The direct scan is switched on only after the regex compiled, and only for a one-word
        // alphanumeric street, whose pattern is the plain word.
        if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return cp1251::IsAlnum(c); }))
        {
            m_plainStreet = s;
            m_house = h;
        }
    }
    catch (const std::exception& e)
    {
        // A compile error is kept as text and m_impl stays empty, so Matches keeps every row.
        m_error = e.what();
    }
}

// Defaulted here, where Impl is complete, because destroying the owning pointer needs the full
// type.
HouseFilter::~HouseFilter() = default;
HouseFilter::HouseFilter(HouseFilter&&) noexcept = default;
HouseFilter& HouseFilter::operator=(HouseFilter&&) noexcept = default;

bool HouseFilter::Matches(std::string_view text) const
{
    if (!m_impl)
        return true;
    const std::string lower = cp1251::Lower(text);
    // Each literal appears unchanged in any text the pattern matches, so a missing one rejects the
    // text before any regex work.
    for (const std::string& literal : m_literals)
        if (lower.find(literal) == std::string::npos)
            return false;
    if (directMatchEnabled && !m_plainStreet.empty())
        return MatchesPlain(lower, m_plainStreet, m_house);
    try
    {
        return std::regex_search(lower.begin(), lower.end(), m_impl->re);
    }
    catch (const std::exception&)
    {
        return true; // the engine gave up (complexity): keep the row
    }
}

bool HouseFilter::MatchesRow(const std::vector<std::string>& row) const
{
    if (!row.empty() && Matches(row[0]))
        return true;
    // Only columns 0 and 5 are tested; a row of five or fewer columns is judged on column 0 alone.
    return row.size() > 5 && Matches(row[5]);
}
} // namespace suggest
