// Layout of the main view and its panel modes.
#include "core/Helpers.h"
#include "view/ChildView.h"
#include "view/ListPages.h"
#include "view/PanelLayout.h"

namespace
{
// A shown Place moves the window to its rectangle and shows it. A hidden Place hides the window
// and shrinks it to zero size at 0,0 without repainting. Windows not yet created are skipped.
void Apply(CWnd& w, const layout::Place& p)
{
    if (!w.GetSafeHwnd())
        return;
    if (p.shown)
    {
        // The rectangle becomes position plus size; for example, {10,20,110,70} gives 100x50 at
        // (10,20).
        w.MoveWindow(p.rc.left, p.rc.top, p.rc.right - p.rc.left, p.rc.bottom - p.rc.top, TRUE);
        w.ShowWindow(SW_SHOW);
    }
    else
    {
        w.ShowWindow(SW_HIDE);
        w.MoveWindow(0, 0, 0, 0, FALSE);
    }
}

void Move(CWnd& w, const RECT& rc)
{
    // Moves only; the window's visibility is left unchanged.
    if (w.GetSafeHwnd())
        w.MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

// m_modeButtons holds 32940, 32941, 32942, 32944, 32943.
int ButtonOfMode(int mode)
{
    // Modes 3 and 4 swap: mode 3 checks m_modeButtons[4] and mode 4 checks m_modeButtons[3]. Every
    // other mode uses its own index.
    switch (mode)
    {
    case 3:
        return 4;
    case 4:
        return 3;
    default:
        return mode;
    }
}
} // namespace

LRESULT CChildView::OnSizeMessage(WPARAM wp, LPARAM lp)
{
    // lp is unpacked as width in the low word and height in the high word.
    OnSize(UINT(wp), LOWORD(lp), HIWORD(lp));
    return 0;
}

void CChildView::OnSize(UINT, int cx, int cy)
{
    // A zero size and a size equal to the last laid-out one are both ignored. SwitchPanelMode's
    // call with the unchanged client size therefore also returns here.
    if (cx == 0 && cy == 0)
        return;
    if (cx == m_lastLayoutSize.cx && cy == m_lastLayoutSize.cy)
        return;
    m_lastLayoutSize = SIZE{cx, cy};
    m_laidOutBeforeStart = false;
    LayoutSearchBar(cx);
    // The side panel's width is where the mode buttons and the map begin. For example, cx=1000 and
    // w=300 give a map at x=300 that is 700 wide, below kMapTop.
    const int w = LayoutSidePanel(cy);
    LayoutModeButtons(w, false);
    if (m_mapView.GetSafeHwnd())
        m_mapView.MoveWindow(w, layout::kMapTop, cx - w, cy - layout::kMapTop, TRUE);
    PlaceFirmCard();
    RepositionPopups();
}

void CChildView::PlaceFirmCard()
{
    // The card is placed once only: the first time its window exists and the view is visible. It
    // moves to client point (306,50) in screen coordinates and keeps its size.
    if (m_firmCardPlaced || !m_pFirmCardDlg || !m_pFirmCardDlg->GetSafeHwnd() || !IsWindowVisible())
        return;
    m_firmCardPlaced = true;
    RECT rc;
    m_pFirmCardDlg->GetWindowRect(&rc);
    POINT pt{306, 50};
    ClientToScreen(&pt);
    m_pFirmCardDlg->MoveWindow(pt.x, pt.y, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void CChildView::LayoutSearchBar(int width)
{
    // The site-user button and the login button are placed so that exactly one of them is shown,
    // chosen by b.siteUserShown.
    const layout::SearchBar b = layout::LayoutSearchBar(width, m_siteUserLoggedIn);
    Move(m_whatEdit, b.what);
    Move(m_whereEdit, b.where);
    Move(m_searchButton, b.search);
    Move(m_datasetButton, b.dataset);
    Move(m_updatesButton, b.updates);
    Move(m_settingsButton, b.settings);
    Move(m_helpButton, b.help);
    Apply(m_siteUserButton, layout::Place{b.siteUserShown, b.siteUser});
    Apply(m_loginButton, layout::Place{!b.siteUserShown, b.login});
}

void CChildView::RelayoutSearchBar()
{
    RECT rc;
    GetClientRect(&rc);
    LayoutSearchBar(rc.right);
}

void CChildView::LayoutModeButtons(int x, bool hideWhileMoving)
{
    // The order matches the six rectangles from layout::LayoutModeButtons: mode 0, rubrics, modes
    // 1 and 2, then buttons [4] and [3]. When hideWhileMoving is set, each button is hidden during
    // its move and shown again afterwards.
    CWnd* buttons[6] = {&m_modeButtons[0], &m_rubricsButton,  &m_modeButtons[1],
                        &m_modeButtons[2], &m_modeButtons[4], &m_modeButtons[3]};
    const std::array<RECT, 6> rects = layout::LayoutModeButtons(x);
    for (int i = 0; i < 6; ++i)
    {
        if (!buttons[i]->GetSafeHwnd())
            continue;
        if (hideWhileMoving)
            buttons[i]->ShowWindow(SW_HIDE);
        Move(*buttons[i], rects[size_t(i)]);
        if (hideWhileMoving)
            buttons[i]->ShowWindow(SW_SHOW);
    }
}

int CChildView::LayoutSidePanel(int height)
{
    // The panel state is gathered into one input; layout::LayoutSidePanel turns it into a Place
    // per control, and each Place is applied below. Returns the panel's width.
    layout::SidePanelInput in;
    in.mode = m_panelMode;
    in.height = height;
    in.shown = m_bInfoPanelShown;
    in.paginatorShown = m_paginatorShown;
    in.hasBanners = m_bannerPicture.GetSlideCount() > 0;
    in.hasTransport = m_bHasTransport;
    in.transportSubPanel = m_transportSubPanel;
    in.routeKind = m_routeKind;
    in.routePointRows = int(m_routePoints.size());
    const layout::SidePanel p = layout::LayoutSidePanel(in);

    Apply(m_panelCaption, p.caption);
    if (m_panelCaption.GetSafeHwnd())
    {
        // The caption gets a 1-pixel frame only when p.captionFrame is set.
        m_panelCaption.SetBorder(0x000000, TRUE, p.captionFrame ? 1 : 0, p.captionFrame ? 1 : 0);
        if (p.historyButtons)
            m_panelCaption.ShowButtons();
        else
            m_panelCaption.HideButtons();
    }
    Apply(m_infoPanel, p.infoPanel);
    Apply(m_paginatorHtml, p.paginator);
    Apply(m_bannerPicture, p.banner);
    Apply(m_networkAddressEdit, p.networkEdit);
    Apply(m_networkSearchButton, p.networkButton);
    Apply(m_addGroupButton, p.addGroup);
    Apply(m_deleteGroupButton, p.deleteGroup);
    Apply(m_renameGroupButton, p.renameGroup);
    Apply(m_favoritesTree, p.favoritesTree);
    Apply(m_transportCaption, p.transportCaption);
    Apply(m_routeSearchCaption, p.routeSearchCaption);
    Apply(m_transportEdit, p.transportEdit);
    Apply(m_transportSearchButton, p.transportButton);
    Apply(m_routeHtml, p.routeHtml);
    Apply(m_newSearchLink, p.newSearchLink);
    Apply(m_addPointLink, p.addPointLink);
    Apply(m_publicTransportRadio, p.publicRadio);
    Apply(m_carRadio, p.carRadio);
    Apply(m_taxiRadio, p.taxiRadio);
    Apply(m_findRouteButton, p.findButton);
    // The add-point button is always hidden here.
    Apply(m_addPointButton, layout::Place{});
    for (size_t i = 0; i < m_routePoints.size(); ++i)
    {
        const std::array<layout::Place, 3> none{};
        // Rows beyond those the layout returns get an all-empty triple, which hides the row's
        // icon, field and remove button.
        const auto& row = i < p.rows.size() ? p.rows[i] : none;
        Apply(m_routePoints[i]->icon, row[0]);
        Apply(m_routePoints[i]->field, row[1]);
        Apply(m_routePoints[i]->removeButton, row[2]);
    }
    // The five cost fields and their captions pair by index with p.costFields and p.costCaptions.
    CWnd* costs[5] = {&m_callChargeEdit, &m_kmIncludedEdit, &m_pricePerKmEdit, &m_fuelPriceEdit,
                      &m_consumptionEdit};
    for (int i = 0; i < 5; ++i)
    {
        Apply(*costs[i], p.costFields[size_t(i)]);
        Apply(m_costCaptions[i], p.costCaptions[size_t(i)]);
    }
    return p.width;
}

int CChildView::LayoutPanels()
{
    RECT rc;
    GetClientRect(&rc);
    return LayoutSidePanel(rc.bottom);
}

int CChildView::LayoutFavoritesPanel(int height)
{
    // The mode is switched only for the layout call and then restored. The windows are still moved
    // and shown as the favourites mode lays them out.
    const int mode = m_panelMode;
    m_panelMode = PanelFavorites;
    const int w = LayoutSidePanel(height);
    m_panelMode = mode;
    return w;
}

int CChildView::LayoutTransportPanel(int height)
{
    const int mode = m_panelMode;
    m_panelMode = PanelTransport;
    const int w = LayoutSidePanel(height);
    m_panelMode = mode;
    return w;
}

// Hides every route row and every transport and route control through an empty Place.
void CChildView::HidePanelControls()
{
    for (RoutePointRow* row : m_routePoints)
        for (CWnd* w : {static_cast<CWnd*>(&row->icon), static_cast<CWnd*>(&row->field),
                        static_cast<CWnd*>(&row->removeButton)})
            Apply(*w, layout::Place{});
    for (CWnd* w :
         {static_cast<CWnd*>(&m_addPointButton), static_cast<CWnd*>(&m_addPointLink),
          static_cast<CWnd*>(&m_newSearchLink), static_cast<CWnd*>(&m_publicTransportRadio),
          static_cast<CWnd*>(&m_carRadio), static_cast<CWnd*>(&m_taxiRadio), static_cast<CWnd*>(&m_routeHtml),
          static_cast<CWnd*>(&m_transportCaption), static_cast<CWnd*>(&m_routeSearchCaption),
          static_cast<CWnd*>(&m_transportEdit), static_cast<CWnd*>(&m_transportSearchButton),
          static_cast<CWnd*>(&m_findRouteButton), static_cast<CWnd*>(&m_callChargeEdit),
          static_cast<CWnd*>(&m_kmIncludedEdit), static_cast<CWnd*>(&m_pricePerKmEdit),
          static_cast<CWnd*>(&m_fuelPriceEdit), static_cast<CWnd*>(&m_consumptionEdit)})
        Apply(*w, layout::Place{});
    for (CRouteCaption& c : m_costCaptions)
        Apply(c, layout::Place{});
}

void CChildView::HideFavoritesControls()
{
    for (CWnd* w : {static_cast<CWnd*>(&m_addGroupButton), static_cast<CWnd*>(&m_deleteGroupButton),
                    static_cast<CWnd*>(&m_renameGroupButton), static_cast<CWnd*>(&m_favoritesTree)})
        Apply(*w, layout::Place{});
}

void CChildView::HideNetworkControls()
{
    Apply(m_networkAddressEdit, layout::Place{});
    Apply(m_networkSearchButton, layout::Place{});
}

void CChildView::HideSidePanel()
{
    HideFavoritesControls();
    HidePanelControls();
    Apply(m_panelCaption, layout::Place{});
    HideNetworkControls();
    Apply(m_infoPanel, layout::Place{});
    Apply(m_paginatorHtml, layout::Place{});
    Apply(m_bannerPicture, layout::Place{});
}

bool CChildView::ToggleInfoPanel(bool force)
{
    // force shows the panel and presses the map's info-panel button; otherwise the panel toggles.
    // A forced call on an already shown panel lays out only the side panel and returns true,
    // leaving the mode buttons, map and pop-ups untouched.
    const bool old = m_bInfoPanelShown;
    if (force)
    {
        m_bInfoPanelShown = true;
        m_mapView.SetInfoPanelButton(true);
    }
    else
        m_bInfoPanelShown = !m_bInfoPanelShown;
    HideAllSuggestionLists();
    RECT rc;
    GetClientRect(&rc);
    // The side panel is laid out first, because its width sets where the map goes.
    const int w = LayoutSidePanel(rc.bottom);
    if (force && old)
        return true;
    LayoutModeButtons(w, true);
    if (m_mapView.GetSafeHwnd())
    {
        m_mapView.MoveWindow(w, layout::kMapTop, rc.right - w, rc.bottom - layout::kMapTop, TRUE);
        m_mapView.Render();
    }
    RepositionPopups();
    return m_bInfoPanelShown;
}

void CChildView::RepositionPopups()
{
    RepositionReviewPopups();
    RepositionMapPopups();
    RepositionUpdateReminder();
}

void CChildView::CheckModeButton(int mode)
{
    // All buttons are unchecked first; a mode outside 0..4 then leaves none checked.
    for (CxSkinButton& b : m_modeButtons)
        if (b.GetSafeHwnd())
            b.SetCheck(0);
    if (mode >= 0 && mode <= 4 && m_modeButtons[ButtonOfMode(mode)].GetSafeHwnd())
        m_modeButtons[ButtonOfMode(mode)].SetCheck(1);
}

void CChildView::SwitchPanelMode(int mode)
{
    // Search, new buildings and favorites return without a relayout when they are already active,
    // while networks and transport reload every time. Suggestion lists are hidden and the buttons
    // rechecked even when nothing changes.
    const int before = m_panelMode;
    HideAllSuggestionLists();
    CheckModeButton(mode);
    bool changed = true;
    switch (mode)
    {
    case PanelSearch:
        if (m_panelMode == PanelSearch)
        {
            changed = false;
            break;
        }
        m_pagesSinceMarkers = 0;
        m_panelMode = PanelSearch;
        {
            std::string paginator;
            // The search list is shown at its saved page. Markers are replaced unless the whole
            // text carries the NOT_RENEW_MAP_MARKERS mark, in which case the current markers stay.
            const std::string sub = BuildPaginator(m_modePages[0], m_modePageIndexes[0], paginator);
            m_infoPanel.LoadFromString(sub);
            const std::string* whole = m_modePages[0].Whole();
            if (!whole || whole->find("<!--NOT_RENEW_MAP_MARKERS-->") == std::string::npos)
                ShowObjectMarkers(sub);
        }
        break;
    case PanelNetworks:
        m_pagesSinceMarkers = 0;
        m_panelMode = PanelNetworks;
        ShowNetworkProviders();
        break;
    case PanelNewBuildings:
        if (m_panelMode == PanelNewBuildings)
        {
            changed = false;
            break;
        }
        m_pagesSinceMarkers = 0;
        m_panelMode = PanelNewBuildings;
        // A stored new-buildings list is shown from its first page; only an empty one is fetched
        // from the database again.
        if (!m_modePages[2].Empty())
        {
            std::string paginator;
            m_infoPanel.LoadFromString(BuildPaginator(m_modePages[2], 0, paginator));
            ShowObjectMarkers(m_modePages[2]);
        }
        else
            ShowNewBuildings();
        break;
    case PanelFavorites:
        if (m_panelMode == PanelFavorites)
        {
            changed = false;
            break;
        }
        m_pagesSinceMarkers = 0;
        m_panelMode = PanelFavorites;
        // The folder is read again: firms added or removed meanwhile show.
        ShowSelectedFavoritesFolder();
        break;
    case PanelTransport:
        m_pagesSinceMarkers = 0;
        // Markers are cleared on entering transport mode.
        ShowObjectMarkers(std::string());
        m_panelMode = PanelTransport;
        m_routeHtml.LoadFromString(m_transportPages[0]);
        break;
    default:
        changed = false;
        break;
    }
    if (!changed)
        return;
    // Stop cards belong to the public-transport mode: leaving it closes them, unless pinned.
    if (before == PanelTransport && m_panelMode != PanelTransport)
        m_mapView.CloseStopHints();
    if (m_panelCaption.GetSafeHwnd())
        m_panelCaption.SetCaption(m_modeCaptions[size_t(m_panelMode)]);
    RECT rc;
    GetClientRect(&rc);
    // A relayout with the current client size; OnSize skips it when that size equals the last
    // laid-out one.
    OnSize(0, rc.right, rc.bottom);
}

void CChildView::RedisplayCurrentPage(bool withMarkers)
{
    m_pagesSinceMarkers = 0;
    // Outside modes 0..4, only the counter is reset.
    if (m_panelMode < 0 || m_panelMode > 4)
        return;
    RestoreClosedCards(*this); // the whole list again, closed cards included
    std::string paginator;
    m_modePageIndexes[size_t(m_panelMode)] = 0; // the first page is shown again
    m_infoPanel.LoadFromString(BuildPaginator(m_modePages[size_t(m_panelMode)], 0, paginator));
    if (withMarkers)
        ShowObjectMarkers(m_modePages[size_t(m_panelMode)]);
}

void CChildView::ShowNetworkProviders()
{
    std::vector<FirmCard> firms;
    m_db.GetNetworkProviderFirms(firms);
    ShowInfoPanelPage(BuildFirmListPage(firms, 1), int(firms.size()), false, true, true, true);
}

void CChildView::ShowNewBuildings()
{
    std::vector<FirmCard> firms;
    m_db.GetNewBuildingFirms(firms);
    ShowInfoPanelPage(BuildFirmListPage(firms, 2), int(firms.size()), false, true, true, true);
}

void CChildView::ShowObjectMarkers(const infopanel::PagedText& paged)
{
    // The whole text is preferred over Text() when the paged text holds one.
    if (const std::string* whole = paged.Whole())
        ShowObjectMarkers(*whole);
    else
        ShowObjectMarkers(paged.Text());
}

void CChildView::ShowObjectMarkers(const std::string& page)
{
    // An empty page leaves the set empty, which clears all markers. Otherwise, firm ids and
    // filters taken from the page are turned into office GUIDs, and m_markerFirms is filled by the
    // same lookup.
    std::set<std::string> guids;
    if (!page.empty())
    {
        std::set<std::string> firmIds, filters;
        ExtractFirmCardIds(page, firmIds, filters);
        m_db.GetOfficeGuids(firmIds, filters, guids, m_markerFirms);
    }
    m_mapView.SetMarkers(guids);
}

LRESULT CChildView::OnShowRubrics(WPARAM, LPARAM)
{
    ShowRubricsDialog();
    return 0;
}

// Drops the active map tool the way the mode commands do: route tools and the
// ruler release their toolbar button; the radius tool stays in search mode.
void CChildView::DropMapTool(bool keepRadius)
{
    // Tools 3 and 4 press toolbar button 3, tool 1 presses 2, and tool 2 presses 1 unless
    // keepRadius is set. The tool then returns to 0, except when keepRadius is set and tool 2 is
    // still active.
    const int tool = m_mapView.m_tool;
    if (tool == 3 || tool == 4)
        m_mapView.PressToolbarButton(3);
    else if (tool == 1)
        m_mapView.PressToolbarButton(2);
    else if (tool == 2 && !keepRadius)
        m_mapView.PressToolbarButton(1);
    if (!(keepRadius && m_mapView.m_tool == 2))
        m_mapView.SetTool(0);
}

LRESULT CChildView::OnModeSearch(WPARAM, LPARAM)
{
    SwitchPanelMode(PanelSearch);
    ToggleInfoPanel(true);
    m_panelMode = PanelSearch;
    // The search mode keeps an active radius tool.
    DropMapTool(true);
    return 0;
}

LRESULT CChildView::OnModeNetworks(WPARAM, LPARAM)
{
    SwitchPanelMode(PanelNetworks);
    ToggleInfoPanel(true);
    m_panelMode = PanelNetworks;
    // Networks drops even the radius tool and hides its label.
    DropMapTool(false);
    ShowRadiusLabel(false);
    return 0;
}

LRESULT CChildView::OnModeNewBuildings(WPARAM, LPARAM)
{
    SwitchPanelMode(PanelNewBuildings);
    ToggleInfoPanel(true);
    DropMapTool(false);
    ShowRadiusLabel(false);
    return 0;
}

LRESULT CChildView::OnModeFavorites(WPARAM, LPARAM)
{
    SwitchPanelMode(PanelFavorites);
    ToggleInfoPanel(true);
    DropMapTool(false);
    ShowRadiusLabel(false);
    return 0;
}

LRESULT CChildView::OnModeTransport(WPARAM, LPARAM)
{
    CheckModeButton(PanelTransport);
    // Sub-panel 0 when the map has transport data, otherwise 1. It is set before SwitchPanelMode,
    // so the relayout uses it.
    m_transportSubPanel = m_bHasTransport ? 0 : 1;
    SwitchPanelMode(PanelTransport);
    ToggleInfoPanel(true);
    DropMapTool(false);
    return 0;
}
