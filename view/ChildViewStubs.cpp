// Minimal bodies of view members that later subsystems own. When a subsystem
// implements one of these, it deletes the body here and defines the member in
// its own folder.
#include "view/ChildView.h"

#include "core/Helpers.h"

namespace
{
RECT Initial()
{
    return ui::MakeRect(0, 0, 50, 12);
}
} // namespace

// ---------------------------------------------------------------------------
// Pages and info panel
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kPagesMap[] = {{}};

void CChildView::LoadInfoPanelTemplates() {}

void CChildView::ShowInfoPanelPage(std::string page, int count, bool, bool remember, bool, bool renewMarkers)
{
    if (remember && m_panelMode >= 0 && m_panelMode <= 4)
    {
        m_modePages[size_t(m_panelMode)] = page;
        m_modeCounts[size_t(m_panelMode)] = count;
        m_modeCaptions[size_t(m_panelMode)] = m_modeCaptionPrefixes[size_t(m_panelMode)] + std::to_string(count);
        if (m_panelCaption.GetSafeHwnd())
            m_panelCaption.SetCaption(m_modeCaptions[size_t(m_panelMode)]);
    }
    m_infoPanel.LoadFromString(page);
    if (renewMarkers)
        ShowObjectMarkers(page);
}

std::string CChildView::BuildFirmListPage(std::vector<FirmCard>& firms, int)
{
    std::string page = "<html><head><script>var top_banners = false;</script></head>"
                       "<body style=\"font-family:Tahoma,sans-serif;font-size:13px;margin:0\">";
    for (const FirmCard& f : firms)
        page += "<div style=\"padding:8px 12px;border-bottom:1px solid #e6e0dc\">" + f.name + "</div>";
    return page + "</body></html>";
}

std::string CChildView::BuildPaginator(const std::string& page, int, std::string& paginator)
{
    paginator.clear();
    return page;
}

void CChildView::ClearPageHistory()
{
    if (m_panelCaption.GetSafeHwnd())
    {
        m_panelCaption.DisableFirstButton();
        m_panelCaption.DisableSecondButton();
    }
}

void CChildView::DecrementModeItemCount() {}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kSearchMap[] = {{}};

void CChildView::CreateSearchBar()
{
    for (CEdit* e : {&m_whatEdit, &m_whereEdit})
    {
        e->CreateEx(0, "", WS_CHILD | WS_VISIBLE | WS_BORDER, Initial(), this, e == &m_whatEdit ? 32900 : 32901);
        e->SetFont(&m_smallFont);
    }
}

void CChildView::CreateSideSearchFields()
{
    m_networkAddressEdit.CreateEx(0, "", WS_CHILD | WS_BORDER, Initial(), this, 1012);
    m_transportEdit.CreateEx(0, "", WS_CHILD | WS_BORDER, Initial(), this, 36033);
    m_networkAddressEdit.SetFont(&m_smallFont);
    m_transportEdit.SetFont(&m_smallFont);
}

void CChildView::ClearSearchFields()
{
    for (CEdit* e : {&m_whatEdit, &m_whereEdit})
        if (e->GetSafeHwnd())
            e->SetWindowText("");
}

void CChildView::ClearSideSearchFields()
{
    for (CEdit* e : {&m_networkAddressEdit, &m_transportEdit})
        if (e->GetSafeHwnd())
            e->SetWindowText("");
}

void CChildView::HideAllSuggestionLists() {}

void CChildView::ShowRadiusLabel(bool) {}

LRESULT CChildView::RouteMouseWheel(WPARAM, LPARAM)
{
    return 0;
}

// ---------------------------------------------------------------------------
// Favourites and rubrics
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kFavoritesMap[] = {{}};

void CChildView::ShowRubricsDialog() {}

void CChildView::RefreshRubricsDialog() {}

// ---------------------------------------------------------------------------
// Routes
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kRoutesMap[] = {{}};

void CChildView::CreateRouteControls()
{
    for (int i = 0; i < 2; ++i)
    {
        auto* row = new RoutePointRow;
        row->icon.Create("", WS_CHILD | WS_VISIBLE, Initial(), this, 0xFFFF);
        row->field.CreateEx(0, "", WS_CHILD | WS_BORDER, Initial(), this, UINT(33005 - i));
        row->field.SetFont(&m_smallFont);
        row->removeButton.Create("X", WS_CHILD | WS_VISIBLE | WS_DISABLED, Initial(), this, UINT(34005 - i));
        m_routePoints.push_back(row);
    }
    m_addPointButton.Create("Еще", WS_CHILD, Initial(), this, 34021);
    struct Radio
    {
        CButton& button;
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
    m_carRadio.SetCheck(1);
    m_newSearchLink.Create("новый поиск", WS_CHILD | SS_NOTIFY, Initial(), this, 0xFFFF);
    m_addPointLink.Create("добавить еще точку", WS_CHILD | SS_NOTIFY, Initial(), this, 0xFFFF);
    m_findRouteButton.Create("Найти", WS_CHILD | WS_VISIBLE, Initial(), this, 34023);
    const UINT costIds[5] = {36034, 36035, 36036, 36037, 36038};
    CEdit* costs[5] = {&m_callChargeEdit, &m_kmIncludedEdit, &m_pricePerKmEdit, &m_fuelPriceEdit,
                       &m_consumptionEdit};
    for (int i = 0; i < 5; ++i)
    {
        costs[i]->CreateEx(0, "", WS_CHILD | WS_BORDER, Initial(), this, costIds[i]);
        costs[i]->SetFont(&m_smallFont);
    }
}

void CChildView::ClearRoutePoints() {}

// ---------------------------------------------------------------------------
// Map events and hints
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kMapEventsMap[] = {{}};

void CChildView::ResetHintClient() {}

void CChildView::CreateMapPopups() {}

void CChildView::RepositionMapPopups() {}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kPrintingMap[] = {{}};

void CChildView::ClearPrintLines() {}

// ---------------------------------------------------------------------------
// Community
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kCommunityMap[] = {{}};

void CChildView::CreateReviewPopups() {}

void CChildView::RepositionReviewPopups() {}

// ---------------------------------------------------------------------------
// Updates
// ---------------------------------------------------------------------------
const ui::MessageEntry<CChildView> CChildView::kUpdatesMap[] = {{}};

void CChildView::CreateUpdateReminder() {}

void CChildView::RepositionUpdateReminder() {}

void CChildView::InstallUpdates() {}

void CChildView::ShowUpdateReminder(int) {}

void CChildView::OnUpdateCheckDone() {}
