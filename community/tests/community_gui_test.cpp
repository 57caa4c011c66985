// The community windows in the running program against the loopback web
// service: a firm's reviews and photos, the site login, a vote, a review
// written and sent, a photo uploaded, an error report and an SMS request.
// Pictures come from a canned HTTP server.
//
// The test program lives in its own program folder (build/community_journey)
// that links the real one's pieces, so the program finds its data beside itself.
#include <gtest/gtest.h>

#include "app/tests/JourneyKit.h"
#include "app/MainFrame.h"
#include "controls/MainFrameSettings.h"
#include "app/StartDlg.h"
#include "app/Tarvix2App.h"
#include "community/HtmlFormDlg.h"
#include "community/OtzyvAddDlgModeless.h"
#include "community/OtzyvyDlg.h"
#include "community/tests/PhotoFiles.h"
#include "community/tests/SoapArray.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/tests/hostile_servers.h"
#include "platform/ui/controls.h"
#include "view/ChildView.h"
#include "webapi/ApiSettings.h"
#include "webapi/tests/CannedHttpServer.h"
#include "webapi/tests/LoopbackService.h"
#include "webapi/tests/TestUtil.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// Puts in the program folder a stand-in for the help viewer that a firm's
// article starts, which shows no window (programs are looked for in the
// program folder first).
void MakeHelpQuiet(const std::string& dir)
{
    ::unlink((dir + "/xchm").c_str());
    // The script exits at once with success. ASSERT in this void helper only returns from it,
    // which is why the test checks HasFatalFailure afterwards.
    ASSERT_TRUE(WriteStringToFile("#!/bin/sh\nexit 0\n", dir + "/xchm"));
    // Mode 0755 makes the script executable, so it can be run as a program.
    ASSERT_EQ(::chmod((dir + "/xchm").c_str(), 0755), 0);
}

using community_test::Array;

char* Str(struct soap* s, const char8_t* text)
{
    // soap_strdup copies the text into memory the soap context owns. It is freed with the
    // context's answer.
    return soap_strdup(s, U8(text).c_str());
}

ns1__user* User(struct soap* s, int id, const char8_t* nick, const std::string& avatar, int rating)
{
    auto* u = soap_new_ns1__user(s);
    u->id = id;
    u->nick = Str(s, nick);
    u->avatar = soap_strdup(s, avatar.c_str());
    // rating is a pointer field, so its int is also allocated in the context.
    u->rating = static_cast<int*>(soap_malloc(s, sizeof(int)));
    *u->rating = rating;
    return u;
}

