#pragma once
// Helpers shared by the web-service client's tests.
#include <string>

// UTF-8 bytes of a u8 literal (narrow literals of this project are CP1251).
inline std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}
