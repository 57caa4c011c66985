// The info panel on the scale-200 city: composing a list page of 50 firms and
// a page with a fully expanded card and showing each in the HTML control until
// the page is ready (the sink's "interactive" state, the view's page-ready
// flag), beside the bare web view loading the same final HTML in the same run.
#include <benchmark/benchmark.h>

#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/webview.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "core/UserDatabase.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "bench/RepetitionFailures.h"
#include "bench/WebViewBench.h"
#include "pagehost/XHTMLControl.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/com/object.h"
#include "tools/democity/Writers.h"

using namespace pagehost;

namespace
{
using webviewbench::Pump;
using webviewbench::Sink;

// Shared state of every benchmark, reached through g_world, which main points at its own World
// before any benchmark runs; the waits below compare the sink's stateChanges and ready counts with
// values taken just before a load.
struct World
{
    wxFrame* frame = nullptr;
    com::ComPtr<IHTMLControlTarvix> control;
    com::ComPtr<Sink> sink;
    wxWebView* bare = nullptr;
    bool bareDone = false;
    // The sink's ready count when the last control load began; SettleLastPage waits until the
    // count passes it.
    int readyBeforeLastLoad = 0;
    CDBWrapper db;
    InfoPanelTemplateMap templates;
    // Points at a PageComposer local to main, so it is valid only while main runs the benchmarks.
    infopanel::PageComposer* composer = nullptr;
    std::vector<FirmCard> firms; // 50 firms of one rubric
    // Stays -1 when no firm in the city has an office, and CardPage then asks for that id.
    int richFirm = -1;           // the firm with the most offices
    // Composed once in main before the benchmarks; the bare-load benchmarks convert these rather
    // than composing again.
    std::string listPage, cardPage;
};
World* g_world = nullptr;

// Connected to the bare view's "load-changed" signal; only the finished event sets bareDone, and
// LoadBare clears it before each load.
void OnBareLoad(WebKitWebView*, WebKitLoadEvent ev, gpointer)
{
    if (ev == WEBKIT_LOAD_FINISHED)
        g_world->bareDone = true;
}

// Shows a CP1251 page in the control and waits for the page-ready state
// ("interactive"), or for the finished load as the bare view reports it.
// False when the wait ended without it (the pump's guard).
bool ShowUntilReady(const std::string& page)
{
    World& w = *g_world;
    // Taken before the load, so the wait ends on the first state change that follows this call.
    const int states = w.sink->stateChanges;
    // Kept so that SettleLastPage can later wait for this page's completion, which this function
    // does not wait for.
    w.readyBeforeLastLoad = w.sink->ready;
    w.control->LoadFromString(cp1251::ToUtf16(page));
    Pump([&] { return w.sink->stateChanges > states; });
    // The condition is checked again after the pump, so a wait that ran out reads false.
    return w.sink->stateChanges > states;
}
// Waits for the ready count to grow rather than for the first state change, so the page is
// complete on return.
bool ShowUntilComplete(const std::string& page)
{
    World& w = *g_world;
    const int ready = w.sink->ready;
    w.readyBeforeLastLoad = ready;
    w.control->LoadFromString(cp1251::ToUtf16(page));
    Pump([&] { return w.sink->ready > ready; });
    return w.sink->ready > ready;
}
// The last page shown until "interactive" completes before the next benchmark
// measures: its end must not count for a later page.
void SettleLastPage()
{
    World& w = *g_world;
    Pump([&] { return w.sink->ready > w.readyBeforeLastLoad; });
}

bool LoadBare(const std::string& utf8)
{
    World& w = *g_world;
    // Cleared first, so the finish of an earlier load cannot end this wait.
    w.bareDone = false;
    webkit_web_view_load_html(static_cast<WebKitWebView*>(w.bare->GetNativeBackend()), utf8.c_str(),
                              "file:///");
    Pump([&] { return w.bareDone; });
    return w.bareDone;
}

// Composes the page of all listed firms and keeps only the text between the first page's start and
// end markers.
std::string ListPage()
{
    const std::string paged =
        g_world->composer->BuildFirmListPage(g_world->firms, infopanel::kListSearch, "");
    // 9 is the length of "_START-->", so from is the first character after the marker.
    const size_t from = paged.find("_START-->") + 9;
    return paged.substr(from, paged.find("<!--PAGE_0_END") - from);
}

// The list page of the rich firm with its card expanded in place.
std::string CardPage()
{
    World& w = *g_world;
    std::vector<FirmCard> one;
    // GetBranchById fills one with the rich firm, and the list page is then built from that one
    // entry.
    w.db.GetBranchById(w.richFirm, one);
    std::string page = w.composer->BuildFirmListPage(one, infopanel::kListSearch, "");
    std::string card = w.composer->BuildExpandedFirmCard(w.richFirm, "", "", "main");
    ReplaceAll(card, "<!--INFO_PANEL_IMG_PATH-->", w.composer->ImagePath());
    const std::string id = std::to_string(w.richFirm);
    // 20 is the length of the text searched for, address_filter="0"> with its newline, so open is
    // just past that tag, and close is at the firm's end marker; the card replaces everything
    // between them.
    const size_t open = page.find("address_filter=\"0\">\n") + 20;
    const size_t close = page.find("</div><!--firm-->");
    page = page.substr(0, open) + card + page.substr(close);
    // The firm's top object turns from collapsed to expanded, matched by its object_id.
    ReplaceAll(page, "object_type=\"card_top_collapsed\" object_id=\"" + id,
               "object_type=\"card_top_expanded\" object_id=\"" + id);
    // The same cut as in ListPage, so both pages are made of the first page's body alone.
    const size_t from = page.find("_START-->") + 9;
    return page.substr(from, page.find("<!--PAGE_0_END") - from);
}
} // namespace

