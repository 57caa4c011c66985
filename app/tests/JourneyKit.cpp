/*
 * Drives the whole program from in-process tests. It builds a program folder of symbolic links to
 * the built files, optionally with a data folder of its own, then starts the program under a
 * Script of named steps that a timer polls until each returns true or times out.
 * StartProgramOrQuit polls its script while InitInstance runs, so the steps can work the modal
 * start dialog; RunScript polls one inside the main loop. Clicks and keys go through an external X
 * command, and pages are read through the control's document. A ProgramTest first calls
 * EnterProgramFolder, then a Start call, which fills frame and view.
 */
#include "app/tests/JourneyKit.h"

#include "controls/MainFrameSettings.h"
#include "view/ChildView.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "infopanel/HTMLControlTarvix.h"
#include "pagehost/PagehostIds.h"
#include "platform/com/object.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/ui/controls.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace journey
{
// An unset variable and an empty one both give an empty string, so callers test only empty().
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The link to the running executable is read with one byte kept spare; a failed read gives an
// empty string, otherwise the text before the last slash, so "/opt/t/Tarvix2" gives "/opt/t".
std::string ExeDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    std::string p(buf, size_t(n));
    return p.substr(0, p.rfind('/'));
}

void MakeProgramFolder(const std::string& dir)
{
    MakeProgramFolder(dir, nullptr);
}

// Walks the rubric tree breadth-first, top rubrics first, and shows the first rubric with at least
// atLeast branches as a firm list; if none has that many, a non-fatal test failure is recorded.
void ShowRubricOfSeveralFirms(CChildView* view, size_t atLeast)
{
    std::vector<RubricRecord> tree;
    view->m_db.GetRubricTree(tree);
    std::vector<const RubricRecord*> open;
    for (const RubricRecord& r : tree)
        open.push_back(&r);
    // The loop indexes rather than iterates, so children can be appended while it runs; the
    // pointers stay valid because tree is not changed meanwhile.
    for (size_t i = 0; i < open.size(); ++i)
    {
        for (const RubricRecord& c : open[i]->children)
            open.push_back(&c);
        std::vector<FirmCard> firms;
        view->m_db.GetBranchesByRubric(open[i]->idr, {}, firms);
        if (firms.size() < atLeast)
            continue;
        int count = 0;
        view->m_pageReady = false;
        std::string page = view->BuildRubricFirmsPage(open[i]->idr, &count, {}, "").Text();
        view->ShowInfoPanelPage(std::move(page), count, true, true, false, true);
        return;
    }
    ADD_FAILURE() << "no rubric of several firms";
}

// An existing entry at link is removed first, since symlink fails when the name already exists; a
// failed link is a fatal failure that returns only from this function.
void Link(const std::string& target, const std::string& link)
{
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

void MakeProgramFolder(const std::string& dir, const std::function<bool(const std::string&)>& skip)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    ASSERT_FALSE(bin.empty());
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin)))
    {
        if (name == "log.txt" || name == "info_panel.html" || (skip && skip(name)))
            continue;
        Link(bin + "/" + name, dir + "/" + name);
    }
}

// Leaves data and Data out of the links, makes dir/data a real folder of links to the built data
// entries, and points Data at it. Tests can then add files there without touching the built data.
void MakeProgramFolderWithOwnData(const std::string& dir, const std::function<bool(const std::string&)>& skip)
{
    MakeProgramFolder(dir, [&skip](const std::string& name)
                      { return name == "data" || name == "Data" || (skip && skip(name)); });
    // A fatal assertion inside MakeProgramFolder returns only from that function, so it is checked
    // here before going on.
    if (::testing::Test::HasFatalFailure())
        return;
    const std::string bin = Env("TARVIX_BIN_DIR");
    const std::string data = dir + "/data";
    struct stat st;
    // lstat looks at the entry itself, not its target, so a data link left by an earlier run is
    // seen as a link.
    if (::lstat(data.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(data.c_str()); // never empty another folder through a link
    paths::EmptyDirectory(paths::FromOs(data));
    ::mkdir(data.c_str(), 0755);
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin + "/data")))
        Link(bin + "/data/" + name, data + "/" + name);
    Link("data", dir + "/Data");
}

