// The add-review and add-photo window's pages and click handling on the
// in-memory page, with a fake service and real picture files.
#include "community/AddLogic.h"
#include "community/PhotoPrep.h"
#include "community/tests/FakeClient.h"
#include "community/tests/PhotoFiles.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/dom/memory_dom.h"

#include <gtest/gtest.h>

using namespace community;
using namespace community_test;

namespace
{
// Each template holds only the elements and ids the logic looks up. otzyv_add has two elements
// with id send, a button and a checkbox. The cancel test clicks the checkbox and expects nothing,
// so the click is judged by more than its id.
TemplateMap AddTemplates()
{
    return {
        {"otzyv_add",
         "<html><body><img src=\"<!--INFO_PANEL_IMG_PATH-->/star.png\"><textarea id=\"response\">"
         "</textarea><input type=\"hidden\" id=\"firm_rating\" value=\"4\"><select id=\"office\">"
         "<!--OFFICE_INSERT_POINT--></select><input type=\"button\" id=\"send\">"
         "<input type=\"button\" id=\"cancel\"><input type=\"checkbox\" id=\"send\"><div id=\"nothing\">"
         "</div></body></html>"},
        {"photo_add_main", "<html><body><div id=\"send_panel_1\" style=\"display:none\"></div>"
                           "<input type=\"text\" id=\"get_local_file_edit\"><input type=\"button\" "
                           "id=\"get_local_file_btn\"><input id=\"send_url_input\"><input type=\"button\" "
                           "id=\"get_remote_file_btn\"><div id=\"remote_file_status\"></div>"
                           "<div id=\"after_photo_items_div\"></div>"
                           "<div id=\"send_panel_2\" style=\"display:none\"><input type=\"button\" "
                           "id=\"save_photo_button\"></div></body></html>"},
        {"photo_add_item",
         "<div id=\"added_photo_<!--ADDED_PHOTO_INDEX-->\"><img id=\"photo_img_<!--ADDED_PHOTO_INDEX-->\" "
         "src=\"<!--PREVIEW_PHOTO_PATH-->\"><div id=\"img_rotate_cw\" img_index=\"<!--ADDED_PHOTO_INDEX-->\" "
         "img_src=\"<!--PREVIEW_PHOTO_PATH-->\"></div><div id=\"img_rotate_ccw\" "
         "img_index=\"<!--ADDED_PHOTO_INDEX-->\" img_src=\"<!--PREVIEW_PHOTO_PATH-->\"></div>"
         "<div id=\"img_delete\" img_index=\"<!--ADDED_PHOTO_INDEX-->\"></div><input type=\"text\" "
         "name=\"title\" img_index=\"<!--ADDED_PHOTO_INDEX-->\" img_src=\"<!--PHOTO_PATH-->\"></div>"},
    };
}

// Every visible effect is recorded as a string in events, so tests compare exact sequences.
// Service calls are queued rather than run, and ShowSending only stores its flag.
class Host : public IAddHost
{
public:
    void CloseWindow() override { events.push_back("close"); }
    std::string ChooseImageFile() override
    {
        events.push_back("choose");
        return chosen;
    }
    void RedrawPage() override { events.push_back("redraw"); }
    void Message(const std::string& text, const std::string& caption, bool error) override
    {
        events.push_back("message " + caption + ": " + text + (error ? " (error)" : ""));
    }
    // The login goes through FakeLogin on the same user record SiteUser returns. A successful
    // login is therefore seen by the next send in the same click.
    bool EnsureSiteUser() override { return community_test::FakeLogin(user, loginSucceeds, events); }
    const CSiteUserInfo& SiteUser() override { return user; }
    void StartDownload(const std::string& url) override { events.push_back("download " + url); }
    // Calls wait in queued until Click or a test runs them. This lets a test look at the window
    // while a call is still under way.
    void StartServiceCall(PageCall call) override { queued.calls.push_back(std::move(call)); }
    void ShowSending(bool on) override { sending = on; }

