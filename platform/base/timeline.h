#pragma once
// The program's start-up timeline, for finding where its time goes: with
// TARVIX_STARTUP_LOG naming a file, every step marked appends a line
// "<monotonic ns> <ms since the process started> <step>" to it (the file is
// not emptied: whoever sets the variable removes an old one). Without the
// variable a mark costs one test.
namespace timeline
{
void Mark(const char* step);
// Whether marks are written (the variable names a file).
bool Enabled();

// The parts of the main window that make it usable; once all have been
// reported ready, "usable" is marked (once).
enum Part : unsigned
{
    kMainWindowShown = 1,
    kMapFrameShown = 2,
    kInfoPanelLoaded = 4,
    kSidePanelLoaded = 8,
    kAllParts = 15
};
void PartReady(Part part);
} // namespace timeline
