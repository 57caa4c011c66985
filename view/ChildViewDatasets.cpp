// Datasets of the view: the profile's lists, opening and closing the active
// dataset's database, its map load, the dataset chooser and switching.
#include "controls/MainFrameSettings.h"
#include "core/Helpers.h"
#include "core/ProgramName.h"
#include "mapview/MapLoadingDlg.h"
#include "view/ChildView.h"
#include "view/ListPages.h"
#include "view/DatasetProfile.h"
#include "view/ViewHost.h"

// Appends every pack parsed from the profile text to whatever m_installedPacks already holds; the
// list is not emptied first.
void CChildView::LoadInstalledUpdatePacks()
{
    for (UpdatePackInfo& p : ParseInstalledUpdatePacks(profile::GetText(profile::kInstalledUpdatePacks)))
        m_installedPacks.push_back(std::move(p));
}

void CChildView::LoadInstalledDatasets()
{
    // The stored index is read before the list is parsed, and it is only checked against the
    // list's size once the list is filled.
    m_activeDataset = profile::GetInt(profile::kActiveDatasetIndex);
    for (InstalledDataset& d : ParseInstalledDatasets(profile::GetText(profile::kInstalledDatasets)))
        m_installedDatasets.push_back(std::move(d));
    // The stored index can point past a list that has since become shorter, so ValidActiveIndex is
    // given the parsed list's size to bring it back into range.
    m_activeDataset = ValidActiveIndex(m_activeDataset, m_installedDatasets.size());
}

// Linear search that returns the position of the first pack with this id, or -1 when none matches.
// For example, packs with ids [a, b] searched for "b" give 1.
int CChildView::FindInstalledPackIndex(std::string packId)
{
    for (size_t i = 0; i < m_installedPacks.size(); ++i)
        if (m_installedPacks[i].id == packId)
            return int(i);
    return -1;
}

// Returns null for any index outside [0, size), for example -1 or any index into an empty list.
// GetActiveDatasetId turns that null into an empty id.
const InstalledDataset* CChildView::ActiveDataset() const
{
    if (m_activeDataset < 0 || size_t(m_activeDataset) >= m_installedDatasets.size())
        return nullptr;
    return &m_installedDatasets[size_t(m_activeDataset)];
}

std::string CChildView::GetActiveDatasetId()
{
    const InstalledDataset* d = ActiveDataset();
    return d ? d->datasetId : std::string();
}

std::string CChildView::CityDbPath(const std::string& datasetId) const
{
    // For example, data dir "D" and id "city1" give "D/Data/city1.db3".
    return m_dataDir + "/Data/" + datasetId + ".db3";
}

// The file is opened only when IsPlainFileStem accepts the id; otherwise opened stays false.
// Either way, the city id, dataset name, hint client, banner and article folders and the host's
// title are refreshed afterwards.
bool CChildView::OpenDatabase(std::string datasetId, CDBWrapper::OpenFailure checked)
{
    bool opened = false;
    if (IsPlainFileStem(datasetId))
        opened = m_db.Open(CityDbPath(datasetId), m_userDir + "/user.db3", checked);
    // Database info is read only after a successful open.
    if (opened)
        m_db.ReadDbInfo();
    m_cityId = m_db.GetMainCityId();
    // The name comes from the active dataset, not from the datasetId argument; ActivateDataset
    // passes that same id.
    m_datasetName = GetActiveDatasetId();
    // This runs after m_cityId and m_datasetName are set, because ResetHintClient hands both to
    // the hint manager.
    ResetHintClient();
    m_db.m_bannerDir = m_userDir + "/banners";
    m_db.m_articleDir = m_userDir + "/articles";
    if (m_pHost)
        m_pHost->UpdateTitle();
    return opened;
}

// Only a Damaged open failure yields text. Any other failure, or no failure, gives an empty
// string, and ActivateDataset passes that string to the map loading dialog as m_datasetError.
std::string CChildView::DatasetOpenFailure() const
{
    if (m_db.OpenError() == CDBWrapper::OpenFailure::Damaged)
        return "Файл базы данных города повреждён.";
    return std::string();
}

void CChildView::CloseDatabase()
{
    m_db.Close();
}

// Map data are read from the executable's "data" folder, while the database lives under m_dataDir
// "/Data". A rejected id returns false and starts no load.
bool CChildView::LoadMap(const std::string& datasetId)
{
    if (!IsPlainFileStem(datasetId))
        return false;
    m_mapView.StartMapLoad(GetExeDir() + "/data/" + datasetId);
    return true;
}

// Does nothing until the dataset button's window exists. Items follow the order of
// m_installedDatasets, so a list position equals a dataset index; OnDatasetChosen relies on this.
void CChildView::FillDatasetList()
{
    if (!m_datasetButton.GetSafeHwnd())
        return;
    CDropList& list = m_datasetButton.GetList();
    list.ResetContent();
    for (const InstalledDataset& d : m_installedDatasets)
        list.AddString(d.displayName.c_str());
    // -1 leaves nothing selected when the list is empty.
    list.SelectItem(m_installedDatasets.empty() ? -1 : m_activeDataset);
}