    community_test::QueuedCalls queued;
    bool sending = false;
    CSiteUserInfo user;
    bool loginSucceeds = true;
    std::string chosen;
    std::vector<std::string> events;
};

class AddLogicTest : public ::testing::Test
{
protected:
    // The photo folder is made and a stale file placed in it before AddLogic is built. The first
    // test can then check that building the logic empties the folder.
    AddLogicTest()
    {
        paths::MakeDirectories(PhotoDir());
        WriteStringToFile("left over", PhotoDir() + "/old.jpg");
        logic = std::make_unique<AddLogic>(host, service.Factory(), &templates, "/prog/InfoPanelImages",
                                           PhotoDir());
        // Every event of the page goes to the logic together with the same document, the way the
        // real window routes its page events.
        doc->SetEventHandler([this](dom::IDomEvent* e) { logic->OnDocumentEvent(e, doc.Get()); });
    }
    static std::string PhotoDir() { return GetCommonDataDir() + "/Photos"; }
    // The logic produces cp1251 text, and the in-memory page loads UTF-16.
    void Show(const std::string& page) { doc->Load(cp1251::ToUtf16(page)); }
    // A click, then the service calls it started answered.
    void Click(const char16_t* id)
    {
        dom::ElementPtr e = doc->getElementById(id);
        // An ASSERT inside this void helper only leaves the helper. The calling test goes on after
        // reporting the missing id.
        ASSERT_TRUE(e) << cp1251::FromUtf16(id);
        e->click();
        // The calls the click started are run at once, so their answers reach the page before
        // Click returns.
        host.queued.Run(doc.Get());
    }
    std::string Picture(const std::string& name, int w, int h)
    {
        // Test pictures live in a folder beside the photo folder. The logic's own copies can then
        // be told apart from the sources.
        const std::string dir = GetCommonDataDir() + "/pictures";
        paths::MakeDirectories(dir);
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(WritePicture(path, w, h));
        return path;
    }
    std::string Display(const char16_t* id)
    {
        return cp1251::FromUtf16(doc->getElementById(id)->style(u"display"));
    }

    // Members are built in order and destroyed in reverse. service, host and templates exist
    // before logic and outlive it, since logic keeps the host, the template pointer and a client
    // factory that refers to service.
    FakeService service;
    Host host;
    TemplateMap templates = AddTemplates();
    std::unique_ptr<AddLogic> logic;
    com::ComPtr<dom::MemoryDocument> doc = dom::MemoryDocument::Create();
};
} // namespace

TEST_F(AddLogicTest, PhotoFolderIsEmptiedAtStartAndEnd)
{
    // The constructor's stale file is gone, because building AddLogic emptied the folder.
    EXPECT_FALSE(paths::Exists(PhotoDir() + "/old.jpg"));
    WriteStringToFile("x", PhotoDir() + "/0.jpg");
    // Destroying the logic deletes the copies it left but keeps the folder itself.
    logic.reset();
    EXPECT_FALSE(paths::Exists(PhotoDir() + "/0.jpg"));
    EXPECT_TRUE(paths::IsDirectory(PhotoDir()));
}

TEST_F(AddLogicTest, ReviewPageListsTheOfficesEscaped)
{
    const std::string page =
        logic->StartReview(12, {{0, "Ко всей организации"}, {5, "Ленина, 1"}, {9, "<b>Мира</b>, 2"}});
    EXPECT_NE(page.find("<img src=\"/prog/InfoPanelImages/star.png\">"), std::string::npos);
    // Each option ends with a newline, and the insertion point stays after the last one.
    EXPECT_NE(page.find("<option>Ко всей организации</option>\n<option>Ленина, 1</option>\n"
                        "<option>&lt;b&gt;Мира&lt;/b&gt;, 2</option>\n<!--OFFICE_INSERT_POINT-->"),
              std::string::npos);
    EXPECT_FALSE(logic->PhotoMode());
    EXPECT_EQ(logic->FirmId(), 12);
    TemplateMap none;
    // With a template map that lacks otzyv_add, StartReview gives an empty page.
    AddLogic empty(host, service.Factory(), &none, "", PhotoDir());
    EXPECT_EQ(empty.StartReview(1, {{0, "x"}}), "");
}

