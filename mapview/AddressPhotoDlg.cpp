/*
 * Shows a building's photos one at a time in an embedded HTML page under a 25-pixel caption strip,
 * inside a 740 by 555 popup. ShowPhotos keeps the URL pairs, composes a page from the
 * "address_photo_main" template for the first main URL and loads it. Later clicks on that page
 * reach OnPageEvent through the event sink. An arrow click changes the src of the page's photo
 * element in place rather than reloading the page. An add-photo link hides the dialog and passes
 * the firm id to m_showAddPhoto. CenterOnOwner places the window over the map window or the parent
 * each time it is shown.
 */
#include "mapview/AddressPhotoDlg.h"

#include "core/Helpers.h"
#include "mapview/CameraLogic.h"
#include "platform/base/cp1251.h"
#include "platform/ui/erase.h"
#include "platform/base/pathtext.h"

namespace
{
// Runs during static initialisation, so IDD_ADDRESS_PHOTO has a layout before any dialog is built.
// The constructor refers to the flag.
const bool g_layoutRegistered = []
{
    DialogLayout l;
    l.caption = "";
    l.size = SIZE{740, 555};
    DialogLayout::Item caption;
    caption.kind = DialogLayout::Item::Static;
    caption.id = IDC_ADDRESS_PHOTO_CAPTION;
    caption.style = WS_CHILD | WS_VISIBLE;
    caption.rect = ui::MakeRect(0, 0, 740, 25);
    l.items.push_back(caption);
    ui::RegisterDialogLayout(IDD_ADDRESS_PHOTO, l);
    return true;
}();

// Gives an empty string for a null element or a missing attribute, which the click classifier
// treats as no match.
std::string Attribute(const dom::ElementPtr& e, const char16_t* name)
{
    std::u16string v;
    return e && e->getAttribute(name, v) ? cp1251::FromUtf16(v) : std::string();
}
} // namespace

CAddressPhoto2Dlg::CAddressPhoto2Dlg(CWnd* parent) : CDialog(IDD_ADDRESS_PHOTO, parent)
{
    (void)g_layoutRegistered;
    // The sink forwards every document event to OnPageEvent, but only after OnInitDialog has
    // advised it on the created page control.
    m_sink.onDocumentEvent = [this](dom::EventPtr e) { OnPageEvent(e); };
}

CAddressPhoto2Dlg::~CAddressPhoto2Dlg()
{
    // Unadvises only when OnInitDialog stored a nonzero cookie.
    if (m_cookie)
        m_page.Unadvise(m_cookie);
}

BOOL CAddressPhoto2Dlg::CreatePopup(CWnd* parent)
{
    return CreateBorderedPopup(parent);
}

void CAddressPhoto2Dlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ADDRESS_PHOTO_CAPTION, m_caption);
}

BOOL CAddressPhoto2Dlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The 16-pixel spinner is centred on the 740 by 555 area: (362+378)/2 = 370 and (269+285)/2 =
    // 277. It starts hidden.
    m_loading.Create(ui::MakeRect(362, 269, 378, 285), this, IDC_ADDRESS_PHOTO_LOADING, WS_CHILD);
    m_loading.Load(GetExeDir() + "/MapToolbarButtons/loading.gif");
    m_loading.StartAnimation();
    m_loading.ShowWindow(SW_HIDE);
    // The page fills the area below the caption; the sink is advised only if the control was
    // created.
    if (m_page.CreateControlEx(nullptr, WS_CHILD | WS_VISIBLE, ui::MakeRect(0, 25, 740, 555), this,
                               IDC_ADDRESS_PHOTO_PAGE))
    {
        m_cookie = m_page.Advise(&m_sink);
        m_page.SetUpHost("no");
        m_page.MakeAnchorVisible(0);
        m_page.ModifyStyle(WS_BORDER | 0x4, 0);
    }
    m_font.CreatePointFont(90, "Tahoma");
    m_caption.SetFont(&m_font);
    m_caption.SetBkMode(1);
    m_caption.SetGradientBackground(0xEFE9E6, 0xD6CDC7);
    m_caption.SetBorder(0x68655A, TRUE, 1, 1);
    m_caption.SetAlign(12);
    m_caption.CreateCloseButton();
    m_caption.ShowCloseButton();
    m_caption.m_closeSendsCancel = 1;
    CenterOnOwner();
    return FALSE;
}

