/*
 * Prints, previews and exports to PDF the pages of an IPrintView, using wxWidgets printing and
 * cairo. CPrintDC wraps a toolkit context for the view's drawing calls. Printout maps the
 * toolkit's steps onto the view's prepare, begin, print and end calls, and shares a JobLink with
 * the preview job so that a forgotten view or a failure is seen on both sides. At most one preview
 * frame is tracked, in g_frame, and the free functions start, restart, close, print from and
 * render pages of it. Hooks can replace the page setup, the print dialog and the preview start,
 * and PrintSettings holds the paper and orientation every path reads.
 */
#include "platform/ui/print.h"
#include "platform/ui/modalexit.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/paper.h>
#include <wx/print.h>
#include <wx/printdlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/statusbr.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <memory>

CPrintDC::CPrintDC(wxDC* dc)
{
    Attach(dc, false, nullptr);
    SetBkMode(TRANSPARENT);
}

CPrintDC::~CPrintDC() = default;

// Counts the leading characters whose cumulative extent fits in width. For example, extents 10,
// 22, 35 with width 25 give 2. The count is in characters of the converted wxString, not bytes of
// text. No context, empty text or a failed measurement give 0.
int CPrintDC::FittingChars(std::string_view text, int width) const
{
    if (!m_dc || text.empty())
        return 0;
    ApplyFont();
    wxArrayInt extents;
    if (!m_dc->GetPartialTextExtents(ui::Wx(text), extents))
        return 0;
    int n = 0;
    while (n < int(extents.size()) && extents[size_t(n)] <= width)
        ++n;
    return n;
}

void CPrintDC::DrawBoxText(std::string_view text, const RECT& box)
{
    if (!m_dc || text.empty())
        return;
    ApplyFont();
    const wxString w = ui::Wx(text);
    wxCoord tw = 0, th = 0;
    m_dc->GetTextExtent(w, &tw, &th);
    m_dc->SetTextForeground(
        wxColour(GetRValue(m_textColour), GetGValue(m_textColour), GetBValue(m_textColour)));
    m_dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // The text starts at box.left and is centred vertically by its own height. For example, a box
    // from 100 to 140 with a 16-high text puts the text at y 112.
    m_dc->DrawText(w, box.left, box.top + (box.bottom - box.top - th) / 2);
}

void CPrintDC::DrawPicture(const CBitmap& bitmap, const RECT& box, bool turned)
{
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (!m_dc || bitmap.IsNull() || w <= 0 || h <= 0)
        return;
    wxImage image = bitmap.Wx()->ConvertToImage();
    if (!image.IsOk())
        return;
    // Rotate90(false) turns the picture a quarter turn counter-clockwise.
    if (turned)
        image = image.Rotate90(false);
    // With a graphics context, the bitmap is scaled by the context, so printers and PDF keep its
    // full resolution. Otherwise it is resampled to the box in memory. Either way it is stretched
    // to the box, without keeping its aspect.
    if (wxGraphicsContext* gc = m_dc->GetGraphicsContext())
    {
        gc->DrawBitmap(wxBitmap(image), box.left, box.top, w, h);
        return;
    }
    m_dc->DrawBitmap(wxBitmap(image.Scale(w, h, wxIMAGE_QUALITY_HIGH)), box.left, box.top);
}