// lp carries the chosen list position. Choosing the dataset already active, or a position outside
// the list, does nothing.
LRESULT CChildView::OnDatasetChosen(WPARAM, LPARAM lp)
{
    const int index = int(lp);
    if (index == m_activeDataset || index < 0 || size_t(index) >= m_installedDatasets.size())
        return 0;
    // A city database found damaged is refused before anything of the current
    // dataset goes: its database, map, markers and pages stay as they are.
    const InstalledDataset& chosen = m_installedDatasets[size_t(index)];
    if (IsPlainFileStem(chosen.datasetId) &&
        CDBWrapper::CheckCityDatabase(CityDbPath(chosen.datasetId)) == CDBWrapper::OpenFailure::Damaged)
    {
        // The chooser already shows the refused entry, so refilling the list puts the selection
        // back on m_activeDataset, which has not changed.
        FillDatasetList();
        const InstalledDataset* current = ActiveDataset();
        std::string text =
            "Набор данных «" + chosen.displayName + "» не открыт.\nФайл базы данных города повреждён.";
        if (current)
            text += "\nОткрыт прежний набор данных «" + current->displayName + "».";
        MessageBox(m_hWnd, text.c_str(), kProgramName, MB_OK | MB_ICONERROR);
        return 0;
    }
    // The camera is saved while the old map is still loaded, before m_activeDataset changes.
    m_mapView.SaveCameraForDataset();
    // The new index is set before the deactivate and activate steps, because ActivateDataset reads
    // the id through GetActiveDatasetId.
    m_activeDataset = index;
    DeactivateDataset();
    ActivateDataset();
    profile::WriteInt(profile::kActiveDatasetIndex, m_activeDataset);
    // If the program closed during the modal map load, the window is gone and the update check is
    // skipped.
    if (!GetSafeHwnd())
        return 0;
    if (m_pHost)
        m_pHost->CheckForUpdates();
    return 0;
}

// Hides the four pop-ups if they exist, then closes the database and clears the search fields and
// map hints. m_activeDataset is left as it is.
void CChildView::DeactivateDataset()
{
    for (CWnd* w : {static_cast<CWnd*>(m_pReviewsDlg), static_cast<CWnd*>(m_pAddReviewDlg),
                    static_cast<CWnd*>(m_pAddressPhotoDlg), static_cast<CWnd*>(m_pCameraDlg)})
        if (w && w->GetSafeHwnd())
            w->ShowWindow(SW_HIDE);
    m_db.Close();
    ClearSearchFields();
    CloseMapHints();
}

// The database is opened before the state reset and the modal map load. Banners, rubrics, pages
// and layout are read only after the dialog returns, from the new database and map.
void CChildView::ActivateDataset()
{
    const std::string id = GetActiveDatasetId();
    OpenDatabase(id);
    ResetDatasetState();
    m_mapView.ResetTool();
    {
        CMapLoadingDlg dlg(this);
        dlg.m_pView = this;
        dlg.m_pMapView = &m_mapView;
        dlg.m_datasetId = id;
        dlg.m_datasetError = DatasetOpenFailure();
        m_mapView.GetWindowRect(&dlg.m_ownerRect);
        dlg.DoModal();
    }
    // The program was closed while the map loaded: its windows are gone.
    if (!GetSafeHwnd())
        return;
    m_mapView.RestoreCameraForDataset();
    m_bannerPicture.ShowSlides(
        std::list<CityBanner>(m_db.GetCityBanners().begin(), m_db.GetCityBanners().end()));
    // Emptied first, so the tree holds only the new dataset's rubrics.
    m_rubrics.clear();
    m_db.GetRubricTree(m_rubrics);
    RefreshRubricsDialog();
    ClearPageHistory();
    ShowStartPage();
    LayoutPanels();
    // Read after the map load has finished; it is false when the map has no engine.
    m_bHasTransport = m_mapView.m_pEngine && m_mapView.m_pEngine->ExistTransport();
    m_mapView.Render();
}

void CChildView::ResetDatasetState()
{
    ClearPageHistory();
    ClearSideSearchFields();
    ResetFirmCardWindow();
    if (m_pFirmCardDlg && m_pFirmCardDlg->GetSafeHwnd())
        m_pFirmCardDlg->ShowWindow(SW_HIDE);
    // Both transport pages become an empty document. The route view, if it exists, shows the first
    // one.
    m_transportPages[0] = m_transportPages[1] = "<html></html>";
    if (m_routeHtml.GetSafeHwnd())
        m_routeHtml.LoadFromString(m_transportPages[0]);
    // Covers the five panel modes 0..4, the same range that SwitchPanelMode and
    // RedisplayCurrentPage index with.
    for (int m = 0; m < 5; ++m)
    {
        m_modePages[size_t(m)].Clear();
        m_modeCaptions[size_t(m)].clear();
        m_modeCounts[size_t(m)] = 0;
        ForgetClosedCards(*this, m);
        m_modePageIndexes[size_t(m)] = 0;
    }
    SwitchPanelMode(PanelSearch);
    ClearRoutePoints();
}

// Returns true whatever the database yields.
bool CChildView::GetStartupBanners(std::list<CTextPair>& list)
{
    m_db.GetStartupBanners(list);
    return true;
}

void CChildView::LoadStartupProfile()
{
    // Update packs are loaded before datasets.
    LoadInstalledUpdatePacks();
    LoadInstalledDatasets();
}

void CChildView::InstallWaitingDatasetPacks()
{
    if (m_pHost)
        m_pHost->InstallWaitingDatasetPacks();
}

void CChildView::SetActiveDataset(int index)
{
    // Stores and persists the corrected index, not the raw argument.
    m_activeDataset = ValidActiveIndex(index, m_installedDatasets.size());
    profile::WriteInt(profile::kActiveDatasetIndex, m_activeDataset);
}
