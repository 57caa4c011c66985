// The community logic against the loopback web service: real client, real
// messages, answers converted to CP1251.
#include "community/AddLogic.h"
#include "community/FormsLogic.h"
#include "community/ReviewsLogic.h"
#include "community/tests/PhotoFiles.h"
#include "community/tests/SoapArray.h"
#include "community/tests/TestPages.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/dom/memory_dom.h"
#include "webapi/ApiClient.h"
#include "webapi/codecs/codecs.h"
#include "webapi/tests/LoopbackService.h"
#include "webapi/tests/TestUtil.h"

#include <gtest/gtest.h>

using namespace community;
using namespace community_test;

namespace
{
// Each test talks to a fresh loopback service. Message boxes raised by the client code are
// collected into boxes as caption: text instead of being shown.
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Started());
        // Each test's service registers its clients afresh.
        paths::EmptyDirectory(paths::CommonDataDir());
        UseUtc();
        SetApiMessageBoxHandler([this](const std::string& text, const std::string& caption)
                                { boxes.push_back(caption + ": " + text); });
    }
    // Removes the handler, whose lambda captures this, before the fixture is destroyed.
    void TearDown() override { SetApiMessageBoxHandler(nullptr); }
    // A new client factory on each call, pointed at this test's service.
    CommunityClientFactory Clients() { return MakeApiClientFactory(77, "demo", service.Settings()); }
    // The requests received for an operation, newest last. When none came it returns a
    // default-constructed Received, so a field lookup reads empty instead of failing.
    LoopbackService::Received Last(const std::string& operation) const
    {
        auto all = service.Of(operation);
        return all.empty() ? LoopbackService::Received() : all.back();
    }
    // Scripts getFirmResponses to return one review, id 345 by user 9, whose text holds HTML tags.
    // All strings are given as UTF-8, for the tests that check conversion and escaping.
    void AnswerReviews()
    {
        service.AnswerRecord<ns1__getFirmResponsesResponseType>(
            "getFirmResponses",
            [](struct soap* s, ns1__getFirmResponsesResponseType& a)
            {
                a.firm = soap_new_ns1__firm_USCOREtitle(s);
                a.firm->name = soap_strdup(s, U8(u8"Кафе «Уют»").c_str());
                auto* r = soap_new_ns1__response(s);
                r->id = 345;
                r->text = soap_strdup(s, U8(u8"<b>Отлично</b>").c_str());
                r->useful_USCOREyes = 3;
                r->user = soap_new_ns1__user(s);
                r->user->id = 9;
                r->user->nick = soap_strdup(s, U8(u8"Иван").c_str());
                a.count = 1;
                a.__sizelist = 1;
                a.list = Array(s, std::vector<ns1__response*>{r});
            });
    }

    LoopbackService service;
    std::vector<std::string> boxes;
};

// Runs each page call at once on the calling thread and hands its answer the in-memory document,
// so the page has changed by the time a click returns. Pages come as CP1251 and are converted to
// UTF-16 on load. reloads counts PostReload calls.
class SilentReviewsHost : public IReviewsHost
{
public:
    void LoadPage(const std::string& html) override { doc->Load(cp1251::ToUtf16(html)); }
    void HideWindow() override {}
    void ShowAddReview(int) override {}
    void ShowAddPhoto(int) override {}
    bool EnsureSiteUser() override { return user.m_loggedIn; }
    const CSiteUserInfo& SiteUser() override { return user; }
    void OpenUrl(const std::string&) override {}
    void PostReload() override { ++reloads; }
    void StartServiceCall(PageCall call) override
    {
        if (PageAnswer answer = call())
            answer(doc.Get());
    }
    com::ComPtr<dom::MemoryDocument> doc = dom::MemoryDocument::Create();
    CSiteUserInfo user;
    int reloads = 0;
};

