// The HTML display control against the bare web view, in the same run: a 60 KB
// page given as text, and one page object model call against the same read run
// as a bare script on the same page.
//
// Each side is measured on its own (unpaired); the repetitions of all
// benchmarks are interleaved at random, so a change of machine load spreads
// over both sides, and the ratios printed at the end are of medians. Besides
// the wall time, each call benchmark counts the CPU its loop took in this
// program and in the web processes, which load changes much less.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/WebViewBench.h"
#include "pagehost/DomBridge.h"
#include "pagehost/XHTMLControl.h"
#include "platform/base/cp1251.h"
#include "platform/com/object.h"

using namespace pagehost;

namespace
{
using webviewbench::Pump;
using webviewbench::Sink;

struct World
{
    wxFrame* frame = nullptr;
    com::ComPtr<IHTMLControlTarvix> control;
    com::ComPtr<IPagehostInPlace> inPlace;
    com::ComPtr<Sink> sink;
    wxWebView* bare = nullptr;
    std::u16string page;
    std::string pageUtf8;
    bool bareDone = false;
    bool controlShowsPage = false; // the control holds the page, loaded and settled
    bool bareShowsPage = false;
    int readyBeforeLastLoad = 0; // the sink's onReady count when the last control load began
};
World* g_world = nullptr;

std::string MakePage()
{
    std::string html = "<html><head><title>Список фирм</title></head><body>";
    int i = 0;
    while (html.size() < 60 * 1024 - 400)
    {
        const std::string n = std::to_string(i++);
        html += "<div id=\"firm_card_" + n + "\" object_type=\"card\" object_id=\"" + n +
                "\" address_filter=\"\"><b>Фирма «Ромашка» № " + n + "</b><ul><li>ул. Ленина, " + n +
                "</li><li>тел. 8 (495) 123-45-67</li></ul></div>\n";
    }
    return html + "</body></html>";
}

// What a process's threads spent: run time in microseconds and the times they slept
// (each hand-over between threads or processes wakes a sleeping one).
struct Spent
{
    double cpuUs = 0;
    double sleeps = 0;
};

Spent SpentBy(int pid)
{
    Spent s;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    {
        std::ifstream f(task.path() / "schedstat");
        double run = 0;
        if (f >> run)
            s.cpuUs += run / 1000;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                s.sleeps += std::stod(line.substr(24));
    }
    return s;
}

// Iterations of the toolkit's main loop (each polls once).
GPollFunc g_realPoll = nullptr;
double g_polls = 0;
gint CountingPoll(GPollFD* fds, guint n, gint timeout)
{
    ++g_polls;
    return g_realPoll(fds, n, timeout);
}

// The web processes this program started (the pages of both views run there).
std::vector<int> WebProcesses()
{
    std::vector<int> pids;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream f(entry.path() / "stat");
        std::string line;
        std::getline(f, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > line.size())
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self && line.compare(open + 1, 9, "WebKitWeb") == 0)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// CPU spent by this program and by its web processes over a loop, per iteration, with the
// main loop's iterations and the threads' sleeps in both.
class CpuCount
{
public:
    CpuCount() : web_(WebProcesses()), ui0_(SpentBy(getpid())), web0_(Web()), polls0_(g_polls) {}
    void Report(benchmark::State& state) const
    {
        const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        const Spent ui = SpentBy(getpid()), web = Web();
        state.counters["ui_cpu_us"] = (ui.cpuUs - ui0_.cpuUs) / n;
        state.counters["web_cpu_us"] = (web.cpuUs - web0_.cpuUs) / n;
        state.counters["loops"] = (g_polls - polls0_) / n;
        state.counters["sleeps"] = (ui.sleeps - ui0_.sleeps + web.sleeps - web0_.sleeps) / n;
    }

private:
    Spent Web() const
    {
        Spent t;
        for (int pid : web_)
        {
            const Spent s = SpentBy(pid);
            t.cpuUs += s.cpuUs;
            t.sleeps += s.sleeps;
        }
        return t;
    }
    std::vector<int> web_;
    Spent ui0_, web0_;
    double polls0_;
};

void OnBareLoad(WebKitWebView*, WebKitLoadEvent ev, gpointer)
{
    if (ev == WEBKIT_LOAD_FINISHED)
        g_world->bareDone = true;
}

WebKitWebView* BareView()
{
    return static_cast<WebKitWebView*>(g_world->bare->GetNativeBackend());
}

// The web view inside the control, to run bare scripts on the very page the DOM calls read.
WebKitWebView* ControlView()
{
    wxWindow* panel = g_world->inPlace->GetWindow();
    auto* view = dynamic_cast<wxWebView*>(panel->GetChildren().GetFirst()->GetData());
    return static_cast<WebKitWebView*>(view->GetNativeBackend());
}

// Loads the page into the control until "interactive" or until complete; false when it
// did not get there in time. Only the newest page's changes reach the sink, so the first
// change after the call is this page's "interactive".
bool LoadControl(bool untilInteractive)
{
    World& w = *g_world;
    const int states = w.sink->stateChanges;
    w.readyBeforeLastLoad = w.sink->ready;
    w.controlShowsPage = false;
    w.control->LoadFromString(w.page);
    if (untilInteractive)
        return Pump([&] { return w.sink->stateChanges > states; });
    return Pump([&] { return w.sink->ready > w.readyBeforeLastLoad; });
}

// The newest page loaded into the control completes (pages it replaced never do).
bool ControlCompletes()
{
    World& w = *g_world;
    return Pump([&] { return w.sink->ready > w.readyBeforeLastLoad; });
}

bool LoadBare()
{
    World& w = *g_world;
    w.bareDone = false;
    w.bareShowsPage = false;
    webkit_web_view_load_html(BareView(), w.pageUtf8.c_str(), "file:///");
    return Pump([&] { return w.bareDone; });
}

// Runs the loop until the web processes are quiet (two slices of 100 ms in a row with
// under 5 ms of CPU, at most 3 s), so that no benchmark pays for work an earlier one left
// behind (layout and painting after a load, collecting the documents replaced).
void Quiesce()
{
    const std::vector<int> pids = WebProcesses();
    auto webCpu = [&]
    {
        double t = 0;
        for (int pid : pids)
            t += SpentBy(pid).cpuUs;
        return t;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < end)
    {
        const double before = webCpu();
        const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        Pump([&] { return std::chrono::steady_clock::now() >= slice; });
        quiet = webCpu() - before < 5000 ? quiet + 1 : 0;
    }
}

// Both pages loaded once; every call benchmark starts from here, with the processes quiet.
bool ShowPages()
{
    World& w = *g_world;
    if (!w.controlShowsPage && !LoadControl(false))
        return false;
    if (!w.bareShowsPage && !LoadBare())
        return false;
    w.controlShowsPage = w.bareShowsPage = true;
    Quiesce();
    return true;
}

dom::DocumentPtr ControlDocument()
{
    com::ComPtr<IDispatch> d;
    g_world->control->get_Document(d.Put());
    return dom::AsDocument(d.Get());
}

constexpr const char* kBareRead = "document.getElementById('firm_card_77').getAttribute('object_id')";
constexpr const char* kBareWrite =
    "document.getElementById('firm_card_77').setAttribute('address_filter','12,13');true";

// One script round trip as a host would write it without the control: run, wait, read the text.
void BareScript(WebKitWebView* view, const char* script = kBareRead)
{
    struct R
    {
        bool done = false;
        JSCValue* v = nullptr;
    } r;
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* o, GAsyncResult* res, gpointer p)
        {
            auto* rr = static_cast<R*>(p);
            rr->v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), res, nullptr);
            rr->done = true;
        },
        &r);
    while (!r.done)
        g_main_context_iteration(nullptr, TRUE);
    char* s = r.v ? jsc_value_to_string(r.v) : nullptr;
    benchmark::DoNotOptimize(s);
    g_free(s);
    if (r.v)
        g_object_unref(r.v);
}

