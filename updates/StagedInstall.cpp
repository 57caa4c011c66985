#include "updates/StagedInstall.h"

#include "updates/ZipLayer.h"

#include "platform/base/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace updates
{
namespace
{
// True when every folder between root and the file's parent is a real
// folder (or missing), never a link.
bool NoLinkOnTheWay(const fs::path& root, const std::string& rel)
{
    fs::path p = root;
    fs::path relPath(rel);
    for (auto it = relPath.begin(); it != relPath.end(); ++it)
    {
        if (std::next(it) == relPath.end())
            break;
        p /= *it;
        struct stat st
        {
        };
        if (::lstat(p.c_str(), &st) != 0)
            return true; // the rest does not exist yet
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

struct Move
{
    std::string rel;
    bool replaced = false; // an old file went to the backup folder
};

void Rollback(const fs::path& target, const fs::path& staging, const fs::path& backup,
              const std::vector<Move>& moves, const std::vector<fs::path>& createdDirs)
{
    std::error_code ec;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
    {
        fs::rename(target / it->rel, staging / it->rel, ec);
        if (it->replaced)
            fs::rename(backup / it->rel, target / it->rel, ec);
    }
    for (auto it = createdDirs.rbegin(); it != createdDirs.rend(); ++it)
        fs::remove(*it, ec); // only when empty
}
} // namespace

StagedInstallResult InstallArchiveStaged(const std::string& archivePath, const std::string& targetDir)
{
    StagedInstallResult result;
    const fs::path target(paths::ToOs(targetDir));
    const fs::path staging = target / kStagingFolder;
    const fs::path backup = target / kBackupFolder;
    std::error_code ec;
    fs::create_directories(target, ec);
    // Left-overs of an interrupted run are ours to remove (links are removed, not followed).
    fs::remove_all(staging, ec);
    fs::remove_all(backup, ec);
    if (!fs::create_directory(staging, ec))
    {
        result.error = "cannot make the staging folder in " + targetDir;
        return result;
    }

    UnzipHandle* zip = OpenZipArchive(archivePath, nullptr);
    if (!zip)
    {
        fs::remove_all(staging, ec);
        result.error = "the pack is not a readable zip archive";
        return result;
    }
    SetZipBaseFolder(zip, paths::FromOs(staging.string()));
    UnzipItemInfo info;
    GetZipItemInfo(zip, -1, info);
    const int count = info.index;
    for (int i = 0; i < count && result.error.empty(); ++i)
    {
        uint32_t r = GetZipItemInfo(zip, i, info);
        if (r == ZipOk)
            r = UnzipZipItem(zip, i, info.name);
        if (r != ZipOk)
            result.error = "item \"" + info.name + "\" of the pack: " + ZipResultText(r);
    }
    CloseZipArchive(zip);
    if (!result.error.empty())
    {
        fs::remove_all(staging, ec);
        return result;
    }

    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec))
            files.push_back(fs::relative(it->path(), staging, ec).generic_string());
    if (ec)
    {
        fs::remove_all(staging, ec);
        result.error = "cannot list the staging folder";
        return result;
    }
    std::sort(files.begin(), files.end());

    std::vector<Move> moves;
    std::vector<fs::path> createdDirs;
    auto fail = [&](std::string text)
    {
        Rollback(target, staging, backup, moves, createdDirs);
        std::error_code e2;
        fs::remove_all(staging, e2);
        fs::remove_all(backup, e2);
        result.error = std::move(text);
        return result;
    };
    for (const std::string& rel : files)
    {
        if (!NoLinkOnTheWay(target, rel))
            return fail("a link stands in the way of " + rel);
        // Folders the pack brings are made one by one, so that a failure can remove them.
        fs::path dir = target;
        fs::path relPath(rel);
        for (auto it = relPath.begin(); std::next(it) != relPath.end(); ++it)
        {
            dir /= *it;
            if (fs::create_directory(dir, ec))
                createdDirs.push_back(dir);
            else if (ec)
                return fail("cannot make the folder for " + rel);
        }
        Move move{rel, false};
        struct stat st
        {
        };
        if (::lstat((target / rel).c_str(), &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                return fail("a folder stands where the file " + rel + " goes");
            fs::create_directories((backup / rel).parent_path(), ec);
            fs::rename(target / rel, backup / rel, ec);
            if (ec)
                return fail("cannot move the old " + rel + " aside");
            move.replaced = true;
        }
        fs::rename(staging / rel, target / rel, ec);
        if (ec)
        {
            if (move.replaced)
                fs::rename(backup / rel, target / rel, ec);
            return fail("cannot move the new " + rel + " into place");
        }
        moves.push_back(move);
    }
    fs::remove_all(staging, ec);
    fs::remove_all(backup, ec);
    result.ok = true;
    result.files = std::move(files);
    return result;
}
} // namespace updates
