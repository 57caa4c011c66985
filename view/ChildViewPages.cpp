// The view's members of the info panel: templates, composers, page output
// with paging and history, the host of the three HTML controls' event sinks,
// the map markers on the cards and the two workers' results.
#include "view/ChildView.h"
#include "view/ListPages.h"

#include <memory>

#include "core/Helpers.h"
#include "infopanel/InfoPanelEvents.h"
#include "infopanel/PageComposer.h"
#include "infopanel/PageOutput.h"
#include "infopanel/ScriptPolicy.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/cp1251.h"
#include "platform/base/process.h"
#include "view/FavoritesModel.h"
#include "view/FirmRatingBlock.h"
#include "webapi/ApiSettings.h"
#include "controls/MainFrameSettings.h"
#include "platform/base/pathtext.h"

namespace
{
constexpr UINT WM_FIRM_INFO_READY = 0x9F0;
constexpr UINT WM_DEFERRED_MARKER_CLICK = 0x9FA;
constexpr UINT WM_PAGE_COMMANDS = 0x9FB;

// Appends each folder and then its whole subtree before moving to the next sibling. Top-level
// folders are at depth 0, so folders nested more than 64 levels below the top are left out, along
// with everything under them.
void Flatten(const std::vector<FavoritesFolder>& folders, std::vector<infopanel::FolderName>& out, int depth)
{
    if (depth > 64)
        return;
    for (const FavoritesFolder& f : folders)
    {
        out.push_back({f.id, f.name});
        Flatten(f.children, out, depth + 1);
    }
}
} // namespace

// What the info panel's pages need of the view, the map and the windows.
class ViewPages : public infopanel::PageOutputHost, public infopanel::InfoPanelHost
{
public:
    // Members are built in declaration order: composer, output, events, deferral. events takes
    // composer and output takes this host, so composer must stay declared before events. The
    // output object receives references to the view's per-mode page state, captions, counts, page
    // indexes, marker firms and page counter, and reads and updates them in place.
    explicit ViewPages(CChildView& view)
        : v(view), composer(view.m_templates, &view.m_db, view.m_dataDir),
          output(view.m_templates, paths::ToUrlPath(view.m_dataDir + "/InfoPanelImages"), *this,
                 {view.m_modePages, view.m_modeCaptions, view.m_modeCounts, view.m_modeCaptionPrefixes,
                  view.m_modePageIndexes, view.m_paginatorShown, view.m_markerFirms,
                  view.m_pagesSinceMarkers}),
          events(composer, *this), deferral(view.m_pageReady)
    {
        // The size is read from the settings each time it is asked for, so a changed setting takes
        // effect without rebuilding the composer; with no settings object the composer is given 0.
        composer.SetPageSize([this] { return v.m_pSettings ? v.m_pSettings->m_infoPanelItemsOnPage : 0; });
        // List pages are written into the storage of a page the panel let go.
        composer.SetPageStorage([this] { return output.TakeSparePage(); });
        // Output and events get the database here rather than in the member initializers; they
        // must be set before any page is shown or any page event is handled.
        output.SetDb(&v.m_db);
        // The mode is read from the view on every call, so a SwitchPanelMode before showing a page
        // is seen by the output.
        output.SetModeSource([this] { return v.m_panelMode; });
        events.SetDb(&v.m_db);
    }

    // PageOutputHost.
    void LoadInfoPanel(const std::string& page) override { v.m_infoPanel.LoadFromString(page); }
    void LoadPaginator(const std::string& page) override { v.m_paginatorHtml.LoadFromString(page); }
    void LayoutPanels() override { v.LayoutPanels(); }
    void SetMarkers(const std::set<std::string>& guids) override { v.m_mapView.SetMarkers(guids); }
    // Calls made before the caption strip window exists are dropped rather than failing; the same
    // guard is used for the buttons, the tooltip and the panel below.
    void SetCaption(const std::string& caption) override
    {
        if (v.m_panelCaption.GetSafeHwnd())
            v.m_panelCaption.SetCaption(caption);
    }
    // Back is the strip's first button and forward its second.
    void EnableBack(bool enable) override
    {
        if (v.m_panelCaption.GetSafeHwnd())
            enable ? v.m_panelCaption.EnableFirstButton() : v.m_panelCaption.DisableFirstButton();
    }
    void EnableForward(bool enable) override
    {
        if (v.m_panelCaption.GetSafeHwnd())
            enable ? v.m_panelCaption.EnableSecondButton() : v.m_panelCaption.DisableSecondButton();
    }

