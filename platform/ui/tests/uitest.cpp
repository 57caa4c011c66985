#include "platform/ui/tests/uitest.h"

#include "platform/base/paths.h"

#include <wx/checkbox.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>

namespace uitest
{
void Start()
{
    static bool started = false;
    if (started)
        return;
    ASSERT_TRUE(ui::InitGui()) << "no display";
    // The program folder's tahoma.ttf when built, else the same free font from the system.
    std::string font =
        std::string(std::getenv("TARVIX_BIN_DIR") ? std::getenv("TARVIX_BIN_DIR") : "") + "/tahoma.ttf";
    if (!paths::Exists(font))
        font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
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
    if (msg >= WM_USER && msg < 0xC000)
        return result;
    return CWnd::WindowProc(msg, wp, lp);
}

void Mouse(CWnd* wnd, UINT msg, int x, int y, bool leftDown)
{
    wxEventType type = msg == WM_MOUSEMOVE       ? wxEVT_MOTION
                       : msg == WM_LBUTTONDOWN   ? wxEVT_LEFT_DOWN
                       : msg == WM_LBUTTONUP     ? wxEVT_LEFT_UP
                       : msg == WM_LBUTTONDBLCLK ? wxEVT_LEFT_DCLICK
                       : msg == WM_RBUTTONDOWN   ? wxEVT_RIGHT_DOWN
                                                 : wxEVT_RIGHT_UP;
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = leftDown || msg == WM_LBUTTONDOWN;
    e.SetEventObject(wnd->GetNative());
    wnd->GetNative()->GetEventHandler()->ProcessEvent(e);
}

void Click(CWnd* wnd, int x, int y)
{
    HWND h = wnd->m_hWnd;
    Mouse(wnd, WM_MOUSEMOVE, x, y);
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
    std::string path = OutputPath("probe.png");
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
    StartOnce(100); // nested loops unwind one at a time
}

std::string Shell(const std::string& command)
{
    std::string out;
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
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

wxImage PdfPage(const std::string& pdf, int page, int dpi)
{
    const std::string prefix = pdf + "-" + std::to_string(page);
    Shell("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
          std::to_string(page) + " -singlefile -png '" + pdf + "' '" + prefix + "'");
    wxImage img;
    img.LoadFile(prefix + ".png", wxBITMAP_TYPE_PNG);
    return img;
}

wxCheckBox* FindCheckBox(wxWindow* root, const wxString& label)
{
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
    box->SetValue(!box->GetValue());
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(box->GetValue());
    box->GetEventHandler()->ProcessEvent(e);
}
} // namespace uitest
