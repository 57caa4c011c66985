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

std::string Sha256Hex(const std::string& bytes);
// Streams the file; false when it cannot be read.
bool Sha256File(const std::string& path, std::string& hex);

// The public key from the machine-wide key; empty when not set.
std::string UpdatePublicKey();
// Checks a detached signature of the plan (RSA or EC with SHA-256, or
// Ed25519) against a PEM public key. False with a message otherwise.
bool VerifyPlanSignature(const std::string& plan, const std::string& signature,
                         const std::string& publicKeyPem, std::string& error);

// Verifies and parses a plan with its signature against the configured key.
bool ReadSignedPlan(const std::string& plan, const std::string& signature,
                    std::vector<UpdatePlanEntry>& entries, std::string& error);
// The same for the copy kept in a folder ("UpdatePlan.txt" and its ".sig").
bool ReadSignedPlanCopy(const std::string& folder, std::vector<UpdatePlanEntry>& entries, std::string& error);

// The plan entry of a pack file (by its bare file name) whose SHA-256 matches
// the file; null with a message when there is none or the file differs.
const UpdatePlanEntry* VerifyPack(const std::string& packPath, const std::vector<UpdatePlanEntry>& entries,
                                  std::string& error);
} // namespace updates
