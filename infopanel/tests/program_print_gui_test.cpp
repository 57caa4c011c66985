// Printing from the running program on the demo city: the preview opens from
// the info panel's print command with the firms of the shown list and the
// map, its two check boxes lay the job out anew, the job printed to PDF puts
// the map's pixels and the firm lines where the layout put them, and closing
// the main frame during the preview ends the preview only.
//
// The test program lives in its own program folder (build/printing) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/FrameRules.h"
#include "app/MainFrame.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "infopanel/PageOutput.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "infopanel/PrintCollect.h"
#include "platform/ui/print.h"
#include "view/ChildView.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/timer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string ExeDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    std::string p(buf, size_t(n));
    return p.substr(0, p.rfind('/'));
}

void Link(const std::string& target, const std::string& link)
{
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// The second line of the demo city's list file: another town's map of the same set.
std::string SecondTown(const std::string& data)
{
    std::ifstream list(data + "/krasnobor.lst");
    std::string word;
    while (list >> word)
        if (word != "krasnobor")
            return word;
    return std::string();
}

// Program folder: every piece of the real one linked beside the test program,
// and a data folder of links plus the test's own datasets.
void MakeProgramFolder(const std::string& dir, std::string& secondId)
{
    const std::string bin = Env("TARVIX_BIN_DIR");
    ASSERT_FALSE(bin.empty());
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin)))
    {
        if (name == "data" || name == "Data" || name == "log.txt" || name == "info_panel.html")
            continue;
        Link(bin + "/" + name, dir + "/" + name);
    }
    const std::string data = dir + "/data";
    paths::EmptyDirectory(paths::FromOs(data));
    ::mkdir(data.c_str(), 0755);
    for (const std::string& name : paths::ListDirectory(paths::FromOs(bin + "/data")))
        Link(bin + "/data/" + name, data + "/" + name);
    Link("data", dir + "/Data");
    secondId = SecondTown(data);
    ASSERT_FALSE(secondId.empty());
    Link(bin + "/data/krasnobor.db3", data + "/" + secondId + ".db3");
    // A map set whose list names a map that does not exist.
    Link(bin + "/data/krasnobor.db3", data + "/broken.db3");
    std::string header("\x02\0\0\0", 4);
    const std::string list = "broken.lst";
    const uint32_t len = uint32_t(list.size());
    header.append(reinterpret_cast<const char*>(&len), 4);
    header += list;
    ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(data + "/broken.map"), header));
    ASSERT_TRUE(paths::WriteFileAtomic(paths::FromOs(data + "/broken.lst"), "nosuchmap\r\n"));
}

// Pixels of a picture that differ from its most frequent colour.
int NonBackgroundPixels(const CBitmap& bmp)
{
    const SIZE s = bmp.GetSize();
    std::map<COLORREF, int> counts;
    for (int y = 0; y < s.cy; y += 2)
        for (int x = 0; x < s.cx; x += 2)
            ++counts[bmp.GetPixel(x, y)];
    int most = 0, total = 0;
    for (auto& [c, n] : counts)
    {
        most = std::max(most, n);
        total += n;
    }
    return total - most;
}

// Steps run one after another from a GUI timer, inside whatever modal loop
// the program runs; a step returns true when it is done.
class Script : public wxTimer
{
public:
    struct Step
    {
        const char* name;
        std::function<bool()> run;
        int timeoutMs = 60000;
    };
    std::vector<Step> steps;
    size_t index = 0;
    Clock::time_point started = Clock::now();
    std::string failedStep;
    std::function<void()> onTimeout;

    bool Done() const { return index >= steps.size(); }
    void Notify() override
    {
        // Page calls wait for the web view by running the main loop, where
        // this timer fires again: a step runs once at a time.
        if (running)
            return;
        running = true;
        Run();
        running = false;
    }
    bool running = false;
    void Run()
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
};

// Waits a while inside the script.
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

void Screenshot(const std::string& name)
{
    const std::string out = Env("TARVIX_TEST_OUTPUT");
    if (out.empty())
        return;
    const std::string cmd = "import -window root '" + out + "/" + name + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
} // namespace

