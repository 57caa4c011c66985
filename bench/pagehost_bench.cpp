// The HTML display control against the bare web view, in the same run:
// a 60 KB page given as text, and one page object model call.
#include <benchmark/benchmark.h>

#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/webview.h>

#include <chrono>
#include <functional>
#include <thread>

#include "bench/WebViewBench.h"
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
    com::ComPtr<Sink> sink;
    wxWebView* bare = nullptr;
    std::u16string page;
    std::string pageUtf8;
    bool bareDone = false;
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

void OnBareLoad(WebKitWebView*, WebKitLoadEvent ev, gpointer)
{
    if (ev == WEBKIT_LOAD_FINISHED)
        g_world->bareDone = true;
}

void LoadControl(bool untilInteractive)
{
    World& w = *g_world;
    const int ready = w.sink->ready, states = w.sink->stateChanges;
    w.control->LoadFromString(w.page);
    if (untilInteractive)
        Pump([&] { return w.sink->stateChanges > states; });
    else
        Pump([&] { return w.sink->ready > ready; });
}

void LoadBare()
{
    World& w = *g_world;
    w.bareDone = false;
    webkit_web_view_load_html(static_cast<WebKitWebView*>(w.bare->GetNativeBackend()), w.pageUtf8.c_str(),
                              "file:///");
    Pump([&] { return w.bareDone; });
}
} // namespace

static void BM_BarePageLoad(benchmark::State& state)
{
    for (auto _ : state)
        LoadBare();
}
static void BM_LoadFromStringUntilInteractive(benchmark::State& state)
{
    for (auto _ : state)
        LoadControl(true);
    Pump([] { return false; }); // let "complete" pass before the next benchmark
}
static void BM_LoadFromStringUntilComplete(benchmark::State& state)
{
    for (auto _ : state)
        LoadControl(false);
}

static void BareScript()
{
    auto* view = static_cast<WebKitWebView*>(g_world->bare->GetNativeBackend());
    const char* script = "document.getElementById('firm_card_77').getAttribute('object_id')";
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
}

static void BM_BareScriptRun(benchmark::State& state)
{
    LoadBare();
    for (auto _ : state)
        BareScript();
}

static double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Both sides alternate within one loop, so machine load hits them alike.
static void BM_PairedDomCallVsBareScript(benchmark::State& state)
{
    LoadBare();
    LoadControl(false);
    com::ComPtr<IDispatch> d;
    g_world->control->get_Document(d.Put());
    dom::DocumentPtr doc = dom::AsDocument(d.Get());
    double bare = 0, dom = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        BareScript();
        auto t1 = std::chrono::steady_clock::now();
        std::u16string v;
        dom::ElementPtr e = doc->getElementById(u"firm_card_77");
        benchmark::DoNotOptimize(e && e->getAttribute(u"object_id", v));
        auto t2 = std::chrono::steady_clock::now();
        bare += Ms(t1 - t0);
        dom += Ms(t2 - t1);
    }
    state.counters["bare_us"] = 1000 * bare / double(state.iterations());
    state.counters["dom_us"] = 1000 * dom / double(state.iterations());
    state.counters["ratio"] = dom / bare;
}

static void BM_PairedLoadVsBareLoad(benchmark::State& state)
{
    double bare = 0, interactive = 0, complete = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        LoadBare();
        auto t1 = std::chrono::steady_clock::now();
        LoadControl(true);
        auto t2 = std::chrono::steady_clock::now();
        const int ready = g_world->sink->ready;
        Pump([&] { return g_world->sink->ready > ready; });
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

static void BM_DomGetAttribute(benchmark::State& state)
{
    LoadControl(false);
    com::ComPtr<IDispatch> d;
    g_world->control->get_Document(d.Put());
    dom::DocumentPtr doc = dom::AsDocument(d.Get());
    for (auto _ : state)
    {
        std::u16string v;
        dom::ElementPtr e = doc->getElementById(u"firm_card_77");
        bool ok = e && e->getAttribute(u"object_id", v);
        benchmark::DoNotOptimize(ok);
    }
}

// The smallest bridge call (no element), to tell the call's own cost from the snapshot's.
static void BM_DomReadyState(benchmark::State& state)
{
    LoadControl(false);
    com::ComPtr<IDispatch> d;
    g_world->control->get_Document(d.Put());
    dom::DocumentPtr doc = dom::AsDocument(d.Get());
    for (auto _ : state)
        benchmark::DoNotOptimize(doc->readyState());
}

BENCHMARK(BM_PairedLoadVsBareLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PairedDomCallVsBareScript)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BarePageLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadFromStringUntilInteractive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadFromStringUntilComplete)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareScriptRun)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DomGetAttribute)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DomReadyState)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
        return 1;
    wxTheApp->CallOnInit();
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
    com::ComPtr<IPagehostInPlace> inPlace = w.control.As<IPagehostInPlace>(IID_IPagehostInPlace);
    inPlace->CreateInPlace(w.frame, RECT{0, 0, 400, 600});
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

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cp->Unadvise(cookie);
    inPlace->DestroyInPlace();
    return 0;
}