    // InfoPanelHost.
    int PanelMode() override { return v.m_panelMode; }
    // The folder tree is flattened on every call, so the list reflects the favorites as they stand
    // at that moment.
    std::vector<infopanel::FolderName> FavoritesFolders() override
    {
        std::vector<infopanel::FolderName> out;
        Flatten(v.m_favoritesFolders, out, 0);
        return out;
    }
    void ShowTooltip(POINT screen, const std::string& text) override
    {
        if (v.m_toolTip.GetSafeHwnd())
            v.m_toolTip.ShowText(screen, text);
    }
    void HideTooltip() override
    {
        if (v.m_toolTip.GetSafeHwnd())
            v.m_toolTip.Pop();
    }
    void RepaintInfoPanel() override
    {
        if (v.m_infoPanel.GetSafeHwnd())
            v.m_infoPanel.RedrawWindow();
    }
    void UpdateInfoPanel() override
    {
        if (v.m_infoPanel.GetSafeHwnd())
            v.m_infoPanel.UpdateWindow();
    }
    void FocusInfoPanel() override
    {
        if (v.m_infoPanel.GetSafeHwnd())
            v.m_infoPanel.SetFocus();
    }
    // Builds a popup from the item list and returns the id the user picked. It returns 0 when the
    // menu is dismissed or cannot be created.
    int TrackMenu(const std::vector<infopanel::MenuItem>& items) override
    {
        CMenu menu;
        if (!menu.CreatePopupMenu())
            return 0;
        for (const infopanel::MenuItem& item : items)
        {
            // An id of 0 marks a separator. A negative id, or any item with sub-items, becomes a
            // submenu, and a submenu with no sub-items is added grayed out.
            if (item.id == 0)
                menu.AppendMenu(MF_SEPARATOR);
            else if (!item.subItems.empty() || item.id < 0)
            {
                CMenu sub;
                sub.CreatePopupMenu();
                for (const infopanel::MenuItem& subItem : item.subItems)
                    sub.AppendMenu(MF_STRING, UINT(subItem.id), subItem.text.c_str());
                menu.AppendMenu(item.subItems.empty() ? MF_GRAYED : MF_STRING, sub, item.text.c_str());
            }
            else
                menu.AppendMenu(MF_STRING, UINT(item.id), item.text.c_str());
        }
        POINT at{};
        GetCursorPos(&at);
        // TPM_RETURNCMD makes the chosen id come back as the return value, and TPM_NONOTIFY stops
        // it from also arriving at the view as a command message.
        const UINT cmd = menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, &v);
        menu.DestroyMenu();
        return int(cmd);
    }
    bool EditNote(std::string& note, POINT at) override { return v.EditFirmNote(note, at); }
    void ShowSmsDialog(int firmId) override { v.ShowSmsDialog(firmId); }
    void ShowErrorDialog(int firmId) override { v.ShowErrorDialog(firmId); }
    void ShowFirmCardDialog(int firmId) override { v.ShowFirmCardDialog(firmId); }
    int ChooseFavoritesFolder() override { return v.ChooseFavoritesFolder(); }
    void RunLater(std::function<void()> command) override { v.RunAfterPageEvent(std::move(command)); }
    void AddToFavorites(int firmId, int folderId) override { v.AddToFavorites(firmId, folderId); }
    // With no folder selected there is none for the firm to leave: the card goes.
    bool RemoveFromFavorites(int firmId) override
    {
        return v.RemoveFromFavorites(firmId) || v.SelectedFavoritesFolderId() == -1;
    }
    void ShowError(const std::string& text) override
    {
        MessageBox(v.m_hWnd, text.c_str(), favorites::kCaption, MB_OK | MB_ICONERROR);
    }
    void ShowFavoritesFolder(int folderId) override { v.ShowFavoritesFolder(folderId); }
    // The page-event interface passes an int, and the view takes a bool, so any nonzero value
    // counts as true.
    void RedisplayCurrentPage(int how) override { v.RedisplayCurrentPage(how != 0); }
    // Shows the rubric's firms with no firm filter and no address filter. The page is added to the
    // history, remembered, not forced, and gets fresh map markers.
    void ShowRubricFirms(int rubricId) override
    {
        int count = 0;
        infopanel::PagedText page = v.BuildRubricFirmsPage(rubricId, &count, {}, "");
        v.ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    }
    void ShowKeywordFirms(const std::string& keyword) override
    {
        int count = 0;
        infopanel::PagedText page = v.BuildKeywordFirmsPage(keyword, &count);
        v.ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    }
    void ShowNetworkProviders() override { v.ShowNetworkProviders(); }
    void ShowInfoPanelSubPage(int pageIndex) override { v.ShowInfoPanelSubPage(pageIndex); }
    void StartPrintPreview(bool firms, bool map) override { v.StartPrintPreview(firms, map); }
    void PrintFirmCardWindow() override { v.PrintFirmCardWindow(); }
    void CopyToClipboard(const std::string& text) override { ui::SetClipboardText(text); }
    void OpenUrl(const std::string& url) override { shell::ShellOpen(url); }
    // Trailing slashes are trimmed so callers can append a path that starts with one; for example
    // "site//" becomes "site".
    std::string SiteUrl() override
    {
        std::string site = LoadApiSettings().siteBaseUrl;
        while (!site.empty() && site.back() == '/')
            site.pop_back();
        return site;
    }
    void ShowFirmReviews(int firmId) override { v.ShowFirmReviews(firmId); }
    void ShowFirmPhotos(int firmId) override { v.ShowFirmPhotos(firmId); }
    void ShowAddReview(int firmId) override { v.ShowAddReview(firmId); }
    void ShowAddPhoto(int firmId) override { v.ShowAddPhoto(firmId); }
    void HideReviewsDialog() override { v.HideReviewsDialog(); }
    void HideAddReviewDialog() override { v.HideAddReviewDialog(); }
    // Asks a worker for a firm's extra data, such as rating, review and photo counts. When there
    // are no settings, or additional data is turned off in them, the request is marked as not
    // allowed.
    void StartFirmInfoWorker(int firmId, const std::string& context) override
    {
        infopanel::FirmInfoRequest request;
        request.firmId = firmId;
        request.context = context;
        request.cityId = v.m_cityId;
        request.datasetName = v.m_datasetName;
        request.allowed = v.m_pSettings && v.m_pSettings->m_receiveAdditionalData;
        // Only the window handle is captured, so the callback does not touch the view object from
        // the worker side.
        const HWND view = v.GetSafeHwnd();
        infopanel::StartFirmInfoWorker(
            request, infopanel::WebServiceFirmInfo(),
            [view, firmId](std::unique_ptr<infopanel::FirmInfoResult> result)
            {
                // Ownership of the result travels in the message's WPARAM and OnFirmInfoReady
                // takes it back. If posting fails, for example because the window is gone, the
                // result is deleted here so it does not leak.
                infopanel::FirmInfoResult* r = result.release();
                if (!::PostMessage(view, WM_FIRM_INFO_READY, WPARAM(r), LPARAM(firmId)))
                    delete r;
            });
    }
    void ArticleViewerStarted() override { v.WatchViewers(); }
    void ShowObjectHint(const std::string& guid) override { v.m_mapView.ShowObjectHint(guid, false); }
    void SelectServiceArea(int serviceId) override { v.m_mapView.SelectServiceArea(serviceId); }
    void ShowPublicRoute(const std::string& id) override { v.m_mapView.ShowPublicRoute(id); }
    void CenterOnObject(const std::string& id) override { v.m_mapView.CenterOnObject(id); }
    void SetPosStop(const std::string& id) override { v.m_mapView.SetPosStop(id); }
    void SetDrawSelectedIndexMT(const std::string& index) override
    {
        v.m_mapView.SetDrawSelectedIndexMT(index);
    }
    int DrawIndexMT() override { return v.m_drawIndexMT; }
    // The view keeps its own copy of the index and pushes the same value to the map, so
    // DrawIndexMT answers without asking the map.
    void SetDrawIndexMT(int index) override
    {
        v.m_drawIndexMT = index;
        v.m_mapView.SetDrawIndexMT(index);
    }

    // Gets the info panel's current document and converts it for DOM access by the marker and
    // firm-info handlers.
    dom::DocumentPtr InfoPanelDocument()
    {
        com::ComPtr<IDispatch> doc = v.m_infoPanel.get_Document();
        return dom::AsDocument(doc.Get());
    }

    CChildView& v;
    infopanel::PageComposer composer;
    infopanel::PageOutput output;
    infopanel::InfoPanelEvents events;
    infopanel::MarkerClickDeferral deferral;
};

