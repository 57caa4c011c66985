// The view's search band and side-panel suggestion fields, the search command
// and the radius searches.
#include "view/ChildView.h"
#include "view/ListPages.h"
#include "controls/MainFrameSettings.h"

#include "infopanel/PageComposer.h"
#include "platform/ui/gdi.h"
#include "view/MapFit.h"
#include "view/SearchCommand.h"

namespace
{
// Placeholder rectangle for creating the fields; they are placed by the layout afterwards.
RECT Initial()
{
    return ui::MakeRect(0, 0, 50, 12);
}

const char* const kAddressPrompt = "Адрес, район, остановка, метро";

// The command's view of the window: page builders of the info panel, the map
// view's hints and circle, the directory's areas.
class ViewSearchHost : public search::SearchHost
{
public:
    // A host is built for each command and lives only for that call. Its composer uses the view's
    // templates, database and data directory, and gets its paging hooks through SetUpListComposer.
    explicit ViewSearchHost(CChildView& view)
        : m_view(view), m_pages(view.m_templates, &view.m_db, view.m_dataDir)
    {
        SetUpListComposer(view, m_pages);
    }

    // The page builders forward to the composer, passing the count by pointer so it is filled in
    // place.
    infopanel::PagedText BuildTextSearchPage(const std::string& text, int& count,
                                             const std::set<int32_t>& ids, const std::string& area) override
    {
        return m_pages.TextSearchPage(text, &count, ids, area);
    }
    infopanel::PagedText BuildRubricFirmsPage(int32_t idr, int& count, const std::set<int32_t>& ids,
                                              const std::string& area) override
    {
        return m_pages.RubricFirmsPage(idr, &count, ids, area);
    }
    infopanel::PagedText BuildFirmByIdPage(int32_t id, int& count, const std::string& area) override
    {
        return m_pages.FirmByIdPage(id, &count, area);
    }
    std::string BuildNotFoundPage(const std::string& first, const std::string& second) override
    {
        return m_pages.BuildNotFoundPage(first, second);
    }
    std::string BuildSearchErrorPage(const std::string& first, const std::string& second,
                                     const std::string& error) override
    {
        return m_pages.BuildSearchErrorPage(first, second, error);
    }
    // Hands over the database's pending query error, for the command to put on its error page.
    std::string TakeSearchError() override { return m_view.m_db.TakeQueryError(); }
    infopanel::PagedText BuildTextSearchPageWithOffices(const std::string& text, int& count,
                                                        const std::set<std::string>& ids) override
    {
        return m_pages.TextSearchPageWithOffices(text, &count, ids);
    }
    infopanel::PagedText BuildRubricFirmsPageWithOffices(int32_t idr, int& count,
                                                         const std::set<std::string>& ids) override
    {
        return m_pages.RubricFirmsPageWithOffices(idr, &count, ids);
    }
    infopanel::PagedText BuildFirmByIdPageWithOffices(int32_t id, int& count,
                                                      const std::set<std::string>& ids) override
    {
        return m_pages.FirmByIdPageWithOffices(id, &count, ids);
    }
    void SwitchToSearchResults() override { m_view.SwitchPanelMode(PanelSearch); }
    void ShowPage(infopanel::PagedText page, int count) override
    {
        m_view.ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    }
    // The hint is shown only once the map window exists; a non-zero handPage becomes true.
    void ShowObjectHint(const std::string& guid, int handPage) override
    {
        if (m_view.m_mapView.GetSafeHwnd())
            m_view.m_mapView.ShowObjectHint(guid, handPage != 0);
    }
    void CenterOnObject(const std::string& guid) override
    {
        if (m_view.m_mapView.GetSafeHwnd())
            m_view.m_mapView.CenterOnObject(guid);
    }
    void ShowFoundOnMap() override { m_view.FrameMarkedObjects(); }
    std::set<std::string> GUIDsInCircle() override
    {
        // Without an engine no objects are found, so the command receives an empty set.
        return m_view.m_mapView.m_pEngine ? m_view.m_mapView.m_pEngine->GetGUIDsInRadius()
                                          : std::set<std::string>();
    }
    std::set<std::string> GUIDsAround(const std::string& guid, int radius) override
    {
        return m_view.m_mapView.m_pEngine ? m_view.m_mapView.m_pEngine->GetGUIDsInRadius(guid, radius)
                                          : std::set<std::string>();
    }
    void CollectArea(search::WhereAction action, const std::string& guid, std::set<int32_t>& ids) override
    {
        CDBWrapper& db = m_view.m_db;
        // Each area kind maps to one database query filling ids. Any other action leaves ids
        // untouched.
        switch (action)
        {
        case search::WhereAction::AtAddress:
            db.GetBranchIdsAtAddress(guid, ids);
            break;
        case search::WhereAction::OnStreet:
            db.GetBranchIdsOnStreet(guid, ids);
            break;
        case search::WhereAction::InSubdistrict:
            db.GetBranchIdsInSubdistrict(guid, ids);
            break;
        case search::WhereAction::InOkrug:
            db.GetBranchIdsInOkrug(guid, ids);
            break;
        case search::WhereAction::InDistrict:
            db.GetBranchIdsInDistrict(guid, ids);
            break;
        default:
            break;
        }
    }

private:
    CChildView& m_view;
    infopanel::PageComposer m_pages;
};
} // namespace

