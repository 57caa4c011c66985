/*
 * Builds and runs the settings dialog. The constructor registers a layout measured with the bold
 * heading font. OnInitDialog creates each control at its laid-out place and fills it from the
 * profile, the registry and the settings record. OnOK validates the server choice before writing
 * the profile values and the record. A file-level pointer tracks the open dialog from OnInitDialog
 * until WM_DESTROY for Active(), and the frame's ShowSettingsDialog runs the dialog modally over
 * the frame's own settings record.
 */
#include "app/SettingsDlg.h"

#include "app/MainFrame.h"
#include "platform/base/profilewrites.h"
#include "platform/base/registry.h"
#include "platform/ui/erase.h"

#include <wx/toplevel.h>

namespace
{
// Set in OnInitDialog and cleared in WM_DESTROY only while it still points at the dialog being
// destroyed.
CSettingsDlg* g_active = nullptr;
}

CSettingsDlg::CSettingsDlg(CMainFrameSettings* settings, CWnd* parent)
    : CDialog(IDD_SETTINGS, parent), m_pSettings(settings)
{
    // Without a GUI no fonts are made and no layout is registered; the object can still be
    // constructed.
    if (!ui::HaveGui())
        return;
    CreateDialogFont(m_font, 13);
    CreateDialogFont(m_headingFont, 13, true);
    DialogLayout l;
    l.caption = "Настройки";
    // The layout's client size is registered under IDD_SETTINGS before the window exists, so the
    // dialog is created at that size.
    l.size = LayoutSettingsDialog(MeasureWith(m_headingFont)).client;
    ui::RegisterDialogLayout(IDD_SETTINGS, l);
}

CSettingsDlg* CSettingsDlg::Active()
{
    return g_active;
}

BOOL CSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_active = this;

    // Bold headings are the widest texts of a line: measuring with them leaves
    // room for every control's text.
    const DialogLayoutResult layout = LayoutSettingsDialog(MeasureWith(m_headingFont));
    if (wxWindow* native = GetNative())
    {
        // Client size comes from the layout; the minimum and maximum are then both set to the
        // resulting whole window size, so the dialog cannot be resized.
        native->SetClientSize(int(layout.client.cx), int(layout.client.cy));
        const wxSize whole = native->GetSize();
        native->SetSizeHints(whole, whole);
    }

    struct Place
    {
        CWnd& control;
        UINT id;
        DWORD style;
        CFont* font;
    } places[] = {
        {m_updatesHeading, IDC_SETTINGS_GROUP_UPDATES, WS_CHILD | WS_VISIBLE, &m_headingFont},
        {m_defaultServerCheck, IDC_SETTINGS_DEFAULT_SERVER,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, &m_font},
        {m_serverLabel, IDC_SETTINGS_SERVER_LABEL, WS_CHILD | WS_VISIBLE, &m_font},
        {m_serverEdit, IDC_SETTINGS_SERVER, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, &m_font},
        {m_interfaceHeading, IDC_SETTINGS_GROUP_INTERFACE, WS_CHILD | WS_VISIBLE, &m_headingFont},
        {m_receiveCheck, IDC_SETTINGS_RECEIVE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, &m_font},
        {m_invertCheck, IDC_SETTINGS_INVERT, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, &m_font},
        {m_okButton, UINT(IDOK), WS_CHILD | WS_VISIBLE | WS_TABSTOP, &m_font},
        {m_cancelButton, UINT(IDCANCEL), WS_CHILD | WS_VISIBLE | WS_TABSTOP, &m_font},
    };
    // A control whose id the layout does not contain is skipped and never created.
    for (Place& p : places)
    {
        const LaidControl* c = layout.Find(p.id);
        if (!c)
            continue;
        p.control.Create(c->text.c_str(), p.style, c->rect, this, p.id);
        p.control.SetFont(p.font);
    }
    m_okButton.m_default = true;

    const std::string server = profile::GetText(profile::kAlternativeUpdateServer);
    registry::Key key;
    DWORD stored = 0;
    // hasChoice is true only when the profile key opens and holds the DWORD; otherwise
    // DefaultServerShown gets null and decides without a stored choice.
    const bool hasChoice =
        key.Open(registry::Hive::CurrentUser, registry::kProfileKey) == registry::Status::Ok &&
        key.QueryDword(profile::kUseDefaultUpdateServer, stored) == registry::Status::Ok;
    const int choice = int(stored);
    const bool useDefault = DefaultServerShown(hasChoice ? &choice : nullptr, server);
    // A null settings record leaves both flag boxes unchecked.
    m_receiveCheck.SetCheck(m_pSettings && m_pSettings->m_receiveAdditionalData ? 1 : 0);
    m_defaultServerCheck.SetCheck(useDefault ? 1 : 0);
    m_serverEdit.SetWindowText(server);
    m_invertCheck.SetCheck(m_pSettings && m_pSettings->m_invertMouseWheel ? 1 : 0);
    // Brings the server line's enabled state in line with the check box just set.
    ApplyServerRule();
    return TRUE;
}