// Routes the history buttons' commands and the three messages this view posts to itself. The empty
// entry ends the table.
const ui::MessageEntry<CChildView> CChildView::kPagesMap[] = {
    ui::OnCommand(ID_HISTORY_BACK, &CChildView::OnHistoryBack),
    ui::OnCommand(ID_HISTORY_FORWARD, &CChildView::OnHistoryForward),
    ui::OnMessage(WM_DEFERRED_MARKER_CLICK, &CChildView::OnDeferredMarkerClick),
    ui::OnMessage(WM_FIRM_INFO_READY, &CChildView::OnFirmInfoReady),
    ui::OnMessage(WM_PAGE_COMMANDS, &CChildView::OnPageCommands),
    {}};

// Commands from page handlers are queued instead of run at once, so they do not change the panel
// while the page's own event is still on the stack.
void CChildView::RunAfterPageEvent(std::function<void()> command)
{
    m_pageCommands.push_back(std::move(command));
    // Posts only when the queue goes from empty to one entry and no page event is running. If a
    // message is already pending, or EndPageEvent will post one, nothing more is needed. For
    // example, three commands queued outside any event cause one post, and OnPageCommands then
    // runs all three in order.
    if (m_pageCommands.size() == 1 && m_pageEventDepth == 0)
        PostMessage(WM_PAGE_COMMANDS);
}