// Both lambdas capture the view by reference, so the view must outlive the composer. With no
// settings object the page size is 0.
void SetUpListComposer(CChildView& view, infopanel::PageComposer& pages)
{
    // Lists are paged by the user's setting.
    pages.SetPageSize([&view] { return view.m_pSettings ? view.m_pSettings->m_infoPanelItemsOnPage : 0; });
    // List pages are written into the storage of a page the panel let go.
    pages.SetPageStorage([&view] { return view.TakeSparePage(); });
}

const ui::MessageEntry<CChildView> CChildView::kSearchMap[] = {
    ui::OnCommand(32903, &CChildView::OnSearch),
    ui::OnMessage(WM_ACEDIT_RADIUS_OFF, &CChildView::OnRadiusLabelRemove),
    ui::OnCommand(32908, &CChildView::OnHelp),
    ui::OnCommand(32910, &CChildView::OnBusinessPage),
    ui::OnCommand(32911, &CChildView::OnAddFirmPage),
    ui::OnCommand(32912, &CChildView::OnAdvertisingPage),
    ui::OnMessage(0x9E6, &CChildView::OnShowHintPage),
    ui::OnCommand(32919, &CChildView::OnSettingsCommand),
    ui::OnCommand(36039, &CChildView::OnBannerClick),
    ui::OnCommand(36032, &CChildView::OnShowTransportObject),
    ui::OnTimer(kViewerWatchTimer, &CChildView::OnViewerWatch),
    ui::OnCommand(1019, &CChildView::OnFindNetworks),
    {}};

std::string CChildView::ListFontFace()
{
    // Falls back to the name "Lucida Console" when the lookup returns an empty face.
    const std::string face = ui::InstalledFaceOr("Lucida Console", "monospace");
    return face.empty() ? std::string("Lucida Console") : face;
}

void CChildView::MakeListLook()
{
    // Built once; CreateSearchBar, CreateSideSearchFields and CreateRouteControls all call this,
    // and later calls return here.
    if (!m_listLook.fonts.empty())
        return;
    // Every column in "Lucida Console" 12 px, or the closest fixed-pitch face
    // where it is not installed.
    const std::string face = ListFontFace();
    // The negative height asks GDI for a 12-pixel character height; odd indices are italic, so
    // fonts 0 and 2 are upright and 1 and 3 are italic.
    for (int i = 0; i < 4; ++i)
        m_listFonts[i].CreateFont(-12, 0, 0, 0, FW_NORMAL, i % 2 ? TRUE : FALSE, FALSE, FALSE, 0, 0, 0, 0, 0,
                                  face.c_str());
    m_listLook.fonts = {&m_listFonts[0], &m_listFonts[1], &m_listFonts[2], &m_listFonts[3]};
    // Colours pair with the fonts by index: black, grey, and dark green for the last two columns.
    m_listLook.colours = {RGB(0, 0, 0), RGB(150, 150, 150), RGB(0, 100, 0), RGB(0, 100, 0)};
    m_listLook.selectedRow = RGB(10, 36, 106);
    m_listLook.oddRow = RGB(240, 240, 240);
}

