// The main view's side of the map hints: the hint manager's web-service
// client, the pages a card shows and what its links ask of the view.
#include "view/ChildView.h"

#include "infopanel/PageComposer.h"
#include "mapview/AddressPhotoDlg.h"
#include "mapview/CameraDlg.h"
#include "mapview/HintManager.h"
#include "controls/MainFrameSettings.h"

namespace
{
// The view shows the firm list a house or street card left (m_hintPage).
constexpr UINT WM_VIEW_HINT_PAGE = 0x9E6;
} // namespace

const ui::MessageEntry<CChildView> CChildView::kMapEventsMap[] = {{}};

void CChildView::ResetHintClient()
{
    if (m_mapView.m_pHintManager)
        m_mapView.m_pHintManager->ResetApiClient(m_cityId, m_datasetName);
}

void CChildView::CloseMapHints()
{
    m_mapView.ClearHints();
}

void CChildView::BuildHintPages(const std::string& objectId, bool street, const std::string& noFirmsText,
                                std::string& firmsPage, int& firmCount, std::string& networksPage,
                                int& networkCount)
{
    firmCount = networkCount = 0;
    if (!m_db.IsOpen())
        return;
    infopanel::PageComposer composer(m_templates, &m_db, m_dataDir);
    composer.SetPageSize([this] { return m_pSettings ? m_pSettings->m_infoPanelItemsOnPage : 0; });
    if (street)
    {
        composer.FirmsOnStreetPage(objectId, firmsPage, &firmCount);
        composer.NetworksOnStreetPage(objectId, networksPage, &networkCount);
    }
    else
    {
        firmsPage = composer.FirmsAtAddressPage(objectId, &firmCount);
        networksPage = composer.NetworksAtAddressPage(objectId, &networkCount);
    }
    if (firmCount == 0)
        firmsPage = composer.BuildNoFirmsPage(noFirmsText);
}

void CChildView::SetHintPage(const std::string& page, int count)
{
    m_hintPage = page;
    m_hintPageCount = count;
}

void CChildView::PostHintPageReady()
{
    PostMessage(WM_VIEW_HINT_PAGE, 0, 0);
}

void CChildView::ShowHintListPage(const std::string& page, int count, bool networks)
{
    // The card keeps its list: the panel shows a copy.
    ShowInfoPanelPage(CopyIntoSparePage(page), count, !networks, true, false, true);
}

void CChildView::ShowHintStop(int stopId, const std::string& stopGoid, const std::string& stopName)
{
    m_transportSubPanel = 0;
    SwitchPanelMode(PanelTransport);
    ToggleInfoPanel(true);
    // The stop's name without a completion run.
    m_transportEdit.BeginUpdate();
    m_transportEdit.SetText(stopName);
    m_transportEdit.EndUpdate();
    ShowSidePanelHtml(stopId >= 0 ? BuildStopPageById(stopId) : BuildStopPageByGuid(stopGoid));
}

void CChildView::RouteFromHint(bool toHere, const std::string& objectId, const std::string& text)
{
    ClearRoutePoints();
    if (toHere)
        SetRouteEnd(text, objectId);
    else
        SetRouteStart(text, objectId);
    SendRoutePoints(false);
    if (toHere)
    {
        // The next click on the map gives the start.
        SetFlagFirstPoint(true);
    }
}

void CChildView::CreateMapPopups()
{
    auto camera = std::make_shared<CCameraDlg>(this);
    if (camera->CreatePopup(this))
    {
        camera->m_hOwnerWnd = m_mapView.GetSafeHwnd();
        m_cameraWindow = camera;
        m_pCameraDlg = camera.get();
    }
}

void CChildView::ShowAddressPhotos(const std::string& address,
                                   const std::vector<std::pair<std::string, std::string>>& photos)
{
    if (photos.empty())
        return;
    // Made at its first use: a hidden web view made at start-up costs time and can hold the keyboard.
    if (!m_addressPhotoWindow)
    {
        auto window = std::make_shared<CAddressPhoto2Dlg>(this);
        window->m_pTemplates = &m_templates;
        window->m_pMapWnd = &m_mapView;
        window->m_showAddPhoto = [this](int firmId) { ShowAddPhoto(firmId); };
        if (!window->CreatePopup(this))
            return;
        m_addressPhotoWindow = window;
        m_pAddressPhotoDlg = window.get();
    }
    if (m_addressPhotoWindow)
        m_addressPhotoWindow->ShowPhotos(address, photos);
}

void CChildView::RepositionMapPopups()
{
    if (m_cameraWindow && m_cameraWindow->IsWindowVisible())
        m_cameraWindow->CenterOnOwner();
    if (m_addressPhotoWindow && m_addressPhotoWindow->IsWindowVisible())
        m_addressPhotoWindow->CenterOnOwner();
}

void CChildView::EngineEventCameraClicked(std::string text)
{
    if (!m_cameraWindow)
        return;
    const CameraClick c = SplitCameraEvent(text);
    m_cameraWindow->ShowCamera(c.name, c.picture, c.page);
}

void CChildView::EngineEventShowMenuChoicesCamera(std::string)
{
    if (m_cameraWindow)
        m_cameraWindow->ShowWindow(SW_HIDE);
}
