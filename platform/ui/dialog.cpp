/*
 * Builds dialogs from layouts registered in code by template id and runs them modal or modeless.
 * BuildWindow looks the layout up, creates the frame centred on its owner and one child per layout
 * item, and keeps those children in m_layoutControls. DDX_Control may later swap one of these
 * children for the dialog's own control object. RunModal builds the window and sends
 * WM_INITDIALOG, which reaches OnInitDialog and the data exchange. It then disables the owner,
 * shows the dialog and blocks in the modal loop until EndDialog ends it, then re-enables the owner
 * and destroys the window. Enter, Escape and WM_CLOSE all end up in OnOK or OnCancel.
 */
#include "platform/ui/dialog.h"

#include <wx/window.h>

#include <charconv>
#include <map>

namespace
{
// A function-local static, so the registry exists before any code registers a layout during static
// initialisation, whatever the order of translation units.
std::map<UINT, DialogLayout>& Layouts()
{
    static std::map<UINT, DialogLayout> layouts;
    return layouts;
}
} // namespace

namespace ui
{
void RegisterDialogLayout(UINT templateId, const DialogLayout& layout)
{
    // A second registration for the same id replaces the first.
    Layouts()[templateId] = layout;
}

const DialogLayout* FindDialogLayout(UINT templateId)
{
    auto it = Layouts().find(templateId);
    // The pointer points into the registry; a later registration for the same id overwrites what
    // it points at.
    return it == Layouts().end() ? nullptr : &it->second;
}
} // namespace ui

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parentWnd(parent) {}

