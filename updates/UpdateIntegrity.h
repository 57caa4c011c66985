#pragma once
// Integrity of what the update server sends: the plan carries a detached
// signature ("UpdatePlan.txt.sig", made over the plan's bytes with the
// server's private key), and each pack line the SHA-256 of its pack. The
// public key is the machine-wide setting "UpdatePublicKey" (PEM), written by
// the installation, never by the program.
#include "updates/UpdatePlan.h"

#include <string>
#include <vector>

namespace updates
{
constexpr const char* kMachineKey = "SOFTWARE\\Tarvix\\Tarvix2\\Workspace";
constexpr const char* kPublicKeyValue = "UpdatePublicKey";

// The newest plan serial accepted: in the machine hive and in the profile.
constexpr const char* kPlanSerialValue = "UpdatePlanSerial";

std::string Sha256Hex(const std::string& bytes);

// A pack opened once (never through a link, a regular file of this user):
// it is verified and extracted through this one open file, so a file put in
// its place after the check is never read.
class OpenPack
{
public:
    OpenPack() = default;
    ~OpenPack() { Close(); }
    OpenPack(const OpenPack&) = delete;
    OpenPack& operator=(const OpenPack&) = delete;
    bool Open(const std::string& path, std::string& error);
    void Close();
    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }
    // A path that opens this same file ("/proc/self/fd/<n>"), here or in a
    // child that inherits the descriptor.
    std::string ProcPath() const;
    // The first bytes of the file; fewer when it is shorter.
    std::string Head(size_t count) const;

private:
    int m_fd = -1;
    std::string m_name;
};

// The SHA-256 of an open pack; false when it cannot be read.
bool Sha256Pack(const OpenPack& pack, std::string& hex);

// The public key from the machine-wide key; empty when not set.
std::string UpdatePublicKey();
// Checks a detached signature of the plan (RSA or EC with SHA-256, or
// Ed25519) against a PEM public key. False with a message otherwise.
bool VerifyPlanSignature(const std::string& plan, const std::string& signature,
                         const std::string& publicKeyPem, std::string& error);

// Verifies and parses a plan with its signature against the configured key.
// A plan without a serial, or with a serial below the newest one accepted
// before on this machine or by this user, is refused; a newer serial is kept
// as the newest on both sides, and the plan is refused when it cannot be.
bool ReadSignedPlan(const std::string& plan, const std::string& signature,
                    std::vector<UpdatePlanEntry>& entries, std::string& error);
// The same for the copy kept beside downloaded packs ("UpdatePlan.txt" and
// its ".sig"), which was the newest plan when they came: its serial is not
// compared again.
bool ReadSignedPlanCopy(const std::string& folder, std::vector<UpdatePlanEntry>& entries, std::string& error);

// The plan entry of a pack (by its bare file name) whose SHA-256 matches the
// file; null with a message when there is none or the file differs.
const UpdatePlanEntry* VerifyPack(const OpenPack& pack, const std::vector<UpdatePlanEntry>& entries,
                                  std::string& error);
const UpdatePlanEntry* VerifyPack(const std::string& packPath, const std::vector<UpdatePlanEntry>& entries,
                                  std::string& error);
} // namespace updates
