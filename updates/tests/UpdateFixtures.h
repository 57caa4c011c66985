#pragma once
// Test material for the update code: a signing key installed as the
// machine-wide update key, signed plans, and zip archives built byte by byte.
#include "updates/UpdatePlan.h"
#include "updates/tests/LoopbackServer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures
{
// A fresh Ed25519 key pair.
struct SigningKey
{
    SigningKey();
    ~SigningKey();
    std::string PublicPem() const;
    std::string Sign(const std::string& data) const;
    void* pkey = nullptr;
};

// Points the machine hive at a folder under the test's temporary one, stores
// the key's public half as "UpdatePublicKey" and drops the machine's newest
// plan serial.
void InstallMachineKey(const SigningKey& key);
void InstallMachineKeyText(const std::string& pem);

std::string TempDir(const std::string& name); // fresh folder under $TARVIX_TEST_TMP

// The user's profile (settings hive) in another folder while it lives.
struct ProfileAt
{
    explicit ProfileAt(const std::string& dir);
    ~ProfileAt();
    ProfileAt(const ProfileAt&) = delete;
    ProfileAt& operator=(const ProfileAt&) = delete;
    std::string saved;
};
// Profiles that never saw what this one did, each in its own folder under
// root: "fresh" (none yet), "reset" (its file was damaged and is set aside at
// the first look) and "another user's" (holding other values).
struct OtherProfile
{
    const char* name;
    std::string dir;
};
std::vector<OtherProfile> OtherProfiles(const std::string& root,
                                        const std::vector<std::pair<std::string, std::string>>& othersValues);
std::string Read(const std::string& path);
void Write(const std::string& path, const std::string& bytes);

// The first line of a signed plan: its serial number.
std::string PlanHeader(int64_t serial = 1);
// One plan line for a pack with these bytes.
std::string PlanLine(const std::string& fileName, const std::string& type, const std::string& datasetVersion,
                     const std::string& appVersion, const std::string& bytes, const std::string& description);

// Serves a signed plan of a program pack 2.0 ("prog.zip") and a new city
// ("newcity.t2data") with these bodies, and points this program, at version
// 1.0, at the server.
void ServeProgramAndCity(LoopbackServer& server, const SigningKey& key, const std::string& program,
                         const LoopbackServer::Route& city);

struct ZipItem
{
    ZipItem(std::string n, std::string d, uint32_t attr = 0100644u << 16)
        : name(std::move(n)), data(std::move(d)), externalAttr(attr)
    {
    }
    std::string name;
    std::string data;
    uint32_t externalAttr = 0100644u << 16; // Unix regular file, rw-r--r--
    uint16_t madeBy = 0x031E;               // Unix host
    bool deflate = true;
    int64_t crcOverride = -1;
    int64_t sizeOverride = -1; // declared uncompressed size
    std::string centralExtra;
};
// Writes a zip archive with these items and global comment.
std::string MakeZip(const std::vector<ZipItem>& items, const std::string& comment = {});

// Installs a program pack ("prog.zip", version 2.0) into target in a child
// process that kills itself before change number killAt of the target. True
// when it was killed, false when it got through.
bool InstallKilledAt(const std::string& pack, const std::string& target, int killAt);
} // namespace fixtures