namespace ui
{
namespace
{
// The preview lays pages out as for a 600 dpi printer. An A4 width of 2100 tenths of a millimetre
// gives lround(2100/254*600) = 4961 pixels, and its height gives 7016.
constexpr int kPreviewDpi = 600;

// What the printouts of one job share; the view is cleared when it goes away.
struct JobLink
{
    IPrintView* view = nullptr;
    bool failed = false;
};

// Paper as it lies on the page, in tenths of a millimetre.
wxSize OrientedPaper(const wxPrintData& data)
{
    wxSize size(2100, 2970);
    if (wxThePrintPaperDatabase)
    {
        const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId());
        if (!paper)
            paper = wxThePrintPaperDatabase->FindPaperType(wxPAPER_A4);
        if (paper)
            size = paper->GetSize();
    }
    if (data.GetPaperId() == wxPAPER_NONE && data.GetPaperSize().x > 0 && data.GetPaperSize().y > 0)
        size = wxSize(data.GetPaperSize().x * 10, data.GetPaperSize().y * 10);
    if (data.GetOrientation() == wxLANDSCAPE)
        size = wxSize(size.y, size.x);
    return size;
}

class Printout : public wxPrintout
{
public:
    Printout(std::shared_ptr<JobLink> link, bool preview) : wxPrintout("Tarvix2"), link_(std::move(link))
    {
        info_.m_bPreview = preview;
    }
    // OnEndPrinting is called only after a successful OnBeginPrinting, so the view's begin and end
    // calls stay paired.
    ~Printout() override
    {
        if (begun_ && link_->view)
            link_->view->OnEndPrinting(info_);
    }

    // If an earlier preparation of this printout had begun, it is ended first. failed_ stays true
    // until every step below has passed.
    void OnPreparePrinting() override
    {
        if (begun_ && link_->view)
            link_->view->OnEndPrinting(info_);
        begun_ = false;
        failed_ = true;
        wxDC* dc = PrepareDc();
        if (!link_->view || !dc)
            return Fail();
        int w = 0, h = 0;
        GetPageSizePixels(&w, &h);
        info_.horzRes = w;
        info_.vertRes = h;
        GetPPIPrinter(&info_.logPixelsX, &info_.logPixelsY);
        int mw = 0, mh = 0;
        GetPageSizeMM(&mw, &mh);
        // Millimetres times 10 gives tenths of a millimetre, the unit OrientedPaper and PrintToPdf
        // use for paperWidth and paperLength.
        info_.paperWidth = mw * 10;
        info_.paperLength = mh * 10;
        // A page with no pixels, a zero vertical resolution, or a view that refuses the job fails
        // the printout before OnBeginPrinting.
        if (w <= 0 || h <= 0 || info_.logPixelsY <= 0 || !link_->view->OnPreparePrinting(info_))
            return Fail();
        CPrintDC pdc(dc);
        link_->view->OnBeginPrinting(pdc, info_);
        begun_ = true;
        failed_ = false;
    }

    bool OnBeginDocument(int startPage, int endPage) override
    {
        // A failed preparation stops the document before any page is printed.
        return !failed_ && wxPrintout::OnBeginDocument(startPage, endPage);
    }

    void GetPageInfo(int* minPage, int* maxPage, int* fromPage, int* toPage) override
    {
        *minPage = *fromPage = int(info_.GetMinPage());
        *maxPage = *toPage = std::max(int(info_.GetMaxPage()), int(info_.GetMinPage()));
    }

    bool HasPage(int page) override
    {
        return !failed_ && page >= int(info_.GetMinPage()) && page <= int(info_.GetMaxPage());
    }

    bool OnPrintPage(int page) override
    {
        // The context is prepared again for each page, because preview renders may come with
        // different bitmaps.
        wxDC* dc = PrepareDc();
        if (failed_ || !dc || !link_->view)
            return false;
        info_.m_nCurPage = UINT(page);
        CPrintDC pdc(dc);
        link_->view->OnPrint(pdc, info_);
        return true;
    }

private:
    // Device pixels of the page map onto the context: the preview draws
    // into a smaller bitmap, a printer into its own pixels.
    wxDC* PrepareDc()
    {
        // The user scale is the device width over the page width in pixels. Prepare's 248-wide
        // bitmap against a 4961-pixel page gives 0.05. A printer whose context is the page size
        // gives 1.
        wxDC* dc = GetDC();
        if (!dc)
            return nullptr;
        int pw = 0, ph = 0, dw = 0, dh = 0;
        GetPageSizePixels(&pw, &ph);
        dc->GetSize(&dw, &dh);
        dc->SetMapMode(wxMM_TEXT);
        const double scale = pw > 0 && dw > 0 ? double(dw) / pw : 1.0;
        dc->SetUserScale(scale, scale);
        dc->SetDeviceOrigin(0, 0);
        return dc;
    }