// Each web-view benchmark stops with an error when a page did not load in the
// pump's 30 seconds, rather than reporting the guard as a time.
static benchutil::RepetitionFailures g_failures;
static void BM_ListPage50ComposeAndShow(benchmark::State& state)
{
    // Returns at once when FailedBefore reports an earlier failure under this name.
    if (g_failures.FailedBefore(state, "BM_ListPage50ComposeAndShow"))
        return;
    // Each iteration composes the page and shows it, so composing counts in the time; the first
    // page that times out is recorded and ends the loop.
    for (auto _ : state)
        if (!ShowUntilReady(ListPage()))
        {
            g_failures.Fail(state, "BM_ListPage50ComposeAndShow", "the list page did not become interactive");
            break;
        }
    // Outside the timed loop: the last page's completion must not spill into the next benchmark.
    SettleLastPage();
}
// No settle is needed here, because every wait already ends at completion.
static void BM_ListPage50ComposeAndShowComplete(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_ListPage50ComposeAndShowComplete"))
        return;
    for (auto _ : state)
        if (!ShowUntilComplete(ListPage()))
        {
            g_failures.Fail(state, "BM_ListPage50ComposeAndShowComplete", "the list page did not complete");
            break;
        }
}
static void BM_ExpandedCardComposeAndShowComplete(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_ExpandedCardComposeAndShowComplete"))
        return;
    for (auto _ : state)
        if (!ShowUntilComplete(CardPage()))
        {
            g_failures.Fail(state, "BM_ExpandedCardComposeAndShowComplete", "the card page did not complete");
            break;
        }
}
// The conversion to UTF-8 happens once, before the loop, so only the load is timed.
static void BM_ListPage50BareLoad(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_ListPage50BareLoad"))
        return;
    const std::string utf8 = cp1251::ToUtf8(g_world->listPage);
    for (auto _ : state)
        if (!LoadBare(utf8))
        {
            g_failures.Fail(state, "BM_ListPage50BareLoad", "the bare view did not load the list page");
            break;
        }
}
static void BM_ExpandedCardComposeAndShow(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_ExpandedCardComposeAndShow"))
        return;
    for (auto _ : state)
        if (!ShowUntilReady(CardPage()))
        {
            g_failures.Fail(state, "BM_ExpandedCardComposeAndShow",
                            "the card page did not become interactive");
            break;
        }
    SettleLastPage();
}
static void BM_ExpandedCardBareLoad(benchmark::State& state)
{
    if (g_failures.FailedBefore(state, "BM_ExpandedCardBareLoad"))
        return;
    const std::string utf8 = cp1251::ToUtf8(g_world->cardPage);
    for (auto _ : state)
        if (!LoadBare(utf8))
        {
            g_failures.Fail(state, "BM_ExpandedCardBareLoad", "the bare view did not load the card page");
            break;
        }
}
// Composition alone, with no web view; DoNotOptimize keeps the composed string from being dropped.
static void BM_ListPage50ComposeOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ListPage());
}
static void BM_ExpandedCardComposeOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CardPage());
}