void CChildView::BindSuggestions(CACEdit& field, bool transport)
{
    // The callbacks keep a raw pointer to the view's database, so the database must outlive the
    // field.
    CDBWrapper* db = &m_db;
    field.SetCallbacks(
        [db](const std::string& t, suggest::Rows& r) {
            db->SearchAddresses({t, r});
        },
        [db](const std::string& t, suggest::Rows& r) {
            db->SearchPlaces({t, r});
        },
        [db](const std::string& t, suggest::Rows& r) {
            db->SearchRubricsAndFirms({t, r});
        },
        transport ? suggest::Callback(
                        [db](const std::string& t, suggest::Rows& r) {
                            db->SearchTransport({t, r});
                        })
                  : suggest::Callback(
                        [db](const std::string& t, suggest::Rows& r) {
                            db->SearchStopsAndHouses({t, r});
                        }));
}

void CChildView::CreateSearchBar()
{
    MakeListLook();
    struct Field
    {
        CACEdit& edit;
        UINT id;
        const char* prompt;
        int mode;
        bool requireSelection;
    } fields[] = {
        {m_whatEdit, 32900, "Организация, рубрика, товар, услуга, телефон", suggest::kModeWhat, true},
        {m_whereEdit, 32901, kAddressPrompt, suggest::kModeWhere, false}};
    for (Field& f : fields)
    {
        f.edit.SetColumns(&m_listLook);
        // The band's own font: its prompts are read from across the window.
        f.edit.SetFieldFont(&m_bandFont);
        // Setup runs between BeginUpdate and EndUpdate, with Create and Init inside the bracket.
        f.edit.BeginUpdate();
        f.edit.SetPromptText(f.prompt);
        f.edit.SetMode(f.mode);
        f.edit.SetMinChars(3);
        f.edit.EnableClearButton();
        // Only the what field requires a selection; the where field also accepts free text.
        if (f.requireSelection)
            f.edit.SetRequireSelection();
        f.edit.Create(WS_VISIBLE | WS_BORDER, Initial(), this, f.id);
        f.edit.Init();
        f.edit.EndUpdate();
        // Both fields trigger command 32903, which is the search handled by OnSearch.
        f.edit.SetDefaultButton(&m_searchButton, 32903);
        BindSuggestions(f.edit, false);
    }
    // The two band fields form their own two-field Tab cycle.
    m_whatEdit.SetNextField(&m_whereEdit);
    m_whatEdit.SetPrevField(&m_whereEdit);
    m_whereEdit.SetNextField(&m_whatEdit);
    m_whereEdit.SetPrevField(&m_whatEdit);
}

void CChildView::CreateSideSearchFields()
{
    MakeListLook();
    struct Field
    {
        CACEdit& edit;
        UINT id;
        const char* prompt;
        int mode;
        int minChars;
        CWnd* button;
        UINT command;
    } fields[] = {
        {m_networkAddressEdit, 1012, "Поиск компьютерных сетей по адресу", suggest::kModeNetwork, 3,
         &m_networkSearchButton, 1019},
        {m_transportEdit, 36033, "Введите маршрут или остановку", suggest::kModeTransport, 1,
         &m_transportSearchButton, 36032},
    };
    for (Field& f : fields)
    {
        f.edit.SetColumns(&m_listLook);
        f.edit.SetFieldFont(&m_smallFont);
        f.edit.SetPromptText(f.prompt);
        f.edit.SetMode(f.mode);
        f.edit.SetMinChars(f.minChars);
        // Created without WS_VISIBLE.
        f.edit.Create(WS_BORDER, Initial(), this, f.id);
        f.edit.Init();
        f.edit.SetDefaultButton(f.button, f.command);
        // Only the transport field gets the transport lookup. Its minimum is one character,
        // against three for the network field.
        BindSuggestions(f.edit, &f.edit == &m_transportEdit);
    }
}

