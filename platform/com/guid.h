#pragma once
// Class and interface ids.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};
typedef GUID IID;
typedef GUID CLSID;

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}
inline bool operator<(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

namespace com
{
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, any case).
bool GuidFromString(std::string_view text, GUID& out);
// Upper case, with braces.
std::string GuidToString(const GUID& g);
// For constants: aborts the build of the value on malformed text at compile time is not
// possible here, so a malformed literal yields the null GUID (tests pin every constant).
GUID MakeGuid(std::string_view text);
} // namespace com

extern const IID IID_NULL;
