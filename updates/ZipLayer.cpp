/*
 * Wraps minizip's reader behind an opaque UnzipHandle that owns an UnzipArchive: the archive, the
 * index minizip's cursor stands on, one cached item description, the password and the folder that
 * items are extracted below. Callers open an archive, may set the base folder and sync mode, query
 * and extract items by index, then close; each entry point first checks the handle with
 * CheckHandle. Describing and extracting share the single cursor, so each closes any half-read
 * item first. Extraction checks the name, makes folders one by one under the base without
 * following links, writes a temporary file beside the target and renames it into place only after
 * the CRC check passes.
 */
#include "updates/ZipLayer.h"

#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <vector>

// State behind one UnzipHandle; nothing here locks it, so only one thread at a time may use a
// handle.
struct UnzipArchive
{
    unzFile zip = nullptr;
    int64_t count = 0;
    // MoveTo sets it back to -1 after a failed move, so the next move starts again from the first
    // item.
    int position = -1; // index the library's cursor stands on; -1 unknown
    // True between unzOpenCurrentFilePassword and unzCloseCurrentFile; CloseOpenItem clears it
    // before the cursor moves.
    bool itemOpen = false;
    // The last description DescribeCurrent built, valid for cachedIndex; GetZipItemInfo returns it
    // without moving the cursor.
    UnzipItemInfo cached;
    int cachedIndex = -1;
    bool hasPassword = false;
    std::string password;
    // Read buffer for extraction, sized to kBufferSize on the first extracted file and reused
    // after that.
    std::vector<char> buffer;
    std::string base; // ends with "/"
    // When true, each extracted file is fsynced before its rename.
    bool syncEachFile = true;
};

