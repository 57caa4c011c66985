/*
 * Builds and starts the program's main view: OnCreate makes every child control, reads the
 * info-panel templates, then creates the map and runs its start-up, which may end creation when
 * the user quits the start dialog. Start-up work is split between OnPrepareStart, which runs while
 * the start dialog waits, and FinishCreate, which runs after it. The flags m_popupsMade,
 * m_startFinished and m_startPreparedFor keep the pop-ups from being made twice and the start page
 * from being built twice for the same dataset. Window messages and routed commands go through the
 * subsystems' message maps in a fixed order before CWnd's default handling.
 */
#include "view/ChildView.h"

#include "controls/ProgramBitmaps.h"
#include "core/Helpers.h"
#include "infopanel/ScriptPolicy.h"
#include "platform/base/timeline.h"
#include "controls/MainFrameSettings.h"
#include "view/ViewHost.h"

#include <cstdlib>
#include <ctime>

namespace
{
// Skin bitmaps (normal, down, over, disabled) of the buttons made in the creation.
struct Skin
{
    UINT normal, down, over, disabled;
};

// Every button starts at a 100x18 rect at the origin. The default style shows it; passing 0, as
// the site-user button does, creates it hidden.
void MakeSkinButton(CxSkinButton& b, CWnd* parent, UINT id, const Skin& skin, DWORD style = WS_VISIBLE)
{
    b.Create("", WS_CHILD | style, ui::MakeRect(0, 0, 100, 18), parent, id);
    b.SetSkin(skin.normal, skin.down, skin.over, skin.disabled, 0, 0, 0, 0, 0);
}
} // namespace

// The empty entry at the end closes the map. The command ids of the five mode handlers are the
// ones OnCreate gives m_modeButtons.
const ui::MessageEntry<CChildView> CChildView::kDatasetsMap[] = {
    ui::OnMessage(WM_CREATE, &CChildView::OnCreate),
    ui::OnMessage(WM_DESTROY, &CChildView::OnDestroy),
    ui::OnMessage(WM_ERASEBKGND, &CChildView::OnEraseBkgnd),
    ui::OnMessage(WM_CTLCOLORSTATIC, &CChildView::OnCtlColor),
    ui::OnMessage(WM_SIZE, &CChildView::OnSizeMessage),
    ui::OnMessage(WM_MOVE, &CChildView::OnWindowPosChanged),
    ui::OnMessage(WM_VIEW_DATASET_CHOSEN, &CChildView::OnDatasetChosen),
    ui::OnMessage(WM_VIEW_PREPARE_START, &CChildView::OnPrepareStart),
    ui::OnCommand(32904, &CChildView::OnShowRubrics),
    ui::OnCommand(32940, &CChildView::OnModeSearch),
    ui::OnCommand(32941, &CChildView::OnModeNetworks),
    ui::OnCommand(32942, &CChildView::OnModeNewBuildings),
    ui::OnCommand(32944, &CChildView::OnModeFavorites),
    ui::OnCommand(32943, &CChildView::OnModeTransport),
    {}};

// The sinks and the map view get their back-pointer before any window exists. The five-entry
// vectors are indexed by PanelMode, so entry 3 (transport) has an empty caption prefix and entry 4
// (favourites) reuses the organisations prefix of entry 0.
CChildView::CChildView()
{
    m_dataDir = GetExeDir();
    m_userDir = GetCommonDataDir();
    m_infoPanelSink.m_pView = this;
    m_sidePanelSink.m_pView = this;
    m_paginatorSink.m_pView = this;
    m_mapView.m_pView = this;
    m_modePages.assign(5, infopanel::PagedText());
    m_modeCaptions.assign(5, std::string());
    m_modeCounts.assign(5, 0);
    m_modePageIndexes.assign(5, 0);
    m_modeCaptionPrefixes = {"Организаций в списке: ", "Компьютерных сетей: ", "Новостроек: ", "",
                             "Организаций в списке: "};
    m_transportPages[0] = m_transportPages[1] = "<html></html>";
    const char* siteUser[] = {"Мой профиль на сайте", "Выйти"};
    for (int i = 0; i < 2; ++i)
        m_siteUserMenu[i] = MenuItemText{i, siteUser[i]};
    const char* help[] = {"Справка", "ТарВикс для бизнеса", "Добавить организацию", "Реклама в ТарВикс",
                          "О программе"};
    for (int i = 0; i < 5; ++i)
        m_helpMenu[i] = MenuItemText{i, help[i]};
}

