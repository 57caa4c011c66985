/*
 * Path helpers for a POSIX system. Paths stay raw bytes: ToOs only turns "\" into "/", and CP1251
 * conversion happens only in FromText and ToText. The folder helpers build the data tree
 * owner-only and check owner and link status with lstat. Reads go through OpenRegularFile, so
 * FIFOs and devices are refused before any read. WriteFileAtomic sweeps temporaries left by dead
 * writers, writes a uniquely named temporary, fsyncs it, renames it over the target and syncs the
 * folder. Failures come back as false or -1 with errno, and the std::filesystem calls take an
 * error_code instead of throwing.
 */
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include "platform/base/cp1251.h"
#include "platform/base/hex.h"

#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>

namespace fs = std::filesystem;

namespace paths
{
std::string ToOs(std::string_view p)
{
    std::string s(p);
    // Only separators change, so "a\b.txt" becomes "a/b.txt" and every other byte stays as it is.
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string FromOs(std::string_view p)
{
    return std::string(p);
}

std::string FromText(std::string_view text)
{
    return cp1251::ToUtf8(text);
}

std::string ToText(std::string_view p)
{
    return cp1251::FromUtf8(p);
}

std::string ToUrlPath(std::string_view p)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(p.size());
    for (char ch : p)
    {
        // The cast to unsigned char keeps c >> 4 in 0..15 for bytes above 0x7F, which a signed
        // char would make negative.
        const unsigned char c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':';
        if (plain)
            out += char(c);
        else
        {
            out += '%';
            // Example: byte 0xD0 gives 13 -> 'D' and 0 -> '0', so "%D0". A space gives "%20". ':'
            // and '/' stay plain.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string ReadOnlyDatabaseUri(std::string_view p)
{
    const std::string path = ToUrlPath(p);
    // An absolute path after an empty authority: a path that starts with "//"
    // is never read as a host.
    return (path.compare(0, 1, "/") == 0 ? "file://" : "file:") + path + "?mode=ro";
}

std::string FromUrlPath(std::string_view u)
{
    const auto hex = HexDigitValue;
    std::string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i)
    {
        // An escape needs two hex digits after '%'. A trailing "%4" or "%zz" is copied literally,
        // because a negative digit value means no hex digit.
        if (u[i] == '%' && i + 2 < u.size() && hex(u[i + 1]) >= 0 && hex(u[i + 2]) >= 0)
        {
            // Example: "%20" gives 2*16+0 = 32, a space. "%D0" gives 13*16 = 208, so bytes above
            // 0x7F decode too.
            out += char(hex(u[i + 1]) * 16 + hex(u[i + 2]));
            i += 2;
        }
        else
            out += u[i];
    }
    return out;
}

std::string ProgramDir()
{
    std::error_code ec;
    // The /proc/self/exe link names the running executable. If it cannot be read, the current
    // folder "." stands in.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return FromOs(exe.parent_path().string());
}

std::string CommonDataDir()
{
    // The override is used as it is, with no "/Tarvix2" appended. An empty value counts as unset.
    if (const char* env = std::getenv("TARVIX_COMMON_DATA"); env && *env)
        return FromOs(env);
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir)
        base = std::string(pw->pw_dir) + "/.local/share";
    else
        base = "/nonexistent"; // never a shared folder that someone else could make first
    return FromOs(base + "/Tarvix2");
}

bool IsOwnFolder(std::string_view path)
{
    struct stat st
    {
    };
    // lstat does not follow links, so a link to a folder fails S_ISDIR. Any group- or other-write
    // bit rejects the folder.
    return !path.empty() && ::lstat(ToOs(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool EnsureOwnFolder(std::string_view path, std::string* problem)
{
    const auto refuse = [&](const std::string& why)
    {
        if (problem)
            *problem = "папка " + ToText(path) + " " + why;
        return false;
    };
    if (path.empty())
        return refuse("не задана");
    const std::string os = ToOs(path);
    struct stat st
    {
    };
    // The folder is made only when the first lstat fails. errno from MakeDirectories then feeds
    // the message.
    if (::lstat(os.c_str(), &st) != 0 && !MakeDirectories(path))
        return refuse("не создана: " + std::string(std::strerror(errno)));
    // The second lstat sees what now exists. A link is refused even if it points to a folder.
    if (::lstat(os.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse("не является папкой (это ссылка или файл)");
    if (st.st_uid != ::geteuid())
        return refuse("принадлежит другому пользователю");
    // Made by an earlier start under a wider umask, or opened by the user:
    // the program's folders are the user's alone.
    if ((st.st_mode & 077) != 0 && ::chmod(os.c_str(), st.st_mode & 07700) != 0)
        return refuse("открыта другим пользователям, и её права не изменить");
    return true;
}

bool EnsureCommonDataFolders(std::string* problem)
{
    const std::string root = CommonDataDir();
    // The sub-folders are tried only once the root itself passes.
    if (!EnsureOwnFolder(root, problem))
        return false;
    bool ok = true;
    for (const char* sub : {"Temp", "updates", "banners", "articles", "Photos"})
        ok = EnsureOwnFolder(Join(root, sub), ok ? problem : nullptr) && ok;
    return ok;
}

std::string Join(std::string_view dir, std::string_view name)
{
    std::string r(dir);
    // Join("", "x") gives "x", Join("a/", "x") gives "a/x" and Join("a", "x") gives "a/x".
    if (!r.empty() && r.back() != '/' && r.back() != '\\')
        r += '/';
    r += name;
    return r;
}

std::string FileName(std::string_view p)
{
    // Both separators count: FileName("a\b/c") is "c", and Directory("c") is empty.
    size_t pos = p.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

std::string Directory(std::string_view p)
{
    size_t pos = p.find_last_of("/\\");
    return pos == std::string_view::npos ? std::string() : std::string(p.substr(0, pos));
}

bool Exists(std::string_view p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(ToOs(p), ec);
}

bool IsDirectory(std::string_view p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(ToOs(p), ec);
}

bool IsRegularFile(std::string_view p)
{
    struct stat st
    {
    };
    // Unlike IsOwnFolder, stat follows links here.
    return !p.empty() && ::stat(ToOs(p).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(std::string_view p)
{
    if (p.empty())
    {
        // Sets errno so that callers see a reason, as after a failed open.
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. O_NOCTTY keeps a
    // terminal from becoming the controlling terminal.
    const int fd = ::open(ToOs(p).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    // The type is checked on the opened descriptor, not on the name, so the file tested is the
    // file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads of a regular file never wait; the descriptor is handed on plain.
    const int flags = ::fcntl(fd, F_GETFL);
    // Only O_NONBLOCK is cleared and the other status flags are kept.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool MakeDirectories(std::string_view p)
{
    if (p.empty())
        return false;
    const std::string os = ToOs(p);
    // Each missing folder is made with 0700: the umask can only narrow that.
    for (size_t pos = os.find('/', 1);; pos = os.find('/', pos + 1))
    {
        // The search starts at 1, so a leading "/" gives no empty root prefix. Example: "/a/b"
        // makes "/a", then "/a/b" (pos npos), then stops.
        const std::string part = os.substr(0, pos);
        // EEXIST is accepted. Any other mkdir error is tolerated only when that prefix already is
        // a folder.
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        {
            const int err = errno;
            struct stat st
            {
            };
            if (::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            {
                // Restores mkdir's errno, which the stat call overwrote.
                errno = err;
                return false;
            }
        }
        if (pos == std::string::npos)
            break;
    }
    struct stat st
    {
    };
    // EEXIST on the last part may have been a file, so the whole path is checked once more.
    if (::stat(os.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
    {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool RemoveFile(std::string_view p)
{
    // unlink removes a link, not its target, and fails on a folder.
    return !p.empty() && ::unlink(ToOs(p).c_str()) == 0;
}

bool EmptyDirectory(std::string_view dir)
{
    if (dir.empty())
        return false;
    std::error_code ec;
    fs::path root = ToOs(dir);
    if (!fs::is_directory(root, ec))
        return false;
    // Collect first, then remove: iterating never throws and removal does not
    // disturb the iteration.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // A listing error counts as failure, but the entries already collected are still removed.
    // remove_all does not follow links.
    bool ok = !ec;
    for (const auto& p : entries)
    {
        std::error_code rec;
        fs::remove_all(p, rec);
        ok = ok && !rec;
    }
    return ok;
}

std::vector<std::string> ListDirectory(std::string_view dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder gives an empty list. An error partway returns the names read
    // so far, sorted bytewise.
    for (fs::directory_iterator it(ToOs(dir), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(FromOs(it->path().filename().string()));
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadFile(std::string_view p, std::string& bytes)
{
    // Plain reads: a folder or a device is refused, a read error is a failure,
    // and nothing here throws.
    const int fd = OpenRegularFile(p);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        return false;
    }
    std::string data;
    // st_size is only a hint. The loop reads to end of file, so a file that grows is still read
    // whole, and an empty file gives "" and true.
    data.reserve(size_t(st.st_size));
    char buffer[65536];
    bool ok = true;
    while (true)
    {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        data.append(buffer, size_t(n));
    }
    ::close(fd);
    if (!ok)
        return false;
    // The swap leaves `bytes` untouched on every failure.
    bytes.swap(data);
    return true;
}

bool SyncDirectory(std::string_view dir)
{
    // An empty dir means the current folder, where a name with no folder part lives.
    int fd =
        ::open(ToOs(dir.empty() ? std::string_view(".") : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

namespace
{
// "<name>.tmp<pid>.<n>": the pid of the writer, when the entry is one of ours.
bool TempWriterPid(std::string_view entry, std::string_view name, pid_t& pid)
{
    // Example: name "cfg.ini" and entry "cfg.ini.tmp1234.7" give rest "1234.7", dot 4, pid 1234.
    // Any extra dot fails the digit test.
    const std::string prefix = std::string(name) + ".tmp";
    if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix)
        return false;
    std::string_view rest = entry.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size() || dot > 9)
        return false;
    const auto digits = [](std::string_view d)
    { return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    if (!digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
        return false;
    // At most nine digits, so stol cannot overflow and the value fits pid_t.
    pid = pid_t(std::stol(std::string(rest.substr(0, dot))));
    return pid > 0;
}

// Removes the temporary files of writers that were killed before their rename.
// A file of a living process (this one included) may be a write under way.
void RemoveStaleTemps(const std::string& osTarget)
{
    const fs::path target(osTarget);
    const std::string name = target.filename().string();
    std::error_code ec;
    // A bare file name has no parent, so the current folder is scanned.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    {
        pid_t pid = 0;
        if (!TempWriterPid(it->path().filename().string(), name, pid) || pid == ::getpid())
            continue;
        // Only ESRCH, meaning no such process, removes the file. EPERM means a living process of
        // another user, so its file is kept.
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}
} // namespace

bool WriteFileAtomic(std::string_view p, std::string_view bytes, unsigned mode)
{
    std::string target = ToOs(p);
    RemoveStaleTemps(target);
    // O_EXCL below keeps two writers apart; the counter only avoids retries.
    static std::atomic<unsigned> counter{0};
    // Example: "/d/cfg.ini.tmp1234.0". pid plus counter is unique within this process.
    std::string tmp =
        target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    // O_EXCL fails on an existing name or link instead of writing into it. `mode` is narrowed by
    // the umask.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const char* d = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0)
    {
        ssize_t n = ::write(fd, d, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 counts as failure, so the loop cannot spin.
        if (n <= 0)
        {
            ok = false;
            break;
        }
        d += n;
        left -= size_t(n);
    }
    // fsync comes before the rename, so the name never points at data that is not yet on the disk.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failure, and its result counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), target.c_str()) == 0)
    {
        // The rename is durable only once the folder is on the disk; the new
        // file is in place either way, so a failed sync is no failed write.
        SyncDirectory(FromOs(fs::path(target).parent_path().string()));
        return true;
    }
    ::unlink(tmp.c_str());
    return false;
}
} // namespace paths