bool DomRead(const dom::DocumentPtr& doc)
{
    std::u16string v;
    dom::ElementPtr e = doc->getElementById(u"firm_card_77");
    return e && e->getAttribute(u"object_id", v);
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

// ---- page loads ----

constexpr const char* kTimedOut = "the page did not load within 30 s";

static void BM_BarePageLoad(benchmark::State& state)
{
    Quiesce();
    for (auto _ : state)
        if (!LoadBare())
            return state.SkipWithError(kTimedOut);
}
static void BM_LoadFromStringUntilInteractive(benchmark::State& state)
{
    Quiesce();
    for (auto _ : state)
        if (!LoadControl(true))
            return state.SkipWithError(kTimedOut);
    // Let the last page complete before the next benchmark.
    if (!ControlCompletes())
        state.SkipWithError(kTimedOut);
}
static void BM_LoadFromStringUntilComplete(benchmark::State& state)
{
    Quiesce();
    for (auto _ : state)
        if (!LoadControl(false))
            return state.SkipWithError(kTimedOut);
}

// Both loads alternate within one loop.
static void BM_PairedLoadVsBareLoad(benchmark::State& state)
{
    Quiesce();
    double bare = 0, interactive = 0, complete = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        const bool bareLoaded = LoadBare();
        auto t1 = std::chrono::steady_clock::now();
        const bool reached = bareLoaded && LoadControl(true);
        auto t2 = std::chrono::steady_clock::now();
        if (!reached || !ControlCompletes())
            return state.SkipWithError(kTimedOut);
        auto t3 = std::chrono::steady_clock::now();
        bare += Ms(t1 - t0);
        interactive += Ms(t2 - t1);
        complete += Ms(t3 - t1);
    }
    const double n = double(state.iterations());
    state.counters["bare_ms"] = bare / n;
    state.counters["interactive_ms"] = interactive / n;
    state.counters["complete_ms"] = complete / n;
    state.counters["ratio_interactive"] = interactive / bare;
    state.counters["ratio_complete"] = complete / bare;
}

