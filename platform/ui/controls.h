#pragma once
// Standard controls, image lists, pop-up menus, message boxes and the clipboard.
#include "platform/ui/wnd.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Push button, check box and radio button; BS_OWNERDRAW buttons are drawn by
// their parent (WM_DRAWITEM) or by a DrawItem override.
class CButton : public CWnd
{
public:
    int GetCheck() const { return m_check; }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check), 0); }
    UINT GetState() const;
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed, 0); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);
    UINT GetButtonStyle() const { return m_style & BS_TYPEMASK; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
    virtual void DrawItem(DRAWITEMSTRUCT* dis);
    void PaintButton();
    int m_check = 0;
    bool m_pushed = false;
    bool m_tracking = false;
};

class CStatic : public CWnd
{
protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// Private notifications of an in-place edit: Enter and Escape.
constexpr UINT EN_ENDEDIT_OK = 0x7F01, EN_ENDEDIT_CANCEL = 0x7F02;

// Single-line edit over the toolkit's text entry.
class CEdit : public CWnd
{
public:
    void SetSel(int start, int end);

protected:
    wxWindow* CreateNative(wxWindow* parent, const RECT& rc) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// Drop-down list combo box over the toolkit's choice widget; a new choice
// reaches the parent as WM_COMMAND with CBN_SELCHANGE.
constexpr UINT CBN_SELCHANGE = 1;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
class CComboBox : public CWnd
{
public:
    int AddString(const char* text);
    void ResetContent();
    int GetCount() const { return int(m_items.size()); }
    int GetCurSel() const { return m_sel; }
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    // As a choice by the user: selects and notifies the parent.
    void Choose(int index);

protected:
    wxWindow* CreateNative(wxWindow* parent, const RECT& rc) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    std::vector<std::string> m_items;
    int m_sel = -1;
};

// List box drawn by the layer; LBS_OWNERDRAWFIXED items are drawn through
// WM_DRAWITEM (reflected to DrawItem of a subclass first).
class CListBox : public CWnd
{
public:
    int AddString(const char* text);
    void ResetContent();
    int GetCount() const { return int(m_items.size()); }
    int GetCurSel() const { return m_sel; }
    int SetCurSel(int index);
    std::string GetText(int index) const;
    int SetItemHeight(int index, UINT height);
    int GetItemHeight(int index) const;
    int GetTopIndex() const { return m_top; }
    int SetTopIndex(int index);
    int ItemFromPoint(POINT pt, BOOL& outside) const;
    BOOL GetItemRect(int index, RECT* rc) const;
    bool HasScrollBar() const;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
    virtual void DrawItem(DRAWITEMSTRUCT*) {}
    virtual void MeasureItem(MEASUREITEMSTRUCT*) {}
    void Paint();
    void NotifySelChange();
    int VisibleRows() const;
    std::vector<std::string> m_items;
    int m_sel = -1;
    int m_top = 0;
    int m_itemHeight = 16;
    static constexpr int kScrollWidth = 14;
};

// Images of one size, kept as bitmaps with a mask colour.
class CImageList
{
public:
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // Splits the bitmap into images of the list's width; the mask colour becomes transparent.
    int Add(const CBitmap* bitmap, COLORREF maskColour);
    int GetImageCount() const { return int(m_images.size()); }
    SIZE GetImageSize() const;
    BOOL Draw(CDC* dc, int index, POINT pt, UINT style) const;
    // Pixel of an image (0x00BBGGRR), CLR_NONE where transparent or outside.
    COLORREF GetPixel(int index, int x, int y) const;
    void DeleteImageList();
    bool IsNull() const { return m_cx <= 0; }

private:
    int m_cx = 0, m_cy = 0;
    struct Image;
    std::vector<std::shared_ptr<Image>> m_images;
};
constexpr UINT ILC_MASK = 0x1, ILC_COLOR32 = 0x20, ILD_NORMAL = 0, ILD_TRANSPARENT = 1;

// Pop-up menus. Owner-drawn items are measured and drawn by the owner window
// (WM_MEASUREITEM / WM_DRAWITEM with ODT_MENU). An MF_POPUP item opens its
// sub-menu beside it while the pointer rests on it.
constexpr UINT MF_STRING = 0x0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10,
               MF_OWNERDRAW = 0x100, MF_SEPARATOR = 0x800;
constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTALIGN = 0x8, TPM_RETURNCMD = 0x100, TPM_NONOTIFY = 0x80;
class CMenu
{
public:
    struct Entry
    {
        UINT flags = 0;
        UINT id = 0;
        std::string text;
        uintptr_t data = 0;
        std::vector<Entry> subEntries; // the sub-menu of an MF_POPUP item
    };
    BOOL CreatePopupMenu();
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
    BOOL AppendMenu(UINT flags, UINT id, uintptr_t itemData);
    // A sub-menu item (MF_POPUP is added); the sub-menu's items are copied.
    BOOL AppendMenu(UINT flags, const CMenu& subMenu, const char* text);
    void DestroyMenu();
    int GetMenuItemCount() const { return int(m_entries.size()); }
    const std::vector<Entry>& Entries() const { return m_entries; }
    // Shows the menu at a screen point and runs until a choice or dismissal;
    // returns the command (0 when none) with TPM_RETURNCMD, else posts WM_COMMAND.
    UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* owner);

private:
    bool m_created = false;
    std::vector<Entry> m_entries;
};

// Tooltip control: tools are rectangles of a window with a text, or with
// the text asked from the tool's window (TTN_NEEDTEXT) when the tip shows.
constexpr int TTN_NEEDTEXT = -520;
inline const char* const LPSTR_TEXTCALLBACK = reinterpret_cast<const char*>(intptr_t(-1));
struct NMTTDISPINFO
{
    NMHDR hdr;
    const char* lpszText = nullptr;
    char szText[80] = {};
    POINT pt; // cursor in the tool window's client coordinates
};

class CToolTipCtrl : public CWnd
{
public:
    BOOL Create(CWnd* parent);
    BOOL AddTool(CWnd* wnd, const char* text, const RECT* rc, UINT id);
    void DelTool(CWnd* wnd, UINT id);
    void DeleteAllTools() { m_tools.clear(); }
    int GetToolCount() const { return int(m_tools.size()); }
    void SetMaxTipWidth(int width) { m_maxWidth = width; }
    int GetMaxTipWidth() const { return m_maxWidth; }
    // Mouse messages of the tool windows: hovering a tool shows its tip after a pause.
    void RelayEvent(MSG* msg);
    void Activate(BOOL active);
    void Pop();
    // Shows a text at once, below and centred on a screen point, until Pop.
    void ShowText(POINT screen, const std::string& text);
    // The text shown now; empty while hidden.
    const std::string& ShownText() const { return m_shown; }
    // Its lines: a text wider than the maximum tip width wraps at spaces.
    const std::vector<std::string>& ShownLines() const { return m_lines; }
    // A text may open with a heading, "<center><h2>Heading</h2></center>",
    // optionally followed by a rule "<hr color=...>" and line breaks "<br>":
    // the heading is drawn bold, larger and centred, the rule under it.
    const std::string& ShownHeading() const { return m_heading; }
    bool ShownRule() const { return m_rule; }
    static constexpr int kDelayMs = 400;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    struct Tool
    {
        HWND wnd;
        UINT id;
        RECT rc;
        std::string text;
        bool callback;
    };
    void ShowTip();
    // Lays the text out as the shown one and returns the window size.
    SIZE TextSize(const std::string& text);
    std::vector<Tool> m_tools;
    int m_maxWidth = -1;
    bool m_active = true;
    int m_pending = -1; // index of the tool waiting for its pause
    POINT m_pendingPt;
    std::string m_shown;
    std::string m_heading;
    bool m_rule = false;
    COLORREF m_ruleColour = 0;
    int m_headingHeight = 0;
    std::vector<std::string> m_lines;
    int m_lineHeight = 16;
};

namespace ui
{
// Message boxes go through one hook so tests can record and answer them.
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);
// Menu tracking goes through a hook in tests: it gets the menu and returns the chosen command.
using MenuHook = std::function<UINT(const CMenu& menu, CWnd* owner)>;
void SetMenuHook(MenuHook hook);
// The window of a tracked menu's level (0 the menu, 1 its open sub-menu, ...), null when none.
CWnd* OpenMenuLevel(size_t depth);
bool SetClipboardText(std::string_view cp1251);
std::string GetClipboardText();
} // namespace ui

constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
               MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
