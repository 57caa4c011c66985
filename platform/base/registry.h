#pragma once
// The registry store: typed values under key paths, one file per hive.
//
// Hives and where they live:
//   CurrentUser   $TARVIX_REGISTRY_DIR/user.reg
//                 (default $XDG_CONFIG_HOME/Tarvix2/registry, else ~/.config/Tarvix2/registry)
//   LocalMachine  <program folder>/registry/machine.reg
//   ClassesRoot   <program folder>/registry/classes.reg
//                 ($TARVIX_MACHINE_REGISTRY_DIR replaces <program folder>/registry)
// The machine hives are read-only for the program: opening a key there for
// writing gives AccessDenied, except with Access::Register, which component
// self-registration (and the build, as an installer would) uses.
//
// Key paths are "\"-separated; key and value names compare without case
// (CP1251 tables) and keep the case they were created with. The empty value
// name is the key's default value. A value keeps its type: querying a number
// as text or text as a number gives WrongType, which callers treat as "not
// found" (the profile calls return their default).
//
// Every change is read-modify-write of the whole hive file under an exclusive
// lock (flock on "<hive>.lock"), written to a temporary file and renamed over
// the hive, so a reader sees the old or the new hive and concurrent writers,
// in this process or others, lose no update. Reads take no lock.
//
// A damaged hive file (one that does not parse, or one cut short: the writer
// ends every file with an end line that the reader requires) reads as empty
// (Status::Damaged from every read, the reason in LastErrorText() and once on
// stderr). The first change after that moves the damaged file aside as
// "<hive>.bad" (".bad2", ... when taken) before writing the new hive, so
// nothing is silently overwritten; CheckHive does that at once, for the
// program to tell the user at start.
//
// Key handles are cheap values (hive, path, access); a key deleted while a
// handle to it is held makes that handle's calls return NotFound.
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace registry
{
enum class Hive
{
    CurrentUser,
    LocalMachine,
    ClassesRoot,
};

enum class Access
{
    Read,
    ReadWrite,
    Register, // writing to the machine hives, for self-registration only
};

enum class Status
{
    Ok,
    NotFound,     // key or value missing
    WrongType,    // value exists with another type
    AccessDenied, // write to a read-only hive or through a read-only handle
    NotEmpty,     // DeleteSubKey of a key that has sub-keys
    InvalidName,  // empty key name where one is needed, a zero byte in a name, or more than 512 levels
    NotOpen,      // call on a handle that was never opened
    Damaged,      // hive file cannot be parsed; reads as empty
    IoError,      // lock or write failed
};
const char* StatusText(Status s);

enum class ValueType
{
    Dword,  // 32-bit number
    String, // CP1251 text
    Binary, // bytes
};

struct Value
{
    ValueType type = ValueType::String;
    DWORD number = 0;  // Dword
    std::string bytes; // String and Binary
};

struct NamedValue
{
    std::string name;
    Value value;
};

class Key
{
public:
    Key() = default;

    // Opens an existing key. The empty path is the hive's root.
    Status Open(Hive hive, std::string_view path, Access access = Access::Read);
    // Opens a key, creating it and any missing parent keys.
    Status Create(Hive hive, std::string_view path, Access access = Access::ReadWrite);
    Status OpenSubKey(std::string_view subPath, Key& out, Access access = Access::Read) const;
    Status CreateSubKey(std::string_view subPath, Key& out, Access access = Access::ReadWrite) const;
    void Close();
    bool IsOpen() const { return m_open; }
    Hive GetHive() const { return m_hive; }
    const std::string& Path() const { return m_path; }

    Status QueryValue(std::string_view name, Value& out) const;
    Status QueryDword(std::string_view name, DWORD& out) const;
    Status QueryString(std::string_view name, std::string& out) const;
    Status QueryBinary(std::string_view name, std::string& out) const;

    Status SetValue(std::string_view name, const Value& v) const;
    Status SetDword(std::string_view name, DWORD v) const;
    Status SetString(std::string_view name, std::string_view v) const;
    Status SetBinary(std::string_view name, std::string_view bytes) const;
    Status DeleteValue(std::string_view name) const;

    // Names of the direct sub-keys and the values, ordered by name without case.
    Status EnumKeys(std::vector<std::string>& names) const;
    Status EnumValues(std::vector<NamedValue>& values) const;

    // Deletes a sub-key that has no sub-keys of its own (NotEmpty otherwise).
    Status DeleteSubKey(std::string_view subPath) const;
    // Deletes a sub-key with everything below it.
    Status DeleteTree(std::string_view subPath) const;

private:
    // The value named, refused as WrongType when it holds another type.
    Status QueryTyped(std::string_view name, ValueType type, Value& out) const;
    Status CheckWritable() const;

    Hive m_hive = Hive::CurrentUser;
    std::string m_path; // normalised: components joined by "\"
    Access m_access = Access::Read;
    bool m_open = false;
};

// Folder and file of a hive (CP1251 paths), after the environment overrides.
std::string HiveDirectory(Hive hive);
std::string HiveFile(Hive hive);
// What a hive file was found like when the program started with it.
enum class HiveState
{
    Ok,         // read (or not there yet: it starts empty)
    Reset,      // damaged: kept aside as keptAs and replaced by an empty hive
    Unreadable, // exists but cannot be read (a folder in its place, no permission)
    Unwritable, // its folder or lock file cannot be made, so no change could be kept
};
struct HiveCheck
{
    HiveState state = HiveState::Ok;
    std::string file;
    std::string keptAs;
};
// Checks a hive before the program relies on it, under the hive's lock.
HiveCheck CheckHive(Hive hive);

// Reason of the last Damaged/IoError status on this thread.
std::string LastErrorText();
// Reads hive file text and writes it back as the store would: false, with the
// reason, for text the store reads as damaged. What it gives is read back to
// the same keys and values and written back unchanged.
bool RewriteHiveText(std::string_view text, std::string& out, std::string& error);

// The application profile: the current user's key
// "Software\Tarvix\Tarvix2\Workspace", plus "\<section>" when the section is
// not empty. Reads that fail (missing, wrong type, damaged) give the default;
// writes return false on failure.
extern const char* const kProfileKey;
UINT GetProfileInt(std::string_view section, std::string_view entry, int defaultValue);
bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
std::string GetProfileString(std::string_view section, std::string_view entry,
                             std::string_view defaultValue = {});
bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
// False (bytes cleared) when missing or not binary.
bool GetProfileBinary(std::string_view section, std::string_view entry, std::string& bytes);
bool WriteProfileBinary(std::string_view section, std::string_view entry, std::string_view bytes);
} // namespace registry
