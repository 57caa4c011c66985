/*
 * Implements the window layer on top of wxWidgets. Each CWnd receives a numeric handle from a
 * global table that maps handles to objects, and every message goes through DispatchToWindow,
 * which records it as the window's current message before calling WindowProc. CNativeWindow turns
 * the wx events of a window's native peer into those messages; input first passes through
 * PreTranslateMessage along the parent chain. Posted messages wait in a queue that is drained
 * through CallAfter, RunUntil or a modal loop. Handlers may destroy windows, so code keeps a
 * handle and checks IsWindow after each dispatch instead of trusting the pointer. Focus, capture,
 * cursor position and key state are globals held as handles or plain values.
 */
#include "platform/ui/wnd.h"
#include "platform/ui/modalexit.h"

#include "platform/base/cp1251.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/nonownedwnd.h>
#include <wx/image.h>
#include <wx/popupwin.h>
#include <wx/region.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace
{
// Handles are counted upward from 0x10000 in steps of 4 and never reused, so a stale handle finds
// nothing. The mutex guards the map.
struct HandleTable
{
    std::mutex mutex;
    std::unordered_map<uintptr_t, CWnd*> windows;
    uintptr_t next = 0x10000;
};
// A function-local static, built on first use, so it exists whatever order other files initialise
// in.
HandleTable& Handles()
{
    static HandleTable t;
    return t;
}

// scheduled is true while a pump is queued through CallAfter; exchange(true) lets only the first
// poster queue one.
struct PostQueue
{
    std::mutex mutex;
    std::deque<MSG> messages;
    std::atomic<bool> scheduled{false};
};
PostQueue& Posted()
{
    static PostQueue q;
    return q;
}

// Set to the thread running static initialisation, then set again by InitGui.
std::thread::id g_guiThread = std::this_thread::get_id();
// Capture and focus are held as handles, so a destroyed window reads as none through FromHandle.
HWND g_capture = nullptr;
HWND g_focus = nullptr;
// The last screen point seen in a mouse or wheel message, or given to SetCursorPos; the real
// pointer is never queried.
POINT g_cursor;
// Indexed by virtual key. Entries 1 and 2 hold the left and right buttons, set from MK_ flags.
bool g_keys[256] = {};
std::atomic<bool> g_guiStarted{false};

bool IsMouseMessage(UINT msg)
{
    // Covers every message numbered from WM_MOUSEMOVE to WM_RBUTTONUP inclusive.
    return msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONUP;
}

wxCursor CursorOfKind(int kind)
{
    // Maps the kind numbers given to SetCursorKind; any unknown kind falls back to the arrow.
    switch (kind)
    {
    case 1:
        return wxCursor(wxCURSOR_HAND);
    case 2:
        return wxCursor(wxCURSOR_SIZENS);
    case 3:
        // GTK's four-headed arrow ("fleur"); its wxCURSOR_SIZING is a box with corner marks.
        return wxCursor(wxCURSOR_SIZENWSE);
    case 4:
        return wxCursor(wxCURSOR_SIZEWE);
    default:
        return wxCursor(wxCURSOR_ARROW);
    }
}
} // namespace

// One gateway to CWnd's protected members, for the free functions and CNativeWindow in this file.
struct WndAccess
{
    static wxWindow*& Native(CWnd* w) { return w->m_native; }
    static MSG& Current(CWnd* w) { return w->m_current; }
    static bool& TrackLeave(CWnd* w) { return w->m_trackLeave; }
    static BOOL PreTranslate(CWnd* w, MSG* m) { return w->PreTranslateMessage(m); }
    static BOOL ChildNotify(CWnd* w, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r)
    {
        return w->OnChildNotify(msg, wp, lp, r);
    }
    static LRESULT Proc(CWnd* w, UINT msg, WPARAM wp, LPARAM lp) { return w->WindowProc(msg, wp, lp); }
    static void Render(CWnd* w);
    static bool CoveredByChildren(wxWindow* w);
};

// Whether opaque children hide all of a window's client area. Opaque are the
// shown windows of this layer that paint their whole picture (no shape of
// their own); any other child (a web view, a toolkit control) may let its
// parent's picture show through and covers nothing.
bool WndAccess::CoveredByChildren(wxWindow* w)
{
    // A window with no area counts as uncovered, so its paint goes ahead as usual.
    const wxSize size = w->GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return false;
    // Starts from the whole client area and removes each opaque child's rectangle. For a 100x50
    // client with one child at 0,0,100,50 nothing is left, so the window is covered.
    wxRegion open(0, 0, size.x, size.y);
    auto& t = Handles();
    // The lock is held for the whole scan; the loop only reads wx state and makes no dispatch.
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [id, c] : t.windows)
    {
        wxWindow* n = c->m_native;
        if (n && n->GetParent() == w && !n->IsTopLevel() && n->IsShown() && !c->m_shape &&
            n->GetBackgroundStyle() == wxBG_STYLE_PAINT)
            open.Subtract(n->GetRect());
    }
    return open.IsEmpty();
}

// Delivers one message synchronously. It offers control notifications to the control first, then
// runs WindowProc with m_current set to this message.
LRESULT DispatchToWindow(CWnd* wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (!wnd || !wnd->m_hWnd)
        return 0;
    if (IsMouseMessage(msg))
    {
        // The client point in lParam is turned into screen coordinates so that GetCursorPos and
        // GetKeyState follow mouse messages, even ones sent from code.
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        wnd->ClientToScreen(&pt);
        g_cursor = pt;
        g_keys[1] = (wp & MK_LBUTTON) != 0;
        g_keys[2] = (wp & MK_RBUTTON) != 0;
        g_keys[VK_SHIFT] = (wp & MK_SHIFT) != 0;
        g_keys[VK_CONTROL] = (wp & MK_CONTROL) != 0;
    }
    // Notifications from controls are first offered back to the control.
    CWnd* child = nullptr;
    // Each kind of message names its control in a different place: the NMHDR, the DRAWITEMSTRUCT,
    // or lParam itself.
    if (msg == WM_NOTIFY && lp)
        child = CWnd::FromHandle(reinterpret_cast<NMHDR*>(lp)->hwndFrom);
    else if (msg == WM_DRAWITEM && lp)
        child = CWnd::FromHandle(reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hwndItem);
    else if ((msg == WM_COMMAND || msg == WM_CTLCOLORLISTBOX || msg == WM_CTLCOLORSTATIC) && lp)
        child = CWnd::FromHandle(reinterpret_cast<HWND>(lp));
    // A control that sends itself a message is not offered it twice.
    if (child && child != wnd)
    {
        LRESULT result = 0;
        // The handle is taken before the child runs: the child's handler may destroy this window,
        // leaving wnd dangling.
        HWND self = wnd->m_hWnd;
        if (WndAccess::ChildNotify(child, msg, wp, lp, &result))
            return result;
        if (!IsWindow(self))
            return 0;
    }
    // Saves the current message and restores it afterwards, so that after a nested send inside a
    // handler, Default() sees the outer message again. The restore is skipped when the window is
    // gone, since its object may be freed.
    MSG saved = WndAccess::Current(wnd);
    MSG& cur = WndAccess::Current(wnd);
    cur.hwnd = wnd->m_hWnd;
    cur.message = msg;
    cur.wParam = wp;
    cur.lParam = lp;
    cur.pt = g_cursor;
    HWND self = wnd->m_hWnd;
    LRESULT r = WndAccess::Proc(wnd, msg, wp, lp);
    if (IsWindow(self))
        WndAccess::Current(wnd) = saved;
    return r;
}

