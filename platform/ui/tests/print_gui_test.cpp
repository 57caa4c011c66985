// Printing into PDF files and the preview frame, with a view that draws
// marks at known places.
#include "platform/ui/print.h"
#include "platform/ui/tests/uitest.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/print.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// Command ids sent by the preview's check boxes and set-up button; CommandTarget reacts to each.
constexpr UINT kCmdMorePages = 5001, kCmdTurn = 5002, kCmdSetup = 5003;

struct Rgb
{
    int r, g, b;
};

// Colour classes with wide thresholds, each accepting a range of values rather than one exact
// colour.
bool Dark(Rgb c)
{
    return c.r < 80 && c.g < 80 && c.b < 80;
}
bool Red(Rgb c)
{
    return c.r > 170 && c.g < 90 && c.b < 90;
}
bool Green(Rgb c)
{
    return c.g > 150 && c.r < 90 && c.b < 90;
}
bool Blue(Rgb c)
{
    return c.b > 170 && c.r < 90 && c.g < 90;
}
bool White(Rgb c)
{
    return c.r > 235 && c.g > 235 && c.b > 235;
}

// Samples a point given in inches by scaling with the rendering dpi; (1.5, 2.5) at 50 dpi reads
// pixel (75, 125). Outside the image it returns -1 in each channel, which White, Red, Green and
// Blue all reject.
Rgb At(const wxImage& img, double xIn, double yIn, double dpi)
{
    const int x = int(xIn * dpi), y = int(yIn * dpi);
    if (x < 0 || y < 0 || x >= img.GetWidth() || y >= img.GetHeight())
        return {-1, -1, -1};
    return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}

