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

    static constexpr UINT kPrint = 57607, kPrintDirect = 57608, kPrintPreview = 57609;
    static constexpr UINT kPreviewPrint = 0xE304, kPreviewClose = 0xE300;
    // The print commands; true when the id is one of them.
    bool OnPrintCommand(UINT id);
    // Check state of a command: the preview command is checked while the
    // print preview is shown.
    static UINT CommandState(UINT id);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};
