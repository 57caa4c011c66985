#pragma once
// The about window: the shipped about page filled with the program's version
// and the active dataset's data date, under a caption strip with a close
// button. Web links of the page open in the desktop's browser.
#include "app/DialogControls.h"
#include "controls/QorTab.h"
#include "infopanel/HTMLControlTarvix.h"
#include "pagehost/PageEventSink.h"
#include "platform/ui/dialog.h"

#include <map>
#include <string>

class CChildView;

constexpr UINT IDD_ABOUT = 366;
constexpr UINT IDC_ABOUT_CAPTION = 1046, IDC_ABOUT_HTML = 323;

class CAboutDlg : public CDialog
{
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;

    // Set by the view before the dialog runs.
    std::map<std::string, std::string>* m_pTemplates = nullptr;
    CChildView* m_pView = nullptr;

    CQorCameraTab m_caption;
    CHTMLControlTarvix m_html;
    CFont m_captionFont;
    // The page handed to the control, and the addresses its links opened.
    std::string m_page;

    // Runs the borderless window; IDCANCEL when it was closed.
    intptr_t DoModal() override;
    // A document event of the page (also called by tests with a page's event).
    void OnDocumentEvent(dom::EventPtr event);
    // The about window while it runs (null otherwise), for in-process tests.
    static CAboutDlg* Active();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter keeps the window open: only its own buttons close it
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void Layout();

private:
    PageEventSink m_sink;
    DWORD m_cookie = 0;
};
