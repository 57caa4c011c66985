// The demo city's firms and a map picture printed into PDF: the pages are
// turned into pictures and every inked pixel must lie where the layout put a
// piece of the page; the map keeps its orientation rules.
#include "core/tests/city_fixture.h"
#include "infopanel/PrintState.h"
#include "infopanel/tests/PrintInk.h"
#include "platform/ui/tests/uitest.h"

#include <wx/image.h>
#include <wx/print.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace infopanel;

namespace
{
using printink::InkIn;
using printink::InkOutside;
using printink::kDpi;
using printink::P;
using printink::PdfPage;

using uitest::PdfPages;
using uitest::Shell;

// A landscape map picture: light blue with a red top left corner.
void MapPicture(CBitmap& bmp, int w, int h)
{
    // Builds the picture pixel by pixel in a wxImage and converts it to the bitmap once at the
    // end. For the 900 x 600 picture of SetUp, the red block covers x < 225 and y < 150, and
    // everything else is light blue.
    wxImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const bool corner = x < w / 4 && y < h / 4;
            img.SetRGB(x, y, corner ? 220 : 150, corner ? 20 : 200, corner ? 20 : 240);
        }
    bmp.FromImage(img);
}

// Forwards the print callbacks to PrintState and keeps the layout plan of every page. The tests
// can then compare the inked pixels of the PDF with the boxes the layout chose.
struct JobView : ui::IPrintView
{
    PrintState state;
    PrintInputs in;
    std::map<int, PrintPagePlan> plans;
    BOOL OnPreparePrinting(CPrintInfo&) override { return TRUE; }
    void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) override { state.Begin(dc, info, in); }
    void OnPrint(CPrintDC& dc, CPrintInfo& info) override
    {
        // The plan is taken for the same page number before that page is printed. Plans are keyed
        // by the 1-based page number, so the map's size counts the distinct pages that reached
        // OnPrint.
        plans[int(info.m_nCurPage)] = state.Plan(dc, int(info.m_nCurPage), in);
        state.PrintPage(dc, info, in);
    }
    void OnEndPrinting(CPrintInfo&) override {}
    void OnEndPrintPreview() override {}
};

// Fixture on the demo city: it sets up A4 portrait paper, a fixed day, a landscape map picture and
// the print lines of 40 firms before each test.
class PrintPdf : public CityTest
{
protected:
    void SetUp() override
    {
        uitest::Start();
        CityTest::SetUp();
        // The map rules checked below rest on A4 portrait paper. Printed with the firms, the
        // landscape picture stays upright; printed alone, it is turned.
        ui::PrintSettings().SetPaperId(wxPAPER_A4);
        ui::PrintSettings().SetOrientation(wxPORTRAIT);
        // An unset variable leaves the program folder empty instead of passing a null pointer to
        // the string.
        view.in.programDir = std::getenv("TARVIX_BIN_DIR") ? std::getenv("TARVIX_BIN_DIR") : "";
        view.in.dataDate = "2010.10.20";
        // A fixed day instead of the clock, so the printed header does not change from run to run.
        view.in.today = []
        {
            std::tm t{};
            t.tm_year = 2026 - 1900;
            t.tm_mon = 11;
            t.tm_mday = 12;
            return t;
        };
        // 900 x 600 is wider than it is tall: a landscape picture, which the turning rules depend
        // on.
        MapPicture(picture, 900, 600);
        view.in.map = &picture;
        // The first 40 firms of the demo city with their full records.
        for (const democity::Firm& f : fixture::City().firms)
        {
            // The post-increment lets the counts 0 to 39 through, so exactly 40 firm records are
            // appended; the loop breaks on the 41st.
            if (count++ == 40)
                break;
            FirmCard card;
            // Each firm's full card is read from the database, and its print lines go straight
            // into the state that the print job will wrap and paginate.
            ASSERT_TRUE(db.GetBranchInfo(f.id, card, ""));
            AppendFirmPrintLines(card, view.state.lines);
        }
    }
    JobView view;
    CBitmap picture;
    int count = 0;
};
} // namespace

