#pragma once
// The one view of the main program: it owns the directory database, the map
// view with the engine, the three HTML controls of the side panel and the
// controls of the search band and of every panel mode.
//
// Members are grouped by subsystem; each block below is defined in its own
// view/ChildView<Topic>.cpp. A subsystem's windows reach the view only
// through the host interface the subsystem declares in its folder.
#include "controls/DropButton.h"
#include "controls/PictureEx.h"
#include "controls/QorTab.h"
#include "controls/SkinButton.h"
#include "controls/XHtmlTree.h"
#include "community/CommunityHost.h"
#include "community/SiteUserInfo.h"
#include "core/DBWrapper.h"
#include "core/Records.h"
#include "infopanel/HTMLControlTarvix.h"
#include "infopanel/PageSinkHost.h"
#include "infopanel/PagedText.h"
#include "infopanel/PagehostEventSink.h"
#include "infopanel/PrintState.h"
#include "infopanel/Workers.h"
#include "mapview/MapView.h"
#include "mapview/MapViewHost.h"
#include "view/ACEdit.h"
#include "view/HelpViewer.h"
#include "platform/ui/controls.h"
#include "platform/ui/msgmap.h"
#include "view/RouteControls.h"
#include "updates/UpdatesHost.h"
#include "view/RoutePlanner.h"

#include <functional>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CMainFrameSettings;
class IViewHost;
class ViewPages;

// Side-panel modes.
enum PanelMode
{
    PanelSearch = 0,
    PanelNetworks = 1,
    PanelNewBuildings = 2,
    PanelTransport = 3,
    PanelFavorites = 4,
};

// Text of one owner-drawn menu item of a skinned button.
struct MenuItemText
{
    int index = 0;
    std::string text;
};

// Messages of the view.
constexpr UINT WM_VIEW_DATASET_CHOSEN = 0x466;
// Posted by the start dialog: start-up work to do while it waits (CChildView::OnPrepareStart);
// wParam 1 once the chosen dataset's map has loaded.
constexpr UINT WM_VIEW_PREPARE_START = 0x467;
// Control id of the dataset chooser: one that no view command uses.
constexpr UINT ID_DATASET_CHOOSER = 36050;
// Control id of the map view.
constexpr UINT ID_MAP_VIEW = 505;

