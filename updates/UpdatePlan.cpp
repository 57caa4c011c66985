/*
 * Parses the update plan text into entries and holds the plan's helpers. These split "#"-separated
 * lines, compare dotted versions, turn "y.m.d" dates into day counts and read the ";serial=" line.
 * ParseUpdatePlan refuses a whole plan only for empty, too short or HTML text, or for a malformed
 * size. Lines lacking fields, a bare file name or a SHA-256 are simply dropped.
 */
#include "updates/UpdatePlan.h"

#include "core/Helpers.h"

#include <cstring>
#include <limits>
#include <regex>

namespace updates
{
namespace
{
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string LowerAscii(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = LowerAscii(c);
    return r;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Optional sign and decimal digits, nothing else.
std::optional<int64_t> ParseSize(const std::string& field)
{
    std::string s;
    for (char c : field)
        if (c != ' ')
            s += c;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < s.size(); ++i)
    {
        if (!IsDigit(s[i]))
            return std::nullopt;
        if (value > (std::numeric_limits<int64_t>::max() - (s[i] - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// Accepts hex digits in either case; the caller lowercases the stored hash.
bool IsSha256Hex(const std::string& s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!IsDigit(c) && !(LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f'))
            return false;
    return true;
}

// Days from 1 January 1970 of a proleptic Gregorian date; the month may
// run past 12 or the day past the month's end, which carry over.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    int64_t months = y * 12 + (m - 1);
    y = months >= 0 ? months / 12 : (months - 11) / 12;
    m = months - y * 12 + 1;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
} // namespace

// Only letters, digits, '.', '_' and '-', with no leading dot and at most 128 characters. The name
// therefore has no path separator and cannot start with "..".
bool IsBareFileName(const std::string& name)
{
    if (name.empty() || name.size() > 128 || name[0] == '.')
        return false;
    for (char c : name)
    {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '_' ||
                  c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Text before the first dot: "base.2021.zip" gives "base"; a name without a dot is returned whole.
std::string PackIdOf(const std::string& fileName)
{
    return fileName.substr(0, fileName.find('.'));
}

// Removes every '%', '#', CR and LF, e.g. "a#b%c" gives "abc".
std::string ProfileField(const std::string& text)
{
    std::string r;
    for (char c : text)
        if (c != '%' && c != '#' && c != '\r' && c != '\n')
            r += c;
    return r;
}

std::string TrimSpace(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b]))
        ++b;
    while (e > b && IsSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

bool IsApplicationType(const std::string& type)
{
    return LowerAscii(type).find("application") != std::string::npos;
}

// A type containing both words counts as an application only.
bool IsDatasetType(const std::string& type)
{
    return !IsApplicationType(type) && LowerAscii(type).find("dataset") != std::string::npos;
}

bool ParseUpdatePlan(const std::string& text, std::vector<UpdatePlanEntry>& entries, std::string& error)
{
    entries.clear();
    const std::string lower = LowerAscii(text);
    // The order of checks decides the message: empty, then shorter than 32 bytes, then an HTML
    // page.
    if (text.empty())
    {
        error = "план обновлений пуст";
        return false;
    }
    if (text.size() < 32)
    {
        error = "план обновлений слишком короткий";
        return false;
    }
    if (lower.rfind("<!doctype", 0) == 0 || lower.find("<html>") != std::string::npos)
    {
        error = "сервер прислал веб-страницу вместо плана обновлений";
        return false;
    }
    std::string body = text;
    ReplaceAll(body, "\r\n", "\n");
    std::vector<std::string> lines;
    SplitString(body, "\n", lines);
    for (const std::string& line : lines)
    {
        // Only a ';' in the very first column makes a comment line, which includes the ";serial="
        // line.
        if (TrimSpace(line).empty() || line[0] == ';')
            continue;
        std::vector<std::string> fields;
        SplitString(line, "#", fields);
        if (fields.size() < 6)
            continue;
        std::optional<int64_t> size = ParseSize(fields[4]);
        // One bad size refuses the whole plan and leaves entries empty, unlike a bad name or hash,
        // which drop only their line.
        if (!size || *size < 0)
        {
            entries.clear();
            error = "в плане обновлений неверный размер пакета";
            return false;
        }
        UpdatePlanEntry e;
        e.fileName = TrimSpace(fields[0]);
        e.type = TrimSpace(fields[1]);
        e.datasetVersion = TrimSpace(fields[2]);
        e.applicationVersion = TrimSpace(fields[3]);
        e.size = *size;
        e.description = TrimSpace(fields[5]);
        // A line with exactly six fields has no hash and is dropped by the check below.
        std::string hash = fields.size() > 6 ? TrimSpace(fields[6]) : std::string();
        if (!IsBareFileName(e.fileName) || !IsSha256Hex(hash))
            continue;
        e.sha256 = LowerAscii(hash);
        entries.push_back(std::move(e));
    }
    return true;
}

// The first "n.n.n" anywhere in the text is read as year.month.day. Text without one gives 0, not
// nullopt. The result counts days from 30 December 1899, e.g. "2000.01.01" gives 36526.
std::optional<int64_t> ParseVersionDate(const std::string& text)
{
    static const std::regex kDate(R"(([0-9]+)\.([0-9]+)\.([0-9]+))");
    const std::string s = TrimSpace(text);
    std::smatch m;
    if (!std::regex_search(s, m, kDate))
        return 0;
    int64_t v[3];
    for (int i = 0; i < 3; ++i)
    {
        // Past leading zeros, more than nine digits would not fit 32 bits.
        std::string run = m[i + 1].str();
        size_t nz = run.find_first_not_of('0');
        std::string digits = nz == std::string::npos ? "0" : run.substr(nz);
        if (digits.size() > 9)
            return std::nullopt;
        v[i] = std::stoll(digits);
    }
    return DaysFromCivil(v[0], v[1], v[2]) - DaysFromCivil(1899, 12, 30);
}

namespace
{
struct VersionPart
{
    std::string number; // digits without leading zeros
    std::string rest;
};

// Splits a part into its leading digits without leading zeros, and the rest. "010rc" gives "10"
// and "rc", and "0" gives an empty number. A missing part is empty too, so "1.0" equals "1".
VersionPart PartAt(const std::vector<std::string>& parts, size_t i)
{
    VersionPart p;
    if (i >= parts.size())
        return p;
    const std::string& s = parts[i];
    size_t digits = 0;
    while (digits < s.size() && IsDigit(s[digits]))
        ++digits;
    size_t nz = 0;
    while (nz < digits && s[nz] == '0')
        ++nz;
    p.number = s.substr(nz, digits - nz);
    p.rest = s.substr(digits);
    return p;
}

int CompareBytes(const std::string& a, const std::string& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

// Parts are compared in pairs until one differs; "1.10" is above "1.9" because its number is
// longer. Of two suffixes in the same position, one starting with '-' goes below the bare number,
// so "2.0.0-rc" < "2.0.0" but "1.10a" > "1.10". Two suffixes are compared byte by byte.
int CompareVersions(const std::string& a, const std::string& b)
{
    std::vector<std::string> pa, pb;
    const std::string ta = TrimSpace(a), tb = TrimSpace(b);
    if (!ta.empty())
        SplitString(ta, ".", pa);
    if (!tb.empty())
        SplitString(tb, ".", pb);
    for (size_t i = 0; i < pa.size() || i < pb.size(); ++i)
    {
        VersionPart x = PartAt(pa, i), y = PartAt(pb, i);
        // Numbers of any length: the longer one is larger, else digit by digit.
        if (x.number.size() != y.number.size())
            return x.number.size() < y.number.size() ? -1 : 1;
        if (int c = CompareBytes(x.number, y.number))
            return c;
        // A pre-release ("2.0.0-rc") comes before its release ("2.0.0"); any
        // other suffix ("1.10a") after it.
        if (x.rest.empty() != y.rest.empty())
        {
            const std::string& suffix = x.rest.empty() ? y.rest : x.rest;
            const int suffixOrder = suffix[0] == '-' ? -1 : 1;
            return x.rest.empty() ? -suffixOrder : suffixOrder;
        }
        if (int c = CompareBytes(x.rest, y.rest))
            return c;
    }
    return 0;
}

bool IsNewerVersion(const std::string& a, const std::string& b)
{
    return CompareVersions(a, b) > 0;
}

// Only lines starting with ";serial=" in the first column count. ";serial= 42\r" gives 42, since
// the trailing CR is trimmed. A second serial line, an empty value, a non-digit or more than 18
// digits gives nullopt, and so does a plan with no serial line. The 18-digit limit keeps the value
// inside int64.
std::optional<int64_t> ParsePlanSerial(const std::string& text)
{
    static const std::string kPrefix = ";serial=";
    std::optional<int64_t> serial;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind(kPrefix, 0) != 0)
            continue;
        std::string digits = TrimSpace(line.substr(kPrefix.size()));
        if (serial || digits.empty() || digits.size() > 18)
            return std::nullopt;
        int64_t value = 0;
        for (char c : digits)
        {
            if (!IsDigit(c))
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        serial = value;
    }
    return serial;
}
} // namespace updates
