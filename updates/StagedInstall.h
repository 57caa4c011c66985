#pragma once
// All-or-nothing installation of a zip archive into a folder: every item is
// extracted into a staging folder inside the target first; only when all of
// them came out whole are the files moved into place by renames, the files
// they replace moved aside until every move succeeded. Any failure puts the
// old files back and removes what was added, so the target holds either the
// old or the new set of files.
#include <string>
#include <vector>

namespace updates
{
// Names of the staging and backup folders inside the target.
constexpr const char* kStagingFolder = ".tarvix-staging";
constexpr const char* kBackupFolder = ".tarvix-backup";

struct StagedInstallResult
{
    bool ok = false;
    std::string error;
    std::vector<std::string> files; // installed files, relative, "/" separators
};

StagedInstallResult InstallArchiveStaged(const std::string& archivePath, const std::string& targetDir);
} // namespace updates
