#pragma once
// Text codecs of the web-service client: Windows-1251 <-> UTF-8, Base64 and
// the user-file scrambler. Free functions without shared state; any thread may
// call them.
#include <optional>
#include <string>
#include <string_view>

// UTF-8 form of the text up to its first zero byte. A byte that has no
// character in Windows-1251 (0x98) is skipped. Empty when no converter opens.
std::string ConvertCp1251ToUtf8(std::string_view cp1251);

// Windows-1251 form of a zero-terminated UTF-8 text; characters the code page
// cannot show and broken sequences become "?". No value (and a diagnostic line
// on standard output) when the text cannot be converted, e.g. a null pointer.
std::optional<std::string> ConvertUtf8ToCp1251(const char* utf8);

// Standard Base64 with "=" padding, broken into lines of 64 characters joined
// by one line feed; never ends in a line feed. Empty for no bytes.
std::string Base64Encode(const unsigned char* data, int length);
inline std::string Base64Encode(std::string_view bytes)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

// Scrambles (or, called again, unscrambles) a user-file record in place:
// byte j is XORed with key[j % key.size()], the key starting over on every
// call. An empty key leaves the buffer as it is.
void XorUserFileBuffer(unsigned char* buffer, int length, std::string_view key);