// Answers of the service: three reviews (one long, one with five comments) and four photos.
void ScriptService(LoopbackService& service, const std::string& pictures)
{
    // The avatar address points at the canned picture server, so the pages' image requests get
    // real pictures.
    const std::string avatar = pictures + "avatar.png";
    // Each answer's records are built in the soap context handed to the lambda when the service
    // answers.
    service.AnswerRecord<ns1__getFirmResponsesResponseType>(
        "getFirmResponses",
        [avatar](struct soap* s, ns1__getFirmResponsesResponseType& a)
        {
            a.firm = soap_new_ns1__firm_USCOREtitle(s);
            a.firm->name = Str(s, u8"Кофейня «Зёрна»");
            std::vector<ns1__response*> list;
            // The second text carries a script element; the reviews step checks that the page gets
            // no SCRIPT element from it.
            const char8_t* texts[] = {u8"Уютное место в центре. Кофе варят хорошо, десерты свежие, персонал "
                                      u8"приветливый. Вечером бывает "
                                      u8"шумно, но это не портит впечатления. Обязательно вернёмся!",
                                      u8"Заказывали завтрак на компанию из шести человек: всё принесли "
                                      u8"быстро и горячим. <script>alert(1)"
                                      u8"</script> Цены чуть выше средних.",
                                      u8"Был дважды. Первый раз понравилось, второй раз кофе был холодным и "
                                      u8"пришлось ждать счёт двадцать "
                                      u8"минут. Надеюсь, это случайность."};
            for (int i = 0; i < 3; ++i)
            {
                auto* r = soap_new_ns1__response(s);
                // Ids run 340, 341 and 342. The vote step clicks the link of review 340.
                r->id = 340 + i;
                // 86400 * 9 is 777600 seconds, so each review is nine days older than the one
                // before.
                r->timestamp = 1765000000 - i * 86400 * 9;
                r->text = Str(s, texts[i]);
                // Ratings are 5, 3 and 1, useful-yes counts are 7, 4 and 1, and useful-no counts
                // are 0, 1 and 2.
                r->rating = 5 - i * 2;
                r->useful_USCOREyes = 7 - i * 3;
                r->useful_USCOREno = i;
                r->user = User(s, 10 + i,
                               i == 0 ? u8"<img src=\"/public/img/icons/star.png\"/>Марина" : u8"Алексей",
                               avatar, 120 - i * 40);
                // Only the second review gets comments: five of them, an hour apart.
                if (i == 1)
                {
                    std::vector<ns1__response_USCOREcomment*> comments;
                    for (int c = 0; c < 5; ++c)
                    {
                        auto* cm = soap_new_ns1__response_USCOREcomment(s);
                        cm->id = 900 + c;
                        cm->timestamp = 1765100000 + c * 3600;
                        cm->text = Str(s, u8"Согласен, завтраки там отличные.");
                        cm->user = User(s, 20 + c, u8"Гость", avatar, 0);
                        comments.push_back(cm);
                    }
                    // The __size fields must match the number of pointers in the array that
                    // follows.
                    r->__sizecomments = 5;
                    r->comments = Array(s, comments);
                }
                list.push_back(r);
            }
            // count and __sizelist are both set to the three records built.
            a.count = 3;
            a.__sizelist = 3;
            a.list = Array(s, list);
        });
    service.AnswerRecord<ns1__getFirmPhotosResponseType>(
        "getFirmPhotos",
        [pictures](struct soap* s, ns1__getFirmPhotosResponseType& a)
        {
            a.firm = soap_new_ns1__firm_USCOREtitle(s);
            a.firm->name = Str(s, u8"Кофейня «Зёрна»");
            std::vector<ns1__firmPhoto*> list;
            for (int i = 0; i < 4; ++i)
            {
                auto* p = soap_new_ns1__firmPhoto(s);
                p->id = 70 + i;
                p->timestamp = 1764000000 + i * 86400;
                // Previews and full pictures are addressed by index, p0 to p3 and f0 to f3, on the
                // canned server.
                p->preview = soap_strdup(s, (pictures + "p" + std::to_string(i) + ".png").c_str());
                p->full = soap_strdup(s, (pictures + "f" + std::to_string(i) + ".png").c_str());
                p->user = User(s, 30, u8"Марина", "", 0);
                list.push_back(p);
            }
            a.count = 4;
            a.__sizelist = 4;
            a.list = Array(s, list);
        });
    service.AnswerRecord<ns1__getSiteUserResponseType>(
        "getSiteUser",
        [avatar](struct soap* s, ns1__getSiteUserResponseType& a)
        {
            // Id 55 is checked after the login and must survive the later log-out.
            a.id = 55;
            a.avatar = soap_strdup(s, avatar.c_str());
        });
    service.AnswerRecord<ns1__voteFirmResponseResponseType>(
        "voteFirmResponse",
        [](struct soap*, ns1__voteFirmResponseResponseType& a)
        {
            // After the vote the link shows these counts: it reads "Да (8)" in the vote step.
            a.useful_USCOREyes = 8;
            a.useful_USCOREno = 0;
        });
    service.AnswerRecord<ns1__firm>("getFirmFullInfo",
                                    [](struct soap*, ns1__firm& a)
                                    {
                                        // The counts agree with the three reviews and four photos
                                        // scripted above.
                                        a.rating = 4;
                                        a.responses_USCOREcount = 3;
                                        a.photo_USCOREcount = 4;
                                    });
    // The sending methods are answered with a plain text instead of a record.
    service.AnswerText("addFirmResponse", "ok");
    service.AnswerText("addFirmPhoto", "ok");
    service.AnswerText("errorFirmData", "ok");
    service.AnswerText("requestSMS", "ok");
}

// The first element of the page whose attribute has the value.
dom::ElementPtr FindByAttr(CHTMLControlTarvix& html, const char16_t* tag, const char16_t* attr,
                           const char16_t* value)
{
    dom::DocumentPtr d = Doc(html);
    // A missing document gives no collection. The loop then does not run, and the result is
    // nullptr.
    dom::CollectionPtr all = d ? d->getElementsByTagName(tag) : nullptr;
    for (long i = 0; all && i < all->length(); ++i)
    {
        std::u16string v;
        // The first element of the tag whose attribute exists and has exactly the given value is
        // returned.
        if (dom::ElementPtr e = all->item(i); e && e->getAttribute(attr, v) && v == value)
            return e;
    }
    return nullptr;
}
void ClickAt(CHTMLControlTarvix& html, const char16_t* id)
{
    dom::DocumentPtr d = Doc(html);
    // With no document, a null element is passed on to the kit's ClickAt.
    journey::ClickAt(html, d ? d->getElementById(id) : nullptr);
}

// Ticks while the test waits: a GUI thread that waited on the network would
// leave it standing.
class Ticker : public wxTimer
{
public:
    int ticks = 0;
    // Ticks only increase if the event loop runs. Tests compare counts before and after a wait to
    // prove the GUI thread was not blocked.
    void Notify() override { ++ticks; }
};