// Takes the first word of krasnobor.lst other than krasnobor as the second town and links the demo
// database under its name. It also adds a set named broken: its database is the demo one, and its
// map file names broken.lst, which lists only nosuchmap.
void AddSecondTownAndBrokenSet(const std::string& dir, std::string& secondId)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    const std::string data = dir + "/data";
    // The demo city's list file names the towns of its map set.
    secondId.clear();
    std::ifstream towns(data + "/krasnobor.lst");
    // Words are split on whitespace, so the list's line ends are dropped; the loop stops at the
    // first word that is not krasnobor.
    for (std::string word; secondId.empty() && towns >> word;)
        if (word != "krasnobor")
            secondId = word;
    ASSERT_FALSE(secondId.empty());
    Link(bin + "/data/krasnobor.db3", data + "/" + secondId + ".db3");
    Link(bin + "/data/krasnobor.db3", data + "/broken.db3");
    // The length argument keeps the zero bytes, which a C string literal alone would cut off.
    std::string header("\x02\0\0\0", 4);
    const std::string list = "broken.lst";
    // The list name's length follows as four raw bytes in the host's byte order, then the name
    // itself: 4 + 4 + 10 = 18 bytes in all.
    const uint32_t len = uint32_t(list.size());
    header.append(reinterpret_cast<const char*>(&len), 4);
    header += list;
    ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(data + "/broken.map"), header));
    ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(data + "/broken.lst"), "nosuchmap\r\n"));
}

