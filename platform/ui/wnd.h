#pragma once
// Windows of the system: a real message dispatcher over a handle table.
// wx events are translated into these messages at the edge (wnd.cpp); the
// system's code sees only messages. Windows are touched on the GUI thread
// only; other threads use PostMessage, which is queued and thread-safe.
#include "platform/ui/messages.h"
#include "platform/ui/gdi.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxWindow;
class CNativeWindow;

struct CREATESTRUCT
{
    DWORD dwExStyle = 0;
    DWORD style = 0;
    RECT rect;
    CWnd* parent = nullptr;
    UINT id = 0;
    std::string name;
};

struct TRACKMOUSEEVENT
{
    DWORD dwFlags = 0; // TME_LEAVE, TME_CANCEL
    HWND hwndTrack = nullptr;
};
constexpr DWORD TME_LEAVE = 0x2, TME_CANCEL = 0x80000000;

class CWnd
{
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Child when style has WS_CHILD (and a parent), pop-up with WS_POPUP,
    // otherwise a top-level frame. A parent given with WS_POPUP is the owner.
    virtual BOOL CreateEx(DWORD exStyle, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                          UINT id);
    BOOL Create(const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CreateEx(0, windowName, style, rect, parent, id);
    }
    // A window without a screen peer: messages, timers of the dispatcher and
    // children bookkeeping work, nothing is drawn. Used headless.
    BOOL CreateMessageOnly(CWnd* parent = nullptr, UINT id = 0, DWORD style = 0);
    // Takes over an existing window of the system (a control of a dialog
    // layout) the way a subclassed control does.
    BOOL SubclassWindow(HWND hwnd);
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hwnd);
    operator HWND() const { return m_hWnd; }
    HWND m_hWnd = nullptr;

    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    // Default processing of the message being handled.
    LRESULT Default();

    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    void SetOwner(CWnd* owner);
    UINT GetDlgCtrlID() const { return m_id; }
    void SetDlgCtrlID(UINT id) { m_id = id; }
    CWnd* GetDlgItem(UINT id) const;
    CWnd* GetWindow(int cmd) const; // GW_CHILD, GW_HWNDNEXT, GW_HWNDPREV
    CWnd* GetNextDlgGroupItem(CWnd* from, bool previous = false) const;
    DWORD GetStyle() const { return m_style; }
    DWORD GetExStyle() const { return m_exStyle; }
    BOOL ModifyStyle(DWORD remove, DWORD add);

    void GetClientRect(RECT* rc) const;
    void GetWindowRect(RECT* rc) const; // screen coordinates
    void ClientToScreen(POINT* pt) const;
    void ClientToScreen(RECT* rc) const;
    void ScreenToClient(POINT* pt) const;
    void ScreenToClient(RECT* rc) const;
    // x, y in the parent's client coordinates (screen for pop-ups).
    BOOL MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE);
    BOOL MoveWindow(const RECT& rc, BOOL repaint = TRUE)
    {
        return MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, repaint);
    }
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const { return !(m_style & WS_DISABLED); }
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rc, BOOL erase = TRUE);
    void UpdateWindow();
    void RedrawWindow()
    {
        Invalidate();
        UpdateWindow();
    }
    void SetRedraw(BOOL redraw);

    void SetWindowText(std::string_view text);
    std::string GetWindowText() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;

    uintptr_t SetTimer(uintptr_t id, UINT ms);
    BOOL KillTimer(uintptr_t id);
    CWnd* SetCapture();
    CWnd* SetFocus();
    // The window takes the region's shape: painting is clipped to it and
    // mouse input outside it passes to the window below.
    int SetWindowRgn(const CRgn* rgn, BOOL redraw);
    const CRgn* GetWindowRgn() const { return m_shape.get(); }
    // Cursor shown over the window; 0 arrow, 1 hand, 2 up-down sizing, 3 moving.
    void SetCursorKind(int kind);
    int GetCursorKind() const { return m_cursorKind; }
    // A show request may be refused by the window (TRUE allows it).
    virtual BOOL AllowShow(BOOL show)
    {
        (void)show;
        return TRUE;
    }

    wxWindow* GetNative() const;

    // Back buffer the paint handler of a window draws into (see CPaintDC).
    CBitmap* BackBuffer();

