#pragma once
// Texts typed into the suggestion fields: normalising, finding a house number
// at the end of an address, and the street-and-house filter over suggestion
// rows. Windows-1251 bytes throughout; case and character classes come from
// the code page's tables, never from the process locale.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace suggest
{
// "," -> " ", "\" -> "/", trimmed, runs of white space -> one " ", lower case.
std::string NormalizeQuery(std::string_view text);

// Trims both ends (code-page white space).
std::string Trim(std::string_view text);

// Position, in the trimmed text, of the house part that ends an address
// ("ленина 5" -> 7, "ленина 5 кор 2" -> 7, "125" -> 1), or -1.
int FindHouseNumber(std::string_view text);

// The typed street as a pattern: "(" and ")" escaped, each " " widened to any
// run of letters, digits, ",", "-", "(", ")" and blanks. Other characters keep
// their pattern meaning ("пр." matches "пр" and any character).
std::string StreetPattern(std::string_view street);

// Keeps the rows whose shown text (column 0) or alternative names (column 5)
// hold the street pattern and, after it, a word starting with the house text.
class HouseFilter
{
public:
    // Longest street text that is compiled; longer ones are not filtered.
    static constexpr size_t kMaxStreetLength = 200;

    // street and house as split by FindHouseNumber. A street that does not
    // compile as a pattern (or is too long) gives a filter that is not valid.
    HouseFilter(std::string_view street, std::string_view house);
    ~HouseFilter();
    HouseFilter(HouseFilter&&) noexcept;
    HouseFilter& operator=(HouseFilter&&) noexcept;

    // A street of letters and digits alone is matched directly rather than by
    // the pattern engine (same answers); off: always the engine.
    static bool directMatchEnabled;

    bool IsValid() const { return m_impl != nullptr; }
    const std::string& Error() const { return m_error; }
    // True when the text holds street ... house; always true when not valid.
    bool Matches(std::string_view text) const;
    bool MatchesRow(const std::vector<std::string>& row) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_error;
    // Plain words the pattern needs literally (the house text and the street's
    // words without pattern characters): a text lacking one is no match, and
    // the pattern engine is spared.
    std::vector<std::string> m_literals;
    // The street and house when the street is one plain word, else empty.
    std::string m_plainStreet;
    std::string m_house;
};
} // namespace suggest
