// The display a window test runs on: fresh, and open to every program the
// test starts while other clients come and go.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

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
} // namespace

// No earlier test has left its pointer, focus or windows behind.
TEST(TestDisplay, StartsFreshWithThePointerInTheMiddle)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "needs an X server";
    const Window root = DefaultRootWindow(d);
    Window rootOut = 0, child = 0, focus = 0;
    int x = 0, y = 0, wx = 0, wy = 0, revert = 0;
    unsigned mask = 0;
    ASSERT_TRUE(XQueryPointer(d, root, &rootOut, &child, &x, &y, &wx, &wy, &mask));
    EXPECT_EQ(x, DisplayWidth(d, 0) / 2);
    EXPECT_EQ(y, DisplayHeight(d, 0) / 2);
    XGetInputFocus(d, &focus, &revert);
    EXPECT_EQ(focus, Window(PointerRoot));
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(d, root, &rootOut, &parent, &children, &count));
    XFree(children);
    EXPECT_EQ(count, 0u) << "windows left on the display";
    XCloseDisplay(d);
}

// Two clients that open and close the display in turn, none staying: on a
// server that resets when its last client leaves, about one open in six fails
// (the reset drops the other's connection while it is being set up).
TEST(TestDisplay, ProgramsOpenItWhileOtherClientsComeAndGo)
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
