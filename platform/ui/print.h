#pragma once
// Printing and print preview. A view prints through IPrintView: the job is
// prepared once (lines, fonts, page count), then each page is drawn on a
// CPrintDC in device pixels. Jobs run through the system print dialog
// (printers, and printing to a file), straight into a PDF file without any
// printer, or in a preview frame whose control bar carries the page set-up
// button and the check boxes of the job's options.
#include "platform/ui/wnd.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxPrintData;
class wxFrame;

// The job's device and page range.
struct CPrintInfo
{
    UINT m_nCurPage = 1;
    bool m_bPreview = false;
    // Device pixels of the page and the device's dots per inch.
    int horzRes = 0;
    int vertRes = 0;
    int logPixelsX = 0;
    int logPixelsY = 0;
    // Paper as it lies on the page, in tenths of a millimetre.
    int paperWidth = 0;
    int paperLength = 0;
    void SetMinPage(UINT page) { m_minPage = page; }
    void SetMaxPage(UINT page) { m_maxPage = page; }
    UINT GetMinPage() const { return m_minPage; }
    UINT GetMaxPage() const { return m_maxPage; }

private:
    UINT m_minPage = 1;
    UINT m_maxPage = 1;
};

// Drawing context of a print device; units are device pixels.
class CPrintDC : public CDC
{
public:
    explicit CPrintDC(wxDC* dc);
    ~CPrintDC() override;
    // How many leading characters of the text fit into width with the selected font.
    int FittingChars(std::string_view text, int width) const;
    // One line of text in the text colour, left aligned and centred
    // vertically in the box. Not clipped: clipping on a PDF page has no
    // device extent to return to.
    void DrawBoxText(std::string_view text, const RECT& box);
    // The bitmap scaled into the box. Turned, the picture's top edge runs up
    // the box's left side (a quarter turn anticlockwise).
    void DrawPicture(const CBitmap& bitmap, const RECT& box, bool turned);
};

namespace ui
{
class IPrintView
{
public:
    virtual ~IPrintView() = default;
    // False cancels the job.
    virtual BOOL OnPreparePrinting(CPrintInfo& info) = 0;
    // Lays the job out for the device; sets the page range.
    virtual void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) = 0;
    virtual void OnPrint(CPrintDC& dc, CPrintInfo& info) = 0;
    virtual void OnEndPrinting(CPrintInfo& info) = 0;
    // The preview frame has closed.
    virtual void OnEndPrintPreview() = 0;
};

// Paper and orientation shared by page set-up, preview and printing.
wxPrintData& PrintSettings();
// The system's page set-up dialog; true when the user confirmed a change.
bool ShowPageSetupDialog(CWnd* parent);
// Tests answer the page set-up dialog through a hook (null restores the dialog).
using PageSetupHook = std::function<bool(wxPrintData& settings)>;
void SetPageSetupHook(PageSetupHook hook);

// A job through the system's print dialog; false when cancelled or failed.
bool PrintWithDialog(IPrintView& view, wxWindow* parent);
// Tests answer the print dialog through a hook that runs the job itself
// (null restores the dialog).
using PrintDialogHook = std::function<bool(IPrintView& view)>;
void SetPrintDialogHook(PrintDialogHook hook);
// A job into a PDF file with the current paper, drawn at dpi dots per inch.
bool PrintToPdf(IPrintView& view, const std::string& utf8Path, int dpi = 600);

struct PreviewCheckBox
{
    UINT command = 0;
    std::string text;
    std::function<bool()> checked;
};

struct PreviewSetup
{
    std::string title;
    // Window that receives the commands of the set-up button and the check boxes.
    HWND commandTarget = nullptr;
    UINT setupCommand = 0;
    std::string setupText;
    std::vector<PreviewCheckBox> checks;
};

// Tests see each preview's job once it is prepared, before its frame opens (null: none).
using PreviewHook = std::function<void()>;
void SetPreviewHook(PreviewHook hook);
// Opens the preview frame over the owner; false when the job could not start.
bool StartPrintPreview(IPrintView& view, CWnd* owner, PreviewSetup setup);
bool IsPrintPreviewOpen();
// Prepares the open preview's job anew (options or paper changed).
void RestartPrintPreview();
// Closes the open preview as its close button does.
void ClosePrintPreview();
// Prints the open preview's job as its print button does (the print dialog,
// then the preview ends); false when no preview is open or the job failed.
bool PrintFromPreview();
// The view is going away: an open preview closes without calling it again.
void ForgetPrintView(IPrintView& view);
// The open preview's frame, its page count and shown page (tests).
wxFrame* PrintPreviewFrame();
int PrintPreviewPageCount();
// Renders a page of the open preview into a bitmap of the given width.
bool RenderPreviewPage(int page, int width, CBitmap& out);
} // namespace ui