// Wrapping a page event handler in this scope keeps the depth count balanced even when the handler
// returns early or throws.
CChildView::PageEventScope::PageEventScope(CChildView& view) : v(view)
{
    v.BeginPageEvent();
}

CChildView::PageEventScope::~PageEventScope()
{
    v.EndPageEvent();
}

// ---- what the page event sinks ask of the view (IPageSinkHost) ----

void CChildView::BeginPageEvent()
{
    ++m_pageEventDepth;
}

void CChildView::EndPageEvent()
{
    // Only the outermost event's end flushes. With depth 2, the inner end makes it 1 and does
    // nothing; the outer end brings it to 0 and posts if commands are waiting.
    if (--m_pageEventDepth == 0 && !m_pageCommands.empty())
        PostMessage(WM_PAGE_COMMANDS);
}

com::ComPtr<IDispatch> CChildView::InfoPanelPage()
{
    return m_infoPanel.get_Document();
}

infopanel::InfoPanelEvents& CChildView::PageEvents()
{
    return Pages().events;
}

LRESULT CChildView::OnPageCommands(WPARAM, LPARAM)
{
    // A page event handled now (in a loop a handler runs) posts again when it ends.
    while (m_pageEventDepth == 0 && !m_pageCommands.empty())
    {
        // Each command is taken out of the queue before it runs. A command that queues another one
        // then sees an empty queue and posts again; the loop also picks up the new command, so the
        // extra message later finds nothing to do.
        std::function<void()> command = std::move(m_pageCommands.front());
        m_pageCommands.pop_front();
        command();
    }
    return 0;
}

// The page machinery is created on first use, and every forwarding method here goes through this
// accessor, so none of them needs an explicit setup step.
ViewPages& CChildView::Pages()
{
    if (!m_pages)
        m_pages = std::make_shared<ViewPages>(*this);
    return *m_pages;
}

void CChildView::SetViewerProgram(const std::string& program)
{
    m_helpViewer.SetProgram(program);
    Pages().events.SetArticleViewer(program);
}

void CChildView::OpenFirmArticle(int firmId, int articleId)
{
    Pages().events.OpenFirmArticle(firmId, articleId);
}

