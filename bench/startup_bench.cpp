// The program's start-up: time from starting Tarvix2 to the first frame of
// the map drawn in its main window, on the demo city and on a scale-100 city
// (TARVIX_BENCH_SCALE names another), beside the engine's own load of the same
// map set in the same run. Runs under an X server (xvfb-run) with xdotool;
// Enter is pressed on the start dialog every 20 ms until the main window shows
// the map. BM_EnterToUsableWindow watches the screen's pixels as a user
// would: Enter goes in through XTest once the start dialog shows its enter
// button.
#include "bench/RepetitionFailures.h"
#include "engine/include/Engine.h"
#include "platform/base/paths.h"
#include "tools/democity/CityModel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace
{
long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

// A program folder of its own per scale: a copy of the built one, with the
// city of that scale in data/, and fresh user folders.
struct ProgramFolder
{
    std::string dir;
    bool ok = false;
    explicit ProgramFolder(int scale)
    {
        const std::string bin = paths::ProgramDir() + "/../bin";
        char tmpl[] = "/tmp/startup-bench.XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        ok = Run("cp -r '" + bin + "/.' '" + dir + "/program' && rm -rf '" + dir + "/program/data' '" + dir +
                 "/program/Data' && '" + dir + "/program/tarvix-democity' --out '" + dir +
                 "/program' --scale " + std::to_string(scale) + " >/dev/null && mkdir -p '" + dir +
                 "/home' '" + dir + "/common' '" + dir + "/registry'") == 0;
    }
    ~ProgramFolder()
    {
        if (!dir.empty())
            Run("rm -rf '" + dir + "'");
    }
    std::string Program() const { return dir + "/program"; }
};

ProgramFolder& Folder(int scale)
{
    static std::map<int, std::unique_ptr<ProgramFolder>> folders;
    auto& f = folders[scale];
    if (!f)
        f = std::make_unique<ProgramFolder>(scale);
    return *f;
}

benchutil::RepetitionFailures g_failures;

std::map<int, double>& EngineSeconds()
{
    static std::map<int, double> seconds;
    return seconds;
}

