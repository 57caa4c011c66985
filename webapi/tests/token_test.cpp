#include "webapi/ApiToken.h"
#include "webapi/tests/LoopbackService.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cctype>
#include <memory>

namespace
{
// A fixed 1024-bit key; the expected token was made from it with the openssl
// command-line tool (pkeyutl -sign, rsa_padding_mode:pkcs1, then base64).
const char kKeyPem[] = R"(-----BEGIN RSA PRIVATE KEY-----
MIICXAIBAAKBgQDQQQYulHh9oW5k23GZVWVMPmKHdx1YlcMpUWmVa/T6YW2H29p3
L2e5eQf+glMmpbuq51zSaejp50HE5L1jQkR0laAfb5xKJO2jYDaS78sgvCWi0aS9
IrPpsW5YGh6X/Uok8lKr0+P6LvAcP2i7Sx3Xkd2o4esfoFtokQ6rxQvdxwIDAQAB
AoGAO/wOyMnxLtaZ0qk2vmDPjbeGb9iKdmKk1Tji/awb4ya/Atv7wErCSLUo7VEi
nEYumRqNLPpeoUkAM7NjLbz/tEO4a8FPIt8EHv5GLFooYi6UhdOcT2Y3D5Bfylil
pVp3jd2CFxelfeFIDvunm3jpfeKlEwqbIOMyOz98j2U7F6kCQQD261vnkV76eF3q
uaGgOQbAoezSvWdUBCswiRiM6oIY94Ncjt1KLHmEyFddgK8c4y5vaY5UgXQFabdo
opVZOO/VAkEA1+mlqL2oDEwnHdaFcDd+HvRjQV3ZStXovdl7DavjOYRpLpb6W9Ec
80CmmoLEzKsaBLoxlYim0EsYyPO3rvzBKwJBAJGAkbC8lkZshZNa/iYnVJZRFPf+
SpRUvIqmTwRC8JT7zbnOKhKacKVRVUIxIX+ZU/StNAUSH6dM65pKLE3eYl0CQFtn
LhohL+ME2gpnplW7KEkybFJfyH1F0SGNz+oZuje/Nkfi4lm8TOUtmVoPwgBi7sDR
kewbzYKgR/3KLxiFJ8ECQHPZkflLGWRAjxrGv72ZNGxdUEoamXilTErJxHevsPLL
uTZxD8zJRo2neeYKihJZgsX2/L8kSAAvpGme/P5C39c=
-----END RSA PRIVATE KEY-----
)";
const char kSignedText[] = "tx_pc_0f8fad5b-d9cb-469f-a165-70867728950e:1700000000";
const char kExpectedToken[] = "lxjN11wcK5nmne4M+ijNBx1feMTu0KBZbNDzMNPx5BJAuapywRKVmSTDGinWoJnh\n"
                              "IU9YJf6KHaPXxJz+lcedkHFJfMk0NFceYiiNT1Elei2OecUBDn47flSM4sEtecS3\n"
                              "CTL/BfUthffwFkTJjYhd2DeWXyraVndTnhlmjmVKa9I=";
} // namespace

TEST(Token, KnownAnswerAndShape)
{
    std::string token = SignToken(kKeyPem, kSignedText);
    EXPECT_EQ(token, kExpectedToken);
    ASSERT_EQ(token.size(), 174u);
    EXPECT_EQ(token[64], '\n');
    EXPECT_EQ(token[129], '\n');
    EXPECT_EQ(token.back(), '=');
    // The service's side opens it with the same key pair.
    EXPECT_EQ(LoopbackService::OpenToken(kKeyPem, token), std::string(kSignedText));
}

TEST(Token, RefusesUnusableKeysAndTexts)
{
    std::string key2048;
    {
        // A 2048-bit key would make a 256-byte block the service cannot take.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        ASSERT_TRUE(PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr));
        char* data = nullptr;
        long n = BIO_get_mem_data(bio.get(), &data);
        key2048.assign(data, size_t(n));
    }
    std::string truncated = std::string(kKeyPem).substr(0, 300);
    const struct
    {
        std::string key;
        std::string text;
    } cases[] = {
        {"", kSignedText},      {"not a key", kSignedText},       {truncated, kSignedText},
        {key2048, kSignedText}, {kKeyPem, std::string(118, 'x')}, // longer than a 1024-bit PKCS#1 block holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignToken(c.key, c.text), "") << c.key.substr(0, 40) << " / " << c.text.size();
    // The longest text that fits still signs.
    EXPECT_EQ(SignToken(kKeyPem, std::string(117, 'x')).size(), 174u);
}

TEST(Token, SignedTextUsesCorrectedLow32Bits)
{
    const struct
    {
        std::int64_t now;
        int correction;
        const char* text;
    } cases[] = {
        {1700000000, 0, "u:1700000000"}, {1700000000, -3600, "u:1699996400"},
        {100, -1000, "u:-900"},          {0x80000000LL, 0, "u:-2147483648"}, // past 2038 the low 32 bits wrap
        {0x100000005LL, 1, "u:6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSignedText("u", CorrectedTime(c.now, c.correction)), c.text)
            << c.now << " " << c.correction;
}

TEST(Token, UuidTextIsRandomLowerCaseVersion4)
{
    std::string a = NewUuidText(), b = NewUuidText();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(a[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
    EXPECT_EQ(a[14], '4');
}