// The policy is built from the templates just loaded, so it has to be set again on all three
// controls whenever the templates are reloaded.
void CChildView::LoadInfoPanelTemplates()
{
    infopanel::LoadTemplates(m_dataDir + "/InfoPanelTemplates", m_templates);
    // The view's pages run only the scripts and handlers of these templates.
    const std::string policy = infopanel::ScriptPolicy(m_templates);
    for (CHTMLControlTarvix* panel : {&m_infoPanel, &m_routeHtml, &m_paginatorHtml})
        panel->SetScriptPolicy(policy);
}

void CChildView::ShowInfoPanelPage(infopanel::PagedText page, int count, bool addHistory, bool remember,
                                   bool force, bool renewMarkers)
{
    Pages().output.ShowInfoPanelPage(std::move(page), count, addHistory, remember, force, renewMarkers);
}

std::string CChildView::TakeSparePage()
{
    return Pages().output.TakeSparePage();
}

void CChildView::RecyclePage(std::string&& page)
{
    Pages().output.Recycle(std::move(page));
}

// With page storage keeping turned off, this returns a plain copy. Otherwise it copies into a
// spare page taken from the output, so the spare's storage is reused for the text.
std::string CChildView::CopyIntoSparePage(const std::string& page)
{
    if (!infopanel::PageOutput::keepPageStorageEnabled)
        return page;
    std::string copy = TakeSparePage();
    copy.assign(page);
    return copy;
}

infopanel::PagedText CChildView::BuildFirmListPaged(std::vector<FirmCard>& firms, int listMode,
                                                    const std::string& addressFilter)
{
    return Pages().composer.FirmListPaged(firms, listMode, addressFilter);
}

std::string CChildView::BuildFirmListPage(std::vector<FirmCard>& firms, int listMode,
                                          const std::string& addressFilter)
{
    return Pages().composer.BuildFirmListPage(firms, listMode, addressFilter);
}

void CChildView::BuildFirmListPageFromDeque(std::deque<FirmCard>& firms, int listMode,
                                            const std::string& addressFilter, std::string& page)
{
    Pages().composer.BuildFirmListPageFromDeque(firms, listMode, addressFilter, page);
}

std::string CChildView::BuildCollapsedFirmCard(FirmCard& firm, const std::string& addressFilter,
                                               const std::string& toolbarKind)
{
    return Pages().composer.BuildCollapsedFirmCard(firm, addressFilter, toolbarKind);
}

std::string CChildView::BuildExpandedFirmCard(int firmId, const std::string& addressFilter,
                                              const std::string& bannerPath, const std::string& toolbarKind)
{
    return Pages().composer.BuildExpandedFirmCard(firmId, addressFilter, bannerPath, toolbarKind);
}

std::string CChildView::BuildAllOfficesHtml(int firmId)
{
    return Pages().composer.BuildAllOfficesHtml(firmId);
}

// The panel is put into mode 0 before the page is composed, so the output reads that mode when the
// page is shown. The rubric and keyword builders also lay the panels out again after the switch.
infopanel::PagedText CChildView::BuildFirmByIdPage(int firmId, int* count, const std::string& addressFilter)
{
    SwitchPanelMode(0);
    return Pages().composer.FirmByIdPage(firmId, count, addressFilter);
}

infopanel::PagedText CChildView::BuildFirmByIdPageWithOffices(int firmId, int* count,
                                                              std::set<std::string> offices)
{
    SwitchPanelMode(0);
    return Pages().composer.FirmByIdPageWithOffices(firmId, count, offices);
}

infopanel::PagedText CChildView::BuildRubricFirmsPage(int rubricId, int* count, std::set<int32_t> firmIds,
                                                      const std::string& addressFilter)
{
    SwitchPanelMode(0);
    LayoutPanels();
    return Pages().composer.RubricFirmsPage(rubricId, count, firmIds, addressFilter);
}

infopanel::PagedText CChildView::BuildRubricFirmsPageWithOffices(int rubricId, int* count,
                                                                 std::set<std::string> offices)
{
    SwitchPanelMode(0);
    return Pages().composer.RubricFirmsPageWithOffices(rubricId, count, offices);
}