void CChildView::ClearSearchFields()
{
    for (CACEdit* e : {&m_whatEdit, &m_whereEdit})
        if (e->GetSafeHwnd())
            e->ShowPrompt();
}

void CChildView::ClearSideSearchFields()
{
    for (CACEdit* e : {&m_networkAddressEdit, &m_transportEdit})
        if (e->GetSafeHwnd())
            e->ShowPrompt();
}

void CChildView::HideAllSuggestionLists()
{
    for (CACEdit* e : {&m_whatEdit, &m_whereEdit, &m_networkAddressEdit, &m_transportEdit})
        if (e->GetSafeHwnd())
            e->HideList(true);
    for (RoutePointRow* r : m_routePoints)
        if (r->field.GetSafeHwnd())
            r->field.HideList(true);
}

// The button of a side-panel field: a row highlighted in its list is taken;
// else the row its typed text names.
void CChildView::TakeFieldRow(CACEdit& field)
{
    const suggest::SuggestList& list = field.Field().List();
    // A row highlighted in a shown list is taken. Otherwise the list is hidden with true and the
    // typed text is looked up.
    if (list.IsShown() && list.Selected() >= 0)
        field.HideList(false);
    else
    {
        field.HideList(true);
        field.Field().TakeTypedText();
    }
}

// The stop or route taken in the public-transport field: its page in the side
// panel; a stop is also shown on the map with its hint.
LRESULT CChildView::OnShowTransportObject(WPARAM, LPARAM)
{
    TakeFieldRow(m_transportEdit);
    // The row must have at least five columns: column 2 holds the kind and column 4 the guid. A
    // shorter row does nothing.
    const suggest::Row row = m_transportEdit.GetMatches();
    if (row.size() < 5)
        return 0;
    std::string page;
    // Stops and metro stations get the stop page and a map hint, routes get the route page, and
    // any other kind leaves the page empty.
    if (row[2] == "остановка" || row[2] == "метро")
    {
        page = BuildStopPageByGuid(row[4]);
        if (m_mapView.GetSafeHwnd() && m_mapView.m_pEngine)
            m_mapView.ShowObjectHint(row[4], false);
    }
    else if (row[2] == "маршрут")
        page = BuildRoutePage(row[4]);
    // The page is shown even when empty, replacing the panel's previous content.
    ShowSidePanelHtml(page);
    return 0;
}

// The networks that serve the address taken in the network-address field.
LRESULT CChildView::OnFindNetworks(WPARAM, LPARAM)
{
    TakeFieldRow(m_networkAddressEdit);
    const suggest::Row row = m_networkAddressEdit.GetMatches();
    // An empty guid in column 4 also does nothing.
    if (row.size() < 5 || row[4].empty())
        return 0;
    int count = 0;
    std::string page = BuildNetworksAtAddressPage(row[4], &count);
    // The "show all" element is made visible by rewriting its inline style in the built page.
    ReplaceAll(page, "display:none\" id=\"mshow_all\"", "display:block\" id=\"mshow_all\"");
    ShowInfoPanelPage(std::move(page), count, false, false, false, true);
    return 0;
}

void CChildView::ShowRadiusLabel(bool show)
{
    if (m_whereEdit.GetSafeHwnd())
        m_whereEdit.ShowRadiusLabel(show);
}

LRESULT CChildView::OnSearch(WPARAM, LPARAM)
{
    // The two lists are hidden with different flags: true for the what field, false for the where
    // field.
    m_whatEdit.HideList(true);
    m_whereEdit.HideList(false);
    // The panel switches to search mode before the input is read and the search runs.
    OnModeSearch(0, 0);
    search::SearchInput in;
    // The radius flag is set only while map tool 2 is active.
    in.radiusTool = m_mapView.m_tool == 2;
    in.whatText = m_whatEdit.GetText();
    in.whereText = m_whereEdit.GetText();
    in.whatRow = m_whatEdit.GetMatches();
    in.whereRow = m_whereEdit.GetMatches();
    ViewSearchHost host(*this);
    search::RunSearch(host, in);
    return 0;
}

