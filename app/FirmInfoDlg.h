#pragma once
// The small window in which the user edits his own note about a firm. The
// caller sets the note and the screen position of its top-left corner,
// runs it, and takes the note back on OK.
#include "app/DialogControls.h"
#include "controls/SkinButton.h"
#include "platform/ui/dialog.h"

#include <string>

constexpr UINT IDD_FIRM_INFO = 341;

class CFirmInfoDlg : public CDialog
{
public:
    explicit CFirmInfoDlg(CWnd* parent = nullptr);
    ~CFirmInfoDlg() override;

    std::string m_note;
    int m_x = 0;
    int m_y = 0;

    CxSkinButton m_okButton;
    CxSkinButton m_cancelButton;
    CMultiLineEdit m_edit;

    // Runs the borderless window; IDOK or IDCANCEL.
    intptr_t DoModal() override;
    // The note window while it runs (null otherwise), for in-process tests.
    static CFirmInfoDlg* Active();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    CFont m_font;
};