namespace
{
constexpr int kDpi = 600, kPngDpi = 60;

std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

dom::DocumentPtr Document(CHTMLControlTarvix& control)
{
    com::ComPtr<IDispatch> d = control.get_Document();
    return dom::AsDocument(d.Get());
}

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r"))
    {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

int PdfPages(const std::string& pdf)
{
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

wxImage PdfPage(const std::string& pdf, int page)
{
    const std::string prefix = pdf + "-" + std::to_string(page);
    Shell("pdftoppm -r " + std::to_string(kPngDpi) + " -f " + std::to_string(page) + " -l " +
          std::to_string(page) + " -singlefile -png '" + pdf + "' '" + prefix + "'");
    wxImage img;
    img.LoadFile(prefix + ".png", wxBITMAP_TYPE_PNG);
    return img;
}

int P(int device)
{
    return int(double(device) * kPngDpi / kDpi);
}

bool Ink(const wxImage& img, int x, int y)
{
    return img.GetRed(x, y) < 200 || img.GetGreen(x, y) < 200 || img.GetBlue(x, y) < 200;
}

int InkIn(const wxImage& img, const infopanel::PrintBox& b)
{
    int n = 0;
    for (int y = std::max(0, P(b.y)); y < std::min(img.GetHeight(), P(b.y + b.height)); ++y)
        for (int x = std::max(0, P(b.x)); x < std::min(img.GetWidth(), P(b.x + b.width)); ++x)
            n += Ink(img, x, y);
    return n;
}

int InkOutside(const wxImage& img, const infopanel::PrintPagePlan& plan)
{
    std::vector<infopanel::PrintBox> boxes = {plan.logo, plan.title, plan.dates, plan.map, plan.footer};
    for (const auto& line : plan.lines)
        boxes.push_back(line.second);
    int n = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
        {
            if (!Ink(img, x, y))
                continue;
            bool inside = false;
            for (const infopanel::PrintBox& b : boxes)
                inside = inside || (b.width > 0 && x >= P(b.x) - 1 && x <= P(b.x + b.width) + 1 &&
                                    y >= P(b.y) - 1 && y <= P(b.y + b.height) + 1);
            n += !inside;
        }
    return n;
}

// Mean colour of the cells of a grid laid over a picture.
constexpr int kCells = 4;
struct Cells
{
    double r[kCells][kCells] = {}, g[kCells][kCells] = {}, b[kCells][kCells] = {};
};

template <class Pixel> Cells Average(int width, int height, Pixel pixel)
{
    Cells c;
    for (int cy = 0; cy < kCells; ++cy)
        for (int cx = 0; cx < kCells; ++cx)
        {
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = cy * height / kCells; y < (cy + 1) * height / kCells; ++y)
                for (int x = cx * width / kCells; x < (cx + 1) * width / kCells; ++x)
                {
                    const COLORREF p = pixel(x, y);
                    r += GetRValue(p);
                    g += GetGValue(p);
                    b += GetBValue(p);
                    ++n;
                }
            if (n)
            {
                c.r[cy][cx] = r / n;
                c.g[cy][cx] = g / n;
                c.b[cy][cx] = b / n;
            }
        }
    return c;
}

// Prints the view's job and keeps each page's plan and, on page 1, the map
// picture's cells.
struct Recorder : ui::IPrintView
{
    explicit Recorder(CChildView& v) : view(v) {}
    BOOL OnPreparePrinting(CPrintInfo& info) override { return view.m_printBridge.OnPreparePrinting(info); }
    void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) override
    {
        view.m_printBridge.OnBeginPrinting(dc, info);
        if (CBitmap* map = view.m_mapView.m_hMapBitmap)
        {
            const SIZE s = map->GetSize();
            mapSize = s;
            mapInk = NonBackgroundPixels(*map);
            mapCells = Average(s.cx, s.cy, [map](int x, int y) { return map->GetPixel(x, y); });
        }
    }
    void OnPrint(CPrintDC& dc, CPrintInfo& info) override
    {
        plans[int(info.m_nCurPage)] = view.m_printState.Plan(dc, int(info.m_nCurPage), view.PrintJobInputs());
        view.m_printBridge.OnPrint(dc, info);
    }
    void OnEndPrinting(CPrintInfo& info) override { view.m_printBridge.OnEndPrinting(info); }
    void OnEndPrintPreview() override {}
    CChildView& view;
    std::map<int, infopanel::PrintPagePlan> plans;
    SIZE mapSize{0, 0};
    int mapInk = 0;
    Cells mapCells;
};

wxCheckBox* FindCheckBox(wxWindow* root, const wxString& label)
{
    for (wxWindow* child : root->GetChildren())
    {
        if (auto* box = dynamic_cast<wxCheckBox*>(child); box && box->GetLabel() == label)
            return box;
        if (wxCheckBox* found = FindCheckBox(child, label))
            return found;
    }
    return nullptr;
}

void Toggle(wxCheckBox* box)
{
    box->SetValue(!box->GetValue());
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(box->GetValue());
    box->GetEventHandler()->ProcessEvent(e);
}
} // namespace