namespace
{
// Hook run before each mouse input, set by SetMouseInputWatch.
void (*g_mouseWatch)(CWnd*) = nullptr;

// Input from the edge: pre-translation by the target and its ancestors, then dispatch.
LRESULT DispatchInput(CWnd* wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (g_mouseWatch && IsMouseMessage(msg))
    {
        // The watch may destroy the target, so it is looked up again by handle.
        const HWND h = wnd->m_hWnd;
        g_mouseWatch(wnd);
        if (!IsWindow(h))
            return 0;
    }
    // A disabled window takes no input.
    if (!wnd->IsWindowEnabled() && (IsMouseMessage(msg) || msg == WM_KEYDOWN || msg == WM_CHAR))
        return 0;
    MSG m;
    m.hwnd = wnd->m_hWnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.pt = g_cursor;
    HWND h = wnd->m_hWnd;
    // Walks from the target up through its parents. The first PreTranslateMessage that returns
    // TRUE swallows the message and the result is 0.
    for (CWnd* w = wnd; w; w = w->GetParent())
        if (WndAccess::PreTranslate(w, &m))
            return 0;
    // Found again by handle, because a pre-translator may have destroyed the target.
    CWnd* target = CWnd::FromHandle(h);
    return target ? DispatchToWindow(target, msg, wp, lp) : 0;
}

WPARAM MouseFlags(const wxMouseEvent& e)
{
    WPARAM f = 0;
    if (e.LeftIsDown())
        f |= MK_LBUTTON;
    if (e.RightIsDown())
        f |= MK_RBUTTON;
    if (e.ShiftDown())
        f |= MK_SHIFT;
    if (e.ControlDown())
        f |= MK_CONTROL;
    return f;
}

// Returns 0 for keys it cannot map, and callers drop those. Letters are raised to upper case, so
// 'q' gives 'Q'; any other code from 1 to 127, digits for example, passes through unchanged.
UINT MapKey(int code)
{
    switch (code)
    {
    case WXK_LEFT:
        return VK_LEFT;
    case WXK_RIGHT:
        return VK_RIGHT;
    case WXK_UP:
        return VK_UP;
    case WXK_DOWN:
        return VK_DOWN;
    case WXK_HOME:
        return VK_HOME;
    case WXK_END:
        return VK_END;
    case WXK_PAGEUP:
        return VK_PRIOR;
    case WXK_PAGEDOWN:
        return VK_NEXT;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        return VK_RETURN;
    case WXK_ESCAPE:
        return VK_ESCAPE;
    case WXK_SPACE:
        return VK_SPACE;
    case WXK_TAB:
        return VK_TAB;
    case WXK_BACK:
        return VK_BACK;
    case WXK_DELETE:
        return VK_DELETE;
    case WXK_SHIFT:
        return VK_SHIFT;
    case WXK_CONTROL:
        return VK_CONTROL;
    case WXK_NUMPAD_MULTIPLY:
        return VK_MULTIPLY;
    case WXK_NUMPAD_ADD:
        return VK_ADD;
    case WXK_NUMPAD_SUBTRACT:
        return VK_SUBTRACT;
    case WXK_F2:
        return VK_F2;
    default:
        break;
    }
    if (code >= 'a' && code <= 'z')
        return UINT(code - 'a' + 'A');
    if (code > 0 && code < 128)
        return UINT(code);
    return 0;
}

class CWndTimerImpl;
} // namespace

// Each tick sends WM_TIMER with the timer's id. The send looks the handle up, so a tick for a
// destroyed window reaches nothing.
class CWndTimer : public wxTimer
{
public:
    CWndTimer(HWND h, uintptr_t id) : m_h(h), m_id(id) {}
    void Notify() override { ::SendMessage(m_h, WM_TIMER, m_id, 0); }

private:
    HWND m_h;
    uintptr_t m_id;
};

