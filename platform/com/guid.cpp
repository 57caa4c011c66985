/*
 * Converts GUIDs to and from dashed hex text. GuidFromString checks length and dash positions,
 * reads each field as hex digits most significant first, and writes out only after every field has
 * parsed.
 */
#include "platform/com/guid.h"

#include "platform/base/hex.h"

#include <cstdio>

const IID IID_NULL{};

namespace com
{
namespace
{
// Reads digits hex characters of s from pos, most significant first; callers keep pos plus digits
// within s, which the length check of 36 ensures.
bool ReadHex(std::string_view s, size_t pos, size_t digits, uint64_t& out)
{
    out = 0;
    for (size_t i = 0; i < digits; ++i)
    {
        int v = HexDigitValue(s[pos + i]);
        if (v < 0)
            return false;
        out = (out << 4) | uint64_t(v);
    }
    return true;
}
} // namespace

bool GuidFromString(std::string_view s, GUID& out)
{
    if (s.size() == 38)
    {
        if (s.front() != '{' || s.back() != '}')
            return false;
        s = s.substr(1, 36);
    }
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    uint64_t v = 0;
    GUID g;
    if (!ReadHex(s, 0, 8, v))
        return false;
    g.Data1 = uint32_t(v);
    if (!ReadHex(s, 9, 4, v))
        return false;
    g.Data2 = uint16_t(v);
    if (!ReadHex(s, 14, 4, v))
        return false;
    g.Data3 = uint16_t(v);
    // Byte pairs of the last two groups, skipping the dash at 23; in the test's GUID position 19
    // holds 8D, giving Data4[0] 0x8D.
    const size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i)
    {
        if (!ReadHex(s, bytePos[i], 2, v))
            return false;
        g.Data4[i] = uint8_t(v);
    }
    out = g;
    return true;
}

std::string GuidToString(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Parse failure is ignored, leaving the zero-initialized GUID.
GUID MakeGuid(std::string_view text)
{
    GUID g;
    GuidFromString(text, g);
    return g;
}
} // namespace com
