#pragma once
// The borderless child frame that holds the view and fills the main frame's
// client area.
#include "platform/ui/wnd.h"

class CChildView;
class CMdiDoc;

class CChildFrame : public CWnd
{
public:
    CChildFrame() = default;
    ~CChildFrame() override;
    CChildView* m_pView = nullptr;
    CMdiDoc* m_pDocument = nullptr;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};