// DestroyWindow runs only while a window handle is left. The route rows are raw pointers owned by
// the view, so they are deleted here.
CChildView::~CChildView()
{
    if (m_hWnd)
        DestroyWindow();
    CloseDatabase();
    for (RoutePointRow* row : m_routePoints)
        delete row;
    m_routePoints.clear();
}

BOOL CChildView::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style &= ~WS_BORDER;
    return TRUE;
}

// The subsystem maps get first refusal. Only a message that none of them handles reaches CWnd's
// default procedure.
LRESULT CChildView::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT r = 0;
    if (DispatchMessageMaps(msg, wp, lp, r))
        return r;
    return CWnd::WindowProc(msg, wp, lp);
}

// The maps are tried in this order and the first one that handles a message wins. An id present in
// two maps therefore reaches only the earlier one.
bool CChildView::DispatchMessageMaps(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    for (const ui::MessageEntry<CChildView>* map :
         {kDatasetsMap, kPagesMap, kSearchMap, kFavoritesMap, kRoutesMap, kMapEventsMap, kPrintingMap,
          kCommunityMap, kUpdatesMap, kShellMap})
        if (ui::DispatchMap(this, map, msg, wp, lp, result))
            return true;
    return false;
}

// The command goes through the same maps as a WM_COMMAND message. The handler's LRESULT is dropped
// and only whether some map took the command is returned.
bool CChildView::OnCmdMsg(WPARAM wp, LPARAM lp)
{
    LRESULT r = 0;
    return DispatchMessageMaps(WM_COMMAND, wp, lp, r);
}

