// Printing from the running program on the demo city: the preview opens from
// the info panel's print command with the firms of the shown list and the
// map, its two check boxes lay the job out anew, the job printed to PDF puts
// the map's pixels and the firm lines where the layout put them, closing
// the main frame during the preview ends the preview only, the windows hidden
// for a preview come back as they were, and the card window's print command
// prints the cards of that window.
//
// The test program lives in its own program folder (build/printing) that
// links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/ChildFrame.h"
#include "app/FirmCardDlg.h"
#include "app/FrameRules.h"
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "core/Helpers.h"
#include "platform/base/registry.h"
#include "platform/ui/controls.h"
#include "infopanel/PageOutput.h"
#include "platform/base/cp1251.h"
#include "platform/dom/dom.h"
#include "infopanel/PrintCollect.h"
#include "infopanel/tests/PrintInk.h"
#include "platform/ui/print.h"
#include "platform/ui/tests/uitest.h"
#include "view/ChildView.h"
#include "app/tests/JourneyKit.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/print.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using journey::Doc;
using journey::Env;
using journey::NonBackgroundPixels;
using journey::Pause;
using journey::Screenshot;
using printink::InkIn;
using printink::InkOutside;
using printink::kDpi;
using printink::P;
using printink::PdfPage;

// Drives the running program on the demo city through its print preview and print-to-PDF, then
// checks the PDFs. `Recorder` stands in as the print view: it forwards each callback to the view's
// print bridge, keeps the page plan that the view's print state computes for each page in
// `OnPrint`, and, in `OnBeginPrinting`, the map bitmap's size, ink count and mean colours over a
// 4×4 grid from `Average`. The steps share the firm list, the shown cards, output paths and flags.
// After `RunAndExit` every page's ink must lie inside its recorded plan, page 1's printed map
// cells must match the bitmap's within 25 per channel, and `PdfLines` must find the card window's
// firm names but none of the panel's other firms. Toolkit assertions are collected and must be
// none.
std::u16string U(const std::string& s)
{
    return cp1251::ToUtf16(s);
}

using uitest::Shell;

// The words of the lines in order, whatever their wrapping.
std::vector<std::string> Words(const std::vector<infopanel::PrintLine>& lines)
{
    // Stream extraction splits at any white space, so where the lines broke does not matter: "Red
    // Cafe" + "Main St" and "Red" + "Cafe Main St" give the same four words.
    std::vector<std::string> words;
    for (const infopanel::PrintLine& line : lines)
    {
        std::istringstream in(line.text);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    return words;
}

// The lines of the PDF's text (UTF-8), each with its runs of white space made one space.
std::set<std::string> PdfLines(const std::string& pdf)
{
    // Runs pdftotext with "-" as the output, so the text comes back on standard output.
    std::istringstream in(Shell("pdftotext -enc UTF-8 '" + pdf + "' -"));
    std::set<std::string> lines;
    // Blank lines are dropped; as a set, the result keeps neither order nor repeats, and is only
    // for testing whether a whole line is present.
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string joined;
        for (std::string w; words >> w;)
            joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty())
            lines.insert(joined);
    }
    return lines;
}

using uitest::FindCheckBox;
using uitest::PdfPages;
using uitest::Toggle;

// Mean colour of the cells of a grid laid over a picture.
constexpr int kCells = 4;
struct Cells
{
    // Zeroed, so a cell with no pixels stays black; indexes are [row][column].
    double r[kCells][kCells] = {}, g[kCells][kCells] = {}, b[kCells][kCells] = {};
};

