// The route panel of the view: route-point rows, transport kinds, cost inputs,
// the two sub-panels, and the engine's route events (through CRoutePlanner).
#include "view/ChildView.h"

#include "core/Helpers.h"
#include "core/ProgramName.h"
#include "platform/base/cp1251.h"

#include <wx/textctrl.h>

namespace
{
// Placeholder rectangle, 50 by 12 at the window origin, that every control in this file is created
// with; the controls get their real places from the panel layout afterwards.
RECT Initial()
{
    return ui::MakeRect(0, 0, 50, 12);
}

// Base ids of a row's field, remove button and badge. Field and remove-button ids come from the
// pools filled in CreateRouteControls and go back to them in DestroyRouteRow, so a removed row's
// ids are reused. The badge id plus the row index selects the badge resource, e.g. the third row
// shows 35003.
constexpr UINT kFirstFieldId = 33001;
constexpr UINT kFirstRemoveId = 34001;
constexpr UINT kFirstBadge = 35001;

// A route-point row: its badge, its suggestion field and its remove button.
// The first two rows are made with the panel (hidden until the layout shows
// them); later rows are added by the user.
CChildView::RoutePointRow* MakeRouteRow(CChildView& v, size_t index, bool first)
{
    // The row is owned through m_routePoints and is freed only by DestroyRouteRow.
    auto* row = new CChildView::RoutePointRow;
    row->icon.Create("", WS_CHILD | WS_VISIBLE, Initial(), &v, 0xFFFF);
    // The badge follows the row's position: index 0 gives 35001, index 1 gives 35002;
    // RenumberRoutePoints redoes this after removals.
    row->icon.SetResource(kFirstBadge + UINT(index));
    CACEdit& field = row->field;
    // The list look must already exist, which is why CreateRouteControls calls MakeListLook before
    // making any row.
    field.SetColumns(&v.m_listLook);
    field.SetFieldFont(&v.m_smallFont);
    // Route points are houses and stops (metro stations among them): the
    // prompt names no district, which these fields never offer.
    field.SetPromptText("Адрес, остановка");
    field.SetMode(suggest::kModeRoute);
    // Suggestions start only after three typed characters.
    field.SetMinChars(3);
    // The field id is taken from the back of the pool. For the two first rows this gives 33005 and
    // then 33004, since the pool was filled 33001 to 33005 in order. The pool must not be empty
    // here; AddRoutePoint checks this before calling.
    field.Create(first ? WS_BORDER : WS_VISIBLE | WS_BORDER, Initial(), &v, UINT(v.m_freeFieldIds.back()));
    v.m_freeFieldIds.pop_back();
    field.Init();
    // false selects the stops-and-houses lookup as the fourth suggestion callback, not the
    // transport lookup.
    v.BindSuggestions(field, false);
    row->removeButton.SetLook(CRouteButton::Look::Remove);
    // The rows made with the panel start with a disabled remove button, because two rows are the
    // fewest the panel keeps.
    row->removeButton.Create("X", first ? WS_CHILD | WS_VISIBLE | WS_DISABLED : WS_CHILD | WS_VISIBLE,
                             Initial(), &v, UINT(v.m_freeRemoveIds.back()));
    v.m_freeRemoveIds.pop_back();
    row->removeButton.SetFont(&v.m_smallFont);
    return row;
}

void SetPrompt(CWnd& edit, const std::string& prompt)
{
    // The prompt is converted from cp1251 to UTF-8 for wx. Nothing happens if the native window is
    // not a text entry.
    if (auto* entry = dynamic_cast<wxTextEntry*>(edit.GetNative()))
        entry->SetHint(wxString::FromUTF8(cp1251::ToUtf8(prompt)));
}

// The car or the taxi kind: road routes, points set on the map.
void ChooseRoadKind(CChildView& v, RouteKind kind)
{
    // All three radios are set explicitly, so exactly one stays checked; the kind is stored both
    // in the view and in the planner, which keep separate copies.
    v.m_publicTransportRadio.SetCheck(0);
    v.m_carRadio.SetCheck(kind == RouteKindCar ? 1 : 0);
    v.m_taxiRadio.SetCheck(kind == RouteKindTaxi ? 1 : 0);
    v.m_routeKind = kind;
    v.m_routes.m_routeKind = kind;
    // The tool is written to the field and also applied through SetTool, the same pairing the
    // other kind and sub-panel handlers use.
    v.m_mapView.m_tool = 3;
    v.m_mapView.SetTool(3);
    // The public-transport kind disables the add link; here it is re-enabled only while another
    // point still fits.
    if (v.m_routePoints.size() < kMaxRoutePoints)
    {
        v.m_addPointLink.EnableWindow(TRUE);
        v.m_addPointLink.Invalidate();
    }
    v.LayoutPanels();
}
} // namespace