// The composition root of the program's subsystems: it owns their windows and
// implements the host interface each declares in its own folder.
class CChildView : public CWnd,
                   public IMapViewHost,
                   public IPageSinkHost,
                   public community::ICommunityHost,
                   public updates::IUpdatesHost
{
public:
    CChildView();
    ~CChildView() override;

    // ---------------------------------------------------------------------
    // Datasets and layout
    // ---------------------------------------------------------------------
    // Window.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnCtlColor(WPARAM, LPARAM);
    LRESULT OnWindowPosChanged(WPARAM, LPARAM);
    LRESULT OnSizeMessage(WPARAM, LPARAM);
    void FillFavoritesTree();
    void InsertFavoritesFolder(HTREEITEM parent, FavoritesFolder& folder);
    // Steps 25 to 28 of the creation, after the map view's start-up.
    void FinishCreate();
    // Start-up work done while the start dialog waits for the user: the
    // pop-up windows (their web views) once it shows, the start page and the
    // rubric tree once a map has loaded. FinishCreate does what was not done,
    // or was done for another dataset than the one entered.
    LRESULT OnPrepareStart(WPARAM, LPARAM);
    void MakePopups();
    void PrepareStartPage();
    // False: all of it after Enter, as FinishCreate did before; so from the
    // start when TARVIX_STARTUP_AFTER_ENTER is set (for comparisons).
    static bool prepareWhileStartDialogWaits;
    // Laid out at the hidden window's size before the map's start-up (when
    // MapView::startsAtFinalSize): the engine starts at the map's final size.
    bool m_laidOutBeforeStart = false;
    bool m_popupsMade = false;
    bool m_startFinished = false;   // FinishCreate has run
    std::string m_startPreparedFor; // the dataset whose start page and rubric tree were prepared

    // What the map view asks of the view (its start-up among them).
    CMainFrameSettings* GetMapSettings() override { return m_pSettings; }
    CDBWrapper* GetDatabase() override { return m_db.IsOpen() ? &m_db : nullptr; }
    std::string GetProgramFolder() override { return m_dataDir; }
    std::string GetActiveDatasetId() override;
    void LoadStartupProfile() override;
    void InstallWaitingDatasetPacks() override;
    int RunStartDialog(const std::string& dataDate) override;
    void SetActiveDataset(int index) override;

    // Datasets.
    void LoadInstalledUpdatePacks();
    void LoadInstalledDatasets();
    int FindInstalledPackIndex(std::string packId);
    // checked: what CDBWrapper::CheckCityDatabase said of its file a moment before.
    bool OpenDatabase(std::string datasetId,
                      CDBWrapper::OpenFailure checked = CDBWrapper::OpenFailure::Missing);
    // Why the opened dataset cannot be used (a damaged database); empty when it can.
    std::string DatasetOpenFailure() const;
    // The city database file of a dataset.
    std::string CityDbPath(const std::string& datasetId) const;
    void CloseDatabase();
    bool LoadMap(const std::string& datasetId) override;
    void FillDatasetList() override;
    void DeactivateDataset();
    void ActivateDataset();
    void ResetDatasetState();
    LRESULT OnDatasetChosen(WPARAM, LPARAM);
    bool GetStartupBanners(std::list<CTextPair>& list);
    // The active dataset, or null when none is installed.
    const InstalledDataset* ActiveDataset() const;
    void ShowStartPage();
    // The info panel's page when no dataset is installed.
    static std::string NoDatasetPage();
    // Runs a message through the subsystems' maps; false when none has it.
    bool DispatchMessageMaps(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    // A command routed from the main frame; true when the view handled it.
    bool OnCmdMsg(WPARAM wp, LPARAM lp);

    // Layout and panel modes.
    void OnSize(UINT type, int cx, int cy);
    void LayoutSearchBar(int width);
    void RelayoutSearchBar();
    int LayoutSidePanel(int height);
    int LayoutPanels();
    int LayoutFavoritesPanel(int height);
    int LayoutTransportPanel(int height);
    void LayoutModeButtons(int x, bool hideWhileMoving);
    void HidePanelControls();
    void HideFavoritesControls();
    void HideNetworkControls();
    void HideSidePanel();
    void HideAllSuggestionLists();
    bool ToggleInfoPanel(bool force) override;
    void RepositionPopups();
    void SwitchPanelMode(int mode) override;
    void CheckModeButton(int mode);
    void RedisplayCurrentPage(bool withMarkers);
    void ShowNetworkProviders();
    void ShowNewBuildings();
    void ShowObjectMarkers(const std::string& page);
    void ShowObjectMarkers(const infopanel::PagedText& paged);
    void DropMapTool(bool keepRadius);
    LRESULT OnShowRubrics(WPARAM, LPARAM);
    LRESULT OnModeSearch(WPARAM, LPARAM);
    LRESULT OnModeNetworks(WPARAM, LPARAM);
    LRESULT OnModeNewBuildings(WPARAM, LPARAM);
    LRESULT OnModeFavorites(WPARAM, LPARAM);
    LRESULT OnModeTransport(WPARAM, LPARAM);

    std::vector<UpdatePackInfo> m_installedPacks;
    std::vector<InstalledDataset> m_installedDatasets;
    int m_activeDataset = 0;
    IViewHost* m_pHost = nullptr; // the frame, handed in before the window is made
    CMainFrameSettings* m_pSettings = nullptr;
    int m_cityId = 0;
    std::string m_datasetName;
    std::string m_dataDir;
    std::string m_userDir;
    CDBWrapper m_db;
    std::vector<RubricRecord> m_rubrics;
    std::vector<FavoritesFolder> m_favoritesFolders;

    int m_panelMode = PanelSearch;
    bool m_bInfoPanelShown = true;
    bool m_bHasTransport = true;
    bool m_paginatorShown = false;
    std::vector<infopanel::PagedText> m_modePages;
    std::vector<std::string> m_modeCaptions;
    std::vector<int> m_modeCounts;
    std::vector<std::string> m_modeCaptionPrefixes;
    std::vector<int> m_modePageIndexes;
    std::string m_transportPages[2];
    int m_transportSubPanel = 1;
    int m_routeKind = 1;

    CDropButton m_datasetButton;
    CxSkinButton m_searchButton;
    CxSkinButton m_updatesButton;
    CxSkinButton m_settingsButton;
    CxSkinButton m_loginButton;
    CxSkinButton m_siteUserButton;
    CxSkinButton m_helpButton;
    MenuItemText m_siteUserMenu[2];
    MenuItemText m_helpMenu[5];
    SkinMenuItem m_siteUserMenuItems[2];
    SkinMenuItem m_helpMenuItems[5];
    CxSkinButton m_modeButtons[5]; // 32940, 32941, 32942, 32944, 32943
    CxSkinButton m_rubricsButton;
    CQorTab m_panelCaption;
    CQorTab m_transportCaption;
    CQorTab m_routeSearchCaption;
    CPictureEx m_bannerPicture;
    CxSkinButton m_addGroupButton;
    CxSkinButton m_deleteGroupButton;
    CxSkinButton m_renameGroupButton;
    CXHtmlTree m_favoritesTree;
    CImageList m_favoritesImages;
    CxSkinButton m_networkSearchButton;
    CxSkinButton m_transportSearchButton;
    CBrush m_bkBrush;
    CFont m_smallFont;
    CFont m_captionFont;
    CFont m_bandFont;
    CToolTipCtrl m_toolTip;

    // ---------------------------------------------------------------------
    // Pages and info panel
    // ---------------------------------------------------------------------
    infopanel::PageReadyFlag m_pageReady;
    // The start page has been given to the info panel (its load counts for the start-up timeline).
    bool m_startPageGiven = false;
    std::string m_pendingMarkerId;
    CHTMLControlTarvix m_infoPanel;
    CHTMLControlTarvix m_routeHtml;
    CHTMLControlTarvix m_paginatorHtml;
    PagehostEventSink m_infoPanelSink{1};
    PagehostEventSink m_sidePanelSink{2};
    PagehostEventSink m_paginatorSink{3};
    DWORD m_sinkCookies[3] = {0, 0, 0};
    std::map<std::string, std::string> m_templates;
    int m_pagesSinceMarkers = 0;
    std::multimap<std::string, std::string> m_markerFirms;
    std::string m_hintPage;
    int m_hintPageCount = 0;
    // The composers, page output, page events and workers of the info panel
    // (view/ChildViewPages.cpp); made on first use.
    std::shared_ptr<ViewPages> m_pages;
    ViewPages& Pages();
    // Commands chosen in a page's menu run from the GUI loop once no page
    // event is being handled: the page calls they make can then be answered.
    std::deque<std::function<void()>> m_pageCommands;
    int m_pageEventDepth = 0; // page events being handled now (nested ones count)
    void RunAfterPageEvent(std::function<void()> command);
    // Counts a page event while it is handled; the commands it left start once it ends.
    class PageEventScope
    {
    public:
        explicit PageEventScope(CChildView& view);
        ~PageEventScope();
        PageEventScope(const PageEventScope&) = delete;
        PageEventScope& operator=(const PageEventScope&) = delete;

    private:
        CChildView& v;
    };
    LRESULT OnPageCommands(WPARAM, LPARAM);
    // What the page event sinks ask of the view (IPageSinkHost).
    bool StartPageGiven() override { return m_startPageGiven; }
    void BeginPageEvent() override;
    void EndPageEvent() override;
    com::ComPtr<IDispatch> InfoPanelPage() override;
    void SetPageReady() override { m_pageReady = true; }
    infopanel::InfoPanelEvents& PageEvents() override;
    // Reads the info-panel templates into m_templates.
    void LoadInfoPanelTemplates();
    // Shows a page in the info panel (history, paginator, markers).
    void ShowInfoPanelPage(infopanel::PagedText page, int count, bool addHistory, bool remember, bool force,
                           bool renewMarkers);
    // Storage for the next list page (see PageOutput::TakeSparePage).
    std::string TakeSparePage();
    // Gives a page that left the view's state back as storage for the next one.
    void RecyclePage(std::string&& page);
    // A copy of a page kept elsewhere (a map card's list), written into storage
    // a page let go.
    std::string CopyIntoSparePage(const std::string& page);
    // Firm list pages and cards.
    // The list kept as a paged text composed per page (PageComposer::FirmListPaged).
    infopanel::PagedText BuildFirmListPaged(std::vector<FirmCard>& firms, int listMode,
                                            const std::string& addressFilter = std::string());
    std::string BuildFirmListPage(std::vector<FirmCard>& firms, int listMode,
                                  const std::string& addressFilter = "");
    void BuildFirmListPageFromDeque(std::deque<FirmCard>& firms, int listMode,
                                    const std::string& addressFilter, std::string& page);
    std::string BuildCollapsedFirmCard(FirmCard& firm, const std::string& addressFilter,
                                       const std::string& toolbarKind);
    std::string BuildExpandedFirmCard(int firmId, const std::string& addressFilter,
                                      const std::string& bannerPath, const std::string& toolbarKind);
    std::string BuildAllOfficesHtml(int firmId);
    // List queries (list mode 0); count receives the number of firms.
    infopanel::PagedText BuildFirmByIdPage(int firmId, int* count, const std::string& addressFilter);
    infopanel::PagedText BuildFirmByIdPageWithOffices(int firmId, int* count, std::set<std::string> offices);
    infopanel::PagedText BuildRubricFirmsPage(int rubricId, int* count, std::set<int32_t> firmIds,
                                              const std::string& addressFilter);
    infopanel::PagedText BuildRubricFirmsPageWithOffices(int rubricId, int* count,
                                                         std::set<std::string> offices);
    infopanel::PagedText BuildKeywordFirmsPage(const std::string& keyword, int* count);
    infopanel::PagedText BuildTextSearchPage(const std::string& text, int* count, std::set<int32_t> firmIds,
                                             const std::string& addressFilter);
    infopanel::PagedText BuildTextSearchPageWithOffices(const std::string& text, int* count,
                                                        std::set<std::string> offices);
    std::string BuildFirmsAtAddressPage(const std::string& guid, int* count);
    void BuildFirmsOnStreetPage(const std::string& guid, std::string& page, int* count);
    std::string BuildNetworksAtAddressPage(const std::string& guid, int* count);
    void BuildNetworksOnStreetPage(const std::string& guid, std::string& page, int* count);
    // Special pages, the card window's pages, route and stop pages.
    std::string BuildNotFoundPage(const std::string& what, const std::string& where);
    std::string BuildNoFirmsPage(const std::string& address);
    std::string BuildExternFirmPage(int firmId);
    std::string InsertExternFirmCard(std::string page, int firmId);
    std::string BuildRoutePage(const std::string& routeGuid);
    std::string BuildStopPageByGuid(const std::string& stopGuid);
    std::string BuildStopPageById(int stopId);
    // Splits a stored page at a sub-page; returns the sub-page and fills the paginator.
    std::string BuildPaginator(const infopanel::PagedText& page, int pageIndex, std::string& paginator);
    void ShowInfoPanelSubPage(int pageIndex);
    void GoBackSteps(int steps);
    void ShowSidePanelHtml(std::string page);
    void ClearPageHistory();
    size_t BackHistorySize();
    void DecrementModeItemCount() override;
    // History commands 32938 and 32939; the deferred marker click (0x9FA),
    // the firm information of an expanded card (0x9F0) and the commands left
    // by page events (0x9FB).
    LRESULT OnHistoryBack(WPARAM, LPARAM);
    LRESULT OnHistoryForward(WPARAM, LPARAM);
    LRESULT OnDeferredMarkerClick(WPARAM, LPARAM);
    LRESULT OnFirmInfoReady(WPARAM, LPARAM);
    // Map markers and the cards of the shown page.
    void EngineEventMarkerFocused(std::string text) override;
    void EngineEventMarkerClicked(std::string text) override;

    // ---------------------------------------------------------------------
    // Search
    // ---------------------------------------------------------------------
    CACEdit m_whatEdit;
    CACEdit m_whereEdit;
    CACEdit m_networkAddressEdit;
    CACEdit m_transportEdit;
    // Drawing of every suggestion list: column fonts and colours, row colours.
    CFont m_listFonts[4];
    SuggestListLook m_listLook;
    CHelpViewer m_helpViewer;
    // The program that opens the help file and the firms' articles.
    void SetViewerProgram(const std::string& program);
    // Opens a firm's article unless its viewer still runs.
    void OpenFirmArticle(int firmId, int articleId);
    // While a help or article viewer runs, a timer reaps the ended ones.
    static constexpr UINT kViewerWatchTimer = 36061;
    static constexpr UINT kViewerWatchMs = 1000;
    void WatchViewers();
    LRESULT OnViewerWatch(WPARAM, LPARAM);
    // Builds the two search fields and the search-band buttons' menus.
    void CreateSearchBar();
    // Builds the network-address and public-transport fields.
    void CreateSideSearchFields();
    // Empties the what and where fields (their prompts show again).
    void ClearSearchFields();
    // Empties the network-address and public-transport fields.
    void ClearSideSearchFields();
    void ShowRadiusLabel(bool show) override;
    LRESULT RouteMouseWheel(WPARAM, LPARAM);
    void MakeListLook();
    // Face of the suggestion lists' columns.
    static std::string ListFontFace();
    // The four completion queries of the directory behind a field.
    void BindSuggestions(CACEdit& field, bool transport);
    LRESULT OnSearch(WPARAM, LPARAM);
    // Brings the found objects (map-object or stop ids) into view together;
    // the map keeps its camera when none of them is on it.
    void FrameObjectsOnMap(const std::vector<std::string>& ids);
    // Frames the office addresses marked for the list shown in the info panel.
    void FrameMarkedObjects();
    void RadiusSearchInCircle();
    void RadiusSearchAround(const std::string& guid, int radius);
    LRESULT OnRadiusLabelRemove(WPARAM, LPARAM);
    LRESULT OnHelp(WPARAM, LPARAM);
    LRESULT OnBusinessPage(WPARAM, LPARAM);
    LRESULT OnAddFirmPage(WPARAM, LPARAM);
    LRESULT OnAdvertisingPage(WPARAM, LPARAM);
    LRESULT OnShowHintPage(WPARAM, LPARAM);
    LRESULT OnInstallUpdatesCommand(WPARAM, LPARAM);
    LRESULT OnSettingsCommand(WPARAM, LPARAM);
    LRESULT OnBannerClick(WPARAM, LPARAM);
    void TakeFieldRow(CACEdit& field);
    LRESULT OnShowTransportObject(WPARAM, LPARAM);
    LRESULT OnFindNetworks(WPARAM, LPARAM);
    std::string BuildFirmRatingBlock(int firmId, int rating, int reviews, int photos);

    // ---------------------------------------------------------------------
    // Favourites and rubrics
    // ---------------------------------------------------------------------
    // Makes the hidden rubric catalogue dialog, which the frame keeps among
    // its pop-ups; shows it.
    CWnd* CreateRubricsDialog();
    void ShowRubricsDialog();
    void RefreshRubricsDialog();
    // Favourites folders: the folder of the tree's selection, its firms in the
    // info panel, adding and removing firms, and the tree's group commands.
    int32_t SelectedFavoritesFolderId();
    void ShowFavoritesFolder(int folderId);
    // Each is false when the user database refused the change (the user has
    // been told); removing is false as well when no folder is selected.
    bool AddFirmsToFavoritesMenu(const std::set<int>& firmIds);
    bool AddToFavorites(int firmId, int folderId);
    // The folders' menu at the cursor: the chosen folder's id, 0 when none.
    int32_t ChooseFavoritesFolder();
    bool RemoveFromFavorites(int firmId);
    // Favourites mode: the selected folder's firms read afresh, or an empty
    // panel without a selected folder.
    void ShowSelectedFavoritesFolder();
    // The folder again when it is the one shown in favourites mode.
    void ShowFavoritesFolderAgain(int32_t folderId);
    void TellFavoritesNotWritten(const char* text);
    LRESULT OnNewFavoritesGroup(WPARAM, LPARAM);
    LRESULT OnDeleteFavoritesGroup(WPARAM, LPARAM);
    LRESULT OnRenameFavoritesGroup(WPARAM, LPARAM);
    LRESULT OnFavoritesSelChanged(WPARAM, LPARAM);
    LRESULT OnFavoritesBeginLabelEdit(WPARAM, LPARAM);
    LRESULT OnFavoritesEndLabelEdit(WPARAM, LPARAM);
    // The tree tells a selection twice; the second notice is dropped.
    HTREEITEM m_lastFavoritesNotified = nullptr;
    // The tree filled again from the folder list after the list changed.
    void RefillFavoritesTree();

    // ---------------------------------------------------------------------
    // Routes
    // ---------------------------------------------------------------------
    // One route point: number badge, field and remove button. The field's
    // chosen point is its taken row (caption, -, kind, -, id).
    struct RoutePointRow : IRoutePointField
    {
        CRouteBadge icon;
        CACEdit field;
        CRouteButton removeButton;
        std::string GetText() const override;
        void SetText(const std::string& text) override;
        std::vector<std::string>& TakenRow() override { return field.Field().MutableMatches(); }
        void BeginUpdate() override;
        void EndUpdate() override;
        void NotifyParentChanged() override { field.NotifyParentChanged(); }
        int updating = 0;
    };
    // The route handlers' side of the panel and of the map.
    struct RoutePanelBridge : IRoutePanel
    {
        explicit RoutePanelBridge(CChildView& v) : view(v) {}
        size_t RouteRowCount() override { return view.m_routePoints.size(); }
        IRoutePointField& RouteRow(size_t index) override { return *view.m_routePoints[index]; }
        bool AddRoutePoint() override { return view.AddRoutePoint(); }
        void ShowSidePanelHtml(const std::string& page) override;
        std::string CostInputText(CostInput input) override;
        std::string Template(const std::string& name) override;
        std::string ImagePath() override { return view.m_dataDir + "/InfoPanelImages"; }
        CChildView& view;
    };
    struct RouteEngineBridge : IRouteEngine
    {
        explicit RouteEngineBridge(CChildView& v) : view(v) {}
        void SetPoints(const std::vector<std::string>& ids) override;
        void SetCaptionMT(std::vector<std::string>& captions) override;
        void SetFlagFirstPoint(bool flag) override;
        void Render() override;
        void ShowPoints(const std::vector<std::string>& ids) override { view.FrameObjectsOnMap(ids); }
        CChildView& view;
    };
    std::vector<RoutePointRow*> m_routePoints;
    std::vector<int> m_freeFieldIds;  // top at the back
    std::vector<int> m_freeRemoveIds; // top at the back
    CButton m_addPointButton;
    CRouteLink m_addPointLink;
    CRouteLink m_newSearchLink;
    CRouteRadio m_publicTransportRadio;
    CRouteRadio m_carRadio;
    CRouteRadio m_taxiRadio;
    CEdit m_callChargeEdit;
    CEdit m_kmIncludedEdit;
    CEdit m_pricePerKmEdit;
    CEdit m_fuelPriceEdit;
    CEdit m_consumptionEdit;
    // Captions above the cost inputs, in the order of the inputs.
    CRouteCaption m_costCaptions[5];
    CRouteButton m_findRouteButton;
    RoutePanelBridge m_routePanel{*this};
    RouteEngineBridge m_routeEngine{*this};
    CDBRouteDirectory m_routeDirectory{m_db};
    // Route points, their hand-over to the engine and the route events.
    CRoutePlanner m_routes{m_routePanel, m_routeEngine, m_routeDirectory};
    int m_drawIndexMT = 0;
    // Builds the route panel's rows, links, radio buttons and cost fields.
    void CreateRouteControls();
    void ClearRoutePoints();
    bool AddRoutePoint();
    void RemoveRoutePoint(UINT id);
    void RenumberRoutePoints();
    void LinkRoutePointFields();
    void DestroyRouteRow(RoutePointRow* row);
    void SendRoutePoints(bool force) override;
    void SetRouteStart(std::string text, std::string id);
    void SetRouteEnd(std::string text, std::string id);
    void SetFlagFirstPoint(bool flag);
    void EngineEventRouteChanged(std::string text) override;
    void EngineEventPublicRouteChanged(std::string text) override;
    int ChosenRouteTool() override;
    void ShowRouteSearchPanel() override;
    LRESULT OnAddRoutePoint(WPARAM, LPARAM);
    LRESULT OnRemoveRoutePoint(WPARAM, LPARAM);
    LRESULT OnRouteKindPublic(WPARAM, LPARAM);
    LRESULT OnRouteKindCar(WPARAM, LPARAM);
    LRESULT OnRouteKindTaxi(WPARAM, LPARAM);
    LRESULT OnShowTransportLookup(WPARAM, LPARAM);
    LRESULT OnShowRouteSearch(WPARAM, LPARAM);
    LRESULT OnFindRoute(WPARAM, LPARAM);
    LRESULT OnRouteFieldChanged(WPARAM, LPARAM);
    LRESULT OnRouteLink(WPARAM, LPARAM);

    // ---------------------------------------------------------------------
    // Map events and hints
    // ---------------------------------------------------------------------
    MapView m_mapView;
    // Pop-up windows of the map and the firm card; null until they are built.
    CWnd* m_pFirmCardDlg = nullptr;
    CWnd* m_pCameraDlg = nullptr;
    CWnd* m_pAddressPhotoDlg = nullptr;
    // Gives the hint manager a web-service client for the opened database.
    void ResetHintClient();
    // Closes every pop-up hint of the map (before a dataset switch).
    void CloseMapHints();
    // Creates the firm card window, the camera and the address-photo dialogs
    // as modeless windows near the end of the view's creation.
    void CreateMapPopups();
    // Centres the camera and address-photo dialogs over their owner again.
    void RepositionMapPopups();
    // What the hint cards ask of the view (view/ChildViewHints.cpp).
    void BuildHintPages(const std::string& objectId, bool street, const std::string& noFirmsText,
                        std::string& firmsPage, int& firmCount, std::string& networksPage,
                        int& networkCount) override;
    void SetHintPage(const std::string& page, int count) override;
    void PostHintPageReady() override;
    void ShowHintListPage(const std::string& page, int count, bool networks) override;
    void ShowHintStop(int stopId, const std::string& stopGoid, const std::string& stopName) override;
    void RouteFromHint(bool toHere, const std::string& objectId, const std::string& text) override;
    // The camera dialog (made by CreateMapPopups).
    std::shared_ptr<class CCameraDlg> m_cameraWindow;
    void EngineEventCameraClicked(std::string text) override;
    void EngineEventShowMenuChoicesCamera(std::string text) override;
    // The address-photo dialog (made by CreateMapPopups).
    std::shared_ptr<class CAddressPhoto2Dlg> m_addressPhotoWindow;
    void ShowAddressPhotos(const std::string& address,
                           const std::vector<std::pair<std::string, std::string>>& photos) override;

    // ---------------------------------------------------------------------
    // Printing
    // ---------------------------------------------------------------------
    bool m_printMap = true;
    bool m_printFirms = true;
    // Lines, page table, fonts and logo of the current print job.
    infopanel::PrintState m_printState;
    // True once the lines of the current preview were collected (even when
    // none were found), so that a job start does not take the info panel's.
    bool m_printLinesCollected = false;
    bool m_printFromCardWindow = false; // the preview shows the card window's firms
    void ClearPrintLines();
    // Fills the print lines from the cards the info panel (or the card window) shows.
    void CollectPrintLines(bool fromCardWindow);
    // The card window's print command: a preview of the cards it shows.
    void PrintFirmCardWindow();
    static std::string BuildWorktimeText(std::map<int32_t, DayHours> days);
    int PaginatePrintLines(int page, int firstLine, int top, int bottom, int mapHeight, int lineHeight,
                           int gap);
    // Every print job starts as print preview.
    void StartPrintPreview(bool printFirms, bool printMap) override;
    LRESULT OnPrintCommand(WPARAM, LPARAM);
    LRESULT OnClosePrintPreview(WPARAM, LPARAM);
    LRESULT OnFilePrint(WPARAM, LPARAM);
    // The view's printing steps, reached through the print layer.
    BOOL OnPreparePrinting(CPrintInfo& info);
    void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info);
    void OnPrint(CPrintDC& dc, CPrintInfo& info);
    void OnEndPrinting(CPrintInfo& info);
    void OnEndPrintPreview();
    infopanel::PrintInputs PrintJobInputs();
    struct PrintBridge : ui::IPrintView
    {
        explicit PrintBridge(CChildView& v) : view(v) {}
        ~PrintBridge() override { ui::ForgetPrintView(*this); }
        BOOL OnPreparePrinting(CPrintInfo& info) override { return view.OnPreparePrinting(info); }
        void OnBeginPrinting(CPrintDC& dc, CPrintInfo& info) override { view.OnBeginPrinting(dc, info); }
        void OnPrint(CPrintDC& dc, CPrintInfo& info) override { view.OnPrint(dc, info); }
        void OnEndPrinting(CPrintInfo& info) override { view.OnEndPrinting(info); }
        void OnEndPrintPreview() override { view.OnEndPrintPreview(); }
        CChildView& view;
    };
    PrintBridge m_printBridge{*this};

    // ---------------------------------------------------------------------
    // Community
    // ---------------------------------------------------------------------
    // Review pop-ups; null until they are built.
    CWnd* m_pReviewsDlg = nullptr;
    CWnd* m_pAddReviewDlg = nullptr;
    bool m_siteUserLoggedIn = false;
    // Creates the reviews and add-review dialogs as modeless windows.
    void CreateReviewPopups();
    // Places the review pop-ups over the view again.
    void RepositionReviewPopups();
    // The logged-in site user, in memory for the run only.
    CSiteUserInfo m_siteUser;
    std::shared_ptr<class COtzyvyDlg> m_reviewsDlg;
    std::shared_ptr<class COtzyvAddDlgModeless> m_addReviewDlg;
    void ShowFirmReviews(int32_t firmId);
    void ShowFirmPhotos(int32_t firmId);
    void HideReviewsDialog();
    void HideAddReviewDialog();
    // What the community windows ask of the view (community::ICommunityHost).
    int CityId() override { return m_cityId; }
    std::string DatasetName() override { return m_datasetName; }
    const std::map<std::string, std::string>& PageTemplates() override { return m_templates; }
    CWnd* MapWindow() override { return &m_mapView; }
    void ShowAddReview(int32_t firmId) override;
    void ShowAddPhoto(int32_t firmId) override;
    // Runs the login when nobody is logged in; m_siteUser tells the outcome.
    void ShowSiteUserDialog() override;
    const CSiteUserInfo& SiteUser() override { return m_siteUser; }
    void UpdateSiteUserDisplay();
    LRESULT OnSiteUserLogin(WPARAM, LPARAM);
    LRESULT OnSiteUserCabinet(WPARAM, LPARAM);
    LRESULT OnSiteUserLogout(WPARAM, LPARAM);
    // The firm card's SMS request and error report forms (modal).
    void ShowSmsDialog(int32_t firmId);
    void ShowErrorDialog(int32_t firmId);

    // ---------------------------------------------------------------------
    // Updates
    // ---------------------------------------------------------------------
    CWnd* m_pUpdateReminderDlg = nullptr;
    // Creates the update reminder as a modeless window owned by the map view.
    void CreateUpdateReminder();
    void RepositionUpdateReminder();
    void InstallUpdates();
    void ShowUpdateReminder(int flags);
    void OnUpdateCheckDone();
    std::shared_ptr<class CUpdateReminderDlg> m_updateReminder;
    LRESULT OnUpdateCheckResult(WPARAM, LPARAM);
    // What the update windows ask of the view (updates::IUpdatesHost).
    const std::vector<UpdatePackInfo>& InstalledPacks() override { return m_installedPacks; }
    void PostInstallUpdates() override;

    // ---------------------------------------------------------------------
    // About, firm card window and note (the shell's windows)
    // ---------------------------------------------------------------------
    std::shared_ptr<class CFirmCardDlg> m_firmCardWindow;
    LRESULT OnAbout(WPARAM, LPARAM);
    // Creates the hidden firm card window and connects it to the info panel.
    void CreateFirmCardWindow();
    // Takes a firm's card out into the firm card window; always true.
    bool ShowFirmCardDialog(int firmId);
    // Empties the firm card window and hides it (a dataset switch).
    void ResetFirmCardWindow();
    // Runs the note dialog at a screen point; true on OK, the note edited.
    bool EditFirmNote(std::string& note, POINT screen);
    // The card window's page, or null while it has none.
    dom::DocumentPtr FirmCardWindowDocument();
    static const ui::MessageEntry<CChildView> kShellMap[];

protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // One message map per subsystem; each is defined beside its members.
    static const ui::MessageEntry<CChildView> kDatasetsMap[];
    static const ui::MessageEntry<CChildView> kPagesMap[];
    static const ui::MessageEntry<CChildView> kSearchMap[];
    static const ui::MessageEntry<CChildView> kFavoritesMap[];
    static const ui::MessageEntry<CChildView> kRoutesMap[];
    static const ui::MessageEntry<CChildView> kMapEventsMap[];
    static const ui::MessageEntry<CChildView> kPrintingMap[];
    static const ui::MessageEntry<CChildView> kCommunityMap[];
    static const ui::MessageEntry<CChildView> kUpdatesMap[];

private:
    // The firm card's first place, once it exists and the window is on screen.
    void PlaceFirmCard();
    SIZE m_lastLayoutSize{0, 0};
    bool m_firmCardPlaced = false;
};