TEST_F(AddLogicTest, SendReviewWithOfficeRatingAndLogin)
{
    Show(logic->StartReview(12, {{0, "Ко всей организации"}, {5, "Ленина, 1"}, {9, "Мира, 2"}}));
    doc->getElementById(u"response")->setValue(u"Очень хорошее место");
    doc->getElementById(u"office")->setSelectedIndex(2);
    // The first click meets a declined login: only the dialog shows, nothing is sent and the
    // window stays open.
    host.loginSucceeds = false;
    Click(u"send");
    EXPECT_EQ(host.events, std::vector<std::string>{"login dialog"});
    EXPECT_TRUE(service.calls.empty()); // nothing sent, window open

    host.loginSucceeds = true;
    host.events.clear();
    // Selected index 2 of the offices {0, 5, 9} sends office 9. The rating 4 comes from the hidden
    // firm_rating field of the template.
    Click(u"send"); // logs in and sends in the same click
    EXPECT_EQ(service.calls.back(), "review 12 9 Очень хорошее место 4 ivan/pw");
    EXPECT_EQ(host.events, (std::vector<std::string>{"login dialog", "close"}));

    // First entry or no selection: office 0.
    for (long index : {0L, -1L})
    {
        Show(logic->StartReview(12, {{0, "Ко всей организации"}, {5, "Ленина, 1"}}));
        doc->getElementById(u"office")->setSelectedIndex(index);
        Click(u"send");
        // Each round loads a fresh page, so the text is empty; hence the two spaces between office
        // 0 and the rating.
        EXPECT_EQ(service.calls.back(), "review 12 0  4 ivan/pw") << index;
    }
}

TEST_F(AddLogicTest, ReviewRefusedOrUnreachable)
{
    // The user is marked logged in so no login dialog enters the events.
    host.user.m_loggedIn = true;
    Show(logic->StartReview(12, {{0, "Ко всей организации"}}));
    service.connects = false;
    doc->getElementById(u"response")->setValue(u"Хорошее место");
    // With no connection, nothing closes. The window keeps the text and shows one error message.
    Click(u"send");
    // Stays open with its text, and says so.
    EXPECT_EQ(host.events,
              std::vector<std::string>{"message Добавить отзыв: Отзыв не отправлен.\nНет связи с "
                                       "сервисом.\nТекст остался в окне: отправьте его ещё раз. "
                                       "(error)"});
    EXPECT_EQ(doc->getElementById(u"response")->value(), u"Хорошее место");
    host.events.clear();

    service.connects = true;
    service.answers = false;
    service.refusal = "Текст короче 70 символов.";
    // A refusal is an answer: the window closes first, then the refusal is shown with the
    // service's own reason.
    Click(u"send");
    EXPECT_EQ(
        host.events,
        (std::vector<std::string>{
            "close", "message Добавить отзыв: Сервис не принял отзыв.\nТекст короче 70 символов. (error)"}));
}