// All remove buttons share one handler, which finds the row from the control id carried in WPARAM.
const ui::MessageEntry<CChildView> CChildView::kRoutesMap[] = {
    ui::OnCommand(34021, &CChildView::OnAddRoutePoint),
    ui::OnCommand(34001, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34002, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34003, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34004, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34005, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34006, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34007, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34008, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34009, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34010, &CChildView::OnRemoveRoutePoint),
    ui::OnCommand(34025, &CChildView::OnRouteKindPublic),
    ui::OnCommand(34026, &CChildView::OnRouteKindCar),
    ui::OnCommand(34027, &CChildView::OnRouteKindTaxi),
    ui::OnCommand(36030, &CChildView::OnShowTransportLookup),
    ui::OnCommand(36031, &CChildView::OnShowRouteSearch),
    ui::OnCommand(34023, &CChildView::OnFindRoute),
    ui::OnMessage(0x914, &CChildView::OnRouteFieldChanged),
    ui::OnMessage(WM_ROUTE_LINK, &CChildView::OnRouteLink),
    {}};

// --- rows -------------------------------------------------------------------

std::string CChildView::RoutePointRow::GetText() const
{
    // Returns an empty string until the field window exists; the const_cast is there only because
    // the field's GetText is not const.
    return field.GetSafeHwnd() ? const_cast<CACEdit&>(field).GetText() : std::string();
}

void CChildView::RoutePointRow::SetText(const std::string& text)
{
    if (field.GetSafeHwnd())
        field.SetText(text);
}

// Nested updates: the field leaves its update mode with the outermost.
void CChildView::RoutePointRow::BeginUpdate()
{
    // Counts nested brackets: Begin, Begin, End, End puts the field in update mode on the first
    // Begin and takes it out on the last End only.
    if (updating++ == 0)
        field.BeginUpdate();
}

void CChildView::RoutePointRow::EndUpdate()
{
    if (--updating == 0)
        field.EndUpdate();
}

// --- bridges ----------------------------------------------------------------

void CChildView::RoutePanelBridge::ShowSidePanelHtml(const std::string& page)
{
    // Any sub-panel other than 0 writes to slot 1. The page is cached even before the HTML window
    // exists, so the sub-panel switches and ShowRouteSearchPanel can load it again later.
    const int sub = view.m_transportSubPanel == 0 ? 0 : 1;
    view.m_transportPages[sub] = page;
    if (view.m_routeHtml.GetSafeHwnd())
        view.m_routeHtml.LoadFromString(page);
}

std::string CChildView::RoutePanelBridge::CostInputText(CostInput input)
{
    // The array order must match the order of CostInput, because the enumerator's value is used
    // directly as the index.
    CEdit* edits[] = {&view.m_callChargeEdit, &view.m_kmIncludedEdit, &view.m_pricePerKmEdit,
                      &view.m_fuelPriceEdit, &view.m_consumptionEdit};
    CEdit* e = edits[int(input)];
    // An empty string stands for an input whose window is not created yet.
    return e->GetSafeHwnd() ? e->GetWindowText() : std::string();
}

std::string CChildView::RoutePanelBridge::Template(const std::string& name)
{
    // A template already in the store is used before the file on disk.
    auto it = view.m_templates.find(name);
    if (it != view.m_templates.end())
        return it->second;
    // Before the template store is filled the files are read directly.
    return ReadFileToString(view.m_dataDir + "/InfoPanelTemplates/_" + name + ".html");
}

