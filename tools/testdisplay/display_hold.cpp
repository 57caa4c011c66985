// Holds one connection to the test display for as long as the test run that
// started it (its parent, ctest) lives, then goes.
//
// An X server whose last client leaves resets itself, and the reset drops the
// connections still being set up at that moment: a program a test starts
// could not open the display when another short-lived client (xdotool, a
// screenshot, a test's own probe) had just left. With this connection held
// the server never reaches zero clients, so it never resets during the run.
//
// No DISPLAY: there is nothing to hold (exit 0). A display that cannot be
// opened: exit 1, so the window tests report it instead of running.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
[[noreturn]] void Hold(Display* display, int runFd)
{
    // The server going away ends the hold too.
    XSetIOErrorHandler([](Display*) -> int { ::_exit(0); });
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {runFd, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            ::_exit(1);
        if (fds[1].revents != 0)
            ::_exit(0); // the run ended
        if (fds[0].revents & (POLLHUP | POLLERR))
            ::_exit(0);
        if (fds[0].revents & POLLIN)
            while (XPending(display) > 0)
            {
                XEvent event;
                XNextEvent(display, &event);
            }
    }
}
} // namespace

int main()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
    {
        std::puts("display_hold: no DISPLAY, nothing to hold");
        return 0;
    }
    const pid_t run = ::getppid();
    const int runFd = int(::syscall(SYS_pidfd_open, run, 0));
    if (runFd < 0)
    {
        std::fprintf(stderr, "display_hold: cannot watch the run (process %d): %s\n", int(run),
                     std::strerror(errno));
        return 1;
    }
    int ready[2];
    if (::pipe(ready) != 0)
    {
        std::perror("display_hold: pipe");
        return 1;
    }
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder < 0)
    {
        std::perror("display_hold: fork");
        return 1;
    }
    if (holder == 0)
    {
        ::close(ready[0]);
        ::setsid();
        if (::chdir("/") != 0)
            ::_exit(1);
        Display* display = XOpenDisplay(nullptr);
        // The run reads the test's output until every writer has closed it.
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(null, fd);
        ::close(null);
        const char opened = display != nullptr ? 1 : 0;
        const bool told = ::write(ready[1], &opened, 1) == 1;
        ::close(ready[1]);
        if (display == nullptr || !told)
            ::_exit(1);
        Hold(display, runFd);
    }
    ::close(ready[1]);
    char opened = 0;
    if (::read(ready[0], &opened, 1) != 1 || opened != 1)
    {
        std::fprintf(stderr, "display_hold: cannot open the display %s\n", name);
        return 1;
    }
    std::printf("display_hold: holding the display %s (process %d) while the run (process %d) lasts\n", name,
                int(holder), int(run));
    return 0;
}
