#pragma once
// Zip extraction over minizip's reader: open an archive by file name, set the
// folder items are written under, describe items, read the archive comment,
// extract one item into a file, close.
//
// Extraction is confined to the base folder: item names use "/" or "\" as
// separators; absolute names, drive prefixes, "." or ".." components and
// over-long names are refused (ZipBadName), never rewritten or cut. Folders
// are walked with O_NOFOLLOW, so a link already in the base folder is never
// followed, and items that are links themselves are refused. A file is
// written under a temporary name beside its target, its CRC checked, then
// renamed over the target, so a failed item leaves the old file in place.
#include <cstdint>
#include <string>

enum ZipResult : uint32_t
{
    ZipOk = 0,
    ZipNoFile = 0x200,     // archive cannot be opened or is no zip; target cannot be created
    ZipWriteError = 0x400, // writing a target failed (also: no room for the declared size)
    ZipCorrupt = 0x700,    // an item's local header disagrees with the central directory
    ZipReadError = 0x800,  // seeking or reading the archive failed
    ZipPassword = 0x1000,  // the item needs another password
    ZipBadArgs = 0x10000,  // null handle, or an index out of range
    ZipNotUnzipHandle = 0x80000,
    ZipInflateError = 0x5000000, // decompression failed, or the data ended early
    ZipCrcError = 0x5000001,     // the extracted bytes do not match the stored CRC
    ZipBadName = 0x6000000,      // the item's name or kind is refused (see above)
};

// Windows file attributes of an item.
enum : uint32_t
{
    ZipAttrReadOnly = 0x1,
    ZipAttrHidden = 0x2,
    ZipAttrSystem = 0x4,
    ZipAttrDirectory = 0x10,
    ZipAttrArchive = 0x20,
};

struct UnzipItemInfo
{
    int index = 0;    // for index -1: the number of items
    std::string name; // stored name, CP1251, separators as stored
    uint32_t attributes = 0;
    uint64_t accessTime = 0; // Windows file times (100 ns since 1601, UTC)
    uint64_t creationTime = 0;
    uint64_t writeTime = 0;
    int64_t compressedSize = 0;
    int64_t uncompressedSize = 0;
    uint32_t unixMode = 0; // permission bits (0777) the file gets
    bool isLink = false;   // stored as a symbolic link (never extracted)
};

struct UnzipArchive;
struct UnzipHandle
{
    int kind = 1; // 1: an archive opened for reading
    UnzipArchive* archive = nullptr;
};

// Longest item name accepted, in bytes, and longest single component.
constexpr size_t kZipMaxName = 1024;
constexpr size_t kZipMaxComponent = 255;

// Null when the file cannot be opened or is no zip archive. The password
// may be null. The base folder starts as the current folder.
UnzipHandle* OpenZipArchive(const std::string& path, const char* password);
uint32_t SetZipBaseFolder(UnzipHandle* handle, const std::string& folder);
// Index -1 describes the archive: info.index = number of items.
uint32_t GetZipItemInfo(UnzipHandle* handle, int index, UnzipItemInfo& info);
// The archive's global comment (bytes as stored).
uint32_t GetZipComment(UnzipHandle* handle, std::string& text);
// Extracts item index to name (a path relative to the base folder).
uint32_t UnzipZipItem(UnzipHandle* handle, int index, const std::string& name);
uint32_t CloseZipArchive(UnzipHandle* handle);
// Each extracted file is synced to disk before it is renamed into place
// (the default); a caller that syncs the whole folder once turns this off.
uint32_t SetZipSyncEachFile(UnzipHandle* handle, bool sync);

// True when a relative item name passes the rules above.
bool IsSafeZipItemName(const std::string& name);
// Text of a result code for messages.
const char* ZipResultText(uint32_t result);
