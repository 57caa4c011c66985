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

std::string PackIdOf(const std::string& fileName)
{
    return fileName.substr(0, fileName.find('.'));
}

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

bool IsDatasetType(const std::string& type)
{
    return !IsApplicationType(type) && LowerAscii(type).find("dataset") != std::string::npos;
}

bool ParseUpdatePlan(const std::string& text, std::vector<UpdatePlanEntry>& entries, std::string& error)
{
    entries.clear();
    const std::string lower = LowerAscii(text);
    if (text.empty())
    {
        error = "the update plan is empty";
        return false;
    }
    if (text.size() < 32)
    {
        error = "the update plan is too short";
        return false;
    }
    if (lower.rfind("<!doctype", 0) == 0 || lower.find("<html>") != std::string::npos)
    {
        error = "the server answered with a web page instead of the update plan";
        return false;
    }
    std::string body = text;
    ReplaceAll(body, "\r\n", "\n");
    std::vector<std::string> lines;
    SplitString(body, "\n", lines);
    for (const std::string& line : lines)
    {
        if (TrimSpace(line).empty() || line[0] == ';')
            continue;
        std::vector<std::string> fields;
        SplitString(line, "#", fields);
        if (fields.size() < 6)
            continue;
        std::optional<int64_t> size = ParseSize(fields[4]);
        if (!size || *size < 0)
        {
            entries.clear();
            error = "the update plan has a bad size field";
            return false;
        }
        UpdatePlanEntry e;
        e.fileName = TrimSpace(fields[0]);
        e.type = TrimSpace(fields[1]);
        e.datasetVersion = TrimSpace(fields[2]);
        e.applicationVersion = TrimSpace(fields[3]);
        e.size = *size;
        e.description = TrimSpace(fields[5]);
        std::string hash = fields.size() > 6 ? TrimSpace(fields[6]) : std::string();
        if (!IsBareFileName(e.fileName) || !IsSha256Hex(hash))
            continue;
        e.sha256 = LowerAscii(hash);
        entries.push_back(std::move(e));
    }
    return true;
}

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

bool IsNewerVersion(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(
        b.begin(), b.end(), a.begin(), a.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}
} // namespace updates
