#include "mapview/MapLoadingDlg.h"
#include "core/ProgramName.h"

#include "mapview/MapView.h"

namespace
{
// 180 x 53 dialog units of an 8-point font.
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = kProgramName;
    l.size.cx = 270;
    l.size.cy = 86;
    DialogLayout::Item label;
    label.kind = DialogLayout::Item::Static;
    label.id = IDC_MAP_LOADING_LABEL;
    label.style = WS_CHILD | WS_VISIBLE | 0x1 | SS_CENTERIMAGE; // centred text
    label.rect = ui::MakeRect(22, 34, 246, 60);
    label.text = "Static";
    l.items.push_back(label);
    ui::RegisterDialogLayout(IDD_MAP_LOADING, l);
    return true;
}();
} // namespace

CMapLoadingDlg::CMapLoadingDlg(CWnd* parent) : CDialog(IDD_MAP_LOADING, parent)
{
    (void)g_layoutRegistered;
}

void CMapLoadingDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_MAP_LOADING_LABEL, m_label);
}

BOOL CMapLoadingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_pMapView)
        m_pMapView->BeginLoadWatch(this);
    // Centred on the map window, whatever the size of the main window.
    RECT rc;
    GetWindowRect(&rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int ow = m_ownerRect.right - m_ownerRect.left, oh = m_ownerRect.bottom - m_ownerRect.top;
    if (ow > 0 && oh > 0)
        MoveWindow(m_ownerRect.left + (ow - w) / 2, m_ownerRect.top + (oh - h) / 2, w, h, TRUE);
    if (!m_datasetError.empty())
    {
        // Nothing will ever report: end as soon as the modal loop runs
        // instead of waiting for ever.
        m_failReason = m_datasetError;
        PostMessage(kNoLoadStarted);
    }
    else if (!m_pMapView || !m_pView || !m_pView->LoadMap(m_datasetId))
    {
        m_failReason = "Набор данных не найден.";
        PostMessage(kNoLoadStarted);
    }
    return TRUE;
}

LRESULT CMapLoadingDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == kNoLoadStarted)
    {
        OnMapLoadFailed(m_failReason);
        return 0;
    }
    // Gone before the load ended (the program was closed): the load's events
    // must not reach it any more.
    if (msg == WM_DESTROY && m_pMapView && !m_loaded && !m_failed)
        m_pMapView->EndLoadWatch();
    return CDialog::WindowProc(msg, wp, lp);
}

void CMapLoadingDlg::OnMapLoading(const std::string& text)
{
    if (m_label.GetSafeHwnd())
        m_label.SetWindowText(text);
}

void CMapLoadingDlg::OnMapLoaded()
{
    if (m_pMapView)
        m_pMapView->EndLoadWatch();
    m_loaded = true;
    OnOK();
}

void CMapLoadingDlg::OnMapLoadFailed(const std::string& reason)
{
    if (m_pMapView)
        m_pMapView->EndLoadWatch();
    m_failed = true;
    m_failReason = reason;
    ShowWindow(SW_HIDE);
    if (!m_quietFailure)
        MapView::ShowLoadFailure(nullptr, reason, m_datasetError.empty());
    EndDialog(IDABORT);
}

std::string CMapLoadingDlg::LabelText() const
{
    return m_label.GetSafeHwnd() ? m_label.GetWindowText() : std::string();
}

void CMapLoadingDlg::OnOK()
{
    if (m_loaded)
        EndDialog(IDOK);
}

// Escape does not close the window: it closes by itself once the map is loaded.
void CMapLoadingDlg::OnCancel() {}