// Counts window closes and records each message as caption: text. Its service calls also run at
// once, so a send has ended when the logic call returns.
class SilentAddHost : public IAddHost
{
public:
    void CloseWindow() override { ++closed; }
    std::string ChooseImageFile() override { return chosen; }
    void RedrawPage() override {}
    void Message(const std::string& text, const std::string& caption, bool) override
    {
        messages.push_back(caption + ": " + text);
    }
    bool EnsureSiteUser() override { return user.m_loggedIn; }
    const CSiteUserInfo& SiteUser() override { return user; }
    void StartDownload(const std::string&) override {} // these tests fetch no picture
    void StartServiceCall(PageCall call) override
    {
        if (PageAnswer answer = call())
            answer(nullptr); // these tests look at what was sent, not at the page
    }
    void ShowSending(bool) override {} // nor at the window's sign

    CSiteUserInfo user;
    std::string chosen;
    int closed = 0;
    std::vector<std::string> messages;
};

// A Cyrillic login and password, so the tests can check that they reach the service as UTF-8.
CSiteUserInfo LoggedIn()
{
    CSiteUserInfo u;
    u.m_login = "Иван";
    u.m_password = "пароль";
    u.m_loggedIn = true;
    return u;
}
} // namespace

TEST_F(ServiceTest, LoginThroughGetSiteUser)
{
    auto d = dom::MemoryDocument::Create();
    d->Load(u"<input id=\"login\" value=\"Иван\"><input id=\"pass\" value=\"пароль\"><div "
            u"id=\"invalid_login\"></div>");
    // An id of 0 from getSiteUser means refused and any other id means logged in. The first round
    // expects Refused; the second expects LoggedIn with id 31 and the avatar URL.
    for (int id : {0, 31})
    {
        service.AnswerRecord<ns1__getSiteUserResponseType>(
            "getSiteUser",
            [id](struct soap* s, ns1__getSiteUserResponseType& a)
            {
                a.id = id;
                a.avatar = soap_strdup(s, "http://a.test/1.png");
            });
        CSiteUserInfo user;
        const LoginOutcome outcome = LogIn(d.Get(), Clients(), user);
        EXPECT_EQ(outcome, id ? LoginOutcome::LoggedIn : LoginOutcome::Refused);
        EXPECT_EQ(Last("getSiteUser").fields["site_login"], U8(u8"Иван"));
        EXPECT_EQ(Last("getSiteUser").fields["site_pass"], U8(u8"пароль"));
        if (id)
        {
            EXPECT_EQ(user.m_id, 31);
            EXPECT_EQ(user.m_avatarUrl, "http://a.test/1.png");
        }
        // Restores the password field before the next round.
        d->getElementById(u"pass")->setValue(u"пароль");
    }
    // The service's fault reaches the page.
    d->Load(u"<input id=\"login\" value=\"Иван\"><input id=\"pass\" value=\"пароль\">"
            u"<div id=\"login_status\"></div>");
    // A fault from either ping or getSiteUser gives Failed, puts the service's fault text into
    // login_status and leaves the user logged out.
    for (const char* operation : {"ping", "getSiteUser"})
    {
        // Only the next request of this operation fails.
        service.FailNext(operation, 1);
        CSiteUserInfo user;
        EXPECT_EQ(LogIn(d.Get(), Clients(), user), LoginOutcome::Failed) << operation;
        EXPECT_EQ(d->getElementById(u"login_status")->innerText(),
                  u"Сервис сообщил об ошибке: scripted failure");
        EXPECT_FALSE(user.m_loggedIn);
    }
}

