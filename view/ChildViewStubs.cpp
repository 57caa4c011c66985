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
// Search
// ---------------------------------------------------------------------------
// (defined in view/ChildViewSearch.cpp, view/ChildViewCommands.cpp)

// ---------------------------------------------------------------------------
// Favourites and rubrics
// ---------------------------------------------------------------------------
// (defined in view/ChildViewFavorites.cpp)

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

void CChildView::CloseMapHints() {}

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