void CChildView::RouteEngineBridge::SetPoints(const std::vector<std::string>& ids)
{
    // Each engine bridge call is dropped while the map view has no engine.
    if (view.m_mapView.m_pEngine)
        view.m_mapView.m_pEngine->SetPoints(ids);
}

void CChildView::RouteEngineBridge::SetCaptionMT(std::vector<std::string>& captions)
{
    if (view.m_mapView.m_pEngine)
        view.m_mapView.m_pEngine->SetCaptionMT(captions);
}

void CChildView::RouteEngineBridge::SetFlagFirstPoint(bool flag)
{
    if (view.m_mapView.m_pEngine)
        view.m_mapView.m_pEngine->SetFlagFirstPoint(flag);
}

void CChildView::RouteEngineBridge::Render()
{
    // Rendering waits until the map window exists.
    if (view.m_mapView.GetSafeHwnd())
        view.m_mapView.Render();
}

// --- creation -----------------------------------------------------------------

void CChildView::CreateRouteControls()
{
    // Both pools are reset to five ids: fields 33001 to 33005, remove buttons 34001 to 34005.
    // AddRoutePoint refuses once either pool is empty, so at most five rows exist at a time.
    m_freeFieldIds.clear();
    m_freeRemoveIds.clear();
    for (int i = 0; i < 5; ++i)
    {
        m_freeFieldIds.push_back(int(kFirstFieldId) + i);
        m_freeRemoveIds.push_back(int(kFirstRemoveId) + i);
    }
    // MakeListLook runs before any row is made, because the rows point their columns at the list
    // look.
    MakeListLook();
    for (size_t i = 0; i < 2; ++i)
        m_routePoints.push_back(MakeRouteRow(*this, i, true));
    // The "Еще" button is created without WS_VISIBLE.
    m_addPointButton.Create("Еще", WS_CHILD, Initial(), this, 34021);
    struct Radio
    {
        CRouteRadio& button;
        const char* text;
        UINT id;
    } radios[] = {{m_publicTransportRadio, "На общественном транспорте", 34025},
                  {m_carRadio, "На личном транспорте", 34026},
                  {m_taxiRadio, "На такси", 34027}};
    for (Radio& r : radios)
    {
        r.button.Create(r.text, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, Initial(), this, r.id);
        r.button.SetFont(&m_smallFont);
    }
    // Car is the checked kind at start, matching the kind stored at the end of this method.
    m_carRadio.SetCheck(1);
    // The links carry names that OnRouteLink compares against to clear the points or add one.
    m_newSearchLink.Create("новый поиск", WS_CHILD | SS_NOTIFY, Initial(), this, 0xFFFF);
    m_newSearchLink.SetLinkName("clear_route_points");
    m_addPointLink.Create("добавить еще точку", WS_CHILD | SS_NOTIFY, Initial(), this, 0xFFFF);
    m_addPointLink.SetLinkName("add_route_point");
    for (CRouteLink* l : {&m_newSearchLink, &m_addPointLink})
        l->SetFont(&m_smallFont);
    m_findRouteButton.Create("Найти", WS_CHILD | WS_VISIBLE, Initial(), this, 34023);
    m_findRouteButton.SetFont(&m_smallFont);
    // The cost ids, prompts and edits are listed in CostInput order, the same order
    // RoutePanelBridge::CostInputText indexes by.
    const UINT costIds[5] = {36034, 36035, 36036, 36037, 36038};
    const char* prompts[5] = {"Стоимость вызова", "км включено", "Цена за км", "Цена за 1 литр",
                              "Расход на 100 км"};
    CEdit* costs[5] = {&m_callChargeEdit, &m_kmIncludedEdit, &m_pricePerKmEdit, &m_fuelPriceEdit,
                       &m_consumptionEdit};
    for (int i = 0; i < 5; ++i)
    {
        costs[i]->CreateEx(0, "", WS_CHILD | WS_BORDER, Initial(), this, costIds[i]);
        costs[i]->SetFont(&m_smallFont);
        // The entry draws in the search band's face, in which its whole prompt fits.
        if (wxWindow* entry = costs[i]->GetNative(); entry && m_bandFont.Wx())
            entry->SetFont(*m_bandFont.Wx());
        SetPrompt(*costs[i], prompts[i]);
        // The prompt goes once the input holds a price: the caption stays.
        m_costCaptions[i].Create(prompts[i], WS_CHILD, Initial(), this, 0xFFFF);
        m_costCaptions[i].SetFont(&m_smallFont);
    }
    // This closes the Tab cycle over the two starting rows.
    LinkRoutePointFields();
    m_routeKind = RouteKindCar;
    m_routes.m_routeKind = RouteKindCar;
}

