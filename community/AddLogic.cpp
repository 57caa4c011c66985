/*
 * Runs the add-review and add-photo page for one firm at a time, without owning a window: the host
 * shows the HTML built here, forwards page clicks to OnDocumentEvent, and runs downloads and
 * service calls for it. StartReview and StartPhoto pick the mode, bump m_page and return the page
 * text; later clicks act on the document in place. Photo items are numbered copies kept in
 * m_photoFolder, which is emptied at construction and destruction. Sends run on a worker with
 * copied values; the closure each returns compares its captured page with m_page so an answer only
 * touches the page it was started for.
 */
#include "community/AddLogic.h"

#include "community/PageText.h"
#include "community/PhotoPrep.h"
#include "community/ReviewsLogic.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/pathtext.h"

namespace community
{
namespace
{
// Stands in when no template map is given, so m_templates always points somewhere and can be
// dereferenced without a null check.
const TemplateMap kNoTemplates;
}

AddLogic::AddLogic(IAddHost& host, CommunityClientFactory clients, const TemplateMap* templates,
                   std::string imagePath, std::string photoFolder)
    : m_host(host), m_clients(std::move(clients)), m_templates(templates ? templates : &kNoTemplates),
      m_imagePath(std::move(imagePath)), m_photoFolder(std::move(photoFolder))
{
    // The folder starts empty; file names count up from m_nextPhotoNumber, which starts at 0.
    DeleteFilesInFolder(m_photoFolder);
}

void AddLogic::SetService(CommunityClientFactory clients, const TemplateMap* templates)
{
    // Calls already running keep the factory copy their lambdas captured; only later calls use
    // this one.
    m_clients = std::move(clients);
    m_templates = templates ? templates : &kNoTemplates;
}

AddLogic::~AddLogic()
{
    DeleteFilesInFolder(m_photoFolder);
}

std::string AddLogic::StartReview(int firmId, std::vector<CIdText> offices)
{
    m_photoMode = false;
    // Each start gets a new page number. Answers to calls started for an earlier page see a
    // different m_page and leave this page alone.
    ++m_page;
    m_firmId = firmId;
    m_offices = std::move(offices);
    // Counts the items on the current page only; m_nextPhotoNumber is not reset, so file names and
    // element ids keep rising across pages.
    m_photoItemCount = 0;
    return BuildPage();
}

std::string AddLogic::StartPhoto(int firmId)
{
    m_photoMode = true;
    ++m_page;
    m_firmId = firmId;
    m_photoItemCount = 0;
    return BuildPage();
}

std::string AddLogic::BuildReviewPage() const
{
    std::string page = TemplateText(*m_templates, "otzyv_add");
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", m_imagePath);
    // Options are inserted in vector order, so the select's selectedIndex equals the index into
    // m_offices that SendReview uses to find the office id.
    for (const CIdText& office : m_offices)
        InsertBefore(page, "<!--OFFICE_INSERT_POINT-->",
                     "<option>" + EscapeHtml(office.text) + "</option>\n");
    return page;
}

std::string AddLogic::BuildPhotoPage() const
{
    std::string page = TemplateText(*m_templates, "photo_add_main");
    ReplaceAll(page, "<!--INFO_PANEL_IMG_PATH-->", m_imagePath);
    return page;
}

void AddLogic::OnDocumentEvent(dom::IDomEvent* event, dom::IDomDocument* document)
{
    dom::ElementPtr source = ClickedElement(event);
    if (!source)
        return;
    const std::u16string tag = source->tagName();
    const std::string id = cp1251::FromUtf16(source->id());
    const std::string type = Attr(source.Get(), "type");
    // Dispatch is by tag, type and id together: only INPUT buttons with the listed ids, the local
    // file text field and the two DIV controls do anything; every other click is ignored.
    if (tag == u"INPUT" && type == "button")
    {
        if (id == "send")
            SendReview(document);
        else if (id == "cancel")
            m_host.CloseWindow();
        else if (id == "get_local_file_btn")
            AfterChooseFile(document);
        else if (id == "get_remote_file_btn")
        {
            dom::ElementPtr input = document ? document->getElementById(u"send_url_input") : nullptr;
            RequestRemotePhoto(document, Value(input.Get()));
        }
        else if (id == "save_photo_button")
        {
            // False means nothing was sent, so the window closes at once; on true the call's
            // answer decides.
            if (!UploadPhotos(document))
                m_host.CloseWindow();
        }
    }
    else if (tag == u"INPUT" && type == "text" && id == "get_local_file_edit")
        AfterChooseFile(document);
    else if (tag == u"DIV")
    {
        if (id == "img_rotate_ccw" || id == "img_rotate_cw")
            Rotate(source.Get(), document, id == "img_rotate_cw");
        else if (id == "img_delete")
            RemoveItem(source.Get(), document);
    }
}

void AddLogic::AfterChooseFile(dom::IDomDocument* document)
{
    // The page is redrawn even when the choice was cancelled and nothing was added.
    const std::string path = m_host.ChooseImageFile();
    if (!path.empty())
        AddPhotoItem(document, path);
    m_host.RedrawPage();
}

void AddLogic::SendReview(dom::IDomDocument* document)
{
    if (!document)
        return;
    const std::string text = Value(document->getElementById(u"response").Get());
    int rating = 0;
    // The page always fills the rating; anything else is sent as no rating (0).
    if (!ParseInt(Value(document->getElementById(u"firm_rating").Get()), rating))
        rating = 0;
    // No login or no client factory drops the send without any sign on the page.
    if (!m_host.EnsureSiteUser() || !m_clients)
        return;
    int officeId = 0;
    dom::ElementPtr office = document->getElementById(u"office");
    const long index = office ? office->selectedIndex() : -1;
    // selectedIndex is -1 without an office element or a selection; that, or an index past
    // m_offices, sends office id 0.
    if (index >= 0 && size_t(index) < m_offices.size())
        officeId = m_offices[size_t(index)].id;
    // Out of reach, the page stays with its text; an answer closes it.
    ShowSending(document, u"send", true, m_page);
    // The worker uses only captured copies; this is touched only in the returned closure, which
    // runs on the GUI thread.
    m_host.StartServiceCall(
        [this, clients = m_clients, user = m_host.SiteUser(), firmId = m_firmId, page = m_page, officeId,
         text, rating]() -> PageAnswer
        {
            std::unique_ptr<ICommunityClient> client = clients();
            bool answered = client && client->Connect();
            const bool accepted = answered && client->AddFirmResponse(user, firmId, officeId, text, rating);
            // A call that brought no answer at all is no refusal.
            const std::string failure = accepted || !client ? std::string() : client->LastFailure();
            answered = answered && failure.empty();
            const std::string why = accepted || !answered ? std::string() : client->LastRefusal();
            return [this, page, answered, accepted, why, failure](dom::IDomDocument* document)
            {
                // With a stale page, ShowSending returns before touching the button or the host
                // sign.
                ShowSending(document, u"send", false, page);
                if (!answered)
                {
                    // Out of reach: the window stays with its text.
                    if (page == m_page)
                        m_host.Message("Отзыв не отправлен.\n" + NoAnswerText(failure) +
                                           "\nТекст остался в окне: отправьте его ещё раз.",
                                       "Добавить отзыв", true);
                    return;
                }
                // Only the page that sent closes the window, but a refusal is reported whatever
                // page is shown.
                if (page == m_page)
                    m_host.CloseWindow();
                if (!accepted)
                    m_host.Message("Сервис не принял отзыв." + (why.empty() ? std::string() : "\n" + why),
                                   "Добавить отзыв", true);
            };
        });
}

std::string AddLogic::NoAnswerText(const std::string& failure)
{
    return failure.empty() ? std::string("Нет связи с сервисом.") : failure;
}

void AddLogic::ShowSending(dom::IDomDocument* document, const char16_t* button, bool sending, int page)
{
    // This check also stops the host's sign from being switched for a stale page.
    if (page != m_page)
        return; // the window shows another page since
    if (dom::ElementPtr b = document ? document->getElementById(button) : nullptr)
    {
        if (sending)
            b->setAttribute(u"disabled", u"disabled");
        else
            b->removeAttribute(u"disabled");
    }
    m_host.ShowSending(sending);
}

// ---- Photo items --------------------------------------------------------------------

bool AddLogic::InPhotoFolder(const std::string& path) const
{
    // With folder "f": "f/3.jpg" passes; "f/" fails (too short), "f/a/3.jpg" fails (a further
    // slash), and any path holding ".." fails.
    const std::string prefix = m_photoFolder + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find("..") == std::string::npos && path.find('/', prefix.size()) == std::string::npos;
}

bool AddLogic::AddPhotoItem(dom::IDomDocument* document, const std::string& path)
{
    uint64_t size = 0;
    // A size that cannot be read is reported the same way as one over kMaxPhotoBytes.
    if (!PhotoFileSize(path, size) || size > kMaxPhotoBytes)
    {
        m_host.Message("Слишком большой файл", "Добавление фото", true);
        return false;
    }
    // A damaged or hostile picture never reaches the page or the service.
    if (!IsUsablePicture(path))
    {
        m_host.Message("Файл не является изображением JPEG, GIF или PNG", "Добавление фото", true);
        return false;
    }
    // With n 3 and ext "png", the working copy is "3.png" and the preview "3_preview.png". Only
    // the preview is shrunk by MakePreview; Rotate reaches the working copy through WorkingCopyOf.
    const std::string n = std::to_string(m_nextPhotoNumber);
    const std::string ext = PhotoExtension(path);
    const std::string working = m_photoFolder + "/" + n + "." + ext;
    const std::string preview = m_photoFolder + "/" + n + "_preview." + ext;
    CopyPhotoFile(path, working);
    CopyPhotoFile(path, preview);
    MakePreview(preview);

    std::string item = TemplateText(*m_templates, "photo_add_item");
    // Put into the page as URL paths: they pass its CP1251 text unchanged.
    ReplaceAll(item, "<!--PREVIEW_PHOTO_PATH-->", EscapeHtml(paths::ToUrlPath(preview)));
    ReplaceAll(item, "<!--PHOTO_PATH-->", EscapeHtml(paths::ToUrlPath(working)));
    // Rotate and RemoveItem later read this number back from img_index and look up the photo_img_
    // and added_photo_ ids with it.
    ReplaceAll(item, "<!--ADDED_PHOTO_INDEX-->", n);
    // Items go before the marker div, so they appear in the order added. The count and number
    // still advance when there is no document.
    if (document)
        if (dom::ElementPtr after = document->getElementById(u"after_photo_items_div"))
            after->insertAdjacentHTML(dom::Where::BeforeBegin, U16(item));
    ++m_photoItemCount;
    ++m_nextPhotoNumber;
    ShowSendPanels(document, true);
    return true;
}

void AddLogic::ShowSendPanels(dom::IDomDocument* document, bool show)
{
    if (!document)
        return;
    for (const char16_t* id : {u"send_panel_1", u"send_panel_2"})
        if (dom::ElementPtr panel = document->getElementById(id))
            panel->setStyle(u"display", show ? u"block" : u"none");
}

void AddLogic::Rotate(dom::IDomElement* div, dom::IDomDocument* document, bool clockwise)
{
    const std::string n = Attr(div, "img_index");
    const std::string preview = paths::FromUrlPath(Attr(div, "img_src"));
    // Only a preview inside the photo folder is rotated; any other img_src is ignored.
    if (!InPhotoFolder(preview))
        return;
    RotatePhoto(WorkingCopyOf(preview), preview, clockwise);
    if (!document)
        return;
    if (dom::ElementPtr img = document->getElementById(U16("photo_img_" + n)))
    {
        // Clearing src and setting it back makes the view load the rotated file again under the
        // same name.
        std::u16string src;
        img->getAttribute(u"src", src);
        img->setAttribute(u"src", u"");
        img->setAttribute(u"src", src);
    }
}

void AddLogic::RemoveItem(dom::IDomElement* div, dom::IDomDocument* document)
{
    const std::string n = Attr(div, "img_index");
    dom::ElementPtr item = document ? document->getElementById(U16("added_photo_" + n)) : nullptr;
    // The count drops only when the node was found and removed, so a repeated click on a removed
    // item changes nothing.
    if (!item || !item->removeNode(true))
        return;
    // The count is held at 0 and the send panels hide once the last item is gone.
    if (--m_photoItemCount <= 0)
    {
        m_photoItemCount = 0;
        ShowSendPanels(document, false);
    }
}

DownloadLimits RemotePhotoLimits()
{
    DownloadLimits limits;
    // The download may not exceed the upload's own picture limit; the deadline bounds the whole
    // transfer, the other two bound each phase.
    limits.maxBytes = int64_t(kMaxPhotoBytes);
    limits.deadlineMs = 60000;
    limits.connectTimeoutMs = 15000;
    limits.receiveTimeoutMs = 20000;
    return limits;
}

bool AddLogic::RequestRemotePhoto(dom::IDomDocument* document, const std::string& url)
{
    // Anything but a web address is refused without touching the status line.
    if (!IsWebUrl(url))
        return false;
    SetDownloadStatus(document, "Загрузка изображения...");
    m_host.StartDownload(url);
    return true;
}

void AddLogic::ShowDownloadProgress(dom::IDomDocument* document, int64_t received, int64_t length)
{
    // Rounds up: 1 byte shows as 1 КБ, 1024 as 1, 1025 as 2. A length of 0 or less means an
    // unknown total and is left out.
    const auto kib = [](int64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " КБ"; };
    SetDownloadStatus(document, "Загрузка изображения: " + kib(received) +
                                    (length > 0 ? " из " + kib(length) : std::string()));
}

void AddLogic::RemotePhotoArrived(dom::IDomDocument* document, const std::string& body, inet::Error error)
{
    // An empty body is the failure case; the error only chooses which message is shown.
    if (body.empty())
    {
        SetDownloadStatus(document, error == inet::Error::TooLarge
                                        ? "Изображение не загружено: файл больше 5 МБ."
                                    : error == inet::Error::Deadline
                                        ? "Изображение не загружено: сервер не ответил вовремя."
                                        : "Изображение не загружено: адрес недоступен.");
        return;
    }
    const std::string path = StoreRemotePhoto(body);
    if (path.empty())
    {
        SetDownloadStatus(document, "По этому адресу нет изображения JPEG, GIF или PNG.");
        return;
    }
    // The status is cleared before AddPhotoItem copies the file into a numbered item, so the next
    // download can overwrite the fixed "remote" name.
    SetDownloadStatus(document, std::string());
    AddPhotoItem(document, path);
}

std::string AddLogic::StoreRemotePhoto(const std::string& body)
{
    const std::string type = RemotePhotoType(body);
    // An empty type means the body is no JPEG, GIF or PNG, and nothing is written.
    if (body.empty() || type.empty())
        return std::string();
    const std::string path = m_photoFolder + "/remote." + type;
    return WriteStringToFile(body, path) ? path : std::string();
}

void AddLogic::SetDownloadStatus(dom::IDomDocument* document, const std::string& text)
{
    if (dom::ElementPtr status = document ? document->getElementById(u"remote_file_status") : nullptr)
        status->setInnerText(cp1251::ToUtf16(text));
}

bool AddLogic::UploadPhotos(dom::IDomDocument* document)
{
    if (!document || !m_host.EnsureSiteUser() || !m_clients)
        return false;
    // The title fields of the photo items, in page order; sent last first.
    std::vector<dom::ElementPtr> titles;
    // Every element whose name attribute is "title" counts, in document order.
    dom::CollectionPtr all = document->all();
    const long count = all ? all->length() : 0;
    for (long i = 0; i < count; ++i)
        if (dom::ElementPtr e = all->item(i); e && Attr(e.Get(), "name") == "title")
            titles.push_back(e);
    struct Photo
    {
        std::string bytes, title;
    };
    std::vector<Photo> photos;
    for (auto it = titles.rbegin(); it != titles.rend(); ++it)
    {
        // Each title field names its photo in img_src. Files outside the folder, and ones that
        // read as empty, are left out silently; the title sent is the field's value.
        const std::string file = paths::FromUrlPath(Attr(it->Get(), "img_src"));
        // Only our own photo files leave the machine.
        std::string bytes = InPhotoFolder(file) ? ReadFileToString(file) : std::string();
        if (!bytes.empty())
            photos.push_back(Photo{std::move(bytes), Value(it->Get())});
    }
    // Nothing readable means false, and the caller closes the window.
    if (photos.empty())
        return false;
    // The window stays with the sign until the answer, then hides whatever it was.
    ShowSending(document, u"save_photo_button", true, m_page);
    m_host.StartServiceCall(
        [this, clients = m_clients, user = m_host.SiteUser(), firmId = m_firmId, page = m_page,
         photos = std::move(photos)]() -> PageAnswer
        {
            std::unique_ptr<ICommunityClient> client = clients();
            int sent = 0;
            bool refused = false;
            std::string why;
            bool answered = client && client->Connect();
            std::string failure = answered || !client ? std::string() : client->LastFailure();
            // Stops at the first photo that fails. An empty LastFailure then means the service
            // answered and refused. Example: of 3 photos the second is refused, giving sent 1 and
            // refused true, and the message says "(отправлено: 1)".
            if (answered)
                for (const Photo& photo : photos)
                {
                    if (!client->AddFirmPhoto(user, firmId, photo.bytes, photo.title))
                    {
                        failure = client->LastFailure();
                        answered = failure.empty();
                        refused = answered;
                        why = client->LastRefusal();
                        break;
                    }
                    ++sent;
                }
            const int total = int(photos.size());
            return [this, page, sent, total, answered, refused, why, failure](dom::IDomDocument* document)
            {
                // As with the review, a stale page leaves both the button and the host sign as
                // they are.
                ShowSending(document, u"save_photo_button", false, page);
                if (!answered)
                {
                    // Out of reach: the window stays with its photos.
                    if (page == m_page)
                        m_host.Message("Фото не отправлены" +
                                           (sent ? " (отправлено " + std::to_string(sent) + " из " +
                                                       std::to_string(total) + ")"
                                                 : std::string()) +
                                           ".\n" + NoAnswerText(failure) +
                                           "\nФото остались в окне: отправьте их ещё раз.",
                                       "Добавление фото", true);
                    return;
                }
                // Photos sent before a refusal stay sent; the window closes either way and the
                // user is told how many went.
                if (page == m_page)
                    m_host.CloseWindow();
                if (refused)
                    m_host.Message("Сервис не принял фото" +
                                       (sent ? " (отправлено: " + std::to_string(sent) + ")." : ".") +
                                       (why.empty() ? std::string() : "\n" + why),
                                   "Добавление фото", true);
            };
        });
    // True hands closing the window to the answer closure.
    return true;
}
} // namespace community