// Centres over the map window when it has a window, otherwise over the parent. With neither, the
// dialog is not moved. Example: an owner spanning 100 to 1100 gives x = 100 + (1000 - 740) / 2 =
// 230.
void CAddressPhoto2Dlg::CenterOnOwner()
{
    RECT owner;
    if (m_pMapWnd && m_pMapWnd->GetSafeHwnd())
        m_pMapWnd->GetWindowRect(&owner);
    else if (m_parentWnd)
        m_parentWnd->GetWindowRect(&owner);
    else
        return;
    const int W = 740, H = 555;
    const int x = owner.left + ((owner.right - owner.left) - W) / 2;
    const int y = owner.top + ((owner.bottom - owner.top) - H) / 2;
    MoveWindow(x, y, W, H, TRUE);
    RECT client;
    GetClientRect(&client);
    // The client rectangle starts at 0,0, so right and bottom are its width and height, and the
    // children are fitted to these.
    const int cw = client.right, ch = client.bottom;
    if (m_page.GetSafeHwnd())
    {
        m_page.MoveWindow(0, 25, cw, ch - 25, TRUE);
        m_page.ShowWindow(SW_SHOW);
    }
    if (m_loading.GetSafeHwnd())
        m_loading.MoveWindow((cw - 16) / 2, (ch - 16) / 2, 16, 16, TRUE);
    if (m_caption.GetSafeHwnd())
        m_caption.MoveWindow(0, 0, cw, 25, TRUE);
}

// With no template map or no such key, the placeholders are filled into an empty template. The
// photo count decides whether the arrows show.
std::string CAddressPhoto2Dlg::ComposePhotoPage(const std::string& address, const std::string& photoUrl) const
{
    std::string tmpl;
    if (m_pTemplates)
        if (auto it = m_pTemplates->find("address_photo_main"); it != m_pTemplates->end())
            tmpl = it->second;
    return ComposeAddressPhotoPage(tmpl, address, photoUrl, m_photos.size(),
                                   paths::ToUrlPath(GetExeDir() + "/InfoPanelImages"));
}

void CAddressPhoto2Dlg::ShowPhotos(const std::string& address, const std::vector<AddressPhotoUrls>& photos)
{
    // An empty list leaves the dialog and its previous photos unchanged.
    if (photos.empty())
        return;
    m_photos = photos;
    m_photoIndex = 0;
    m_caption.SetCaption(address);
    CenterOnOwner();
    ShowWindow(SW_SHOW);
    // The page is built for the second URL of the first pair, the main address.
    m_currentPage = ComposePhotoPage(address, m_photos[0].second);
    m_page.ShowWindow(SW_SHOW);
    m_page.LoadFromString(m_currentPage);
}

void CAddressPhoto2Dlg::OnPageEvent(dom::EventPtr event)
{
    if (!event)
        return;
    dom::ElementPtr source = event->srcElement();
    if (!source)
        return;
    const AddressPhotoClick click = ClassifyAddressPhotoClick(
        cp1251::FromUtf16(event->type()), cp1251::FromUtf16(source->tagName()),
        cp1251::FromUtf16(source->id()), Attribute(source, u"object_type"), Attribute(source, u"object_id"));
    switch (click.kind)
    {
    case AddressPhotoClick::Previous:
    case AddressPhotoClick::Next:
    {
        if (m_photos.empty())
            return;
        // Wraps at both ends: with 3 photos, Previous from index 0 gives 2.
        m_photoIndex = StepAddressPhoto(m_photoIndex, click.kind == AddressPhotoClick::Next ? 1 : -1,
                                        int(m_photos.size()));
        const std::string& url = m_photos[std::size_t(m_photoIndex)].second;
        com::ComPtr<IDispatch> doc = m_page.get_Document();
        // Only the src of the "photo" element changes, and a non-web address clears it. If the
        // document or element is missing, the index has still moved.
        if (dom::DocumentPtr d = doc ? dom::AsDocument(doc.Get()) : nullptr)
            if (dom::ElementPtr photo = d->getElementById(u"photo"))
                photo->setAttribute(u"src", cp1251::ToUtf16(IsWebPageAddress(url) ? url : std::string()));
        break;
    }
    case AddressPhotoClick::AddPhoto:
        // The dialog hides itself first; the callback, when set, gets the parsed firm id.
        ShowWindow(SW_HIDE);
        if (m_showAddPhoto)
            m_showAddPhoto(click.firmId);
        break;
    case AddressPhotoClick::None:
        break;
    }
}

void CAddressPhoto2Dlg::OnCancel()
{
    // Also reached from the caption's close button, which sends cancel. It only hides, so the page
    // and photos stay for the next ShowPhotos.
    ShowWindow(SW_HIDE);
}

LRESULT CAddressPhoto2Dlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg)
    {
    case WM_ERASEBKGND:
        return ui::EraseClient(*this, wp, 0xFFFFFF);
    case WM_SHOWWINDOW:
    {
        // The base class handles the show first; each time the window is shown (wp nonzero) it is
        // re-centred on its owner.
        const LRESULT r = CDialog::WindowProc(msg, wp, lp);
        if (wp)
            CenterOnOwner();
        return r;
    }
    }
    return CDialog::WindowProc(msg, wp, lp);
}