// ---- one call, unpaired ----

// The baseline of a DOM call: the same read as a bare script, on the control's own page and view.
static void BM_BareScriptRun(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    WebKitWebView* view = ControlView();
    CpuCount cpu;
    for (auto _ : state)
        BareScript(view);
    cpu.Report(state);
}

// The same bare read in a second, plain web view holding the same page.
static void BM_BareScriptRunPlainView(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    CpuCount cpu;
    for (auto _ : state)
        BareScript(BareView());
    cpu.Report(state);
}

static void BM_BareScriptWrite(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    WebKitWebView* view = ControlView();
    CpuCount cpu;
    for (auto _ : state)
        BareScript(view, kBareWrite);
    cpu.Report(state);
}

// An element looked up and one of its attributes read: one round trip.
static void BM_DomGetAttribute(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    dom::DocumentPtr doc = ControlDocument();
    CpuCount cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(DomRead(doc));
    cpu.Report(state);
}

// An attribute written on an element the host holds: one round trip.
static void BM_DomSetAttribute(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    dom::DocumentPtr doc = ControlDocument();
    dom::ElementPtr e = doc->getElementById(u"firm_card_77");
    CpuCount cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(e->setAttribute(u"address_filter", u"12,13"));
    cpu.Report(state);
}

// The smallest bridge call (no element), to tell the call's own cost from the snapshot's.
static void BM_DomReadyState(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    dom::DocumentPtr doc = ControlDocument();
    CpuCount cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(doc->readyState());
    cpu.Report(state);
}

// The document asked of the control, then the read, as the program's handlers do it.
static void BM_DocumentThenGetAttribute(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    CpuCount cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(DomRead(ControlDocument()));
    cpu.Report(state);
}

// ---- one call, paired ----

// The DOM read and a bare read alternate within one loop. Argument 0: the bare read runs in the
// plain view; 1: in the control's own view.
static void BM_PairedDomCallVsBareScript(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    WebKitWebView* bareView = state.range(0) ? ControlView() : BareView();
    dom::DocumentPtr doc = ControlDocument();
    double bare = 0, dom = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        BareScript(bareView);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DomRead(doc));
        auto t2 = std::chrono::steady_clock::now();
        bare += Ms(t1 - t0);
        dom += Ms(t2 - t1);
    }
    state.counters["bare_us"] = 1000 * bare / double(state.iterations());
    state.counters["dom_us"] = 1000 * dom / double(state.iterations());
    state.counters["ratio"] = dom / bare;
}

// Bare reads only, alternating between the plain view and the control's view.
static void BM_PairedBareScriptTwoViews(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    WebKitWebView* plain = BareView();
    WebKitWebView* own = ControlView();
    double a = 0, b = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        BareScript(plain);
        auto t1 = std::chrono::steady_clock::now();
        BareScript(own);
        auto t2 = std::chrono::steady_clock::now();
        a += Ms(t1 - t0);
        b += Ms(t2 - t1);
    }
    state.counters["plain_us"] = 1000 * a / double(state.iterations());
    state.counters["own_us"] = 1000 * b / double(state.iterations());
}

// ---- calls in alternating blocks ----

