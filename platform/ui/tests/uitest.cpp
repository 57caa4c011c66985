/*
 * Provides the shared helpers of the GUI tests: it starts the toolkit once with a pinned font,
 * opens host windows that record every message they get, and feeds them synthetic mouse, key and
 * check-box events through the wx event handlers of their native peers. Results are read back as
 * saved PNG pictures, single pixels, message counts or pages rendered by the poppler command-line
 * tools. The xwm part keeps its own Xlib connection and reads the EWMH properties the window
 * manager publishes, so tests can check stacking, activation, frames, transient parents and
 * dialogs that have appeared.
 */
#include "platform/ui/tests/uitest.h"

#include "platform/base/paths.h"

#include <wx/checkbox.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/window.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace uitest
{
void Start()
{
    // Set only after both steps succeed; a failed ASSERT returns from this function early, so a
    // later call tries again.
    static bool started = false;
    if (started)
        return;
    ASSERT_TRUE(ui::InitGui()) << "no display";
    // The program folder's tahoma.ttf when built, else the same free font from the system.
    std::string font =
        std::string(std::getenv("TARVIX_BIN_DIR") ? std::getenv("TARVIX_BIN_DIR") : "") + "/tahoma.ttf";
    if (!paths::Exists(font))
        font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The file is registered under the name "Tahoma", so windows that ask for that face get this
    // file whichever path was found.
    ASSERT_TRUE(ui::RegisterFontFile(font, "Tahoma")) << font;
    started = true;
}

Host::Host(int w, int h)
{
    Start();
    // Off the visible screen: tests read the windows' own pictures, and other
    // programs' tests on the same display must not find these windows over theirs.
    CreateEx(0, "test", WS_OVERLAPPED | WS_VISIBLE, ui::MakeRect(2000, 100, 2000 + w, 100 + h), nullptr, 0);
    ui::RunFor(30);
}

LRESULT Host::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    MSG m;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    received.push_back(m);
    // Messages from WM_USER up to 0xC000 are answered with the public result field and skip
    // default handling, so a test can set what a custom message returns; other messages go on to
    // CWnd.
    if (msg >= WM_USER && msg < 0xC000)
        return result;
    return CWnd::WindowProc(msg, wp, lp);
}

void Mouse(CWnd* wnd, UINT msg, int x, int y, bool leftDown)
{
    // Any message other than the five listed becomes a right-button release.
    wxEventType type = msg == WM_MOUSEMOVE       ? wxEVT_MOTION
                       : msg == WM_LBUTTONDOWN   ? wxEVT_LEFT_DOWN
                       : msg == WM_LBUTTONUP     ? wxEVT_LEFT_UP
                       : msg == WM_LBUTTONDBLCLK ? wxEVT_LEFT_DCLICK
                       : msg == WM_RBUTTONDOWN   ? wxEVT_RIGHT_DOWN
                                                 : wxEVT_RIGHT_UP;
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    // A press of the left button always reports the button as held, whatever leftDown says.
    e.m_leftDown = leftDown || msg == WM_LBUTTONDOWN;
    e.SetEventObject(wnd->GetNative());
    wnd->GetNative()->GetEventHandler()->ProcessEvent(e);
}

void Click(CWnd* wnd, int x, int y)
{
    HWND h = wnd->m_hWnd;
    Mouse(wnd, WM_MOUSEMOVE, x, y);
    // A handler may destroy the window during an earlier event; the handle is checked before each
    // later one.
    if (IsWindow(h))
        Mouse(wnd, WM_LBUTTONDOWN, x, y);
    if (IsWindow(h))
        Mouse(wnd, WM_LBUTTONUP, x, y);
}

void Key(CWnd* wnd, int code)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(wnd->GetNative());
    wnd->GetNative()->GetEventHandler()->ProcessEvent(e);
}