// While a review or photos are on their way the window shows it and the send
// button is off; the answer ends both. A review or photos that found no
// service stay in the window, told so; an answer hides the window.
TEST_F(AddLogicTest, SendingIsShownUntilTheAnswer)
{
    host.user.m_loggedIn = true;
    const struct
    {
        bool photos, connects, closes;
    } cases[] = {{false, false, false}, {false, true, true}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases)
    {
        const std::string what =
            std::string(c.photos ? "photos" : "review") + (c.connects ? "" : " unanswered");
        Show(c.photos ? logic->StartPhoto(12) : logic->StartReview(12, {{0, "Ко всей организации"}}));
        if (c.photos)
        {
            host.chosen = Picture("s.png", 60, 40);
            // A photo needs an item before the save button sends anything. Click runs the queue,
            // but adding a local file starts no service call.
            Click(u"get_local_file_btn");
        }
        else
            doc->getElementById(u"response")->setValue(u"Текст отзыва");
        host.events.clear();
        service.connects = c.connects;
        const char16_t* button = c.photos ? u"save_photo_button" : u"send";
        // The element's click is used rather than Click, so the queued call is not run yet and the
        // under-way state can be checked.
        doc->getElementById(button)->click(); // the call is under way
        EXPECT_TRUE(host.sending) << what;
        EXPECT_TRUE(doc->getElementById(button)->disabled()) << what;
        EXPECT_TRUE(host.events.empty()) << what;
        // Running the answer must clear both the sending flag and the disabled button, in each of
        // the four cases.
        host.queued.Run(doc.Get());
        EXPECT_FALSE(host.sending) << what;
        EXPECT_FALSE(doc->getElementById(button)->disabled()) << what;
        if (c.closes)
        {
            EXPECT_EQ(host.events, std::vector<std::string>{"close"}) << what;
        }
        else
        {
            ASSERT_EQ(host.events.size(), 1u) << what;
            // rfind at position 0 checks only that the message begins with the given caption and
            // first line.
            EXPECT_EQ(host.events[0].rfind(c.photos ? "message Добавление фото: Фото не отправлены."
                                                    : "message Добавить отзыв: Отзыв не отправлен.",
                                           0),
                      0u)
                << what << ": " << host.events[0];
        }
        if (!c.photos)
        {
            EXPECT_EQ(doc->getElementById(u"response")->value(), u"Текст отзыва") << what;
        }
        else if (!c.closes)
        {
            EXPECT_EQ(logic->PhotoItemCount(), 1) << what; // the photo is still there to send again
        }
    }
    // An answer that comes after the window moved on to another page leaves that page alone.
    Show(logic->StartReview(12, {{0, "Ко всей организации"}}));
    // The review's call is queued and not run. The page is then replaced with another firm's page
    // before the answer comes.
    doc->getElementById(u"send")->click();
    Show(logic->StartReview(13, {{0, "Ко всей организации"}}));
    // sending is set by hand. Because the stale answer must not touch the new page, it stays true
    // and no events appear.
    host.sending = true;
    host.events.clear();
    host.queued.Run(doc.Get());
    EXPECT_TRUE(host.sending);
    EXPECT_TRUE(host.events.empty());
}

TEST_F(AddLogicTest, CancelAndClicksThatDoNothing)
{
    Show(logic->StartReview(12, {}));
    // INPUT item 3 is the checkbox: the hidden rating field, the send button and the cancel button
    // come before it.
    doc->FireEvent(u"click", doc->getElementsByTagName(u"INPUT")->item(3).Get()); // the checkbox "send"
    Click(u"nothing");
    // A mouseover on cancel is not a click, and leaves the window open.
    doc->FireEvent(u"mouseover", doc->getElementById(u"cancel").Get());
    EXPECT_TRUE(host.events.empty());
    Click(u"cancel");
    EXPECT_EQ(host.events, std::vector<std::string>{"close"});
}

