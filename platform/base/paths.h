#pragma once
// Paths and folders at the OS boundary. A path is bytes as the system gives them (UTF-8 here),
// with "/" or "\", never re-encoded; where it meets CP1251 text: platform/base/pathtext.h.
#include <string>
#include <string_view>
#include <vector>

namespace paths
{
// Path with "/" or "\" -> path with "/" for the OS, its bytes kept as they are.
std::string ToOs(std::string_view cp1251Path);
// Path from the OS (listing, environment, file dialog) -> path: as it is.
std::string FromOs(std::string_view osPath);

// Folder of the running executable, "/" separators, no trailing "/", case kept.
std::string ProgramDir();
// Machine-wide data folder: $TARVIX_COMMON_DATA, else $XDG_DATA_HOME/Tarvix2
// (default ~/.local/share/Tarvix2, the home folder taken from the user's
// account when HOME is unset). No trailing "/".
std::string CommonDataDir();
// True when the folder exists, is no link, belongs to this user and nobody
// else may write into it.
bool IsOwnFolder(std::string_view path);
// Makes the folder (owner-only, like MakeDirectories) when it is missing and
// keeps it the user's own: a folder of this user that others may use is
// narrowed to owner-only. A link, a file or a folder of another user is
// refused; `problem` (CP1251 text, may be null) then says why
// ("папка <path> принадлежит другому пользователю").
bool EnsureOwnFolder(std::string_view path, std::string* problem = nullptr);
// Makes the data folder and its sub-folders (Temp, updates, banners,
// articles, Photos), each the user's own (EnsureOwnFolder). False with
// `problem` set when one could not be made or is not the user's own.
bool EnsureCommonDataFolders(std::string* problem = nullptr);

std::string Join(std::string_view dir, std::string_view name);
std::string FileName(std::string_view path);
std::string Directory(std::string_view path);

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);
// True when the path names a regular file (links followed): the check before
// a name goes to a library that opens the file itself.
bool IsRegularFile(std::string_view path);
// Opens a regular file for reading. A FIFO, device, socket or folder is
// refused without waiting on it (a FIFO without a writer would block the
// open for good). The descriptor (close-on-exec), or -1.
int OpenRegularFile(std::string_view path);
// Makes the folder and its missing parents owner-only (0700), whatever the
// umask; folders that exist keep their modes.
bool MakeDirectories(std::string_view path);
bool RemoveFile(std::string_view path);
// Removes every file and folder inside dir (not dir itself). An empty path does nothing.
bool EmptyDirectory(std::string_view dir);
// Names of the entries of a folder (bytes as the OS gives them), sorted.
std::vector<std::string> ListDirectory(std::string_view dir);

// Reads a regular file whole (OpenRegularFile): anything else is refused.
bool ReadFile(std::string_view path, std::string& bytes);
// Writes through a temporary file in the same folder ("<name>.tmp<pid>.<n>"),
// renames it over the target and syncs the folder: a reader sees the old or
// the new file, never a part, and so does a reader after a power cut.
// Temporary files of this naming left by writers that died are removed first.
bool WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0644);
// Flushes a folder's entries (a rename or a new file in it) to the disk.
bool SyncDirectory(std::string_view dir);
} // namespace paths