// The tooltip gets mouse messages only after OnCreate has created it.
BOOL CChildView::PreTranslateMessage(MSG* msg)
{
    if (m_toolTip.GetSafeHwnd())
        m_toolTip.RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

// Returning -1 from WM_CREATE fails the window's creation. That happens when the map cannot be
// created or the start dialog is quit.
LRESULT CChildView::OnCreate(WPARAM, LPARAM)
{
    // The frame's settings record.
    if (m_pHost)
        m_pSettings = m_pHost->Settings();

    m_bkBrush.CreateSolidBrush(0xFAFAFA);

    // The three HTML controls, each connected to its sink and set up.
    struct Panel
    {
        CHTMLControlTarvix& control;
        PagehostEventSink& sink;
        const char* scroll;
    } panels[] = {{m_infoPanel, m_infoPanelSink, "yes"},
                  {m_routeHtml, m_sidePanelSink, "yes"},
                  {m_paginatorHtml, m_paginatorSink, "no"}};
    // The index i matches m_sinkCookies and the control order in OnDestroy. A control that fails
    // to create keeps cookie 0, so OnDestroy skips its Unadvise.
    for (int i = 0; i < 3; ++i)
    {
        Panel& p = panels[i];
        if (!p.control.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE, ui::MakeRect(70, 0, 300, 500), this,
                                       0))
            continue;
        m_sinkCookies[i] = p.control.Advise(&p.sink);
        p.control.SetUpHost(p.scroll);
    }
    timeline::Mark("view: web views made");
    // Their process runs: the web view that started it early is let go.
    CHTMLControlTarvix::EndEarlyWebProcess();
    m_routeHtml.ModifyStyle(WS_BORDER | 0x4, 0);
    m_paginatorHtml.MakeAnchorVisible(0);
    m_paginatorHtml.ModifyStyle(0x4, 0);

    m_smallFont.CreatePointFont(80, "Tahoma");
    m_captionFont.CreatePointFont(90, "Arial");
    m_bandFont.CreatePointFont(90, "Tahoma");

    // Caption strips.
    struct Strip
    {
        CQorTab& tab;
        DWORD style;
        UINT id;
    } strips[] = {{m_panelCaption, WS_CHILD | WS_VISIBLE, 0xFFFF},
                  {m_transportCaption, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 36030},
                  {m_routeSearchCaption, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 36031}};
    for (Strip& s : strips)
    {
        s.tab.Create("", s.style, ui::MakeRect(0, 0, 100, 18), this, s.id);
        s.tab.SetFont(&m_captionFont);
        s.tab.SetFont(&m_smallFont);
        s.tab.SetBkMode(TRANSPARENT);
        s.tab.SetGradientBackground(0xDED6CF, 0xF2EAE3);
        s.tab.SetBorder(0x000000, TRUE, 1, 1);
        s.tab.SetAlign(12);
    }
    for (CQorTab* t : {&m_transportCaption, &m_routeSearchCaption})
    {
        t->HideButtons();
        t->HideThirdButton();
    }
    m_transportCaption.SetCaption("Общественный транспорт");
    m_routeSearchCaption.SetCaption("Поиск пути");

    // Favourites tree and its group buttons.
    m_favoritesTree.CreateEx(0, "", 0x10800038 | WS_CHILD, ui::MakeRect(70, 0, 300, 500), this, 30000);
    m_favoritesTree.Initialize(FALSE, FALSE)
        .SetCheckPropagation(FALSE)
        .SetHtmlDrawing(TRUE)
        .SetItemImages(TRUE);
    // Pixels in the bitmap of colour 0xFFFF00 become transparent. If bitmap 314 fails to load, the
    // image list stays empty. The CBitmap is scoped so it is freed right after Add.
    m_favoritesImages.Create(16, 16, ILC_MASK, 0, 2);
    {
        CBitmap folders;
        if (folders.LoadBitmap(314))
            m_favoritesImages.Add(&folders, 0xFFFF00);
    }
    m_favoritesTree.SetImageList(&m_favoritesImages, 0);
    m_favoritesTree.SetBackColour(0xFFFFFF);
    m_favoritesTree.SetTextColour(0x000000);
    m_favoritesTree.SetSelectionBackColour(0xFF9933);
    m_favoritesTree.SetSelectionTextColour(0xFFFFFF);
    MakeSkinButton(m_addGroupButton, this, 1006, {342, 346, 344, 342});
    MakeSkinButton(m_deleteGroupButton, this, 1007, {347, 349, 348, 347});
    MakeSkinButton(m_renameGroupButton, this, 1010, {350, 352, 351, 350});

    // Side-panel search fields and buttons.
    CreateSideSearchFields();
    MakeSkinButton(m_transportSearchButton, this, 36032, {340, 336, 335, 340});
    CreateRouteControls();
    MakeSkinButton(m_networkSearchButton, this, 1019, {340, 336, 335, 340});

    // The search band.
    CreateSearchBar();
    // The dataset button's caption follows the item that is chosen.
    m_datasetButton.Create("", ui::MakeRect(0, 0, 150, 22), this, ID_DATASET_CHOOSER, 0xF4F4F4, 0xFFFFFF,
                           0x3A3A3A, &m_smallFont, 0xFFFFFF);
    m_datasetButton.m_captionFollowsChoice = true;
    MakeSkinButton(m_searchButton, this, 32903, {600, 602, 601, 600});
    MakeSkinButton(m_updatesButton, this, 32917, {603, 605, 604, 603});
    MakeSkinButton(m_settingsButton, this, 32919, {606, 608, 607, 606});
    MakeSkinButton(m_loginButton, this, 32920, {624, 626, 625, 624});
    MakeSkinButton(m_siteUserButton, this, 32921, {627, 629, 628, 627}, 0);
    // The SkinMenuItem arrays are members, so the pointers handed to AddMenuItem stay valid as
    // long as the view. The two items send commands 32922 and 32923.
    for (int i = 0; i < 2; ++i)
    {
        m_siteUserMenuItems[i].text = m_siteUserMenu[i].text;
        m_siteUserButton.AddMenuItem(MF_OWNERDRAW, 32922 + i, &m_siteUserMenuItems[i]);
    }
    MakeSkinButton(m_helpButton, this, 32924, {630, 632, 631, 630});
    // Each id pairs with m_helpMenu at the same index. For example, the last text, index 4, sends
    // 32909.
    const UINT helpIds[] = {32908, 32910, 32911, 32912, 32909};
    for (int i = 0; i < 5; ++i)
    {
        m_helpMenuItems[i].text = m_helpMenu[i].text;
        m_helpButton.AddMenuItem(MF_OWNERDRAW, helpIds[i], &m_helpMenuItems[i]);
    }

    // Mode buttons: search, networks, new buildings, favourites, transport; the catalogue.
    const UINT modeIds[] = {32940, 32941, 32942, 32944, 32943};
    const Skin modeSkins[] = {{609, 610, 609, 609},
                              {611, 612, 611, 611},
                              {613, 614, 613, 613},
                              {615, 616, 615, 615},
                              {617, 618, 617, 617}};
    for (int i = 0; i < 5; ++i)
        MakeSkinButton(m_modeButtons[i], this, modeIds[i], modeSkins[i], WS_VISIBLE | BS_AUTOCHECKBOX);
    MakeSkinButton(m_rubricsButton, this, 32904, {619, 620, 619, 619}, WS_VISIBLE | BS_PUSHBUTTON);
    CheckModeButton(PanelSearch);

    // The city banners' slide show under the info panel.
    m_bannerPicture.m_clickSendsCommand = true;
    // Without WS_VISIBLE the slide show stays hidden until it is shown elsewhere.
    m_bannerPicture.Create(ui::MakeRect(0, 0, 50, 12), this, 36039, WS_CHILD);

    m_toolTip.Create(this);
    // The last argument repeats each button's control id.
    m_toolTip.AddTool(&m_networkSearchButton,
                      "<center><h2>Поиск сетей</h2></center><br><hr color=green><br>Поиск провайдеров для "
                      "данного адреса",
                      nullptr, 1019);
    m_toolTip.AddTool(&m_addGroupButton, "Добавить группу в избранное", nullptr, 1006);
    m_toolTip.AddTool(&m_deleteGroupButton, "Удалить группу из избранного", nullptr, 1007);
    m_toolTip.AddTool(&m_renameGroupButton, "Переименовать группу", nullptr, 1010);

    timeline::Mark("view: controls made");
    LoadInfoPanelTemplates();
    timeline::Mark("view: templates read");

    // The map window. Its start-up (engine, profile lists, waiting packs and
    // the modal start dialog) runs from here: GTK gives a hidden frame's
    // children no size message to hang it on.
    if (!m_mapView.CreateMap(this, ui::MakeRect(400, 0, 410, 500), ID_MAP_VIEW))
        return -1;
    // The layout runs early only when the hidden window already has a non-empty client area.
    // m_laidOutBeforeStart then tells FinishCreate to count the map's size and place the pop-ups.
    if (MapView::startsAtFinalSize)
    {
        RECT rc;
        GetClientRect(&rc);
        if (rc.right > 0 && rc.bottom > 0)
        {
            OnSize(0, rc.right, rc.bottom);
            m_laidOutBeforeStart = true;
        }
    }
    if (!m_mapView.RunStartup())
        return -1; // the user quit in the start dialog
    FinishCreate();
    return 0;
}