TEST_F(ServiceTest, ReviewsAndPhotosLoadConvertedAndEscaped)
{
    AnswerReviews();
    // Loads the reviews of firm 8; the request carries firm_id 8 and a limit of 1000.
    LoadResult r = RunLoad(Clients(), 1, 8, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Last("getFirmResponses").fields["firm_id"], "8");
    EXPECT_EQ(Last("getFirmResponses").fields["limit"], "1000");
    EXPECT_EQ(r.reviews.firm_name, "Кафе «Уют»");
    ASSERT_EQ(r.reviews.reviews.size(), 1u);
    EXPECT_EQ(r.reviews.reviews[0].text, "<b>Отлично</b>");
    // The load result keeps the review text raw, tags included. Building the page escapes the
    // tags, so they show as text on the page.
    TemplateMap t = TinyTemplates();
    const std::string page = BuildReviewsPage(Sources(&t), r.reviews, 8);
    EXPECT_NE(page.find("{Иван;;&lt;b&gt;Отлично&lt;/b&gt;;0;"), std::string::npos);

    service.AnswerRecord<ns1__getFirmPhotosResponseType>("getFirmPhotos",
                                                         [](struct soap* s, ns1__getFirmPhotosResponseType& a)
                                                         {
                                                             auto* p = soap_new_ns1__firmPhoto(s);
                                                             p->full =
                                                                 soap_strdup(s, "http://img.test/f.jpg");
                                                             p->title = soap_strdup(s, U8(u8"Зал").c_str());
                                                             a.count = 1;
                                                             a.__sizelist = 1;
                                                             a.list =
                                                                 Array(s, std::vector<ns1__firmPhoto*>{p});
                                                         });
    // With the flag true the load asks for photos, and the photo list carries the title.
    LoadResult p = RunLoad(Clients(), 2, 8, true);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.photoList.photos.size(), 1u);
    EXPECT_EQ(p.photoList.photos[0].title, "Зал");

    // A fault in getFirmPhotos, or in the ping, leaves the load not ok.
    service.FailNext("getFirmPhotos", 1);
    EXPECT_FALSE(RunLoad(Clients(), 3, 8, true).ok);
    service.FailNext("ping", 1);
    EXPECT_FALSE(RunLoad(Clients(), 4, 8, false).ok);
}

TEST_F(ServiceTest, VoteAndCommentFromThePage)
{
    AnswerReviews();
    SilentReviewsHost host;
    host.user = LoggedIn();
    TemplateMap t = {{"otzyvy_main", "<html><body><!--OTZYV_INSERT_POINT--></body></html>"},
                     {"otzyvy_otzyv",
                      "<a id=\"good\" object_type=\"otzyv_good_link\" otzyv_id=\"<!--OTZYV_ID-->\">"
                      "</a><textarea id=\"comment_text_<!--OTZYV_ID-->\"></textarea><input "
                      "type=\"button\" id=\"cb\" object_type=\"add_comment\" "
                      "object_id=\"<!--OTZYV_ID-->\">"}};
    // The logic runs over the synchronous host, whose document sends each DOM event back to the
    // logic.
    ReviewsLogic logic(host, Clients(), Sources(&t));
    host.doc->SetEventHandler([&](dom::IDomEvent* e) { logic.OnDocumentEvent(e, host.doc.Get()); });
    // The load runs on the logic's workers. WaitIdle lets FinishLoad, given the same request
    // number, build the page and return the firm name as the caption.
    const int request = logic.BeginLoad(8, false, nullptr);
    logic.Workers().WaitIdle();
    std::string caption;
    ASSERT_TRUE(logic.FinishLoad(request, caption));
    EXPECT_EQ(caption, "Кафе «Уют»");

    service.AnswerRecord<ns1__voteFirmResponseResponseType>(
        "voteFirmResponse",
        [](struct soap*, ns1__voteFirmResponseResponseType& a)
        {
            a.useful_USCOREyes = 12;
            a.useful_USCOREno = 4;
        });
    ASSERT_TRUE(host.doc->getElementById(u"good"));
    // Clicking the good link sends vote 1 for review 345. The link is then rewritten with the yes
    // count the service returned, 12.
    host.doc->getElementById(u"good")->click();
    EXPECT_EQ(host.doc->getElementById(u"good")->innerText(), u"Да (12)");
    auto vote = Last("voteFirmResponse");
    EXPECT_EQ(vote.fields["response_id"], "345");
    EXPECT_EQ(vote.fields["vote"], "1");
    EXPECT_EQ(vote.fields["site_login"], U8(u8"Иван"));
    EXPECT_TRUE(vote.tokenValid);

    host.doc->getElementById(u"comment_text_345")->setValue(u"Полностью согласен с автором");
    // A refused comment (text_short) leaves the page as it is; an accepted one asks the host for
    // one reload.
    service.AnswerText("addFirmResponseComment", "text_short");
    host.doc->getElementById(u"cb")->click();
    EXPECT_EQ(host.reloads, 0);
    service.AnswerText("addFirmResponseComment", "ok");
    host.doc->getElementById(u"cb")->click();
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(Last("addFirmResponseComment").fields["text"], U8(u8"Полностью согласен с автором"));
}

