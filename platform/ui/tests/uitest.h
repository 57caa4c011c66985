#pragma once
// Helpers of the GUI tests: a started toolkit, a pinned font, synthetic input
// through the toolkit edge, and screenshots into $TARVIX_TEST_OUTPUT.
#include "platform/ui/wnd.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/timer.h>

#include <string>
#include <vector>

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

struct _XDisplay;

// The display as the window manager sees it (Xlib, a connection of its own):
// window ids, the properties the window manager reads and sets, its stacking.
namespace xwm
{
// The X window of a top-level window of this layer (0 when it has none).
unsigned long XidOf(CWnd* wnd);
// Opens the display; null without one.
_XDisplay* Open();
unsigned long TransientFor(unsigned long window);
// Names of the atoms a property of the window lists (_NET_WM_WINDOW_TYPE,
// _NET_WM_STATE).
std::vector<std::string> AtomNames(unsigned long window, const char* property);
bool Has(const std::vector<std::string>& names, const std::string& name);
// _NET_CLIENT_LIST_STACKING, bottom to top.
std::vector<unsigned long> Stacking();
// Position of the window in the stacking (-1 when it is not there).
int StackIndex(unsigned long window);
unsigned long ActiveWindow();
// The window's rectangle on the screen, the window manager's frame left out.
RECT ScreenRect(unsigned long window);
// What the window manager's frame adds on each side of the window (its title
// bar at the top); all -1 when it has not said.
RECT FrameExtents(unsigned long window);
// The name of the window manager running (empty with none).
std::string WindowManagerName();
// Windows of the stacking (bottom to top) of this process that have the type
// DIALOG and are none of known.
std::vector<unsigned long> OtherDialogs(const std::vector<unsigned long>& known);
} // namespace xwm
