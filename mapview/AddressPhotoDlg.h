#pragma once
// The photos of a building, one at a time, in an HTML page over the map:
// arrows on the page step through them, a link can open the view's add-photo
// dialog. Created once, shown and hidden.
#include "controls/PictureEx.h"
#include "controls/QorTab.h"
#include "infopanel/HTMLControlTarvix.h"
#include "mapview/AddressPhotoLogic.h"
#include "platform/ui/dialog.h"
#include "pagehost/PageEventSink.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr UINT IDD_ADDRESS_PHOTO = 368;
constexpr UINT IDC_ADDRESS_PHOTO_LOADING = 1045, IDC_ADDRESS_PHOTO_CAPTION = 1046,
               IDC_ADDRESS_PHOTO_PAGE = 1047;

class CAddressPhoto2Dlg : public CDialog
{
public:
    explicit CAddressPhoto2Dlg(CWnd* parent = nullptr);
    ~CAddressPhoto2Dlg() override;
    BOOL CreatePopup(CWnd* parent);
    void ShowPhotos(const std::string& address, const std::vector<AddressPhotoUrls>& photos);
    std::string ComposePhotoPage(const std::string& address, const std::string& photoUrl) const;
    void CenterOnOwner();
    // A document event of the page (also called by tests).
    void OnPageEvent(dom::EventPtr event);

    // The view's template map and map window; the add-photo dialog.
    const std::map<std::string, std::string>* m_pTemplates = nullptr;
    CWnd* m_pMapWnd = nullptr;
    std::function<void(int firmId)> m_showAddPhoto;

    std::vector<AddressPhotoUrls> m_photos;
    int m_photoIndex = 0;
    std::string m_currentPage;
    CPictureEx m_loading;
    CQorCameraTab m_caption;
    CHTMLControlTarvix m_page;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    CFont m_font;
    PageEventSink m_sink;
    DWORD m_cookie = 0;
};
