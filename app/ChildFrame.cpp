#include "app/ChildFrame.h"

#include "app/MdiDoc.h"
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