bool CChildView::AddRoutePoint()
{
    // The refusal returns false; OnAddRoutePoint ignores the result.
    if (m_freeFieldIds.empty() || m_freeRemoveIds.empty() || m_routePoints.size() >= kMaxRoutePoints)
        return false;
    // The new row's index is the current count, so badge numbering carries on from the last row.
    RoutePointRow* row = MakeRouteRow(*this, m_routePoints.size(), false);
    m_routePoints.push_back(row);
    // While the planner is busy, the new field gets no focus and no row-change event is sent.
    if (!m_routes.Busy())
        row->field.FocusText();
    LinkRoutePointFields();
    // With three or more rows, any row may be removed.
    for (RoutePointRow* r : m_routePoints)
        r->removeButton.EnableWindow(TRUE);
    // At the limit both ways of adding a point are disabled; RemoveRoutePoint enables them again.
    if (m_routePoints.size() >= kMaxRoutePoints)
    {
        m_addPointButton.EnableWindow(FALSE);
        m_addPointLink.EnableWindow(FALSE);
        m_addPointLink.Invalidate();
    }
    LayoutPanels();
    if (!m_routes.Busy())
        m_routes.SendAfterRowChange();
    return true;
}

void CChildView::DestroyRouteRow(RoutePointRow* row)
{
    // The ids go back to the pools before the windows are destroyed, since GetDlgCtrlID needs live
    // windows.
    m_freeRemoveIds.push_back(int(row->removeButton.GetDlgCtrlID()));
    m_freeFieldIds.push_back(int(row->field.GetDlgCtrlID()));
    row->icon.DestroyWindow();
    row->removeButton.DestroyWindow();
    row->field.DestroyWindow();
    delete row;
}

void CChildView::RemoveRoutePoint(UINT id)
{
    // The row is found by its remove button's id. If no row matches, nothing is erased, but the
    // linking, renumbering and layout below still run.
    for (auto it = m_routePoints.begin(); it != m_routePoints.end(); ++it)
        if ((*it)->removeButton.GetSafeHwnd() && UINT((*it)->removeButton.GetDlgCtrlID()) == id)
        {
            DestroyRouteRow(*it);
            m_routePoints.erase(it);
            break;
        }
    LinkRoutePointFields();
    m_addPointButton.EnableWindow(TRUE);
    m_addPointLink.EnableWindow(TRUE);
    m_addPointLink.Invalidate();
    // Back at two rows, removal is disabled for both.
    if (m_routePoints.size() == 2)
        for (RoutePointRow* r : m_routePoints)
            r->removeButton.EnableWindow(FALSE);
    // Renumbering keeps the badges consecutive. E.g. after removing the middle of three rows, the
    // former third row shows 35002.
    RenumberRoutePoints();
    LayoutPanels();
    m_routes.SendAfterRowChange();
}

void CChildView::RenumberRoutePoints()
{
    for (size_t i = 0; i < m_routePoints.size(); ++i)
        m_routePoints[i]->icon.SetResource(kFirstBadge + UINT(i));
}

