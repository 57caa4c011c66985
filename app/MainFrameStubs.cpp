// Members of the main frame that later subsystems own (updates, the rubric
// catalogue, printing). Each owner replaces its body here
// with its own definition in its folder.
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"

void CMainFrame::UpdateCheckThread()
{
    // The hourly check: nothing to check yet; waits until the frame stops it.
    while (!WaitForStop(3600000))
    {
    }
}

void CMainFrame::CheckForUpdates() {}

void CMainFrame::InstallUpdates() {}

void CMainFrame::InstallDatasetPacks(CChildView*) {}

void CMainFrame::RefreshPrintPreview() {}

void CTarvix2App::OnFilePrintSetup() {}
