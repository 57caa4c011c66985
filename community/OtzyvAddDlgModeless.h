#pragma once
// The add-review and add-photo pop-up over the map (AddLogic behind it).
#include "controls/PictureEx.h"
#include "controls/QorTab.h"
#include "community/AddLogic.h"
#include "community/CommunityUi.h"
#include "core/DownloadWorker.h"
#include "infopanel/HTMLControlTarvix.h"
#include "platform/ui/dialog.h"

#include <memory>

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
    community::ICommunityHost* m_pView = nullptr;
    CFont m_font;

    community::AddLogic& Logic();
    // The picture download by address: its worker and limits (tests shorten them).
    CDownloadWorker m_download;
    DownloadLimits m_downloadLimits = community::RemotePhotoLimits();
    // The review or the photos on their way to the service.
    community::ServiceCalls m_calls;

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
    void StartDownload(const std::string& url) override;
    void StartServiceCall(community::PageCall call) override;
    void ShowSending(bool sending) override;
    void OnDownloadEvent();
    static constexpr UINT kDownloadEvent = WM_USER + 0x363;
    static constexpr UINT kServiceCallDone = WM_USER + 0x365;
    std::string m_captionText;      // of the page shown
    bool m_showingDownload = false; // a display of the download runs (it may run the loop)
    bool m_downloadChanged = false; // a notice came during it

    community::DocumentEventSink m_sink;
    DWORD m_sinkCookie = 0;
    std::unique_ptr<community::AddLogic> m_logic;
    community::TemplateMap m_noTemplates;
};
