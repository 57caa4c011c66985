#pragma once
// The settings window: firm data from the server, the update server and the
// mouse wheel's direction. OK checks the server and writes the profile
// values; the caller then writes the settings record.
#include "app/DialogControls.h"
#include "controls/MainFrameSettings.h"
#include "platform/ui/dialog.h"

constexpr UINT IDD_SETTINGS = 337;

class CSettingsDlg : public CDialog
{
public:
    CSettingsDlg(CMainFrameSettings* settings, CWnd* parent = nullptr);

    CMainFrameSettings* m_pSettings;
    CDialogCheck m_receiveCheck;       // 1025
    CDialogCheck m_defaultServerCheck; // 1026
    CEdit m_serverEdit;                // 1003
    CDialogCheck m_invertCheck;        // 1029
    CDialogLabel m_serverLabel;        // 1027
    CDialogHeading m_updatesHeading;
    CDialogHeading m_interfaceHeading;
    CDialogButton m_okButton;
    CDialogButton m_cancelButton;

    // The settings window while it runs (null otherwise), for in-process tests.
    static CSettingsDlg* Active();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    // The server line is enabled exactly while the default server is off.
    void ApplyServerRule();

private:
    CFont m_font;
    CFont m_headingFont;
};
