// The main frame's print members: the preview shows changed options again.
#include "app/MainFrame.h"
#include "platform/ui/print.h"

void CMainFrame::RefreshPrintPreview()
{
    ui::RestartPrintPreview();
}
