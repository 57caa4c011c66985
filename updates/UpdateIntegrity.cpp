/*
 * Verifies update plans and packs with OpenSSL, and keeps the newest accepted plan serial.
 * OpenPack holds one read-only descriptor per pack; VerifyPack finds the pack's plan entry by name
 * and hashes the pack through that descriptor. The returned pointer points into the caller's
 * entries vector, which must outlive it. A plan is parsed, checked against the public key read
 * from the machine hive, and must carry a serial. ReadSignedPlan also checks the serial against
 * the stored newest one; ReadSignedPlanCopy does not.
 */
#include "updates/UpdateIntegrity.h"

#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/registry.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace updates
{
namespace
{
std::string Hex(const unsigned char* data, unsigned size)
{
    // Two lowercase digits per byte, high nibble first: byte 0xA7 gives "a7".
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

bool OpenPack::Open(const std::string& path, std::string& error)
{
    // Any earlier descriptor is closed first, so one OpenPack can be opened again.
    Close();
    m_name = paths::ToText(paths::FileName(path)); // as the plan names it
    // O_NOFOLLOW refuses a symlink in the last component, O_NONBLOCK keeps the open from waiting
    // on a FIFO, and O_CLOEXEC keeps the descriptor out of started processes unless it is passed
    // on explicitly.
    m_fd = ::open(paths::ToOs(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st
    {
    };
    // fstat checks the file actually opened, not the path: it must be a regular file owned by the
    // effective user. Every failure closes it and gives the same message.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    {
        Close();
        error = "пакет " + m_name + " не читается";
        return false;
    }
    return true;
}

void OpenPack::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string OpenPack::ProcPath() const
{
    // Lets path-taking code read this exact open file; it is valid only while the descriptor is
    // open, in this process or a child given the same number.
    return "/proc/self/fd/" + std::to_string(m_fd);
}

std::string OpenPack::Head(size_t count) const
{
    // pread at offset 0 leaves the file offset alone. A short file gives fewer bytes, and an error
    // gives an empty string.
    std::string bytes(count, '\0');
    ssize_t n = m_fd >= 0 ? ::pread(m_fd, bytes.data(), count, 0) : -1;
    bytes.resize(n > 0 ? size_t(n) : 0);
    return bytes;
}

bool Sha256Pack(const OpenPack& pack, std::string& hex)
{
    hex.clear();
    DigestPtr ctx(EVP_MD_CTX_new());
    if (pack.Fd() < 0 || !ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr))
        return false;
    // Reads 64 KiB chunks at explicit offsets, retries on EINTR, and stops at the first zero-byte
    // read.
    std::vector<char> buffer(65536);
    for (off_t offset = 0;;)
    {
        ssize_t n = ::pread(pack.Fd(), buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(n)))
            return false;
        offset += n;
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
    // An empty key or signature is refused before OpenSSL is called.
    if (publicKeyPem.empty())
    {
        error = "не задан ключ проверки обновлений (параметр \"UpdatePublicKey\")";
        return false;
    }
    if (signature.empty())
    {
        error = "у плана обновлений нет подписи";
        return false;
    }
    // The PEM key is parsed from a memory BIO; both objects are freed by their unique_ptr on every
    // return.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())),
                                            &BIO_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key)
    {
        error = "ключ проверки обновлений не читается";
        return false;
    }
    // Ed25519 signs the message itself; the other kinds sign its SHA-256.
    int id = EVP_PKEY_get_base_id(key.get());
    const EVP_MD* md = (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    DigestPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1)
    {
        error = "ключ проверки обновлений не подходит для проверки подписей";
        return false;
    }
    // The signature is taken as raw bytes over the exact plan text.
    int rc =
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(plan.data()), plan.size());
    if (rc != 1)
    {
        error = "подпись плана обновлений неверна";
        return false;
    }
    return true;
}

namespace
{
std::optional<int64_t> StoredSerial(const std::string& text)
{
    return ParsePlanSerial(";serial=" + text);
}

// The newest serial accepted on this machine: kept beside the installed
// program (the machine hive) and in the user's profile, so that neither a new
// or reset profile nor another user's takes an older signed plan. A plan
// older than either is refused; a newer one is accepted only once both sides
// hold it: a serial that could not be stored is never taken as stored.
bool KeepNewestSerial(int64_t serial, std::string& error)
{
    // The static mutex serializes the read, compare and write steps within this process.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    registry::Key machine;
    std::string machineText;
    if (machine.Open(registry::Hive::LocalMachine, kMachineKey, registry::Access::Read) ==
        registry::Status::Ok)
        machine.QueryString(kPlanSerialValue, machineText);
    machine.Close();
    const std::string userText = registry::GetProfileString("", kPlanSerialValue, "");
    const std::optional<int64_t> machineNewest = StoredSerial(machineText),
                                 userNewest = StoredSerial(userText);
    // A serial below either stored value is refused, and an equal one passes.
    for (const std::optional<int64_t>& newest : {machineNewest, userNewest})
        if (newest && serial < *newest)
        {
            error = "план обновлений старее уже полученного (выпуск " + std::to_string(serial) +
                    ", получен выпуск " + std::to_string(*newest) + ")";
            return false;
        }
    const std::string text = std::to_string(serial);
    // The machine value is written only when newer; if that fails, the profile is not written
    // either.
    if (!machineNewest || *machineNewest < serial)
    {
        if (machine.Create(registry::Hive::LocalMachine, kMachineKey, registry::Access::Register) !=
                registry::Status::Ok ||
            machine.SetString(kPlanSerialValue, text) != registry::Status::Ok)
        {
            error = "номер выпуска плана обновлений не удаётся сохранить в " +
                    registry::HiveFile(registry::Hive::LocalMachine) + "; план не принят";
            return false;
        }
    }
    if ((!userNewest || *userNewest < serial) && !registry::WriteProfileString("", kPlanSerialValue, text))
    {
        error = "номер выпуска плана обновлений не удаётся сохранить в " +
                registry::HiveFile(registry::Hive::CurrentUser) + "; план не принят";
        return false;
    }
    return true;
}

bool ReadSigned(const std::string& plan, const std::string& signature, std::vector<UpdatePlanEntry>& entries,
                std::string& error, bool checkSerial)
{
    entries.clear();
    // The plain checks first: an HTML error page gets its own message.
    std::vector<UpdatePlanEntry> parsed;
    // Parsing comes before the signature check.
    if (!ParseUpdatePlan(plan, parsed, error))
        return false;
    if (!VerifyPlanSignature(plan, signature, UpdatePublicKey(), error))
        return false;
    // The serial is read from the plan text itself, which the signature covers.
    std::optional<int64_t> serial = ParsePlanSerial(plan);
    if (!serial)
    {
        error = "в плане обновлений нет номера выпуска";
        return false;
    }
    if (checkSerial && !KeepNewestSerial(*serial, error))
        return false;
    // Entries are filled only after every check, so every failure leaves them empty.
    entries = std::move(parsed);
    return true;
}
} // namespace

bool ReadSignedPlan(const std::string& plan, const std::string& signature,
                    std::vector<UpdatePlanEntry>& entries, std::string& error)
{
    return ReadSigned(plan, signature, entries, error, true);
}

bool ReadSignedPlanCopy(const std::string& folder, std::vector<UpdatePlanEntry>& entries, std::string& error)
{
    std::string plan, signature;
    if (!paths::ReadFile(paths::Join(folder, kPlanFileName), plan) ||
        !paths::ReadFile(paths::Join(folder, kPlanSignatureFileName), signature))
    {
        entries.clear();
        error = "нет плана обновлений, полученного вместе с пакетами";
        return false;
    }
    return ReadSigned(plan, signature, entries, error, false);
}

const UpdatePlanEntry* VerifyPack(const OpenPack& pack, const std::vector<UpdatePlanEntry>& entries,
                                  std::string& error)
{
    const std::string& name = pack.Name();
    const UpdatePlanEntry* entry = nullptr;
    // The first entry whose name matches exactly is used.
    for (const UpdatePlanEntry& e : entries)
        if (e.fileName == name)
        {
            entry = &e;
            break;
        }
    if (!entry)
    {
        error = "пакета " + name + " нет в плане обновлений";
        return nullptr;
    }
    std::string hex;
    if (!Sha256Pack(pack, hex))
    {
        error = "пакет " + name + " не читается";
        return nullptr;
    }
    // An exact string compare: the plan's hash must be lowercase hex to match.
    if (hex != entry->sha256)
    {
        error = "Поврежденный файл: " + name + " (контрольная сумма не совпадает с планом обновлений)";
        return nullptr;
    }
    return entry;
}

const UpdatePlanEntry* VerifyPack(const std::string& packPath, const std::vector<UpdatePlanEntry>& entries,
                                  std::string& error)
{
    OpenPack pack;
    if (!pack.Open(packPath, error))
        return nullptr;
    return VerifyPack(pack, entries, error);
}
} // namespace updates