// Tab and Shift+Tab cycle through the route fields, the last one leading
// back to the first.
void CChildView::LinkRoutePointFields()
{
    // Indices wrap around. With n = 3, row 2's next field is row 0 and row 0's previous field is
    // row 2.
    const size_t n = m_routePoints.size();
    for (size_t i = 0; i < n; ++i)
    {
        m_routePoints[i]->field.SetNextField(&m_routePoints[(i + 1) % n]->field);
        m_routePoints[i]->field.SetPrevField(&m_routePoints[(i + n - 1) % n]->field);
    }
}

void CChildView::ClearRoutePoints()
{
    // Rows are dropped from the end, so the first two rows and their windows stay.
    while (m_routePoints.size() > 2)
    {
        DestroyRouteRow(m_routePoints.back());
        m_routePoints.pop_back();
    }
    // The add link is enabled again only while tool 3, set by the road kinds, is active.
    m_addPointLink.EnableWindow(m_mapView.m_tool == 3 ? TRUE : FALSE);
    m_addPointLink.Invalidate();
    for (RoutePointRow* r : m_routePoints)
    {
        // Resetting the prompt and clearing the taken row happen inside one update bracket.
        r->BeginUpdate();
        r->field.ShowPrompt();
        // With its taken row cleared, the row counts as untaken again, so OnFindRoute treats any
        // text typed into it afresh.
        r->TakenRow().clear();
        r->EndUpdate();
        r->removeButton.EnableWindow(FALSE);
    }
    LinkRoutePointFields();
    RenumberRoutePoints();
    LayoutPanels();
    m_routes.SendCleared();
}

// --- route kinds and sub-panels ---------------------------------------------

void CChildView::SendRoutePoints(bool force)
{
    m_routes.SendRoutePoints(force);
}

void CChildView::SetRouteStart(std::string text, std::string id)
{
    m_routes.SetRouteStart(text, id);
}

void CChildView::SetRouteEnd(std::string text, std::string id)
{
    m_routes.SetRouteEnd(text, id);
}

void CChildView::SetFlagFirstPoint(bool flag)
{
    // The flag is kept in the planner and also passed to the engine.
    m_routes.m_firstPointFlag = flag;
    m_routeEngine.SetFlagFirstPoint(flag);
}

void CChildView::EngineEventRouteChanged(std::string text)
{
    m_routes.OnPathChanged(text);
}

void CChildView::EngineEventPublicRouteChanged(std::string text)
{
    m_routes.OnPathMTChanged(text);
}

int CChildView::ChosenRouteTool()
{
    // Returns 4 when the public-transport radio is checked and 3 otherwise, the tools
    // OnRouteKindPublic and ChooseRoadKind set.
    return m_publicTransportRadio.GetCheck() ? 4 : 3;
}

void CChildView::ShowRouteSearchPanel()
{
    // The sub-panel index is set to 1 before the panel mode switches, and the cached route page is
    // then reloaded.
    CheckModeButton(PanelTransport);
    m_transportSubPanel = 1;
    SwitchPanelMode(PanelTransport);
    ToggleInfoPanel(true);
    m_routeSearchCaption.SetDrawTopLine(FALSE);
    HidePanelControls();
    LayoutPanels();
    if (m_routeHtml.GetSafeHwnd())
        m_routeHtml.LoadFromString(m_transportPages[1]);
}

LRESULT CChildView::OnAddRoutePoint(WPARAM, LPARAM)
{
    AddRoutePoint();
    return 0;
}

LRESULT CChildView::OnRemoveRoutePoint(WPARAM wp, LPARAM)
{
    // The low word of WPARAM carries the id of the remove button that was pressed.
    RemoveRoutePoint(LOWORD(wp));
    return 0;
}

