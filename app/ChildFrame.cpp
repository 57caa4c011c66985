#include "app/ChildFrame.h"

#include "app/MdiDoc.h"
#include "platform/ui/controls.h"
#include "platform/ui/print.h"
#include "view/ChildView.h"

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style = WS_CHILD | WS_VISIBLE;
    return TRUE;
}

CChildFrame::~CChildFrame()
{
    if (m_hWnd)
        DestroyWindow();
    delete m_pView;
}

LRESULT CChildFrame::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_SIZE:
        if (m_pView && m_pView->GetSafeHwnd())
            m_pView->MoveWindow(0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_COMMAND:
        if (OnPrintCommand(LOWORD(wp)))
            return 0;
        break;
    case WM_CLOSE:
        // Closing the child frame closes the document, and with it the program.
        if (m_pDocument)
            m_pDocument->OnCloseDocument();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}

// Print and print direct print the open preview; the preview command closes
// it. Outside a preview they do nothing (printing starts as a preview).
bool CChildFrame::OnPrintCommand(UINT id)
{
    switch (id)
    {
    case kPrint:
    case kPrintDirect:
        if (ui::IsPrintPreviewOpen())
            PostMessage(WM_COMMAND, kPreviewPrint, 0);
        return true;
    case kPrintPreview:
        if (ui::IsPrintPreviewOpen())
            PostMessage(WM_COMMAND, kPreviewClose, 0);
        return true;
    case kPreviewPrint:
        ui::PrintFromPreview();
        return true;
    case kPreviewClose:
        ui::ClosePrintPreview();
        return true;
    default:
        return false;
    }
}

UINT CChildFrame::CommandState(UINT id)
{
    return id == kPrintPreview && ui::IsPrintPreviewOpen() ? MF_CHECKED : 0;
}