// The engine alone: LoadMap until "Loaded", in this process.
void BM_EngineMapLoad(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const std::string instance = "BM_EngineMapLoad/" + std::to_string(scale);
    if (g_failures.FailedBefore(state, instance))
        return;
    ProgramFolder& f = Folder(scale);
    if (!f.ok || chdir(f.Program().c_str()) != 0)
    {
        g_failures.Fail(state, instance, "no program folder");
        return;
    }
    // The folder is removed at exit: the process must not stay inside it.
    struct BackToStart
    {
        std::string dir = paths::FromOs(std::filesystem::current_path().string());
        ~BackToStart()
        {
            if (chdir(paths::ToOs(dir).c_str()) != 0)
                std::perror("chdir");
        }
    } back;
    std::atomic<int> loaded{0};
    std::atomic<int> failed{0};
    FunctorMap fm;
    fm["Loaded"] = [&](std::string) { ++loaded; };
    fm["LoadFailed"] = [&](std::string) { ++failed; };
    // A fresh engine per run, as the program has: it reads every file again.
    double total = 0;
    int runs = 0;
    for (auto _ : state)
    {
        Engine fresh;
        fresh.InitEngine(nullptr, 1280, 800);
        fresh.SetFunctors(fm);
        const int before = loaded.load();
        const auto t0 = std::chrono::steady_clock::now();
        fresh.LoadMap(f.Program() + "/data/" + democity::kDatasetId);
        while (loaded.load() == before && failed.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (failed.load())
        {
            g_failures.Fail(state, instance, "the map failed to load");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    if (runs)
        EngineSeconds()[scale] = total / runs;
}

// The switches of the program's earlier start-up paths.
const std::map<std::string, std::string>& EarlierPaths(int variant)
{
    static const std::map<int, std::map<std::string, std::string>> paths = {
        {0, {}},
        // Before the web views shared a process and were made while the dialog waits.
        {1, {{"TARVIX_WEB_PROCESS_PER_VIEW", "1"}, {"TARVIX_STARTUP_AFTER_ENTER", "1"}}},
        // Before the database check left the GUI thread and frames and new
        // bitmaps were written straight into their drawing surfaces.
        {2,
         {{"TARVIX_DATABASE_CHECK_ON_GUI", "1"},
          {"TARVIX_PRESENT_THROUGH_IMAGE", "1"},
          {"TARVIX_BITMAPS_THROUGH_IMAGE", "1"}}},
        // Before the main window was laid out ahead of the start-up: the first
        // frame drawn at the map's creation size, then again once shown.
        {3, {{"TARVIX_LAYOUT_AFTER_ENTER", "1"}}},
        // Before the map's display opened on a thread of its own while the
        // toolkit starts, and windows hidden whole by opaque children were painted.
        {4, {{"TARVIX_GL_DISPLAY_ON_CREATE", "1"}, {"TARVIX_PAINT_COVERED_WINDOWS", "1"}}},
        // Before the start page's firms were read from the list banners first.
        {5, {{"TARVIX_BANNER_FIRMS_BY_CITY", "1"}}},
    };
    return paths.at(variant);
}

bool EarlierPathSwitch(const std::string& name)
{
    for (const int variant : {1, 2, 3, 4, 5})
        if (EarlierPaths(variant).count(name))
            return true;
    return false;
}

// A child process started from a prepared environment (made before fork():
// the engine benchmark left rendering threads in this process, so between
// fork() and exec the child may only make async-signal-safe calls).
struct Launch
{
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string dir;  // the child's working folder
    std::string path; // the program, relative to dir or absolute

    // The environment of this process with the given variables replaced and
    // the switches of the program's earlier start-up paths left out.
    void SetEnvironment(const std::map<std::string, std::string>& set)
    {
        env.clear();
        for (char** e = environ; *e; ++e)
        {
            const std::string kv = *e;
            const std::string name = kv.substr(0, kv.find('='));
            if (!set.count(name) && !EarlierPathSwitch(name))
                env.push_back(kv);
        }
        for (const auto& [name, value] : set)
            env.push_back(name + "=" + value);
    }

    // Starts the program at t0 and polls done() every 2 ms (pressing Enter on
    // the program's window every 20 ms when asked) until it gives a monotonic
    // time or 120 s pass; the child is then killed. 0 when none came.
    long long Time(long long& t0, bool pressEnter, const std::function<long long()>& done) const
    {
        std::vector<char*> envp;
        std::vector<std::string> envCopy = env;
        for (std::string& e : envCopy)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        std::vector<char*> argv;
        for (std::string& a : argCopy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        t0 = MonotonicNs();
        const pid_t pid = fork();
        if (pid == 0)
        {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0)
            return 0;
        long long t1 = 0;
        const long long deadline = t0 + 120LL * 1000000000LL;
        long long nextKey = 0;
        while (MonotonicNs() < deadline)
        {
            if ((t1 = done()) != 0)
                break;
            if (pressEnter && MonotonicNs() >= nextKey)
            {
                Run("for w in $(xdotool search --onlyvisible --name '^Tarvix2$' 2>/dev/null); do "
                    "xdotool windowfocus $w key Return 2>/dev/null; done");
                nextKey = MonotonicNs() + 20000000LL;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The web engine's helper processes end with their parent's connection.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return t1;
    }
};

// The program's environment: fresh user folders of the program folder.
Launch ProgramLaunch(const ProgramFolder& f, const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> set = extra;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        set[name] = f.dir + "/home";
    set["TARVIX_COMMON_DATA"] = f.dir + "/common";
    set["TARVIX_REGISTRY_DIR"] = f.dir + "/registry";
    for (const char* name : {"TARVIX_FIRST_FRAME_MARK", "TARVIX_STARTUP_LOG"})
        if (!set.count(name))
            set[name] = "";
    Launch l;
    l.SetEnvironment(set);
    l.dir = f.Program();
    l.path = "./Tarvix2";
    l.args = {"Tarvix2"};
    return l;
}

// The time in a mark file holding one whole line "<ns>\n" (the writer may
// still be writing it); 0 otherwise.
long long ReadMark(const std::string& path)
{
    long long v = 0;
    if (FILE* m = std::fopen(path.c_str(), "r"))
    {
        char end = 0;
        if (std::fscanf(m, "%lld%c", &v, &end) != 2 || end != '\n')
            v = 0;
        std::fclose(m);
    }
    return v;
}

// The times of the named steps of a start-up timeline (whole lines only).
std::map<std::string, long long> ReadTimeline(const std::string& path)
{
    std::map<std::string, long long> steps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        if (in.eof())
            break; // a line still being written
        std::istringstream fields(line);
        long long ns = 0;
        double ms = 0;
        std::string step;
        if (fields >> ns >> ms && std::getline(fields >> std::ws, step) && !steps.count(step))
            steps[step] = ns;
    }
    return steps;
}

// The whole program: process start to the first map frame in its main window.
void BM_ProgramFirstMapFrame(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const std::string instance = "BM_ProgramFirstMapFrame/" + std::to_string(scale);
    if (g_failures.FailedBefore(state, instance))
        return;
    ProgramFolder& f = Folder(scale);
    if (!f.ok || !std::getenv("DISPLAY"))
    {
        g_failures.Fail(state, instance, "no program folder or no display");
        return;
    }
    const std::string mark = f.dir + "/first-frame";
    const Launch program = ProgramLaunch(f, {{"TARVIX_FIRST_FRAME_MARK", mark}});
    double total = 0;
    int runs = 0;
    for (auto _ : state)
    {
        std::remove(mark.c_str());
        long long t0 = 0;
        const long long t1 = program.Time(t0, true, [&] { return ReadMark(mark); });
        if (!t1)
        {
            g_failures.Fail(state, instance, "no map frame within 120 s");
            return;
        }
        const double s = double(t1 - t0) / 1e9;
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    if (runs && EngineSeconds().count(scale))
        state.counters["engine_load_s"] = EngineSeconds()[scale];
    if (runs && EngineSeconds().count(scale))
        state.counters["ratio_to_engine"] = (total / runs) / EngineSeconds()[scale];
}

// The main window usable (map frame shown, information and side panels
// loaded; the program's own "usable" mark) from process start, with Enter
// pressed on the start dialog every 20 ms, beside the bare toolkit opening
// one web view with a small page (startup_baseline), the two run in turn in
// each iteration so that both see the same load. The iteration's time is the
// program's; counters: the baseline, the ratio, and the program's steps.
// Second argument: 0 the program as it is; 1 its earlier start-up (a web
// process per view, the pop-ups and the start page made after Enter); 2 the
// database checked on the GUI thread before the map loads, frames and new
// bitmaps through images; 3 the main window laid out once shown, the first
// map frame drawn at the map's creation size first; 4 the map's display
// opened by the engine's start on the GUI thread, windows hidden whole by
// opaque children painted; 5 the start page's firms found through the city's
// firms.
void BM_ProgramUsableVsBare(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int earlier = int(state.range(1));
    const std::string instance =
        "BM_ProgramUsableVsBare/" + std::to_string(scale) + "/" + std::to_string(earlier);
    if (g_failures.FailedBefore(state, instance))
        return;
    ProgramFolder& f = Folder(scale);
    const std::string baseline = paths::ProgramDir() + "/helpers/startup_baseline";
    if (!f.ok || !std::getenv("DISPLAY") || access(baseline.c_str(), X_OK) != 0)
    {
        g_failures.Fail(state, instance, "no program folder, no display or no baseline program");
        return;
    }
    const std::string page = f.dir + "/baseline.html";
    if (FILE* p = std::fopen(page.c_str(), "w"))
    {
        std::fputs("<html><body style=\"font-family:Tahoma,sans-serif\"><p>Baseline page</p></body></html>\n",
                   p);
        std::fclose(p);
    }
    const std::string bareMark = f.dir + "/baseline-mark";
    Launch bare;
    bare.SetEnvironment({{"TARVIX_BASELINE_MARK", bareMark}});
    bare.dir = f.dir;
    bare.path = baseline;
    bare.args = {"startup_baseline", page};
    const std::string log = f.dir + "/startup-log";
    std::map<std::string, std::string> programEnv = {{"TARVIX_STARTUP_LOG", log}};
    programEnv.insert(EarlierPaths(earlier).begin(), EarlierPaths(earlier).end());
    const Launch program = ProgramLaunch(f, programEnv);

    std::map<std::string, double> sums; // counter name -> sum of ms
    int runs = 0;
    for (auto _ : state)
    {
        std::remove(bareMark.c_str());
        long long b0 = 0;
        const long long b1 = bare.Time(b0, false, [&] { return ReadMark(bareMark); });
        std::remove(log.c_str());
        long long t0 = 0;
        std::map<std::string, long long> steps;
        const long long t1 = program.Time(t0, true,
                                          [&]
                                          {
                                              steps = ReadTimeline(log);
                                              const auto it = steps.find("usable");
                                              return it == steps.end() ? 0LL : it->second;
                                          });
        if (!b1 || !t1)
        {
            g_failures.Fail(state, instance,
                            b1 ? "the program was not usable within 120 s"
                               : "the baseline showed no page within 120 s");
            return;
        }
        state.SetIterationTime(double(t1 - t0) / 1e9);
        sums["bare_ms"] += double(b1 - b0) / 1e6;
        sums["usable_ms"] += double(t1 - t0) / 1e6;
        // Steps from process start, where the program marked them.
        for (const auto& [step, name] :
             std::map<std::string, std::string>{{"start dialog: shown", "dialog_ms"},
                                                {"start dialog: map load started", "load_start_ms"},
                                                {"start dialog: database opened", "db_opened_ms"},
                                                {"view: main window shown", "main_shown_ms"},
                                                {"map: first frame shown", "frame_ms"},
                                                {"start dialog: map loaded", "loaded_ms"},
                                                {"start dialog: enter", "enter_ms"}})
            if (steps.count(step))
                sums[name] += double(steps[step] - t0) / 1e6;
        ++runs;
    }
    if (!runs)
        return;
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / runs;
    state.counters["ratio_to_bare"] = sums["usable_ms"] / sums["bare_ms"];
    if (sums.count("enter_ms"))
        state.counters["enter_to_usable_ms"] = (sums["usable_ms"] - sums["enter_ms"]) / runs;
}

// ---- the screen as a user sees it ----

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0; // a window gone between two calls
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The X server's screen, read whole: each block of 16 x 16 pixels as a hash of
// its pixels, so that frames are compared block by block.
struct ScreenWatch
{
    static constexpr int kBlock = 16;
    Display* d = nullptr;
    Window root = 0;
    int w = 0, h = 0;
    XShmSegmentInfo shm{};
    XImage* shmImage = nullptr;
    int shmError = 0;

    ScreenWatch()
    {
        d = XOpenDisplay(nullptr);
        if (!d)
            return;
        XSetErrorHandler(IgnoreXError);
        root = DefaultRootWindow(d);
        XWindowAttributes a{};
        XGetWindowAttributes(d, root, &a);
        w = a.width;
        h = a.height;
        // The screen read through shared memory: a frame costs a copy, not a
        // transfer over the socket.
        if (!XShmQueryExtension(d))
            return;
        shmImage =
            XShmCreateImage(d, a.visual, unsigned(a.depth), ZPixmap, nullptr, &shm, unsigned(w), unsigned(h));
        if (!shmImage)
            return;
        shm.shmid =
            shmget(IPC_PRIVATE, std::size_t(shmImage->bytes_per_line) * std::size_t(h), IPC_CREAT | 0600);
        char* const none = reinterpret_cast<char*>(-1);
        shm.shmaddr = shm.shmid < 0 ? none : static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shmError = shm.shmaddr == none ? errno : 0;
        shmImage->data = shm.shmaddr == none ? nullptr : shm.shmaddr;
        shm.readOnly = False;
        if (shm.shmaddr == none || !XShmAttach(d, &shm))
        {
            XDestroyImage(shmImage); // frees the structure only
            shmImage = nullptr;
            if (shm.shmaddr != none)
                shmdt(shm.shmaddr);
        }
        XSync(d, False);
        if (shm.shmid >= 0)
            shmctl(shm.shmid, IPC_RMID, nullptr); // gone once both have let go
    }
    ~ScreenWatch()
    {
        if (shmImage)
        {
            XShmDetach(d, &shm);
            XDestroyImage(shmImage);
            shmdt(shm.shmaddr);
        }
        if (d)
            XCloseDisplay(d);
    }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    std::vector<std::uint64_t> Blocks() const
    {
        std::vector<std::uint64_t> out;
        // Without shared memory the image comes over the socket, slower.
        XImage* img = shmImage;
        if (img && !XShmGetImage(d, root, img, 0, 0, AllPlanes))
            return out;
        if (!img)
            img = XGetImage(d, root, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!img)
            return out;
        struct Release
        {
            XImage* image;
            bool own;
            ~Release()
            {
                if (own)
                    XDestroyImage(image);
            }
        } release{img, img != shmImage};
        if (img->bits_per_pixel == 32)
        {
            const int across = (w + kBlock - 1) / kBlock;
            out.assign(std::size_t(across) * std::size_t((h + kBlock - 1) / kBlock), 1469598103934665603ull);
            for (int y = 0; y < h; ++y)
            {
                const auto* row = reinterpret_cast<const std::uint32_t*>(
                    img->data + std::size_t(y) * std::size_t(img->bytes_per_line));
                std::uint64_t* line = out.data() + std::size_t(y / kBlock) * std::size_t(across);
                for (int x = 0; x < w; ++x)
                {
                    std::uint64_t& b = line[x / kBlock];
                    b = (b ^ (row[x] & 0xFFFFFFu)) * 1099511628211ull;
                }
            }
        }
        return out;
    }

    // The topmost viewable window of that name (top-level or one level below
    // a window manager's frame), with its place on the screen.
    bool Find(const std::string& name, Window& found, int& x, int& y, int& width, int& height) const
    {
        if (!FindIn(root, name, 2, found))
            return false;
        XWindowAttributes a{};
        Window child = 0;
        if (!XGetWindowAttributes(d, found, &a) ||
            !XTranslateCoordinates(d, found, root, 0, 0, &x, &y, &child))
            return false;
        width = a.width;
        height = a.height;
        return true;
    }

    // Pixels of the start dialog's red enter button (the lower middle of the
    // dialog holds only it, a 2-pixel progress bar and text otherwise).
    int EnterButtonPixels(int x, int y, int width, int height) const
    {
        const int x0 = std::max(0, x + width * 36 / 100), x1 = std::min(w, x + width * 64 / 100);
        const int y0 = std::max(0, y + height * 75 / 100), y1 = std::min(h, y + height);
        if (x1 <= x0 || y1 <= y0)
            return 0;
        XImage* img = XGetImage(d, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
        if (!img)
            return 0;
        int red = 0;
        for (int j = 0; j < y1 - y0; ++j)
            for (int i = 0; i < x1 - x0; ++i)
            {
                const unsigned long px = XGetPixel(img, i, j);
                const int r = int((px >> 16) & 0xFF), g = int((px >> 8) & 0xFF), b = int(px & 0xFF);
                red += r >= 160 && g <= 90 && b <= 90 ? 1 : 0;
            }
        XDestroyImage(img);
        return red;
    }

    // Return typed into the window, as a keyboard would.
    void PressEnter(Window target) const
    {
        XSetInputFocus(d, target, RevertToParent, CurrentTime);
        const KeyCode key = XKeysymToKeycode(d, XK_Return);
        XTestFakeKeyEvent(d, key, True, 0);
        XTestFakeKeyEvent(d, key, False, 0);
        XSync(d, False);
    }

private:
    bool FindIn(Window w, const std::string& name, int depth, Window& found) const
    {
        Window r = 0, parent = 0;
        Window* kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &r, &parent, &kids, &n))
            return false;
        bool ok = false;
        for (unsigned i = n; i-- > 0 && !ok;) // the top of the stack first
        {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable)
                continue;
            char* title = nullptr;
            if (XFetchName(d, kids[i], &title) && title)
            {
                ok = name == title;
                XFree(title);
                if (ok)
                    found = kids[i];
            }
            if (!ok && depth > 1)
                ok = FindIn(kids[i], name, depth - 1, found);
        }
        if (kids)
            XFree(kids);
        return ok;
    }
};

// Frames of the screen taken while a program starts, with their times.
struct Frames
{
    std::vector<long long> times;
    std::vector<std::vector<std::uint64_t>> blocks;
    void Take(const ScreenWatch& screen, long long now)
    {
        auto b = screen.Blocks();
        if (b.empty())
            return;
        times.push_back(now);
        blocks.push_back(std::move(b));
    }
    // The time of the first frame from index `from` on that shows the final
    // frame in at least 97% of the blocks where it differs from frame `from`
    // (what the start changes on the screen; a slide show's or caret's few
    // blocks may still change); 0 when none.
    long long Settled(std::size_t from) const
    {
        if (blocks.size() < 2 || from >= blocks.size())
            return 0;
        const auto& first = blocks[from];
        const auto& last = blocks.back();
        std::vector<std::size_t> region;
        for (std::size_t i = 0; i < last.size(); ++i)
            if (first[i] != last[i])
                region.push_back(i);
        if (region.empty())
            return 0;
        for (std::size_t f = from; f < blocks.size(); ++f)
        {
            std::size_t same = 0;
            for (std::size_t i : region)
                same += blocks[f][i] == last[i] ? 1 : 0;
            if (same * 100 >= region.size() * 97)
                return times[f];
        }
        return 0;
    }
};

// A user starting the program and using its main window, timed on the
// screen. Second argument: the wait in ms between the enter button showing
// and Enter (Enter pressed when the dialog is ready), or -1 for Enter pressed
// at once (every 20 ms from the start on, through XTest, to whichever window
// named "Tarvix2" shows). The window is usable when the screen holds, in at
// least 97% of the blocks it changes, what it holds 3 s after the dialog went
// (the map drawn, the information panel's cards drawn). The bare toolkit
// window with one web view (startup_baseline) is timed alike in each
// iteration, from its start until its window settles. Iteration time: Enter
// to usable (or start to usable with Enter at once); counters are medians
// over the iterations. Third argument: an earlier start-up path, as
// BM_ProgramUsableVsBare's second (0 the program as it is). With
// TARVIX_BENCH_STEPS set, each iteration's start-up timeline goes to the
// error stream.
void BM_EnterToUsableWindow(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int waitMs = int(state.range(1));
    const int earlier = int(state.range(2));
    const std::string instance = "BM_EnterToUsableWindow/" + std::to_string(scale) + "/" +
                                 std::to_string(waitMs) + "/" + std::to_string(earlier);
    if (g_failures.FailedBefore(state, instance))
        return;
    ProgramFolder& f = Folder(scale);
    const std::string baseline = paths::ProgramDir() + "/helpers/startup_baseline";
    // One connection for the whole run: an X server that resets when its last
    // client leaves drops a connection opened at that moment, and one opened
    // per instance was the last to leave between two of them.
    static ScreenWatch screen;
    if (!f.ok || !screen.d || access(baseline.c_str(), X_OK) != 0)
    {
        g_failures.Fail(state, instance,
                        !f.ok       ? "no program folder (the city of this scale was not made)"
                        : !screen.d ? "no display"
                                    : "no baseline program");
        return;
    }
    if (!screen.shmImage)
        std::fprintf(stderr, "%s: the screen is read without shared memory (%s)\n", instance.c_str(),
                     std::strerror(screen.shmError));
    const std::string page = f.dir + "/baseline.html";
    if (FILE* p = std::fopen(page.c_str(), "w"))
    {
        std::fputs("<html><body style=\"font-family:Tahoma,sans-serif\"><p>Baseline page</p></body></html>\n",
                   p);
        std::fclose(p);
    }
    Launch bare;
    bare.SetEnvironment({});
    bare.dir = f.dir;
    bare.path = baseline;
    bare.args = {"startup_baseline", page};
    // TARVIX_BENCH_STEPS set: the program's start-up timeline of each
    // iteration goes to the error stream, each step in ms from Enter (from
    // the start with Enter at once), beside the time the window settled.
    const bool printSteps = std::getenv("TARVIX_BENCH_STEPS") != nullptr;
    const std::string stepLog = f.dir + "/steps-log";
    std::map<std::string, std::string> programEnv = EarlierPaths(earlier);
    if (printSteps)
        programEnv["TARVIX_STARTUP_LOG"] = stepLog;
    const Launch program = ProgramLaunch(f, programEnv);
    const long long kSettle = 3000000000LL, kFrameGap = 4000000LL;

    std::map<std::string, std::vector<double>> values; // counter -> per iteration, ms
    for (auto _ : state)
    {
        // The bare window: start to settled, 3 s after it showed.
        Frames bareFrames;
        long long b0 = 0, shownAt = 0, lastFrame = 0;
        bare.Time(b0, false,
                  [&]() -> long long
                  {
                      const long long now = MonotonicNs();
                      if (now - lastFrame >= kFrameGap)
                      {
                          bareFrames.Take(screen, now);
                          lastFrame = now;
                      }
                      Window win = 0;
                      int x, y, w, h;
                      if (!shownAt && screen.Find("Baseline", win, x, y, w, h))
                          shownAt = now;
                      return shownAt && now - shownAt > kSettle ? now : 0;
                  });
        const long long b1 = bareFrames.Settled(0);

        // The program.
        std::remove(stepLog.c_str());
        Frames frames;
        long long t0 = 0, readyAt = 0, enterAt = 0, goneAt = 0, nextKey = 0;
        bool dialogSeen = false;
        std::size_t enterFrame = 0;
        lastFrame = 0;
        program.Time(t0, false,
                     [&]() -> long long
                     {
                         const long long now = MonotonicNs();
                         Window dialog = 0;
                         int x = 0, y = 0, w = 0, h = 0;
                         const bool dialogShown = screen.Find("Tarvix2", dialog, x, y, w, h);
                         dialogSeen = dialogSeen || dialogShown;
                         if (waitMs < 0 || enterAt)
                         {
                             if (now - lastFrame >= kFrameGap)
                             {
                                 frames.Take(screen, now);
                                 lastFrame = now;
                             }
                         }
                         if (waitMs < 0)
                         {
                             if (dialogShown && now >= nextKey)
                             {
                                 screen.PressEnter(dialog);
                                 nextKey = now + 20000000LL;
                             }
                         }
                         else if (!enterAt)
                         {
                             if (!readyAt && dialogShown && screen.EnterButtonPixels(x, y, w, h) >= 3000)
                                 readyAt = now;
                             if (readyAt && now >= readyAt + waitMs * 1000000LL)
                             {
                                 frames.Take(screen, now); // the dialog as the user saw it
                                 enterFrame = frames.times.size() - 1;
                                 enterAt = MonotonicNs();
                                 screen.PressEnter(dialog);
                                 lastFrame = 0;
                             }
                         }
                         if ((waitMs < 0 ? dialogSeen : enterAt != 0) && !dialogShown)
                         {
                             if (!goneAt)
                                 goneAt = now;
                             if (now - goneAt > kSettle)
                                 return now;
                         }
                         else
                             goneAt = 0;
                         return 0;
                     });
        const long long t1 = frames.Settled(enterFrame);
        if (!b1 || !t1 || (waitMs >= 0 && !enterAt))
        {
            g_failures.Fail(state, instance,
                            !b1 ? "the bare window did not settle" : "the main window did not settle");
            return;
        }
        const double usable = double(t1 - (waitMs < 0 ? t0 : enterAt)) / 1e6;
        // Each iteration, for the medians' spread: the window seen, how many frames were taken.
        std::fprintf(stderr, "%s: usable %.0f ms (%s), bare %.0f ms, %zu frames\n", instance.c_str(), usable,
                     waitMs < 0 ? "from the start" : "from Enter", double(b1 - b0) / 1e6,
                     frames.times.size());
        if (printSteps)
        {
            const long long from = waitMs < 0 ? t0 : enterAt;
            std::vector<std::pair<long long, std::string>> steps;
            std::ifstream in(stepLog);
            std::string line;
            while (std::getline(in, line))
            {
                std::istringstream fields(line);
                long long ns = 0;
                double ms = 0;
                std::string step;
                if (fields >> ns >> ms && std::getline(fields >> std::ws, step))
                    steps.emplace_back(ns, step);
            }
            steps.emplace_back(t1, "(the window settled on the screen)");
            std::sort(steps.begin(), steps.end());
            for (const auto& [ns, step] : steps)
                std::fprintf(stderr, "  %8.1f ms  %s\n", double(ns - from) / 1e6, step.c_str());
        }
        state.SetIterationTime(usable / 1e3);
        values[waitMs < 0 ? "usable_ms" : "enter_to_usable_ms"].push_back(usable);
        values["bare_ms"].push_back(double(b1 - b0) / 1e6);
        if (waitMs < 0)
            values["ratio_to_bare"].push_back(usable / (double(b1 - b0) / 1e6));
        else
            values["ready_ms"].push_back(double(readyAt - t0) / 1e6);
    }
    for (const auto& [name, v] : values)
        state.counters[name] = Median(v);
    const auto& u = values.count("usable_ms") ? values["usable_ms"] : values["enter_to_usable_ms"];
    state.counters["min_ms"] = u.empty() ? 0 : *std::min_element(u.begin(), u.end());
    state.counters["max_ms"] = u.empty() ? 0 : *std::max_element(u.begin(), u.end());
}
} // namespace

int main(int argc, char** argv)
{
    // The demo city and a larger one: scale 100 unless TARVIX_BENCH_SCALE names another.
    const char* s = std::getenv("TARVIX_BENCH_SCALE");
    const int scale = s ? std::max(1, std::atoi(s)) : 100;
    for (auto* b : {benchmark::RegisterBenchmark("BM_EngineMapLoad", BM_EngineMapLoad),
                    benchmark::RegisterBenchmark("BM_ProgramFirstMapFrame", BM_ProgramFirstMapFrame)})
    {
        b->Arg(1);
        if (scale != 1)
            b->Arg(scale);
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    auto* usable = benchmark::RegisterBenchmark("BM_ProgramUsableVsBare", BM_ProgramUsableVsBare);
    for (const int s : scale != 1 ? std::vector<int>{1, scale} : std::vector<int>{1})
        for (const int earlier : {0, 1, 2, 3, 4, 5})
            usable->Args({s, earlier});
    usable->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    // Enter when the dialog is ready (at once and after half a second), and Enter at once.
    auto* seen = benchmark::RegisterBenchmark("BM_EnterToUsableWindow", BM_EnterToUsableWindow);
    for (const int s : scale != 1 ? std::vector<int>{1, scale} : std::vector<int>{1})
        for (const int wait : {0, 500, -1})
            for (const int earlier : {0, 5})
                if (earlier == 0 || wait != 500)
                    seen->Args({s, wait, earlier});
    seen->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failures.Any() ? 1 : 0;
}
