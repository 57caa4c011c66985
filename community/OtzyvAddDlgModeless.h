#pragma once
// The add-review and add-photo pop-up over the map (AddLogic behind it).
#include "controls/PictureEx.h"
#include "controls/QorTab.h"
#include "community/AddLogic.h"
#include "community/CommunityUi.h"
#include "infopanel/HTMLControlTarvix.h"
#include "platform/ui/dialog.h"

#include <memory>

class CChildView;

class COtzyvAddDlgModeless : public CDialog, public community::IAddHost
{
public:
    enum
    {
        IDD = 363
    };
    explicit COtzyvAddDlgModeless(CWnd* parent = nullptr);
    ~COtzyvAddDlgModeless() override;

    void ShowAddReview(int firmId);
    void ShowAddPhoto(int firmId);

    CPictureEx m_loading;
    CQorCameraTab m_caption;
    CHTMLControlTarvix m_html;
    CChildView* m_pView = nullptr;
    CFont m_font;

    community::AddLogic& Logic();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter keeps the window open: only its own buttons close it
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnDocumentEvent(dom::IDomEvent* event);
    void Show(const std::string& caption, const std::string& page);

private:
    // IAddHost
    void CloseWindow() override;
    std::string ChooseImageFile() override;
    void RedrawPage() override;
    void Message(const std::string& text, const std::string& caption, bool error) override;
    bool EnsureSiteUser() override;
    const CSiteUserInfo& SiteUser() override;
    std::string DownloadUrl(const std::string& url) override;

    community::DocumentEventSink m_sink;
    DWORD m_sinkCookie = 0;
    std::unique_ptr<community::AddLogic> m_logic;
    community::TemplateMap m_noTemplates;
};