// Cell bounds come from integer division: width 10 splits into x 0–1, 2–4, 5–6 and 7–9, so cells
// may differ by a pixel; a picture narrower than four pixels leaves some cells empty.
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
                    // `pixel` is any callable from (x, y) to a COLORREF, so the bitmap and a PDF
                    // page go through the same averaging.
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
    // Keeps a reference to the view, which must outlive the recorder.
    explicit Recorder(CChildView& v) : view(v) {}
    BOOL OnPreparePrinting(CPrintInfo& info) override { return view.m_printBridge.OnPreparePrinting(info); }
    void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) override
    {
        view.m_printBridge.OnBeginPrinting(dc, info);
        // Nothing is recorded when there is no map bitmap; `mapInk` then stays 0, which the check
        // after the run rejects.
        if (CBitmap* map = view.m_mapView.m_hMapBitmap; map && map->Wx())
        {
            // One conversion for the whole picture: a pixel read of the bitmap converts it each time.
            const wxImage img = map->Wx()->ConvertToImage();
            // The size is the bitmap's own, recorded beside the picture's ink and cells.
            mapSize = map->GetSize();
            mapInk = NonBackgroundPixels(img);
            mapCells = Average(img.GetWidth(), img.GetHeight(),
                               [&img](int x, int y)
                               { return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)); });
        }
    }
    void OnPrint(CPrintDC& dc, CPrintInfo& info) override
    {
        // The plan is taken with the same DC, page number and job inputs that the bridge prints
        // with next; the key is the 1-based page, and later code treats the map's size as the page
        // count.
        plans[int(info.m_nCurPage)] = view.m_printState.Plan(dc, int(info.m_nCurPage), view.PrintJobInputs());
        view.m_printBridge.OnPrint(dc, info);
    }
    void OnEndPrinting(CPrintInfo& info) override { view.m_printBridge.OnEndPrinting(info); }
    // Ending a preview needs nothing here, since this recorder only serves print-to-PDF.
    void OnEndPrintPreview() override {}
    CChildView& view;
    std::map<int, infopanel::PrintPagePlan> plans;
    SIZE mapSize{0, 0};
    int mapInk = 0;
    Cells mapCells;
};

// Global, because the assert handler is a lambda without captures that must convert to a plain
// function pointer.
std::vector<std::string> g_toolkitAsserts;
} // namespace

using ProgramPrint = journey::ProgramTest;

