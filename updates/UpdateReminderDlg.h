#pragma once
// The small pop-up over the lower part of the map that reminds of updates:
// one of four pages by the reminder flags, with "remind me later", "close"
// and the install button. GUI thread only: the checks reach it by message.
#include "infopanel/HTMLControlTarvix.h"
#include "updates/UpdatesHost.h"
#include "platform/ui/dialog.h"
#include "pagehost/PageEventSink.h"

#include <string>

constexpr UINT IDD_UPDATE_REMINDER = 36041;

class CUpdateReminderDlg : public CDialog
{
public:
    explicit CUpdateReminderDlg(CWnd* parent = nullptr);
    ~CUpdateReminderDlg() override;

    // Makes the hidden pop-up over the owner window (the map view).
    BOOL CreateReminder(CWnd* owner);
    // Shows the page that fits the flags, or hides the window for 0.
    void ShowReminder(int flags);
    // Places the window centred over the owner's lower part.
    void Reposition();

    int m_nFlags = 0;
    int m_nWidth = 540;
    int m_nHeight = 130;
    int m_nBottomOffset = 30;
    updates::IUpdatesHost* m_pView = nullptr;
    CWnd* m_pOwnerWnd = nullptr;
    std::string m_strPage;
    CHTMLControlTarvix m_html;

    // Handles a click on the page (also called by tests with a page's element).
    void OnPageEvent(dom::EventPtr event);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT OnLoadPage(WPARAM, LPARAM);

private:
    PageEventSink m_sink;
    DWORD m_cookie = 0;
};