// Draws on page p a black inch square at (1 in, p in); on page 1 the picture
// (top half red with a green top left corner, bottom half blue) into a 2 in square at (3 in, 1 in); a line
// of text at (1 in, 6 in) on every page.
class MarkView : public ui::IPrintView
{
public:
    MarkView()
    {
        wxImage img(40, 20);
        // The 40 x 20 picture: rows 0 to 9 red (220) except their first 10 columns, which are
        // green (200); rows 10 to 19 blue (220).
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                img.SetRGB(x, y, y < 10 && x >= 10 ? 220 : 0, y < 10 && x < 10 ? 200 : 0, y < 10 ? 0 : 220);
        picture.FromImage(img);
    }
    BOOL OnPreparePrinting(CPrintInfo& info) override
    {
        ++prepared;
        seen = info;
        // info is copied before refusing, so the device values stay visible even when failPrepare
        // stops the job.
        return !failPrepare;
    }
    void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) override
    {
        ++begun;
        seen = info;
        info.SetMaxPage(UINT(pages));
        font.DeleteObject();
        // A negative height asks for a character height of a quarter of the vertical dpi, 150
        // units at 600 dpi.
        font.CreateFont(-info.logPixelsY / 4, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
        dc.SelectObject(&font);
        const SIZE ext = dc.GetTextExtent("abc");
        // FittingChars gets the exact width of "abc", where the tests expect 3, and zero width,
        // where they expect 0.
        fitAbc = dc.FittingChars("abcdef", ext.cx);
        fitNone = dc.FittingChars("abcdef", 0);
    }
    void OnPrint(CPrintDC& dc, CPrintInfo& info) override
    {
        const int in = info.logPixelsY;
        const int page = int(info.m_nCurPage);
        printed.push_back(page);
        // The square's top edge sits page inches down, so each page is told apart by where its
        // black square lies.
        dc.FillSolidRect(in, in * page, in, in, 0);
        if (page == 1)
            dc.DrawPicture(picture, ui::MakeRect(3 * in, in, 5 * in, 3 * in), turned);
        dc.SelectObject(&font);
        dc.SetTextColor(0);
        RECT rc = ui::MakeRect(in, 6 * in, 4 * in, 6 * in + in / 2);
        dc.DrawText("Проверка печати", &rc, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    void OnEndPrinting(CPrintInfo&) override { ++ended; }
    void OnEndPrintPreview() override { ++previewEnded; }

    int pages = 3;
    bool turned = false;
    bool failPrepare = false;
    int prepared = 0, begun = 0, ended = 0, previewEnded = 0;
    int fitAbc = -1, fitNone = -1;
    std::vector<int> printed;
    CPrintInfo seen;
    CBitmap picture;
    CFont font;
};

// Receives the preview's commands and acts as the program's frame does.
class CommandTarget : public CWnd
{
public:
    // A message-only window receives WM_COMMAND without showing anything.
    explicit CommandTarget(MarkView& v) : view(v) { CreateMessageOnly(); }
    std::vector<UINT> commands;
    MarkView& view;

protected:
    // Every command is recorded, and after any command, known or not, the preview is restarted so
    // the view lays the job out again with its new state.
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override
    {
        if (msg == WM_COMMAND)
        {
            commands.push_back(UINT(LOWORD(wp)));
            if (LOWORD(wp) == kCmdMorePages)
                view.pages = view.pages == 3 ? 5 : 3;
            if (LOWORD(wp) == kCmdTurn)
                view.turned = !view.turned;
            if (LOWORD(wp) == kCmdSetup)
                ui::ShowPageSetupDialog(nullptr);
            ui::RestartPrintPreview();
            return 0;
        }
        return CWnd::WindowProc(msg, wp, lp);
    }
};

using uitest::FindCheckBox;
using uitest::PdfPage;
using uitest::PdfPages;
using uitest::Shell;
using uitest::Toggle;

// The check callbacks capture view by reference, so the view must outlive the preview that calls
// them.
ui::PreviewSetup PreviewOptions(CommandTarget& target, MarkView& view)
{
    ui::PreviewSetup s;
    s.title = "Просмотр";
    s.commandTarget = target.GetSafeHwnd();
    s.setupCommand = kCmdSetup;
    s.setupText = "Параметры печати";
    s.checks = {{kCmdMorePages, "Страницы", [&view] { return view.pages == 5; }},
                {kCmdTurn, "Поворот", [&view] { return view.turned; }}};
    return s;
}

class Print : public ::testing::Test
{
protected:
    // Print settings are shared between tests and one test turns the paper landscape, so each test
    // starts from A4 portrait.
    void SetUp() override
    {
        uitest::Start();
        ui::PrintSettings().SetPaperId(wxPAPER_A4);
        ui::PrintSettings().SetOrientation(wxPORTRAIT);
    }
    // Clearing the hook and closing the preview keeps a failed test from leaving either for the
    // next one.
    void TearDown() override
    {
        ui::SetPageSetupHook(nullptr);
        ui::ClosePrintPreview();
    }
};
} // namespace

TEST_F(Print, PdfPagesCarryTheMarksWhereTheViewDrewThem)
{
    for (bool turned : {false, true})
    {
        MarkView view;
        view.turned = turned;
        const std::string pdf = uitest::OutputPath(turned ? "print_turned.pdf" : "print_upright.pdf");
        // The resolution asked for here is what logPixelsY reports below.
        ASSERT_TRUE(ui::PrintToPdf(view, pdf, 600));
        EXPECT_EQ(view.prepared, 1);
        EXPECT_EQ(view.begun, 1);
        EXPECT_EQ(view.ended, 1);
        EXPECT_EQ(view.printed, (std::vector<int>{1, 2, 3}));
        // A4 at 600 dpi.
        EXPECT_EQ(view.seen.horzRes, 4961);
        // 210 mm and 297 mm at 600 dpi round to 4961 and 7016 pixels; paperWidth is in tenths of a
        // millimetre.
        EXPECT_EQ(view.seen.vertRes, 7016);
        EXPECT_EQ(view.seen.paperWidth, 2100);
        EXPECT_EQ(view.seen.logPixelsY, 600);
        EXPECT_EQ(view.fitAbc, 3);
        EXPECT_EQ(view.fitNone, 0);
        ASSERT_EQ(PdfPages(pdf), 3);
        const int dpi = 50;
        for (int page = 1; page <= 3; ++page)
        {
            const wxImage img = PdfPage(pdf, page, dpi);
            ASSERT_TRUE(img.IsOk()) << page;
            EXPECT_NEAR(img.GetWidth(), 8.27 * dpi, 2);
            for (int other = 1; other <= 3; ++other)
            {
                // Each page must show only its own square, sampled at that square's centre, (1.5
                // in, other + 0.5 in).
                const Rgb c = At(img, 1.5, other + 0.5, dpi);
                EXPECT_EQ(Dark(c), other == page) << "page " << page << " square " << other;
            }
            // Counts non-white samples on a 0.02-inch grid inside the 6 to 6.5 inch text band,
            // about 100 by 20 points; more than 20 marked points means text was drawn.
            int inked = 0;
            for (double x = 1.0; x < 3.0; x += 0.02)
                for (double y = 6.05; y < 6.45; y += 0.02)
                    inked += !White(At(img, x, y, dpi));
            EXPECT_GT(inked, 20) << "text on page " << page;
        }
        // The picture: upright, red over blue; turned, its top edge runs up
        // the left side, so red is left of blue.
        const wxImage p1 = PdfPage(pdf, 1, dpi);
        const Rgb topLeft = At(p1, 3.5, 1.5, dpi), topRight = At(p1, 4.5, 1.5, dpi);
        const Rgb bottomLeft = At(p1, 3.5, 2.2, dpi), bottomRight = At(p1, 4.5, 2.5, dpi);
        EXPECT_TRUE(Red(topLeft));
        EXPECT_EQ(Red(topRight), !turned);
        EXPECT_EQ(Blue(topRight), turned);
        EXPECT_EQ(Red(bottomLeft), turned);
        EXPECT_TRUE(Blue(bottomRight));
        // The picture's top left corner: the box's top left upright, its bottom left turned.
        EXPECT_EQ(Green(At(p1, 3.2, 1.5, dpi)), !turned);
        EXPECT_EQ(Green(At(p1, 3.5, 2.85, dpi)), turned);
        EXPECT_TRUE(White(At(p1, 3.5, 3.2, dpi))) << "nothing below the picture's box";
    }
}

TEST_F(Print, PdfIntoAFolderThatDoesNotExistFails)
{
    MarkView view;
    // An output path that cannot be created makes the whole job fail.
    EXPECT_FALSE(ui::PrintToPdf(view, "/nonexistent-folder/x/out.pdf"));
    MarkView refusing;
    refusing.failPrepare = true;
    const std::string pdf = uitest::OutputPath("refused.pdf");
    // A view that refuses in OnPreparePrinting fails the job before OnBeginPrinting runs.
    EXPECT_FALSE(ui::PrintToPdf(refusing, pdf));
    EXPECT_EQ(refusing.begun, 0);
}

TEST_F(Print, PreviewShowsPagesAndItsControlsRestartTheJob)
{
    MarkView view;
    CommandTarget target(view);
    ASSERT_TRUE(ui::StartPrintPreview(view, nullptr, PreviewOptions(target, view)));
    ASSERT_TRUE(ui::IsPrintPreviewOpen());
    wxFrame* frame = ui::PrintPreviewFrame();
    ASSERT_NE(frame, nullptr);
    ui::RunFor(300);
    EXPECT_EQ(ui::PrintPreviewPageCount(), 3);
    EXPECT_TRUE(view.seen.m_bPreview);
    EXPECT_EQ(view.seen.logPixelsY, 600);

    // The rendered page carries the square of page 1 and the upright picture.
    CBitmap page;
    // 827 pixels across an 8.27-inch page is 100 pixels per inch, which is why px multiplies
    // inches by 100.
    ASSERT_TRUE(ui::RenderPreviewPage(1, 827, page));
    auto px = [&](double x, double y)
    {
        const COLORREF c = page.GetPixel(int(x * 100), int(y * 100));
        return Rgb{int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))};
    };
    EXPECT_TRUE(Dark(px(1.5, 1.5)));
    EXPECT_TRUE(White(px(1.5, 2.5)));
    EXPECT_TRUE(Blue(px(4.5, 2.5)));

    wxCheckBox* pages = FindCheckBox(frame, ui::Wx("Страницы"));
    wxCheckBox* turn = FindCheckBox(frame, ui::Wx("Поворот"));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(turn, nullptr);
    EXPECT_FALSE(pages->GetValue());
    const std::string shot = uitest::OutputPath("print_preview.png");
    // Saves a screenshot of the whole screen beside the test outputs; nothing checks it.
    Shell("import -window root '" + shot + "'");

    const int preparedBefore = view.prepared;
    Toggle(pages);
    ui::RunFor(100);
    EXPECT_EQ(target.commands, (std::vector<UINT>{kCmdMorePages}));
    // Toggling the check sends kCmdMorePages to the target, which switches the view to five pages
    // and restarts, so the job is prepared once more and the page count follows.
    EXPECT_EQ(view.prepared, preparedBefore + 1) << "the job was laid out anew";
    EXPECT_EQ(ui::PrintPreviewPageCount(), 5);
    EXPECT_TRUE(pages->GetValue());

    Toggle(turn);
    ui::RunFor(100);
    ASSERT_TRUE(ui::RenderPreviewPage(1, 827, page));
    EXPECT_TRUE(Red(px(3.5, 2.2))) << "the picture is turned after the restart";

    // Page set-up: landscape paper comes to the job.
    ui::SetPageSetupHook(
        [](wxPrintData& s)
        {
            s.SetOrientation(wxLANDSCAPE);
            return true;
        });
    wxButton* setup = nullptr;
    // A std::function lets the lambda call itself on each child, searching the whole window tree
    // for the button by label.
    std::function<void(wxWindow*)> find = [&](wxWindow* w)
    {
        for (wxWindow* c : w->GetChildren())
        {
            if (auto* b = dynamic_cast<wxButton*>(c); b && b->GetLabel() == ui::Wx("Параметры печати"))
                setup = b;
            find(c);
        }
    };
    find(frame);
    ASSERT_NE(setup, nullptr);
    // The button event goes straight to the button's own handler, as a click would send it.
    wxCommandEvent click(wxEVT_BUTTON, setup->GetId());
    click.SetEventObject(setup);
    setup->GetEventHandler()->ProcessEvent(click);
    ui::RunFor(100);
    // After the set-up round trip the hook's landscape orientation reaches the restarted job:
    // width now exceeds height and the paper is 297 mm wide.
    EXPECT_GT(view.seen.horzRes, view.seen.vertRes);
    EXPECT_EQ(view.seen.paperWidth, 2970);

    const int endedBefore = view.ended;
    ui::ClosePrintPreview();
    ui::RunFor(100);
    EXPECT_FALSE(ui::IsPrintPreviewOpen());
    // Closing ends the preview once and the print job once more.
    EXPECT_EQ(view.previewEnded, 1);
    EXPECT_EQ(view.ended, endedBefore + 1);
}

