// Web-service text codecs: Windows-1251 <-> UTF-8 both ways, Base64, the user-file scrambler.
#include "webapi/codecs/codecs.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = ConvertCp1251ToUtf8(bytes);
    ConvertUtf8ToCp1251(bytes.c_str());
    // Text of the code page comes back as it was: up to the first zero, without 0x98.
    std::string text = bytes.substr(0, bytes.find('\0'));
    std::erase(text, '\x98');
    const auto back = ConvertUtf8ToCp1251(utf8.c_str());
    if (!back || *back != text)
        std::abort();
    Base64Encode(bytes);
    std::string scrambled = bytes;
    XorUserFileBuffer(reinterpret_cast<unsigned char*>(scrambled.data()), int(scrambled.size()), "key");
    XorUserFileBuffer(reinterpret_cast<unsigned char*>(scrambled.data()), int(scrambled.size()), "key");
    if (scrambled != bytes)
        std::abort();
    return 0;
}