CDialog::~CDialog()
{
    // Guarded because the dialog may never have been built, for example when there is no layout or
    // no GUI.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDialog::BuildWindow(DWORD style)
{
    const DialogLayout* layout = ui::FindDialogLayout(m_templateId);
    // With no layout for the template id no window is made, and callers return -1 or FALSE.
    if (!layout)
        return FALSE;
    // Centred on the window it will belong to.
    RECT rc = ui::MakeRect(100, 100, 100 + layout->size.cx, 100 + layout->size.cy);
    // When no owner window is found, the dialog stays at 100,100.
    if (CWnd* owner = ui::OwnerWindow(m_parentWnd, this, !(style & WS_POPUP)))
    {
        RECT p;
        owner->GetWindowRect(&p);
        // Example: a 200x100 dialog over an owner at (300,200) sized 600x400 gets left
        // 300+(600-200)/2 = 500 and top 200+(400-100)/2 = 350. The -100 cancels the 100,100 origin
        // that rc started from.
        ui::OffsetRect(rc, p.left + (RectWidth(p) - layout->size.cx) / 2 - 100,
                       p.top + (RectHeight(p) - layout->size.cy) / 2 - 100);
    }
    // The template id also serves as the window id of the frame.
    if (!CreateEx(WS_EX_DLGMODALFRAME, layout->caption.c_str(), style, rc, m_parentWnd, m_templateId))
        return FALSE;
    // Children are created in layout order, and creation stops with FALSE at the first child that
    // fails.
    for (const DialogLayout::Item& item : layout->items)
    {
        std::unique_ptr<CWnd> c;
        switch (item.kind)
        {
        case DialogLayout::Item::Button:
            c = std::make_unique<CButton>();
            break;
        case DialogLayout::Item::Edit:
            c = std::make_unique<CEdit>();
            break;
        case DialogLayout::Item::ComboBox:
            c = std::make_unique<CComboBox>();
            break;
        case DialogLayout::Item::ListBox:
            c = std::make_unique<CListBox>();
            break;
        case DialogLayout::Item::Static:
            c = std::make_unique<CStatic>();
            break;
        // A Custom item gets a bare window that the dialog can replace through DDX_Control.
        case DialogLayout::Item::Custom:
            c = std::make_unique<CWnd>();
            break;
        }
        // WS_CHILD is added whatever the item's own style says.
        if (!c->Create(item.text.c_str(), item.style | WS_CHILD, item.rect, this, item.id))
            return FALSE;
        // The dialog owns the layout children; they live until DoModal clears the list or
        // DDX_Control removes one.
        m_layoutControls.push_back(std::move(c));
    }
    return TRUE;
}

intptr_t CDialog::DoModal()
{
    const intptr_t result = RunModal(WS_CAPTION, m_parentWnd, {}, {});
    // The controls of this run are dropped, so a later DoModal, whose BuildWindow appends a fresh
    // set, does not pile up duplicates.
    m_layoutControls.clear();
    return result;
}

intptr_t CDialog::RunModalOver(CWnd* owner, DWORD style, CWnd* focus, const std::function<void()>& ended)
{
    // The shown callback raises the native window and moves the focus once the dialog is visible,
    // before the modal loop starts.
    return RunModal(
        style, owner,
        [this, focus]
        {
            if (wxWindow* native = GetNative())
                native->Raise();
            if (focus)
                focus->SetFocus();
        },
        ended);
}

intptr_t CDialog::RunModal(DWORD style, CWnd* owner, const std::function<void()>& shown,
                           const std::function<void()>& ended)
{
    // Without a GUI or a layout nothing is built and the result is -1.
    if (!ui::HaveGui() || !BuildWindow(style))
        return -1;
    m_modal = true;
    m_result = 0;
    // The handle is saved because OnInitDialog may destroy the window; IsWindow on the saved
    // handle tells whether it still exists.
    HWND self = m_hWnd;
    SendMessage(WM_INITDIALOG, 0, 0);
    // If the window was destroyed during WM_INITDIALOG, no loop runs and the result is whatever
    // EndDialog set, else 0.
    if (!IsWindow(self))
        return m_result;
    if (m_modal)
    {
        // The window it runs over (the main window when none is given, the
        // innermost modal dialog when one runs there) takes no input meanwhile;
        // the window manager keeps the dialog over it and gives it the keyboard.
        owner = ui::OwnerWindow(owner, this);
        const HWND ownerHwnd = owner ? owner->GetSafeHwnd() : nullptr;
        // The owner is re-enabled afterwards only if it was enabled before, so a nested dialog
        // leaves an owner disabled by an outer dialog disabled.
        const bool ownerEnabled = owner && owner->IsWindowEnabled();
        if (ownerEnabled)
            owner->EnableWindow(FALSE);
        ui::SetTransientFor(this, owner);
        ui::SetModalHint(this, true);
        ShowWindow(SW_SHOW);
        if (shown)
            shown();
        // Blocks until EndDialog ends the loop, and the loop's value becomes the result.
        m_result = ui::RunModalLoop(this);
        // The saved handle catches an owner that was destroyed while the loop ran.
        if (ownerEnabled && IsWindow(ownerHwnd))
            owner->EnableWindow(TRUE);
    }
    // Cleared before ended runs, so the callback sees a dialog that is no longer modal.
    m_modal = false;
    if (ended)
        ended();
    // The ended callback may already have destroyed the window.
    if (IsWindow(self))
        DestroyWindow();
    return m_result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_templateId = templateId;
    m_parentWnd = parent;
    m_modal = false;
    // Uses the same caption frame as DoModal but runs no loop. The result says whether the window
    // survived OnInitDialog.
    if (!BuildWindow(WS_CAPTION))
        return FALSE;
    SendMessage(WM_INITDIALOG, 0, 0);
    return IsWindow(m_hWnd);
}

BOOL CDialog::CreateBorderedPopup(CWnd* parent)
{
    m_parentWnd = parent;
    m_modal = false;
    if (!ui::HaveGui() || !BuildWindow(WS_POPUP | WS_BORDER))
        return FALSE;
    SendMessage(WM_INITDIALOG, 0, 0);
    return IsWindow(m_hWnd);
}

void CDialog::EndDialog(int result)
{
    // The result is stored in both cases; a modeless dialog is only hidden, not destroyed.
    m_result = result;
    if (m_modal)
    {
        ShowWindow(SW_HIDE);
        ui::EndModalLoop(this, result);
    }
    else
        ShowWindow(SW_HIDE);
}

BOOL CDialog::UpdateData(BOOL save)
{
    // Each DDX_ helper called from DoDataExchange may set m_failed. Other fields are still
    // exchanged, but one failure makes UpdateData return FALSE.
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return dx.m_failed ? FALSE : TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed exchange keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // The command is posted rather than sent, with notification code 0, so WindowProc treats it
    // like a button click once the current message is done. Returning TRUE keeps the key from the
    // focused control.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
    {
        // Enter and Escape go to the dialog, as the default and cancel buttons.
        PostMessage(WM_COMMAND, msg->wParam == VK_RETURN ? IDOK : IDCANCEL, 0);
        return TRUE;
    }
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        // Only notification code 0 (a click or a posted key) counts; other notifications from
        // controls with these ids fall through to CWnd.
        if (LOWORD(wp) == IDOK && HIWORD(wp) == 0)
        {
            OnOK();
            return 0;
        }
        if (LOWORD(wp) == IDCANCEL && HIWORD(wp) == 0)
        {
            OnCancel();
            return 0;
        }
        break;
    // Closing the frame acts as Cancel, so the dialog is ended through OnCancel and not destroyed
    // directly.
    case WM_CLOSE:
        OnCancel();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
}

void DDX_Text(CDataExchange* dx, UINT id, std::string& value)
{
    // An id without a control is skipped in both directions.
    CWnd* c = dx->m_pDlgWnd->GetDlgItem(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = c->GetWindowText();
    else
        c->SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, UINT id, int& value)
{
    CWnd* c = dx->m_pDlgWnd->GetDlgItem(id);
    if (!c)
        return;
    if (!dx->m_bSaveAndValidate)
    {
        c->SetWindowText(std::to_string(value));
        return;
    }
    std::string t = c->GetWindowText();
    // Example: " 42 " trims to "42" and parses to 42. "42x" leaves r.ptr short of the end and
    // fails; so does an empty or all-space text, or a number beyond int's range. On failure value
    // is left unchanged.
    while (!t.empty() && t.front() == ' ')
        t.erase(0, 1);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    int v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
    {
        dx->m_failed = true;
        return;
    }
    value = v;
}

void DDX_Check(CDataExchange* dx, UINT id, int& value)
{
    CWnd* c = dx->m_pDlgWnd->GetDlgItem(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = int(c->SendMessage(BM_GETCHECK));
    else
        c->SendMessage(BM_SETCHECK, WPARAM(value), 0);
}

void DDX_Control(CDataExchange* dx, UINT id, CWnd& control)
{
    // The control is attached only on the load pass and only once: one that already has a window
    // is left alone, so repeated UpdateData(FALSE) calls do not recreate it.
    if (control.m_hWnd || dx->m_bSaveAndValidate)
        return;
    CDialog* dlg = dx->m_pDlgWnd;
    CWnd* placeholder = dlg->GetDlgItem(id);
    if (!placeholder)
        return;
    RECT rc;
    // The placeholder's screen rectangle, converted to dialog client coordinates, is where the new
    // control goes.
    placeholder->GetWindowRect(&rc);
    dlg->ScreenToClient(&rc);
    DWORD style = placeholder->GetStyle();
    std::string text = placeholder->GetWindowText();
    CFont* font = placeholder->GetFont();
    // Style, text and font are read before the placeholder is destroyed. Its object is then
    // removed from m_layoutControls, which deletes it and frees the id for the new control.
    placeholder->DestroyWindow();
    std::erase_if(dlg->m_layoutControls,
                  [&](const std::unique_ptr<CWnd>& c) { return c.get() == placeholder; });
    // The font is applied only when creation succeeds; the placeholder is gone either way.
    if (control.Create(text.c_str(), style, rc, dlg, id) && font)
        control.SetFont(font);
}
