/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, with AppendUtf8 and AppendUtf16
 * writing a single decoded code point into the target string. Invalid input is replaced with
 * U+FFFD and decoding always moves forward, so every input ends in finite output.
 */
#include "platform/com/text.h"

namespace com
{
namespace
{
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        // Two bytes hold 11 bits. For example, U+00E9 gives 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000)
        out += char16_t(c);
    else
    {
        // The 20 bits left over after subtracting 0x10000 are split 10/10. For example, U+1F600
        // gives 0xF600, which becomes the pair 0xD83D and 0xDE00.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}
} // namespace

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        char32_t c = s[i];
        // A pair is only joined when a high surrogate is followed by a low one. For example,
        // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // lone surrogate
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size())
    {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the count of continuation bytes. Continuation bytes (0x80
        // to 0xBF) and bytes 0xF8 and above get -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= s.size())
        {
            out += char16_t(0xFFFD); // bad lead byte or sequence cut short
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
        {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80)
            {
                ok = false;
                break;
            }
            c = (c << 6) | (cb & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // This rejects overlong forms (0xC0 0x80 decodes to 0, which is below kMin[1]), values
        // past U+10FFFF and encoded surrogates. Advancing a single byte makes each following
        // continuation byte its own U+FFFD.
        if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        {
            out += char16_t(0xFFFD);
            ++i;
            continue;
        }
        AppendUtf16(out, c);
        i += size_t(extra) + 1;
    }
    return out;
}
} // namespace com
