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
    // Everything the child needs is made before fork(): the engine benchmark
    // left rendering threads in this process, so between fork() and exec the
    // child may only make async-signal-safe calls (no allocation, no setenv).
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        const std::string kv = *e;
        const std::string name = kv.substr(0, kv.find('='));
        if (name != "TARVIX_FIRST_FRAME_MARK" && name != "HOME" && name != "XDG_CONFIG_HOME" &&
            name != "XDG_DATA_HOME" && name != "TARVIX_COMMON_DATA" && name != "TARVIX_REGISTRY_DIR")
            env.push_back(kv);
    }
    env.push_back("TARVIX_FIRST_FRAME_MARK=" + mark);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        env.push_back(std::string(name) + "=" + f.dir + "/home");
    env.push_back("TARVIX_COMMON_DATA=" + f.dir + "/common");
    env.push_back("TARVIX_REGISTRY_DIR=" + f.dir + "/registry");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = f.Program();
    double total = 0;
    int runs = 0;
    for (auto _ : state)
    {
        std::remove(mark.c_str());
        const long long t0 = MonotonicNs();
        const pid_t pid = fork();
        if (pid == 0)
        {
            if (chdir(program.c_str()) != 0)
                _exit(126);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            char arg0[] = "Tarvix2";
            char* const argv[] = {arg0, nullptr};
            execve("./Tarvix2", argv, envp.data());
            _exit(127);
        }
        if (pid < 0)
        {
            g_failures.Fail(state, instance, "fork failed");
            return;
        }
        long long t1 = 0;
        const long long deadline = t0 + 120LL * 1000000000LL;
        long long nextKey = 0;
        while (MonotonicNs() < deadline)
        {
            // The program writes the mark while this loop reads it: only a
            // whole line counts.
            if (FILE* m = std::fopen(mark.c_str(), "r"))
            {
                long long v = 0;
                char end = 0;
                if (std::fscanf(m, "%lld%c", &v, &end) == 2 && end == '\n')
                    t1 = v;
                std::fclose(m);
                if (t1)
                    break;
            }
            if (MonotonicNs() >= nextKey)
            {
                Run("for w in $(xdotool search --onlyvisible --name '^Tarvix2$' 2>/dev/null); do "
                    "xdotool windowfocus $w key Return 2>/dev/null; done");
                nextKey = MonotonicNs() + 20000000LL;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failures.Any() ? 1 : 0;
}