// The flag is set at static initialisation and is false whenever the variable exists, even with an
// empty value.
bool CChildView::prepareWhileStartDialogWaits = std::getenv("TARVIX_STARTUP_AFTER_ENTER") == nullptr;

// wParam is nonzero once the chosen dataset's map has loaded. The pop-ups are made at the first
// message, but the start page waits for a loaded map, an open database and a dataset not yet
// prepared. If the user picks another dataset in the dialog, the page is built again for it.
LRESULT CChildView::OnPrepareStart(WPARAM mapLoaded, LPARAM)
{
    // After Enter, FinishCreate has done it all.
    if (!prepareWhileStartDialogWaits || m_startFinished)
        return 0;
    MakePopups();
    // The start page sets the map's markers: only once the chosen dataset's map has loaded.
    if (mapLoaded && m_mapView.m_pEngine && m_mapView.m_pEngine->IsMapLoaded() && m_db.IsOpen() &&
        m_startPreparedFor != m_datasetName)
        PrepareStartPage();
    return 0;
}

// The flag is set before the pop-ups are created, so a call made while they are being built
// returns at once.
void CChildView::MakePopups()
{
    if (m_popupsMade)
        return;
    m_popupsMade = true;
    CreateMapPopups();
    CreateUpdateReminder();
    CreateReviewPopups();
    CreateFirmCardWindow();
    timeline::Mark("view: popups made");
}

