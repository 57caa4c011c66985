// Printing of the view: the firm lines of the shown cards, the map picture,
// and the preview with its options.
#include "core/ProgramName.h"
#include "infopanel/PrintCollect.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "view/ChildView.h"
#include "controls/MainFrameSettings.h"
#include "view/ViewHost.h"

#include <ctime>

namespace
{
constexpr UINT ID_PRINT_COMMAND = 35011;  // third button of the info panel's caption strip
constexpr UINT ID_PREVIEW_CLOSE = 0xE300; // ends the print preview
constexpr UINT ID_FILE_PRINT = 57607;     // the framework's print command
} // namespace

const ui::MessageEntry<CChildView> CChildView::kPrintingMap[] = {
    ui::OnCommand(ID_PRINT_COMMAND, &CChildView::OnPrintCommand),
    ui::OnCommand(ID_PREVIEW_CLOSE, &CChildView::OnClosePrintPreview),
    ui::OnCommand(ID_FILE_PRINT, &CChildView::OnFilePrint),
    {}};

void CChildView::ClearPrintLines()
{
    m_printState.lines.clear();
    m_printLinesCollected = false;
}

void CChildView::CollectPrintLines(bool fromCardWindow)
{
    m_printState.lines.clear();
    m_printLinesCollected = true;
    dom::DocumentPtr doc;
    if (fromCardWindow)
        doc = FirmCardWindowDocument();
    else if (m_infoPanel.GetSafeHwnd())
    {
        com::ComPtr<IDispatch> disp = m_infoPanel.get_Document();
        doc = dom::AsDocument(disp.Get());
    }
    if (!doc || !m_db.IsOpen())
        return;
    for (const infopanel::ShownCard& shown : infopanel::CollectShownCards(doc.Get()))
    {
        FirmCard card;
        if (m_db.GetBranchInfo(shown.firmId, card, shown.addressFilter))
            infopanel::AppendFirmPrintLines(card, m_printState.lines);
    }
}

std::string CChildView::BuildWorktimeText(std::map<int32_t, DayHours> days)
{
    return infopanel::BuildWorktimeText(std::move(days));
}

int CChildView::PaginatePrintLines(int page, int firstLine, int top, int bottom, int mapHeight,
                                   int lineHeight, int gap)
{
    return infopanel::PaginatePrintLines(m_printState.pages, int32_t(m_printState.lines.size()), page,
                                         firstLine, top, bottom, mapHeight, lineHeight, gap);
}

LRESULT CChildView::OnPrintCommand(WPARAM, LPARAM)
{
    StartPrintPreview(true, true);
    return 0;
}

void CChildView::PrintFirmCardWindow()
{
    // The end of an open preview empties the print lines: it ends first.
    if (ui::IsPrintPreviewOpen())
        ui::ClosePrintPreview();
    // Every collection of this preview (a changed option, the print itself)
    // reads the card window's page.
    m_printFromCardWindow = true;
    CollectPrintLines(true);
    StartPrintPreview(true, true);
}

// Printing starts as a preview; in the preview the command prints it.
LRESULT CChildView::OnFilePrint(WPARAM, LPARAM)
{
    if (ui::IsPrintPreviewOpen())
        ui::PrintFromPreview();
    else
        StartPrintPreview(true, true);
    return 0;
}

LRESULT CChildView::OnClosePrintPreview(WPARAM, LPARAM)
{
    ui::ClosePrintPreview();
    return 0;
}

void CChildView::StartPrintPreview(bool printFirms, bool printMap)
{
    if (ui::IsPrintPreviewOpen())
        ui::ClosePrintPreview();
    if (m_pHost)
        m_pHost->HidePopups();
    m_printFirms = printFirms;
    m_printMap = printMap;

    ui::PreviewSetup setup;
    setup.title = std::string(kProgramName) + " - предварительный просмотр";
    setup.commandTarget = m_pHost ? m_pHost->PrintCommandTarget() : GetSafeHwnd();
    setup.setupCommand = ID_FILE_PRINT_SETUP;
    setup.setupText = "Параметры печати";
    setup.checks = {{ID_PRINT_MAP, "Карта", [this] { return m_printMap; }},
                    {ID_PRINT_FIRMS, "Организации", [this] { return m_printFirms; }}};
    if (ui::StartPrintPreview(m_printBridge, this, std::move(setup)))
        return;
    // The pop-ups come back and the lines collected for this preview go.
    m_printFromCardWindow = false;
    if (m_pHost)
        m_pHost->RestorePopups();
    else
        ClearPrintLines();
    MessageBox(m_hWnd, "Не удалось выполнить команду.", kProgramName, MB_OK | MB_ICONERROR);
}

void CChildView::OnEndPrintPreview()
{
    m_printFromCardWindow = false;
    if (m_pHost)
        m_pHost->RestorePopups();
    else
        ClearPrintLines();
}

infopanel::PrintInputs CChildView::PrintJobInputs()
{
    infopanel::PrintInputs in;
    in.printMap = m_printMap;
    in.printFirms = m_printFirms;
    in.map = m_mapView.m_hMapBitmap;
    in.programDir = m_dataDir;
    if (const InstalledDataset* ds = ActiveDataset())
        in.dataDate = ds->dataDate;
    in.today = []
    {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        return t;
    };
    return in;
}

BOOL CChildView::OnPreparePrinting(CPrintInfo&)
{
    // The card window's command collects its own lines before the preview starts.
    if (!m_printLinesCollected)
        CollectPrintLines(m_printFromCardWindow);
    return TRUE;
}

void CChildView::OnBeginPrinting(CPrintDC& dc, CPrintInfo& info)
{
    m_mapView.RenderToBitmap();
    m_printState.Begin(dc, info, PrintJobInputs());
}

void CChildView::OnPrint(CPrintDC& dc, CPrintInfo& info)
{
    m_printState.PrintPage(dc, info, PrintJobInputs());
}

void CChildView::OnEndPrinting(CPrintInfo&)
{
    delete m_mapView.m_hMapBitmap;
    m_mapView.m_hMapBitmap = nullptr;
}