// The edge: wx events of a window's screen peer become the window's messages.
class CNativeWindow
{
public:
    // A toolkit widget keeps its own drawing and input; the window sees size,
    // focus and keys, and its parent the usual notifications.
    // The toolkit's size changes as the window's WM_SIZE with its client size.
    static void BindSize(wxWindow* w, HWND h)
    {
        // The size is read back from the window rather than from the event, matching what
        // GetClientRect reports. Skip lets wx do its own layout too.
        w->Bind(wxEVT_SIZE,
                [h](wxSizeEvent& e)
                {
                    if (CWnd* wnd = CWnd::FromHandle(h))
                    {
                        RECT rc;
                        wnd->GetClientRect(&rc);
                        DispatchToWindow(wnd, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
                    }
                    e.Skip();
                });
    }

    // The toolkit's focus changes as the window's WM_SETFOCUS and WM_KILLFOCUS.
    static void BindFocus(wxWindow* w, HWND h)
    {
        w->Bind(wxEVT_SET_FOCUS,
                [h](wxFocusEvent& e)
                {
                    // g_focus changes before the send, so a WM_SETFOCUS handler already finds
                    // itself as the focus. wParam carries the window that lost focus.
                    HWND old = g_focus;
                    g_focus = h;
                    ::SendMessage(h, WM_SETFOCUS, WPARAM(old), 0);
                    e.Skip();
                });
        w->Bind(wxEVT_KILL_FOCUS,
                [h](wxFocusEvent& e)
                {
                    // Cleared only when it still names this window, so a focus that has already
                    // moved to another window is kept.
                    if (g_focus == h)
                        g_focus = nullptr;
                    ::SendMessage(h, WM_KILLFOCUS, 0, 0);
                    e.Skip();
                });
    }

    static void BindWidget(wxWindow* w, HWND h)
    {
        BindSize(w, h);
        // A pre-translated key returns without Skip, so the toolkit control never sees it;
        // otherwise the control handles the key as well.
        w->Bind(wxEVT_KEY_DOWN,
                [h](wxKeyEvent& e)
                {
                    CWnd* wnd = CWnd::FromHandle(h);
                    UINT vk = MapKey(e.GetKeyCode());
                    if (wnd && vk)
                    {
                        MSG m;
                        m.hwnd = h;
                        m.message = WM_KEYDOWN;
                        m.wParam = vk;
                        for (CWnd* p = wnd; p; p = p->GetParent())
                            if (WndAccess::PreTranslate(p, &m))
                                return;
                        // Looked up again because a pre-translator may have destroyed the window.
                        if ((wnd = CWnd::FromHandle(h)) != nullptr)
                            DispatchToWindow(wnd, WM_KEYDOWN, vk, 1);
                    }
                    e.Skip();
                });
        BindFocus(w, h);
    }

    static void Bind(wxWindow* w, HWND h)
    {
        // Tells wx that the paint handler covers the whole area, so no background is erased.
        // CoveredByChildren also treats this style as the sign of an opaque window.
        w->SetBackgroundStyle(wxBG_STYLE_PAINT);
        // A top-level window's moves are its WM_MOVE, with the client area's
        // new screen position.
        if (w->IsTopLevel())
            w->Bind(wxEVT_MOVE,
                    [h](wxMoveEvent& e)
                    {
                        if (CWnd* wnd = CWnd::FromHandle(h))
                        {
                            POINT origin{0, 0};
                            wnd->ClientToScreen(&origin);
                            DispatchToWindow(wnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
                        }
                        e.Skip();
                    });
        // Closing a top-level window from its frame is the window's WM_CLOSE;
        // the window destroys itself (or not) through its own handling.
        if (w->IsTopLevel())
            w->Bind(wxEVT_CLOSE_WINDOW,
                    [h](wxCloseEvent& e)
                    {
                        // A window already gone lets wx close its peer the default way.
                        if (!CWnd::FromHandle(h))
                        {
                            e.Skip();
                            return;
                        }
                        ::SendMessage(h, WM_CLOSE, 0, 0);
                        // Vetoed so that the peer closes only when DestroyWindow destroys it,
                        // which the default WM_CLOSE handling does.
                        if (e.CanVeto())
                            e.Veto();
                    });
        w->Bind(wxEVT_PAINT,
                [w, h](wxPaintEvent&)
                {
                    // The paint DC is made first, so the paint event is answered on every path,
                    // even the early returns.
                    wxPaintDC pdc(w);
                    CWnd* wnd = CWnd::FromHandle(h);
                    if (!wnd)
                        return;
                    // Nothing of it would be seen: no picture, no back buffer.
                    if (!ui::paintCoveredWindows && WndAccess::CoveredByChildren(w))
                        return;
                    // Rendering dispatches messages that may destroy the window, so it is looked
                    // up again afterwards.
                    WndAccess::Render(wnd);
                    wnd = CWnd::FromHandle(h);
                    if (!wnd || !wnd->BackBuffer()->Wx())
                        return;
                    // Clipping to the shape keeps pixels outside it from reaching the screen.
                    if (const CRgn* shape = wnd->GetWindowRgn(); shape && shape->Wx())
                        pdc.SetDeviceClippingRegion(*shape->Wx());
                    pdc.DrawBitmap(*wnd->BackBuffer()->Wx(), 0, 0);
                });
        BindSize(w, h);
        // Builds a handler that forwards one wx mouse event as the given message, in client
        // coordinates.
        auto mouse = [h](UINT msg)
        {
            return [h, msg](wxMouseEvent& e)
            {
                CWnd* wnd = CWnd::FromHandle(h);
                if (!wnd)
                    return;
                POINT pt{e.GetX(), e.GetY()};
                // Outside its shape the window is transparent to the mouse.
                if (const CRgn* shape = wnd->GetWindowRgn(); shape && !shape->PtInRegion(pt.x, pt.y))
                {
                    // The point goes through screen coordinates into the parent's client space and
                    // is handed to the parent as its own input.
                    CWnd* parent = wnd->GetParent();
                    if (parent)
                    {
                        wnd->ClientToScreen(&pt);
                        parent->ScreenToClient(&pt);
                        DispatchInput(parent, msg, MouseFlags(e), MAKELPARAM(pt.x, pt.y));
                    }
                    return;
                }
                if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN)
                    e.Skip(); // lets the toolkit move the focus
                DispatchInput(wnd, msg, MouseFlags(e), MAKELPARAM(pt.x, pt.y));
            };
        };
        w->Bind(wxEVT_MOTION, mouse(WM_MOUSEMOVE));
        // The pointer arriving in a window is a move there: the toolkit reports
        // the motion that crosses into a window as the crossing alone, so a
        // pointer jumped into it is otherwise unseen until it moves again.
        // Passing through on the way into a child is no arrival.
        w->Bind(wxEVT_ENTER_WINDOW,
                [w, move = mouse(WM_MOUSEMOVE)](wxMouseEvent& e)
                {
                    e.Skip();
                    // Entering over a shown child of this window sends no move here; the child
                    // reports its own arrival.
                    for (const wxWindow* child : w->GetChildren())
                        if (!child->IsTopLevel() && child->IsShown() &&
                            child->GetRect().Contains(e.GetPosition()))
                            return;
                    move(e);
                });
        w->Bind(wxEVT_LEFT_DOWN, mouse(WM_LBUTTONDOWN));
        w->Bind(wxEVT_LEFT_UP, mouse(WM_LBUTTONUP));
        w->Bind(wxEVT_LEFT_DCLICK, mouse(WM_LBUTTONDBLCLK));
        w->Bind(wxEVT_RIGHT_DOWN, mouse(WM_RBUTTONDOWN));
        w->Bind(wxEVT_RIGHT_UP, mouse(WM_RBUTTONUP));
        // Wheel input carries screen coordinates in lParam, so g_cursor is set here. The low word
        // holds the MK_ flags and the high word the signed rotation: -120 becomes 0xFF88.
        w->Bind(wxEVT_MOUSEWHEEL,
                [h](wxMouseEvent& e)
                {
                    CWnd* wnd = CWnd::FromHandle(h);
                    if (!wnd)
                        return;
                    POINT pt{e.GetX(), e.GetY()};
                    wnd->ClientToScreen(&pt);
                    g_cursor = pt;
                    int delta = e.GetWheelRotation();
                    DispatchInput(wnd, WM_MOUSEWHEEL,
                                  WPARAM(MAKELONG(WORD(MouseFlags(e)), WORD(short(delta)))),
                                  MAKELPARAM(pt.x, pt.y));
                });
        // WM_MOUSELEAVE goes out once for each TrackMouseEvent request; the flag is cleared before
        // the dispatch.
        w->Bind(wxEVT_LEAVE_WINDOW,
                [h](wxMouseEvent& e)
                {
                    CWnd* wnd = CWnd::FromHandle(h);
                    if (wnd && WndAccess::TrackLeave(wnd))
                    {
                        WndAccess::TrackLeave(wnd) = false;
                        DispatchToWindow(wnd, WM_MOUSELEAVE, 0, 0);
                    }
                    e.Skip();
                });
        // The cursor is read after the dispatch, so a SetCursorKind made while handling
        // WM_SETCURSOR takes effect for this event.
        w->Bind(wxEVT_SET_CURSOR,
                [h](wxSetCursorEvent& e)
                {
                    CWnd* wnd = CWnd::FromHandle(h);
                    if (!wnd)
                        return;
                    DispatchToWindow(wnd, WM_SETCURSOR, WPARAM(h), 0);
                    if ((wnd = CWnd::FromHandle(h)) != nullptr)
                        e.SetCursor(CursorOfKind(wnd->GetCursorKind()));
                });
        // Only a window this layer records as the capture holder hears that it lost the capture.
        w->Bind(wxEVT_MOUSE_CAPTURE_LOST,
                [h](wxMouseCaptureLostEvent&)
                {
                    if (g_capture == h)
                    {
                        g_capture = nullptr;
                        ::SendMessage(h, WM_CAPTURECHANGED, 0, 0);
                    }
                });
        w->Bind(wxEVT_KEY_DOWN,
                [h](wxKeyEvent& e)
                {
                    CWnd* wnd = CWnd::FromHandle(h);
                    UINT vk = MapKey(e.GetKeyCode());
                    if (!wnd || !vk)
                    {
                        e.Skip();
                        return;
                    }
                    // Key and modifier state are written before the dispatch, so GetKeyState
                    // inside the handler sees them.
                    g_keys[vk] = true;
                    g_keys[VK_CONTROL] = e.ControlDown();
                    g_keys[VK_SHIFT] = e.ShiftDown();
                    DispatchInput(wnd, WM_KEYDOWN, vk, 1);
                    e.Skip();
                });
        w->Bind(wxEVT_KEY_UP,
                [h](wxKeyEvent& e)
                {
                    UINT vk = MapKey(e.GetKeyCode());
                    if (vk)
                        g_keys[vk] = false;
                    if (CWnd* wnd = CWnd::FromHandle(h); wnd && vk)
                        DispatchInput(wnd, WM_KEYUP, vk, 1);
                    e.Skip();
                });
        w->Bind(wxEVT_CHAR,
                [h](wxKeyEvent& e)
                {
                    CWnd* wnd = CWnd::FromHandle(h);
                    wxChar c = e.GetUnicodeKey();
                    if (!wnd || c == WXK_NONE)
                        return;
                    // The character goes through UTF-8 into cp1251. A character that does not fit
                    // in a single cp1251 byte sends no WM_CHAR.
                    std::string b = cp1251::FromUtf8(wxString(c).utf8_string());
                    if (b.size() == 1)
                        DispatchInput(wnd, WM_CHAR, WPARAM(static_cast<unsigned char>(b[0])), 1);
                });
        BindFocus(w, h);
    }
};

// Paints the window into its back buffer. The buffer is rebuilt, filled with COLOR_BTNFACE, only
// when it is missing or its size differs from the client area; a zero size is raised to 1.
void WndAccess::Render(CWnd* wnd)
{
    RECT rc;
    wnd->GetClientRect(&rc);
    CBitmap* back = wnd->BackBuffer();
    SIZE have = back->GetSize();
    if (!back->Wx() || have.cx != rc.right || have.cy != rc.bottom)
        back->CreateBitmap(std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom),
                           GetSysColor(COLOR_BTNFACE));
    HWND h = wnd->m_hWnd;
    {
        // The erase DC lives in its own scope, so it is gone before WM_PAINT makes its own.
        CPaintDC dc(wnd);
        DispatchToWindow(wnd, WM_ERASEBKGND, WPARAM(&dc), 0);
    }
    if (CWnd* w = CWnd::FromHandle(h))
        DispatchToWindow(w, WM_PAINT, 0, 0);
}

// Read once at startup. Only the variable's presence counts, so any value, even an empty one,
// switches it on.
bool ui::paintCoveredWindows = std::getenv("TARVIX_PAINT_COVERED_WINDOWS") != nullptr;

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Runs the full teardown, messages included, if the window still exists.
    if (m_hWnd)
        CWnd::DestroyWindow();
}