    // Marks both the printout and the shared link, so PrintWithDialog and the preview job both see
    // the failure.
    void Fail()
    {
        failed_ = true;
        link_->failed = true;
    }

    std::shared_ptr<JobLink> link_;
    CPrintInfo info_;
    bool begun_ = false;
    bool failed_ = false;
};

class PreviewFrame;
// The only preview frame tracked. PreviewFrame::OnClose clears it, and StartPrintPreview sets it.
PreviewFrame* g_frame = nullptr;
PageSetupHook g_pageSetupHook;
PrintDialogHook g_printDialogHook;
PreviewHook g_previewHook;

class PreviewJob : public wxPrintPreviewBase
{
public:
    // No printer printout is given to the base class; printing from the preview goes through the
    // Print override.
    PreviewJob(std::shared_ptr<JobLink> link, wxPrintDialogData* data)
        : wxPrintPreviewBase(new Printout(link, true), nullptr, data), link_(std::move(link))
    {
        DetermineScaling();
    }

    bool Print(bool interactive) override;

    // At 100% zoom the page is shown at its real size: the screen scale is screen ppi over 600,
    // for example 96/600 = 0.16.
    void DetermineScaling() override
    {
        const wxSize paper = OrientedPaper(m_printDialogData.GetPrintData());
        const wxSize screen = wxGetDisplayPPI();
        m_previewPrintout->SetPPIScreen(screen.x, screen.y);
        m_previewPrintout->SetPPIPrinter(kPreviewDpi, kPreviewDpi);
        m_pageWidth = int(std::lround(paper.x / 254.0 * kPreviewDpi));
        m_pageHeight = int(std::lround(paper.y / 254.0 * kPreviewDpi));
        m_previewPrintout->SetPageSizeMM(paper.x / 10, paper.y / 10);
        m_previewPrintout->SetPageSizePixels(m_pageWidth, m_pageHeight);
        m_previewPrintout->SetPaperRectPixels(wxRect(0, 0, m_pageWidth, m_pageHeight));
        m_previewScaleX = float(screen.x) / kPreviewDpi;
        m_previewScaleY = float(screen.y) / kPreviewDpi;
    }

    // Lays the job out again with the current options and paper; false when
    // the view refuses the job.
    bool Restart()
    {
        // The dialog data is re-read, so a page setup change applies. A new Printout is needed
        // because the old one's state belongs to the old layout, and deleting it ends the view's
        // printing through its destructor. Clearing m_printingPrepared makes the next render
        // prepare again.
        m_printDialogData = wxPrintDialogData(PrintSettings());
        delete m_previewPrintout;
        m_previewPrintout = new Printout(link_, true);
        m_printingPrepared = false;
        link_->failed = false;
        DetermineScaling();
        InvalidatePreviewBitmap();
        if (!Prepare())
            return false;
        // The current page is kept within the new range. For example, page 7 with a new range of
        // 1..5 becomes 5.
        m_currentPage = std::clamp(m_currentPage, m_minPage, std::max(m_minPage, m_maxPage));
        if (m_previewCanvas)
        {
            AdjustScrollbars(m_previewCanvas);
            m_previewCanvas->Refresh();
        }
        return true;
    }

    // Lays the job out on a small page picture, so that a job that cannot
    // start is known before anything is shown.
    bool Prepare()
    {
        // The view may run the main loop while it prepares (page calls):
        // the canvas must not render this job meanwhile.
        busy_ = true;
        // Renders page 1 at a twentieth of the page size, 248x350 pixels for A4 at 600 dpi.
        // Success needs both the preparation and page 1 to succeed.
        wxBitmap bmp(std::max(1, m_pageWidth / 20), std::max(1, m_pageHeight / 20), 24);
        wxMemoryDC dc(bmp);
        const bool ok = RenderPageIntoDC(dc, 1);
        dc.SelectObject(wxNullBitmap);
        busy_ = false;
        return ok;
    }