namespace
{
constexpr size_t kBufferSize = 16384;
// The Unix epoch as a Windows file time, in 100 ns units: the offset between the two clocks.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

// Returns ZipBadArgs for a null handle and ZipNotUnzipHandle when the kind is not 1 or no archive
// is attached; callers pass any nonzero result back unchanged.
uint32_t CheckHandle(UnzipHandle* handle)
{
    if (!handle)
        return ZipBadArgs;
    if (handle->kind != 1 || !handle->archive)
        return ZipNotUnzipHandle;
    return ZipOk;
}

// Ends a partly read item so the cursor can move; minizip's close result is ignored here, unlike
// at the end of an extraction.
void CloseOpenItem(UnzipArchive& a)
{
    if (a.itemOpen)
        unzCloseCurrentFile(a.zip);
    a.itemOpen = false;
}

// Seconds become 100 ns ticks plus the epoch offset; for t = 0 the result is kUnixEpochAsFileTime
// itself.
uint64_t FileTimeFromUnix(int64_t t)
{
    return uint64_t(t * 10000000 + int64_t(kUnixEpochAsFileTime));
}

// Inverse of FileTimeFromUnix; integer division drops the sub-second ticks.
int64_t UnixFromFileTime(uint64_t ft)
{
    return (int64_t(ft) - int64_t(kUnixEpochAsFileTime)) / 10000000;
}

// DOS date and time are local time.
uint64_t FileTimeFromDos(uint32_t dosDateTime)
{
    // The high 16 bits hold the date and the low 16 the time. The fixtures' date (40 << 9) | (6 <<
    // 5) | 15 gives year 1980 + 40 = 2020, month 6 and day 15; their time (12 << 11) | (30 << 5)
    // gives 12:30:00. Seconds are stored halved.
    unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    std::tm tm{};
    tm.tm_year = int(1980 + date / 512) - 1900;
    tm.tm_mon = int((date >> 5) & 15) - 1;
    tm.tm_mday = int(date & 31);
    tm.tm_hour = int(time / 2048);
    tm.tm_min = int((time >> 5) & 63);
    tm.tm_sec = int(2 * (time & 31));
    tm.tm_isdst = -1;
    // mktime reads the fields as local time; a date it rejects (-1) gives file time 0 rather than
    // an error.
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return 0;
    return FileTimeFromUnix(t);
}

uint32_t ReadLe32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first "UT" record replaces write, access and creation time, as its flags say.
void ApplyExtendedTimes(const std::vector<unsigned char>& extra, UnzipItemInfo& info)
{
    // Each extra record is a little-endian 16-bit id and 16-bit size followed by its data. A size
    // that runs past the end is clamped to what is left, so pos never passes extra.size().
    size_t pos = 0;
    while (extra.size() - pos >= 5)
    {
        unsigned id = extra[pos] | extra[pos + 1] << 8;
        size_t size = extra[pos + 2] | extra[pos + 3] << 8;
        const unsigned char* data = extra.data() + pos + 4;
        size = std::min(size, extra.size() - pos - 4);
        // The flags byte says which times follow, in the order write, access, creation, each a
        // signed 32-bit Unix time. A time whose four bytes do not fit in the record stops the
        // reading, so it and the later times keep the DOS value.
        if (id == 0x5455)
        {
            unsigned flags = data[0];
            size_t off = 1;
            uint64_t* targets[3] = {&info.writeTime, &info.accessTime, &info.creationTime};
            for (int bit = 0; bit < 3; ++bit)
            {
                if (!(flags & (1u << bit)))
                    continue;
                if (off + 4 > size)
                    break;
                *targets[bit] = FileTimeFromUnix(int32_t(ReadLe32(data + off)));
                off += 4;
            }
            // Records after the first UT record are never looked at.
            return;
        }
        pos += 4 + size;
    }
}

// minizip's cursor only steps forward. Reaching an index behind the cursor, or starting from an
// unknown position, restarts at the first item: from position 5, index 3 costs one rewind and
// three steps, while index 7 takes just two steps.
uint32_t MoveTo(UnzipArchive& a, int index)
{
    if (a.position < 0 || index < a.position)
    {
        if (unzGoToFirstFile(a.zip) != UNZ_OK)
        {
            a.position = -1;
            return ZipReadError;
        }
        a.position = 0;
    }
    while (a.position < index)
    {
        if (unzGoToNextFile(a.zip) != UNZ_OK)
        {
            a.position = -1;
            return ZipReadError;
        }
        ++a.position;
    }
    return ZipOk;
}

uint32_t DescribeCurrent(UnzipArchive& a, int index, UnzipItemInfo& info)
{
    // Two calls are made: the first learns the sizes of the name and the extra field, and the
    // second fills buffers of exactly those sizes.
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(a.zip, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ZipReadError;
    std::string name(fi.size_filename, '\0');
    std::vector<unsigned char> extra(fi.size_file_extra);
    if (unzGetCurrentFileInfo64(a.zip, &fi, name.data(), uLong(name.size()), extra.data(),
                                uLong(extra.size()), nullptr, 0) != UNZ_OK)
        return ZipReadError;
    // General-purpose bit 11 marks a UTF-8 name; such a name is converted to CP1251, the encoding
    // unflagged names are read as.
    if (fi.flag & (1u << 11))
        name = cp1251::FromUtf8(name);

    info = UnzipItemInfo{};
    info.index = index;
    info.name = name;
    info.compressedSize = int64_t(fi.compressed_size);
    info.uncompressedSize = int64_t(fi.uncompressed_size);

    // The high byte of "version made by" names the host system, which decides how the external
    // attributes are read.
    unsigned host = unsigned(fi.version >> 8) & 0xFF;
    uint32_t ext = uint32_t(fi.external_fa);
    bool dir, readOnly, hidden = false, system = false, archive = true;
    // These hosts keep DOS attribute bits in the low byte. Other hosts keep a Unix mode in the
    // high 16 bits, where 0x40000000 is the directory type (040000 << 16) and 0x00800000 the
    // owner-write bit (0200 << 16).
    if (host == 0 || host == 7 || host == 11 || host == 14)
    {
        readOnly = ext & 0x1;
        hidden = ext & 0x2;
        system = ext & 0x4;
        dir = ext & 0x10;
        archive = ext & 0x20;
    }
    else
    {
        dir = ext & 0x40000000;
        readOnly = !(ext & 0x00800000);
    }
    // A trailing separator makes the item a folder, whatever its attributes say.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        dir = true;
    auto bit = [](bool on, uint32_t value) { return on ? value : 0u; };
    info.attributes = bit(readOnly, ZipAttrReadOnly) | bit(hidden, ZipAttrHidden) |
                      bit(system, ZipAttrSystem) | bit(dir, ZipAttrDirectory) | bit(archive, ZipAttrArchive);

    // The stored mode is used only for host 3 with a nonzero mode. Any file type other than
    // regular file or directory is marked isLink, which UnzipZipItem refuses, and only the
    // permission bits are kept. Every other item gets 0755 for folders, 0444 for read-only files
    // and 0644 for other files.
    uint32_t unixMode = ext >> 16;
    if (host == 3 && unixMode != 0)
    {
        uint32_t type = unixMode & 0170000;
        info.isLink = type != 0 && type != 0100000 && type != 0040000;
        info.unixMode = unixMode & 0777;
    }
    else
        info.unixMode = dir ? 0755 : (readOnly ? 0444 : 0644);

    // All three times start as the DOS time; a UT record may then replace some of them.
    info.writeTime = info.accessTime = info.creationTime = FileTimeFromDos(uint32_t(fi.dosDate));
    ApplyExtendedTimes(extra, info);
    return ZipOk;
}

std::string Slashes(std::string s)
{
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// Splits on '/' only, so callers pass names through Slashes first. "a/b/" gives a, b and an empty
// last part; an empty name gives one empty part.
std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
        {
            parts.push_back(name.substr(start));
            break;
        }
        parts.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Owns one descriptor and closes it when reset or destroyed; Release hands the descriptor over
// without closing it.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Walks (and makes) the folders below the base without following links.
uint32_t OpenFolders(const std::string& base, const std::vector<std::string>& folders, Fd& out)
{
    // The base folder is made with its parents and opened normally; only the components below it
    // are walked descriptor by descriptor.
    if (!paths::IsDirectory(base))
        paths::MakeDirectories(base);
    Fd dir(::open(paths::ToOs(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return ZipNoFile;
    for (const std::string& folder : folders)
    {
        const std::string os = paths::FromText(folder); // a pack's names are CP1251 text
        // An existing folder is accepted, so extraction into a filled tree works; the openat below
        // checks what the entry actually is.
        if (::mkdirat(dir.Get(), os.c_str(), 0755) != 0 && errno != EEXIST)
            return ZipNoFile;
        // O_NOFOLLOW makes a link component fail and O_DIRECTORY makes a file component fail.
        // ELOOP or ENOTDIR becomes ZipBadName; any other error becomes ZipNoFile.
        int next = ::openat(dir.Get(), os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return (errno == ELOOP || errno == ENOTDIR) ? ZipBadName : ZipNoFile;
        dir.Reset(next);
    }
    // On success, out owns the deepest folder. On failure, out keeps what it held and dir closes
    // its own descriptor.
    out.Reset(dir.Release());
    return ZipOk;
}

// Loops over short writes and retries calls interrupted by a signal; any other error ends the loop
// with false.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Numbers the temporary names; together with the process id it keeps concurrent extractions, in
// this process or another, from choosing the same name.
std::atomic<unsigned> g_tempCounter{0};
} // namespace

bool IsSafeZipItemName(const std::string& stored)
{
    std::string name = Slashes(stored);
    // Names that are empty, longer than kZipMaxName or absolute fail; a ':' as the second
    // character is a drive prefix and also fails.
    if (name.empty() || name.size() > kZipMaxName || name[0] == '/')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::vector<std::string> parts = Components(name);
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const std::string& p = parts[i];
        // An empty part is allowed only as the last of several, that is a trailing slash: "a/"
        // passes and "a//b" does not.
        if (p.empty())
        {
            if (i + 1 == parts.size() && i > 0)
                continue; // a folder item's trailing "/"
            return false;
        }
        if (p == "." || p == ".." || p.size() > kZipMaxComponent)
            return false;
        // Control characters and ':' fail in any part.
        for (char c : p)
            if (static_cast<unsigned char>(c) < 0x20 || c == ':')
                return false;
    }
    return true;
}

const char* ZipResultText(uint32_t result)
{
    switch (result)
    {
    case ZipOk:
        return "успешно";
    case ZipNoFile:
        return "file cannot be opened or created";
    case ZipWriteError:
        return "ошибка записи";
    case ZipCorrupt:
        return "архив поврежден";
    case ZipReadError:
        return "ошибка чтения архива";
    case ZipPassword:
        return "нужен пароль";
    case ZipBadArgs:
        return "неверные аргументы";
    case ZipNotUnzipHandle:
        return "не архив";
    case ZipInflateError:
        return "ошибка распаковки";
    case ZipCrcError:
        return "контрольная сумма не совпадает";
    case ZipBadName:
        return "недопустимое имя файла";
    }
    return "неизвестная ошибка";
}

UnzipHandle* OpenZipArchive(const std::string& path, const char* password)
{
    unzFile zip = unzOpen64(paths::ToOs(path).c_str());
    if (!zip)
        return nullptr;
    unz_global_info64 gi{};
    // An archive with INT_MAX or more items is refused, because item indices are ints.
    if (unzGetGlobalInfo64(zip, &gi) != UNZ_OK || gi.number_entry > uint64_t(INT_MAX) - 1)
    {
        unzClose(zip);
        return nullptr;
    }
    auto* a = new UnzipArchive;
    a->zip = zip;
    a->count = int64_t(gi.number_entry);
    if (password)
    {
        a->hasPassword = true;
        a->password = password;
    }
    // The base starts as the current folder at open time with a trailing '/', or "./" when getcwd
    // fails.
    char cwd[PATH_MAX];
    a->base = ::getcwd(cwd, sizeof cwd) ? paths::FromOs(cwd) : std::string(".");
    if (a->base.empty() || a->base.back() != '/')
        a->base += '/';
    auto* h = new UnzipHandle;
    h->archive = a;
    return h;
}

// Turns '\\' into '/' and makes sure of a trailing '/'; the folder itself is created only when an
// item is extracted.
uint32_t SetZipBaseFolder(UnzipHandle* handle, const std::string& folder)
{
    if (uint32_t r = CheckHandle(handle))
        return r;
    std::string base = Slashes(folder);
    if (base.empty() || base.back() != '/')
        base += '/';
    handle->archive->base = base;
    return ZipOk;
}

uint32_t GetZipItemInfo(UnzipHandle* handle, int index, UnzipItemInfo& info)
{
    // These fields are cleared first, so a failing call leaves no stale name or size behind.
    info.index = 0;
    info.name.clear();
    info.uncompressedSize = 0;
    if (uint32_t r = CheckHandle(handle))
        return r;
    UnzipArchive& a = *handle->archive;
    if (index < -1 || index >= a.count)
        return ZipBadArgs;
    // Any half-read item is closed, even when the answer comes from the cache.
    CloseOpenItem(a);
    // Index -1 reports only the item count, in info.index; every other field keeps its default.
    if (index == -1)
    {
        info = UnzipItemInfo{};
        info.index = int(a.count);
        return ZipOk;
    }
    if (index == a.cachedIndex)
    {
        info = a.cached;
        return ZipOk;
    }
    // A cache miss moves the cursor and replaces the cache; the cache is written only after the
    // description fully succeeds.
    if (uint32_t r = MoveTo(a, index))
        return r;
    UnzipItemInfo fresh;
    if (uint32_t r = DescribeCurrent(a, index, fresh))
        return r;
    a.cached = fresh;
    a.cachedIndex = index;
    info = fresh;
    return ZipOk;
}

uint32_t GetZipComment(UnzipHandle* handle, std::string& text)
{
    if (uint32_t r = CheckHandle(handle))
        return r;
    UnzipArchive& a = *handle->archive;
    unz_global_info64 gi{};
    if (unzGetGlobalInfo64(a.zip, &gi) != UNZ_OK)
        return ZipReadError;
    // One byte more than the comment, for the terminator the library writes; a returned count that
    // differs from the announced size is a read error.
    std::string comment(gi.size_comment + 1, '\0');
    int n = unzGetGlobalComment(a.zip, comment.data(), uLong(comment.size()));
    if (n < 0 || uLong(n) != gi.size_comment)
        return ZipReadError;
    comment.resize(size_t(n));
    text = comment;
    return ZipOk;
}

uint32_t UnzipZipItem(UnzipHandle* handle, int index, const std::string& name)
{
    if (uint32_t r = CheckHandle(handle))
        return r;
    UnzipArchive& a = *handle->archive;
    CloseOpenItem(a);
    if (index < 0 || index >= a.count)
        return ZipBadArgs;
    UnzipItemInfo info;
    // The description may come from the cache without moving the cursor, so MoveTo must follow
    // before the item can be opened.
    if (uint32_t r = GetZipItemInfo(handle, index, info))
        return r;
    if (uint32_t r = MoveTo(a, index))
        return r;
    // The caller's name, not the stored one, decides the target, and it must pass the same rules.
    if (info.isLink || !IsSafeZipItemName(name))
        return ZipBadName;

    std::vector<std::string> parts = Components(Slashes(name));
    bool isDir = (info.attributes & ZipAttrDirectory) != 0;
    // A name ending in '/' is accepted only for folder items; for those, only the folders are
    // made.
    if (parts.back().empty())
    {
        if (!isDir)
            return ZipBadName; // a file cannot be written under a folder's name
        parts.pop_back();
    }
    std::string leaf;
    // For a file, the last part becomes the leaf, converted to the file system's encoding, and
    // only the parts before it are walked as folders.
    if (!isDir)
    {
        leaf = paths::FromText(parts.back()); // a pack's names are CP1251 text
        parts.pop_back();
    }
    Fd dir;
    if (uint32_t r = OpenFolders(a.base, parts, dir))
        return r;
    if (isDir)
        return ZipOk;

    struct statvfs vfs
    {
    };
    // Refuses an item whose declared size is more than the space free to unprivileged users; when
    // fstatvfs fails, the check is skipped.
    if (::fstatvfs(dir.Get(), &vfs) == 0 &&
        uint64_t(info.uncompressedSize) > uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize))
        return ZipWriteError;

    bool encrypted = false;
    {
        unz_file_info64 fi{};
        if (unzGetCurrentFileInfo64(a.zip, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ZipReadError;
        // Bit 0 of the general-purpose flags marks an encrypted item.
        encrypted = fi.flag & 1;
    }
    if (encrypted && !a.hasPassword)
        return ZipPassword;
    int rc = unzOpenCurrentFilePassword(a.zip, a.hasPassword ? a.password.c_str() : nullptr);
    if (rc != UNZ_OK)
        return rc == UNZ_BADZIPFILE ? ZipCorrupt : ZipReadError;
    a.itemOpen = true;

    // The temporary file sits in the target's own folder, so the rename below stays on one file
    // system. O_EXCL and O_NOFOLLOW make it a new file, never an existing entry.
    std::string temp = ".tarvix-unzip-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter);
    Fd file(::openat(dir.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0)
    {
        CloseOpenItem(a);
        return ZipNoFile;
    }
    if (a.buffer.empty())
        a.buffer.resize(kBufferSize);

    uint32_t result = ZipOk;
    int64_t written = 0;
    for (;;)
    {
        // A negative count on an encrypted item is reported as a password error and any other as a
        // decompression error. Ending with a byte count other than the declared size is also a
        // decompression error.
        int n = unzReadCurrentFile(a.zip, a.buffer.data(), unsigned(a.buffer.size()));
        if (n < 0)
        {
            result = encrypted ? ZipPassword : ZipInflateError;
            break;
        }
        if (n == 0)
        {
            if (written != info.uncompressedSize)
                result = ZipInflateError;
            break;
        }
        if (!WriteAll(file.Get(), a.buffer.data(), size_t(n)))
        {
            result = ZipWriteError;
            break;
        }
        written += n;
    }
    // Closing the item is where minizip checks the CRC, so only here does a complete read turn
    // into ZipCrcError.
    int closeRc = unzCloseCurrentFile(a.zip);
    a.itemOpen = false;
    if (result == ZipOk && closeRc == UNZ_CRCERROR)
        result = ZipCrcError;
    else if (result == ZipOk && closeRc != UNZ_OK)
        result = ZipInflateError;

    // Mode and times are set before the file is closed; a failed fchmod is not reported.
    if (result == ZipOk)
    {
        ::fchmod(file.Get(), info.unixMode);
        struct timespec times[2];
        times[0].tv_sec = std::time_t(UnixFromFileTime(info.accessTime));
        times[0].tv_nsec = 0;
        times[1].tv_sec = std::time_t(UnixFromFileTime(info.writeTime));
        times[1].tv_nsec = 0;
        ::futimens(file.Get(), times); // a failure leaves the time of writing
        // The close result counts too: a write error that only shows up at close fails the item.
        if ((a.syncEachFile && ::fsync(file.Get()) != 0) || ::close(file.Release()) != 0)
            result = ZipWriteError;
    }
    // renameat replaces an existing target in one step, so the target path holds either the old
    // file or the complete new one.
    if (result == ZipOk && ::renameat(dir.Get(), temp.c_str(), dir.Get(), leaf.c_str()) != 0)
        result = ZipNoFile;
    // Any failure after the temporary file was made removes it and leaves an existing target
    // untouched.
    if (result != ZipOk)
        ::unlinkat(dir.Get(), temp.c_str(), 0);
    return result;
}

uint32_t SetZipSyncEachFile(UnzipHandle* handle, bool sync)
{
    if (uint32_t r = CheckHandle(handle))
        return r;
    handle->archive->syncEachFile = sync;
    return ZipOk;
}

// Closes any open item before the archive, then frees both the archive state and the handle, which
// must not be used afterwards.
uint32_t CloseZipArchive(UnzipHandle* handle)
{
    if (uint32_t r = CheckHandle(handle))
        return r;
    UnzipArchive* a = handle->archive;
    CloseOpenItem(*a);
    unzClose(a->zip);
    delete a;
    delete handle;
    return ZipOk;
}