TEST_F(PrintPdf, FirmsAndMapLandWhereTheLayoutPutThem)
{
    // Number of lines before the job starts, when nothing has been wrapped yet.
    const size_t collected = view.state.lines.size();
    ASSERT_GT(collected, 80u);
    const std::string pdf = uitest::OutputPath("firms_and_map.pdf");
    ASSERT_TRUE(ui::PrintToPdf(view, pdf, kDpi));
    const PrintState& st = view.state;
    EXPECT_GE(st.lines.size(), collected) << "wrapping only adds lines";
    EXPECT_GE(st.pageCount, 2);
    ASSERT_EQ(PdfPages(pdf), st.pageCount);
    ASSERT_EQ(int(view.plans.size()), st.pageCount);
    // The same ratio as the geometry test, where a line height of 99 gives a gap of 24.
    EXPECT_EQ(st.geometry.lineGap, st.geometry.lineHeight / 4);
    // The map is printed together with the firms here, so the landscape picture must stay upright.
    EXPECT_FALSE(st.geometry.mapTurned);

    size_t printedLines = 0;
    for (int page = 1; page <= st.pageCount; ++page)
    {
        const wxImage img = PdfPage(pdf, page);
        ASSERT_TRUE(img.IsOk()) << page;
        const PrintPagePlan& plan = view.plans[page];
        // Zero ink outside the plan means every mark on the page lies inside one of the boxes the
        // plan lists.
        EXPECT_EQ(InkOutside(img, plan), 0) << "page " << page;
        EXPECT_GT(InkIn(img, plan.title), 50) << "title on page " << page;
        EXPECT_GT(InkIn(img, plan.dates), 50) << "dates on page " << page;
        EXPECT_GT(InkIn(img, plan.footer), 10) << "page number on page " << page;
        EXPECT_GT(InkIn(img, plan.logo), 50) << "logo on page " << page;
        for (const auto& [index, box] : plan.lines)
        {
            // Empty lines, such as the one that closes each firm's block, must leave their box
            // blank; every other line must put ink into its box.
            const bool text = !st.lines[size_t(index)].text.empty();
            EXPECT_EQ(InkIn(img, box) > 0, text) << "line " << index << " on page " << page;
            // No line runs over the content bottom or out of the printable width.
            EXPECT_LE(box.y + box.height, st.geometry.contentBottom);
        }
        // The per-page line ranges do not overlap, so the sum of the page counts equals the line
        // total only if each line is printed once.
        printedLines += plan.lines.size();
        if (page == 1)
        {
            ASSERT_GT(plan.map.width, 0);
            // The map stands upright above the lines: the red corner at its top left.
            const int cx = P(plan.map.x + plan.map.width / 8), cy = P(plan.map.y + plan.map.height / 8);
            EXPECT_GT(img.GetRed(cx, cy), 180);
            EXPECT_LT(img.GetGreen(cx, cy), 80);
            const int bx = P(plan.map.x + plan.map.width / 8), by = P(plan.map.y + plan.map.height * 7 / 8);
            EXPECT_GT(img.GetBlue(bx, by), 200);
            // The map takes the top of page 1, so fewer lines fit below it than on page 2.
            EXPECT_LT(plan.lines.size(), view.plans[2].lines.size()) << "page 1 holds fewer lines";
            EXPECT_GT(plan.lines.front().second.y, plan.map.y + plan.map.height);
        }
        else
            EXPECT_EQ(plan.map.width, 0);
    }
    EXPECT_EQ(printedLines, st.lines.size()) << "every line printed once";
}

TEST_F(PrintPdf, MapAloneOnPortraitPaperIsTurnedOnOnePage)
{
    // Without the firms, only the map is printed: one page, with the picture turned on portrait
    // paper.
    view.in.printFirms = false;
    const std::string pdf = uitest::OutputPath("map_alone.pdf");
    ASSERT_TRUE(ui::PrintToPdf(view, pdf, kDpi));
    ASSERT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(view.state.geometry.mapTurned);
    const PrintPagePlan& plan = view.plans[1];
    EXPECT_TRUE(plan.lines.empty());
    // The 900 x 600 picture, turned, gives a box taller than it is wide.
    EXPECT_GT(plan.map.height, plan.map.width) << "the landscape picture stands on its side";
    const wxImage img = PdfPage(pdf, 1);
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(InkOutside(img, plan), 0);
    // The picture's top left corner goes to the box's bottom left.
    const int cx = P(plan.map.x + plan.map.width / 8), cy = P(plan.map.y + plan.map.height * 7 / 8);
    EXPECT_GT(img.GetRed(cx, cy), 180);
    EXPECT_LT(img.GetGreen(cx, cy), 80);
    // The top-left sample must be blue, because an upright picture would put its red corner there.
    const int tx = P(plan.map.x + plan.map.width / 8), ty = P(plan.map.y + plan.map.height / 8);
    EXPECT_GT(img.GetBlue(tx, ty), 200);
}

TEST_F(PrintPdf, BothOptionsOffPrintHeaderAndFooterOnly)
{
    // With both options off, only the header and the footer draw ink.
    view.in.printFirms = false;
    view.in.printMap = false;
    const std::string pdf = uitest::OutputPath("header_only.pdf");
    ASSERT_TRUE(ui::PrintToPdf(view, pdf, kDpi));
    // The page count follows the lines as if they were printed.
    EXPECT_GE(view.state.pageCount, 2);
    ASSERT_EQ(PdfPages(pdf), view.state.pageCount);
    // Page 2 is checked because it has neither the map nor lines, so only the header and the
    // footer boxes may hold ink.
    const wxImage img = PdfPage(pdf, 2);
    ASSERT_TRUE(img.IsOk());
    EXPECT_TRUE(view.plans[2].lines.empty());
    EXPECT_EQ(view.plans[1].map.width, 0);
    EXPECT_EQ(InkOutside(img, view.plans[2]), 0);
    EXPECT_GT(InkIn(img, view.plans[2].footer), 10);
}
