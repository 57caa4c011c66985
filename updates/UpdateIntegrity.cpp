#include "updates/UpdateIntegrity.h"

#include "platform/base/paths.h"
#include "platform/base/registry.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace updates
{
namespace
{
std::string Hex(const unsigned char* data, unsigned size)
{
    static const char kHex[] = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < size; ++i)
    {
        r += kHex[data[i] >> 4];
        r += kHex[data[i] & 15];
    }
    return r;
}

struct DigestDeleter
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using DigestPtr = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;
} // namespace

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr))
        return {};
    return Hex(md, size);
}

bool Sha256File(const std::string& path, std::string& hex)
{
    hex.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(paths::ToOs(path).c_str(), "rb"), &std::fclose);
    if (!f)
        return false;
    DigestPtr ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr))
        return false;
    std::vector<char> buffer(65536);
    for (;;)
    {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
        if (n > 0 && !EVP_DigestUpdate(ctx.get(), buffer.data(), n))
            return false;
        if (n < buffer.size())
        {
            if (std::ferror(f.get()))
                return false;
            break;
        }
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), md, &size))
        return false;
    hex = Hex(md, size);
    return true;
}

std::string UpdatePublicKey()
{
    registry::Key key;
    std::string pem;
    if (key.Open(registry::Hive::LocalMachine, kMachineKey, registry::Access::Read) != registry::Status::Ok ||
        key.QueryString(kPublicKeyValue, pem) != registry::Status::Ok)
        return {};
    return pem;
}

bool VerifyPlanSignature(const std::string& plan, const std::string& signature,
                         const std::string& publicKeyPem, std::string& error)
{
    if (publicKeyPem.empty())
    {
        error = "no update key is configured (machine setting \"UpdatePublicKey\")";
        return false;
    }
    if (signature.empty())
    {
        error = "the update plan has no signature";
        return false;
    }
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())),
                                            &BIO_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key)
    {
        error = "the configured update key cannot be read";
        return false;
    }
    // Ed25519 signs the message itself; the other kinds sign its SHA-256.
    int id = EVP_PKEY_get_base_id(key.get());
    const EVP_MD* md = (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    DigestPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1)
    {
        error = "the update key cannot verify signatures";
        return false;
    }
    int rc =
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(plan.data()), plan.size());
    if (rc != 1)
    {
        error = "the signature of the update plan is not valid";
        return false;
    }
    return true;
}

bool ReadSignedPlan(const std::string& plan, const std::string& signature,
                    std::vector<UpdatePlanEntry>& entries, std::string& error)
{
    entries.clear();
    // The plain checks first: an HTML error page gets its own message.
    std::vector<UpdatePlanEntry> parsed;
    if (!ParseUpdatePlan(plan, parsed, error))
        return false;
    if (!VerifyPlanSignature(plan, signature, UpdatePublicKey(), error))
        return false;
    entries = std::move(parsed);
    return true;
}

bool ReadSignedPlanCopy(const std::string& folder, std::vector<UpdatePlanEntry>& entries, std::string& error)
{
    std::string plan, signature;
    if (!paths::ReadFile(paths::Join(folder, kPlanFileName), plan) ||
        !paths::ReadFile(paths::Join(folder, kPlanSignatureFileName), signature))
    {
        entries.clear();
        error = "the update plan that came with the packs is missing";
        return false;
    }
    return ReadSignedPlan(plan, signature, entries, error);
}

const UpdatePlanEntry* VerifyPack(const std::string& packPath, const std::vector<UpdatePlanEntry>& entries,
                                  std::string& error)
{
    std::string name = paths::FileName(packPath);
    const UpdatePlanEntry* entry = nullptr;
    for (const UpdatePlanEntry& e : entries)
        if (e.fileName == name)
        {
            entry = &e;
            break;
        }
    if (!entry)
    {
        error = "the pack " + name + " is not in the update plan";
        return nullptr;
    }
    std::string hex;
    if (!Sha256File(packPath, hex))
    {
        error = "the pack " + name + " cannot be read";
        return nullptr;
    }
    if (hex != entry->sha256)
    {
        error = "the pack " + name + " does not match its checksum in the update plan";
        return nullptr;
    }
    return entry;
}
} // namespace updates
