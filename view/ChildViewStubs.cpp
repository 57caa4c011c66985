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
        m_modeCaptions[size_t(m_panelMode)] =
            m_modeCaptionPrefixes[size_t(m_panelMode)] + std::to_string(count);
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
        e->CreateEx(0, "", WS_CHILD | WS_VISIBLE | WS_BORDER, Initial(), this,
                    e == &m_whatEdit ? 32900 : 32901);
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
