/*
 * Shows one camera's still picture in a popup. ShowCamera resets the view to a loading state and
 * downloads the picture on a detached thread. That thread puts the bytes into a shared mailbox
 * under a request number and posts WM_CAMERA_DOWNLOADED. OnDownloadDone takes the bytes only for
 * the current request. It decodes them, blends transparency onto white, scales the image to the
 * size CameraShownSize gives and loads a BMP copy into the picture control. Any failure shows a
 * message instead. CenterOnOwner sizes every piece through CameraDialogLayout from the picture
 * size last shown.
 */
#include "mapview/CameraDlg.h"

#include "core/Helpers.h"
#include "mapview/HintPhotos.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/ui/erase.h"
#include "platform/ui/picture.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <cstdlib>
#include <thread>

namespace
{
// The caption is a copy of the message item with its own id, visibility, rect and empty text. The
// message item lacks WS_VISIBLE, so it starts hidden.
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = "";
    l.size = SIZE{372, 333};
    DialogLayout::Item message;
    message.kind = DialogLayout::Item::Static;
    message.id = IDC_CAMERA_MESSAGE;
    message.style = WS_CHILD;
    message.rect = ui::MakeRect(0, 154, 372, 179);
    message.text = "Изображение отсутствует";
    l.items.push_back(message);
    DialogLayout::Item caption = message;
    caption.id = IDC_CAMERA_CAPTION;
    caption.style = WS_CHILD | WS_VISIBLE;
    caption.rect = ui::MakeRect(0, 0, 372, 25);
    caption.text = "";
    l.items.push_back(caption);
    ui::RegisterDialogLayout(IDD_CAMERA, l);
    return true;
}();

std::string TempFile(const char* name)
{
    return paths::CommonDataDir() + "/Temp/" + name;
}

// The close button is always created but shown only for the caption strip, not the message strip.
void SetUpStrip(CQorCameraTab& strip, CFont& font, int align, bool close)
{
    strip.SetFont(&font);
    strip.SetBkMode(1);
    strip.SetGradientBackground(0xEFE9E6, 0xD6CDC7);
    strip.SetBorder(0x68655A, TRUE, 1, 1);
    strip.SetAlign(align);
    strip.CreateCloseButton();
    if (close)
        strip.ShowCloseButton();
    else
        strip.HideCloseButton();
}
} // namespace

CCameraDlg::CCameraDlg(CWnd* parent) : CDialog(IDD_CAMERA, parent)
{
    (void)g_layoutRegistered;
    // The default downloader is capped at kCameraPictureCap bytes.
    m_download = [](const std::string& url) { return DownloadHintUrl(url, kCameraPictureCap); };
}

BOOL CCameraDlg::CreatePopup(CWnd* parent)
{
    return CreateBorderedPopup(parent);
}

void CCameraDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_CAMERA_CAPTION, m_caption);
    DDX_Control(dx, IDC_CAMERA_MESSAGE, m_message);
}

BOOL CCameraDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_font.CreatePointFont(90, "Tahoma");
    SetUpStrip(m_caption, m_font, 12, true);
    SetUpStrip(m_message, m_font, 3, false);

    m_picture.Create(ui::MakeRect(10, 35, 362, 323), this, IDC_CAMERA_PICTURE, WS_CHILD);
    m_picture.m_clickSendsCommand = true;
    m_loading.Create(ui::MakeRect(178, 158, 194, 174), this, IDC_CAMERA_LOADING, WS_CHILD);
    m_loading.Load(GetExeDir() + "/MapToolbarButtons/loading.gif");
    m_loading.StartAnimation();
    m_loading.ShowWindow(SW_HIDE);
    return FALSE;
}

void CCameraDlg::CenterOnOwner()
{
    RECT owner;
    // Uses the owner handle first, then the parent. With neither, nothing moves.
    if (CWnd* w = m_hOwnerWnd ? CWnd::FromHandle(m_hOwnerWnd) : nullptr)
        w->GetWindowRect(&owner);
    else if (m_parentWnd)
        m_parentWnd->GetWindowRect(&owner);
    else
        return;
    // The layout follows the last picture size stored by OnDownloadDone.
    const CameraLayout l = CameraDialogLayout(owner, m_pictureWidth, m_pictureHeight);
    MoveWindow(l.dialog, TRUE);
    if (m_caption.GetSafeHwnd())
        m_caption.MoveWindow(l.caption, TRUE);
    if (m_picture.GetSafeHwnd())
        m_picture.MoveWindow(l.picture, TRUE);
    if (m_loading.GetSafeHwnd())
        m_loading.MoveWindow(l.loading, TRUE);
    if (m_message.GetSafeHwnd())
        m_message.MoveWindow(l.message, TRUE);
}

