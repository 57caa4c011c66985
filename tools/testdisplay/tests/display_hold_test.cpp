// The test display under the hold the window tests run with: programs open it
// while other clients come and go, and the hold ends with the run.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string HoldProgram()
{
    const char* path = std::getenv("TARVIX_DISPLAY_HOLD");
    return path ? path : "";
}

// Opens and closes the display `times` times; exits with the number of
// opens that failed (at most 100).
pid_t StartOpener(int times)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        int failed = 0;
        for (int i = 0; i < times; ++i)
        {
            Display* d = XOpenDisplay(nullptr);
            if (d == nullptr)
            {
                ++failed;
                continue;
            }
            XSync(d, False);
            XCloseDisplay(d);
        }
        ::_exit(failed < 100 ? failed : 100);
    }
    return pid;
}

// True once the process behind the pidfd has ended, waiting up to ms.
bool Ended(int pidfd, int ms)
{
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

int PidFd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// Runs the hold program with DISPLAY set to `display` (unset when null) and
// returns its exit code; its output goes to `out` when given.
int RunHold(const char* display, std::string* out = nullptr)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const std::string program = HoldProgram();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (display)
            ::setenv("DISPLAY", display, 1);
        else
            ::unsetenv("DISPLAY");
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The holder closes its copy of the output at once, so this read ends
    // when the program has.
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        if (out)
            out->append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// Without the hold, two clients that open and close the display in turn lose
// about one open in six: the server resets each time the last one leaves and
// drops the other's connection while it is being set up.
TEST(DisplayHold, ProgramsOpenTheDisplayWhileOtherClientsComeAndGo)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    std::vector<pid_t> openers = {StartOpener(500), StartOpener(500)};
    const auto end = Clock::now() + std::chrono::minutes(3);
    for (pid_t pid : openers)
    {
        ASSERT_GT(pid, 0);
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended != pid)
        {
            // A connection the server never answers (also seen after a reset).
            for (pid_t p : openers)
                ::kill(p, SIGKILL);
            for (pid_t p : openers)
                ::waitpid(p, nullptr, 0);
            FAIL() << "an opener hung";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "an opener died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that failed";
    }
}

TEST(DisplayHold, EndsWithTheRunThatStartedIt)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server";
    ASSERT_FALSE(HoldProgram().empty());
    // A stand-in for the run: it starts the hold, tells its output, and ends
    // when told to.
    int toTest[2], toRun[2];
    // Close-on-exec: the hold must not keep these open.
    ASSERT_EQ(::pipe2(toTest, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toRun, O_CLOEXEC), 0);
    const pid_t run = ::fork();
    if (run == 0)
    {
        ::close(toTest[0]);
        ::close(toRun[1]);
        std::string out;
        const int code = RunHold(std::getenv("DISPLAY"), &out);
        out = std::to_string(code) + " " + out;
        if (::write(toTest[1], out.data(), out.size()) < 0)
            ::_exit(1);
        ::close(toTest[1]);
        char c;
        while (::read(toRun[0], &c, 1) > 0)
        {
        }
        ::_exit(0);
    }
    ASSERT_GT(run, 0);
    ::close(toTest[1]);
    ::close(toRun[0]);
    std::string said;
    char buf[256];
    ssize_t n;
    while ((n = ::read(toTest[0], buf, sizeof buf)) > 0)
        said.append(buf, size_t(n));
    ::close(toTest[0]);
    int code = -1, holder = 0;
    ASSERT_EQ(
        std::sscanf(said.c_str(), "%d display_hold: holding the display %*s (process %d)", &code, &holder), 2)
        << said;
    EXPECT_EQ(code, 0);
    const int holderFd = PidFd(holder);
    ASSERT_GE(holderFd, 0);
    EXPECT_FALSE(Ended(holderFd, 0)) << "the hold must last while the run does";

    ::close(toRun[1]); // the run ends
    ::waitpid(run, nullptr, 0);
    const bool ended = Ended(holderFd, 30000);
    if (!ended)
        ::kill(holder, SIGKILL);
    ::close(holderFd);
    EXPECT_TRUE(ended) << "the hold outlived its run";
}

TEST(DisplayHold, NothingToHoldWithoutADisplayAndAFailureForOneThatCannotBeOpened)
{
    ASSERT_FALSE(HoldProgram().empty());
    struct Case
    {
        const char* display;
        int exitCode;
    } cases[] = {{nullptr, 0}, {"", 0}, {":65000", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(RunHold(c.display), c.exitCode) << (c.display ? c.display : "(unset)");
}