TEST_F(ServiceTest, AddReviewAcceptedOrRefusedWithTheServiceMessage)
{
    SilentAddHost host;
    host.user = LoggedIn();
    TemplateMap t = {{"otzyv_add",
                      "<textarea id=\"response\"></textarea><input id=\"firm_rating\" value=\"5\">"
                      "<select id=\"office\"><!--OFFICE_INSERT_POINT--></select>"}};
    AddLogic logic(host, Clients(), &t, "", GetCommonDataDir() + "/Photos");
    auto d = dom::MemoryDocument::Create();
    // Index 0 is the whole organization and index 1 is the office with id 14, which the request
    // then carries.
    d->Load(cp1251::ToUtf16(logic.StartReview(8, {{0, "Ко всей организации"}, {14, "Ленина, 1"}})));
    d->getElementById(u"response")->setValue(u"Уютно и вкусно");
    d->getElementById(u"office")->setSelectedIndex(1);

    // Accepted: every field reaches the service, the window closes once and no message is shown.
    service.AnswerText("addFirmResponse", "ok");
    logic.SendReview(d.Get());
    auto req = Last("addFirmResponse");
    EXPECT_EQ(req.fields["text"], U8(u8"Уютно и вкусно"));
    EXPECT_EQ(req.fields["office_id"], "14");
    EXPECT_EQ(req.fields["rating"], "5");
    EXPECT_EQ(req.fields["firm_id"], "8");
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.messages.empty());

    // Refused with text_short: the window still closes, and the service's reason is shown as one
    // message.
    service.AnswerText("addFirmResponse", "text_short");
    logic.SendReview(d.Get());
    EXPECT_EQ(host.closed, 2);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"Добавить отзыв: Сервис не принял отзыв.\nТекст короче 70 символов."});

    // A fault instead of an answer: not taken, the window stays with its text.
    service.FailNext("addFirmResponse", 1);
    logic.SendReview(d.Get());
    EXPECT_EQ(host.closed, 2);
    // The message joins the not-sent line, the fault text and the hint to send again, with
    // newlines between them.
    EXPECT_EQ(host.messages.back(), "Добавить отзыв: Отзыв не отправлен.\nСервис сообщил об ошибке: scripted "
                                    "failure\nТекст остался в окне: отправьте его ещё раз.");
    EXPECT_EQ(d->getElementById(u"response")->value(), u"Уютно и вкусно");
}

TEST_F(ServiceTest, UploadOfAPreparedPhoto)
{
    SilentAddHost host;
    host.user = LoggedIn();
    const std::string folder = GetCommonDataDir() + "/Photos";
    paths::MakeDirectories(folder);
    TemplateMap t = {
        {"photo_add_main", "<div id=\"after_photo_items_div\"></div>"},
        {"photo_add_item", "<input name=\"title\" img_src=\"<!--PHOTO_PATH-->\" value=\"Фасад\">"}};
    AddLogic logic(host, Clients(), &t, "", folder);
    auto d = dom::MemoryDocument::Create();
    d->Load(cp1251::ToUtf16(logic.StartPhoto(8)));
    const std::string picture = GetCommonDataDir() + "/big.jpg";
    // A 900 x 600 picture is prepared as 0.jpg plus a preview scaled to width 350. Its height is
    // 600 * 350 / 900 = 233.3, kept as 233.
    ASSERT_TRUE(WritePicture(picture, 900, 600));
    ASSERT_TRUE(logic.AddPhotoItem(d.Get(), picture));
    EXPECT_EQ(PictureSize(folder + "/0_preview.jpg"), wxSize(350, 233));

    service.AnswerText("addFirmPhoto", "ok");
    // The upload sends 0.jpg from the photos folder, base64-encoded, in image_body, together with
    // the item's title field.
    logic.UploadPhotos(d.Get());
    auto req = Last("addFirmPhoto");
    EXPECT_EQ(req.fields["image_body"], Base64Encode(ReadFileToString(folder + "/0.jpg")));
    EXPECT_EQ(req.fields["title"], U8(u8"Фасад"));
    EXPECT_EQ(req.fields["firm_id"], "8");
    EXPECT_TRUE(host.messages.empty());

    // site_user_ban is refused and shown as one message that names the block.
    service.AnswerText("addFirmPhoto", "site_user_ban");
    logic.UploadPhotos(d.Get());
    EXPECT_EQ(host.messages,
              std::vector<std::string>{
                  "Добавление фото: Сервис не принял фото.\nПользователь сайта заблокирован."});
}