void CSettingsDlg::ApplyServerRule()
{
    // A checked default-server box disables the edit and its label; an unchecked one enables them.
    const BOOL enable = m_defaultServerCheck.GetCheck() ? FALSE : TRUE;
    m_serverEdit.EnableWindow(enable);
    m_serverLabel.EnableWindow(enable);
    // Repaints the label so its new enabled state shows at once.
    m_serverLabel.Invalidate();
}

void CSettingsDlg::OnOK()
{
    // The record takes the two flags even when the dialog then stays open.
    if (m_pSettings)
    {
        m_pSettings->m_receiveAdditionalData = m_receiveCheck.GetCheck() != 0;
        m_pSettings->m_invertMouseWheel = m_invertCheck.GetCheck() != 0;
    }
    SettingsChoice choice;
    choice.useDefaultServer = m_defaultServerCheck.GetCheck() != 0;
    choice.alternativeServer = m_serverEdit.GetWindowText();
    // A rejected choice shows the verdict's message and returns, leaving the dialog open with its
    // values.
    const SettingsVerdict verdict = CheckSettings(choice);
    if (!verdict.accepted)
    {
        ::MessageBox(m_hWnd, verdict.message.c_str(), kSettingsMessageCaption, MB_OK);
        return;
    }
    // Written here, so that a profile that does not take them keeps the dialog open.
    bool written = profile::WriteInt(profile::kUseDefaultUpdateServer, choice.useDefaultServer ? 1 : 0);
    // The server text the verdict returns is written, not the raw edit text.
    written = profile::WriteText(profile::kAlternativeUpdateServer, verdict.alternativeServer) && written;
    if (m_pSettings)
        written = m_pSettings->Save() && written;
    if (!written)
    {
        // Told here; the close does not tell these again.
        registry::ForgetProfileValuesNotWritten(
            {profile::kUseDefaultUpdateServer, profile::kAlternativeUpdateServer, profile::kInvertMouseWheel,
             profile::kReceiveAdditionalData, profile::kInitialMapPosition, profile::k3DMap});
        ::MessageBox(m_hWnd,
                     SettingsNotSavedMessage(registry::HiveDirectory(registry::Hive::CurrentUser)).c_str(),
                     kSettingsMessageCaption, MB_OK | MB_ICONERROR);
        return;
    }
    // Only a fully written profile and record close the dialog with IDOK.
    EndDialog(IDOK);
}

LRESULT CSettingsDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_ERASEBKGND:
        return ui::EraseClient(*this, wp, dialogface::kFace);
    case WM_COMMAND:
        // A click on the default-server box re-applies the rule at once; every other command goes
        // to the base handler.
        if (LOWORD(wp) == IDC_SETTINGS_DEFAULT_SERVER && HIWORD(wp) == BN_CLICKED)
        {
            ApplyServerRule();
            return 0;
        }
        break;
    case WM_DESTROY:
        if (g_active == this)
            g_active = nullptr;
        break;
    default:
        break;
    }
    // Every message, WM_DESTROY included after the pointer is cleared, also reaches the base
    // dialog.
    return CDialog::WindowProc(msg, wp, lp);
}

void CMainFrame::ShowSettingsDialog()
{
    // The dialog writes into the frame's own m_settings, so changed flags are in place as soon as
    // DoModal returns.
    CSettingsDlg dlg(&m_settings, this);
    dlg.DoModal(); // OK has written the settings
}
