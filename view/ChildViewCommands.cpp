// Commands of the search band that the view handles itself, the mouse wheel,
// and the messages other windows and workers send to the view.
#include "view/ChildView.h"
#include "view/ListPages.h"

#include "core/Helpers.h"
#include "infopanel/PageComposer.h"
#include "platform/dom/dom.h"
#include "webapi/ApiSettings.h"
#include "platform/base/process.h"
#include "view/HelpViewer.h"
#include "view/FirmRatingBlock.h"
#include "controls/MainFrameSettings.h"
#include "view/ViewHost.h"

namespace
{
// A page of the maker's web site (the "WebSiteUrl" setting, ending in "/").
void OpenSitePage(const std::string& path)
{
    // The base address comes from the loaded API settings; a slash is added only when the base is
    // non-empty and lacks one, so "business/" is always joined after a separator, while an empty
    // base leaves the path to be opened as given.
    std::string site = LoadApiSettings().siteBaseUrl;
    if (!site.empty() && site.back() != '/')
        site += '/';
    shell::ShellOpen(site + path);
}

bool PointIn(const RECT& rc, POINT pt)
{
    // All four edges count as inside, so a point exactly on the right or bottom edge of a window
    // rectangle still matches, unlike PtInRect.
    return pt.x >= rc.left && pt.x <= rc.right && pt.y >= rc.top && pt.y <= rc.bottom;
}

} // namespace

LRESULT CChildView::OnHelp(WPARAM, LPARAM)
{
    // The watch timer starts only when the help file was opened, so the ended viewer can be reaped
    // later by OnViewerWatch.
    if (m_helpViewer.Open(m_dataDir + "/tarvix2help.chm"))
        WatchViewers();
    return 0;
}

void CChildView::WatchViewers()
{
    // SetTimer needs a live window, so before the view is created or after it is destroyed no
    // watch starts.
    if (GetSafeHwnd())
        SetTimer(kViewerWatchTimer, kViewerWatchMs);
}

// Reaps the help and article viewers that have ended, so that none waits as a
// zombie; the watch stops when none runs.
LRESULT CChildView::OnViewerWatch(WPARAM, LPARAM)
{
    bool running = m_helpViewer.IsRunning();
    // erase returns the next element, so the iterator is advanced by hand only on the running
    // branch.
    for (auto it = m_db.m_articleViewers.begin(); it != m_db.m_articleViewers.end();)
    {
        if (it->second && it->second->IsRunning())
        {
            running = true;
            ++it;
            continue;
        }
        if (it->second)
            it->second->Wait(0);
        it = m_db.m_articleViewers.erase(it);
    }
    // The help viewer counts too, so the timer keeps running while either kind of viewer is alive.
    if (!running)
        KillTimer(kViewerWatchTimer);
    return 0;
}

LRESULT CChildView::OnBusinessPage(WPARAM, LPARAM)
{
    OpenSitePage("business/");
    return 0;
}

LRESULT CChildView::OnAddFirmPage(WPARAM, LPARAM)
{
    OpenSitePage("addfirm/");
    return 0;
}

LRESULT CChildView::OnAdvertisingPage(WPARAM, LPARAM)
{
    OpenSitePage("adv/");
    return 0;
}

LRESULT CChildView::RouteMouseWheel(WPARAM wp, LPARAM lp)
{
    // While print preview is shown, the wheel is reported as handled and nothing is scrolled.
    if (m_pHost && m_pHost->PrintPreviewActive())
        return TRUE;
    // WM_MOUSEWHEEL carries screen coordinates; the casts to short keep negative values on
    // monitors left of or above the primary one.
    const POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    RECT rc;
    auto over = [&](CWnd* w)
    {
        if (!w || !w->GetSafeHwnd() || !w->IsWindowVisible())
            return false;
        w->GetWindowRect(&rc);
        return PointIn(rc, pt);
    };
    // Over a visible firm card or rubrics dialog, nothing is scrolled here and FALSE is returned.
    if (over(m_pFirmCardDlg) || over(m_pHost ? m_pHost->RubricsDialog() : nullptr))
        return FALSE;
    if (m_mapView.GetSafeHwnd())
    {
        m_mapView.GetWindowRect(&rc);
        if (PointIn(rc, pt))
            return m_mapView.SendMessage(WM_MOUSEWHEEL, wp, lp);
    }
    if (!m_infoPanel.GetSafeHwnd())
        return FALSE;
    m_infoPanel.GetWindowRect(&rc);
    if (!PointIn(rc, pt))
        return FALSE;
    // The signed wheel delta is positive when the wheel turns away from the user; one such notch
    // of 120 gives scrollBy(0, -120), scrolling the page up 120 pixels.
    const short delta = static_cast<short>(HIWORD(wp));
    if (com::ComPtr<IDispatch> doc = m_infoPanel.get_Document())
        if (dom::DocumentPtr d = dom::AsDocument(doc.Get()))
            d->scrollBy(0, -delta);
    // FALSE is returned even after the page was scrolled.
    return FALSE;
}

LRESULT CChildView::OnShowHintPage(WPARAM, LPARAM)
{
    SwitchPanelMode(PanelSearch);
    ToggleInfoPanel(true);
    // The marker comment is inserted after "<html>" in the stored hint page itself, and the page
    // is then shown from a spare copy.
    ReplaceAll(m_hintPage, "<html>", "<html>\r\n<!--NOT_RENEW_MAP_MARKERS-->\r\n");
    ShowInfoPanelPage(CopyIntoSparePage(m_hintPage), m_hintPageCount, true, true, false, false);
    return 0;
}

std::string CChildView::BuildFirmRatingBlock(int firmId, int rating, int reviews, int photos)
{
    auto text = [this](const char* name)
    {
        // A missing template yields an empty string instead of failing.
        const auto it = m_templates.find(name);
        return it == m_templates.end() ? std::string() : it->second;
    };
    return view::BuildFirmRatingBlock(firmId, rating, reviews, photos, text("ip_otzyvy"),
                                      text("ip_otzyvy_otzyvy"), text("ip_otzyvy_photo"));
}

LRESULT CChildView::OnSettingsCommand(WPARAM, LPARAM)
{
    if (m_pHost)
        m_pHost->ShowSettingsDialog();
    return 0;
}

LRESULT CChildView::OnBannerClick(WPARAM, LPARAM)
{
    const int firmId = m_bannerPicture.m_firmId;
    const int articleId = m_bannerPicture.m_articleId;
    int count = 0;
    // The composer reads the view's templates and database; FirmByIdPage fills count with the
    // number of entries on the page.
    infopanel::PageComposer pages(m_templates, &m_db, m_dataDir);
    SetUpListComposer(*this, pages);
    infopanel::PagedText page = pages.FirmByIdPage(firmId, &count, std::string());
    SwitchPanelMode(PanelSearch);
    ToggleInfoPanel(true);
    ShowInfoPanelPage(std::move(page), count, true, true, false, true);
    // An article id of -1 means the banner names only a firm.
    if (articleId != -1)
        OpenFirmArticle(firmId, articleId);
    return 0;
}
