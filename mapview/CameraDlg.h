#pragma once
// The web camera's picture over the map: shown at once with a loading
// animation while a worker downloads the picture, then at the picture's size
// (scaled down to fit over the map), or "Нет изображения". A click on the
// picture opens the camera's web page. Created once, shown and hidden.
#include "controls/PictureEx.h"
#include "controls/QorTab.h"
#include "mapview/CameraLogic.h"
#include "platform/ui/dialog.h"

#include <functional>
#include <memory>
#include <string>

constexpr UINT IDD_CAMERA = 360;
constexpr UINT IDC_CAMERA_PICTURE = 1040, IDC_CAMERA_MESSAGE = 1041, IDC_CAMERA_CAPTION = 1043,
               IDC_CAMERA_LOADING = 1044;
constexpr UINT WM_CAMERA_DOWNLOADED = 0x411;

class CCameraDlg : public CDialog
{
public:
    explicit CCameraDlg(CWnd* parent = nullptr);
    // Makes the hidden pop-up window.
    BOOL CreatePopup(CWnd* parent);
    void ShowCamera(const std::string& name, const std::string& picture, const std::string& page);
    void CenterOnOwner();

    HWND m_hOwnerWnd = nullptr;
    int m_pictureWidth = 352;
    int m_pictureHeight = 288;
    std::string m_cameraName, m_pictureUrl, m_pageUrl;
    // Where the worker fetches from (tests point it at a loopback server).
    std::function<std::string(const std::string& url)> m_download;

    CPictureEx m_picture;
    CPictureEx m_loading;
    CQorCameraTab m_caption;
    CQorCameraTab m_message;
    bool m_hasPicture = false;
    // The page the last click opened (tests read it).
    std::string m_openedPage;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT OnDownloadDone(WPARAM wp, LPARAM lp);
    void OnPictureClicked();

private:
    CFont m_font;
    std::shared_ptr<CameraMailbox> m_mailbox = std::make_shared<CameraMailbox>();
    std::uint64_t m_request = 0;
};