// Does nothing unless TARVIX_TEST_OUTPUT is set; otherwise it captures the whole root window into
// that folder, and a nonzero command status is a non-fatal failure.
void Screenshot(const std::string& name)
{
    const std::string out = Env("TARVIX_TEST_OUTPUT");
    if (out.empty())
        return;
    const std::string cmd = "import -window root '" + out + "/" + name + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A control without a window gives null before its document is asked for.
dom::DocumentPtr Doc(CHTMLControlTarvix& control)
{
    if (!control.GetSafeHwnd())
        return nullptr;
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

// A missing document or element gives an all-zero rectangle; the id is converted from cp1251 text
// to UTF-16 for the lookup.
RECT ElementRect(const dom::DocumentPtr& doc, const std::string& id)
{
    dom::ElementPtr e = doc ? doc->getElementById(cp1251::ToUtf16(id)) : nullptr;
    return e ? e->boundingRect() : RECT{};
}

namespace
{
// Notes whether the page of a control has had a mouse press since it was
// advised. Advised on each clicked control, it stays there until the control
// lets its sinks go.
class PressWatch : public com::SimpleObject<IDispatch>
{
public:
    PressWatch() : SimpleObject(pagehost::DIID__IHTMLControlTarvixEvents) {}
    HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* p, Variant*, UINT*) override
    {
        // Only an onDocumentEvent with a single dispatch argument whose event type is mousedown
        // sets pressed; every call returns S_OK.
        if (id == pagehost::DISPID_onDocumentEvent && p && p->cArgs == 1 && p->rgvarg[0].vt() == VT_DISPATCH)
            if (dom::EventPtr e = dom::AsEvent(p->rgvarg[0].pdispVal()); e && e->type() == u"mousedown")
                pressed = true;
        return S_OK;
    }
    bool pressed = false;
};

// The watch of the last ClickAt.
com::ComPtr<PressWatch> g_lastPress;
} // namespace

// Each click replaces g_lastPress with a new watch advised on the control, then clicks at the
// element's centre in screen coordinates. For example, window left 100 and element left 20, right
// 60 give x = 100 + 40 = 140.
void ClickAt(CHTMLControlTarvix& control, const dom::ElementPtr& e)
{
    ASSERT_TRUE(e);
    g_lastPress = new PressWatch;
    // A failed Advise is fatal, so no click is sent.
    ASSERT_NE(control.Advise(g_lastPress.Get()), 0u);
    const RECT r = e->boundingRect();
    RECT w;
    control.GetWindowRect(&w);
    const std::string cmd = "xdotool mousemove " + std::to_string(w.left + (r.left + r.right) / 2) + " " +
                            std::to_string(w.top + (r.top + r.bottom) / 2) + " click 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void Keys(const std::string& args)
{
    const std::string cmd = "xdotool " + args;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Returns a step that passes once the field takes typing. Stage 0 waits for a mousedown from the
// last click (skipped when no click was made), records the value and types q. Stage 1 waits for
// value plus "q" and sends BackSpace. Later, the step passes once the value is back as before. The
// stage lives in a shared Probe, so copies of the step share it.
std::function<bool()> TakesKeys(std::function<dom::ElementPtr()> field)
{
    struct Probe
    {
        int stage = 0;
        std::u16string before;
    };
    auto probe = std::make_shared<Probe>();
    return [probe, field = std::move(field)]
    {
        dom::ElementPtr e = field();
        if (!e)
            return false;
        const std::u16string value = e->value();
        switch (probe->stage)
        {
        case 0:
            if (g_lastPress && !g_lastPress->pressed)
                return false;
            probe->before = value;
            probe->stage = 1;
            Keys("type q");
            return false;
        case 1:
            if (value != probe->before + u"q")
                return false;
            probe->stage = 2;
            Keys("key BackSpace");
            return false;
        default:
            return value == probe->before;
        }
    };
}

// One call runs on from the current step while steps succeed, restarting the clock for each new
// one. It stops at the first false. When that step has waited longer than its timeout, its name is
// kept, index jumps past the last step and onTimeout runs.
void Script::Notify()
{
    while (!Done())
    {
        if (steps[index].run())
        {
            ++index;
            started = Clock::now();
            continue;
        }
        if (Clock::now() - started > std::chrono::milliseconds(steps[index].timeoutMs))
        {
            failedStep = steps[index].name;
            ADD_FAILURE() << "step timed out: " << failedStep;
            index = steps.size();
            if (onTimeout)
                onTimeout();
        }
        return;
    }
}

// A Notify that arrives while another is running, as from a loop started inside a step, returns at
// once, so no step is polled re-entrantly.
void OneStepAtATime::Notify()
{
    if (m_running)
        return;
    m_running = true;
    Script::Notify();
    m_running = false;
}

// With TARVIX_TRACE_STEPS set, each step prints its name to stderr on every poll, not only when it
// passes.
void TraceSteps(Script& script)
{
    if (Env("TARVIX_TRACE_STEPS").empty())
        return;
    for (Script::Step& step : script.steps)
        step.run = [name = step.name, run = std::move(step.run)]
        {
            std::fprintf(stderr, "step %s\n", name);
            return run();
        };
}

// The wait starts at the first poll, not when the step is made, so it counts from when the script
// reaches it.
std::function<bool()> Pause(int ms)
{
    auto until = std::make_shared<Clock::time_point>();
    auto armed = std::make_shared<bool>(false);
    return [=]
    {
        if (!*armed)
        {
            *armed = true;
            *until = Clock::now() + std::chrono::milliseconds(ms);
        }
        return Clock::now() >= *until;
    };
}

// Every message box is answered IDOK and its text appended to messages, which must outlive the
// hook.
void NoteMessages(std::vector<std::string>& messages)
{
    ui::SetMessageBoxHook(
        [&messages](const std::string& text, const std::string&, UINT)
        {
            messages.push_back(text);
            return IDOK;
        });
}

// Replaces the installed list with the demo city's single entry and returns whether the write
// succeeded.
bool InstallDemoCityOnly()
{
    return profile::WriteText(profile::kInstalledDatasets, "Красноборск#krasnobor#2010.10.20#krasnobor");
}

// Samples every second pixel in both directions and counts the samples that differ from the most
// common colour. For example, 100x100 gives 2500 samples; if 2400 share one colour, the result is
// 100.
int NonBackgroundPixels(const wxImage& img)
{
    std::map<COLORREF, int> counts;
    for (int y = 0; y < img.GetHeight(); y += 2)
        for (int x = 0; x < img.GetWidth(); x += 2)
            ++counts[RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y))];
    int most = 0, total = 0;
    for (auto& [c, n] : counts)
    {
        most = std::max(most, n);
        total += n;
    }
    return total - most;
}

Script::Step CloseStep(CWnd& frame)
{
    return {"close", [&frame]
            {
                // Posted rather than sent, so the step returns before the frame handles the close.
                frame.PostMessage(WM_CLOSE);
                return true;
            }};
}

// Runs the main loop with the script polled by its timer and reports whether every step passed
// before the loop ended.
bool RunScript(Script& script)
{
    script.Start(50);
    TheApp().Run();
    script.Stop();
    return script.Done();
}

// Adds steps that wait for the running start dialog to finish loading and then press Enter. The
// script is polled while InitInstance runs, because the start dialog runs modally inside the
// view's creation.
bool StartProgramOrQuit(std::vector<Script::Step> first)
{
    Script start;
    start.steps = std::move(first);
    start.steps.push_back(
        {"map loaded", [] { return CStartDlg::Active() && CStartDlg::Active()->m_loaded; }});
    start.steps.push_back({"enter", []
                           {
                               CStartDlg::Active()->SendMessage(WM_COMMAND, IDOK, 0);
                               return true;
                           }});
    start.onTimeout = []
    {
        if (CStartDlg* d = CStartDlg::Active())
        {
            // Quit is taken only from a dialog whose load failed.
            d->m_failed = true;
            d->SendMessage(WM_COMMAND, 35018, 0);
        }
    };
    TraceSteps(start);
    start.Start(50);
    const bool started = TheApp().InitInstance();
    start.Stop();
    EXPECT_TRUE(started) << "failed at: " << start.failedStep;
    return started && start.Done();
}

// Builds the folder, changes into it, opens the display and hooks message boxes into messages; a
// fatal failure while building stops it before the directory changes.
bool ProgramTest::EnterProgramFolder(Data data, const std::function<bool(const std::string&)>& skip)
{
    if (data == Data::Own)
        MakeProgramFolderWithOwnData(dir, skip);
    else
        MakeProgramFolder(dir, skip);
    if (HasFatalFailure())
        return false;
    const bool entered = ::chdir(dir.c_str()) == 0;
    EXPECT_TRUE(entered) << dir;
    const bool gui = ui::InitGui();
    EXPECT_TRUE(gui) << "no display";
    NoteMessages(messages);
    return entered && gui;
}

bool ProgramTest::StartOnDemoCity(std::vector<Script::Step> first)
{
    const bool installed = InstallDemoCityOnly();
    EXPECT_TRUE(installed);
    return installed && StartOnInstalled(std::move(first));
}

bool ProgramTest::StartOnInstalled(std::vector<Script::Step> first)
{
    return StartProgramOrQuit(std::move(first)) && TakeFrameAndView();
}

bool ProgramTest::TakeFrameAndView()
{
    frame = TheApp().m_pMainWnd;
    EXPECT_TRUE(frame);
    view = frame ? frame->m_pView : nullptr;
    EXPECT_TRUE(view);
    return view != nullptr;
}

void ProgramTest::RunAndExit(Script& script)
{
    EXPECT_TRUE(RunScript(script)) << "failed at: " << script.failedStep;
    EXPECT_EQ(TheApp().ExitInstance(), 0);
}

// Children of this process that have ended and wait to be reaped.
int ZombieChildren()
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec))
    {
        const std::string name = e.path().filename().string();
        // Only entries with all-digit names are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and the read (the read then fails with ESRCH).
        const int fd = ::open((e.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[512];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (got <= 0)
            continue;
        const std::string stat(buf, size_t(got));
        // The command name in parentheses may hold spaces or ')', so fields are read after the
        // last ')'. For example, "12 (a b) Z 40 ..." gives state Z and ppid 40.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (state == "Z" && ppid == long(::getpid()))
            ++n;
    }
    return n;
}
} // namespace journey