TEST_F(AddLogicTest, PhotoItemsAddTurnRemoveAndNumbering)
{
    Show(logic->StartPhoto(12));
    EXPECT_TRUE(logic->PhotoMode());
    host.chosen = Picture("wide.png", 1000, 500);
    // The same chosen file is added twice, once by the button and once by clicking the edit field.
    Click(u"get_local_file_btn");
    Click(u"get_local_file_edit");
    EXPECT_EQ(host.events, (std::vector<std::string>{"choose", "redraw", "choose", "redraw"}));
    EXPECT_EQ(logic->PhotoItemCount(), 2);
    EXPECT_EQ(Display(u"send_panel_1"), "block");
    EXPECT_EQ(Display(u"send_panel_2"), "block");
    const std::string p0 = PhotoDir() + "/0_preview.png", w0 = PhotoDir() + "/0.png";
    // The preview of a 1000x500 picture is 350 wide, and the height keeps the ratio: 500 * 350 /
    // 1000 = 175. The working copy keeps the full size.
    EXPECT_EQ(PictureSize(p0), wxSize(350, 175));
    EXPECT_EQ(PictureSize(w0), wxSize(1000, 500));
    EXPECT_TRUE(paths::Exists(PhotoDir() + "/1_preview.png"));
    EXPECT_EQ(doc->getElementById(u"photo_img_1")->src(), cp1251::ToUtf16(PhotoDir() + "/1_preview.png"));

    // Turn item 0: working copy and preview both.
    dom::CollectionPtr divs = doc->getElementById(u"added_photo_0")->getElementsByTagName(u"DIV");
    // DIV 0 of the item is img_rotate_cw. A quarter turn swaps both sizes: 1000x500 becomes
    // 500x1000, and 350x175 becomes 175x350.
    divs->item(0)->click(); // img_rotate_cw
    EXPECT_EQ(PictureSize(w0), wxSize(500, 1000));
    EXPECT_EQ(PictureSize(p0), wxSize(175, 350));
    EXPECT_EQ(doc->getElementById(u"photo_img_0")->src(), cp1251::ToUtf16(p0));
    // A turn naming a file outside the photo folder touches nothing.
    const std::string outside = Picture("outside_preview.png", 60, 40);
    // DIV 1 is img_rotate_ccw. Its img_src is pointed at a picture outside the photo folder, and
    // that picture keeps its 60x40 size.
    divs->item(1)->setAttribute(u"img_src", cp1251::ToUtf16(outside));
    divs->item(1)->click();
    EXPECT_EQ(PictureSize(outside), wxSize(60, 40));

    // Remove both: the panels hide; adding again continues the numbering.
    doc->getElementById(u"added_photo_0")->getElementsByTagName(u"DIV")->item(2)->click();
    EXPECT_EQ(Display(u"send_panel_1"), "block");
    doc->getElementById(u"added_photo_1")->getElementsByTagName(u"DIV")->item(2)->click();
    EXPECT_FALSE(doc->getElementById(u"added_photo_1"));
    EXPECT_EQ(logic->PhotoItemCount(), 0);
    EXPECT_EQ(Display(u"send_panel_1"), "none");
    EXPECT_EQ(Display(u"send_panel_2"), "none");
    // A new photo page does not reset the numbering. After items 0 and 1, the next item is 2 and
    // the next number is 3.
    Show(logic->StartPhoto(12));
    Click(u"get_local_file_btn");
    EXPECT_TRUE(doc->getElementById(u"added_photo_2"));
    EXPECT_EQ(logic->NextPhotoNumber(), 3);
}