void CWnd::Register()
{
    auto& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The first window gets 0x10000 and the next 0x10004; next only grows.
    uintptr_t id = t.next;
    t.next += 4;
    m_hWnd = reinterpret_cast<HWND>(id);
    t.windows[id] = this;
}

void CWnd::Unregister()
{
    auto& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.erase(reinterpret_cast<uintptr_t>(m_hWnd));
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == t.windows.end() ? nullptr : it->second;
}

BOOL IsWindow(HWND hwnd)
{
    return CWnd::FromHandle(hwnd) != nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

// Creates a window with no native peer. It sends neither WM_CREATE nor WM_SIZE. A window that
// already has a handle makes this fail.
BOOL CWnd::CreateMessageOnly(CWnd* parent, UINT id, DWORD style)
{
    if (m_hWnd)
        return FALSE;
    m_style = style;
    m_id = id;
    Register();
    if (parent && parent->m_hWnd)
    {
        m_parent = parent->m_hWnd;
        parent->m_children.push_back(m_hWnd);
    }
    m_visible = (style & WS_VISIBLE) != 0;
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id)
{
    if (m_hWnd)
        return FALSE;
    CREATESTRUCT cs;
    cs.dwExStyle = exStyle;
    cs.style = style;
    cs.rect = rect;
    cs.parent = parent;
    cs.id = id;
    cs.name = windowName ? windowName : "";
    // PreCreateWindow may rewrite cs, and the fields read after it are the rewritten ones.
    if (!PreCreateWindow(cs))
        return FALSE;
    bool child = (cs.style & WS_CHILD) != 0;
    // A child needs a parent that already exists. The check comes before Register, so a failure
    // leaves nothing behind.
    if (child && (!parent || !parent->m_hWnd))
        return FALSE;
    m_style = cs.style;
    m_exStyle = cs.dwExStyle;
    m_id = cs.id;
    m_text = cs.name;
    m_rect = cs.rect;
    Register();
    if (child)
    {
        m_parent = parent->m_hWnd;
        parent->m_children.push_back(m_hWnd);
    }
    else if (parent)
        m_owner = parent->m_hWnd;

    // A native peer is made only when the GUI runs and, for a child, when its parent has one.
    // Otherwise the window lives only in m_rect.
    if (ui::HaveGui() && (!child || parent->m_native))
    {
        wxPoint pos(rect.left, rect.top);
        wxSize size(std::max<LONG>(1, RectWidth(rect)), std::max<LONG>(1, RectHeight(rect)));
        wxWindow* w = nullptr;
        if (child)
        {
            // CreateNative may supply a toolkit control, which gets BindWidget (size, focus, keys)
            // instead of the full binding. Otherwise a plain wxWindow is made and bound below.
            w = CreateNative(parent->m_native, rect);
            if (w)
            {
                m_native = w;
                CNativeWindow::BindWidget(w, m_hWnd);
            }
            else
                w = new wxWindow(parent->m_native, wxID_ANY, pos, size,
                                 ((cs.style & WS_BORDER) ? wxBORDER_SIMPLE : wxBORDER_NONE) | wxWANTS_CHARS |
                                     wxFULL_REPAINT_ON_RESIZE | wxCLIP_CHILDREN);
        }
        else if ((cs.style & WS_POPUP) && !(cs.dwExStyle & WS_EX_DLGMODALFRAME))
        {
            // A pop-up without a dialog frame becomes a wxPopupWindow, parented to the owner's
            // top-level window.
            wxWindow* ownerNative = parent ? wxGetTopLevelParent(parent->m_native) : nullptr;
            auto* p =
                new wxPopupWindow(ownerNative, (cs.style & WS_BORDER) ? wxBORDER_SIMPLE : wxBORDER_NONE);
            p->SetPosition(pos);
            p->SetSize(size);
            w = p;
        }
        else
        {
            // A dialog's window, a pop-up dialog included, is a window of the
            // window manager's that belongs to its owner (set as it is shown).
            const bool dialog = (cs.dwExStyle & WS_EX_DLGMODALFRAME) != 0;
            const bool popup = dialog && (cs.style & WS_POPUP);
            // A caption is both of its bits: a border alone is no title bar.
            const bool caption = (cs.style & WS_CAPTION) == WS_CAPTION;
            // The frame is made without a parent; its owner is attached when it is shown.
            auto* f = new wxFrame(nullptr, wxID_ANY, ui::Wx(m_text), pos, wxDefaultSize,
                                  caption && !popup
                                      ? wxDEFAULT_FRAME_STYLE
                                      : (wxBORDER_NONE | wxFRAME_SHAPED | (popup ? wxFRAME_NO_TASKBAR : 0)));
            f->SetClientSize(size);
            w = f;
            if (dialog)
            {
                // m_native is set here, so the generic binding below is skipped for dialogs.
                m_native = w;
                CNativeWindow::Bind(w, m_hWnd);
                ui::MarkDialogWindow(this, popup);
            }
        }
        if (!m_native)
        {
            m_native = w;
            CNativeWindow::Bind(w, m_hWnd);
        }
        // Every peer starts hidden; ShowWindow below makes the real show.
        w->Show(false);
    }
    HWND self = m_hWnd;
    PreSubclassWindow();
    // PreSubclassWindow may destroy the window.
    if (!IsWindow(self))
        return FALSE;
    // WM_CREATE returning -1 aborts creation: the window is destroyed and FALSE returned.
    if (DispatchToWindow(this, WM_CREATE, 0, LPARAM(&cs)) == LRESULT(-1))
    {
        DestroyWindow();
        return FALSE;
    }
    if (!IsWindow(self))
        return FALSE;
    if (m_style & WS_DISABLED)
        m_native ? (void)m_native->Enable(false) : (void)0;
    RECT rc;
    GetClientRect(&rc);
    // An initial WM_SIZE goes out even though the size never changed.
    DispatchToWindow(this, WM_SIZE, 0, MAKELPARAM(rc.right, rc.bottom));
    if (IsWindow(self) && (m_style & WS_VISIBLE))
    {
        // WS_VISIBLE is cleared first because ShowWindow does nothing when the state already
        // matches.
        m_style &= ~WS_VISIBLE;
        ShowWindow(SW_SHOW);
    }
    return IsWindow(self);
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    // Our windows are already ours: subclassing only runs the hook.
    if (CWnd::FromHandle(hwnd) != this)
        return FALSE;
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    // m_destroying stops re-entry, for example from a WM_DESTROY handler or a child that destroys
    // its parent.
    if (!m_hWnd || m_destroying)
        return FALSE;
    m_destroying = true;
    // A modal loop of this window (its owner going takes it along) ends with it.
    ui::EndModalLoopOfDestroyed(this);
    // WM_DESTROY goes out while the children still exist.
    DispatchToWindow(this, WM_DESTROY, 0, 0);
    // Iterates a copy, because each child removes itself from m_children as it goes.
    std::vector<HWND> children = m_children;
    for (HWND c : children)
        if (CWnd* cw = CWnd::FromHandle(c))
            cw->DestroyWindow();
    m_children.clear();
    // Windows it owns (pop-ups, tooltips) go with it: their screen peers hang
    // on the toolkit's top-level window and must not outlive their objects.
    std::vector<HWND> owned;
    {
        auto& t = Handles();
        std::lock_guard<std::mutex> lock(t.mutex);
        // Owned windows are collected under the lock and destroyed after it is released, because
        // DestroyWindow takes the same lock.
        for (auto& [id, w] : t.windows)
            if (w != this && w->m_owner == m_hWnd)
                owned.push_back(w->m_hWnd);
    }
    for (HWND o : owned)
        if (CWnd* ow = CWnd::FromHandle(o))
            ow->DestroyWindow();
    // Dropping the timers stops them, so no WM_TIMER arrives later.
    m_timers.clear();
    if (g_capture == m_hWnd)
        ReleaseCapture();
    if (g_focus == m_hWnd)
        g_focus = nullptr;
    if (CWnd* parent = GetParent())
        std::erase(parent->m_children, m_hWnd);
    // Unregistered before the peer is destroyed, so events raised during its destruction find no
    // window.
    Unregister();
    if (m_native)
    {
        wxWindow* w = m_native;
        m_native = nullptr;
        if (w->HasCapture())
            w->ReleaseMouse();
        w->Destroy();
    }
    m_hWnd = nullptr;
    m_parent = nullptr;
    m_destroying = false;
    // PostNcDestroy comes last since it may delete the object; nothing touches members after it.
    PostNcDestroy();
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    return DispatchToWindow(this, msg, wp, lp);
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    // Queued rather than delivered; see the free PostMessage.
    return ::PostMessage(m_hWnd, msg, wp, lp);
}

LRESULT CWnd::Default()
{
    // Replays the message being dispatched, which DispatchToWindow records in m_current.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProc(msg, wp, lp);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_SETTEXT:
        // A null lParam clears the text. Only top-level peers show it, as their title.
        m_text = lp ? reinterpret_cast<const char*>(lp) : "";
        if (m_native && !(m_style & WS_CHILD))
            m_native->SetLabel(ui::Wx(m_text));
        return TRUE;
    case WM_GETTEXT:
    {
        // wp is the buffer size including the terminator. With text "Hello" and wp 4, "Hel" is
        // copied and 3 returned.
        if (!lp || wp == 0)
            return 0;
        size_t n = std::min<size_t>(m_text.size(), wp - 1);
        std::memcpy(reinterpret_cast<char*>(lp), m_text.data(), n);
        reinterpret_cast<char*>(lp)[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(m_text.size());
    case WM_SETFONT:
        // Only the pointer is kept; a nonzero lp repaints.
        m_fontPtr = reinterpret_cast<CFont*>(wp);
        if (lp)
            Invalidate();
        return 0;
    case WM_GETFONT:
        return LRESULT(m_fontPtr);
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_ERASEBKGND:
        // Fills only when a DC is given, and returns 1 as if erased in every case.
        if (wp)
        {
            RECT rc;
            GetClientRect(&rc);
            reinterpret_cast<CDC*>(wp)->FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        }
        return 1;
    case WM_PAINT:
    {
        // An unhandled paint still makes and drops a paint DC, drawing nothing.
        CPaintDC dc(this);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // Unhandled wheel goes up the parent chain.
        if (CWnd* parent = GetParent())
            return parent->SendMessage(msg, wp, lp);
        return 0;
    case WM_SETCURSOR:
        return FALSE;
    default:
        return 0;
    }
}

CWnd* CWnd::GetParent() const
{
    // Resolved by handle, so it gives null once the parent is destroyed.
    return CWnd::FromHandle(m_parent);
}

CWnd* CWnd::GetOwner() const
{
    // Falls back to the parent when there is no owner or the owner is gone.
    if (CWnd* o = CWnd::FromHandle(m_owner))
        return o;
    return GetParent();
}

void CWnd::SetOwner(CWnd* owner)
{
    m_owner = owner ? owner->m_hWnd : nullptr;
}

CWnd* CWnd::GetDlgItem(UINT id) const
{
    // Searches direct children only and returns the first one with a matching id.
    for (HWND c : m_children)
        if (CWnd* w = CWnd::FromHandle(c); w && w->m_id == id)
            return w;
    return nullptr;
}

CWnd* CWnd::GetWindow(int cmd) const
{
    // Siblings are ordered as in the parent's m_children, which is creation order. Any other cmd
    // gives null.
    if (cmd == GW_CHILD)
        return m_children.empty() ? nullptr : CWnd::FromHandle(m_children.front());
    CWnd* parent = GetParent();
    if (!parent)
        return nullptr;
    auto& sib = parent->m_children;
    auto it = std::find(sib.begin(), sib.end(), m_hWnd);
    if (it == sib.end())
        return nullptr;
    if (cmd == GW_HWNDNEXT)
        return (it + 1) == sib.end() ? nullptr : CWnd::FromHandle(*(it + 1));
    if (cmd == GW_HWNDPREV)
        return it == sib.begin() ? nullptr : CWnd::FromHandle(*(it - 1));
    return nullptr;
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* from, bool previous) const
{
    // A group runs from a child with WS_GROUP up to the next one, cyclically.
    if (!from || from->GetParent() != this || m_children.empty())
        return nullptr;
    auto idx = [&](HWND h)
    { return size_t(std::find(m_children.begin(), m_children.end(), h) - m_children.begin()); };
    size_t n = m_children.size();
    size_t i = idx(from->m_hWnd);
    size_t start = i;
    // With children A(WS_GROUP), B, C, D(WS_GROUP) and from = C: start=0, end=3, len=3, pos=2.
    // Next gives (3)%3=0, which is A; previous gives 1, which is B. If the first child has no
    // WS_GROUP, the search stops at 0.
    while (!(CWnd::FromHandle(m_children[start])->m_style & WS_GROUP) && start > 0)
        --start;
    size_t end = start + 1;
    while (end < n && !(CWnd::FromHandle(m_children[end])->m_style & WS_GROUP))
        ++end;
    size_t len = end - start;
    size_t pos = i - start;
    pos = previous ? (pos + len - 1) % len : (pos + 1) % len;
    return CWnd::FromHandle(m_children[start + pos]);
}

// Changes only the stored bits, not the native peer, and reports whether anything changed.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add)
{
    DWORD old = m_style;
    m_style = (m_style & ~remove) | add;
    return old != m_style;
}

// The client rect always starts at 0,0 and takes its size from the peer if there is one, otherwise
// from m_rect.
void CWnd::GetClientRect(RECT* rc) const
{
    *rc = RECT();
    if (m_native)
    {
        wxSize s = m_native->GetClientSize();
        rc->right = s.x;
        rc->bottom = s.y;
    }
    else
    {
        rc->right = RectWidth(m_rect);
        rc->bottom = RectHeight(m_rect);
    }
}

void CWnd::GetWindowRect(RECT* rc) const
{
    // The client area in screen coordinates, without any frame.
    GetClientRect(rc);
    ClientToScreen(rc);
}

void CWnd::ClientToScreen(POINT* pt) const
{
    // A peer whose top-level window is hidden has no screen position from the toolkit, so the
    // positions of the peer and its ancestors up to the top-level window are added.
    if (m_native && !wxGetTopLevelParent(m_native)->IsShown())
    {
        // A hidden window has no place on the screen yet: add up the positions.
        for (wxWindow* w = m_native; w; w = w->GetParent())
        {
            wxPoint p = w->GetPosition();
            pt->x += p.x;
            pt->y += p.y;
            if (w->IsTopLevel())
                break;
        }
        return;
    }
    if (m_native)
    {
        wxPoint p = m_native->ClientToScreen(wxPoint(pt->x, pt->y));
        pt->x = p.x;
        pt->y = p.y;
        return;
    }
    // A window without a peer offsets by m_rect and continues through its parents.
    pt->x += m_rect.left;
    pt->y += m_rect.top;
    if (CWnd* parent = GetParent())
        parent->ClientToScreen(pt);
}

void CWnd::ClientToScreen(RECT* rc) const
{
    POINT a{rc->left, rc->top}, b{rc->right, rc->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *rc = ui::MakeRect(a.x, a.y, b.x, b.y);
}

void CWnd::ScreenToClient(POINT* pt) const
{
    // Subtracts the screen position of the client origin.
    POINT origin{0, 0};
    ClientToScreen(&origin);
    pt->x -= origin.x;
    pt->y -= origin.y;
}

void CWnd::ScreenToClient(RECT* rc) const
{
    POINT a{rc->left, rc->top}, b{rc->right, rc->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *rc = ui::MakeRect(a.x, a.y, b.x, b.y);
}

BOOL CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint)
{
    if (!m_hWnd)
        return FALSE;
    m_rect = ui::MakeRect(x, y, x + w, y + h);
    if (m_native)
    {
        // A frame takes the size as its client size. Other peers take it as their full size, at
        // least 1, and pop-ups also pass it to ApplyPopupSize.
        if (m_native->IsTopLevel() && dynamic_cast<wxFrame*>(m_native))
        {
            m_native->SetPosition(wxPoint(x, y));
            m_native->SetClientSize(wxSize(w, h));
        }
        else
        {
            m_native->SetSize(x, y, std::max(1, w), std::max(1, h));
            if (dynamic_cast<wxPopupWindow*>(m_native))
                ui::ApplyPopupSize(this, std::max(1, w), std::max(1, h));
        }
        if (repaint)
            m_native->Refresh();
    }
    else
        DispatchToWindow(this, WM_SIZE, 0, MAKELPARAM(w, h));
    return TRUE;
}

BOOL CWnd::ShowWindow(int cmd)
{
    if (!m_hWnd)
        return FALSE;
    // Returns the previous visibility. AllowShow can refuse, and WM_SHOWWINDOW goes out before the
    // state changes; its handler may destroy the window.
    bool was = (m_style & WS_VISIBLE) != 0;
    bool show = cmd != SW_HIDE;
    if (show == was)
        return was;
    if (!AllowShow(show))
        return was;
    HWND self = m_hWnd;
    DispatchToWindow(this, WM_SHOWWINDOW, show, 0);
    if (!IsWindow(self))
        return was;
    if (show)
        m_style |= WS_VISIBLE;
    else
        m_style &= ~WS_VISIBLE;
    m_visible = show;
    if (m_native)
    {
        const bool dialog = (m_exStyle & WS_EX_DLGMODALFRAME) && !(m_style & WS_CHILD);
        // A dialog belongs to the window it is shown over: the one a modal
        // run chose, else its owner's top-level window (the main window for
        // none). A pop-up belongs to its owner's top-level window.
        if (dialog && show && !ui::TransientOwner(this))
        {
            CWnd* owner = ui::OwnerWindow(GetOwner(), this, false);
            ui::SetTransientFor(this, owner);
            // Made while its owner was not on screen: it opens centred on it.
            if (owner && !m_everShown && !(m_style & WS_POPUP))
                CenterWindow();
        }
        if (show)
            m_everShown = true;
        if (auto* popup = dynamic_cast<wxPopupWindow*>(m_native); popup && show)
            popup->Show(true);
        else
            m_native->Show(show);
    }
    return was;
}

void CWnd::CenterWindow()
{
    // Works only on top-level peers. Without an owner shown on screen, the window is centred on
    // the screen.
    auto* top = dynamic_cast<wxTopLevelWindow*>(m_native);
    if (!top)
        return;
    CWnd* owner = ui::TransientOwner(this);
    if (!owner)
        owner = ui::OwnerWindow(GetOwner(), this, (m_exStyle & WS_EX_DLGMODALFRAME) && !(m_style & WS_POPUP));
    wxWindow* on = owner ? owner->GetNative() : nullptr;
    if (!on || !on->IsShownOnScreen())
    {
        top->CentreOnScreen();
        return;
    }
    const wxRect area = on->GetScreenRect();
    const wxSize size = top->GetSize();
    // An owner at 100,100 of size 400x300 and a 200x100 window give 200,200.
    top->Move(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
}

BOOL CWnd::IsWindowVisible() const
{
    // Visible only when this window and every ancestor carry WS_VISIBLE.
    if (!m_hWnd || !(m_style & WS_VISIBLE))
        return FALSE;
    CWnd* parent = GetParent();
    return parent ? parent->IsWindowVisible() : TRUE;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    // Returns the previous disabled state. No WM_ENABLE is sent when nothing changes.
    bool wasDisabled = (m_style & WS_DISABLED) != 0;
    if (bool(enable) == !wasDisabled)
        return wasDisabled;
    if (enable)
        m_style &= ~WS_DISABLED;
    else
        m_style |= WS_DISABLED;
    if (m_native)
        m_native->Enable(enable);
    SendMessage(WM_ENABLE, enable, 0);
    return wasDisabled;
}

void CWnd::Invalidate(BOOL erase)
{
    (void)erase;
    // erase has no effect, and no refresh happens while SetRedraw(FALSE) is in force.
    if (m_native && m_redraw)
        m_native->Refresh(false);
}

void CWnd::InvalidateRect(const RECT* rc, BOOL erase)
{
    (void)erase;
    if (!m_native || !m_redraw)
        return;
    if (rc)
    {
        wxRect r(rc->left, rc->top, RectWidth(*rc), RectHeight(*rc));
        m_native->RefreshRect(r, false);
    }
    else
        m_native->Refresh(false);
}

void CWnd::UpdateWindow()
{
    if (m_native && m_redraw)
        m_native->Update();
}

void CWnd::SetRedraw(BOOL redraw)
{
    m_redraw = redraw;
    // Turning redraw back on repaints the whole window.
    if (redraw)
        Invalidate();
}

void CWnd::SetWindowText(std::string_view text)
{
    // The copy guarantees a terminator, which a string_view does not.
    std::string s(text);
    SendMessage(WM_SETTEXT, 0, LPARAM(s.c_str()));
}

std::string CWnd::GetWindowText() const
{
    // Asks for the length first, then passes a buffer one longer for the terminator and trims to
    // the count copied.
    LRESULT n = const_cast<CWnd*>(this)->SendMessage(WM_GETTEXTLENGTH);
    std::string s(size_t(n) + 1, '\0');
    LRESULT got = const_cast<CWnd*>(this)->SendMessage(WM_GETTEXT, WPARAM(s.size()), LPARAM(s.data()));
    s.resize(size_t(got));
    return s;
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, WPARAM(font), redraw);
}

CFont* CWnd::GetFont() const
{
    return reinterpret_cast<CFont*>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT));
}

uintptr_t CWnd::SetTimer(uintptr_t id, UINT ms)
{
    // Needs the GUI and returns 0 without it. A period of 0 becomes 1 ms. Reusing an id replaces
    // the earlier timer, which is destroyed and stops.
    if (!m_hWnd || !ui::HaveGui())
        return 0;
    auto t = std::make_unique<CWndTimer>(m_hWnd, id);
    t->Start(int(std::max(1u, ms)));
    m_timers[id] = std::move(t);
    return id;
}

BOOL CWnd::KillTimer(uintptr_t id)
{
    return m_timers.erase(id) != 0;
}

CWnd* CWnd::SetCapture()
{
    // The previous holder is released first and so hears WM_CAPTURECHANGED. The capture is
    // recorded even when the peer is not on screen.
    CWnd* old = GetCapture();
    if (old == this)
        return old;
    if (old)
        ReleaseCapture();
    g_capture = m_hWnd;
    if (m_native && !m_native->HasCapture() && m_native->IsShownOnScreen())
        m_native->CaptureMouse();
    return old;
}

CWnd* CWnd::SetFocus()
{
    CWnd* old = CWnd::FromHandle(g_focus);
    if (old == this)
        return old;
    // If the toolkit reports the focus at once, the focus handlers have already set g_focus and
    // sent the messages.
    if (m_native && m_native->IsShownOnScreen())
    {
        m_native->SetFocus();
        if (g_focus == m_hWnd)
            return old;
    }
    // Without a screen peer (or before the toolkit reports it) the dispatcher moves the focus.
    HWND prev = g_focus;
    g_focus = m_hWnd;
    if (prev)
        ::SendMessage(prev, WM_KILLFOCUS, WPARAM(m_hWnd), 0);
    ::SendMessage(m_hWnd, WM_SETFOCUS, WPARAM(prev), 0);
    return old;
}

int CWnd::SetWindowRgn(const CRgn* rgn, BOOL redraw)
{
    // The region is copied; a null or empty one clears the shape. The result is always 1.
    if (rgn && rgn->Wx())
    {
        m_shape = std::make_unique<CRgn>();
        m_shape->CombineRgn(rgn, nullptr, RGN_COPY);
    }
    else
        m_shape.reset();
    // A top-level window takes the shape on the screen too.
    if (auto* top = dynamic_cast<wxNonOwnedWindow*>(m_native))
        top->SetShape(m_shape && m_shape->Wx() ? *m_shape->Wx() : wxRegion());
    if (redraw)
        Invalidate();
    return 1;
}

void CWnd::SetCursorKind(int kind)
{
    // Skips the toolkit call when the kind is unchanged and the peer already has a cursor.
    if (kind == m_cursorKind && m_native && m_native->GetCursor().IsOk())
        return;
    m_cursorKind = kind;
    if (m_native)
        m_native->SetCursor(CursorOfKind(kind));
}

wxWindow* CWnd::GetNative() const
{
    return m_native;
}

CBitmap* CWnd::BackBuffer()
{
    // Made on first use; Render sizes it.
    if (!m_backBuffer)
        m_backBuffer = std::make_unique<CBitmap>();
    return m_backBuffer.get();
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    CWnd* w = CWnd::FromHandle(hwnd);
    // An unknown handle gets 0.
    return w ? DispatchToWindow(w, msg, wp, lp) : 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Posting to an unknown handle fails at once. A destroyed target is checked again when the
    // message is pumped.
    if (!IsWindow(hwnd))
        return FALSE;
    auto& q = Posted();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        MSG m;
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        q.messages.push_back(m);
    }
    // A pump is scheduled only after the GUI has started; InitGui schedules one for messages
    // queued before that.
    if (g_guiStarted && wxTheApp && !q.scheduled.exchange(true))
        wxTheApp->CallAfter([] { ui::PumpPostedMessages(); });
    return TRUE;
}

UINT RegisterWindowMessage(const char* name)
{
    static std::mutex m;
    static std::map<std::string, UINT> ids;
    static UINT next = 0xC000;
    if (!name || !*name)
        return 0;
    std::lock_guard<std::mutex> lock(m);
    // Names compare case-insensitively. Ids start at 0xC000, the same name gives the same id, and
    // after 0xFFFF, or for an empty name, the result is 0.
    std::string key = cp1251::Lower(name);
    auto it = ids.find(key);
    if (it != ids.end())
        return it->second;
    if (next > 0xFFFF)
        return 0;
    ids[key] = next;
    return next++;
}

CWnd* GetCapture()
{
    return CWnd::FromHandle(g_capture);
}

BOOL ReleaseCapture()
{
    HWND h = g_capture;
    if (!h)
        return TRUE;
    // Cleared before the send, so the handler already finds no capture.
    g_capture = nullptr;
    if (CWnd* w = CWnd::FromHandle(h))
    {
        if (wxWindow* n = w->GetNative(); n && n->HasCapture())
            n->ReleaseMouse();
        w->SendMessage(WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

CWnd* GetFocusWnd()
{
    return CWnd::FromHandle(g_focus);
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme)
{
    CWnd* w = tme ? CWnd::FromHandle(tme->hwndTrack) : nullptr;
    if (!w)
        return FALSE;
    // Only TME_LEAVE is tracked; TME_CANCEL clears it.
    WndAccess::TrackLeave(w) = !(tme->dwFlags & TME_CANCEL) && (tme->dwFlags & TME_LEAVE);
    return TRUE;
}

BOOL GetCursorPos(POINT* pt)
{
    if (!pt)
        return FALSE;
    *pt = g_cursor;
    return TRUE;
}

void SetCursorPos(int x, int y)
{
    g_cursor.x = x;
    g_cursor.y = y;
}

CWnd* WindowFromPoint(POINT screen)
{
    // The deepest visible window under the point; pop-ups above frames.
    std::vector<CWnd*> all;
    {
        auto& t = Handles();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (auto& [id, w] : t.windows)
            all.push_back(w);
    }
    CWnd* best = nullptr;
    int bestDepth = -1;
    for (CWnd* w : all)
    {
        if (!w->IsWindowVisible())
            continue;
        RECT rc;
        w->GetWindowRect(&rc);
        if (!PtInRect(rc, screen))
            continue;
        if (const CRgn* shape = w->GetWindowRgn())
        {
            POINT c = screen;
            w->ScreenToClient(&c);
            if (!shape->PtInRegion(c.x, c.y))
                continue;
        }
        // A pop-up gains 1000 so that it beats any nested non-pop-up. On equal depth the first
        // window met wins, and the unordered table follows no window order.
        int depth = (w->GetStyle() & WS_POPUP) ? 1000 : 0;
        for (CWnd* p = w->GetParent(); p; p = p->GetParent())
            ++depth;
        if (depth > bestDepth)
        {
            best = w;
            bestDepth = depth;
        }
    }
    return best;
}

short GetKeyState(int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    // Only the high bit is set while a key is down; no toggle bit is kept.
    return g_keys[vk] ? short(0x8000) : 0;
}

BOOL GetSystemMetricSwapButton()
{
    return FALSE;
}

namespace ui
{
int PumpPostedMessages()
{
    auto& q = Posted();
    std::deque<MSG> batch;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // The queue is swapped out and the flag cleared under the lock, so messages posted during
        // dispatch land in a fresh queue and schedule a new pump. Returns the number delivered.
        batch.swap(q.messages);
        q.scheduled = false;
    }
    int n = 0;
    for (const MSG& m : batch)
    {
        // A window destroyed since the post is detected through the handle table.
        if (CWnd* w = CWnd::FromHandle(m.hwnd))
        {
            DispatchToWindow(w, m.message, m.wParam, m.lParam);
            ++n;
        }
    }
    return n;
}

bool IsGuiThread()
{
    return std::this_thread::get_id() == g_guiThread;
}

namespace
{
class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};
} // namespace

bool InitGui()
{
    // A second call does nothing. The thread making the first call becomes the GUI thread.
    if (g_guiStarted)
        return true;
    g_guiThread = std::this_thread::get_id();
    // wx assertions print to stderr and do not stop the program.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
        {
            std::fprintf(stderr, "wx assert %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                         func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
        });
    if (!wxTheApp)
        wxApp::SetInstance(new TestApp);
    // Static so the arguments outlive this call.
    static int argc = 1;
    static char arg0[] = "tarvix";
    static char* argv[] = {arg0, nullptr};
    if (!wxEntryStart(argc, argv))
        return false;
    if (!wxTheApp->CallOnInit())
        return false;
    wxInitAllImageHandlers();
    g_guiStarted = true;
    // Messages posted before the toolkit started are delivered by its loop.
    auto& q = Posted();
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        waiting = !q.messages.empty();
    }
    if (waiting && !q.scheduled.exchange(true))
        wxTheApp->CallAfter([] { ui::PumpPostedMessages(); });
    return true;
}

void ShutdownGui()
{
    if (!g_guiStarted)
        return;
    // Delivers what is still queued before marking the GUI stopped; later posts only queue.
    PumpPostedMessages();
    g_guiStarted = false;
    wxTheApp->OnExit();
    wxEntryCleanup();
}

bool HaveGui()
{
    return g_guiStarted;
}

void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

bool RunUntil(const std::function<bool()>& pred, int timeoutMs)
{
    // Uses the active loop, or a temporary one if none is active. Posted messages are pumped
    // before and after toolkit events, with a 5 ms sleep between rounds. With timeoutMs 0 there is
    // one pump and one pred check, then it returns pred().
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoop> own;
    if (g_guiStarted && !active)
    {
        own = std::make_unique<wxEventLoop>();
        wxEventLoopBase::SetActive(own.get());
        active = own.get();
    }
    while (true)
    {
        PumpPostedMessages();
        if (pred())
            break;
        if (std::chrono::steady_clock::now() >= end)
            break;
        if (active)
        {
            while (active->Pending())
                active->Dispatch();
            active->ProcessIdle();
        }
        PumpPostedMessages();
        if (pred())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (own)
        wxEventLoopBase::SetActive(nullptr);
    return pred();
}

namespace
{
void Compose(CWnd* wnd, wxImage& target, int ox, int oy)
{
    // A hidden child is skipped, but a window with no parent is composed even when hidden.
    if (!wnd->IsWindowVisible() && wnd->GetParent())
        return;
    WndAccess::Render(wnd);
    if (wxBitmap* b = wnd->BackBuffer()->Wx())
    {
        wxImage img = b->ConvertToImage();
        const CRgn* shape = wnd->GetWindowRgn();
        for (int y = 0; y < img.GetHeight(); ++y)
            for (int x = 0; x < img.GetWidth(); ++x)
            {
                int tx = ox + x, ty = oy + y;
                // Pixels outside the target or outside the window's shape are left as they are.
                if (tx < 0 || ty < 0 || tx >= target.GetWidth() || ty >= target.GetHeight())
                    continue;
                if (shape && !shape->PtInRegion(x, y))
                    continue;
                target.SetRGB(tx, ty, img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
            }
    }
    // Children are drawn in m_children order, so later ones paint over earlier ones.
    for (CWnd* c = wnd->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
    {
        if (!(c->GetStyle() & WS_VISIBLE))
            continue;
        POINT p{0, 0};
        c->ClientToScreen(&p);
        wnd->ScreenToClient(&p);
        if ((c->GetStyle() & WS_BORDER) && c->GetNative() &&
            c->GetNative()->GetWindowStyle() & wxBORDER_SIMPLE)
        {
            // The thin border lies around the client area.
            RECT rc;
            c->GetClientRect(&rc);
            COLORREF f = GetSysColor(COLOR_WINDOWFRAME);
            // A child at 10,5 with a 20x10 client and ox,oy 0 gives a frame from 9,4 to 30,15, one
            // pixel outside the client.
            int x0 = ox + p.x - 1, y0 = oy + p.y - 1, x1 = ox + p.x + rc.right, y1 = oy + p.y + rc.bottom;
            auto put = [&](int x, int y)
            {
                if (x >= 0 && y >= 0 && x < target.GetWidth() && y < target.GetHeight())
                    target.SetRGB(x, y, GetRValue(f), GetGValue(f), GetBValue(f));
            };
            for (int x = x0; x <= x1; ++x)
                put(x, y0), put(x, y1);
            for (int y = y0; y <= y1; ++y)
                put(x0, y), put(x1, y);
        }
        Compose(c, target, ox + p.x, oy + p.y);
    }
}

// The bookkeeping for one running modal loop; result holds what EndModalLoop stored.
struct ModalLoop
{
    wxEventLoop* loop = nullptr; // null until it runs
    int result = 0;
    bool ended = false;
    int cancelResult = IDCANCEL;
};

// Once set by EndModalLoopsForExit, each new modal run returns its cancel result at once, until
// AllowModalRunsAgain.
bool g_modalRunsEnded = false;

std::map<CWnd*, ModalLoop>& ModalLoops()
{
    static std::map<CWnd*, ModalLoop> loops;
    return loops;
}

std::vector<CWnd*>& ModalDialogs()
{
    static std::vector<CWnd*> dialogs;
    return dialogs;
}

HWND g_mainWindow = nullptr;

// Modal loops asked to end before they ran (the end arrived while the dialog
// was being set up, or from a message delivered before the loop started), by
// window handle: handles are never reused.
std::map<HWND, int>& EndedEarly()
{
    static std::map<HWND, int> ended;
    return ended;
}
} // namespace

void RenderWindow(CWnd* wnd)
{
    if (wnd && wnd->m_hWnd)
        WndAccess::Render(wnd);
}

bool SaveWindowPng(CWnd* wnd, const std::string& utf8Path)
{
    if (!wnd || !wnd->m_hWnd)
        return false;
    RECT rc;
    wnd->GetClientRect(&rc);
    wxImage img(std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
    Compose(wnd, img, 0, 0);
    return img.SaveFile(wxString::FromUTF8(utf8Path), wxBITMAP_TYPE_PNG);
}

namespace
{
std::map<CWnd*, int>& CancelResults()
{
    static std::map<CWnd*, int> results;
    return results;
}
} // namespace

void SetModalCancelResult(CWnd* wnd, int result)
{
    // Consumed by the next RunModalLoop for that window.
    CancelResults()[wnd] = result;
}

int RunModalLoop(CWnd* wnd)
{
    int cancelResult = IDCANCEL;
    // Taken out before the checks below, so it is consumed even when the run returns -1.
    if (auto it = CancelResults().find(wnd); it != CancelResults().end())
    {
        cancelResult = it->second;
        CancelResults().erase(it);
    }
    if (!g_guiStarted || !wnd || !wnd->m_hWnd)
        return -1;
    if (g_modalRunsEnded)
        return cancelResult;
    const HWND self = wnd->m_hWnd;
    wxEventLoop loop;
    // No loop is recorded until it runs: an end asked for before is kept.
    ModalLoops()[wnd] = ModalLoop{};
    ModalLoops()[wnd].cancelResult = cancelResult;
    // Posted messages keep flowing through CallAfter while the loop runs.
    // Those already waiting are handled before it runs, with the loop already
    // the active one: a handler may yield to the toolkit, which needs an
    // active loop (there is none before the program's main loop starts).
    {
        wxEventLoopActivator active(&loop);
        PumpPostedMessages();
    }
    // An end requested before the loop ran: the loop never runs and the stored result is returned.
    if (auto early = EndedEarly().find(self); early != EndedEarly().end())
    {
        ModalLoops()[wnd].result = early->second;
        EndedEarly().erase(early);
    }
    else
    {
        // The loop is recorded only now; an EndModalLoop before this point lands in EndedEarly.
        ModalLoops()[wnd].loop = &loop;
        const bool dialog = (wnd->GetExStyle() & WS_EX_DLGMODALFRAME) != 0;
        if (dialog)
            ModalDialogs().push_back(wnd);
        loop.Run();
        if (dialog)
            std::erase(ModalDialogs(), wnd);
    }
    // Read back from the map, where EndModalLoop stored it.
    int result = ModalLoops()[wnd].result;
    ModalLoops().erase(wnd);
    return result;
}

void SetMouseInputWatch(void (*watch)(CWnd* target))
{
    g_mouseWatch = watch;
}

const std::vector<CWnd*>& RunningModalDialogs()
{
    return ModalDialogs();
}

void SetMainWindow(CWnd* wnd)
{
    g_mainWindow = wnd ? wnd->m_hWnd : nullptr;
}

CWnd* MainWindow()
{
    return CWnd::FromHandle(g_mainWindow);
}

CWnd* FromNative(wxWindow* native)
{
    if (!native)
        return nullptr;
    auto& t = Handles();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [id, w] : t.windows)
        if (w->GetNative() == native)
            return w;
    return nullptr;
}

CWnd* OwnerWindow(CWnd* wanted, CWnd* self, bool followModal)
{
    // Climbs to the top-level window. When followModal is set and that window is disabled, the
    // latest visible modal dialog other than self is used instead.
    CWnd* top = wanted ? wanted : MainWindow();
    while (top && top->GetParent())
        top = top->GetParent();
    if (top && followModal && !top->IsWindowEnabled())
        for (auto it = ModalDialogs().rbegin(); it != ModalDialogs().rend(); ++it)
            if (*it != self && IsWindow((*it)->m_hWnd) && (*it)->IsWindowVisible())
            {
                top = *it;
                break;
            }
    // Gives null for self or for a window not shown on screen, so callers fall back to the screen.
    if (!top || top == self || !top->IsWindowVisible() || !top->GetNative() ||
        !top->GetNative()->IsShownOnScreen())
        return nullptr;
    return top;
}

void EndModalLoop(CWnd* wnd, int result)
{
    auto it = ModalLoops().find(wnd);
    // With no running loop, the end is kept under the handle for RunModalLoop to pick up.
    if (it == ModalLoops().end() || !it->second.loop)
    {
        EndedEarly()[wnd->m_hWnd] = result;
        return;
    }
    it->second.ended = true;
    it->second.result = result;
    // The exit is scheduled, and the loop returns once control gets back to it.
    it->second.loop->ScheduleExit(result);
}

void EndModalLoopsForExit()
{
    g_modalRunsEnded = true;
    std::vector<std::pair<CWnd*, int>> running;
    // Skips loops already ended, and those not yet running that already have an early end, so each
    // is ended once with its own cancel result. The list is built first and ended afterwards.
    for (const auto& [wnd, loop] : ModalLoops())
        if (!loop.ended && !(!loop.loop && EndedEarly().count(wnd->m_hWnd)))
            running.emplace_back(wnd, loop.cancelResult);
    for (const auto& [wnd, result] : running)
        EndModalLoop(wnd, result);
}

bool ModalRunsEnded()
{
    return g_modalRunsEnded;
}

void AllowModalRunsAgain()
{
    g_modalRunsEnded = false;
}

void EndModalLoopOfDestroyed(CWnd* wnd)
{
    // Nothing can end the loop of a window that is gone: it ends here as
    // cancelled, unless it was asked to end already.
    auto it = ModalLoops().find(wnd);
    if (it == ModalLoops().end() || it->second.ended || (!it->second.loop && EndedEarly().count(wnd->m_hWnd)))
        return;
    EndModalLoop(wnd, IDCANCEL);
}
} // namespace ui