std::string OutputPath(const std::string& name)
{
    const char* dir = std::getenv("TARVIX_TEST_OUTPUT");
    return std::string(dir ? dir : ".") + "/" + name;
}

std::string Shot(CWnd* wnd, const std::string& name)
{
    std::string path = OutputPath(name);
    EXPECT_TRUE(ui::SaveWindowPng(wnd, path)) << path;
    return path;
}

COLORREF PixelAt(CWnd* wnd, int x, int y)
{
    // The test's own folder: window tests run side by side.
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    const std::string path = tmp ? std::string(tmp) + "/probe.png" : OutputPath("probe.png");
    // An unsaved picture or a point past the right or bottom edge gives CLR_NONE.
    if (!ui::SaveWindowPng(wnd, path))
        return CLR_NONE;
    wxImage img(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    if (!img.IsOk() || x >= img.GetWidth() || y >= img.GetHeight())
        return CLR_NONE;
    return RGB(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
}

int CountMessages(const Host& host, UINT msg)
{
    int n = 0;
    for (const MSG& m : host.received)
        n += m.message == msg;
    return n;
}

void HangGuard::Notify()
{
    fired = true;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->ScheduleExit(-99);
    // The timer is restarted: each firing ends only the innermost active loop, so one exit every
    // 100 ms unwinds nested loops in turn.
    StartOnce(100); // nested loops unwind one at a time
}

std::string Shell(const std::string& command)
{
    std::string out;
    // A command that cannot be started gives an empty string; output is gathered in chunks of up
    // to 511 characters.
    if (FILE* p = popen(command.c_str(), "r"))
    {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

int PdfPages(const std::string& pdf)
{
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    // atoi skips the spaces after the label, so "Pages:          3" gives 3; output without the
    // label gives -1.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

wxImage PdfPage(const std::string& pdf, int page, int dpi)
{
    const std::string prefix = pdf + "-" + std::to_string(page);
    // With -singlefile pdftoppm writes exactly prefix.png, which is loaded below; an empty,
    // invalid image comes back when no file appears.
    Shell("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
          std::to_string(page) + " -singlefile -png '" + pdf + "' '" + prefix + "'");
    wxImage img;
    img.LoadFile(prefix + ".png", wxBITMAP_TYPE_PNG);
    return img;
}

wxCheckBox* FindCheckBox(wxWindow* root, const wxString& label)
{
    // Depth-first: each child's whole subtree is searched before its next sibling.
    for (wxWindow* child : root->GetChildren())
    {
        if (auto* box = dynamic_cast<wxCheckBox*>(child); box && box->GetLabel() == label)
            return box;
        if (wxCheckBox* found = FindCheckBox(child, label))
            return found;
    }
    return nullptr;
}

void Toggle(wxCheckBox* box)
{
    // SetValue raises no event, so the event a click would send is built and sent here with the
    // new value.
    box->SetValue(!box->GetValue());
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(box->GetValue());
    box->GetEventHandler()->ProcessEvent(e);
}
} // namespace uitest

namespace xwm
{
namespace
{
::Display* Dpy()
{
    // One connection, opened on first use and kept for the process; null when no display can be
    // opened, which each caller checks.
    static ::Display* d = XOpenDisplay(nullptr);
    return d;
}

Atom A(const char* name)
{
    return XInternAtom(Dpy(), name, False);
}

// A property of 32-bit items (windows, atoms, cardinals).
std::vector<unsigned long> Longs(Window w, const char* property, Atom type)
{
    std::vector<unsigned long> out;
    if (!Dpy())
        return out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib hands format-32 data back as an array of long, hence unsigned long items; at most 4096
    // items are read and anything else gives an empty vector.
    if (XGetWindowProperty(Dpy(), w, A(property), 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
    {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return out;
}
} // namespace

unsigned long XidOf(CWnd* wnd)
{
    wxWindow* native = wnd ? wnd->GetNative() : nullptr;
    GtkWidget* widget = native ? static_cast<GtkWidget*>(native->GetHandle()) : nullptr;
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    // Zero when any link in the chain from CWnd to the X window is missing or the window is not on
    // X11.
    return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

::Display* Open()
{
    return Dpy();
}

unsigned long TransientFor(unsigned long window)
{
    Window parent = 0;
    if (!Dpy() || !XGetTransientForHint(Dpy(), window, &parent))
        return 0;
    return parent;
}

std::vector<std::string> AtomNames(unsigned long window, const char* property)
{
    std::vector<std::string> out;
    for (unsigned long atom : Longs(window, property, XA_ATOM))
        if (char* name = XGetAtomName(Dpy(), atom))
        {
            out.emplace_back(name);
            XFree(name);
        }
    return out;
}

bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<unsigned long> Stacking()
{
    // Makes a round trip so that requests already sent on this connection are handled before the
    // property is read.
    XSync(Dpy(), False);
    return Dpy() ? Longs(DefaultRootWindow(Dpy()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)
                 : std::vector<unsigned long>();
}

int StackIndex(unsigned long window)
{
    const std::vector<unsigned long> stack = Stacking();
    auto it = std::find(stack.begin(), stack.end(), window);
    return it == stack.end() ? -1 : int(it - stack.begin());
}

unsigned long ActiveWindow()
{
    const std::vector<unsigned long> active =
        Dpy() ? Longs(DefaultRootWindow(Dpy()), "_NET_ACTIVE_WINDOW", XA_WINDOW)
              : std::vector<unsigned long>();
    return active.empty() ? 0 : active[0];
}

RECT ScreenRect(unsigned long window)
{
    RECT rc;
    XWindowAttributes a;
    Window child = 0;
    int x = 0, y = 0;
    if (Dpy() && XGetWindowAttributes(Dpy(), window, &a) &&
        XTranslateCoordinates(Dpy(), window, DefaultRootWindow(Dpy()), 0, 0, &x, &y, &child))
        rc = ui::MakeRect(x, y, x + a.width, y + a.height);
    return rc;
}

RECT FrameExtents(unsigned long window)
{
    const std::vector<unsigned long> e =
        Dpy() ? Longs(window, "_NET_FRAME_EXTENTS", XA_CARDINAL) : std::vector<unsigned long>{};
    if (e.size() != 4)
        return RECT{-1, -1, -1, -1};
    // _NET_FRAME_EXTENTS lists left, right, top, bottom; e.g. {1, 1, 28, 1} becomes left 1, top
    // 28, right 1, bottom 1.
    return RECT{long(e[0]), long(e[2]), long(e[1]), long(e[3])};
}

std::string WindowManagerName()
{
    if (!Dpy())
        return {};
    const std::vector<unsigned long> check =
        Longs(DefaultRootWindow(Dpy()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty())
        return {};
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The name is read from the window that _NET_SUPPORTING_WM_CHECK points to, as UTF-8 text of
    // up to 1024 bytes; count is in bytes for this 8-bit data.
    if (XGetWindowProperty(Dpy(), check[0], A("_NET_WM_NAME"), 0, 256, False, A("UTF8_STRING"), &actual,
                           &format, &count, &after, &data) == Success &&
        data)
        name.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return name;
}

std::vector<unsigned long> OtherDialogs(const std::vector<unsigned long>& known)
{
    std::vector<unsigned long> out;
    for (unsigned long w : Stacking())
    {
        const std::vector<unsigned long> pid = Longs(w, "_NET_WM_PID", XA_CARDINAL);
        // Windows without a _NET_WM_PID, of another process, or already in known are passed over.
        if (pid.empty() || pid[0] != static_cast<unsigned long>(::getpid()) ||
            std::find(known.begin(), known.end(), w) != known.end())
            continue;
        if (Has(AtomNames(w, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"))
            out.push_back(w);
    }
    return out;
}
} // namespace xwm
