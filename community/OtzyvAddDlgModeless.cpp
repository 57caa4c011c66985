#include "community/OtzyvAddDlgModeless.h"

#include "community/OtzyvyDlg.h"
#include "core/DBWrapper.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/ui/erase.h"

#include <wx/filedlg.h>

namespace
{
constexpr UINT IDC_HTML = 1048;
}

COtzyvAddDlgModeless::COtzyvAddDlgModeless(CWnd* parent)
    : CDialog(IDD, parent), m_sink([this](dom::IDomEvent* e) { OnDocumentEvent(e); })
{
    if (!ui::FindDialogLayout(IDD))
    {
        DialogLayout l;
        l.size = SIZE{609, 525};
        ui::RegisterDialogLayout(IDD, l);
    }
    // The photo folder is emptied now (by the logic) and when the window goes.
    Logic();
}

COtzyvAddDlgModeless::~COtzyvAddDlgModeless()
{
    m_download.Stop();
    m_logic.reset();
    if (m_sinkCookie)
        m_html.Unadvise(m_sinkCookie);
    if (GetSafeHwnd())
        DestroyWindow();
}

community::AddLogic& COtzyvAddDlgModeless::Logic()
{
    if (!m_logic)
        m_logic = std::make_unique<community::AddLogic>(
            *this, community::ViewClients(m_pView), m_pView ? &m_pView->PageTemplates() : &m_noTemplates,
            community::InfoPanelImagePath(), GetCommonDataDir() + "/Photos");
    else if (m_pView)
        m_logic->SetService(community::ViewClients(m_pView), &m_pView->PageTemplates());
    return *m_logic;
}

BOOL COtzyvAddDlgModeless::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_sinkCookie =
        CreateReviewPopupControls(this, m_pView, m_loading, m_caption, m_font, m_html, IDC_HTML, m_sink);
    return FALSE;
}

LRESULT COtzyvAddDlgModeless::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND)
        return ui::EraseClient(*this, wp, RGB(255, 255, 255));
    if (msg == WM_SHOWWINDOW && !wp)
        m_download.Stop(); // closed or hidden: nobody waits for the picture any more
    if (msg == kDownloadEvent)
    {
        OnDownloadEvent();
        return 0;
    }
    if (msg == kServiceCallDone)
    {
        community::RunEndedCalls(m_calls);
        return 0;
    }
    return CDialog::WindowProc(msg, wp, lp);
}

void COtzyvAddDlgModeless::Show(const std::string& caption, const std::string& page)
{
    m_download.Stop(); // a picture still coming belongs to the page being replaced
    m_captionText = caption;
    m_caption.SetCaption(caption);
    m_html.ShowWindow(SW_SHOW);
    PlacePopupOverView(this, m_pView, m_caption, m_loading, m_html);
    ShowWindow(SW_SHOW);
    m_html.LoadFromString(page);
}

void COtzyvAddDlgModeless::ShowAddReview(int firmId)
{
    std::vector<CIdText> offices;
    if (CDBWrapper* db = m_pView ? m_pView->GetDatabase() : nullptr)
        db->GetOfficeAddressList(firmId, true, offices);
    else
        offices.push_back(CIdText{0, "Ко всей организации"});
    const std::string page = Logic().StartReview(firmId, std::move(offices));
    Show("Добавить отзыв", page);
}

void COtzyvAddDlgModeless::ShowAddPhoto(int firmId)
{
    const std::string page = Logic().StartPhoto(firmId);
    Show("Добавить фото", page);
}

void COtzyvAddDlgModeless::OnDocumentEvent(dom::IDomEvent* event)
{
    if (!m_logic)
        return;
    dom::DocumentPtr doc = community::PageDocument(m_html);
    m_logic->OnDocumentEvent(event, doc.Get());
}

void COtzyvAddDlgModeless::CloseWindow()
{
    EndDialog(IDCANCEL);
    ShowWindow(SW_HIDE);
}

std::string COtzyvAddDlgModeless::ChooseImageFile()
{
    wxFileDialog dialog(
        GetNative(), wxEmptyString, wxEmptyString, wxEmptyString,
        wxString::FromUTF8(cp1251::ToUtf8(
            "Изображения (*.jpg;*.jpeg;*.gif;*.png)|*.jpg;*.JPG;*.jpeg;*.JPEG;*.gif;*.GIF;*.png;*.PNG")),
        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return std::string();
    return std::string(dialog.GetPath().utf8_str()); // a path, kept as the bytes it is
}

void COtzyvAddDlgModeless::RedrawPage()
{
    m_html.UpdateWindow();
}

void COtzyvAddDlgModeless::Message(const std::string& text, const std::string& caption, bool error)
{
    community::ShowMessage(this, text, caption, error);
}

bool COtzyvAddDlgModeless::EnsureSiteUser()
{
    return community::EnsureViewSiteUser(m_pView);
}

const CSiteUserInfo& COtzyvAddDlgModeless::SiteUser()
{
    return community::ViewSiteUser(m_pView);
}

void COtzyvAddDlgModeless::StartDownload(const std::string& url)
{
    // The worker reaches the window by its handle only: a window gone by then drops the message.
    const HWND window = GetSafeHwnd();
    m_download.Start(url, m_downloadLimits, [window] { ::PostMessage(window, kDownloadEvent, 0, 0); });
}

void COtzyvAddDlgModeless::StartServiceCall(community::PageCall call)
{
    if (m_calls.Running() > 0)
        return; // one sending at a time
    community::StartWindowCall(m_calls, std::move(call), m_html, GetSafeHwnd(), kServiceCallDone);
}

void COtzyvAddDlgModeless::ShowSending(bool sending)
{
    m_caption.SetCaption(sending ? m_captionText + " - отправка..." : m_captionText);
}

void COtzyvAddDlgModeless::OnDownloadEvent()
{
    // Page calls wait for the web view by running the loop, where the
    // worker's next notice arrives. Shown from there, the download's end
    // would be overwritten by the progress it interrupted: the running
    // display does it instead, going round until no notice came meanwhile.
    if (m_showingDownload)
    {
        m_downloadChanged = true;
        return;
    }
    m_showingDownload = true;
    do
    {
        m_downloadChanged = false;
        if (!m_logic)
            break;
        dom::DocumentPtr doc = community::PageDocument(m_html);
        std::string body;
        inet::Error error = inet::Error::None;
        if (m_download.Take(body, error))
            m_logic->RemotePhotoArrived(doc.Get(), body, error);
        else if (m_download.Running())
        {
            const CDownloadWorker::Progress p = m_download.GetProgress();
            m_logic->ShowDownloadProgress(doc.Get(), p.received, p.length);
        }
    } while (m_downloadChanged);
    m_showingDownload = false;
}
