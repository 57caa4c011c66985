#pragma once
// The reviews and photos pop-up over the map: loads on a worker, shows the
// page, handles its clicks (ReviewsLogic).
#include "controls/PictureEx.h"
#include "controls/QorTab.h"
#include "community/CommunityUi.h"
#include "community/ReviewsLogic.h"
#include "infopanel/HTMLControlTarvix.h"
#include "platform/ui/dialog.h"

#include <memory>

class COtzyvyDlg : public CDialog, public community::IReviewsHost
{
public:
    enum
    {
        IDD = 361
    };
    static constexpr UINT WM_LOAD_DONE = 0x411;
    static constexpr UINT WM_RELOAD_REVIEWS = 0x412;
    static constexpr UINT WM_SERVICE_CALL_DONE = 0x413;

    explicit COtzyvyDlg(CWnd* parent = nullptr);
    ~COtzyvyDlg() override;

    void ShowReviews(int firmId);
    void ShowPhotos(int firmId);
    void ShowSortedReviews(bool byUsefulness);

    CPictureEx m_loading;
    CQorCameraTab m_caption;
    CHTMLControlTarvix m_html;
    community::ICommunityHost* m_pView = nullptr;
    CFont m_font;

    // Tests and the view: the logic's state.
    community::ReviewsLogic& Logic();
    int m_firmId = -1;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {} // Enter keeps the window open: only its own buttons close it
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT OnLoadDone(WPARAM wp, LPARAM lp);
    LRESULT OnReloadReviews(WPARAM wp, LPARAM lp);
    void OnDocumentEvent(dom::IDomEvent* event);
    void StartLoad(int firmId, bool photos);

private:
    // IReviewsHost
    void LoadPage(const std::string& html) override;
    void HideWindow() override;
    void ShowAddReview(int firmId) override;
    void ShowAddPhoto(int firmId) override;
    bool EnsureSiteUser() override;
    const CSiteUserInfo& SiteUser() override;
    void OpenUrl(const std::string& url) override;
    void PostReload() override;
    void StartServiceCall(community::PageCall call) override;

    community::DocumentEventSink m_sink;
    DWORD m_sinkCookie = 0;
    std::unique_ptr<community::ReviewsLogic> m_logic;

public:
    // Votes and comments on their workers (tests look); the window going stops them.
    community::ServiceCalls m_calls;
    std::shared_ptr<CallStop> m_callStop = std::make_shared<CallStop>();
};

// Places a review pop-up over the map area of its view: the window 5 pixels
// inside the map on every side, the strip on top, the page below, the
// loading picture centred.
void PlacePopupOverView(CWnd* popup, community::ICommunityHost* view, CWnd& caption, CWnd& loading,
                        CWnd& html);
// Makes a review pop-up's controls (the hidden loading picture, the page
// control with its events going to sink, the caption strip) and places them
// over the view's map. Returns the sink's connection (0 when none).
DWORD CreateReviewPopupControls(CWnd* popup, community::ICommunityHost* view, CPictureEx& loading,
                                CQorCameraTab& caption, CFont& font, CHTMLControlTarvix& html, UINT htmlId,
                                community::DocumentEventSink& sink);