// m_startPreparedFor records the dataset so that neither OnPrepareStart nor FinishCreate builds
// this dataset's page again. The rubric list is emptied before it is read.
void CChildView::PrepareStartPage()
{
    ShowStartPage();
    m_startPageGiven = true;
    m_startPreparedFor = m_datasetName;
    m_rubrics.clear();
    m_db.GetRubricTree(m_rubrics);
    timeline::Mark("view: start page given");
}

// m_startFinished is set first so that any later OnPrepareStart returns at once. The empty check
// still builds the page when the dataset name is empty: with both strings empty the inequality is
// false but the page was never given. The host learns the view is ready before the search mode is
// switched in and before the window is shown as started. The layout at the final client size then
// follows.
void CChildView::FinishCreate()
{
    timeline::Mark("view: finishing");
    m_startFinished = true;
    if (m_startPreparedFor.empty() || m_startPreparedFor != m_datasetName)
        PrepareStartPage();
    m_favoritesFolders.clear();
    m_db.GetFavoritesFolders(-1, m_favoritesFolders);
    FillFavoritesTree();
    timeline::Mark("view: lists read");
    MakePopups();

    if (m_pHost)
        m_pHost->ViewReady(this);
    SwitchPanelMode(PanelSearch);
    if (m_pHost)
        m_pHost->ShowAsStarted();
    RECT rc;
    GetClientRect(&rc);
    OnSize(0, rc.right, rc.bottom);
    if (m_laidOutBeforeStart)
    {
        // The layout at this size was done hidden, before the pop-ups existed
        // and the window had its place on screen; the map's size then counts
        // as the size message it would get now.
        m_mapView.CountStartSize();
        RepositionPopups();
    }
    PlaceFirmCard();
    if (m_infoPanel.GetSafeHwnd())
        m_infoPanel.SetFocus();
    timeline::Mark("view: main window shown");
    timeline::PartReady(timeline::kMainWindowShown);
}

// Without installed datasets only the slides and the no-dataset page are shown, and no firms are
// read. Otherwise the banner firms are shuffled from a time seed and laid out as list mode 0 with
// the top banners switched on.
void CChildView::ShowStartPage()
{
    m_bannerPicture.ShowSlides(
        std::list<CityBanner>(m_db.GetCityBanners().begin(), m_db.GetCityBanners().end()));
    if (m_installedDatasets.empty())
    {
        ShowInfoPanelPage(NoDatasetPage(), 0, false, true, false, true);
        return;
    }
    timeline::Mark("view: start page: slides given");
    std::vector<FirmCard> firms;
    m_db.GetBannerFirms(firms);
    timeline::Mark("view: start page: firms read");
    std::srand(unsigned(std::time(nullptr)));
    // A swap from the back with a random index below i. For three firms, i=3 swaps firms[2] with
    // firms[rand%3], then i=2 swaps firms[1] with firms[rand%2]. A size of 0 or 1 runs no swap.
    for (size_t i = firms.size(); i > 1; --i)
        std::swap(firms[i - 1], firms[size_t(std::rand()) % i]);
    std::string page = BuildFirmListPage(firms, 0);
    infopanel::TurnTopBannersOn(page);
    timeline::Mark("view: start page: composed");
    ShowInfoPanelPage(std::move(page), int(firms.size()), false, true, false, true);
    timeline::Mark("view: start page: loading");
}

std::string CChildView::NoDatasetPage()
{
    return "<html><head><meta charset=\"windows-1251\"></head>"
           "<body style=\"font-family:Tahoma,sans-serif;font-size:13px;color:#444;margin:16px\">"
           "<p style=\"font-size:15px;color:#a6141a\"><b>Нет установленных городов</b></p>"
           "<p>В программе не установлен ни один набор данных города, поэтому поиск и карта недоступны.</p>"
           "</body></html>";
}