TEST_F(AddLogicTest, FileSizeLimitAndPicturesThatAreNone)
{
    Show(logic->StartPhoto(12));
    const std::string dir = GetCommonDataDir() + "/pictures";
    paths::MakeDirectories(dir);
    // Exactly 5 MiB passes the size check (it then fails as no picture); one byte more does not.
    const struct
    {
        size_t size;
        const char* message;
    } cases[] = {{5242880, "Файл не является изображением JPEG, GIF или PNG"},
                 {5242881, "Слишком большой файл"}};
    for (const auto& c : cases)
    {
        const std::string path = dir + "/big.jpg";
        // A file of 'x' bytes has no picture signature. At the limit it fails as no picture; above
        // the limit it fails on size first.
        ASSERT_TRUE(WriteStringToFile(std::string(c.size, 'x'), path));
        host.events.clear();
        EXPECT_FALSE(logic->AddPhotoItem(doc.Get(), path));
        EXPECT_EQ(host.events, std::vector<std::string>{std::string("message Добавление фото: ") + c.message +
                                                        " (error)"});
    }
    // A real picture of exactly 5 MiB (padded after its end) is accepted.
    const std::string png = Picture("pad.png", 20, 20);
    std::string bytes = ReadFileToString(png);
    // The padding zeros come after the PNG's own end, so the file still loads as a picture at
    // exactly the limit.
    bytes.resize(5242880, '\0');
    ASSERT_TRUE(WriteStringToFile(bytes, png));
    EXPECT_TRUE(logic->AddPhotoItem(doc.Get(), png));
    host.events.clear();
    // A file that does not exist gives one message and adds no item.
    EXPECT_FALSE(logic->AddPhotoItem(doc.Get(), dir + "/missing.png"));
    EXPECT_EQ(host.events.size(), 1u);
    EXPECT_EQ(logic->PhotoItemCount(), 1);
}

TEST_F(AddLogicTest, RemotePicturesByTheirFirstBytes)
{
    Show(logic->StartPhoto(12));
    const std::string png = ReadFileToString(Picture("r.png", 30, 20));
    auto status = [&] { return cp1251::FromUtf16(doc->getElementById(u"remote_file_status")->innerText()); };
    doc->getElementById(u"send_url_input")->setValue(u"http://pics.test/a.png");
    Click(u"get_remote_file_btn");
    EXPECT_EQ(host.events, (std::vector<std::string>{"download http://pics.test/a.png"}));
    EXPECT_EQ(status(), "Загрузка изображения...");
    // 3000 bytes of 10240 are shown in whole kilobytes, as 3 of 10.
    logic->ShowDownloadProgress(doc.Get(), 3000, 10240);
    EXPECT_EQ(status(), "Загрузка изображения: 3 КБ из 10 КБ");
    // An HTML text that mentions PNG is not a picture. The type is judged by the first bytes, not
    // by the content.
    logic->RemotePhotoArrived(doc.Get(), "<html>PNG</html>", inet::Error::None);
    EXPECT_EQ(logic->PhotoItemCount(), 0);
    EXPECT_EQ(status(), "По этому адресу нет изображения JPEG, GIF или PNG.");
    // A good picture clears the status. Each arrival adds one item, so two arrivals give items 0
    // and 1.
    logic->RemotePhotoArrived(doc.Get(), png, inet::Error::None);
    EXPECT_EQ(status(), "");
    logic->RemotePhotoArrived(doc.Get(), png, inet::Error::None);
    EXPECT_EQ(logic->PhotoItemCount(), 2);
    // The download is kept as remote.png in the photo folder beside the numbered copies.
    EXPECT_TRUE(paths::Exists(PhotoDir() + "/remote.png"));
    EXPECT_TRUE(paths::Exists(PhotoDir() + "/0.png"));
    EXPECT_TRUE(paths::Exists(PhotoDir() + "/1.png"));
    // A failed download adds nothing and says why.
    const std::pair<inet::Error, const char*> failures[] = {
        {inet::Error::Deadline, "Изображение не загружено: сервер не ответил вовремя."},
        {inet::Error::TooLarge, "Изображение не загружено: файл больше 5 МБ."},
        {inet::Error::Connect, "Изображение не загружено: адрес недоступен."},
    };
    for (const auto& [error, text] : failures)
    {
        // A failed download carries empty bytes and an error code. Each code gets its own status
        // text.
        logic->RemotePhotoArrived(doc.Get(), std::string(), error);
        EXPECT_EQ(status(), text);
    }
    EXPECT_EQ(logic->PhotoItemCount(), 2);
    // Only web addresses are fetched.
    host.events.clear();
    // A file address is not fetched: no download is started at all.
    doc->getElementById(u"send_url_input")->setValue(u"file:///etc/passwd");
    Click(u"get_remote_file_btn");
    EXPECT_TRUE(host.events.empty());
    // The download's limits: the picture limit and an overall deadline.
    EXPECT_EQ(RemotePhotoLimits().maxBytes, 5242880);
    EXPECT_GT(RemotePhotoLimits().deadlineMs, 0);
}

