#pragma once
// The floating window of firm cards taken out of the info panel, to compare,
// print or put into favourites together. Its page is composed by the info
// panel; its page's events go to the info panel's handling as "extern".
#include "app/DialogControls.h"
#include "app/DialogRules.h"
#include "controls/SkinButton.h"
#include "infopanel/HTMLControlTarvix.h"
#include "pagehost/PageEventSink.h"
#include "platform/ui/dialog.h"

#include <functional>
#include <set>
#include <string>

class CChildView;

constexpr UINT IDD_FIRM_CARD = 321;

class CFirmCardDlg : public CDialog
{
public:
    explicit CFirmCardDlg(CChildView* view);
    ~CFirmCardDlg() override;

    // Makes the hidden window, owned by the view.
    BOOL CreateWindowFor(CWnd* owner);
    // A page holding every card of the window including the new one; false
    // when the firm is shown already.
    bool AddFirmPage(int firmId, const std::string& page);
    void ClearList();

    unsigned Count() const { return m_list.Count(); }
    const std::set<int>& FirmIds() const { return m_list.Ids(); }
    const std::string& CurrentPage() const { return m_list.Page(); }
    dom::DocumentPtr Document();

    // A document event of the page (also called by tests with a page's event).
    void OnDocumentEvent(dom::EventPtr event);
    // A page event's outcome: the firm whose card left the list (0: none), whether to redraw.
    void AfterPageEvent(int removed, bool redraw);

    // What the buttons ask of the view; set by the view.
    std::function<void()> onPrint;
    std::function<void(const std::set<int>&)> onAddToFavorites;
    // The info panel's handling of a page event: fills the removed firm id
    // and whether the window must be redrawn.
    // The last argument takes the outcome of a command the event leaves to run after it.
    std::function<void(dom::ElementPtr, const std::u16string&, int&, bool&, std::function<void(int, bool)>)>
        onPageEvent;
    std::function<void()> onHideTooltip;

    CHTMLControlTarvix m_html;
    CxSkinButton m_buttons[3]; // print, favourites, clear
    CToolTipCtrl m_toolTip;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter keeps the window open: only its own buttons close it
    void OnCancel() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void Layout();
    void UpdateTitle();

private:
    CChildView* m_pView;
    FirmCardList m_list;
    PageEventSink m_sink;
    DWORD m_cookie = 0;
    CFont m_font;
};
