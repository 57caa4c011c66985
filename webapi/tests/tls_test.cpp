// HTTPS: the client checks the service's certificate.
#include "platform/base/paths.h"
#include "webapi/ApiClient.h"
#include "webapi/tests/LoopbackService.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// A self-signed certificate for 127.0.0.1; writes "key + certificate" and
// "certificate" PEM files.
bool MakeCertificate(const std::string& keyAndCert, const std::string& certOnly)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return false;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:127.0.0.1,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}})
    {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext)
            return false;
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        return false;
    FILE* f = std::fopen(keyAndCert.c_str(), "w");
    FILE* g = std::fopen(certOnly.c_str(), "w");
    bool ok = f && g && PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) &&
              PEM_write_X509(f, cert.get()) && PEM_write_X509(g, cert.get());
    if (f)
        std::fclose(f);
    if (g)
        std::fclose(g);
    return ok;
}
} // namespace

TEST(Tls, UntrustedCertificateIsRefusedTrustedOneConnects)
{
    paths::EmptyDirectory(paths::CommonDataDir());
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    const std::string dir = tmp ? tmp : "/tmp";
    const std::string keyAndCert = dir + "/server.pem", certOnly = dir + "/ca.pem";
    ASSERT_TRUE(MakeCertificate(keyAndCert, certOnly));
    LoopbackService service(keyAndCert);
    ASSERT_TRUE(service.Started());
    ASSERT_EQ(service.RootUrl().rfind("https://", 0), 0u);

    // Only the system's authorities are trusted: a self-signed service is refused.
    ::setenv("SSL_CERT_FILE", "/nonexistent-ca.pem", 1);
    {
        CApiClient client(1, "tls", service.Settings());
        EXPECT_FALSE(client.Connect());
    }
    EXPECT_EQ(service.Count("ping"), 0u);

    // Trusted (as a system store would trust it): the whole exchange runs over TLS.
    ::setenv("SSL_CERT_FILE", certOnly.c_str(), 1);
    {
        CApiClient client(1, "tls", service.Settings());
        ASSERT_TRUE(client.Connect());
        EXPECT_TRUE(client.GetFirmFullInfo(3, nullptr, nullptr, nullptr));
    }
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(service.Count("ping"), 1u);
    EXPECT_EQ(service.Count("registerClient"), 1u);
    ASSERT_EQ(service.Count("getFirmFullInfo"), 1u);
    EXPECT_TRUE(service.Of("getFirmFullInfo").back().tokenValid);
}
