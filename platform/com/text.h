#pragma once
// UTF-16 <-> UTF-8 for the edges that speak UTF-8 (web view, parsers).
// Malformed input becomes U+FFFD; the functions always end.
#include <string>
#include <string_view>

namespace com
{
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
} // namespace com
