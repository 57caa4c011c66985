#pragma once
// The update server's plan "UpdatePlan.txt": one pack per line,
//   file name # type # dataset version # application version # size # description # SHA-256
// with the plan's serial number in a comment line ";serial=<n>", and the
// comparisons of versions and dates the update code makes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UpdatePlanEntry
{
    std::string fileName;
    std::string type;
    std::string datasetVersion;
    std::string applicationVersion;
    int64_t size = 0;
    std::string description;
    std::string sha256; // 64 lower-case hex digits
};

namespace updates
{
constexpr const char* kPlanFileName = "UpdatePlan.txt";
constexpr const char* kPlanSignatureFileName = "UpdatePlan.txt.sig";

// A bare file name: [A-Za-z0-9._-] only, no leading dot, at most 128 bytes.
bool IsBareFileName(const std::string& name);
// The pack id of a file name: its text before the first ".".
std::string PackIdOf(const std::string& fileName);
// Removes "%", "#", CR and LF, which would break the profile lists.
std::string ProfileField(const std::string& text);
// Trims space, tab, LF, VT, FF and CR at both ends.
std::string TrimSpace(const std::string& text);

// The kind of a pack by its type text (Latin letters folded, found anywhere).
bool IsApplicationType(const std::string& type);
bool IsDatasetType(const std::string& type); // and not an application

// Parses a plan. False with a message when the plan cannot be used: empty,
// shorter than 32 bytes, an HTML page, or a size field that is no
// non-negative integer. Lines with fewer than six fields, a file name that is
// not bare, or a missing or malformed SHA-256 are skipped.
bool ParseUpdatePlan(const std::string& text, std::vector<UpdatePlanEntry>& entries, std::string& error);

// Day number (days since 30 December 1899) of the first "y.m.d" in the text;
// 0 when there is none; nullopt when a run of digits is too long.
std::optional<int64_t> ParseVersionDate(const std::string& text);
// Versions compare part by part between ".": first the part's leading
// decimal number as a number, then the rest of the part as bytes; a rest
// that begins with "-" marks a pre-release, older than the bare number, any
// other rest is newer than it. A missing part is an empty one, so "2" equals
// "2.0", and 1.9 < 1.10-rc1 < 1.10-rc2 < 1.10 < 1.10a < 1.10b < 2. Negative
// when a is older, 0 when equal.
int CompareVersions(const std::string& a, const std::string& b);
// a is newer than b.
bool IsNewerVersion(const std::string& a, const std::string& b);

// The plan's serial number, which grows with every plan the server signs:
// the one line ";serial=<decimal>" (a comment to the line reader). nullopt
// when there is none, more than one, or it is malformed.
std::optional<int64_t> ParsePlanSerial(const std::string& text);
} // namespace updates