std::string Status(COtzyvAddDlgModeless& add)
{
    dom::DocumentPtr d = Doc(add.m_html);
    dom::ElementPtr e = d ? d->getElementById(u"remote_file_status") : nullptr;
    // Gives an empty string when there is no page or no status element.
    return e ? cp1251::FromUtf16(e->innerText()) : std::string();
}
} // namespace

using CommunityJourney = journey::ProgramTest;

TEST_F(CommunityJourney, ReviewsPhotosLoginVoteAndANewReview)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));
    // dir is the program folder the fixture entered, where the quiet viewer is put.
    MakeHelpQuiet(dir);
    // A fatal failure inside MakeHelpQuiet only ended that helper, so the test stops here.
    if (HasFatalFailure())
        return;

    LoopbackService service;
    ASSERT_TRUE(service.Started());
    CannedHttpServer pictures;
    ASSERT_TRUE(pictures.Started());
    {
        const std::string tmp = GetCommonDataDir() + "/pic.png";
        paths::MakeDirectories(GetCommonDataDir());
        ASSERT_TRUE(community_test::WritePicture(tmp, 480, 320));
        const std::string png = ReadFileToString(tmp);
        // Sixty copies of one 480x320 PNG are pushed, each with status 200 and type image/png.
        for (int i = 0; i < 60; ++i)
            pictures.Push(png, 200, "image/png");
    }
    const std::string localPicture = GetCommonDataDir() + "/hall.png";
    // The 900x600 picture is the local file the upload step adds as a photo item.
    ASSERT_TRUE(community_test::WritePicture(localPicture, 900, 600));
    ScriptService(service, pictures.RootUrl());
    // The program's service calls go to the loopback service; the site address is a fixed test
    // value.
    ASSERT_TRUE(profile::WriteText(kApiRootUrlValue, service.RootUrl()));
    ASSERT_TRUE(profile::WriteText(kApiSiteUrlValue, "https://site.test/"));
    // Pages the program hands to the desktop are only noted: a viewer's
    // window would take the keyboard from the program.
    const std::string opened = GetCommonDataDir() + "/opened.txt";
    const std::string opener = GetCommonDataDir() + "/opener.sh";
    // The opener appends each argument it gets as a line of opened.txt and shows nothing.
    ASSERT_TRUE(WriteStringToFile("#!/bin/sh\necho \"$1\" >> '" + opened + "'\n", opener));
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    shell::SetOpenerCommand(opener);
    // The firm card asks the service for the firm's counts.
    ASSERT_TRUE(profile::WriteInt(profile::kReceiveAdditionalData, 1));

    ASSERT_TRUE(StartOnDemoCity());
    // Both windows must exist before the references below are bound to them.
    ASSERT_TRUE(view->m_reviewsDlg && view->m_addReviewDlg);
    COtzyvyDlg& reviews = *view->m_reviewsDlg;
    COtzyvAddDlgModeless& add = *view->m_addReviewDlg;
    // The firm whose card the start page shows first; the SMS goes to a firm
    // with three listed offices.
    int firm = -1;
    const int smsFirm = 1;
    std::u16string voteText;
    // Picture and service addresses that never answer, drip, or never end.
    using loopback::HostileServer;
    HostileServer silent(HostileServer::Silent), drip(HostileServer::Drip),
        endless(HostileServer::HugeUnknown);
    Ticker ticker;
    // A tick every 20 ms.
    ticker.Start(20);
    int ticksBefore = 0;
    // The endless server ends at the size cap, however slow the machine: its
    // deadline is far off.
    struct Remote
    {
        HostileServer* server;
        int deadlineMs;
        const char* status;
    };
    const Remote remotes[] = {{&silent, 1500, "Изображение не загружено: сервер не ответил вовремя."},
                              {&drip, 1500, "Изображение не загружено: сервер не ответил вовремя."},
                              {&endless, 600000, "Изображение не загружено: файл больше 5 МБ."}};

    Script main;
    // On a time-out the screen is saved, any open form dialog is cancelled so its modal loop
    // returns, and the frame is asked to close so the run can end.
    main.onTimeout = [&]
    {
        Screenshot("community_timed_out.png");
        if (CHtmlFormDlg* d = CHtmlFormDlg::Latest())
            d->SendMessage(WM_COMMAND, IDCANCEL, 0);
        frame->PostMessage(WM_CLOSE);
    };
    // Steps run in order. Each waiting step returns false while what it waits for is not there
    // yet.
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"open a firm card",
         [&]
         {
             dom::ElementPtr card =
                 FindByAttr(view->m_infoPanel, u"DIV", u"object_type", u"card_top_collapsed");
             std::u16string id;
             // The card may not be drawn yet; without its object_id, the step waits.
             if (!card || !card->getAttribute(u"object_id", id))
                 return false;
             // The card's object_id is the firm number the rest of the script checks against.
             firm = std::stoi(cp1251::FromUtf16(id));
             card->click();
             return true;
         }},
        {"the card's reviews link",
         [&]
         {
             // It comes with the firm's counts from the service.
             dom::ElementPtr link = FindByAttr(view->m_infoPanel, u"A", u"object_type", u"otzyvy_link");
             if (!link)
                 return false;
             link->click();
             return true;
         }},
        {"reviews shown",
         [&]
         {
             // The window being visible is not enough: the page must have rendered its review
             // links.
             return reviews.IsWindowVisible() &&
                    bool(FindByAttr(reviews.m_html, u"A", u"object_type", u"otzyv_good_link"));
         }},
        {"paint", Pause(1500)},
        {"screenshot of the reviews",
         [&]
         {
             EXPECT_EQ(reviews.Logic().Reviews().firm_name, "Кофейня «Зёрна»");
             EXPECT_EQ(reviews.Logic().Reviews().reviews.size(), 3u);
             EXPECT_EQ(reviews.Logic().FirmId(), firm);
             // The firm number the window shows is the one sent to the service.
             EXPECT_EQ(service.Of("getFirmResponses").back().fields["firm_id"], std::to_string(firm));
             // The hostile text is shown as text.
             EXPECT_EQ(Doc(reviews.m_html)->getElementsByTagName(u"SCRIPT")->length(), 0);
             Screenshot("community_reviews.png");
             return true;
         }},
        {"vote while logged out: the login dialog",
         [&]
         {
             // The vote link of review 340 is clicked while nobody is logged in, which must open
             // the login dialog.
             FindByAttr(reviews.m_html, u"A", u"otzyv_id", u"340")->click();
             return true;
         }},
        {"login dialog shown",
         [&]
         {
             // The dialog must be active, visible, fitted to its page and have a login field
             // before typing starts.
             return CSiteUserDlg::Active() && CSiteUserDlg::Active()->IsWindowVisible() &&
                    CSiteUserDlg::Active()->PageFitted() && Doc(CSiteUserDlg::Active()->m_html) &&
                    Doc(CSiteUserDlg::Active()->m_html)->getElementById(u"login");
         }},
        {"type the login",
         [&]
         {
             EXPECT_EQ(CSiteUserDlg::Active()->GetWindowText(), "Войти как пользователь");
             dom::DocumentPtr d = Doc(CSiteUserDlg::Active()->m_html);
             d->getElementById(u"login")->setValue(u"marina");
             d->getElementById(u"pass")->setValue(u"секрет");
             return true;
         }},
        {"paint login", Pause(800)},
        {"screenshot of the login",
         [&]
         {
             Screenshot("community_login.png");
             // Enter in the password field logs in as the page's button does.
             ClickAt(CSiteUserDlg::Active()->m_html, u"pass");
             return true;
         }},
        {"the field takes the keys", TakesKeys(
                                         []
                                         {
                                             dom::DocumentPtr d = CSiteUserDlg::Active()
                                                                      ? Doc(CSiteUserDlg::Active()->m_html)
                                                                      : nullptr;
                                             return d ? d->getElementById(u"pass") : nullptr;
                                         })},
        {"Enter",
         [&]
         {
             Keys("key Return");
             return true;
         }},
        {"logged in and voted",
         [&]
         {
             dom::ElementPtr link = FindByAttr(reviews.m_html, u"A", u"otzyv_id", u"340");
             // The link's text is read only once the dialog is gone, when the vote's answer can
             // have redrawn it.
             if (!CSiteUserDlg::Active() && link)
                 voteText = link->innerText();
             // "Да (8)" needs the vote answer's count of 8, so this step also proves the vote was
             // answered.
             return !CSiteUserDlg::Active() && view->m_siteUser.m_loggedIn && voteText == u"Да (8)";
         }},
        {"vote reached the service",
         [&]
         {
             // One site-user call and one vote: the vote was sent right after the login, without a
             // second dialog.
             EXPECT_EQ(service.Count("getSiteUser"), 1u);
             EXPECT_EQ(service.Count("voteFirmResponse"), 1u);
             auto v = service.Of("voteFirmResponse");
             EXPECT_EQ(v.back().fields["site_login"], "marina");
             // The password is sent as UTF-8, so it is compared with the UTF-8 form of the typed
             // text.
             EXPECT_EQ(v.back().fields["site_pass"], U8(u8"секрет"));
             EXPECT_EQ(view->m_siteUser.m_id, 55);
             // The photos open in the same window as the reviews.
             view->ShowFirmPhotos(firm);
             return true;
         }},
        {"photos shown", [&] { return bool(FindByAttr(reviews.m_html, u"IMG", u"photo_index", u"3")); }},
        {"paint photos", Pause(1500)},
        {"screenshot of the photos",
         [&]
         {
             Screenshot("community_photos.png");
             // Photo 1 is opened, so the left arrow below leads to photo 0.
             FindByAttr(reviews.m_html, u"IMG", u"photo_index", u"1")->click();
             return true;
         }},
        {"one photo", [&] { return Doc(reviews.m_html) && Doc(reviews.m_html)->getElementById(u"photo"); }},
        {"paint photo", Pause(1000)},
        {"screenshot of one photo",
         [&]
         {
             Screenshot("community_photo.png");
             // While one photo is shown, the list page is kept in SavedPage; going back empties
             // it.
             EXPECT_FALSE(reviews.Logic().SavedPage().empty());
             // The arrow shows the previous photo; Esc then leads back to the list.
             dom::CollectionPtr divs = Doc(reviews.m_html)->getElementsByTagName(u"DIV");
             // Every element of class left_arrow is clicked through the window, as a mouse would.
             for (long i = 0; i < divs->length(); ++i)
                 if (divs->item(i)->className() == u"left_arrow")
                     ClickAt(reviews.m_html, divs->item(i));
             return true;
         }},
        {"previous photo", [&] { return reviews.Logic().Photos().current == 0; }},
        {"Esc",
         [&]
         {
             Keys("key Escape");
             return true;
         }},
        {"back to the list",
         [&]
         {
             // Back at the list, the saved page is gone and the fourth photo is in the page again.
             return reviews.IsWindowVisible() && reviews.Logic().SavedPage().empty() &&
                    bool(FindByAttr(reviews.m_html, u"IMG", u"photo_index", u"3"));
         }},
        {"reviews once more",
         [&]
         {
             EXPECT_TRUE(reviews.IsWindowVisible());
             // The reviews come back into the same visible window.
             view->ShowFirmReviews(firm);
             return true;
         }},
        {"reviews again",
         [&] { return bool(FindByAttr(reviews.m_html, u"A", u"object_type", u"add_otzyv_link")); }},
        {"write a review",
         [&]
         {
             FindByAttr(reviews.m_html, u"A", u"object_type", u"add_otzyv_link")->click();
             return true;
         }},
        {"add window shown",
         [&]
         {
             // Opening the add window hides the reviews window.
             return !reviews.IsWindowVisible() && add.IsWindowVisible() && Doc(add.m_html) &&
                    Doc(add.m_html)->getElementById(u"response");
         }},
        {"type with the keyboard",
         [&]
         {
             ClickAt(add.m_html, u"response");
             return true;
         }},
        {"the text area takes the keys", TakesKeys(
                                             [&]
                                             {
                                                 dom::DocumentPtr d = Doc(add.m_html);
                                                 return d ? d->getElementById(u"response") : nullptr;
                                             })},
        {"type",
         [&]
         {
             // The Return key inside the text area makes a new line; the next step checks the text
             // joined by a newline.
             Keys("type --delay 30 'First line'");
             Keys("key Return");
             Keys("type --delay 30 'second line'");
             return true;
         }},
        {"a new line in the review",
         [&] { return Doc(add.m_html)->getElementById(u"response")->value() == u"First line\nsecond line"; }},
        {"type the review",
         [&]
         {
             EXPECT_TRUE(add.IsWindowVisible());
             dom::DocumentPtr d = Doc(add.m_html);
             d->getElementById(u"response")
                 ->setValue(
                     u"Отличная кофейня: вкусный кофе, свежая выпечка и вежливые бариста. Рекомендую всем!");
             // The stars are the page's own: a click sets the rating.
             d->getElementById(u"rate_4")->click();
             return true;
         }},
        {"paint add", Pause(1000)},
        {"screenshot of the new review",
         [&]
         {
             Screenshot("community_add_review.png");
             Doc(add.m_html)->getElementById(u"send")->click();
             return true;
         }},
        {"review sent", [&] { return service.Count("addFirmResponse") == 1 && !add.IsWindowVisible(); }},
        {"what was sent",
         [&]
         {
             auto r = service.Of("addFirmResponse").back();
             EXPECT_EQ(
                 r.fields["text"],
                 U8(u8"Отличная кофейня: вкусный кофе, свежая выпечка и вежливые бариста. Рекомендую всем!"));
             EXPECT_EQ(r.fields["rating"], "4");
             EXPECT_EQ(r.fields["firm_id"], std::to_string(firm));
             // No office was chosen, so office 0 is sent.
             EXPECT_EQ(r.fields["office_id"], "0");
             // The send showed no message box.
             EXPECT_TRUE(messages.empty());
             view->ShowAddPhoto(firm);
             return true;
         }},
        {"add-photo page",
         [&]
         {
             return add.IsWindowVisible() && Doc(add.m_html) &&
                    Doc(add.m_html)->getElementById(u"after_photo_items_div");
         }},
        {"a photo item",
         [&]
         {
             // The file dialog is the toolkit's; the item is added as its answer would add it.
             EXPECT_TRUE(add.Logic().AddPhotoItem(Doc(add.m_html).Get(), localPicture));
             return true;
         }},
        {"photo item shown",
         [&]
         {
             dom::DocumentPtr d = Doc(add.m_html);
             dom::CollectionPtr titles = d ? d->getElementsByName(u"title") : nullptr;
             // One title input means one photo item on the page.
             return titles && titles->length() == 1;
         }},
        {"title the photo",
         [&]
         {
             Doc(add.m_html)->getElementsByName(u"title")->item(0)->setValue(u"Зал у окна");
             return true;
         }},
        {"paint photo item", Pause(1200)},
        {"screenshot of the new photo",
         [&]
         {
             Screenshot("community_add_photo.png");
             Doc(add.m_html)->getElementById(u"save_photo_button")->click();
             return true;
         }},
        {"photo uploaded", [&] { return service.Count("addFirmPhoto") == 1 && !add.IsWindowVisible(); }},
        {"what was uploaded",
         [&]
         {
             auto r = service.Of("addFirmPhoto").back();
             EXPECT_EQ(r.fields["title"], U8(u8"Зал у окна"));
             EXPECT_EQ(r.fields["firm_id"], std::to_string(firm));
             // The picture's bytes reached the service.
             EXPECT_FALSE(r.fields["image_body"].empty());
             // The form dialogs are modal: they run from the loop, not inside this step.
             wxTheApp->CallAfter([view = view, firm] { view->ShowErrorDialog(firm); });
             return true;
         }},
        {"error report shown",
         [&]
         {
             // Latest is the newest form dialog. The cast tells the error form apart from the SMS
             // form.
             auto* d = dynamic_cast<CSendErrorDlg*>(CHtmlFormDlg::Latest());
             return d && d->IsWindowVisible() && Doc(d->m_html) &&
                    Doc(d->m_html)->getElementById(u"sms_text");
         }},
        {"fill the report",
         [&]
         {
             dom::DocumentPtr d = Doc(CHtmlFormDlg::Latest()->m_html);
             // The report type clicked here, error_3, arrives as type 3.
             d->getElementById(u"error_3")->click();
             d->getElementById(u"sms_text")->setValue(u"Кофейня переехала на соседнюю улицу.");
             return true;
         }},
        {"paint the report", Pause(1000)},
        {"screenshot of the error report",
         [&]
         {
             Screenshot("community_error_report.png");
             // Enter acts as the page's send button.
             CHtmlFormDlg::Latest()->SendMessage(WM_COMMAND, IDOK, 0);
             return true;
         }},
        {"report sent", [&] { return service.Count("errorFirmData") == 1 && !CHtmlFormDlg::Latest(); }},
        {"what was reported",
         [&]
         {
             auto r = service.Of("errorFirmData").back();
             EXPECT_EQ(r.fields["type"], "3");
             EXPECT_EQ(r.fields["text"], U8(u8"Кофейня переехала на соседнюю улицу."));
             wxTheApp->CallAfter([view = view, smsFirm] { view->ShowSmsDialog(smsFirm); });
             return true;
         }},
        {"SMS form shown",
         [&]
         {
             auto* d = dynamic_cast<CSmsDlg*>(CHtmlFormDlg::Latest());
             return d && d->IsWindowVisible() && Doc(d->m_html) &&
                    Doc(d->m_html)->getElementById(u"sms_phone");
         }},
        {"paint the SMS form", Pause(1000)},
        {"screenshot of the SMS form",
         [&]
         {
             Screenshot("community_sms.png");
             auto* d = dynamic_cast<CSmsDlg*>(CHtmlFormDlg::Latest());
             // The SMS firm has three offices, and the first is preselected.
             EXPECT_EQ(d->m_offices.size(), 3u);
             dom::DocumentPtr doc = Doc(d->m_html);
             EXPECT_EQ(doc->getElementById(u"sms_contacts")->selectedIndex(), 0);
             // Without a number the form asks for one.
             doc->getElementById(u"send")->click();
             return true;
         }},
        {"asked for the number", [&] { return messages.size() == 1; }},
        {"send the SMS",
         [&]
         {
             // A send without a number shows one message and sends nothing.
             EXPECT_EQ(messages.back(), "Введите номер телефона");
             dom::DocumentPtr doc = Doc(CHtmlFormDlg::Latest()->m_html);
             doc->getElementById(u"sms_phone")->setValue(u"+7 900 123-45-67");
             // Index 2 of the contact list sends the id of the third office in the database's
             // list.
             doc->getElementById(u"sms_contacts")->setSelectedIndex(2);
             doc->getElementById(u"send")->click();
             return true;
         }},
        {"SMS requested", [&] { return service.Count("requestSMS") == 1 && !CHtmlFormDlg::Latest(); }},
        {"what was requested",
         [&]
         {
             std::vector<CIdText> offices;
             // The office list is read the same way the dialog reads it, so index 2 maps to the
             // same office.
             view->m_db.GetOfficeAddressList(smsFirm, false, offices);
             auto r = service.Of("requestSMS").back();
             EXPECT_EQ(r.fields["phone"], "+7 900 123-45-67");
             EXPECT_EQ(r.fields["office_id"], std::to_string(offices.at(2).id));
             EXPECT_EQ(messages.size(), 1u);
             // The search band's log-out: nobody is logged in, the id stays.
             view->SendMessage(WM_COMMAND, 32923, 0);
             EXPECT_FALSE(view->m_siteUser.m_loggedIn);
             EXPECT_TRUE(view->m_siteUser.m_password.empty());
             EXPECT_EQ(view->m_siteUser.m_id, 55);
             // Closing the frame ends the script after its last step.
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    // A picture by address from servers that never answer, drip, or send
    // without end: the window keeps working and each download ends at its
    // deadline or at the 5 MB limit, adding nothing.
    std::vector<Script::Step> downloads;
    // Two steps per hostile server: one starts the download, the next waits for its end.
    for (const Remote& r : remotes)
    {
        // r is copied into each lambda because the loop variable ends with the loop; everything
        // else is taken by reference.
        downloads.push_back({"ask a bad server for a picture", [&, r]
                             {
                                 // The tick count is taken before the download starts, so later
                                 // ticks show the loop ran during it.
                                 ticksBefore = ticker.ticks;
                                 // Each server's deadline is set on the window's limits before the
                                 // request that uses them.
                                 add.m_downloadLimits.deadlineMs = r.deadlineMs;
                                 EXPECT_TRUE(
                                     add.Logic().RequestRemotePhoto(Doc(add.m_html).Get(), r.server->Url()));
                                 EXPECT_TRUE(add.m_download.Running());
                                 return true;
                             }});
        downloads.push_back({"the download ends with its reason", [&, r]
                             {
                                 if (Status(add) != r.status)
                                     return false;
                                 EXPECT_FALSE(add.m_download.Running());
                                 EXPECT_GT(ticker.ticks, ticksBefore) << "the GUI thread waited";
                                 // Even the endless server never delivers more than 5 MiB.
                                 EXPECT_LE(add.m_download.GetProgress().received, 5242880);
                                 // The local photo added earlier is still the only item.
                                 EXPECT_EQ(add.Logic().PhotoItemCount(), 1);
                                 return true;
                             }});
    }
    // Closing the window while a picture comes ends the download at once.
    downloads.push_back({"close the window during a download", [&]
                         {
                             // With a deadline this long, only hiding the window can end the
                             // download.
                             add.m_downloadLimits.deadlineMs = 600000;
                             EXPECT_TRUE(add.Logic().RequestRemotePhoto(Doc(add.m_html).Get(), silent.Url()));
                             add.ShowWindow(SW_HIDE);
                             // The check comes right after the hide, so the download must stop
                             // within the call.
                             EXPECT_FALSE(add.m_download.Running());
                             // Shown again, the hidden page keeps its photo item.
                             add.ShowWindow(SW_SHOW);
                             return true;
                         }});
    downloads.push_back({"the window back with its photo item", [&]
                         {
                             dom::DocumentPtr d = Doc(add.m_html);
                             dom::CollectionPtr titles = d ? d->getElementsByName(u"title") : nullptr;
                             return add.IsWindowVisible() && titles && titles->length() == 1;
                         }});
    // The download steps go before "paint photo item", after the photo was titled, and the later
    // screenshot still shows that one item.
    auto at =
        std::find_if(main.steps.begin(), main.steps.end(),
                     [](const Script::Step& step) { return std::string(step.name) == "paint photo item"; });
    ASSERT_NE(at, main.steps.end());
    main.steps.insert(at, downloads.begin(), downloads.end());

    // The SMS form against a service that never answers: the request runs off
    // the GUI thread, ends on the client's time-outs, and the form stays
    // usable and closable meanwhile.
    CSmsDlg* sms = nullptr;
    std::vector<Script::Step> slow = {
        {"SMS form against a silent service",
         [&]
         {
             // The next SMS form reads the root address when it opens, so it talks to the silent
             // server.
             EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, silent.Url("/")));
             wxTheApp->CallAfter([view = view, smsFirm] { view->ShowSmsDialog(smsFirm); });
             return true;
         }},
        {"slow SMS form shown",
         [&]
         {
             sms = dynamic_cast<CSmsDlg*>(CHtmlFormDlg::Latest());
             if (!sms || !sms->IsWindowVisible() || !Doc(sms->m_html) ||
                 !Doc(sms->m_html)->getElementById(u"sms_phone"))
                 return false;
             dom::DocumentPtr doc = Doc(sms->m_html);
             doc->getElementById(u"sms_phone")->setValue(u"+7 900 765-43-21");
             // Ticks are counted from the moment the send is clicked.
             ticksBefore = ticker.ticks;
             doc->getElementById(u"send")->click();
             return true;
         }},
        {"request under way", [&] { return sms->ServiceCallRunning(); }},
        {"request over, form still open",
         [&]
         {
             // The silent server never answers, so only the client's time-outs can end the
             // request.
             if (sms->ServiceCallRunning())
                 return false;
             EXPECT_GT(ticker.ticks, ticksBefore) << "the GUI thread waited";
             // The same form is still the newest dialog: the failure did not close it.
             EXPECT_EQ(CHtmlFormDlg::Latest(), sms);
             // Told that it was not sent; the number stays for another try.
             EXPECT_FALSE(messages.empty());
             if (!messages.empty())
             {
                 EXPECT_EQ(messages.back().rfind("СМС не отправлено.", 0), 0u) << messages.back();
                 messages.pop_back();
             }
             EXPECT_EQ(Doc(sms->m_html)->getElementById(u"sms_phone")->value(), u"+7 900 765-43-21");
             // A second try is started, to be cancelled while it runs.
             Doc(sms->m_html)->getElementById(u"send")->click();
             return true;
         }},
        {"closed during the second request",
         [&]
         {
             if (!sms->ServiceCallRunning())
                 return false;
             // Cancel is sent while the request is still running.
             sms->SendMessage(WM_COMMAND, IDCANCEL, 0);
             return true;
         }},
        {"form gone at once",
         [&]
         {
             if (CHtmlFormDlg::Latest())
                 return false;
             // The count is still 1 from the first, answered SMS. The silent server's requests
             // never reach the loopback service.
             EXPECT_EQ(service.Count("requestSMS"), 1);
             // The real service is restored for the steps that follow.
             EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, service.RootUrl()));
             return true;
         }},
        {"the abandoned request ends on its own", [&] { return CHtmlFormDlg::ServiceCallsRunning() == 0; }},
        // The login the same way: asked on a worker, closable at once.
        {"login against a silent service",
         [&]
         {
             // Logging out first makes the next dialog ask for the login again.
             view->SendMessage(WM_COMMAND, 32923, 0); // log out
             EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, silent.Url("/")));
             wxTheApp->CallAfter([view = view] { view->ShowSiteUserDialog(); });
             return true;
         }},
        {"slow login dialog shown",
         [&]
         {
             CSiteUserDlg* d = CSiteUserDlg::Active();
             dom::DocumentPtr doc = d && d->IsWindowVisible() ? Doc(d->m_html) : nullptr;
             if (!doc || !doc->getElementById(u"pass"))
                 return false;
             doc->getElementById(u"login")->setValue(u"marina");
             doc->getElementById(u"pass")->setValue(u"секрет");
             ticksBefore = ticker.ticks;
             // IDOK asks for the user as the dialog's own button would.
             d->SendMessage(WM_COMMAND, IDOK, 0);
             return true;
         }},
        {"the window answers while the login waits",
         [&]
         {
             CSiteUserDlg* d = CSiteUserDlg::Active();
             // The call is running and the ticks grew, so the event loop kept going during the
             // login.
             return d && d->ServiceCallRunning() && ticker.ticks > ticksBefore;
         }},
        {"closed during the login",
         [&]
         {
             CSiteUserDlg::Active()->SendMessage(WM_COMMAND, IDCANCEL, 0);
             return true;
         }},
        {"login dialog gone at once",
         [&]
         {
             if (CSiteUserDlg::Active())
                 return false;
             EXPECT_FALSE(view->m_siteUser.m_loggedIn);
             // The count is still 1 from the first login; the silent server's login never reached
             // the loopback service.
             EXPECT_EQ(service.Count("getSiteUser"), 1u);
             EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, service.RootUrl()));
             return true;
         }},
        {"the abandoned login ends on its own", [&] { return CHtmlFormDlg::ServiceCallsRunning() == 0; }},
    };
    // The slow steps go before "what was requested", after the real SMS was sent and before the
    // log-out.
    at =
        std::find_if(main.steps.begin(), main.steps.end(),
                     [](const Script::Step& step) { return std::string(step.name) == "what was requested"; });
    ASSERT_NE(at, main.steps.end());
    main.steps.insert(at, slow.begin(), slow.end());

    // On failure, the name of the step that failed is reported.
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    // The ticker is stopped before the application's instance is ended.
    ticker.Stop();
    TheApp().ExitInstance();
}