void CCameraDlg::ShowCamera(const std::string& name, const std::string& picture, const std::string& page)
{
    m_cameraName = name;
    m_pictureUrl = picture;
    m_pageUrl = page;
    m_caption.SetCaption(name);
    m_hasPicture = false;
    m_picture.ShowWindow(SW_HIDE);
    m_picture.Stop();
    m_message.ShowWindow(SW_HIDE);
    m_loading.ShowWindow(SW_SHOW);
    m_loading.StartAnimation();
    CenterOnOwner();
    ShowWindow(SW_SHOW);

    // The old temp files are removed before the new download, so they never show a previous
    // camera's picture.
    paths::RemoveFile(TempFile("camera.png"));
    paths::RemoveFile(TempFile("camera.bmp"));
    // The worker hands its bytes over by value and only posts: the dialog
    // may be hidden or shown for another camera meanwhile.
    m_request = m_mailbox->Begin();
    std::thread(
        [mailbox = m_mailbox, request = m_request, url = picture, download = m_download, hwnd = GetSafeHwnd()]
        {
            try
            {
                // Whatever the downloader throws, empty bytes are still put and a message posted,
                // so every request is answered. OnDownloadDone ignores wp and checks the bytes
                // itself.
                std::string bytes = download ? download(url) : std::string();
                const bool got = !bytes.empty();
                mailbox->Put(request, std::move(bytes));
                ::PostMessage(hwnd, WM_CAMERA_DOWNLOADED, got ? 1 : 0, LPARAM(request));
            }
            catch (...)
            {
                mailbox->Put(request, std::string());
                ::PostMessage(hwnd, WM_CAMERA_DOWNLOADED, 0, LPARAM(request));
            }
        })
        .detach();
}

LRESULT CCameraDlg::OnDownloadDone(WPARAM, LPARAM lp)
{
    std::string bytes;
    // If ShowCamera ran twice, the first thread's message carries the older number and Take
    // refuses it.
    if (!m_mailbox->Take(std::uint64_t(lp), bytes))
        return 0; // an earlier camera's answer
    m_loading.Stop();
    m_loading.ShowWindow(SW_HIDE);
    picture::Picture decoded;
    std::string error;
    // Empty, undecodable, frameless and zero-sized pictures are all handled the same way.
    if (bytes.empty() || !picture::Decode(bytes, decoded, error) || decoded.frames.empty() ||
        decoded.frames[0].width <= 0 || decoded.frames[0].height <= 0)
    {
        m_message.SetCaption("Нет изображения");
        m_message.ShowWindow(SW_SHOW);
        return 0;
    }
    // The downloaded bytes are saved unchanged under camera.png.
    paths::WriteFileAtomic(TempFile("camera.png"), bytes);
    const picture::Frame& f = decoded.frames[0];
    wxImage image(f.width, f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
        {
            // rgba holds 4 bytes per pixel, row by row. With width 100, pixel (3,2) starts at
            // (2*100+3)*4 = 812.
            const std::uint8_t* p =
                f.rgba.data() + (std::size_t(y) * std::size_t(f.width) + std::size_t(x)) * 4;
            // Transparent parts show on white, as the dialog's background.
            const int a = p[3];
            // Example: red 200 at alpha 128 gives (200*128 + 255*127)/255 = 227.
            image.SetRGB(x, y, (p[0] * a + 255 * (255 - a)) / 255, (p[1] * a + 255 * (255 - a)) / 255,
                         (p[2] * a + 255 * (255 - a)) / 255);
        }
    // Without an owner window, a zero rectangle goes to CameraShownSize.
    RECT owner{0, 0, 0, 0};
    if (CWnd* w = m_hOwnerWnd ? CWnd::FromHandle(m_hOwnerWnd) : nullptr)
        w->GetWindowRect(&owner);
    const SIZE shown = CameraShownSize(owner, f.width, f.height);
    if (shown.cx != f.width || shown.cy != f.height)
        image = image.Scale(shown.cx, shown.cy, wxIMAGE_QUALITY_HIGH);
    // Stored so that CenterOnOwner sizes the dialog to this picture.
    m_pictureWidth = shown.cx;
    m_pictureHeight = shown.cy;
    // The BMP handler is added on first use only.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP))
        wxImage::AddHandler(new wxBMPHandler);
    wxMemoryOutputStream out;
    std::string bmp;
    if (image.SaveFile(out, wxBITMAP_TYPE_BMP))
    {
        // If saving fails, bmp stays empty and the picture control is not loaded.
        bmp.resize(out.GetSize());
        out.CopyTo(bmp.data(), bmp.size());
        paths::WriteFileAtomic(TempFile("camera.bmp"), bmp);
    }
    CenterOnOwner();
    ShowWindow(SW_SHOW);
    m_message.ShowWindow(SW_HIDE);
    m_picture.ShowWindow(SW_SHOW);
    if (!bmp.empty() && m_picture.LoadFromBuffer(bmp))
        m_picture.StartAnimation();
    m_picture.m_handCursor = true;
    m_hasPicture = true;
    return 0;
}

void CCameraDlg::OnPictureClicked()
{
    // Acts only after a picture has been shown and only for a web address; m_openedPage records
    // what was opened.
    if (!m_hasPicture || !IsWebPageAddress(m_pageUrl))
        return;
    m_openedPage = m_pageUrl;
    shell::ShellOpen(m_pageUrl);
}

void CCameraDlg::OnCancel()
{
    ShowWindow(SW_HIDE);
}

LRESULT CCameraDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_CAMERA_DOWNLOADED:
        return OnDownloadDone(wp, lp);
    case WM_ERASEBKGND:
        return ui::EraseClient(*this, wp, 0xFFFFFF);
    case WM_COMMAND:
        // m_clickSendsCommand makes a click on the picture arrive as WM_COMMAND with its id.
        if (LOWORD(wp) == IDC_CAMERA_PICTURE)
        {
            OnPictureClicked();
            return 0;
        }
        break;
    }
    return CDialog::WindowProc(msg, wp, lp);
}
