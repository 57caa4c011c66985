// The main view's part of the shell's windows: the about command, the start
// dialog, the firm card window with the info panel's cards, and the note dialog.
#include "app/AboutDlg.h"
#include "app/FirmCardDlg.h"
#include "app/FirmInfoDlg.h"
#include "app/StartDlg.h"
#include "view/ChildView.h"

// ID of the command that opens the about window.
constexpr UINT ID_ABOUT = 32909;

// The empty entry at the end marks the end of the map.
const ui::MessageEntry<CChildView> CChildView::kShellMap[] = {ui::OnCommand(ID_ABOUT, &CChildView::OnAbout),
                                                              {}};

LRESULT CChildView::OnAbout(WPARAM, LPARAM)
{
    // The dialog lives on the stack, so the pointer to m_templates only needs to stay valid while
    // DoModal runs.
    CAboutDlg dlg;
    dlg.m_pTemplates = &m_templates;
    dlg.m_pView = this;
    dlg.DoModal();
    return 0;
}

// Preselects the active dataset. Returns the chosen index on OK and -1 on any other result.
int CChildView::RunStartDialog(const std::string& dataDate)
{
    CStartDlg dlg(nullptr);
    dlg.m_pView = this;
    dlg.m_dataDate = dataDate;
    dlg.m_selectedIndex = m_activeDataset;
    return dlg.DoModal() == IDOK ? dlg.m_selectedIndex : -1;
}

void CChildView::CreateFirmCardWindow()
{
    // The window is stored only when CreateWindowFor succeeds. The shared pointer owns it, and
    // m_pFirmCardDlg is a non-owning copy.
    auto window = std::make_shared<CFirmCardDlg>(this);
    window->onPageEvent = [this](dom::ElementPtr source, const std::u16string& type, int& removed,
                                 bool& redraw, std::function<void(int, bool)> later)
    {
        PageEventScope scope(*this);
        m_infoPanelSink.OnInfoPanelEvent(source, type, "extern", removed, redraw, std::move(later));
    };
    window->onPrint = [this] { PrintFirmCardWindow(); };
    window->onAddToFavorites = [this](const std::set<int>& firmIds) { AddFirmsToFavoritesMenu(firmIds); };
    window->onHideTooltip = [this]
    {
        if (m_toolTip.GetSafeHwnd())
            m_toolTip.Pop();
    };
    if (!window->CreateWindowFor(this))
        return;
    m_firmCardWindow = window;
    m_pFirmCardDlg = window.get();
}

// Returns true even when no card window exists. The first card builds a fresh page, and each later
// card is inserted into the page already shown.
bool CChildView::ShowFirmCardDialog(int firmId)
{
    if (!m_firmCardWindow)
        return true;
    const std::string& current = m_firmCardWindow->CurrentPage();
    const std::string page =
        current.empty() ? BuildExternFirmPage(firmId) : InsertExternFirmCard(current, firmId);
    m_firmCardWindow->ShowWindow(SW_SHOW);
    m_firmCardWindow->AddFirmPage(firmId, page);
    return true;
}

void CChildView::ResetFirmCardWindow()
{
    if (!m_firmCardWindow)
        return;
    m_firmCardWindow->ClearList();
    m_firmCardWindow->ShowWindow(SW_HIDE);
}

// The caller's note changes only when the dialog returns OK.
bool CChildView::EditFirmNote(std::string& note, POINT screen)
{
    CFirmInfoDlg dlg;
    dlg.m_note = note;
    dlg.m_x = int(screen.x);
    dlg.m_y = int(screen.y);
    if (dlg.DoModal() != IDOK)
        return false;
    note = dlg.m_note;
    return true;
}

dom::DocumentPtr CChildView::FirmCardWindowDocument()
{
    // Null when no card window has been created.
    return m_firmCardWindow ? m_firmCardWindow->Document() : nullptr;
}