TEST_F(ServiceTest, ErrorReportAndSmsWithTheClientsMessages)
{
    auto d = dom::MemoryDocument::Create();
    d->Load(u"<input type=\"checkbox\" id=\"error_3\" checked><textarea id=\"sms_text\">Нет такого "
            u"дома</textarea>"
            u"<input id=\"sms_phone\" value=\"+79000000000\"><select id=\"sms_contacts\"><option "
            u"selected>a</option>"
            u"</select><div id=\"send\" object_type=\"send\"></div>");
    bool ended = false;
    // Shared with the call. A refused report writes its full message here instead of raising a
    // box.
    FormFailure failure = std::make_shared<std::string>();
    d->SetEventHandler(
        [&](dom::IDomEvent* e)
        {
            // The call is null for events it does not handle. ended is true only when a call ran
            // and reported success.
            FormCall call = ErrorReportCall(e, d.Get(), Clients(), 8, failure);
            ended = call && call();
        });
    // Refused by the service: the report stays, told why.
    service.AnswerText("errorFirmData", "error");
    d->getElementById(u"send")->click();
    EXPECT_FALSE(ended);
    EXPECT_EQ(*failure, "Сообщение не отправлено.\nСервис не принял сообщение.\nТекст остался в окне: "
                        "отправьте его ещё раз.");
    // The type comes from the id of the checked box: error_3 gives 3.
    EXPECT_EQ(Last("errorFirmData").fields["type"], "3");
    EXPECT_EQ(Last("errorFirmData").fields["text"], U8(u8"Нет такого дома"));
    EXPECT_TRUE(boxes.empty());
    service.AnswerText("errorFirmData", "ok");
    d->getElementById(u"send")->click();
    EXPECT_TRUE(ended);

    std::vector<std::string> own;
    d->SetEventHandler(
        [&](dom::IDomEvent* e)
        {
            // The office list maps 14 to a, which is the selected contact, so the request carries
            // office_id 14. The callback passed here gets none of these outcomes: they go through
            // the client's message box handler into boxes.
            FormCall call =
                SmsCall(e, d.Get(), Clients(), 8, {{14, "a"}},
                        [&](const std::string& text, const std::string&) { own.push_back(text); });
            ended = call && call();
        });
    // Only ok ends the send. Each known refusal, and a fault, raises one box with its reason; an
    // unknown answer raises none.
    const struct
    {
        std::optional<std::string> answer;
        bool ended;
        const char* box;
    } cases[] = {{"ok", true, nullptr},
                 {"error_phone", false, "Неверный номер телефона"},
                 {"limit_ip", false, "Исчерпан лимит сообщений"},
                 {std::nullopt, false, "Ошибка при отправке сообщения"},
                 {"strange", false, nullptr}};
    for (const auto& c : cases)
    {
        boxes.clear();
        if (c.answer)
            service.AnswerText("requestSMS", c.answer);
        else
            service.FailNext("requestSMS", 1); // no answer at all
        d->getElementById(u"send")->click();
        EXPECT_EQ(ended, c.ended) << c.answer.value_or("(none)");
        EXPECT_EQ(boxes.size(), c.box ? 1u : 0u) << c.answer.value_or("(none)");
        if (c.box && !boxes.empty())
        {
            EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        }
    }
    EXPECT_TRUE(own.empty());
    EXPECT_EQ(Last("requestSMS").fields["office_id"], "14");
    EXPECT_EQ(Last("requestSMS").fields["phone"], "+79000000000");
}