// Each cookie is set to zero after Unadvise, so a second run undoes nothing twice.
LRESULT CChildView::OnDestroy(WPARAM, LPARAM)
{
    CHTMLControlTarvix* controls[] = {&m_infoPanel, &m_routeHtml, &m_paginatorHtml};
    for (int i = 0; i < 3; ++i)
        if (m_sinkCookies[i])
        {
            controls[i]->Unadvise(m_sinkCookies[i]);
            m_sinkCookies[i] = 0;
        }
    m_bkBrush.DeleteObject();
    return 0;
}

// Returning 1 reports the background as erased; a null DC also returns 1 without painting. The
// code fills the whole client area, then a 317-wide, 100-high strip at the bottom left, then the
// mode-button strip from x 305 at y 40 to 80, then the 40-high red band, and draws the two labels
// right-aligned into fixed boxes.
LRESULT CChildView::OnEraseBkgnd(WPARAM wp, LPARAM)
{
    auto* dc = reinterpret_cast<CDC*>(wp);
    if (!dc)
        return 1;
    RECT rc;
    GetClientRect(&rc);
    dc->FillSolidRect(rc, 0xFAFAFA);
    dc->FillSolidRect(ui::MakeRect(rc.left, rc.bottom - 100, 317, rc.bottom), 0xF4EFEC);
    // The strip behind the mode buttons, then the red search band.
    dc->GradientFillV(ui::MakeRect(305, 40, rc.right, 80), 0xFFFFFF, 0xE8E8E8);
    dc->GradientFillV(ui::MakeRect(rc.left, rc.top, rc.right, 40), RGB(217, 92, 89), RGB(166, 20, 22));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(0xFFFFFF);
    CFont* old = dc->SelectObject(&m_bandFont);
    RECT what = ui::MakeRect(2, 12, 42, 42), where = ui::MakeRect(347, 12, 387, 42);
    dc->DrawText("Что:", &what, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    dc->DrawText("Где:", &where, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    dc->SelectObject(old);
    return 1;
}

// The brush pointer itself is returned as the LRESULT. Static controls draw grey text on a
// transparent background over it.
LRESULT CChildView::OnCtlColor(WPARAM wp, LPARAM)
{
    if (auto* dc = reinterpret_cast<CDC*>(wp))
    {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(0x7F7F7F);
    }
    return LRESULT(&m_bkBrush);
}

// Bound to WM_MOVE: the review and map pop-ups follow the view when it moves.
LRESULT CChildView::OnWindowPosChanged(WPARAM, LPARAM)
{
    RepositionReviewPopups();
    RepositionMapPopups();
    return 0;
}

// Does nothing before the tree exists. The tree is emptied and the root folders are inserted in
// list order.
void CChildView::FillFavoritesTree()
{
    if (!m_favoritesTree.GetSafeHwnd())
        return;
    m_favoritesTree.DeleteAllItems();
    for (FavoritesFolder& f : m_favoritesFolders)
        InsertFavoritesFolder(nullptr, f);
}

// Each item's data is the address of a FavoritesFolder inside m_favoritesFolders or a children
// vector, so the tree must be filled again whenever those vectors change. Children are inserted
// depth first before the leaf check. The static flag lasts for the whole run, across every refill.
// For root A with child B, followed by leaf C, B is selected and C never is.
void CChildView::InsertFavoritesFolder(HTREEITEM parent, FavoritesFolder& folder)
{
    // The first leaf folder inserted in the program's run is selected.
    static bool selectedOnce = false;
    HTREEITEM item = m_favoritesTree.InsertItem(folder.name.c_str(), parent ? parent : TVI_ROOT, TVI_LAST);
    if (!item)
        return;
    m_favoritesTree.SetItemData(item, reinterpret_cast<uintptr_t>(&folder));
    m_favoritesTree.SetItemImage(item, 0, 0);
    for (FavoritesFolder& child : folder.children)
        InsertFavoritesFolder(item, child);
    if (folder.children.empty() && !selectedOnce)
    {
        selectedOnce = true;
        m_favoritesTree.SelectItem(item);
    }
}
