/*
 * Helpers for the update tests: an Ed25519 key that signs plans and exports its public PEM,
 * scratch folders, registry redirection through environment variables, prepared profiles, a forked
 * install killed at a chosen step, plan text builders and a small zip writer. ServeProgramAndCity
 * combines the plan builders, the key and a LoopbackServer into a complete server for one program
 * and one dataset.
 */
#include "updates/tests/UpdateFixtures.h"

#include "updates/StagedInstall.h"
#include "updates/UpdateIntegrity.h"

#include "platform/base/paths.h"
#include "platform/base/registry.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fixtures
{
SigningKey::SigningKey()
{
    // Throws when OpenSSL cannot make the key, so every SigningKey holds one.
    pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!pkey)
        throw std::runtime_error("key generation failed");
}

SigningKey::~SigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey));
}

std::string SigningKey::PublicPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(pkey));
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, size_t(n));
    BIO_free(bio);
    return pem;
}

// Ed25519 signs in one shot without a separate digest, hence the null digest type and
// EVP_DigestSign; the first call only reports the signature size.
std::string SigningKey::Sign(const std::string& data) const
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(pkey));
    size_t size = 0;
    EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string sig(size, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    sig.resize(size);
    EVP_MD_CTX_free(ctx);
    return sig;
}

