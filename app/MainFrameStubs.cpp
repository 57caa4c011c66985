// Members of the main frame that later subsystems own (updates, the rubric
// catalogue, the settings dialog, printing). Each owner replaces its body here
// with its own definition in its folder.
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"

void CMainFrame::ShowSettingsDialog() {}

