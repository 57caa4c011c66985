// Black-box: the built program in its program folder, driven like a user
// under the virtual display with xdotool and looked at with a screenshot.
#include <gtest/gtest.h>

#include "controls/MainFrameSettings.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r"))
    {
        std::array<char, 512> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

// Visible window ids found by an xdotool search.
std::vector<unsigned long> FindWindows(const std::string& search)
{
    std::vector<unsigned long> ids;
    std::istringstream in(Shell("xdotool search --onlyvisible " + search + " 2>/dev/null"));
    unsigned long id;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

// Geometry of a window on the screen.
bool Geometry(unsigned long id, int& x, int& y, int& w, int& h)
{
    const std::string out = Shell("xdotool getwindowgeometry --shell " + std::to_string(id));
    unsigned long window = 0;
    return std::sscanf(out.c_str(), "WINDOW=%lu X=%d Y=%d WIDTH=%d HEIGHT=%d", &window, &x, &y, &w, &h) == 5;
}

// The program's main window: its largest visible window of at least the
// frame's minimum size (the title is not matched: it is not plain ASCII).
unsigned long FindMainWindow(pid_t pid)
{
    unsigned long best = 0;
    long bestArea = 0;
    for (unsigned long id : FindWindows("--pid " + std::to_string(pid)))
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (Geometry(id, x, y, w, h) && w >= 1150 && h >= 700 && long(w) * h > bestArea)
        {
            best = id;
            bestArea = long(w) * h;
        }
    }
    return best;
}

// A started program; its exit status is kept once it has been reaped.
struct Child
{
    pid_t pid = -1;
    bool exited = false;
    int code = -1; // exit code, -1 after a signal

    bool Start(const std::string& folder)
    {
        pid = ::fork();
        if (pid == 0)
        {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::execl("./Tarvix2", "Tarvix2", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid > 0;
    }
    bool Running()
    {
        if (exited || pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid)
            return true;
        exited = true;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    ~Child()
    {
        if (Running())
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code once ended within ms, else -2.
    int WaitExit(int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Running() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return exited ? code : -2;
    }
};

// Asks a top-level window to close as a window manager would.
void CloseWindow(unsigned long id)
{
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, id, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

// A binary PPM of the screen; distinct colours and red-band pixels in a rectangle.
struct Shot
{
    int width = 0, height = 0;
    std::string pixels;
    bool Load(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::string magic;
        int maxval = 0;
        if (!(f >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255)
            return false;
        f.get();
        pixels.resize(size_t(width) * size_t(height) * 3);
        return bool(f.read(pixels.data(), std::streamsize(pixels.size())));
    }
    void Count(int x0, int y0, int w, int h, size_t& colours, int& red) const
    {
        std::set<uint32_t> seen;
        red = 0;
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x)
            {
                const auto* p = reinterpret_cast<const unsigned char*>(
                    &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]);
                seen.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                if (p[0] > 140 && p[1] < 110 && p[2] < 110)
                    ++red;
            }
        colours = seen.size();
    }
};
// The start dialog comes first; Enter is pressed on it until the map has
// loaded and the main window replaces it. The main window, 0 when it did not
// appear (the program is then ended).
unsigned long EnterMainWindow(Child& child)
{
    unsigned long frame = 0;
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (Clock::now() < end && child.Running())
    {
        if ((frame = FindMainWindow(child.pid)) != 0)
            break;
        if (std::vector<unsigned long> dlg = FindWindows("--name '^Tarvix2$'"); !dlg.empty())
        {
            const std::string id = std::to_string(dlg.front());
            Shell("xdotool windowfocus " + id + " key Return 2>/dev/null");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    if (frame == 0 && child.Running())
        ::kill(child.pid, SIGKILL);
    return frame;
}
// The visible window of a process whose name holds `part` (UTF-8); 0 when none.
unsigned long WindowNamed(pid_t pid, const std::string& part)
{
    for (unsigned long id : FindWindows("--pid " + std::to_string(pid)))
        if (Shell("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null").find(part) !=
            std::string::npos)
            return id;
    return 0;
}

std::string Utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}
} // namespace

TEST(ProgramSmoke, StartsEntersRefusesASecondInstanceAndClosesWithExitCodeZero)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    const std::string out = Env("TARVIX_TEST_OUTPUT");
    ASSERT_FALSE(bin.empty());
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server";
    ASSERT_NE(Shell("command -v xdotool"), "") << "xdotool is missing";
    ASSERT_NE(Shell("command -v import"), "") << "imagemagick's import is missing";

    Child first;
    ASSERT_TRUE(first.Start(bin));
    const unsigned long frame = EnterMainWindow(first);
    ASSERT_NE(frame, 0u) << "the main window did not appear";

    // Look at the screen until the window has been painted (a loaded machine
    // may take a while to draw it), then judge what it shows.
    const std::string ppm = Env("TARVIX_TEST_TMP") + "/screen.ppm";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(Geometry(frame, x, y, w, h));
    EXPECT_GE(w, 1150);
    EXPECT_GE(h, 700);
    size_t colours = 0, mapColours = 0;
    int red = 0, mapRed = 0;
    const auto paintEnd = Clock::now() + std::chrono::seconds(60);
    do
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(std::system(("import -window root -depth 8 '" + ppm + "'").c_str()), 0);
        Shot shot;
        ASSERT_TRUE(shot.Load(ppm));
        shot.Count(x, y, w, h, colours, red);
        shot.Count(x + 330, y + 80, w - 340, h - 90, mapColours, mapRed);
    } while ((colours <= 200 || red <= w * 20 || mapColours <= 30) && Clock::now() < paintEnd);
    if (!out.empty())
        std::system(("import -window root '" + out + "/smoke_main_window.png'").c_str());
    EXPECT_GT(colours, 200u) << "the main window looks blank";
    EXPECT_GT(red, w * 20) << "the red search band is missing";
    EXPECT_GT(mapColours, 30u) << "the map area looks blank";

    // A second start is refused with a message while the first runs.
    Child second;
    ASSERT_TRUE(second.Start(bin));
    bool answered = false;
    const auto boxEnd = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < boxEnd && second.Running())
    {
        if (std::vector<unsigned long> box = FindWindows("--pid " + std::to_string(second.pid)); !box.empty())
        {
            if (!out.empty() && !answered)
                std::system(("import -window root '" + out + "/smoke_second_instance.png'").c_str());
            Shell("xdotool windowfocus " + std::to_string(box.front()) + " key Return 2>/dev/null");
            answered = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(answered) << "no message for the second instance";
    EXPECT_EQ(second.WaitExit(10000), 0);
    EXPECT_TRUE(first.Running()) << "the first instance must keep running";

    // Closing the main window ends the program with 0 and writes the settings.
    CloseWindow(frame);
    EXPECT_EQ(first.WaitExit(30000), 0);
    if (first.Running())
    {
        ::kill(first.pid, SIGKILL);
        first.WaitExit(5000);
    }
    const std::string positions = profile::GetText(profile::kInitialMapPosition);
    EXPECT_NE(positions.find("krasnobor;"), std::string::npos) << positions;
    EXPECT_EQ(profile::GetInt(profile::kApplicationLook), 217);
}

TEST(ProgramSmoke, TerminationSignalsCloseThroughTheFrameWithExitCodeZero)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    ASSERT_FALSE(bin.empty());
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server";
    // Logout and shutdown send SIGTERM, a terminal's Ctrl+C SIGINT: either
    // ends the program as a close does, with its settings written.
    for (int signal : {SIGTERM, SIGINT})
    {
        ASSERT_TRUE(profile::WriteText(profile::kInitialMapPosition, ""));
        Child child;
        ASSERT_TRUE(child.Start(bin));
        ASSERT_NE(EnterMainWindow(child), 0u) << "the main window did not appear";
        ASSERT_EQ(::kill(child.pid, signal), 0);
        EXPECT_EQ(child.WaitExit(30000), 0) << strsignal(signal);
        const std::string positions = profile::GetText(profile::kInitialMapPosition);
        EXPECT_NE(positions.find("krasnobor;"), std::string::npos) << strsignal(signal) << ": " << positions;
    }
}

// SIGTERM and SIGINT while a dialog runs over the main window, opened with the
// pointer as a user does: the toolkit's own dialogs (file, print, page set-up),
// which run loops of their own, and the program's own modal dialogs. Each ends
// the program through its normal close (settings written) with exit code 0.
TEST(ProgramSmoke, TerminationSignalsWithADialogOverTheMainWindowEndWithExitCodeZero)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    const std::string out = Env("TARVIX_TEST_OUTPUT");
    ASSERT_FALSE(bin.empty());
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server";
    auto xdo = [](const std::string& args) { Shell("xdotool " + args + " 2>/dev/null"); };
    // The map's menu at a point of the map, then its item `item` (from 0).
    auto mapMenu = [&](unsigned long frame, int item)
    {
        xdo("mousemove --window " + std::to_string(frame) + " 918 632 click 3");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        xdo("mousemove_relative 60 " + std::to_string(10 + 20 * item) + " click 1");
    };
    // The print preview's bar: its print button and its page set-up button.
    auto previewButton = [&](Child& c, int x)
    {
        unsigned long preview = 0;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while ((preview = WindowNamed(c.pid, Utf8(u8"предварительный просмотр"))) == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        xdo("mousemove --window " + std::to_string(preview) + " " + std::to_string(x) + " 25 click 1");
    };
    struct Case
    {
        const char* name;
        int signal;
        std::function<void(Child&, unsigned long)> open;
        std::string window; // the dialog's name (UTF-8)
    };
    const Case cases[] = {
        {"save map picture", SIGTERM, [&](Child&, unsigned long f) { mapMenu(f, 0); },
         Utf8(u8"Сохранение карты в файл")},
        {"save map picture", SIGINT, [&](Child&, unsigned long f) { mapMenu(f, 0); },
         Utf8(u8"Сохранение карты в файл")},
        {"print", SIGTERM,
         [&](Child& c, unsigned long f)
         {
             mapMenu(f, 1);
             previewButton(c, 26);
         },
         "Print"},
        {"page set-up", SIGINT,
         [&](Child& c, unsigned long f)
         {
             mapMenu(f, 1);
             previewButton(c, 144);
         },
         "Page Setup"},
        {"settings", SIGTERM,
         [&](Child&, unsigned long f)
         { xdo("mousemove --window " + std::to_string(f) + " 1334 21 click 1"); },
         Utf8(u8"Настройки")},
        // The first card's note button.
        {"favourites note", SIGTERM,
         [&](Child&, unsigned long f) { xdo("mousemove --window " + std::to_string(f) + " 257 96 click 1"); },
         Utf8(u8"Описание")},
    };
    for (const Case& c : cases)
    {
        const std::string name = std::string(c.name) + ", " + strsignal(c.signal);
        ASSERT_TRUE(profile::WriteText(profile::kInitialMapPosition, ""));
        Child child;
        ASSERT_TRUE(child.Start(bin)) << name;
        const unsigned long frame = EnterMainWindow(child);
        ASSERT_NE(frame, 0u) << name << ": the main window did not appear";
        // The map drawn and the start page shown: the pointer's targets are there.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        bool open = false;
        for (int attempt = 0; attempt < 3 && !open && child.Running(); ++attempt)
        {
            c.open(child, frame);
            const auto end = Clock::now() + std::chrono::seconds(15);
            while (!(open = WindowNamed(child.pid, c.window) != 0) && child.Running() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!open)
                xdo("key Escape");
        }
        ASSERT_TRUE(open) << name << ": the dialog did not open";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!out.empty() && c.signal == SIGTERM)
        {
            std::string shot = std::string("signal_") + c.name + ".png";
            std::replace(shot.begin(), shot.end(), ' ', '_');
            std::system(("import -window root '" + out + "/" + shot + "'").c_str());
        }
        ASSERT_EQ(::kill(child.pid, c.signal), 0) << name;
        EXPECT_EQ(child.WaitExit(10000), 0) << name;
        const std::string positions = profile::GetText(profile::kInitialMapPosition);
        EXPECT_NE(positions.find("krasnobor;"), std::string::npos) << name << ": " << positions;
    }
}

// SIGTERM and SIGINT at each window of the start: the start dialog, a message
// box over it, a message box before any window, a second instance's message.
// Each ends the program through its normal close with exit code 0.
TEST(ProgramSmoke, TerminationSignalsAtEveryWindowOfTheStartEndWithExitCodeZero)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    ASSERT_FALSE(bin.empty());
    ASSERT_FALSE(Env("DISPLAY").empty()) << "needs an X server";
    const std::string demo = profile::GetText(profile::kInstalledDatasets);
    const std::string settings = registry::HiveFile(registry::Hive::CurrentUser);
    // Visible windows of a process.
    auto windows = [](const Child& c) { return FindWindows("--pid " + std::to_string(c.pid)).size(); };
    auto startDialog = [] { return !FindWindows("--name '^Tarvix2$'").empty(); };
    struct Case
    {
        const char* name;
        std::function<void()> before;   // the profile the start finds
        std::function<bool(Child&)> at; // true once the window is up
    };
    const Case cases[] = {
        {"start dialog", [&] { profile::WriteText(profile::kInstalledDatasets, demo); },
         [&](Child&) { return startDialog(); }},
        // A city whose files are gone: the start dialog says so in a message box.
        {"message box over the start dialog",
         [&] { profile::WriteText(profile::kInstalledDatasets, "Пропавший#nowhere#2010.10.20#nowhere"); },
         [&](Child& c) { return startDialog() && windows(c) >= 2; }},
        // A damaged settings file: reset and told before any window of the program.
        {"message box before any window",
         [&]
         {
             profile::WriteText(profile::kInstalledDatasets, demo);
             std::string hive;
             ASSERT_TRUE(paths::ReadFile(settings, hive));
             ASSERT_TRUE(paths::WriteFileAtomic(settings, hive.substr(0, hive.rfind("; end"))));
         },
         [&](Child& c) { return !startDialog() && windows(c) >= 1; }},
    };
    for (int signal : {SIGTERM, SIGINT})
        for (const Case& c : cases)
        {
            const std::string name = std::string(c.name) + ", " + strsignal(signal);
            c.before();
            Child child;
            ASSERT_TRUE(child.Start(bin)) << name;
            const auto end = Clock::now() + std::chrono::seconds(90);
            bool up = false;
            while (!(up = c.at(child)) && child.Running() && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(up) << name << ": the window did not appear";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(::kill(child.pid, signal), 0) << name;
            EXPECT_EQ(child.WaitExit(30000), 0) << name;
        }

    // A second instance showing its message.
    profile::WriteText(profile::kInstalledDatasets, demo);
    Child first;
    ASSERT_TRUE(first.Start(bin));
    ASSERT_NE(EnterMainWindow(first), 0u) << "the main window did not appear";
    Child second;
    ASSERT_TRUE(second.Start(bin));
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (windows(second) == 0 && second.Running() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(windows(second), 0u) << "no message for the second instance";
    ASSERT_EQ(::kill(second.pid, SIGTERM), 0);
    EXPECT_EQ(second.WaitExit(30000), 0);
    EXPECT_TRUE(first.Running()) << "the first instance must keep running";
    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(first.WaitExit(30000), 0);
}