    // While Prepare runs, rendering is refused and a blank page is painted in its place.
    bool UpdatePageRendering() override { return !busy_ && wxPrintPreviewBase::UpdatePageRendering(); }

    bool PaintPage(wxPreviewCanvas* canvas, wxDC& dc) override
    {
        return busy_ ? DrawBlankPage(canvas, dc) : wxPrintPreviewBase::PaintPage(canvas, dc);
    }

    // Returns the last page number, which equals the count only when pages start at 1.
    int PageCount() const { return m_maxPage; }

protected:
    // The toolkit's own step reports failures in message boxes of its own;
    // a job that cannot start is reported by the caller instead.
    bool RenderPageIntoDC(wxDC& dc, int pageNum) override
    {
        m_previewPrintout->SetDC(&dc);
        m_previewPrintout->SetPageSizePixels(m_pageWidth, m_pageHeight);
        // The first render prepares the job, reads its page range and updates the control bar.
        if (!m_printingPrepared)
        {
            m_printingPrepared = true;
            m_previewPrintout->OnPreparePrinting();
            int from = 0, to = 0;
            m_previewPrintout->GetPageInfo(&m_minPage, &m_maxPage, &from, &to);
            if (auto* frame = dynamic_cast<wxPreviewFrame*>(m_previewFrame); frame && frame->GetControlBar())
                frame->GetControlBar()->SetPageInfo(m_minPage, m_maxPage);
        }
        // After a failed preparation no page is printed, and the caller gets false instead of the
        // toolkit's own message.
        const bool ok = !link_->failed && m_previewPrintout->OnPrintPage(pageNum);
        m_previewPrintout->SetDC(nullptr);
        return ok;
    }

public:
    bool RenderInto(int page, int width, CBitmap& out)
    {
        if (m_pageWidth <= 0 || width <= 0)
            return false;
        // The height keeps the page's aspect. For example, width 500 on a 4961x7016 page gives
        // lround(707.1) = 707.
        const int height = int(std::lround(double(width) * m_pageHeight / m_pageWidth));
        wxBitmap bmp(width, height, 24);
        if (!RenderPageIntoBitmap(bmp, page))
            return false;
        return out.FromImage(bmp.ConvertToImage());
    }

    std::shared_ptr<JobLink> link_;

private:
    bool busy_ = false;
};

class PreviewBar : public wxPreviewControlBar
{
public:
    PreviewBar(wxPrintPreviewBase* preview, wxWindow* parent, const PreviewSetup& setup)
        : wxPreviewControlBar(preview, wxPREVIEW_DEFAULT | wxPREVIEW_PRINT, parent), setup_(setup)
    {
    }

    // After the toolkit's buttons, inserts at position 1 (or 0 in an empty sizer): the optional
    // setup button, a separator, one checkbox per configured check, and another separator. at
    // advances with each insert, so the items keep this order.
    void CreateButtons() override
    {
        wxPreviewControlBar::CreateButtons();
        wxSizer* sizer = GetSizer();
        if (!sizer)
            return;
        if (wxWindow* print = FindWindow(wxID_PREVIEW_PRINT))
            print->SetToolTip(Wx("Печать"));
        if (m_closeButton)
        {
            m_closeButton->SetLabel(Wx("Закрыть"));
            m_closeButton->SetBitmap(wxArtProvider::GetBitmap(wxART_CLOSE, wxART_BUTTON));
        }
        const int border = 5;
        size_t at = std::min<size_t>(1, sizer->GetItemCount());
        auto separator = [&]
        {
            sizer->Insert(at++,
                          new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL),
                          0, wxEXPAND | wxTOP | wxBOTTOM | wxLEFT | wxRIGHT, border);
        };
        // A setup button exists only when a setup command is given. Pressing it sends that command
        // like the checkboxes do.
        if (setup_.setupCommand)
        {
            auto* setupButton = new wxButton(this, wxID_ANY, Wx(setup_.setupText));
            setupButton->SetBitmap(wxArtProvider::GetBitmap("document-page-setup", wxART_BUTTON));
            const UINT command = setup_.setupCommand;
            setupButton->Bind(wxEVT_BUTTON, [this, command](wxCommandEvent&) { Send(command); });
            sizer->Insert(at++, setupButton, 0, wxALIGN_CENTRE_VERTICAL | wxALL, border);
        }
        separator();
        for (const PreviewCheckBox& check : setup_.checks)
        {
            auto* box = new wxCheckBox(this, wxID_ANY, Wx(check.text));
            const UINT command = check.command;
            box->Bind(wxEVT_CHECKBOX, [this, command](wxCommandEvent&) { Send(command); });
            sizer->Insert(at++, box, 0, wxALIGN_CENTRE_VERTICAL | wxALL, border);
            boxes_.push_back(box);
        }
        separator();
        RefreshChecks();
        Layout();
    }