LRESULT CChildView::OnRouteKindPublic(WPARAM, LPARAM)
{
    m_publicTransportRadio.SetCheck(1);
    m_carRadio.SetCheck(0);
    m_taxiRadio.SetCheck(0);
    m_routeKind = RouteKindPublic;
    m_routes.m_routeKind = RouteKindPublic;
    m_mapView.m_tool = 4;
    // Rows beyond the first two are destroyed from the back.
    if (m_routePoints.size() > 2)
    {
        // The first two rows keep their points: the former first intermediate
        // point becomes the end.
        while (m_routePoints.size() > 2)
        {
            DestroyRouteRow(m_routePoints.back());
            m_routePoints.pop_back();
        }
        LinkRoutePointFields();
        LayoutPanels();
    }
    // In this kind exactly two rows remain, and points can be neither removed nor added.
    for (RoutePointRow* r : m_routePoints)
        r->removeButton.EnableWindow(FALSE);
    m_addPointLink.EnableWindow(FALSE);
    m_addPointLink.Invalidate();
    m_mapView.SetTool(4);
    LayoutPanels();
    // Passing true sends the points even though the rows themselves may not have changed.
    m_routes.SendRoutePoints(true);
    return 0;
}

LRESULT CChildView::OnRouteKindCar(WPARAM, LPARAM)
{
    ChooseRoadKind(*this, RouteKindCar);
    return 0;
}

LRESULT CChildView::OnRouteKindTaxi(WPARAM, LPARAM)
{
    ChooseRoadKind(*this, RouteKindTaxi);
    return 0;
}

LRESULT CChildView::OnShowTransportLookup(WPARAM, LPARAM)
{
    // Does nothing when the lookup is already shown or there is no transport data.
    if (m_transportSubPanel == 0 || !m_bHasTransport)
        return 0;
    m_transportSubPanel = 0;
    HidePanelControls();
    m_routeSearchCaption.SetDrawTopLine(TRUE);
    LayoutPanels();
    // Loads the page ShowSidePanelHtml cached for slot 0.
    m_routeHtml.LoadFromString(m_transportPages[0]);
    m_mapView.m_tool = 0;
    m_mapView.SetTool(0);
    m_mapView.PressToolbarButton(3);
    return 0;
}

LRESULT CChildView::OnShowRouteSearch(WPARAM, LPARAM)
{
    if (m_transportSubPanel == 1)
        return 0;
    m_transportSubPanel = 1;
    HidePanelControls();
    m_routeSearchCaption.SetDrawTopLine(FALSE);
    LayoutPanels();
    m_routeHtml.LoadFromString(m_transportPages[1]);
    // The tool follows the checked radio: 4 for public transport, 3 for the car and taxi kinds.
    const int tool = ChosenRouteTool();
    m_mapView.m_tool = tool;
    m_mapView.SetTool(tool);
    m_mapView.PressToolbarButton(3);
    return 0;
}

// "Найти": typed texts that were not taken from the lists become points
// first, each handed over as it is taken (the route tools take one changed
// point at a time); what cannot be found, or a route without both ends, is
// said.
LRESULT CChildView::OnFindRoute(WPARAM, LPARAM)
{
    std::vector<std::string> missing;
    for (RoutePointRow* r : m_routePoints)
    {
        r->field.HideList(true);
        const std::string text = r->GetText();
        // A row counts as missing only when nothing was taken from its list, it holds text, and
        // TakeTypedText fails.
        if (r->TakenRow().empty() && !text.empty() && !r->field.Field().TakeTypedText())
            missing.push_back(text);
    }
    // The points are sent after every typed text has had its chance to be taken.
    m_routes.SendRoutePoints(true);
    // An empty message means there is nothing to tell the user.
    const std::string message = RoutePointsMessage(missing, m_routes.GetRoutePointTexts());
    if (!message.empty())
        MessageBox(m_hWnd, message.c_str(), kProgramName, MB_OK | MB_ICONINFORMATION);
    return 0;
}

LRESULT CChildView::OnRouteFieldChanged(WPARAM, LPARAM)
{
    m_routes.OnFieldChanged();
    return 0;
}

LRESULT CChildView::OnRouteLink(WPARAM wp, LPARAM)
{
    // WPARAM carries a pointer to the link name. A null pointer and any other name are ignored.
    const auto* name = reinterpret_cast<const std::string*>(wp);
    if (!name)
        return 0;
    if (*name == "add_route_point")
        AddRoutePoint();
    else if (*name == "clear_route_points")
        ClearRoutePoints();
    return 0;
}