TEST_F(AddLogicTest, UploadSendsLastAddedFirstAndStopsAtARefusal)
{
    Show(logic->StartPhoto(12));
    for (const char* name : {"a.png", "b.png", "c.png"})
    {
        // The widths are 40 plus the letter's code, so the three pictures differ in size.
        host.chosen = Picture(name, 40 + int(name[0]), 30);
        Click(u"get_local_file_btn");
    }
    dom::CollectionPtr inputs = doc->getElementsByTagName(u"INPUT");
    int t = 0;
    // Titles are numbered in page order: the first added item gets title 0.
    for (long i = 0; i < inputs->length(); ++i)
    {
        std::u16string name;
        if (inputs->item(i)->getAttribute(u"name", name) && name == u"title")
            inputs->item(i)->setValue(cp1251::ToUtf16("Фото " + std::to_string(t++)));
    }
    host.events.clear();
    Click(u"save_photo_button");
    std::vector<std::string> photos;
    for (const auto& c : service.calls)
        if (c.rfind("photo ", 0) == 0)
            photos.push_back(c.substr(c.find(' ', 9) + 1));
    ASSERT_EQ(photos.size(), 3u);
    // The last added photo, titled 2, is sent first, and the first added is sent last.
    EXPECT_EQ(photos[0], "Фото 2 ivan/pw");
    EXPECT_EQ(photos[2], "Фото 0 ivan/pw");
    EXPECT_EQ(service.calls.back().substr(0, 9), "photo 12 ");
    // The user was logged out, so the save click shows the login dialog, then sends, then closes.
    EXPECT_EQ(host.events, (std::vector<std::string>{"login dialog", "close"}));

    // A refusal stops the walk and tells the user; the window hides all the same.
    service.calls.clear();
    service.answers = false;
    service.refusal = "Пользователь сайта заблокирован.";
    host.events.clear();
    Click(u"save_photo_button");
    // The walk stops at the first refusal: one connect, then one photo, and the other two are not
    // tried.
    ASSERT_EQ(service.calls.size(), 2u); // connect and the one refused photo
    EXPECT_EQ(
        host.events,
        (std::vector<std::string>{
            "close",
            "message Добавление фото: Сервис не принял фото.\nПользователь сайта заблокирован. (error)"}));

    // Declined login: nothing sent, window hidden.
    host.user.Reset();
    host.loginSucceeds = false;
    service.calls.clear();
    host.events.clear();
    Click(u"save_photo_button");
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(host.events, (std::vector<std::string>{"login dialog", "close"}));
}

TEST_F(AddLogicTest, UploadSendsOnlyFilesOfThePhotoFolder)
{
    host.user.m_loggedIn = true;
    Show(logic->StartPhoto(12));
    host.chosen = Picture("a.png", 30, 30);
    Click(u"get_local_file_btn");
    dom::ElementPtr title =
        doc->getElementsByTagName(u"INPUT")->item(doc->getElementsByTagName(u"INPUT")->length() - 2);
    std::u16string name;
    ASSERT_TRUE(title->getAttribute(u"name", name));
    // An absolute path and a relative path that climbs out of the folder are both refused before
    // any call, even before the connect.
    for (const char16_t* src : {u"/etc/passwd", u"../../etc/passwd"})
    {
        title->setAttribute(u"img_src", src);
        service.calls.clear();
        Click(u"save_photo_button");
        EXPECT_TRUE(service.calls.empty()) << cp1251::FromUtf16(src);
    }
}