// Registered once the flags are read: the web-view benchmarks run for at least
// 2 seconds each unless --benchmark_min_time says otherwise.
static void RegisterBenchmarks(bool minTimeGiven)
{
    using Fn = void (*)(benchmark::State&);
    // The web-view benchmarks, which get 2 seconds of minimum time unless the flag was given.
    const std::pair<const char*, Fn> shown[] = {
        {"BM_ListPage50BareLoad", BM_ListPage50BareLoad},
        {"BM_ListPage50ComposeAndShow", BM_ListPage50ComposeAndShow},
        {"BM_ExpandedCardBareLoad", BM_ExpandedCardBareLoad},
        {"BM_ExpandedCardComposeAndShow", BM_ExpandedCardComposeAndShow},
        {"BM_ListPage50ComposeAndShowComplete", BM_ListPage50ComposeAndShowComplete},
        {"BM_ExpandedCardComposeAndShowComplete", BM_ExpandedCardComposeAndShowComplete},
    };
    for (const auto& [name, fn] : shown)
    {
        // Real time is reported, so the wall time spent waiting in Pump counts, not just this
        // thread's CPU time.
        auto* b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (!minTimeGiven)
            b->MinTime(2.0);
    }
    // The compose-only benchmarks keep the library's default minimum time.
    for (const auto& [name, fn] :
         {std::pair<const char*, Fn>{"BM_ListPage50ComposeOnly", BM_ListPage50ComposeOnly},
          {"BM_ExpandedCardComposeOnly", BM_ExpandedCardComposeOnly}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    // The benchmark library reads its flags first; the toolkit, which would
    // refuse them, gets the program name alone.
    bool minTimeGiven = false;
    // Scanned before Initialize, which removes the benchmark flags from argv; a prefix match
    // catches both the "=value" and the bare form.
    for (int i = 1; i < argc; ++i)
        minTimeGiven = minTimeGiven || std::string(argv[i]).rfind("--benchmark_min_time", 0) == 0;
    benchmark::Initialize(&argc, argv);
    // Any argument left over after Initialize ends the program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterBenchmarks(minTimeGiven);
    // Only argv[0] reaches the toolkit.
    int wxArgc = 1;
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(wxArgc, argv))
        return 1;
    wxTheApp->CallOnInit();
    World w;
    g_world = &w;

    const char* s = std::getenv("TARVIX_BENCH_SCALE");
    // Scale 200 when the variable is unset; atoi turns text that is not a number into 0.
    const int scale = s ? std::atoi(s) : 200;
    // mkdtemp replaces the X's in tmpl in place; the directory is removed after the run.
    char tmpl[] = "/tmp/tarvix-bench.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const democity::CityModel city = democity::BuildCity(1, scale);
    std::string error;
    // Only the city writer fills error, so a failed user database or open prints an empty reason.
    if (!democity::WriteDirectoryDatabaseFile(city, dir + "/city.db3", error) ||
        !EnsureUserDatabase(dir + "/user.db3") || !w.db.Open(dir + "/city.db3", dir + "/user.db3"))
    {
        std::fprintf(stderr, "bench city not written: %s\n", error.c_str());
        return 1;
    }
    w.db.m_bannerDir = dir + "/banners";
    paths::MakeDirectories(w.db.m_bannerDir);
    const std::string bin = TARVIX_BIN_DIR;
    infopanel::LoadTemplates(bin + "/InfoPanelTemplates", w.templates);
    infopanel::PageComposer composer(w.templates, &w.db, bin);
    // 50 per page, so the first page cut out by ListPage holds every listed firm.
    composer.SetPageSize([] { return 50; });
    w.composer = &composer;
    // 50 firms of the busiest rubric; the firm with the most offices.
    size_t offices = 0;
    // Keeps the largest rubric seen and stops at the first one with 50 or more: rubrics of 10, 30
    // and 60 firms give 10, then 30, then 60 and a stop, and the resize below leaves 50.
    for (const democity::Rubric& r : city.rubrics)
    {
        std::vector<FirmCard> firms;
        w.db.GetBranchesByRubric(r.idr, {}, firms);
        if (firms.size() > w.firms.size())
            w.firms = std::move(firms);
        if (w.firms.size() >= 50)
            break;
    }
    w.firms.resize(std::min<size_t>(w.firms.size(), 50));
    // Strict greater-than keeps the first of several firms tied for the most offices.
    for (const democity::Firm& f : city.firms)
        if (f.offices.size() > offices)
        {
            offices = f.offices.size();
            w.richFirm = f.id;
        }

    w.frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 700));
    w.frame->Show();
    // The sink is advised on the control's event connection point, so its counts follow this
    // control's events.
    XHTMLControl::CreateInstance(nullptr, IID_IHTMLControlTarvix, reinterpret_cast<void**>(w.control.Put()));
    w.sink = com::ComPtr<Sink>(new Sink());
    com::ComPtr<IConnectionPointContainer> cpc =
        w.control.As<IConnectionPointContainer>(com::IID_IConnectionPointContainer);
    com::ComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(DIID__IHTMLControlTarvixEvents, cp.Put());
    DWORD cookie = 0;
    cp->Advise(w.sink.Get(), &cookie);
    com::ComPtr<IPagehostInPlace> inPlace = w.control.As<IPagehostInPlace>(IID_IPagehostInPlace);
    // The control fills the left 450 pixels; the bare view goes at x 450 beside it.
    inPlace->CreateInPlace(w.frame, RECT{0, 0, 450, 700});
    // The control's first ready event must arrive before it is configured and given pages.
    Pump([&] { return w.sink->ready > 0; });
    w.control->put_DownloadControl(0x10);
    w.control->put_AllowNavigation(0);
    w.bare = wxWebView::New(w.frame, wxID_ANY, "about:blank", wxPoint(450, 0), wxSize(450, 700));
    // Connected before the wait, so the finish of about:blank sets bareDone.
    g_signal_connect(w.bare->GetNativeBackend(), "load-changed", G_CALLBACK(OnBareLoad), nullptr);
    Pump([&] { return w.bareDone; });

    w.listPage = ListPage();
    w.cardPage = CardPage();
    std::printf(
        "scale %d: %zu firms listed, list page %zu bytes; firm %d with %zu offices, card page %zu bytes\n",
        scale, w.firms.size(), w.listPage.size(), w.richFirm, offices, w.cardPage.size());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // A failure to remove the temporary directory is ignored.
    std::filesystem::remove_all(dir, ignored);
    cp->Unadvise(cookie);
    inPlace->DestroyInPlace();
    w.db.Close();
    // The exit status is 1 when any benchmark recorded a failure.
    return g_failures.Any() ? 1 : 0;
}
