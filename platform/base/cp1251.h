#pragma once
// Windows-1251 text: fixed case tables and classification (never the process
// locale), and conversions to and from UTF-8 and UTF-16 through iconv.
#include <string>
#include <string_view>

namespace cp1251
{
extern const unsigned char kLower[256];
extern const unsigned char kUpper[256];

inline char ToLower(char c) { return char(kLower[static_cast<unsigned char>(c)]); }
inline char ToUpper(char c) { return char(kUpper[static_cast<unsigned char>(c)]); }
// Letters are exactly the bytes that have a case partner, plus ASCII letters
// without one (none) and the lone lower-case letters of the code page.
bool IsAlpha(char c);
bool IsUpper(char c);
bool IsLower(char c);
bool IsDigit(char c);
bool IsAlnum(char c);
bool IsSpace(char c);
bool IsPunct(char c);

std::string Lower(std::string_view s);
std::string Upper(std::string_view s);
void LowerInPlace(std::string& s);
void UpperInPlace(std::string& s);
// Case-insensitive comparison under the table; <0, 0, >0.
int CompareNoCase(std::string_view a, std::string_view b);

// Conversions. Whatever cannot be represented becomes "?"; they always end.
std::string ToUtf8(std::string_view cp1251);
std::string FromUtf8(std::string_view utf8);
std::u16string ToUtf16(std::string_view cp1251);
std::string FromUtf16(std::u16string_view utf16);
} // namespace cp1251
