#include "webapi/codecs/codecs.h"

#include "platform/base/cp1251.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

namespace
{
// The conversion loop: passes of at most 512 output bytes until the input is
// used up. A byte the converter rejects is skipped so that a pass always
// makes progress.
std::string ConvertWithOpenIconv(iconv_t cd, std::string_view text)
{
    std::string result;
    // The terminating zero goes through the converter too, as a flush.
    std::string input(text.substr(0, text.find('\0')));
    input.push_back('\0');
    char* src = input.data();
    size_t srcLeft = input.size();
    while (srcLeft > 0)
    {
        char window[513] = {};
        char* dst = window;
        size_t dstLeft = 512;
        size_t before = srcLeft;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        result.append(window, strnlen(window, sizeof window));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG && srcLeft == before)
        {
            // EILSEQ/EINVAL without progress: drop the byte and go on.
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return result;
}

std::string ConvertWithIconv(const char* to, const char* from, std::string_view text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string result = ConvertWithOpenIconv(cd, text);
    iconv_close(cd);
    return result;
}

std::optional<std::u16string> Utf8ToWide(const char* utf8)
{
    if (utf8 == nullptr)
    {
        std::fputs("Failed to obtain utf8 string length\n", stdout);
        return std::nullopt;
    }
    // Through Windows-1251 would lose characters; UTF-16 keeps them all, with
    // U+FFFD for a broken sequence.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        std::fputs("Failed to convert to unicode\n", stdout);
        return std::nullopt;
    }
    std::string in(utf8);
    std::string bytes(in.size() * 2 + 16, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    size_t used = 0;
    while (srcLeft > 0)
    {
        char* dst = bytes.data() + used;
        size_t dstLeft = bytes.size() - used;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = bytes.size() - dstLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
        {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        // A broken or cut sequence: one byte becomes U+FFFD.
        ++src;
        --srcLeft;
        if (bytes.size() - used < 2)
            bytes.resize(bytes.size() * 2);
        bytes[used++] = char(0xFD);
        bytes[used++] = char(0xFF);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    std::u16string wide(used / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return wide;
}

std::optional<std::string> WideToCp1251(const std::optional<std::u16string>& wide)
{
    if (!wide)
    {
        std::fputs("Failed to obtain required cp1251 string length\n", stdout);
        return std::nullopt;
    }
    return cp1251::FromUtf16(*wide);
}
} // namespace

std::string ConvertCp1251ToUtf8(std::string_view cp1251Text)
{
    return ConvertWithIconv("UTF-8", "WINDOWS-1251", cp1251Text);
}

std::optional<std::string> ConvertUtf8ToCp1251(const char* utf8)
{
    return WideToCp1251(Utf8ToWide(utf8));
}

std::string Base64Encode(const unsigned char* data, int length)
{
    if (data == nullptr || length <= 0)
        return {};
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    if (b64 == nullptr || mem == nullptr)
    {
        BIO_free(b64);
        BIO_free(mem);
        return {};
    }
    BIO* chain = BIO_push(b64, mem);
    std::string result;
    if (BIO_write(chain, data, length) == length && BIO_flush(chain) == 1)
    {
        BUF_MEM* buffer = nullptr;
        BIO_get_mem_ptr(chain, &buffer);
        // The filter ends every line, the last one too; that last line feed goes.
        if (buffer != nullptr && buffer->length > 0)
            result.assign(buffer->data, buffer->length - 1);
    }
    BIO_free_all(chain);
    return result;
}

void XorUserFileBuffer(unsigned char* buffer, int length, std::string_view key)
{
    if (buffer == nullptr || key.empty())
        return;
    for (int j = 0; j < length; ++j)
        buffer[j] ^= static_cast<unsigned char>(key[size_t(j) % key.size()]);
}
