/*
 * Builds the parts of the request token, with no state shared between them: the local clock plus
 * the service's correction, cut to 32 bits; the "login:time" text made from it; that text's raw
 * RSA signature in Base64; and a random UUID in its usual text form. The time goes into
 * MakeSignedText, and its result goes into SignToken.
 */
#include "webapi/ApiToken.h"

#include "webapi/codecs/codecs.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

std::int32_t CorrectedTime(std::int64_t nowSeconds, int correction)
{
    // The sum is taken in 64 bits and only the low 32 bits are kept, so 4294967396 becomes 100 and
    // 2147483648 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowSeconds + correction));
}

std::string MakeSignedText(const std::string& login, std::int32_t time)
{
    return login + ":" + std::to_string(time);
}

std::string SignToken(const std::string& privateKeyPem, const std::string& text)
{
    if (privateKeyPem.empty())
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())), BIO_free);
    if (!bio)
        return {};
    // No password callback: an encrypted key must fail rather than prompt.
    auto noPassword = [](char*, int, int, void*) { return 0; };
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr), EVP_PKEY_free);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) != 1024)
        return {};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    // No digest is set, so the padded text itself is signed (raw PKCS#1 block type 1).
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    // A 1024-bit key gives exactly 128 bytes, and the length check below rejects any other size.
    unsigned char block[128];
    size_t length = sizeof block;
    // Type-1 padding takes at least 11 of the 128 bytes, so a text longer than 117 bytes cannot be
    // signed and the result is empty.
    if (EVP_PKEY_sign(ctx.get(), block, &length, reinterpret_cast<const unsigned char*>(text.data()),
                      text.size()) <= 0 ||
        length != sizeof block)
        return {};
    return Base64Encode(block, static_cast<int>(length));
}

std::string NewUuidText()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        return {};
    // Sets the high nibble of byte 6 to 4 (version 4) and the top two bits of byte 8 to 10.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHex[b[i] >> 4]);
        text.push_back(kHex[b[i] & 0x0F]);
    }
    return text;
}
