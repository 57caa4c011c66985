#pragma once
// Child processes: start by bare file name, wait with or without a time
// limit, terminate. Only processes this object started can be waited for or
// terminated: each is held through a pidfd, so a recycled process id never
// reaches a stranger.
//
// Command lines: the system hands its programs one command-line text (pack
// paths joined by "#", which may contain blanks). That text reaches the child
// unsplit, as its single argument (argv[1]); an empty text gives no argument.
// Programs that need several arguments use the argument-vector form.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace process
{
// Full path of a program given by name: a name containing "/" is
// taken as it is; a bare name is looked for in firstDir (the program folder
// when empty), then in the folders of PATH. When no file of that name is
// executable, a trailing ".exe" (any case) is dropped and the search repeated.
// Empty when not found.
std::string FindProgram(std::string_view name, std::string_view firstDir = {});

struct StartInfo
{
    std::string program;           // bare name or path
    std::vector<std::string> args; // argv[1..], bytes as the program gets them (paths as they are)
    std::string workDir;           // empty: the current folder
    std::string firstDir;          // searched before PATH; empty: the program folder
    std::vector<int> inheritFds;   // open descriptors the child gets under the same numbers
};

class CProcess
{
public:
    static constexpr int kInfinite = -1;
    enum class WaitResult
    {
        Exited,
        TimedOut,
        Failed, // nothing started, or already waited for
    };

    CProcess() = default;
    // Closes the handle; the child runs on (it is not killed).
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    bool Start(const StartInfo& info);
    // The command-line text becomes the single argument (see above).
    bool Start(std::string_view program, std::string_view commandLine);

    WaitResult Wait(int timeoutMs = kInfinite);
    bool IsRunning() const;
    // Kills the child (SIGKILL) and reaps it. False when there is none or it
    // has already ended.
    bool Terminate();

    pid_t Pid() const { return m_pid; }
    // Exit status after Exited; 128 + signal number when a signal ended it.
    int ExitCode() const { return m_exitCode; }
    const std::string& Error() const { return m_error; }

private:
    void CloseHandle();

    int m_pidfd = -1;
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_error;
};
} // namespace process

namespace shell
{
enum class OpenResult
{
    Started,
    Refused,  // scheme not allowed, or not one of our own files
    NotFound, // our own file that does not exist
    Failed,   // the opener could not be started
};

// Opens a web address (http, https, mailto; CP1251 text) or one of our own
// files (a path or file:// URL inside the program folder or the data folder) with the
// desktop's opener, the target passed as one argument. Does not wait for the
// opener; it is reaped in the background.
OpenResult ShellOpen(std::string_view target);
// The same, handing the opener's process to the caller instead of reaping it
// (to see later whether it still runs, or to end it). The desktop's opener
// may pass the target to a program that already runs and end at once, so its
// process stands for the viewer only as long as the opener itself runs it.
OpenResult ShellOpen(std::string_view target, std::unique_ptr<process::CProcess>& opener);

// The opener command, "xdg-open" by default; tests put a script here.
void SetOpenerCommand(std::string_view program);
} // namespace shell