protected:
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow() {}
    // Messages of the window go here first while it is the target of a
    // dispatched input message; TRUE consumes it.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Notifications the parent reflects back to the control; TRUE stops them.
    virtual BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    virtual void PostNcDestroy() {}
    // Controls over a toolkit widget make it here (child windows only); null
    // gives the layer's own drawn window.
    virtual wxWindow* CreateNative(wxWindow* parent, const RECT& rc)
    {
        (void)parent;
        (void)rc;
        return nullptr;
    }

    friend class CNativeWindow;
    friend struct WndAccess;
    friend LRESULT DispatchToWindow(CWnd*, UINT, WPARAM, LPARAM);

    DWORD m_style = 0;
    DWORD m_exStyle = 0;
    UINT m_id = 0;

private:
    void Register();
    void Unregister();
    wxWindow* m_native = nullptr;
    HWND m_parent = nullptr;
    HWND m_owner = nullptr;
    std::string m_text;
    CFont* m_fontPtr = nullptr;
    RECT m_rect; // message-only windows keep their own rectangle
    bool m_visible = false;
    std::unique_ptr<CRgn> m_shape;
    std::unique_ptr<CBitmap> m_backBuffer;
    std::map<uintptr_t, std::unique_ptr<class CWndTimer>> m_timers;
    MSG m_current;
    bool m_redraw = true;
    int m_cursorKind = 0;
    bool m_destroying = false;
    std::vector<HWND> m_children;
    bool m_trackLeave = false;
};

constexpr int GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_CHILD = 5;

// Process-wide functions of the dispatcher.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
BOOL IsWindow(HWND hwnd);
// Registered messages: one id per name (case-insensitive) in 0xC000..0xFFFF.
UINT RegisterWindowMessage(const char* name);
CWnd* GetCapture();
BOOL ReleaseCapture();
CWnd* GetFocusWnd();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
// Cursor position in screen coordinates as the last mouse message carried it.
BOOL GetCursorPos(POINT* pt);
void SetCursorPos(int x, int y);
CWnd* WindowFromPoint(POINT screen);
// Key state: negative while held (from the last key and mouse messages).
short GetKeyState(int vk);
BOOL GetSystemMetricSwapButton();

namespace ui
{
// Delivers queued posted messages (GUI thread). Returns how many ran.
int PumpPostedMessages();
// Runs the GUI loop for a while (tests): events, timers, posted messages.
void RunFor(int ms);
// Runs the GUI loop until pred is true or the time is out.
bool RunUntil(const std::function<bool()>& pred, int timeoutMs);
bool IsGuiThread();
// Starts the GUI toolkit without entering its main loop; false without a display.
bool InitGui();
void ShutdownGui();
bool HaveGui();
// Paints the window into its picture now (erase and paint messages), as a
// screen refresh would.
void RenderWindow(CWnd* wnd);
// False: a window whose shown opaque children (windows of this layer without
// a shape of their own) hide all of its client area is not painted on the
// screen (no erase or paint message, no back buffer); true: painted all the
// same, the earlier way (TARVIX_PAINT_COVERED_WINDOWS set).
extern bool paintCoveredWindows;
// Saves what the window shows (its last painted picture) as PNG.
bool SaveWindowPng(CWnd* wnd, const std::string& utf8Path);
// Modal loop: runs until EndModalLoop is called for the same level.
int RunModalLoop(CWnd* wnd);
void EndModalLoop(CWnd* wnd, int result);
// Called as a window is destroyed: a modal loop it runs that nothing ended
// ends as IDCANCEL (nothing else could end it any more).
void EndModalLoopOfDestroyed(CWnd* wnd);
// Hands a press at a screen point to the window manager as a move (HTCAPTION)
// or a resize from an edge (HTBOTTOM, HTTOP, HTLEFT, HTRIGHT) of the window's
// top-level window, which then follows the pointer until the button is let
// go. False when the hit code asks for neither or there is no window.
bool BeginWindowDrag(CWnd* wnd, int hitCode, POINT screen);
// Keys the window system sends to a pop-up (the keyboard may follow the
// pointer onto it) reach the pop-up window itself as WM_KEYDOWN and WM_CHAR.
// False for a window that is not a pop-up.
bool TakeKeysInPopup(CWnd* popup);
} // namespace ui
