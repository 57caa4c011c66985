/*
 * Compile-time constants for the message codes, notification codes, control styles, key codes and
 * dialog results the program's windows exchange, plus the records some messages carry in their
 * parameters: MSG for a queued message, NMHDR at the head of a WM_NOTIFY record, and the
 * owner-draw records a parent receives to draw or measure a control's item. Nothing here has
 * behaviour; handlers and ui::DispatchMap compare against these values.
 */
#pragma once
// Window messages, styles and codes the system's windows use.
#include "platform/base/wintypes.h"

struct HWND__;
// A window handle is a pointer to an incomplete struct, so it is a type of its own that can be
// stored, compared and passed on but never dereferenced, while HANDLE stays an untyped pointer.
typedef HWND__* HWND;
typedef void* HANDLE;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
// Hit-test codes of a window's parts.
constexpr int HTCLIENT = 1, HTCAPTION = 2, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTBOTTOM = 15;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Codes from WM_USER up are free for a window class's own messages, and from WM_APP up for the
// program's own messages.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
// Notification codes arrive in the high word of WM_COMMAND's wParam, while ui::OnCommand matches
// only the low word, so such an entry gets every notification of its control and must check the
// high word itself; BN_CLICKED and STN_CLICKED share the value 0.
constexpr UINT BN_CLICKED = 0;
constexpr UINT STN_CLICKED = 0; // a static control made with SS_NOTIFY was clicked
// BST_PUSHED and BST_FOCUS are bits that can come or'ed onto the check value, so a state from
// BM_GETSTATE is tested with a mask rather than compared whole.
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_PUSHED = 4, BST_FOCUS = 8;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr int LB_ERR = -1;

constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_CHANGE = 0x0300;

// Mouse key flags of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8;

// Virtual keys.
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
               VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
               VK_DELETE = 0x2E, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F2 = 0x71;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_BORDER = 0x00800000,
                WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_GROUP = 0x00020000,
                WS_TABSTOP = 0x00010000, WS_CAPTION = 0x00C00000;
// Extended style of a dialog's window: a top-level window that belongs to its
// owner (the window manager keeps it over the owner and centres it there).
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD SS_NOTIFY = 0x0100, SS_CENTERIMAGE = 0x0200;
// Button types are numbers, not bits, and 0x3 and 0xB share bits, so a type is tested as (style &
// BS_TYPEMASK) == BS_OWNERDRAW; BS_AUTOCHECKBOX & BS_OWNERDRAW alone is already nonzero.
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3, BS_AUTORADIOBUTTON = 0x9,
                BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF;
constexpr DWORD LBS_NOTIFY = 0x0001, LBS_OWNERDRAWFIXED = 0x0010, LBS_HASSTRINGS = 0x0040,
                LBS_NOINTEGRALHEIGHT = 0x0100;

// ShowWindow commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNOACTIVATE = 4;

// Owner-draw records.
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
// A DRAWITEMSTRUCT's itemAction holds ODA_ bits and its itemState holds ODS_ bits, several of
// which can be set at once.
constexpr UINT ODS_SELECTED = 1, ODS_GRAYED = 2, ODS_DISABLED = 4, ODS_CHECKED = 8, ODS_FOCUS = 0x10;

// Dialog results.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    POINT pt;
};

// Heads the record a WM_NOTIFY's lParam points at; DispatchMap reads code here and compares it as
// UINT with the value OnNotify stored, so a negative code still matches after the same conversion
// on both sides.
struct NMHDR
{
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    int code = 0;
};

class CDC;
struct DRAWITEMSTRUCT
{
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    CDC* pDC = nullptr;
    RECT rcItem;
    uintptr_t itemData = 0;
};

// The handler of WM_MEASUREITEM writes itemHeight, and itemWidth where used, into this record.
struct MEASUREITEMSTRUCT
{
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    uintptr_t itemData = 0;
};