TEST_F(ProgramPrint, PreviewOptionsPdfAndClosingTheFrameDuringPreview)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Own));
    // An assertion of the toolkit is a fault of the program.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString&) {
            // Keeps file, line and condition for the failure message after the run.
            g_toolkitAsserts.push_back(file.ToStdString() + ":" + std::to_string(line) + " " +
                                       cond.ToStdString());
        });
    // Paper and orientation are set before the program starts, so the layouts below are for A4
    // portrait.
    ui::PrintSettings().SetPaperId(wxPAPER_A4);
    ui::PrintSettings().SetOrientation(wxPORTRAIT);

    ASSERT_TRUE(StartOnDemoCity());

    std::vector<FirmCard> firms;
    std::vector<infopanel::ShownCard> shown;
    std::string first;
    int linesOnPage1WithMap = 0;
    Recorder recorder(*view);
    // Output goes to the folder in TARVIX_TEST_OUTPUT when it is set, else to the program folder.
    const std::string pdf = Env("TARVIX_TEST_OUTPUT").empty()
                                ? dir + "/program_print.pdf"
                                : Env("TARVIX_TEST_OUTPUT") + "/program_print.pdf";
    bool pdfOk = false;
    // The card window must exist from the start; later steps use it through this pointer.
    CFirmCardDlg* cards = view->m_firmCardWindow.get();
    ASSERT_TRUE(cards);
    std::vector<int32_t> cardIds;
    std::vector<infopanel::ShownCard> cardShown;
    // A second recorder so the card window's plans are not mixed with the panel job's.
    Recorder cardRecorder(*view);
    bool printedFromPreview = false;
    const std::string previewPdf = (Env("TARVIX_TEST_OUTPUT").empty() ? dir : Env("TARVIX_TEST_OUTPUT")) +
                                   "/program_print_from_preview.pdf";
    const std::string cardPdf = Env("TARVIX_TEST_OUTPUT").empty()
                                    ? dir + "/program_print_cards.pdf"
                                    : Env("TARVIX_TEST_OUTPUT") + "/program_print_cards.pdf";
    bool cardPdfOk = false;
    std::set<std::string> cardNames, panelOnlyNames;
    journey::OneStepAtATime main;
    // Closes any preview, then closes the frame twice, since a WM_CLOSE while a preview is open
    // only ends the preview.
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
             // Visits every rubric, each parent before its children, and keeps the one with the
             // most firms; the strict comparison keeps the earlier one on a tie.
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
             // Cleared before the list is shown so the next step waits for it.
             view->m_pageReady = false;
             view->ShowInfoPanelPage(view->BuildRubricFirmsPage(rubric, &count, {}, "").Text(), count, true,
                                     true, false, true);
             return true;
         }},
        {"list shown",
         [&] { return view->m_pageReady.load() && Doc(view->m_infoPanel)->getElementById(U(first)); }},
        {"the map over the first firm",
         [&]
         {
             FirmCard card;
             EXPECT_TRUE(view->m_db.GetBranchInfo(firms[0].idBranch, card, ""));
             // Centres the map on the first firm's first office, if it has one; a fixed pause then
             // gives the map time to draw.
             if (!card.offices.empty())
                 view->m_mapView.CenterOnObject(card.offices[0].guid);
             return true;
         }},
        {"map drawn", Pause(2500)},
        {"rubric catalogue and reviews open",
         [&]
         {
             // The rubric and reviews windows are open and the add-review window hidden, so the
             // preview's hiding and restoring of pop-ups can be checked.
             view->ShowRubricsDialog();
             if (view->m_pReviewsDlg)
                 view->m_pReviewsDlg->ShowWindow(SW_SHOW);
             return frame->m_pRubricsDlg && frame->m_pRubricsDlg->IsWindowVisible() && view->m_pReviewsDlg &&
                    view->m_pReviewsDlg->IsWindowVisible() && view->m_pAddReviewDlg &&
                    !view->m_pAddReviewDlg->IsWindowVisible();
         }},
        {"print command of the caption strip",
         [&]
         {
             // Each firm once: its hidden expanded (or collapsed) form is not a shown card.
             shown = infopanel::CollectShownCards(Doc(view->m_infoPanel).Get());
             // Equal sizes of the id set and the list mean no firm was collected twice.
             std::set<int32_t> ids;
             for (const infopanel::ShownCard& c : shown)
                 ids.insert(c.firmId);
             EXPECT_EQ(ids.size(), shown.size());
             // The shown cards are the first page's: at most the items-per-page setting.
             EXPECT_EQ(int(shown.size()),
                       std::min<int>(int(firms.size()), view->m_pSettings->m_infoPanelItemsOnPage));
             view->SendMessage(WM_COMMAND, 35011, 0);
             return true;
         }},
        {"preview open", [&] { return ui::IsPrintPreviewOpen(); }},
        {"paint", Pause(1500)},
        {"the next page",
         [&]
         {
             // Returns false, to be tried again, while the preview frame or its control bar is not
             // there yet.
             auto* preview = dynamic_cast<wxPreviewFrame*>(ui::PrintPreviewFrame());
             // Going to the next page needs more than one page.
             EXPECT_GT(ui::PrintPreviewPageCount(), 1);
             if (!preview || !preview->GetControlBar())
                 return false;
             preview->GetControlBar()->OnNext();
             return true;
         }},
        {"paint", Pause(800)},
        {"page 2 shown",
         [&]
         {
             Screenshot("program_print_preview_page2.png");
             auto* bar = dynamic_cast<wxPreviewFrame*>(ui::PrintPreviewFrame())->GetControlBar();
             // The preview counts pages from 1; `OnFirst` then goes back to page 1 for the next
             // screenshot.
             EXPECT_EQ(bar->GetPrintPreview()->GetCurrentPage(), 2);
             bar->OnFirst();
             return true;
         }},
        {"paint", Pause(800)},
        {"preview with firms and map",
         [&]
         {
             Screenshot("program_print_preview.png");
             auto* preview = dynamic_cast<wxPreviewFrame*>(ui::PrintPreviewFrame());
             EXPECT_EQ(preview->GetControlBar()->GetPrintPreview()->GetCurrentPage(), 1);
             EXPECT_TRUE(frame->m_previewActive);
             // The pop-ups opened earlier hide while the preview is open.
             EXPECT_FALSE(frame->m_pRubricsDlg->IsWindowVisible()) << "pop-ups hide during the preview";
             EXPECT_FALSE(view->m_pReviewsDlg->IsWindowVisible());
             EXPECT_TRUE(view->m_printFirms);
             EXPECT_TRUE(view->m_printMap);
             // The lines of the shown cards, in page order.
             EXPECT_EQ(shown.front().firmId, firms[0].idBranch);
             // Builds the lines each shown card should give; the print state may hold more, since
             // long lines are wrapped.
             std::vector<infopanel::PrintLine> expected;
             for (const infopanel::ShownCard& c : shown)
             {
                 FirmCard card;
                 EXPECT_TRUE(view->m_db.GetBranchInfo(c.firmId, card, c.addressFilter));
                 infopanel::AppendFirmPrintLines(card, expected);
             }
             EXPECT_GE(view->m_printState.lines.size(), expected.size());
             // The job starts with the first firm's name.
             EXPECT_EQ(view->m_printState.lines.front().text, firms[0].name);
             EXPECT_EQ(ui::PrintPreviewPageCount(), view->m_printState.pageCount);
             EXPECT_GT(view->m_printState.geometry.mapHeight, 0);
             // Keeps page 1's line figure with the map on, for the next step to compare.
             linesOnPage1WithMap = view->m_printState.pages.at(1).second;
             // The two check boxes are found by their labels; toggling the map box should clear
             // `m_printMap`.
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
             // The map's height is still measured with the map off, so switching it back on needs
             // no new measuring.
             EXPECT_EQ(view->m_printState.geometry.mapHeight > 0, true) << "the picture is still measured";
             // Without the map page 1 has room for more lines.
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
             // With both boxes off the collected lines are kept, so switching firms back on does
             // not collect them again.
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
             // The map is turned exactly when the picture's orientation differs from the paper's.
             EXPECT_EQ(g.mapTurned, g.pictureLandscape != g.paperLandscape);
             // Both back on, then the job as the preview shows it goes into a PDF file.
             Toggle(FindCheckBox(ui::PrintPreviewFrame(), ui::Wx("Организации")));
             EXPECT_TRUE(view->m_printFirms);
             // Prints the preview's job into a PDF at `kDpi` through the recorder, which keeps
             // each page's plan for the checks after the run.
             pdfOk = ui::PrintToPdf(recorder, pdf, kDpi);
             return true;
         }},
        {"close the frame during the preview",
         [&]
         {
             EXPECT_TRUE(pdfOk);
             // Closing the frame during the preview must end only the preview.
             frame->SendMessage(WM_CLOSE);
             return true;
         }},
        {"preview ended, program running",
         [&]
         {
             EXPECT_TRUE(::IsWindow(frame->GetSafeHwnd()));
             EXPECT_FALSE(ui::IsPrintPreviewOpen());
             EXPECT_FALSE(frame->m_previewActive);
             // Ending the preview empties the collected lines.
             EXPECT_TRUE(view->m_printState.lines.empty());
             return true;
         }},
        {"pop-ups back as they were",
         [&]
         {
             // Each pop-up returns to the visibility it had before the preview.
             return frame->m_pRubricsDlg->IsWindowVisible() && view->m_pReviewsDlg->IsWindowVisible() &&
                    !view->m_pAddReviewDlg->IsWindowVisible();
         }},
        {"paint", Pause(500)},
        {"windows after the preview",
         [&]
         {
             Screenshot("program_print_after_preview.png");
             return true;
         }},
        {"list preview from the info panel's menu collects anew",
         [&]
         {
             // Starts a list-only preview: firms on, map off, lines collected again after the last
             // preview emptied them.
             view->StartPrintPreview(true, false);
             EXPECT_TRUE(ui::IsPrintPreviewOpen());
             EXPECT_FALSE(view->m_printState.lines.empty());
             EXPECT_FALSE(view->m_printMap);
             ui::ClosePrintPreview();
             EXPECT_FALSE(frame->m_previewActive);
             return true;
         }},
        {"print command opens the preview",
         [&]
         {
             auto* child = dynamic_cast<CChildFrame*>(view->GetParent());
             EXPECT_TRUE(child);
             // Outside a preview the frame's print commands do nothing.
             for (UINT id : {CChildFrame::kPrint, CChildFrame::kPrintDirect, CChildFrame::kPrintPreview})
                 child->SendMessage(WM_COMMAND, id, 0);
             EXPECT_EQ(CChildFrame::CommandState(CChildFrame::kPrintPreview), 0u);
             // The view's print command opens the preview, and the frame's preview command then
             // shows as checked.
             view->SendMessage(WM_COMMAND, CChildFrame::kPrint, 0);
             EXPECT_TRUE(ui::IsPrintPreviewOpen());
             EXPECT_EQ(CChildFrame::CommandState(CChildFrame::kPrintPreview), UINT(MF_CHECKED));
             // In the preview the frame's print command prints it.
             ui::SetPrintDialogHook(
                 [&](ui::IPrintView& v)
                 {
                     printedFromPreview = ui::PrintToPdf(v, previewPdf, 150);
                     return printedFromPreview;
                 });
             // In the preview, the frame's direct-print command prints and ends the preview.
             child->SendMessage(WM_COMMAND, CChildFrame::kPrintDirect, 0);
             return true;
         }},
        {"printed from the preview, which ended",
         [&] { return printedFromPreview && !ui::IsPrintPreviewOpen() && !frame->m_previewActive; }},
        {"preview command closes the preview",
         [&]
         {
             // The hook is cleared so later printing does not go into this PDF.
             ui::SetPrintDialogHook(nullptr);
             EXPECT_TRUE(FileExists(previewPdf));
             view->SendMessage(WM_COMMAND, CChildFrame::kPrint, 0);
             EXPECT_TRUE(ui::IsPrintPreviewOpen());
             // The frame's preview command, sent while a preview is open, closes it.
             dynamic_cast<CChildFrame*>(view->GetParent())
                 ->SendMessage(WM_COMMAND, CChildFrame::kPrintPreview, 0);
             return true;
         }},
        {"preview closed", [&] { return !ui::IsPrintPreviewOpen() && !frame->m_previewActive; }},
        {"paint", Pause(500)},
        // ---- the card window prints its own cards ----
        {"two cards out into the card window",
         [&]
         {
             // Not the panel's first firm: the card window's job must not be the panel's.
             EXPECT_GE(shown.size(), 3u);
             // Returns false, to be tried again, until there are three shown cards; the second and
             // third go to the card window.
             if (!cards || shown.size() < 3)
                 return false;
             cardIds = {shown[1].firmId, shown[2].firmId};
             for (int32_t id : cardIds)
                 view->ShowFirmCardDialog(id);
             return true;
         }},
        {"card page loaded",
         [&]
         {
             dom::DocumentPtr doc = Doc(cards->m_html);
             // Waits for exactly two cards in the visible card window, both in its page.
             return cards->Count() == 2 && cards->IsWindowVisible() && doc &&
                    doc->getElementById(U("firm_card_" + std::to_string(cardIds[0]))) &&
                    doc->getElementById(U("firm_card_" + std::to_string(cardIds[1])));
         }},
        {"paint", Pause(800)},
        {"print button of the card window",
         [&]
         {
             Screenshot("program_print_card_window.png");
             cardShown = infopanel::CollectShownCards(Doc(cards->m_html).Get());
             std::vector<int32_t> ids;
             for (const infopanel::ShownCard& c : cardShown)
                 ids.push_back(c.firmId);
             // The card window's shown cards are the two sent there, each once.
             EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()),
                       std::set<int32_t>(cardIds.begin(), cardIds.end()));
             EXPECT_EQ(ids.size(), 2u);
             // This time the add-review window is open and the reviews window is not.
             view->m_pReviewsDlg->ShowWindow(SW_HIDE);
             view->m_pAddReviewDlg->ShowWindow(SW_SHOW);
             // Clicks the card window's first button at 12,12 inside it.
             uitest::Click(&cards->m_buttons[0], 12, 12);
             return true;
         }},
        {"card preview open", [&] { return ui::IsPrintPreviewOpen(); }},
        {"paint", Pause(1500)},
        {"the preview holds the card window's firms",
         [&]
         {
             Screenshot("program_print_card_preview.png");
             EXPECT_TRUE(view->m_printFirms);
             EXPECT_TRUE(view->m_printMap);
             EXPECT_FALSE(cards->IsWindowVisible()) << "the card window hides during the preview";
             EXPECT_FALSE(view->m_pAddReviewDlg->IsWindowVisible());
             std::vector<infopanel::PrintLine> expected;
             // The lines expected from the card window's two cards, with their names kept for the
             // PDF check.
             for (const infopanel::ShownCard& c : cardShown)
             {
                 FirmCard card;
                 EXPECT_TRUE(view->m_db.GetBranchInfo(c.firmId, card, c.addressFilter));
                 infopanel::AppendFirmPrintLines(card, expected);
                 cardNames.insert(card.name);
             }
             // Names of panel cards not in the card window must not appear in the card job.
             for (const infopanel::ShownCard& c : shown)
             {
                 FirmCard card;
                 EXPECT_TRUE(view->m_db.GetBranchInfo(c.firmId, card, c.addressFilter));
                 if (!cardNames.count(card.name))
                     panelOnlyNames.insert(card.name);
             }
             // Wrapping splits lines at spaces: the words stay the same.
             EXPECT_EQ(Words(view->m_printState.lines), Words(expected));
             EXPECT_EQ(ui::PrintPreviewPageCount(), view->m_printState.pageCount);
             // Prints the card job through its own recorder, then ends the preview.
             cardPdfOk = ui::PrintToPdf(cardRecorder, cardPdf, kDpi);
             ui::ClosePrintPreview();
             return true;
         }},
        {"card and add-review windows back",
         [&]
         {
             EXPECT_FALSE(frame->m_previewActive);
             EXPECT_TRUE(view->m_printState.lines.empty());
             // The card and add-review windows come back visible, and the reviews window stays
             // hidden.
             return cards->IsWindowVisible() && view->m_pAddReviewDlg->IsWindowVisible() &&
                    !view->m_pReviewsDlg->IsWindowVisible();
         }},
        {"empty card window",
         [&]
         {
             // With the card window empty, its print button must give an empty job rather than the
             // panel's cards.
             cards->ClearList();
             EXPECT_EQ(cards->Count(), 0u);
             uitest::Click(&cards->m_buttons[0], 12, 12);
             return true;
         }},
        {"empty preview open", [&] { return ui::IsPrintPreviewOpen(); }},
        {"an empty card window prints no firm, not the panel's",
         [&]
         {
             EXPECT_TRUE(view->m_printState.lines.empty());
             // An empty job still has one page.
             EXPECT_EQ(ui::PrintPreviewPageCount(), 1);
             ui::ClosePrintPreview();
             // Hidden again, as before the card window's steps.
             view->m_pAddReviewDlg->ShowWindow(SW_HIDE);
             return true;
         }},
        {"paint", Pause(300)},
        {"close",
         [&]
         {
             EXPECT_TRUE(messages.empty());
             // Posted, so the close runs after this step returns.
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    RunAndExit(main);
    // The streamed message is only evaluated when the check fails, so `front()` is only read when
    // the list is not empty.
    EXPECT_TRUE(g_toolkitAsserts.empty()) << g_toolkitAsserts.front();

    // The printed job: pages as the layout counted them, every inked pixel
    // inside a piece of the layout, text in every line box that has text, and
    // the map picture upright in its box on page 1.
    ASSERT_TRUE(pdfOk);
    // One plan per printed page, so the plan count must equal the PDF's page count.
    const int pages = int(recorder.plans.size());
    ASSERT_GE(pages, 1);
    ASSERT_EQ(PdfPages(pdf), pages);
    // More than 100 non-background pixels: the map picture held more than a blank background.
    ASSERT_GT(recorder.mapInk, 100) << "the map picture shows the city";
    for (int page = 1; page <= pages; ++page)
    {
        const wxImage img = PdfPage(pdf, page);
        ASSERT_TRUE(img.IsOk()) << page;
        const infopanel::PrintPagePlan& plan = recorder.plans[page];
        // No ink may fall outside the pieces of the page's plan.
        EXPECT_EQ(InkOutside(img, plan), 0) << "page " << page;
        // The title and the footer must both carry ink.
        EXPECT_GT(InkIn(img, plan.title), 50);
        EXPECT_GT(InkIn(img, plan.footer), 10);
        // More than half the line boxes must carry ink; a line box without text stays blank.
        int inkedLines = 0;
        for (const auto& line : plan.lines)
            inkedLines += InkIn(img, line.second) > 0;
        EXPECT_GT(inkedLines, int(plan.lines.size()) / 2) << "page " << page;
        if (page != 1)
            continue;
        ASSERT_GT(plan.map.width, 0);
        EXPECT_FALSE(plan.mapTurned);
        // Page 1's map box is turned into image coordinates with P, and its cells are averaged
        // from the page image at that offset.
        const int x0 = P(plan.map.x), y0 = P(plan.map.y);
        const Cells printed = Average(P(plan.map.width), P(plan.map.height),
                                      [&](int x, int y) {
                                          return RGB(img.GetRed(x0 + x, y0 + y), img.GetGreen(x0 + x, y0 + y),
                                                     img.GetBlue(x0 + x, y0 + y));
                                      });
        // Each of the 16 cells must match the bitmap's within 25 per channel; a misplaced, shifted
        // or turned picture moves colours between cells.
        for (int cy = 0; cy < kCells; ++cy)
            for (int cx = 0; cx < kCells; ++cx)
            {
                EXPECT_NEAR(printed.r[cy][cx], recorder.mapCells.r[cy][cx], 25) << cx << "," << cy;
                EXPECT_NEAR(printed.g[cy][cx], recorder.mapCells.g[cy][cx], 25) << cx << "," << cy;
                EXPECT_NEAR(printed.b[cy][cx], recorder.mapCells.b[cy][cx], 25) << cx << "," << cy;
            }
    }

    // The card window's job: its two firms and none of the panel's others.
    ASSERT_TRUE(cardPdfOk);
    // The card names are in cp1251 and are turned into UTF-8 to match pdftotext's output; each
    // must appear as a whole line.
    const std::set<std::string> lines = PdfLines(cardPdf);
    ASSERT_EQ(cardNames.size(), 2u);
    ASSERT_FALSE(panelOnlyNames.empty());
    for (const std::string& name : cardNames)
        EXPECT_TRUE(lines.count(cp1251::ToUtf8(name))) << cp1251::ToUtf8(name);
    for (const std::string& name : panelOnlyNames)
        EXPECT_FALSE(lines.count(cp1251::ToUtf8(name))) << cp1251::ToUtf8(name);
    // The card job's pages must also match its plans, with no ink outside them.
    const int cardPages = int(cardRecorder.plans.size());
    ASSERT_EQ(PdfPages(cardPdf), cardPages);
    for (int page = 1; page <= cardPages; ++page)
    {
        const wxImage img = PdfPage(cardPdf, page);
        ASSERT_TRUE(img.IsOk()) << page;
        EXPECT_EQ(InkOutside(img, cardRecorder.plans[page]), 0) << "page " << page;
    }
}
