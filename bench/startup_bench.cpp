// The program's start-up: time from starting Tarvix2 to the first frame of
// the map drawn in its main window, on the demo city and on a scale-100 city
// (TARVIX_BENCH_SCALE names another), beside the engine's own load of the same
// map set in the same run. Runs under an X server (xvfb-run) with xdotool;
// Enter is pressed on the start dialog every 20 ms until the main window shows
// the map.
#include "bench/RepetitionFailures.h"
#include "engine/include/Engine.h"
#include "platform/base/paths.h"
#include "tools/democity/CityModel.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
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
    };
    return paths.at(variant);
}

bool EarlierPathSwitch(const std::string& name)
{
    for (const int variant : {1, 2, 3, 4})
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
// opaque children painted.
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
        for (const int earlier : {0, 1, 2, 3, 4})
            usable->Args({s, earlier});
    usable->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failures.Any() ? 1 : 0;
}
