/*
 * A small note editor. The constructor registers the caption and the client size that
 * LayoutNoteDialog gives for the dialog font. DoModal records the window in g_active while it runs
 * modally over the main window with only a border. OnInitDialog sets the client size, keeps the
 * caller's position inside the display, and creates the edit and the skinned OK and cancel buttons
 * at their laid-out rectangles. OnOK copies the edit's text to m_note.
 */
#include "app/FirmInfoDlg.h"

#include "app/DialogBitmaps.h"
#include "app/DialogRules.h"
#include "app/MainFrame.h"
#include "app/Tarvix2App.h"

#include <wx/gdicmn.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>

namespace
{
// Set only while DoModal runs; read by Active.
CFirmInfoDlg* g_active = nullptr;
// Colour of the one-pixel frame drawn during WM_ERASEBKGND.
constexpr COLORREF kBorder = 0x9C948D;
} // namespace

CFirmInfoDlg::CFirmInfoDlg(CWnd* parent) : CDialog(IDD_FIRM_INFO, parent)
{
    // Without a GUI no font is made and no layout is registered.
    if (!ui::HaveGui())
        return;
    CreateDialogFont(m_font, 13);
    DialogLayout l;
    l.caption = "Описание";
    l.size = LayoutNoteDialog(MeasureWith(m_font)).client;
    ui::RegisterDialogLayout(IDD_FIRM_INFO, l);
}

CFirmInfoDlg::~CFirmInfoDlg()
{
    // Clears the pointer if the window is destroyed while it is still the active one.
    if (g_active == this)
        g_active = nullptr;
}

CFirmInfoDlg* CFirmInfoDlg::Active()
{
    return g_active;
}

intptr_t CFirmInfoDlg::DoModal()
{
    g_active = this;
    // A frame without a caption: the window sits over the card it annotates.
    const intptr_t result = RunModalOver(TheApp().m_pMainWnd, WS_BORDER, &m_edit);
    g_active = nullptr;
    return result;
}

BOOL CFirmInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const DialogLayoutResult layout = LayoutNoteDialog(MeasureWith(m_font));
    // At the caller's point, kept on the screen.
    if (wxWindow* native = GetNative())
    {
        native->SetClientSize(int(layout.client.cx), int(layout.client.cy));
        const wxSize size = native->GetSize();
        const wxRect screen = wxGetClientDisplayRect();
        // std::max keeps the upper bound at or above the lower one, as std::clamp requires, even
        // when the window is wider than the screen. Example: screen x 0 to 1919, width 300, m_x
        // 1800 gives an upper bound of 1620, so x = 1620.
        const int x = std::clamp(m_x, screen.x, std::max(screen.x, screen.GetRight() + 1 - size.x));
        const int y = std::clamp(m_y, screen.y, std::max(screen.y, screen.GetBottom() + 1 - size.y));
        native->Move(x, y);
    }
    const LaidControl* edit = layout.Find(IDC_NOTE_EDIT);
    const LaidControl* ok = layout.Find(IDOK);
    const LaidControl* cancel = layout.Find(IDCANCEL);
    // If any control is missing from the layout, the window opens without controls.
    if (!edit || !ok || !cancel)
        return TRUE;
    // Button pictures are registered at the OK button's laid-out size before the skinned buttons
    // are created.
    RegisterNoteButtonBitmaps(int(ok->rect.right - ok->rect.left), int(ok->rect.bottom - ok->rect.top),
                              dialogface::kNoteFace);
    m_edit.Create(m_note.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, edit->rect, this,
                  IDC_NOTE_EDIT);
    m_edit.SetFont(&m_font);
    m_okButton.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP, ok->rect, this, IDOK);
    m_okButton.SetSkin(543, 544, 542, 543, 0, 0, 1, 0, 0);
    m_cancelButton.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP, cancel->rect, this, IDCANCEL);
    m_cancelButton.SetSkin(546, 547, 545, 546, 0, 0, 1, 0, 0);
    m_edit.SetWindowText(m_note);
    return TRUE;
}

void CFirmInfoDlg::OnOK()
{
    // Without an edit, m_note keeps the value the caller set.
    if (m_edit.GetSafeHwnd())
        m_note = m_edit.GetWindowText();
    EndDialog(IDOK);
}

BOOL CFirmInfoDlg::PreTranslateMessage(MSG* msg)
{
    // Enter inside the note starts a new line.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && GetFocusWnd() == &m_edit)
        return FALSE;
    return CDialog::PreTranslateMessage(msg);
}

LRESULT CFirmInfoDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
    {
        if (CDC* dc = reinterpret_cast<CDC*>(wp))
        {
            RECT rc;
            GetClientRect(&rc);
            dc->FillSolidRect(rc, dialogface::kNoteFace);
            CBrush frame;
            // The frame is drawn after the fill, so it stays on top.
            frame.CreateSolidBrush(kBorder);
            dc->FrameRect(rc, &frame);
        }
        return 1;
    }
    return CDialog::WindowProc(msg, wp, lp);
}
