/*
 * CNamedMutex is a lock shared between processes, built on flock over a lock file named after the
 * mutex in the common data directory's "locks" folder. Open makes the directory and the file, Wait
 * takes the lock, Release drops it while keeping the file open, and Close closes the descriptor,
 * which frees any held lock. m_owned lets Wait succeed at once when the lock is already held.
 * Create is Open followed by one attempt that does not wait.
 */
#include "platform/base/namedmutex.h"

#include "platform/base/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

// Letters, digits, '-', '_' and any '.' but a leading one are kept; every other byte becomes %XX.
// Example: "a/b" gives "a%2Fb.lock" and ".x" gives "%2Ex.lock", so a name cannot leave the folder
// or collide through '%'.
std::string CNamedMutex::LockFilePath(std::string_view name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string file;
    for (char ch : name)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || (c == '.' && !file.empty());
        if (plain)
            file += ch;
        else
        {
            file += '%';
            file += kHex[c >> 4];
            file += kHex[c & 15];
        }
    }
    return paths::Join(paths::Join(paths::CommonDataDir(), "locks"), file + ".lock");
}

bool CNamedMutex::Open(std::string_view name)
{
    Close();
    if (name.empty())
        return false;
    std::string path = LockFilePath(name);
    if (!paths::MakeDirectories(paths::Directory(path)))
        return false;
    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would share the lock.
    // The file persists after use.
    m_fd = ::open(paths::ToOs(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return m_fd >= 0;
}

// AlreadyExists means another descriptor holds the lock; the file stays open, so Wait can still be
// called later.
CNamedMutex::CreateResult CNamedMutex::Create(std::string_view name)
{
    if (!Open(name))
        return CreateResult::Failed;
    return Wait(0) ? CreateResult::CreatedOwned : CreateResult::AlreadyExists;
}

bool CNamedMutex::Wait(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    if (m_owned)
        return true;
    // A negative timeout waits without limit, retrying flock when a signal interrupts it.
    if (timeoutMs < 0)
    {
        while (::flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR)
                return false;
        m_owned = true;
        return true;
    }
    // flock has no time limit of its own: poll, backing off to 20 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int pauseMs = 1;
    for (;;)
    {
        // Pauses run 1, 2, 4, 8, 16, then 20 ms, never past the deadline. With timeoutMs 0 there
        // is exactly one try.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_owned = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(pauseMs)));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

// The descriptor stays open, so Wait can take the lock again without reopening the file.
void CNamedMutex::Release()
{
    if (m_fd >= 0 && m_owned)
        ::flock(m_fd, LOCK_UN);
    m_owned = false;
}

void CNamedMutex::Close()
{
    if (m_fd >= 0)
        ::close(m_fd); // frees the lock if held
    m_fd = -1;
    m_owned = false;
}
