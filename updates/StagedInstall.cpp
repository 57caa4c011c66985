/*
 * Installs a zip archive into a target folder so that an interruption never leaves a half-replaced
 * set of files. InstallArchiveStaged first finishes or undoes any earlier journalled install
 * through Recover. It then extracts every item into the staging folder, checks each destination
 * and writes a journal naming the folders to make and the files to move. RollForward then makes
 * those folders, hard-links each old file into the backup folder and renames each staged file over
 * its target. A failed move goes to Undo, which rolls back, and a finished one goes to Finish,
 * which removes staging, backup and journal. The journal is rewritten whole at each state change,
 * so any start can read it and resume in the same direction; the test hooks and the step counter
 * are shared by every change of the target.
 */
#include "updates/StagedInstall.h"

#include "updates/ZipLayer.h"

#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace updates
{
namespace
{
// ParseJournal rejects any text whose first line is not exactly this.
constexpr const char* kJournalMagic = "tarvix-journal 1";
// WriteJournal writes under this name before renaming; Finish and ClearLeftovers remove one left
// by an interrupted write.
constexpr const char* kJournalTemp = ".tarvix-journal.tmp";
// ClearLeftovers tries this name first, then the same name followed by "-1" up to "-999".
constexpr const char* kKeptBackup = ".tarvix-backup-kept";

// Test hook called before each change of the target; a nonzero return is taken as an errno value
// and fails that change without doing it.
std::function<int(const InstallStep&)> g_hook;
// Reset to 0 by RecoverInstall and InstallArchiveStaged, so indexes count from the start of each
// call, recovery steps included.
int g_step = 0;
std::function<void(const std::string&, int)> g_extractHook;

// One attempt at an item, shown to the test hook first.
uint32_t ExtractItem(UnzipHandle* zip, int index, const std::string& name, const fs::path& staging,
                     int attempt)
{
    // The hook gets the item's path under staging and the attempt number, 0 for the first try and
    // 1 for the retry.
    if (g_extractHook)
        g_extractHook((staging / paths::FromText(paths::ToOs(name))).string(), attempt);
    return UnzipZipItem(zip, index, name);
}

// Counts a change of the target and gives the test hook its chance to fail it.
bool Step(const char* op, const fs::path& p, std::error_code& ec)
{
    // The index is taken before the hook runs, so a step the hook fails still uses it up.
    const int index = g_step++;
    if (g_hook)
        if (int e = g_hook(InstallStep{index, op, p.string()}))
        {
            // Generic category, so ErrorText maps a hook's ENOSPC to the same text as a real one.
            ec = std::error_code(e, std::generic_category());
            return false;
        }
    return true;
}

bool Fail(std::error_code& ec)
{
    // Reads errno, so it must run straight after the failing call; returning false lets it end an
    // `&& Fail(ec)` condition.
    ec = std::error_code(errno, std::generic_category());
    return false;
}

bool Lexists(const fs::path& p)
{
    struct stat st
    {
    };
    // lstat, so a symlink counts as present even when what it points to is missing.
    return ::lstat(p.c_str(), &st) == 0;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    struct stat sa
    {
    }, sb{};
    // Same device and inode means two hard-link names of one file, which is how a backup not yet
    // split from its target is recognised.
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool SyncFolder(const fs::path& dir)
{
    return paths::SyncDirectory(paths::FromOs(dir.string()));
}

bool SyncFileSystem(const fs::path& dir)
{
    // syncfs flushes the whole file system holding dir, covering every staged file in one call.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

void SyncFolders(const std::set<fs::path>& dirs)
{
    // Results are ignored; a folder that fails to sync does not stop the install.
    for (const fs::path& d : dirs)
        SyncFolder(d);
}

// True when every folder between root and the file's parent is a real
// folder (or missing), never a link or a file.
bool NoLinkOnTheWay(const fs::path& root, const std::string& rel)
{
    fs::path p = root;
    fs::path relPath(rel);
    for (auto it = relPath.begin(); it != relPath.end(); ++it)
    {
        // The last component is the file itself and is not checked. For "a/b/c.txt" only root/a
        // and root/a/b are examined.
        if (std::next(it) == relPath.end())
            break;
        p /= *it;
        struct stat st
        {
        };
        // The first missing folder ends the check, since nothing below it can be a link yet.
        if (::lstat(p.c_str(), &st) != 0)
            return true; // the rest does not exist yet
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

struct Journal
{
    // Forward resumes the install, Undo resumes rolling back, and Done only needs Finish.
    enum State
    {
        Forward,
        Undo,
        Done
    } state = Forward;
    std::string pack, version;
    std::vector<std::string> dirs; // folders the install makes, outer ones first
    struct Move
    {
        std::string rel;
        // Set when something already stood at the target as the journal was made; only such moves
        // get a backup.
        bool replaced = false; // an old file stands there
    };
    std::vector<Move> moves;
};

std::string FormatJournal(const Journal& j)
{
    // Indexed by State, so the order here must match the enum's.
    static const char* kStates[] = {"forward", "undo", "done"};
    // For one new folder and one replaced file this gives: magic, "state forward", "pack P",
    // "version V", "dir a", "move 1 a/x", "end", each on its own line.
    std::string t = std::string(kJournalMagic) + "\nstate " + kStates[j.state] + "\npack " + j.pack +
                    "\nversion " + j.version + "\n";
    for (const std::string& d : j.dirs)
        t += "dir " + d + "\n";
    for (const Journal::Move& m : j.moves)
        t += std::string("move ") + (m.replaced ? "1 " : "0 ") + m.rel + "\n";
    return t + "end\n";
}

bool SafeRel(const std::string& rel)
{
    // Journal paths are joined under the target, so absolute paths, "." or ".." parts and
    // installer names are refused.
    if (rel.empty() || rel[0] == '/' || IsReservedInstallName(rel))
        return false;
    for (const auto& part : fs::path(rel))
        if (part == ".." || part == ".")
            return false;
    return true;
}

bool ParseJournal(const std::string& text, Journal& j)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false; // every line ends, the last one too
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Five lines is the least a journal can have: magic, state, pack, version and end, with no
    // folders or moves.
    if (lines.size() < 5 || lines.front() != kJournalMagic || lines.back() != "end")
        return false;
    const std::string& state = lines[1];
    if (state == "state forward")
        j.state = Journal::Forward;
    else if (state == "state undo")
        j.state = Journal::Undo;
    else if (state == "state done")
        j.state = Journal::Done;
    else
        return false;
    // rfind with position 0 is a starts-with test.
    if (lines[2].rfind("pack ", 0) != 0 || lines[3].rfind("version ", 0) != 0)
        return false;
    j.pack = lines[2].substr(5);
    j.version = lines[3].substr(8);
    // Only the lines between version and end are read; any line that is neither a safe dir nor a
    // safe move rejects the whole journal.
    for (size_t i = 4; i + 1 < lines.size(); ++i)
    {
        const std::string& l = lines[i];
        if (l.rfind("dir ", 0) == 0 && SafeRel(l.substr(4)))
            j.dirs.push_back(l.substr(4));
        else if ((l.rfind("move 0 ", 0) == 0 || l.rfind("move 1 ", 0) == 0) && SafeRel(l.substr(7)))
            j.moves.push_back({l.substr(7), l[5] == '1'});
        else
            return false;
    }
    return true;
}

// Written beside the target under a temporary name, synced, renamed, and the
// folder synced: the journal on disk is always a whole one.
bool WriteJournal(const fs::path& target, const Journal& j, std::error_code& ec)
{
    const fs::path temp = target / kJournalTemp;
    const std::string text = FormatJournal(j);
    // The step is counted before anything touches disk, so a hook failure leaves any earlier
    // journal untouched.
    if (!Step("journal", target / kJournalFile, ec))
        return false;
    ::unlink(temp.c_str());
    // O_EXCL and O_NOFOLLOW refuse to write through anything already standing at the temp name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(ec);
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as a failure so the loop cannot spin forever.
        if (n <= 0)
        {
            Fail(ec);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // The contents are flushed before the rename, so the new name never points at a partly written
    // file.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
    {
        Fail(ec);
        ::unlink(temp.c_str());
        return false;
    }
    // rename replaces any earlier journal in one step; a reader sees the old one or the new one,
    // never a mix.
    if (::rename(temp.c_str(), (target / kJournalFile).c_str()) != 0)
    {
        Fail(ec);
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last across a crash.
    if (!SyncFolder(target))
        return Fail(ec);
    return true;
}

// Every folder whose entries the swap changes: the target root plus, for each move, the parent of
// its target, backup and staging paths. The set keeps each folder once.
std::set<fs::path> Parents(const fs::path& root, const Journal& j)
{
    std::set<fs::path> dirs{root};
    for (const Journal::Move& m : j.moves)
    {
        dirs.insert((root / m.rel).parent_path());
        dirs.insert((root / kBackupFolder / m.rel).parent_path());
        dirs.insert((root / kStagingFolder / m.rel).parent_path());
    }
    return dirs;
}

std::string ErrorText(const std::error_code& ec)
{
    return SystemErrorText(ec.value());
}

// Makes the folders, backs up the replaced files as links (they stay in
// place), then renames each new file over its target. Repeating it after an
// interruption does only what is left.
bool RollForward(const fs::path& target, const Journal& j, std::string& error)
{
    const fs::path staging = target / kStagingFolder, backup = target / kBackupFolder;
    std::error_code ec;
    for (const std::string& d : j.dirs)
    {
        const fs::path p = target / d;
        struct stat st
        {
        };
        // A folder already there, from this run or an earlier one, is skipped, which is what lets
        // a repeat continue.
        if (::lstat(p.c_str(), &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                continue;
            error = "на месте папки " + paths::ToText(d) + " стоит файл";
            return false;
        }
        // EEXIST is accepted because the folder may appear between the lstat and the mkdir.
        if (!Step("mkdir", p, ec) || (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST && Fail(ec)))
        {
            error = "не удалось создать папку " + paths::ToText(d) + ": " + ErrorText(ec);
            return false;
        }
    }
    for (const Journal::Move& m : j.moves)
    {
        const fs::path s = staging / m.rel, t = target / m.rel, b = backup / m.rel;
        // Skips moves with no old file, moves already done (staging empty) and files already
        // backed up, so a repeat does no work twice.
        if (!m.replaced || !Lexists(s) || Lexists(b))
            continue;
        // An error here is not reported on its own; the link below then fails and reports it.
        fs::create_directories(b.parent_path(), ec);
        // A hard link, not a copy: the old file keeps its name at the target, and the later rename
        // leaves the backup as its only name.
        if (!Step("link", b, ec) || (::link(t.c_str(), b.c_str()) != 0 && Fail(ec)))
        {
            error = "не удалось сохранить прежний файл " + paths::ToText(m.rel) + ": " + ErrorText(ec);
            return false;
        }
    }
    // The backup is on disk before any old file is replaced.
    const std::set<fs::path> dirs = Parents(target, j);
    SyncFolders(dirs);
    for (const Journal::Move& m : j.moves)
    {
        const fs::path s = staging / m.rel, t = target / m.rel;
        // A staged file that is gone was already renamed into place by an earlier attempt.
        if (!Lexists(s))
            continue;
        if (!Step("rename", t, ec) || (::rename(s.c_str(), t.c_str()) != 0 && Fail(ec)))
        {
            error = "не удалось поставить на место файл " + paths::ToText(m.rel) + ": " + ErrorText(ec);
            return false;
        }
    }
    SyncFolders(dirs);
    return true;
}

// Puts every old file back from the backup and takes the new ones out.
// Goes on past a failed step, so that as much as possible is back; false
// when anything is not.
bool RollBack(const fs::path& target, const Journal& j, std::string& error)
{
    const fs::path staging = target / kStagingFolder, backup = target / kBackupFolder;
    bool ok = true;
    std::error_code ec;
    // Only the first failure's text is kept; later ones just keep ok false.
    auto failed = [&](const std::string& rel)
    {
        if (ok)
            error = "не удалось вернуть прежний файл " + paths::ToText(rel) + ": " + ErrorText(ec);
        ok = false;
    };
    // Moves are undone in reverse order, the program files listed last coming back first.
    for (auto it = j.moves.rbegin(); it != j.moves.rend(); ++it)
    {
        const fs::path s = staging / it->rel, t = target / it->rel, b = backup / it->rel;
        if (it->replaced)
        {
            if (!Lexists(b))
                continue; // never backed up (the old file stands), or already back
            if (Lexists(t) && SameFile(t, b))
            {
                // Not replaced yet: the backup is a second name of the file in place.
                if (!Step("unlink", b, ec) || (::unlink(b.c_str()) != 0 && Fail(ec)))
                    failed(it->rel);
                continue;
            }
            // The new file keeps a name in staging, so that the staging
            // folder stays complete whichever way the next start goes.
            if (Lexists(t) && !Lexists(s))
            {
                fs::create_directories(s.parent_path(), ec);
                if (!Step("link", s, ec) || (::link(t.c_str(), s.c_str()) != 0 && Fail(ec)))
                {
                    failed(it->rel);
                    continue;
                }
            }
            // Renaming the backup over the target restores the old file and drops the backup name
            // at once; after a failed link above this is skipped, so the new file is not lost.
            if (!Step("rename", t, ec) || (::rename(b.c_str(), t.c_str()) != 0 && Fail(ec)))
                failed(it->rel);
        }
        else if (!Lexists(s) && Lexists(t))
        {
            fs::create_directories(s.parent_path(), ec);
            if (!Step("rename", t, ec) || (::rename(t.c_str(), s.c_str()) != 0 && Fail(ec)))
                failed(it->rel);
        }
    }
    // Reverse order removes inner folders before outer ones; rmdir fails on any folder still
    // holding entries, so those stay.
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it)
    {
        const fs::path p = target / *it;
        if (Lexists(p) && Step("rmdir", p, ec))
            ::rmdir(p.c_str()); // only when empty
    }
    // Syncs every folder the rollback touched, whether or not each step succeeded.
    SyncFolders(Parents(target, j));
    return ok;
}

// True when a folder holds anything but folders.
bool HoldsFiles(const fs::path& dir)
{
    // A symlink or any non-folder counts as a file. An iteration error counts too, except a
    // missing folder, which holds nothing.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory(ec) || it->is_symlink(ec))
            return true;
    return bool(ec) && ec != std::errc::no_such_file_or_directory;
}

// Removes staging, backup and journal once the journal's work is done.
bool Finish(const fs::path& target, bool undone, std::string& error)
{
    std::error_code ec;
    const fs::path backup = target / kBackupFolder;
    fs::remove_all(target / kStagingFolder, ec);
    ::unlink((target / kJournalTemp).c_str());
    // After an undo, files still in the backup were not restored, so backup and journal stay for
    // the next start to try again.
    if (undone && HoldsFiles(backup))
    {
        error = "в папке " + paths::ToText(backup.string()) + " остались не возвращённые файлы";
        return false;
    }
    fs::remove_all(backup, ec);
    if (Lexists(backup))
    {
        error = "не удалось удалить папку " + paths::ToText(backup.string());
        return false;
    }
    // The journal goes last: until it is gone, the next start repeats Finish.
    if (!Step("unlink", target / kJournalFile, ec) || ::unlink((target / kJournalFile).c_str()) != 0)
    {
        error = "не удалось удалить журнал установки";
        return false;
    }
    SyncFolder(target);
    return true;
}

// Undoes an install: the journal says so first, so that an interruption
// goes on undoing.
bool Undo(const fs::path& target, Journal& j, std::string& error)
{
    // Should the journal stay "forward", an undo cut short still leaves a
    // complete staging folder, and the next start goes forward instead.
    std::error_code ec;
    if (j.state != Journal::Undo)
    {
        j.state = Journal::Undo;
        WriteJournal(target, j, ec);
    }
    // Finish runs only after a full rollback; otherwise journal and backup stay in place.
    return RollBack(target, j, error) && Finish(target, true, error);
}

// Without a journal nothing was moved: staging is ours to remove. A backup
// that still holds files (an older installer's) is kept aside, not removed.
void ClearLeftovers(const fs::path& target)
{
    // ClearLeftovers runs only when no journal exists; any staging found was never moved from.
    std::error_code ec;
    fs::remove_all(target / kStagingFolder, ec);
    ::unlink((target / kJournalTemp).c_str());
    const fs::path backup = target / kBackupFolder;
    if (!Lexists(backup))
        return;
    if (!HoldsFiles(backup))
    {
        fs::remove_all(backup, ec);
        return;
    }
    // If all thousand names are taken, or the rename fails, the backup stays where it was.
    for (int i = 0; i < 1000; ++i)
    {
        fs::path kept = target / (std::string(kKeptBackup) + (i ? "-" + std::to_string(i) : ""));
        if (!Lexists(kept))
        {
            fs::rename(backup, kept, ec);
            return;
        }
    }
}

// A missing file and an unparsable one both give false.
bool ReadJournal(const fs::path& target, Journal& j)
{
    std::string text;
    return paths::ReadFile(paths::FromOs((target / kJournalFile).string()), text) && ParseJournal(text, j);
}

RecoveryResult Recover(const fs::path& target)
{
    RecoveryResult r;
    // No journal means no recovery work; RecoveryKind stays at whatever RecoveryResult starts
    // with.
    if (!Lexists(target / kJournalFile))
    {
        ClearLeftovers(target);
        return r;
    }
    Journal j;
    // Failed until a step below succeeds.
    r.kind = RecoveryKind::Failed;
    if (!ReadJournal(target, j))
    {
        r.error = "журнал установки в " + paths::ToText(target.string()) + " не читается";
        return r;
    }
    r.pack = j.pack;
    r.version = j.version;
    if (j.state == Journal::Done)
    {
        if (Finish(target, false, r.error))
            r.kind = RecoveryKind::Finished;
        return r;
    }
    if (j.state == Journal::Forward)
    {
        // Forward when every new file is still staged or already in place.
        bool complete = true;
        // A move is complete when its file is still staged, or when the target exists and, if it
        // replaced something, a backup exists that is no longer the same file as the target. A
        // replaced file with staging gone and no separate backup means the new file cannot be
        // placed, so the install is undone.
        for (const Journal::Move& m : j.moves)
        {
            const fs::path t = target / m.rel, b = target / kBackupFolder / m.rel;
            if (Lexists(target / kStagingFolder / m.rel))
                continue;
            if (!Lexists(t) || (m.replaced && (!Lexists(b) || SameFile(t, b))))
                complete = false;
        }
        std::string forwardError;
        // If rolling forward fails, its error is dropped and the undo below runs instead.
        if (complete && RollForward(target, j, forwardError))
        {
            std::error_code ec;
            j.state = Journal::Done;
            WriteJournal(target, j, ec);
            if (Finish(target, false, r.error))
                r.kind = RecoveryKind::Finished;
            return r;
        }
    }
    // Reached for an Undo journal, an incomplete Forward journal or a failed roll forward.
    if (Undo(target, j, r.error))
        r.kind = RecoveryKind::RolledBack;
    return r;
}
} // namespace

std::string SystemErrorText(int error)
{
    // The texts mean no disk space, no access and file busy; any other code is reported as an I/O
    // error with its number.
    switch (error)
    {
    case ENOSPC:
    case EDQUOT:
        return "нет места на диске";
    case EACCES:
    case EPERM:
    case EROFS:
        return "нет доступа";
    case EBUSY:
    case ETXTBSY:
        return "файл занят";
    default:
        return "ошибка ввода-вывода " + std::to_string(error);
    }
}

bool IsReservedInstallName(const std::string& rel)
{
    // Only the first component is checked, up to the first '/' or '\'. ".TARVIX-x/a" is reserved
    // after lowering ASCII letters, while "dir/.tarvix-x" is not.
    std::string first = rel.substr(0, rel.find_first_of("/\\"));
    for (char& c : first)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return first.rfind(".tarvix-", 0) == 0;
}

void SetInstallStepHook(std::function<int(const InstallStep&)> hook)
{
    g_hook = std::move(hook);
}

void SetExtractAttemptHook(std::function<void(const std::string&, int)> hook)
{
    g_extractHook = std::move(hook);
}

bool HasPendingInstall(const std::string& targetDir)
{
    // Only the journal is checked; leftover staging or backup folders alone do not count as
    // pending.
    return Lexists(fs::path(paths::ToOs(targetDir)) / kJournalFile);
}

RecoveryResult RecoverInstall(const std::string& targetDir)
{
    g_step = 0;
    return Recover(fs::path(paths::ToOs(targetDir)));
}

StagedInstallResult InstallArchiveStaged(const std::string& archivePath, const std::string& targetDir,
                                         const StagedInstallOptions& options)
{
    StagedInstallResult result;
    const fs::path target(paths::ToOs(targetDir));
    const fs::path staging = target / kStagingFolder;
    std::error_code ec;
    // Errors are ignored here; a missing target makes the staging creation below fail.
    fs::create_directories(target, ec);
    g_step = 0;
    // An earlier interrupted install is finished or undone first; if neither works, nothing new is
    // started.
    RecoveryResult earlier = Recover(target);
    if (earlier.kind == RecoveryKind::Failed)
    {
        result.undoFailed = true;
        result.error = "прерванная ранее установка не завершена: " + earlier.error;
        return result;
    }
    // create_directory returns false when staging already exists, so extraction always starts from
    // an empty folder.
    if (!fs::create_directory(staging, ec))
    {
        result.error = "не удалось создать временную папку в " + targetDir;
        return result;
    }

    UnzipHandle* zip = OpenZipArchive(archivePath, nullptr);
    if (!zip)
    {
        fs::remove_all(staging, ec);
        result.error = "пакет не является архивом zip";
        return result;
    }
    SetZipBaseFolder(zip, paths::FromOs(staging.string()));
    SetZipSyncEachFile(zip, false); // the staging folder is synced once, below
    UnzipItemInfo info;
    GetZipItemInfo(zip, -1, info);
    // The code takes info.index from the query with index -1 as the item count.
    const int count = info.index;
    for (int i = 0; i < count && result.error.empty(); ++i)
    {
        uint32_t r = GetZipItemInfo(zip, i, info);
        // Installer names are refused before extraction, so none ever reaches staging.
        if (r == ZipOk && IsReservedInstallName(info.name))
        {
            result.error = "пакет содержит служебное имя установщика \"" + info.name + "\"";
            break;
        }
        if (r == ZipOk)
            r = ExtractItem(zip, i, info.name, staging, 0);
        // One retry after retryDelayMs, with attempt number 1 passed to the hook; ZipBadName is
        // not retried, and a delay of 0 turns retries off.
        if (r != ZipOk && r != ZipBadName && options.retryDelayMs > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.retryDelayMs));
            r = ExtractItem(zip, i, info.name, staging, 1);
        }
        if (r != ZipOk)
            result.error = "файл \"" + info.name + "\" пакета: " + ZipResultText(r);
    }
    CloseZipArchive(zip);
    if (!result.error.empty())
    {
        fs::remove_all(staging, ec);
        return result;
    }

    std::vector<std::string> files;
    std::set<fs::path> stagedDirs{staging};
    // Paths are kept relative to staging with '/' separators; entries that are neither folders nor
    // regular files are not installed.
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        if (it->is_directory(ec))
            stagedDirs.insert(it->path());
        else if (it->is_regular_file(ec))
            files.push_back(fs::relative(it->path(), staging, ec).generic_string());
    }
    if (ec)
    {
        fs::remove_all(staging, ec);
        result.error = "не удалось прочитать временную папку";
        return result;
    }
    // The program itself goes last, so that an interrupted swap leaves the
    // old program, which finishes the swap when it starts.
    auto last = [&](const std::string& rel)
    { return std::find(options.movedLast.begin(), options.movedLast.end(), rel) != options.movedLast.end(); };
    // Sorts by the pair (in movedLast, name). With movedLast {"bin/app"}, the files "bin/app",
    // "z.dat" and "a.txt" come out as a.txt, z.dat, bin/app.
    std::sort(files.begin(), files.end(),
              [&](const std::string& a, const std::string& b)
              { return std::make_pair(last(a), a) < std::make_pair(last(b), b); });

    // Everything that could stop the swap is checked before the journal.
    Journal j;
    j.pack = options.pack;
    j.version = options.version;
    std::set<std::string> dirsSeen;
    for (const std::string& rel : files)
    {
        std::string refused;
        struct stat st
        {
        };
        if (!NoLinkOnTheWay(target, rel))
            refused = "на пути к файлу " + paths::ToText(rel) + " стоит ссылка или файл";
        else if (::lstat((target / rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            refused = "на месте файла " + paths::ToText(rel) + " стоит папка";
        if (!refused.empty())
        {
            fs::remove_all(staging, ec);
            result.error = refused;
            return result;
        }
        fs::path dir;
        fs::path relPath(rel);
        // Collects each missing parent folder once, outer before inner. For "a/b/c.txt" with
        // neither folder present, dirs gets "a" then "a/b".
        for (auto it = relPath.begin(); std::next(it) != relPath.end(); ++it)
        {
            dir /= *it;
            if (!Lexists(target / dir) && dirsSeen.insert(dir.generic_string()).second)
                j.dirs.push_back(dir.generic_string());
        }
        // replaced records whether anything stands at the target now; RollForward backs up only
        // those.
        j.moves.push_back({rel, Lexists(target / rel)});
    }
    // Every staged file is on disk before the journal names it.
    if (!SyncFileSystem(staging))
    {
        fs::remove_all(staging, ec);
        result.error = "не удалось записать файлы пакета на диск";
        return result;
    }
    SyncFolders(stagedDirs);
    // WriteJournal can fail after its rename, on the folder sync, so a journal may already exist;
    // it is removed because nothing has moved yet.
    if (!WriteJournal(target, j, ec))
    {
        ::unlink((target / kJournalFile).c_str());
        fs::remove_all(staging, ec);
        result.error = "не удалось записать журнал установки: " + ErrorText(ec);
        return result;
    }

    std::string error;
    // A failed swap is undone at once; the error then names both the failure and, if the undo
    // failed too, where the old files remain.
    if (!RollForward(target, j, error))
    {
        std::string undoError;
        if (!Undo(target, j, undoError))
        {
            result.undoFailed = true;
            error += "; прежние файлы не восстановлены (" + undoError + "), они сохранены в папке " +
                     paths::ToText((target / kBackupFolder).string());
        }
        result.error = error;
        return result;
    }
    j.state = Journal::Done;
    WriteJournal(target, j, ec);
    // The new set is in place; what is left is found and removed by the next start.
    Finish(target, false, error);
    result.ok = true;
    // The file list is returned in the sorted move order, movedLast files at its end.
    result.files = std::move(files);
    return result;
}
} // namespace updates
