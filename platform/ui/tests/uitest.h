#pragma once
// Helpers of the GUI tests: a started toolkit, a pinned font, synthetic input
// through the toolkit edge, and screenshots into $TARVIX_TEST_OUTPUT.
#include "platform/ui/wnd.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <string>

class wxCheckBox;
class wxString;
class wxWindow;

namespace uitest
{
// Starts the toolkit once and pins "Tahoma" to a fixed font file.
void Start();
// A top-level test window with a client area of the given size, shown.
class Host : public CWnd
{
public:
    Host(int w, int h);
    std::vector<MSG> received;
    LRESULT result = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};
// Mouse input as the toolkit delivers it to the window's peer.
void Mouse(CWnd* wnd, UINT msg, int x, int y, bool leftDown = false);
void Click(CWnd* wnd, int x, int y);
void Key(CWnd* wnd, int wxKeyCode);
std::string OutputPath(const std::string& name);
// Saves the window's picture as PNG under the output folder; returns the path.
std::string Shot(CWnd* wnd, const std::string& name);
COLORREF PixelAt(CWnd* wnd, int x, int y);
int CountMessages(const Host& host, UINT msg);
// Standard output of a shell command.
std::string Shell(const std::string& command);
// The page count pdfinfo gives, -1 when it gives none.
int PdfPages(const std::string& pdf);
// One page of a PDF through pdftoppm at the given resolution (next to the PDF).
wxImage PdfPage(const std::string& pdf, int page, int dpi);

// The check box with the label among root's descendants (null when none).
wxCheckBox* FindCheckBox(wxWindow* root, const wxString& label);
// Turns the box over as a click does, its event sent to its handler.
void Toggle(wxCheckBox* box);

// Ends every loop still running once the time-out has passed, so that a loop
// nothing ends fails the test (fired) instead of hanging it.
class HangGuard : public wxTimer
{
public:
    explicit HangGuard(int timeoutMs = 30000) { StartOnce(timeoutMs); }
    ~HangGuard() override { Stop(); }
    bool fired = false;
    void Notify() override;
};
} // namespace uitest