    // Boxes and checks are paired by index. A box whose check has no checked callback keeps its
    // own state.
    void RefreshChecks()
    {
        for (size_t i = 0; i < boxes_.size() && i < setup_.checks.size(); ++i)
            if (setup_.checks[i].checked)
                boxes_[i]->SetValue(setup_.checks[i].checked());
    }

    wxCheckBox* Box(size_t index) const { return index < boxes_.size() ? boxes_[index] : nullptr; }

private:
    // SendMessage is synchronous, so RefreshChecks reads the state after the target has handled
    // the command. A target that is no longer a window is skipped.
    void Send(UINT command)
    {
        if (setup_.commandTarget && ::IsWindow(setup_.commandTarget))
            ::SendMessage(setup_.commandTarget, WM_COMMAND, WPARAM(command), 0);
        RefreshChecks();
    }

    PreviewSetup setup_;
    std::vector<wxCheckBox*> boxes_;
};

class PreviewFrame : public wxPreviewFrame
{
public:
    PreviewFrame(PreviewJob* job, wxWindow* parent, PreviewSetup setup)
        : wxPreviewFrame(job, parent, Wx(setup.title)), job_(job), setup_(std::move(setup))
    {
        Bind(wxEVT_CLOSE_WINDOW, &PreviewFrame::OnClose, this);
    }

    void CreateControlBar() override
    {
        bar_ = new PreviewBar(m_printPreview, this, setup_);
        m_controlBar = bar_;
        m_controlBar->CreateButtons();
    }

    // The toolkit tells the shown page here on every page change; the frame
    // has no status line (the control bar tells the page).
    void SetStatusText(const wxString& text, int number = 0) override
    {
        if (GetStatusBar())
            wxPreviewFrame::SetStatusText(text, number);
    }

    PreviewJob* Job() const { return job_; }
    PreviewBar* Bar() const { return bar_; }
    // Shows the whole page in the canvas.
    void FitZoom()
    {
        if (!m_previewCanvas || !job_)
            return;
        const wxSize client = m_previewCanvas->GetClientSize();
        const wxSize paper = OrientedPaper(PrintSettings());
        const double pageScreen = paper.y / 254.0 * wxGetDisplayPPI().y;
        if (pageScreen <= 0 || client.y <= 0)
            return;
        const int zoom = std::clamp(int(client.y * 0.92 / pageScreen * 100.0), 10, 200);
        job_->SetZoom(zoom);
        if (m_controlBar)
            m_controlBar->SetZoomControl(zoom);
    }

private:
    // g_frame is cleared only if it still points here, since a newer preview may have replaced it.
    // Clearing job_ makes Job() return null from here on. The view hears that the preview ended
    // unless it was already forgotten.
    void OnClose(wxCloseEvent& event)
    {
        if (g_frame == this)
            g_frame = nullptr;
        std::shared_ptr<JobLink> link = job_ ? job_->link_ : nullptr;
        job_ = nullptr;
        if (link && link->view)
            link->view->OnEndPrintPreview();
        wxPreviewFrame::OnCloseWindow(event);
    }

    PreviewJob* job_;
    PreviewBar* bar_ = nullptr;
    PreviewSetup setup_;
};

