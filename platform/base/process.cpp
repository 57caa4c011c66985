/*
 * Starts and supervises child processes, and opens targets with the desktop opener.
 * CProcess::Start resolves the program with FindProgram and spawns it with default signal handling
 * and an empty mask, then keeps a pidfd. Wait polls that pidfd and reaps the child with waitid,
 * IsRunning polls it with no delay, and Terminate signals through it, then Wait. Once Wait has
 * reaped the child, or waitid has failed, the pidfd is closed, so a later Wait returns Failed.
 * ShellOpen passes web addresses as UTF-8 text and local paths only when their real path is inside
 * the program or data folder, then starts the opener command. That command is global state guarded
 * by a mutex.
 */
#include "platform/base/process.h"

#include "platform/base/cp1251.h"
#include "platform/base/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace process
{
namespace
{
// Through syscall(): the C library's header lacks C++ linkage here.
int PidfdOpen(pid_t pid)
{
    // Flags 0. Returns -1 with errno set on failure.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSendSignal(int pidfd, int sig)
{
    // A null siginfo and flags 0 send the signal like kill, but to the process the pidfd holds.
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

bool IsExecutableFile(const std::string& osPath)
{
    struct stat st;
    // stat follows links, and access checks execute permission with the real user id.
    return ::stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(osPath.c_str(), X_OK) == 0;
}

std::string Search(std::string_view name, std::string_view firstDir)
{
    if (name.empty())
        return {};
    // A name with a "/" is not searched. A relative one is taken from the current folder.
    if (name.find('/') != std::string_view::npos)
        return IsExecutableFile(paths::ToOs(name)) ? std::string(name) : std::string();
    std::vector<std::string> dirs;
    dirs.push_back(firstDir.empty() ? paths::ProgramDir() : std::string(firstDir));
    if (const char* path = std::getenv("PATH"))
    {
        std::string_view p(path);
        size_t start = 0;
        // Example: PATH "/bin::/usr/bin:" adds "/bin" and "/usr/bin". The empty middle and
        // trailing entries are skipped.
        while (start <= p.size())
        {
            size_t end = p.find(':', start);
            if (end == std::string_view::npos)
                end = p.size();
            if (end > start) // an empty entry would mean the current folder: not searched
                dirs.push_back(paths::FromOs(p.substr(start, end - start)));
            start = end + 1;
        }
    }
    // The first executable found wins, firstDir before PATH.
    for (const std::string& d : dirs)
    {
        std::string full = paths::Join(d, name);
        if (IsExecutableFile(paths::ToOs(full)))
            return full;
    }
    return {};
}
} // namespace

std::string FindProgram(std::string_view name, std::string_view firstDir)
{
    std::string found = Search(name, firstDir);
    // Example: "Tool.EXE" not found lowers its suffix to ".exe" and retries as "Tool". size > 4
    // keeps ".exe" alone from becoming empty.
    if (found.empty() && name.size() > 4 && cp1251::Lower(name.substr(name.size() - 4)) == ".exe")
        found = Search(name.substr(0, name.size() - 4), firstDir);
    return found;
}

CProcess::~CProcess()
{
    CloseHandle();
}

void CProcess::CloseHandle()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
}

bool CProcess::Start(std::string_view program, std::string_view commandLine)
{
    StartInfo info;
    info.program = program;
    if (!commandLine.empty())
        info.args.emplace_back(commandLine);
    return Start(info);
}

bool CProcess::Start(const StartInfo& info)
{
    // State is reset first, so a failed Start leaves no pid or exit code from a former child.
    CloseHandle();
    m_pid = -1;
    m_exitCode = -1;
    m_error.clear();
    std::string path = FindProgram(info.program, info.firstDir);
    if (path.empty())
    {
        m_error = "program not found: " + info.program;
        return false;
    }
    std::vector<std::string> argv;
    // argv[0] is the resolved path, not the name as given.
    argv.push_back(paths::ToOs(path));
    for (const std::string& a : info.args)
        argv.push_back(a);
    std::vector<char*> cargv;
    // The pointers refer into argv's strings, which live until after posix_spawn.
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string workDir = info.workDir.empty() ? std::string() : paths::ToOs(info.workDir);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // A descriptor duplicated onto itself loses close-on-exec in the child only.
    for (int fd : info.inheritFds)
        posix_spawn_file_actions_adddup2(&actions, fd, fd);
    // Children start with default signal handling whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Every signal goes back to its default action in the child, and the child's mask is empty.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, not through errno, hence strerror(rc).
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
    {
        m_error = "cannot start " + path + ": " + std::strerror(rc);
        return false;
    }
    // Our own unreaped child cannot be recycled yet, so this pidfd is its.
    m_pidfd = PidfdOpen(pid);
    // Without a pidfd the child could not be tracked, so it is killed and reaped at once.
    if (m_pidfd < 0)
    {
        m_error = std::string("pidfd_open: ") + std::strerror(errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    ::fcntl(m_pidfd, F_SETFD, FD_CLOEXEC);
    m_pid = pid;
    return true;
}

CProcess::WaitResult CProcess::Wait(int timeoutMs)
{
    if (m_pidfd < 0)
        return WaitResult::Failed;
    // With a negative timeout the deadline goes unused, and left stays -1, which poll takes as no
    // limit.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;)
    {
        int left = -1;
        if (timeoutMs >= 0)
        {
            auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                           std::chrono::steady_clock::now());
            // Recomputed on each pass, so an EINTR does not stretch the wait: 1000 ms interrupted
            // at 400 polls 600 more.
            left = d.count() < 0 ? 0 : int(d.count());
        }
        pollfd p{m_pidfd, POLLIN, 0};
        // The pidfd becomes readable when the child has ended.
        int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            m_error = std::string("poll: ") + std::strerror(errno);
            return WaitResult::Failed;
        }
        if (n == 0)
            return WaitResult::TimedOut;
        break;
    }
    siginfo_t si{};
    // P_PIDFD reaps exactly this child. EINTR is retried.
    while (::waitid(P_PIDFD, id_t(m_pidfd), &si, WEXITED) != 0)
    {
        if (errno != EINTR)
        {
            m_error = std::string("waitid: ") + std::strerror(errno);
            CloseHandle();
            return WaitResult::Failed;
        }
    }
    // Example: exit(3) gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
    m_exitCode = si.si_code == CLD_EXITED ? si.si_status : 128 + si.si_status;
    CloseHandle();
    return WaitResult::Exited;
}

bool CProcess::IsRunning() const
{
    if (m_pidfd < 0)
        return false;
    pollfd p{m_pidfd, POLLIN, 0};
    // One ready descriptor means ended. Zero means still running, and a poll error also gives
    // false.
    return ::poll(&p, 1, 0) == 0;
}

bool CProcess::Terminate()
{
    if (!IsRunning())
        return false;
    if (PidfdSendSignal(m_pidfd, SIGKILL) != 0)
    {
        m_error = std::string("pidfd_send_signal: ") + std::strerror(errno);
        return false;
    }
    // SIGKILL cannot be caught, so the unlimited wait ends once the kernel has ended the child.
    return Wait(kInfinite) == WaitResult::Exited;
}
} // namespace process

namespace shell
{
namespace
{
// Guards g_opener, which SetOpenerCommand writes and ShellOpen copies.
std::mutex g_openerMutex;
std::string g_opener = "xdg-open";

bool IsInside(const std::string& path, const std::string& dir)
{
    // Example: "/opt/app2/x" is not inside "/opt/app", since the next byte must be '/'. The folder
    // itself is not inside it.
    if (dir.empty() || path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0)
        return false;
    return path[dir.size()] == '/';
}

// Resolves a local target to its real path; empty when it does not exist.
std::string RealPath(const std::string& osPath)
{
    // Resolves links and "..", so "/opt/app/../etc/x" cannot pass the prefix test by its text. The
    // buffer from malloc is freed below.
    char* r = ::realpath(osPath.c_str(), nullptr);
    if (!r)
        return {};
    std::string s(r);
    std::free(r);
    return s;
}
} // namespace

void SetOpenerCommand(std::string_view program)
{
    std::lock_guard<std::mutex> lock(g_openerMutex);
    g_opener = program;
}

OpenResult ShellOpen(std::string_view target)
{
    std::unique_ptr<process::CProcess> opener;
    OpenResult r = ShellOpen(target, opener);
    if (r != OpenResult::Started)
        return r;
    // Nobody waits for the opener; reap it so it leaves no zombie.
    std::shared_ptr<process::CProcess> child(std::move(opener));
    std::thread(
        [child]
        {
            // An exception must not leave a detached thread, because it would end the program.
            try
            {
                child->Wait();
            }
            catch (...)
            {
            }
        })
        .detach();
    return r;
}

OpenResult ShellOpen(std::string_view target, std::unique_ptr<process::CProcess>& opener)
{
    opener.reset();
    // The lowered copy is used only to match schemes. The argument is built from the original
    // target.
    std::string lower = cp1251::Lower(target);
    auto starts = [&](std::string_view prefix) { return lower.compare(0, prefix.size(), prefix) == 0; };
    std::string arg;
    if (starts("http://") || starts("https://") || starts("mailto:"))
    {
        // The explicit length 3 makes the NUL count, so NUL, CR and LF are refused.
        if (target.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
            return OpenResult::Refused;
        arg = cp1251::ToUtf8(target); // an address is text
    }
    else
    {
        // Our own files only: a local path (or file:// URL) that lies inside the
        // program folder or the data folder once links are resolved.
        std::string path(target);
        if (starts("file://"))
            path = path.substr(7);
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
            return OpenResult::Refused;
        std::string real = RealPath(paths::ToOs(path));
        // Existence is checked before the folder test, so any missing absolute path gives
        // NotFound.
        if (real.empty())
            return OpenResult::NotFound;
        // Both folders are resolved as well, so links in their own paths compare alike. An empty
        // result matches nothing in IsInside.
        std::string program = RealPath(paths::ToOs(paths::ProgramDir()));
        std::string data = RealPath(paths::ToOs(paths::CommonDataDir()));
        if (!IsInside(real, program) && !IsInside(real, data))
            return OpenResult::Refused;
        arg = real; // a path goes as the bytes it is
    }
    std::string openerCommand;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        // Copied under the lock, so a concurrent SetOpenerCommand cannot change it mid-read.
        openerCommand = g_opener;
    }
    auto child = std::make_unique<process::CProcess>();
    process::StartInfo info;
    info.program = openerCommand;
    // The target goes as one argument, with no shell in between.
    info.args.push_back(arg);
    if (!child->Start(info))
        return OpenResult::Failed;
    // Set only on success. Otherwise opener stays empty from the reset above.
    opener = std::move(child);
    return OpenResult::Started;
}
} // namespace shell