infopanel::PagedText CChildView::BuildKeywordFirmsPage(const std::string& keyword, int* count)
{
    SwitchPanelMode(0);
    LayoutPanels();
    return Pages().composer.KeywordFirmsPage(keyword, count);
}

infopanel::PagedText CChildView::BuildTextSearchPage(const std::string& text, int* count,
                                                     std::set<int32_t> firmIds,
                                                     const std::string& addressFilter)
{
    SwitchPanelMode(0);
    return Pages().composer.TextSearchPage(text, count, firmIds, addressFilter);
}

infopanel::PagedText CChildView::BuildTextSearchPageWithOffices(const std::string& text, int* count,
                                                                std::set<std::string> offices)
{
    SwitchPanelMode(0);
    return Pages().composer.TextSearchPageWithOffices(text, count, offices);
}

std::string CChildView::BuildFirmsAtAddressPage(const std::string& guid, int* count)
{
    return Pages().composer.FirmsAtAddressPage(guid, count);
}

void CChildView::BuildFirmsOnStreetPage(const std::string& guid, std::string& page, int* count)
{
    Pages().composer.FirmsOnStreetPage(guid, page, count);
}

std::string CChildView::BuildNetworksAtAddressPage(const std::string& guid, int* count)
{
    return Pages().composer.NetworksAtAddressPage(guid, count);
}

void CChildView::BuildNetworksOnStreetPage(const std::string& guid, std::string& page, int* count)
{
    Pages().composer.NetworksOnStreetPage(guid, page, count);
}

std::string CChildView::BuildNotFoundPage(const std::string& what, const std::string& where)
{
    return Pages().composer.BuildNotFoundPage(what, where);
}

std::string CChildView::BuildNoFirmsPage(const std::string& address)
{
    return Pages().composer.BuildNoFirmsPage(address);
}

std::string CChildView::BuildExternFirmPage(int firmId)
{
    return Pages().composer.BuildExternFirmPage(firmId);
}

std::string CChildView::InsertExternFirmCard(std::string page, int firmId)
{
    return Pages().composer.InsertExternFirmCard(std::move(page), firmId);
}

std::string CChildView::BuildRoutePage(const std::string& routeGuid)
{
    return Pages().composer.BuildRoutePage(routeGuid);
}

std::string CChildView::BuildStopPageByGuid(const std::string& stopGuid)
{
    return Pages().composer.BuildStopPageByGuid(stopGuid);
}

std::string CChildView::BuildStopPageById(int stopId)
{
    return Pages().composer.BuildStopPageById(stopId);
}

// The output writes the page text and the paginator markup into separate buffers. The text is
// returned, and the paginator is written into the caller's string.
std::string CChildView::BuildPaginator(const infopanel::PagedText& page, int pageIndex,
                                       std::string& paginator)
{
    std::string text;
    Pages().output.BuildPaginator(page, pageIndex, text, paginator);
    return text;
}

void CChildView::ShowInfoPanelSubPage(int pageIndex)
{
    Pages().output.ShowInfoPanelSubPage(pageIndex);
}

void CChildView::GoBackSteps(int steps)
{
    Pages().output.GoBackSteps(steps);
}

// The page is loaded first and moved afterwards. Only sub-panels 0 and 1 keep a copy; for any
// other index the page is shown but not stored.
void CChildView::ShowSidePanelHtml(std::string page)
{
    m_routeHtml.LoadFromString(page);
    if (m_transportSubPanel >= 0 && m_transportSubPanel < 2)
        m_transportPages[m_transportSubPanel] = std::move(page);
}

// Both history stacks are emptied and both caption buttons are disabled, so the buttons cannot
// offer steps that no longer exist.
void CChildView::ClearPageHistory()
{
    Pages().output.historyBack.Clear();
    Pages().output.historyForward.Clear();
    Pages().EnableBack(false);
    Pages().EnableForward(false);
}

size_t CChildView::BackHistorySize()
{
    return Pages().output.historyBack.Size();
}

void CChildView::DecrementModeItemCount()
{
    Pages().output.DecrementModeItemCount();
}

void RestoreClosedCards(CChildView& view)
{
    view.Pages().output.RestoreClosedCards();
}

void ForgetClosedCards(CChildView& view, int mode)
{
    view.Pages().output.ForgetClosedCards(mode);
}