// Hides the preview, runs the real print dialog, and then closes the preview either way. The close
// is queued with CallAfter, so the frame is not destroyed while this handler runs. A
// non-interactive call prints nothing, returns false and still closes the preview.
bool PreviewJob::Print(bool interactive)
{
    if (!link_->view)
        return false;
    wxFrame* frame = m_previewFrame;
    wxWindow* parent = frame ? frame->GetParent() : nullptr;
    IPrintView* view = link_->view;
    if (frame)
        frame->Hide();
    bool ok = false;
    if (interactive)
        ok = PrintWithDialog(*view, parent);
    // The preview ends once the job went to the printer (or was cancelled).
    if (frame)
        frame->CallAfter([frame] { frame->Close(true); });
    return ok;
}
} // namespace

// Created on first use with A4 portrait and never deleted. Every path reads it, and the page setup
// dialog and a successful print write it back.
wxPrintData& PrintSettings()
{
    static wxPrintData* settings = []
    {
        auto* data = new wxPrintData();
        data->SetPaperId(wxPAPER_A4);
        data->SetOrientation(wxPORTRAIT);
        return data;
    }();
    return *settings;
}

void SetPageSetupHook(PageSetupHook hook)
{
    g_pageSetupHook = std::move(hook);
}

// An installed hook replaces the dialog entirely and decides the result.
bool ShowPageSetupDialog(CWnd* parent)
{
    if (g_pageSetupHook)
        return g_pageSetupHook(PrintSettings());
    if (ModalRunsEnded())
        return false; // the program is ending: no dialog opens any more
    wxPageSetupDialogData data(PrintSettings());
    wxPageSetupDialog dialog(parent ? parent->GetNative() : nullptr, &data);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    PrintSettings() = dialog.GetPageSetupDialogData().GetPrintData();
    return true;
}

void SetPrintDialogHook(PrintDialogHook hook)
{
    g_printDialogHook = std::move(hook);
}

void SetPreviewHook(PreviewHook hook)
{
    g_previewHook = std::move(hook);
}

// Succeeds only when the printer reports success and no printout failed. The settings are stored
// only when the printer reports success.
bool PrintWithDialog(IPrintView& view, wxWindow* parent)
{
    if (g_printDialogHook)
        return g_printDialogHook(view);
    if (ModalRunsEnded())
        return false;
    auto link = std::make_shared<JobLink>();
    link->view = &view;
    wxPrintDialogData data(PrintSettings());
    wxPrinter printer(&data);
    Printout printout(link, false);
    const bool ok = printer.Print(parent, &printout, true);
    if (ok)
        PrintSettings() = printer.GetPrintDialogData().GetPrintData();
    return ok && !link->failed;
}

// The view draws in dpi pixels: cairo is scaled by 72/dpi onto a page in points. For example, A4
// at 300 dpi gives 2480x3508 pixels on a 595.3x841.9 point page. A view that refuses the job
// leaves no file, and a file whose surface ends in error is removed.
bool PrintToPdf(IPrintView& view, const std::string& utf8Path, int dpi)
{
    if (utf8Path.empty() || dpi <= 0)
        return false;
    const wxSize paper = OrientedPaper(PrintSettings());
    CPrintInfo info;
    info.horzRes = int(std::lround(paper.x / 254.0 * dpi));
    info.vertRes = int(std::lround(paper.y / 254.0 * dpi));
    info.logPixelsX = info.logPixelsY = dpi;
    info.paperWidth = paper.x;
    info.paperLength = paper.y;
    if (!view.OnPreparePrinting(info))
        return false;
    cairo_surface_t* surface =
        cairo_pdf_surface_create(utf8Path.c_str(), paper.x / 254.0 * 72.0, paper.y / 254.0 * 72.0);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 72.0 / dpi, 72.0 / dpi);
    // Each page gets a context of its own: one kept across cairo_show_page
    // draws nothing on the later pages.
    auto onPage = [&](const std::function<void(CPrintDC&)>& draw)
    {
        // Saving and restoring keeps the 72/dpi scale and other state from leaking between pages.
        cairo_save(cr);
        wxGraphicsContext* gc = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr);
        {
            wxGCDC dc(gc);
            CPrintDC pdc(&dc);
            draw(pdc);
        }
        cairo_restore(cr);
    };
    onPage([&](CPrintDC& dc) { view.OnBeginPrinting(dc, info); });
    for (UINT page = info.GetMinPage(); page <= info.GetMaxPage(); ++page)
    {
        info.m_nCurPage = page;
        onPage([&](CPrintDC& dc) { view.OnPrint(dc, info); });
        cairo_show_page(cr);
    }
    // OnEndPrinting follows every OnBeginPrinting on this path, even when writing fails later.
    view.OnEndPrinting(info);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        std::remove(utf8Path.c_str());
    return ok;
}

