#pragma once
// Named mutex shared between processes of one user: an advisory lock (flock)
// on a file in the data folder's "locks" sub-folder. The lock is freed when
// its holder releases it, closes the mutex or dies, so a killed holder never
// leaves it taken. "Exists" means that some mutex object holds it now.
#include <string>
#include <string_view>

class CNamedMutex
{
public:
    enum class CreateResult
    {
        CreatedOwned,  // nobody held it; this object owns it now
        AlreadyExists, // another holder has it; this object is open, not owning
        Failed,        // the lock file cannot be made or opened
    };
    static constexpr int kInfinite = -1;

    CNamedMutex() = default;
    ~CNamedMutex() { Close(); }
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // Opens the named mutex and tries to own it at once.
    CreateResult Create(std::string_view name);
    // Opens the named mutex without trying to own it.
    bool Open(std::string_view name);
    // Owns the mutex, waiting at most timeoutMs (kInfinite: no limit).
    // False on time-out or when not open.
    bool Wait(int timeoutMs);
    void Release();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsOwned() const { return m_owned; }

    // Lock file of a name (CP1251 path); names are encoded to safe file names.
    static std::string LockFilePath(std::string_view name);

private:
    int m_fd = -1;
    bool m_owned = false;
};
