// The main view's side of the map hints: the hint manager's web-service
// client, the pages a card shows and what its links ask of the view.
#include "view/ChildView.h"

#include "infopanel/PageComposer.h"
#include "mapview/CameraDlg.h"
#include "mapview/HintManager.h"

namespace
{
constexpr UINT WM_VIEW_HINT_PAGE = 0x9E6;
} // namespace

const ui::MessageEntry<CChildView> CChildView::kMapEventsMap[] = {
    ui::OnMessage(WM_VIEW_HINT_PAGE, &CChildView::OnHintPageReady), {}};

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
    // Counts are zeroed first, so with a closed database the caller sees zero counts and its page
    // strings stay as they were.
    firmCount = networkCount = 0;
    if (!m_db.IsOpen())
        return;
    infopanel::PageComposer composer(m_templates, &m_db, m_dataDir);
    if (street)
    {
        // Street pages come back through out parameters and address pages as return values; either
        // way a zero firm count replaces the firms page with the no-firms page built from
        // noFirmsText.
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
    // The page is shown later from the message queue by OnHintPageReady, which reads whatever
    // SetHintPage last stored in m_hintPage and m_hintPageCount.
    PostMessage(WM_VIEW_HINT_PAGE, 0, 0);
}

LRESULT CChildView::OnHintPageReady(WPARAM, LPARAM)
{
    SwitchPanelMode(PanelSearch);
    ToggleInfoPanel(true);
    // The map keeps its markers: the page says so behind every "<html>".
    std::string page;
    const std::string tag = "<html>";
    std::size_t from = 0;
    // Each "<html>" is copied through its end and followed by the marker comment, so "<html>x"
    // becomes "<html>", the marker line, then "x"; the tail after the last tag is appended after
    // the loop.
    for (std::size_t at; (at = m_hintPage.find(tag, from)) != std::string::npos; from = at + tag.size())
        page += m_hintPage.substr(from, at + tag.size() - from) + "\n<!--NOT_RENEW_MAP_MARKERS-->\n";
    page += m_hintPage.substr(from);
    ShowInfoPanelPage(page, m_hintPageCount, true, true, false, false);
    return 0;
}

void CChildView::ShowHintListPage(const std::string& page, int count, bool networks)
{
    // Firm lists pass true as the third flag and network lists pass false; the remaining flags are
    // the same for both.
    ShowInfoPanelPage(page, count, !networks, true, false, true);
}

void CChildView::ShowHintStop(int stopId, const std::string& stopGoid, const std::string& stopName)
{
    (void)stopId;
    (void)stopGoid;
    m_transportSubPanel = 0;
    ToggleInfoPanel(true);
    if (m_transportEdit.GetSafeHwnd())
        m_transportEdit.SetWindowText(stopName);
}

void CChildView::RouteFromHint(bool toHere, const std::string& objectId, const std::string& text)
{
    (void)objectId;
    (void)text;
    // Existing route points are cleared before the first-point choice is stored and passed to the
    // engine.
    ClearRoutePoints();
    if (toHere)
        m_firstPointFlag = true;
    if (m_mapView.m_pEngine)
        m_mapView.m_pEngine->SetFlagFirstPoint(toHere);
}

void CChildView::CreateMapPopups()
{
    // The dialog is kept in m_cameraWindow by shared ownership, with a raw copy in m_pCameraDlg;
    // both are set only when the popup window was created.
    auto camera = std::make_shared<CCameraDlg>(this);
    if (camera->CreatePopup(this))
    {
        // The map view's window becomes the dialog's owner handle.
        camera->m_hOwnerWnd = m_mapView.GetSafeHwnd();
        m_cameraWindow = camera;
        m_pCameraDlg = camera.get();
    }
}

void CChildView::RepositionMapPopups()
{
    if (m_cameraWindow && m_cameraWindow->IsWindowVisible())
        m_cameraWindow->CenterOnOwner();
}

void CChildView::EngineEventCameraClicked(std::string text)
{
    // Camera clicks are ignored when the popup could not be created.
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