LRESULT CChildView::OnHistoryBack(WPARAM, LPARAM)
{
    Pages().output.OnHistoryBack();
    return 0;
}

LRESULT CChildView::OnHistoryForward(WPARAM, LPARAM)
{
    Pages().output.OnHistoryForward();
    return 0;
}

// Passes the view's list of marker firms so the handler can match the focused marker against the
// cards on the current page.
void CChildView::EngineEventMarkerFocused(std::string text)
{
    Pages().events.MarkerFocused(Pages().InfoPanelDocument().Get(), text, m_markerFirms);
}

// A marker click belongs to the page whose cards produced the markers. If pages have been opened
// since then, the view first steps back to that page and replays the click.
void CChildView::EngineEventMarkerClicked(std::string text)
{
    ViewPages& pages = Pages();
    const int steps = pages.output.StepsBackToMarkerPage();
    // The counter of pages opened since the markers is reset here, before going back, so the pages
    // visited while stepping back are not counted as new pages.
    m_pagesSinceMarkers = 0;
    if (steps > 0 && !pages.output.historyBack.Empty())
    {
        // Back through the history to the page whose cards carry the markers;
        // the click follows once that page is loaded.
        m_pageReady = false;
        // For example, two steps go back two pages. m_pageReady was just cleared, so the deferral
        // waits for that page to finish loading before it calls the callback.
        GoBackSteps(steps);
        const HWND view = GetSafeHwnd();
        pages.deferral.Start(text,
                             [view](const std::string& id)
                             {
                                 // The id is copied to the heap and its pointer sent in LPARAM for
                                 // OnDeferredMarkerClick to own. If posting fails, the copy is
                                 // deleted here.
                                 auto* copy = new std::string(id);
                                 if (!::PostMessage(view, WM_DEFERRED_MARKER_CLICK, 0, LPARAM(copy)))
                                     delete copy;
                             });
        return;
    }
    // No step back was needed, or there was no history to step through, so the click is handled on
    // the page that is shown now.
    pages.events.MarkerClicked(pages.InfoPanelDocument().Get(), text);
}

LRESULT CChildView::OnDeferredMarkerClick(WPARAM, LPARAM lp)
{
    // Takes ownership of the string posted by the deferral callback, so it is freed however this
    // handler returns.
    std::unique_ptr<std::string> id(reinterpret_cast<std::string*>(lp));
    if (id)
    {
        // The id is kept in the view before the click path is entered again, this time on the page
        // reached by going back.
        m_pendingMarkerId = *id;
        EngineEventMarkerClicked(m_pendingMarkerId);
    }
    return 0;
}

LRESULT CChildView::OnFirmInfoReady(WPARAM wp, LPARAM lp)
{
    // Takes back the result the worker callback posted. The firm id arrives separately in LPARAM
    // and is used to find the card's element.
    std::unique_ptr<infopanel::FirmInfoResult> result(reinterpret_cast<infopanel::FirmInfoResult*>(wp));
    if (!result)
        return 0;
    // When the firm was not found the block stays empty, so the placeholder element is replaced by
    // nothing and disappears from the card.
    std::string block;
    if (result->found)
        block = view::BuildFirmRatingBlock(result->firm_id, result->rating, result->review_count,
                                           result->photo_count, m_templates["ip_otzyvy"],
                                           m_templates["ip_otzyvy_otzyvy"], m_templates["ip_otzyvy_photo"]);
    // A card of the floating card window gets the block in that window's page.
    dom::DocumentPtr doc;
    // "main" targets the info panel and "extern" the floating card window. Any other context
    // leaves no document, and the result is just freed.
    if (result->context == "main")
        doc = Pages().InfoPanelDocument();
    else if (result->context == "extern")
        doc = FirmCardWindowDocument();
    // The element id is built from the firm id, so firm 42 looks for "site_info_42". The id and
    // the block are converted from cp1251 to UTF-16 for the DOM.
    if (doc)
        if (dom::ElementPtr e = doc->getElementById(cp1251::ToUtf16("site_info_" + std::to_string(int(lp)))))
            e->setOuterHTML(cp1251::ToUtf16(block));
    return 0;
}