TEST(ProgramPrint, PreviewOptionsPdfAndClosingTheFrameDuringPreview)
{
    const std::string dir = ExeDir();
    std::string secondId;
    MakeProgramFolder(dir, secondId);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_TRUE(ui::InitGui());
    ASSERT_TRUE(
        profile::WriteText(profile::kInstalledDatasets, "Красноборск#krasnobor#2010.10.20#krasnobor"));
    std::vector<std::string> messages;
    ui::SetMessageBoxHook(
        [&](const std::string& text, const std::string&, UINT)
        {
            messages.push_back(text);
            return IDOK;
        });
    ui::PrintSettings().SetPaperId(wxPAPER_A4);
    ui::PrintSettings().SetOrientation(wxPORTRAIT);

    Script start;
    start.onTimeout = [&]
    {
        if (CStartDlg* d = CStartDlg::Active())
        {
            d->m_failed = true;
            d->SendMessage(WM_COMMAND, 35018, 0);
        }
    };
    start.steps = {
        {"map loaded", [&] { return CStartDlg::Active() && CStartDlg::Active()->m_loaded; }},
        {"shown", Pause(1000)},
        {"enter",
         [&]
         {
             CStartDlg::Active()->SendMessage(WM_COMMAND, IDOK, 0);
             return true;
         }},
    };
    start.Start(50);
    ASSERT_TRUE(TheApp().InitInstance()) << "failed at: " << start.failedStep;
    start.Stop();
    CMainFrame* frame = TheApp().m_pMainWnd;
    ASSERT_TRUE(frame);
    CChildView* view = frame->m_pView;
    ASSERT_TRUE(view);

    std::vector<FirmCard> firms;
    std::vector<infopanel::ShownCard> shown;
    std::string first;
    int linesOnPage1WithMap = 0;
    Recorder recorder(*view);
    const std::string pdf = Env("TARVIX_TEST_OUTPUT").empty()
                                ? dir + "/program_print.pdf"
                                : Env("TARVIX_TEST_OUTPUT") + "/program_print.pdf";
    bool pdfOk = false;
    Script main;
    main.onTimeout = [&]
    {
        ui::ClosePrintPreview();
        frame->SendMessage(WM_CLOSE);
        frame->SendMessage(WM_CLOSE);
    };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"settle", Pause(1500)},
        {"a rubric's firms",
         [&]
         {
             std::vector<RubricRecord> tree;
             view->m_db.GetRubricTree(tree);
             int rubric = -1;
             std::function<void(const std::vector<RubricRecord>&)> walk =
                 [&](const std::vector<RubricRecord>& list)
             {
                 for (const RubricRecord& r : list)
                 {
                     std::vector<FirmCard> f;
                     view->m_db.GetBranchesByRubric(r.idr, {}, f);
                     if (f.size() > firms.size())
                     {
                         firms = f;
                         rubric = r.idr;
                     }
                     walk(r.children);
                 }
             };
             walk(tree);
             EXPECT_GT(firms.size(), 2u);
             first = "firm_card_" + std::to_string(firms[0].idBranch);
             int count = 0;
             view->m_pageReady = false;
             view->ShowInfoPanelPage(view->BuildRubricFirmsPage(rubric, &count, {}, ""), count, true, true,
                                     false, true);
             return true;
         }},
        {"list shown",
         [&] { return view->m_pageReady.load() && Document(view->m_infoPanel)->getElementById(U(first)); }},
        {"the map over the first firm",
         [&]
         {
             FirmCard card;
             EXPECT_TRUE(view->m_db.GetBranchInfo(firms[0].idBranch, card, ""));
             if (!card.offices.empty())
                 view->m_mapView.CenterOnObject(card.offices[0].guid);
             return true;
         }},
        {"map drawn", Pause(2500)},
        {"rubric catalogue open",
         [&]
         {
             view->ShowRubricsDialog();
             return frame->m_pRubricsDlg && frame->m_pRubricsDlg->IsWindowVisible();
         }},
        {"print command of the caption strip",
         [&]
         {
             // Each firm once: its hidden expanded (or collapsed) form is not a shown card.
             shown = infopanel::CollectShownCards(Document(view->m_infoPanel).Get());
             std::set<int32_t> ids;
             for (const infopanel::ShownCard& c : shown)
                 ids.insert(c.firmId);
             EXPECT_EQ(ids.size(), shown.size());
             EXPECT_EQ(int(shown.size()),
                       std::min<int>(int(firms.size()), view->m_pSettings->m_infoPanelItemsOnPage));
             view->SendMessage(WM_COMMAND, 35011, 0);
             return true;
         }},
        {"preview open", [&] { return ui::IsPrintPreviewOpen(); }},
        {"paint", Pause(1500)},
        {"preview with firms and map",
         [&]
         {
             Screenshot("program_print_preview.png");
             EXPECT_TRUE(frame->m_previewActive);
             EXPECT_FALSE(frame->m_pRubricsDlg->IsWindowVisible()) << "pop-ups hide during the preview";
             EXPECT_TRUE(view->m_printFirms);
             EXPECT_TRUE(view->m_printMap);
             // The lines of the shown cards, in page order.
             EXPECT_EQ(shown.front().firmId, firms[0].idBranch);
             std::vector<infopanel::PrintLine> expected;
             for (const infopanel::ShownCard& c : shown)
             {
                 FirmCard card;
                 EXPECT_TRUE(view->m_db.GetBranchInfo(c.firmId, card, c.addressFilter));
                 infopanel::AppendFirmPrintLines(card, expected);
             }
             EXPECT_GE(view->m_printState.lines.size(), expected.size());
             EXPECT_EQ(view->m_printState.lines.front().text, firms[0].name);
             EXPECT_EQ(ui::PrintPreviewPageCount(), view->m_printState.pageCount);
             EXPECT_GT(view->m_printState.geometry.mapHeight, 0);
             linesOnPage1WithMap = view->m_printState.pages.at(1).second;
             wxCheckBox* map = FindCheckBox(ui::PrintPreviewFrame(), ui::Wx("Карта"));
             wxCheckBox* firmsBox = FindCheckBox(ui::PrintPreviewFrame(), ui::Wx("Организации"));
             EXPECT_TRUE(map && map->GetValue());
             EXPECT_TRUE(firmsBox && firmsBox->GetValue());
             if (map)
                 Toggle(map);
             return true;
         }},
        {"map off",
         [&]
         {
             EXPECT_FALSE(view->m_printMap);
             EXPECT_EQ(view->m_printState.geometry.mapHeight > 0, true) << "the picture is still measured";
             EXPECT_GT(view->m_printState.pages.at(1).second, linesOnPage1WithMap)
                 << "page 1 holds more lines without the map";
             EXPECT_EQ(ui::PrintPreviewPageCount(), view->m_printState.pageCount);
             Toggle(FindCheckBox(ui::PrintPreviewFrame(), ui::Wx("Организации")));
             return true;
         }},
        {"both off",
         [&]
         {
             EXPECT_FALSE(view->m_printFirms);
             EXPECT_FALSE(view->m_printState.lines.empty()) << "the lines stay for the next start";
             Toggle(FindCheckBox(ui::PrintPreviewFrame(), ui::Wx("Карта")));
             return true;
         }},
        {"paint", Pause(1200)},
        {"map alone",
         [&]
         {
             Screenshot("program_print_map_alone.png");
             const infopanel::PrintGeometry& g = view->m_printState.geometry;
             EXPECT_TRUE(view->m_printMap);
             EXPECT_EQ(ui::PrintPreviewPageCount(), 1);
             EXPECT_EQ(g.mapTurned, g.pictureLandscape != g.paperLandscape);
             // Both back on, then the job as the preview shows it goes into a PDF file.
             Toggle(FindCheckBox(ui::PrintPreviewFrame(), ui::Wx("Организации")));
             EXPECT_TRUE(view->m_printFirms);
             pdfOk = ui::PrintToPdf(recorder, pdf, kDpi);
             return true;
         }},
        {"close the frame during the preview",
         [&]
         {
             EXPECT_TRUE(pdfOk);
             frame->SendMessage(WM_CLOSE);
             return true;
         }},
        {"preview ended, program running",
         [&]
         {
             EXPECT_TRUE(::IsWindow(frame->GetSafeHwnd()));
             EXPECT_FALSE(ui::IsPrintPreviewOpen());
             EXPECT_FALSE(frame->m_previewActive);
             EXPECT_TRUE(view->m_printState.lines.empty());
             return true;
         }},
        {"pop-ups back", [&] { return frame->m_pRubricsDlg->IsWindowVisible(); }},
        {"list preview from the info panel's menu collects anew",
         [&]
         {
             view->StartPrintPreview(true, false);
             EXPECT_TRUE(ui::IsPrintPreviewOpen());
             EXPECT_FALSE(view->m_printState.lines.empty());
             EXPECT_FALSE(view->m_printMap);
             ui::ClosePrintPreview();
             EXPECT_FALSE(frame->m_previewActive);
             return true;
         }},
        {"paint", Pause(500)},
        {"close",
         [&]
         {
             EXPECT_TRUE(messages.empty());
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    main.Start(50);
    TheApp().Run();
    main.Stop();
    EXPECT_TRUE(main.Done()) << "failed at: " << main.failedStep;
    EXPECT_EQ(TheApp().ExitInstance(), 0);

    // The printed job: pages as the layout counted them, every inked pixel
    // inside a piece of the layout, text in every line box that has text, and
    // the map picture upright in its box on page 1.
    ASSERT_TRUE(pdfOk);
    const int pages = int(recorder.plans.size());
    ASSERT_GE(pages, 1);
    ASSERT_EQ(PdfPages(pdf), pages);
    ASSERT_GT(recorder.mapInk, 100) << "the map picture shows the city";
    for (int page = 1; page <= pages; ++page)
    {
        const wxImage img = PdfPage(pdf, page);
        ASSERT_TRUE(img.IsOk()) << page;
        const infopanel::PrintPagePlan& plan = recorder.plans[page];
        EXPECT_EQ(InkOutside(img, plan), 0) << "page " << page;
        EXPECT_GT(InkIn(img, plan.title), 50);
        EXPECT_GT(InkIn(img, plan.footer), 10);
        int inkedLines = 0;
        for (const auto& line : plan.lines)
            inkedLines += InkIn(img, line.second) > 0;
        EXPECT_GT(inkedLines, int(plan.lines.size()) / 2) << "page " << page;
        if (page != 1)
            continue;
        ASSERT_GT(plan.map.width, 0);
        EXPECT_FALSE(plan.mapTurned);
        const int x0 = P(plan.map.x), y0 = P(plan.map.y);
        const Cells printed = Average(P(plan.map.width), P(plan.map.height),
                                      [&](int x, int y) {
                                          return RGB(img.GetRed(x0 + x, y0 + y), img.GetGreen(x0 + x, y0 + y),
                                                     img.GetBlue(x0 + x, y0 + y));
                                      });
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx)
            {
                EXPECT_NEAR(printed.r[cy][cx], recorder.mapCells.r[cy][cx], 25) << cx << "," << cy;
                EXPECT_NEAR(printed.g[cy][cx], recorder.mapCells.g[cy][cx], 25) << cx << "," << cy;
                EXPECT_NEAR(printed.b[cy][cx], recorder.mapCells.b[cy][cx], 25) << cx << "," << cy;
            }
    }
}