// Each kind of call runs in blocks of kBlock calls of its own, the kinds taking turns block by
// block (the first kind moving on by one each round). Within a block a call follows a call of
// its kind, as when measured alone; the block's first call, which follows another kind, is run
// but not timed. A change of machine load reaches every kind within one round (tens of ms), so
// the median block of one kind against another's is a ratio the load moves little.
constexpr int kBlock = 32;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Besides the control's calls (and the same calls made the earlier way), two steps between them and the bare
// read show where a distance lies: the bridge's round trip on the bare text (the host side of a call), and
// the bridge's lookup text run bare (the page side: the helper's document check and the element's snapshot).
static void BM_BlockedCalls(benchmark::State& state)
{
    if (!ShowPages())
        return state.SkipWithError(kTimedOut);
    WebKitWebView* view = ControlView();
    dom::DocumentPtr doc = ControlDocument();
    dom::ElementPtr card = doc->getElementById(u"firm_card_77");
    auto bridge = std::make_shared<Bridge>(
        view, [](IDispatch*) {}, [](std::function<void()> f) { f(); });
    // The earlier way of calling, one closure per call, through a bridge of its own on the same page.
    auto closureBridge = std::make_shared<Bridge>(
        view, [](IDispatch*) {}, [](std::function<void()> f) { f(); });
    closureBridge->SetCallsByNumber(false);
    dom::DocumentPtr closureDoc = closureBridge->Document();
    const std::string lookupText = "window.__ph?window.__ph.call(window.__ph.doc,function(P){return "
                                   "P.snap(document.getElementById(\"firm_card_77\"));}):null";
    struct Kind
    {
        const char* name;
        const char* ratio; // against the bare read or write; null for the bare ones
        std::function<void()> call;
        std::vector<double> blockUs; // per-call time of each block
    };
    std::vector<Kind> kinds = {
        {"bare_read_us", nullptr, [&] { BareScript(view); }, {}},
        {"dom_read_us", "ratio_read", [&] { benchmark::DoNotOptimize(DomRead(doc)); }, {}},
        {"dom_ready_us", "ratio_ready", [&] { benchmark::DoNotOptimize(doc->readyState()); }, {}},
        {"closure_read_us", "ratio_closure_read", [&] { benchmark::DoNotOptimize(DomRead(closureDoc)); }, {}},
        {"closure_ready_us",
         "ratio_closure_ready",
         [&] { benchmark::DoNotOptimize(closureDoc->readyState()); },
         {}},
        {"bridge_bare_read_us",
         "ratio_bridge_bare_read",
         [&] { benchmark::DoNotOptimize(bridge->Run(kBareRead).Str()); },
         {}},
        {"bare_lookup_us", "ratio_bare_lookup", [&] { BareScript(view, lookupText.c_str()); }, {}},
        {"bare_write_us", nullptr, [&] { BareScript(view, kBareWrite); }, {}},
        {"dom_write_us",
         "ratio_write",
         [&] { benchmark::DoNotOptimize(card->setAttribute(u"address_filter", u"12,13")); },
         {}},
    };
    size_t round = 0;
    for (auto _ : state)
    {
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            Kind& kind = kinds[(round + k) % kinds.size()];
            kind.call();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 1; i < kBlock; ++i)
                kind.call();
            kind.blockUs.push_back(1000 * Ms(std::chrono::steady_clock::now() - t0) / (kBlock - 1));
        }
        ++round;
    }
    bridge->Detach();
    closureBridge->Detach();
    double base = 0;
    for (const Kind& kind : kinds)
    {
        const double us = Median(kind.blockUs);
        state.counters[kind.name] = us;
        if (!kind.ratio)
            base = us;
        else if (base > 0)
            state.counters[kind.ratio] = us / base;
    }
}

#define LOAD_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
#define CALL_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0)