TEST_F(Print, PreviewThatCannotStartLeavesNothingOpen)
{
    MarkView view;
    view.failPrepare = true;
    CommandTarget target(view);
    // When preparing fails, no preview is left open and neither OnBeginPrinting nor
    // OnEndPrintPreview runs.
    EXPECT_FALSE(ui::StartPrintPreview(view, nullptr, PreviewOptions(target, view)));
    ui::RunFor(50);
    EXPECT_FALSE(ui::IsPrintPreviewOpen());
    EXPECT_EQ(view.previewEnded, 0);
    EXPECT_EQ(view.begun, 0);
}

TEST_F(Print, AViewGoingAwayClosesItsPreviewWithoutBeingCalled)
{
    auto view = std::make_unique<MarkView>();
    CommandTarget target(*view);
    ASSERT_TRUE(ui::StartPrintPreview(*view, nullptr, PreviewOptions(target, *view)));
    ui::RunFor(100);
    const int ended = view->ended;
    // Forgetting the view closes its preview at once without calling the view's end hooks.
    ui::ForgetPrintView(*view);
    EXPECT_FALSE(ui::IsPrintPreviewOpen());
    EXPECT_EQ(view->previewEnded, 0);
    EXPECT_EQ(view->ended, ended);
    // The view is destroyed and the loop run again, so no preview work still queued may reach it
    // afterward.
    view.reset();
    ui::RunFor(100);
}