void CChildView::FrameObjectsOnMap(const std::vector<std::string>& ids)
{
    // A long list is framed by its first objects.
    constexpr size_t kMostFramed = 200;
    // Requires an engine, a map window and a loaded map; otherwise the camera is left as it is.
    Engine* engine = m_mapView.m_pEngine;
    if (!engine || !m_mapView.GetSafeHwnd() || !engine->IsMapLoaded())
        return;
    RECT rc;
    m_mapView.GetClientRect(&rc);
    // The starting camera is saved so it can be restored, since each FindObject call moves the
    // camera.
    double x0 = 0, y0 = 0;
    engine->GetPosCenter(x0, y0);
    const double zoom0 = engine->GetZoom();
    // The engine tells where an object is by putting the camera on it.
    std::vector<mapfit::Spot> spots;
    for (const std::string& id : ids)
    {
        int sx = 0, sy = 0;
        // Stops once 200 spots are collected.
        if (spots.size() >= kMostFramed)
            break;
        // Empty ids and ids the engine cannot find are skipped.
        if (id.empty() || !engine->FindObject(id, sx, sy))
            continue;
        mapfit::Spot s;
        // The centre and zoom are read after FindObject has moved the camera onto the object.
        engine->GetPosCenter(s.x, s.y);
        s.zoom = engine->GetZoom();
        spots.push_back(s);
    }
    // Finding marks the object; the framing leaves nothing marked.
    if (!spots.empty())
    {
        std::vector<std::string> none;
        engine->SelectObjects(none);
    }
    const RECT free = m_mapView.FreeMapRect();
    // The fit uses the client size but keeps the spots inside the free part of the map.
    const std::optional<mapfit::Camera> cam =
        mapfit::FitSpotsInside(spots, int(rc.right), int(rc.bottom),
                               {int(free.left), int(free.top), int(free.right), int(free.bottom)});
    // When no camera comes back, the saved position and zoom are restored.
    engine->SetPosCenter(cam ? cam->x : x0, cam ? cam->y : y0);
    engine->SetZoom(cam ? cam->zoom : zoom0);
    m_mapView.Render();
}

void CChildView::FrameMarkedObjects()
{
    std::vector<std::string> ids;
    // m_markerFirms holds repeated keys. Stepping by upper_bound visits each key once, in key
    // order.
    for (auto it = m_markerFirms.begin(); it != m_markerFirms.end();
         it = m_markerFirms.upper_bound(it->first))
        ids.push_back(it->first);
    FrameObjectsOnMap(ids);
}

void CChildView::RadiusSearchInCircle()
{
    search::SearchInput in;
    // The circle search reads only the what field; the circle itself comes from the engine.
    in.whatText = m_whatEdit.GetText();
    in.whatRow = m_whatEdit.GetMatches();
    ViewSearchHost host(*this);
    search::RadiusSearchInCircle(host, in);
}

void CChildView::RadiusSearchAround(const std::string& guid, int radius)
{
    search::SearchInput in;
    in.whatText = m_whatEdit.GetText();
    in.whereText = m_whereEdit.GetText();
    in.whatRow = m_whatEdit.GetMatches();
    in.whereRow = m_whereEdit.GetMatches();
    ViewSearchHost host(*this);
    search::RadiusSearchAround(host, in, guid, radius);
}

LRESULT CChildView::OnRadiusLabelRemove(WPARAM, LPARAM)
{
    // Removing the radius label also puts the map back on tool 0 and presses toolbar button 1.
    m_mapView.SetTool(0);
    m_mapView.m_tool = 0;
    m_mapView.PressToolbarButton(1);
    m_whereEdit.ShowRadiusLabel(false);
    return 0;
}