// Any earlier content is removed, so each test starts from an empty folder; TARVIX_TEST_TMP
// replaces /tmp when set.
std::string TempDir(const std::string& name)
{
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Points the machine registry at a test folder through the environment, then stores the public key
// under the machine key's value.
void InstallMachineKeyText(const std::string& pem)
{
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/machine-registry";
    std::filesystem::create_directories(dir);
    ::setenv("TARVIX_MACHINE_REGISTRY_DIR", dir.c_str(), 1);
    registry::Key key;
    key.Create(registry::Hive::LocalMachine, updates::kMachineKey, registry::Access::Register);
    key.SetString(updates::kPublicKeyValue, pem);
    // A fresh installation: no plan accepted on this machine yet.
    key.DeleteValue(updates::kPlanSerialValue);
}

void InstallMachineKey(const SigningKey& key)
{
    InstallMachineKeyText(key.PublicPem());
}

// Redirects the per-user registry to dir for this object's lifetime and puts the earlier value
// back on destruction.
ProfileAt::ProfileAt(const std::string& dir)
{
    const char* now = std::getenv("TARVIX_REGISTRY_DIR");
    saved = now ? now : "";
    ::setenv("TARVIX_REGISTRY_DIR", dir.c_str(), 1);
}

ProfileAt::~ProfileAt()
{
    ::setenv("TARVIX_REGISTRY_DIR", saved.c_str(), 1);
}

// Builds three profile folders. "fresh" is left untouched, "reset" gets an AppVersion and then has
// its user.reg overwritten with bytes that are no valid registry, and "other" gets the given
// values. The first member of each returned pair is a label for the profile.
std::vector<OtherProfile> OtherProfiles(const std::string& root,
                                        const std::vector<std::pair<std::string, std::string>>& othersValues)
{
    const std::string fresh = root + "/fresh", reset = root + "/reset", other = root + "/other";
    {
        ProfileAt p(reset);
        registry::WriteProfileString("", "AppVersion", "9.9");
    }
    Write(reset + "/user.reg", "damaged\x01");
    {
        ProfileAt p(other);
        for (const auto& [name, value] : othersValues)
            registry::WriteProfileString("", name, value);
    }
    return {{"fresh", fresh}, {"reset", reset}, {"another user's", other}};
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs the staged install in a child process whose step hook kills it with SIGKILL at step killAt,
// leaving the target as a crash would. Returns false when the install finished before that step
// and true when it was killed; an install that fails or ends any other way throws.
bool InstallKilledAt(const std::string& pack, const std::string& target, int killAt)
{
    pid_t pid = ::fork();
    if (pid == 0)
    {
        updates::SetInstallStepHook(
            [killAt](const updates::InstallStep& s)
            {
                if (s.index == killAt)
                    ::raise(SIGKILL);
                return 0;
            });
        updates::StagedInstallOptions options;
        options.pack = "prog.zip";
        options.version = "2.0";
        options.movedLast = {"Tarvix2"};
        ::_exit(updates::InstallArchiveStaged(pack, target, options).ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return false;
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        throw std::runtime_error("the install failed on its own");
    return true;
}

// A plan's serial line, ended with CRLF like every plan line.
std::string PlanHeader(int64_t serial)
{
    return ";serial=" + std::to_string(serial) + "\r\n";
}

// Joins the fields with '#': name, type, dataset version, application version, byte count,
// description and the SHA-256 hex of bytes. Count and hash come from the bytes, so the line
// matches what is served for that name.
std::string PlanLine(const std::string& fileName, const std::string& type, const std::string& datasetVersion,
                     const std::string& appVersion, const std::string& bytes, const std::string& description)
{
    return fileName + "#" + type + "#" + datasetVersion + "#" + appVersion + "#" +
           std::to_string(bytes.size()) + "#" + description + "#" + updates::Sha256Hex(bytes) + "\r\n";
}

void ServeProgramAndCity(LoopbackServer& server, const SigningKey& key, const std::string& program,
                         const LoopbackServer::Route& city)
{
    // The plan offers the program at 2.1 while the profile's AppVersion is set to 1.0 below. The
    // dataset's length and hash come from city.body, so a route that cuts or stalls the body still
    // has a plan line for the full data.
    const std::string plan =
        PlanHeader() + PlanLine("prog.zip", "application", "", "2.1", program, "Программа ТарВикс 2.1") +
        PlanLine("newcity.t2data", "dataset", "2011.03.01", "", city.body, "Новый город");
    server.Set("/UpdatePlan.txt", plan);
    // The signature covers the exact plan bytes served, so a plan changed after this call needs a
    // new signature.
    server.Set("/UpdatePlan.txt.sig", key.Sign(plan));
    server.Set("/prog.zip", program);
    server.Set("/newcity.t2data", city);
    registry::WriteProfileString("", "AlternativeUpdateServer", server.Url());
    registry::WriteProfileString("", "AppVersion", "1.0");
}

namespace
{
// Little-endian, as every zip header field is.
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& data)
{
    z_stream z{};
    // Window bits -15 give raw deflate without the zlib header and checksum, as zip method 8
    // stores it; deflateBound plus a margin lets one Z_FINISH call complete the stream.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
} // namespace

// Writes each item's local header and data, collecting the central directory alongside with each
// local header's offset, then appends that directory and the end record with the comment. Local
// headers carry no extra field; only the central entries carry centralExtra, madeBy and
// externalAttr.
std::string MakeZip(const std::vector<ZipItem>& items, const std::string& comment)
{
    std::string out, central;
    const uint32_t dosTime = (12u << 11) | (30u << 5); // 12:30:00
    const uint32_t dosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
    for (const ZipItem& item : items)
    {
        std::string payload = item.deflate ? RawDeflate(item.data) : item.data;
        // When set, crcOverride and sizeOverride replace the real CRC and size of the uncompressed
        // data, so tests can build CRC and length mismatches.
        uint32_t crc = item.crcOverride >= 0
                           ? uint32_t(item.crcOverride)
                           : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                            uInt(item.data.size())));
        uint32_t size = item.sizeOverride >= 0 ? uint32_t(item.sizeOverride) : uint32_t(item.data.size());
        uint32_t offset = uint32_t(out.size());
        std::string local;
        Put32(local, 0x04034b50);
        Put16(local, 20);
        Put16(local, 0);
        Put16(local, item.deflate ? 8 : 0);
        Put16(local, dosTime);
        Put16(local, dosDate);
        Put32(local, crc);
        Put32(local, uint32_t(payload.size()));
        Put32(local, size);
        Put16(local, uint32_t(item.name.size()));
        Put16(local, 0);
        local += item.name;
        out += local + payload;

        Put32(central, 0x02014b50);
        Put16(central, item.madeBy);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, item.deflate ? 8 : 0);
        Put16(central, dosTime);
        Put16(central, dosDate);
        Put32(central, crc);
        Put32(central, uint32_t(payload.size()));
        Put32(central, size);
        Put16(central, uint32_t(item.name.size()));
        Put16(central, uint32_t(item.centralExtra.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, item.externalAttr);
        Put32(central, offset);
        central += item.name + item.centralExtra;
    }
    // End record: both disk numbers 0, the item count twice, the central directory's size and
    // offset, then the comment's length and text.
    uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(items.size()));
    Put16(out, uint32_t(items.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, uint32_t(comment.size()));
    out += comment;
    return out;
}
} // namespace fixtures
