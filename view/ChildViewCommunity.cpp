// The main view's part in the community windows: the review pop-ups, the
// site user's login and log-out, and the user's page on the site.
#include "view/ChildView.h"

#include "community/HtmlFormDlg.h"
#include "community/OtzyvAddDlgModeless.h"
#include "community/OtzyvyDlg.h"
#include "core/Helpers.h"
#include "infopanel/TemplateStore.h"
#include "platform/base/process.h"
#include "platform/ui/msgmap.h"
#include "webapi/ApiClient.h"

// Commands 32920, 32922 and 32923 go to the site-user handlers; the empty entry ends the table.
const ui::MessageEntry<CChildView> CChildView::kCommunityMap[] = {
    ui::OnCommand(32920, &CChildView::OnSiteUserLogin),
    ui::OnCommand(32922, &CChildView::OnSiteUserCabinet),
    ui::OnCommand(32923, &CChildView::OnSiteUserLogout),
    {}};

void CChildView::CreateReviewPopups()
{
    // The pages come from the view's templates; read them when nobody has yet.
    if (m_templates.empty())
        infopanel::LoadTemplates(GetExeDir() + "/InfoPanelTemplates", m_templates);
    // Each dialog is created once; the shared owner and the raw pointer beside it are set
    // together, so both stay valid for the same time.
    if (!m_reviewsDlg)
    {
        m_reviewsDlg = std::make_shared<COtzyvyDlg>(this);
        m_reviewsDlg->m_pView = this;
        m_reviewsDlg->Create(COtzyvyDlg::IDD, this);
        // The pop-ups start hidden; the Show methods below fill and show them later.
        m_reviewsDlg->ShowWindow(SW_HIDE);
        m_pReviewsDlg = m_reviewsDlg.get();
    }
    if (!m_addReviewDlg)
    {
        m_addReviewDlg = std::make_shared<COtzyvAddDlgModeless>(this);
        m_addReviewDlg->m_pView = this;
        m_addReviewDlg->Create(COtzyvAddDlgModeless::IDD, this);
        m_addReviewDlg->ShowWindow(SW_HIDE);
        m_pAddReviewDlg = m_addReviewDlg.get();
    }
}

void CChildView::RepositionReviewPopups()
{
    // Each pop-up is placed again over the view with its own caption, loading indicator and page.
    if (m_reviewsDlg)
        PlacePopupOverView(m_reviewsDlg.get(), this, m_reviewsDlg->m_caption, m_reviewsDlg->m_loading,
                           m_reviewsDlg->m_html);
    if (m_addReviewDlg)
        PlacePopupOverView(m_addReviewDlg.get(), this, m_addReviewDlg->m_caption, m_addReviewDlg->m_loading,
                           m_addReviewDlg->m_html);
}

void CChildView::ShowFirmReviews(int32_t firmId)
{
    // Before CreateReviewPopups has run, these requests do nothing.
    if (m_reviewsDlg)
        m_reviewsDlg->ShowReviews(firmId);
}

void CChildView::ShowFirmPhotos(int32_t firmId)
{
    if (m_reviewsDlg)
        m_reviewsDlg->ShowPhotos(firmId);
}

void CChildView::HideReviewsDialog()
{
    // Hiding needs a created window; a dialog object whose Create failed is skipped.
    if (m_reviewsDlg && m_reviewsDlg->GetSafeHwnd())
        m_reviewsDlg->ShowWindow(SW_HIDE);
}

void CChildView::ShowAddReview(int32_t firmId)
{
    if (m_addReviewDlg)
        m_addReviewDlg->ShowAddReview(firmId);
}

void CChildView::ShowAddPhoto(int32_t firmId)
{
    if (m_addReviewDlg)
        m_addReviewDlg->ShowAddPhoto(firmId);
}

void CChildView::HideAddReviewDialog()
{
    if (m_addReviewDlg && m_addReviewDlg->GetSafeHwnd())
        m_addReviewDlg->ShowWindow(SW_HIDE);
}

void CChildView::ShowSiteUserDialog()
{
    // A logged-in user gets no login dialog.
    if (m_siteUser.m_loggedIn)
        return;
    CSiteUserDlg dlg(nullptr);
    dlg.m_pView = this;
    dlg.m_pTemplates = &m_templates;
    // OK takes the user from the dialog; any other result clears the view's user, and the dialog's
    // copy is cleared either way.
    if (dlg.DoModal() == IDOK)
        m_siteUser = dlg.m_siteUser;
    else
        m_siteUser.Reset();
    dlg.m_siteUser.Reset();
    UpdateSiteUserDisplay();
}

void CChildView::UpdateSiteUserDisplay()
{
    // The flag is mirrored into the field the search bar layout reads, then the bar is laid out
    // again and redrawn.
    m_siteUserLoggedIn = m_siteUser.m_loggedIn;
    RelayoutSearchBar();
    RedrawWindow();
}

void CChildView::ShowSmsDialog(int32_t firmId)
{
    // The dialog is modal, so this returns only after it closes.
    CSmsDlg dlg(nullptr);
    dlg.m_pView = this;
    dlg.m_firmId = firmId;
    dlg.DoModal();
}

void CChildView::ShowErrorDialog(int32_t firmId)
{
    CSendErrorDlg dlg(nullptr);
    dlg.m_pView = this;
    dlg.m_firmId = firmId;
    dlg.DoModal();
}

LRESULT CChildView::OnSiteUserLogin(WPARAM, LPARAM)
{
    ShowSiteUserDialog();
    return 0;
}

LRESULT CChildView::OnSiteUserLogout(WPARAM, LPARAM)
{
    // Log-out is local: the user is cleared and the display refreshed, with no request sent.
    m_siteUser.Reset();
    UpdateSiteUserDisplay();
    return 0;
}

LRESULT CChildView::OnSiteUserCabinet(WPARAM, LPARAM)
{
    // The cabinet address depends on the city, the data set and the user id, and is opened with
    // the shell.
    const CApiClient client(m_cityId, m_datasetName);
    shell::ShellOpen(client.GetCabinetUrl(m_siteUser.m_id));
    return 0;
}
