#pragma once
// Paths and folders at the OS boundary. System code builds CP1251 paths with
// "/" or "\"; these functions turn them into UTF-8 paths with "/".
#include <string>
#include <string_view>
#include <vector>

namespace paths
{
// CP1251 path with "/" or "\" -> UTF-8 path with "/" for the OS.
std::string ToOs(std::string_view cp1251Path);
// UTF-8 path from the OS -> CP1251 path with "/".
std::string FromOs(std::string_view osPath);

// Folder of the running executable, CP1251, "/" separators, no trailing "/", case kept.
std::string ProgramDir();
// Machine-wide data folder: $TARVIX_COMMON_DATA, else $XDG_DATA_HOME/Tarvix2
// (default ~/.local/share/Tarvix2, the home folder taken from the user's
// account when HOME is unset). CP1251, no trailing "/".
std::string CommonDataDir();
// True when the folder exists, is no link, belongs to this user and nobody
// else may write into it.
bool IsOwnFolder(std::string_view path);
// Makes the data folder, its sub-folders (Temp, updates, banners, articles,
// Photos). Returns false when a folder could not be made, or the data
// folder is not the user's own (IsOwnFolder).
bool EnsureCommonDataFolders();

std::string Join(std::string_view dir, std::string_view name);
std::string FileName(std::string_view path);
std::string Directory(std::string_view path);

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);
bool MakeDirectories(std::string_view path);
bool RemoveFile(std::string_view path);
// Removes every file and folder inside dir (not dir itself). An empty path does nothing.
bool EmptyDirectory(std::string_view dir);
// Names (CP1251) of the entries of a folder, sorted.
std::vector<std::string> ListDirectory(std::string_view dir);

bool ReadFile(std::string_view path, std::string& bytes);
// Writes through a temporary file in the same folder ("<name>.tmp<pid>.<n>"),
// renames it over the target and syncs the folder: a reader sees the old or
// the new file, never a part, and so does a reader after a power cut.
// Temporary files of this naming left by writers that died are removed first.
bool WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0644);
// Flushes a folder's entries (a rename or a new file in it) to the disk.
bool SyncDirectory(std::string_view dir);
} // namespace paths