LOAD_BENCH(BM_PairedLoadVsBareLoad);
LOAD_BENCH(BM_BarePageLoad);
LOAD_BENCH(BM_LoadFromStringUntilInteractive);
LOAD_BENCH(BM_LoadFromStringUntilComplete);
CALL_BENCH(BM_BareScriptRun);
CALL_BENCH(BM_BareScriptRunPlainView);
CALL_BENCH(BM_BareScriptWrite);
CALL_BENCH(BM_DomGetAttribute);
CALL_BENCH(BM_DomSetAttribute);
CALL_BENCH(BM_DomReadyState);
CALL_BENCH(BM_DocumentThenGetAttribute);
CALL_BENCH(BM_PairedDomCallVsBareScript)->Arg(0)->Arg(1);
CALL_BENCH(BM_PairedBareScriptTwoViews);
BENCHMARK(BM_BlockedCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

namespace
{
// Keeps the median wall time of each benchmark (the one run when not repeated).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            const std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && !medians_.count(name))
                single_[name] = r.GetAdjustedRealTime();
        }
    }
    double Time(const std::string& name) const
    {
        auto m = medians_.find(name);
        if (m != medians_.end())
            return m->second;
        auto s = single_.find(name);
        return s == single_.end() ? 0 : s->second;
    }

private:
    std::map<std::string, double> medians_, single_;
};

void PrintRatio(const RatioReporter& r, const char* what, const char* a, const char* b)
{
    const double x = r.Time(a), y = r.Time(b);
    if (x > 0 && y > 0)
        std::printf("  %-34s %10.3f / %10.3f = %5.2fx\n", what, x, y, x / y);
}

void PrintLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f (%ld cores)\n", when, load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
}
} // namespace

int main(int argc, char** argv)
{
    // The toolkit sees no argument: every flag is Google Benchmark's.
    wxApp::SetInstance(new wxApp());
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(toolkitArgc, toolkitArgv))
        return 1;
    wxTheApp->CallOnInit();
    g_realPoll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, CountingPoll);
    World w;
    g_world = &w;
    w.frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(800, 600));
    w.frame->Show();
    XHTMLControl::CreateInstance(nullptr, IID_IHTMLControlTarvix, reinterpret_cast<void**>(w.control.Put()));
    w.sink = com::ComPtr<Sink>(new Sink());
    com::ComPtr<IConnectionPointContainer> cpc =
        w.control.As<IConnectionPointContainer>(com::IID_IConnectionPointContainer);
    com::ComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(DIID__IHTMLControlTarvixEvents, cp.Put());
    DWORD cookie = 0;
    cp->Advise(w.sink.Get(), &cookie);
    w.inPlace = w.control.As<IPagehostInPlace>(IID_IPagehostInPlace);
    w.inPlace->CreateInPlace(w.frame, RECT{0, 0, 400, 600});
    Pump([&] { return w.sink->ready > 0; });
    w.control->put_DownloadControl(0x10);
    w.control->put_AllowNavigation(0);

    w.bare = wxWebView::New(w.frame, wxID_ANY, "about:blank", wxPoint(400, 0), wxSize(400, 600));
    g_signal_connect(w.bare->GetNativeBackend(), "load-changed", G_CALLBACK(OnBareLoad), nullptr);
    Pump([&] { return w.bareDone; });

    const std::string page = MakePage();
    w.page = cp1251::ToUtf16(page);
    w.pageUtf8 = cp1251::ToUtf8(page);
    std::printf("page: %zu bytes (CP1251), %zu bytes UTF-8\n", page.size(), w.pageUtf8.size());

    // Unless told otherwise: 5 repetitions of each, interleaved at random, medians reported.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", shuffle = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true", plain = "--benchmark_color=false";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given)
        for (std::string* s : {&reps, &shuffle, &aggregates, &plain})
            args.push_back(s->data());
    int n = int(args.size());
    args.push_back(nullptr);
    PrintLoad("before");
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintLoad("after");
    std::printf("\nmedian wall times, control / bare web view:\n");
    PrintRatio(reporter, "attribute read (us)", "BM_DomGetAttribute", "BM_BareScriptRun");
    PrintRatio(reporter, "attribute write (us)", "BM_DomSetAttribute", "BM_BareScriptWrite");
    PrintRatio(reporter, "ready state (us)", "BM_DomReadyState", "BM_BareScriptRun");
    PrintRatio(reporter, "document, then read (us)", "BM_DocumentThenGetAttribute", "BM_BareScriptRun");
    PrintRatio(reporter, "bare read, plain view (us)", "BM_BareScriptRunPlainView", "BM_BareScriptRun");
    PrintRatio(reporter, "load until interactive (ms)", "BM_LoadFromStringUntilInteractive",
               "BM_BarePageLoad");
    PrintRatio(reporter, "load until complete (ms)", "BM_LoadFromStringUntilComplete", "BM_BarePageLoad");
    benchmark::Shutdown();
    cp->Unadvise(cookie);
    w.inPlace->DestroyInPlace();
    return 0;
}