bool StartPrintPreview(IPrintView& view, CWnd* owner, PreviewSetup setup)
{
    // An open preview is closed first, so at most one is tracked.
    if (g_frame)
        ClosePrintPreview();
    auto link = std::make_shared<JobLink>();
    link->view = &view;
    wxPrintDialogData data(PrintSettings());
    auto* job = new PreviewJob(link, &data);
    if (!job->IsOk())
    {
        delete job;
        return false;
    }
    // Laid out before any window shows it, so that a job that cannot start is known.
    if (!job->Prepare())
    {
        // The view is cleared first, so deleting the job makes no further calls into it.
        link->view = nullptr;
        delete job;
        return false;
    }
    if (g_previewHook)
        g_previewHook();
    wxWindow* parent = owner ? owner->GetNative() : nullptr;
    if (parent)
        parent = wxGetTopLevelParent(parent);
    auto* frame = new PreviewFrame(job, parent, std::move(setup));
    frame->InitializeWithModality(wxPreviewFrame_NonModal);
    if (frame->GetControlBar())
        frame->GetControlBar()->SetPageInfo(job->GetMinPage(), job->GetMaxPage());
    // The control bar tells the pages; the toolkit's status line would repeat it in English.
    if (wxStatusBar* status = frame->GetStatusBar())
    {
        frame->SetStatusBar(nullptr);
        status->Destroy();
    }
    // The frame takes the owner's top-level window's screen area, or 1000x800 without an owner.
    if (parent)
        frame->SetSize(parent->GetScreenRect());
    else
        frame->SetSize(wxSize(1000, 800));
    g_frame = frame;
    frame->Show(true);
    // FitZoom reads the canvas client size, so it runs after Show.
    frame->FitZoom();
    return true;
}

bool IsPrintPreviewOpen()
{
    return g_frame != nullptr;
}

void RestartPrintPreview()
{
    if (!g_frame || !g_frame->Job())
        return;
    // When the view refuses the new layout, the close is queued and the frame stays registered
    // until its close handler runs.
    if (!g_frame->Job()->Restart())
    {
        // Nothing to show any more: the preview ends.
        wxFrame* frame = g_frame;
        frame->CallAfter([frame] { frame->Close(true); });
        return;
    }
    g_frame->FitZoom();
    if (g_frame && g_frame->Bar())
        g_frame->Bar()->RefreshChecks();
}

void ClosePrintPreview()
{
    if (g_frame)
        g_frame->Close(true);
}

bool PrintFromPreview()
{
    return g_frame && g_frame->Job() && g_frame->Job()->Print(true);
}

void ForgetPrintView(IPrintView& view)
{
    // The view is cleared before closing, so neither OnClose nor the printout's destructor calls
    // into it.
    if (g_frame && g_frame->Job() && g_frame->Job()->link_->view == &view)
    {
        g_frame->Job()->link_->view = nullptr;
        g_frame->Close(true);
    }
}

wxFrame* PrintPreviewFrame()
{
    return g_frame;
}

int PrintPreviewPageCount()
{
    return g_frame && g_frame->Job() ? g_frame->Job()->PageCount() : 0;
}

// Renders a page of the open preview at the given width, keeping the page's aspect. With no
// preview open it returns false.
bool RenderPreviewPage(int page, int width, CBitmap& out)
{
    return g_frame && g_frame->Job() && g_frame->Job()->RenderInto(page, width, out);
}
} // namespace ui
