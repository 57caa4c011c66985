// What the user sends to the web service in the running program, against a
// service that refuses the connection, one that never answers and one that
// answers: the error report, the SMS request, a review and a photo. Each send
// that does not reach the service is told, and its window stays with what the
// user typed or chose; an answered send closes its window without a word.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "community/HtmlFormDlg.h"
#include "community/OtzyvAddDlgModeless.h"
#include "community/tests/PhotoFiles.h"
#include "controls/MainFrameSettings.h"
#include "core/Helpers.h"
#include "platform/base/cp1251.h"
#include "platform/base/tests/hostile_servers.h"
#include "view/ChildView.h"
#include "webapi/ApiSettings.h"
#include "webapi/tests/LoopbackService.h"

#include <wx/app.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace journey;

namespace
{
// An address where nothing listens: the connection is refused at once.
std::string RefusingUrl()
{
    // Binds a socket to a port the system picks on loopback, reads that port back and closes the
    // socket, so the returned URL names a port where nothing listens. If socket, bind or
    // getsockname fails, port stays 0 and the URL names port 0.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        ::close(s);
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// Null when the control has no document yet or no element has that id, so a step condition built
// on it simply stays false.
dom::ElementPtr ById(CHTMLControlTarvix& html, const char16_t* id)
{
    dom::DocumentPtr d = Doc(html);
    return d ? d->getElementById(id) : nullptr;
}

// An empty string when the element is missing, so a kept-text check on a vanished field fails
// rather than dereferencing null.
std::u16string Value(CHTMLControlTarvix& html, const char16_t* id)
{
    dom::ElementPtr e = ById(html, id);
    return e ? e->value() : std::u16string();
}

// Counts the elements named title; 0 when there is no document or no collection. The photo send's
// kept check expects exactly one after a single picture was added.
int PhotoTitles(CHTMLControlTarvix& html)
{
    dom::DocumentPtr d = Doc(html);
    dom::CollectionPtr titles = d ? d->getElementsByName(u"title") : nullptr;
    return titles ? int(titles->length()) : 0;
}
} // namespace

using SendsJourney = journey::ProgramTest;

TEST_F(SendsJourney, SendsThatFindNoServiceAreToldAndKeepTheirWindow)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));
    // Replies ok to each of the four operations the sends use, and counts the requests it received
    // for each operation.
    LoopbackService answering;
    ASSERT_TRUE(answering.Started());
    for (const char* op : {"addFirmResponse", "addFirmPhoto", "errorFirmData", "requestSMS"})
        answering.AnswerText(op, "ok");
    // Accepts the connection but never replies, so these sends end only when the client stops
    // waiting.
    loopback::HostileServer silent(loopback::HostileServer::Silent);
    // A 300 x 200 picture in the common data folder, written before the program starts, for the
    // photo send to add.
    const std::string picture = GetCommonDataDir() + "/hall.png";
    paths::MakeDirectories(GetCommonDataDir());
    ASSERT_TRUE(community_test::WritePicture(picture, 300, 200));
    ASSERT_TRUE(StartOnDemoCity());
    // The review and photo sends share this one window and hide it to dismiss it, rather than
    // destroying it.
    ASSERT_TRUE(view->m_addReviewDlg);
    COtzyvAddDlgModeless& add = *view->m_addReviewDlg;
    // A firm with listed offices, and a user who logged in before.
    const int firm = 1;
    // The view's site user is filled in and marked logged in before any send, so the sends run as
    // a logged-in user.
    view->m_siteUser.m_login = "marina";
    view->m_siteUser.m_password = "secret";
    view->m_siteUser.m_id = 55;
    view->m_siteUser.m_loggedIn = true;

    struct Server
    {
        const char* name;
        std::string url;
        bool answers;
    };
    // Refused and silent come before answering, so the answering service's counts stay 0 until its
    // own round; the ended step relies on this.
    const Server servers[] = {
        {"refused", RefusingUrl(), false},
        {"silent", silent.Url("/"), false},
        {"answering", answering.RootUrl(), true},
    };
    // One send: opens its window, fills and sends it; then what shows that it
    // ended, and what it kept.
    struct Send
    {
        const char* name;
        const char* operation;
        const char* told; // the start of the message when not sent
        std::function<void()> open;
        std::function<bool()> shown;
        std::function<void()> fillAndSend;
        // Polled by the ended and gone steps, and checked once more when a send was not sent.
        std::function<bool()> open_;   // the window is still there
        std::function<bool()> kept;    // with what the user gave
        std::function<void()> dismiss; // closes the window that stayed
    };
    // The newest form dialog, or null. The error report and the SMS both use this dialog, so each
    // shown check also tests the dialog's type.
    auto form = [] { return CHtmlFormDlg::Latest(); };
    const std::vector<Send> sends = {
        {"error report", "errorFirmData", "Сообщение не отправлено.",
         [&] { wxTheApp->CallAfter([v = view, firm] { v->ShowErrorDialog(firm); }); },
         [&] {
             // Ready once the newest form is an error report dialog whose page is laid out and
             // holds the text field.
             return dynamic_cast<CSendErrorDlg*>(form()) && form()->PageFitted() &&
                    ById(form()->m_html, u"sms_text");
         },
         [&]
         {
             ById(form()->m_html, u"sms_text")->setValue(u"Кофейня переехала.");
             ById(form()->m_html, u"send")->click();
         },
         [&] { return form() && form()->IsWindowVisible(); },
         [&] { return Value(form()->m_html, u"sms_text") == u"Кофейня переехала."; },
         [&] { form()->SendMessage(WM_COMMAND, IDCANCEL, 0); }},
        {"SMS", "requestSMS", "СМС не отправлено.",
         [&] { wxTheApp->CallAfter([v = view, firm] { v->ShowSmsDialog(firm); }); },
         [&] {
             return dynamic_cast<CSmsDlg*>(form()) && form()->PageFitted() &&
                    ById(form()->m_html, u"sms_phone");
         },
         [&]
         {
             ById(form()->m_html, u"sms_phone")->setValue(u"+7 900 123-45-67");
             ById(form()->m_html, u"send")->click();
         },
         [&] { return form() && form()->IsWindowVisible(); },
         [&] { return Value(form()->m_html, u"sms_phone") == u"+7 900 123-45-67"; },
         [&] { form()->SendMessage(WM_COMMAND, IDCANCEL, 0); }},
        {"review", "addFirmResponse", "Отзыв не отправлен.", [&] { view->ShowAddReview(firm); },
         [&] { return add.IsWindowVisible() && ById(add.m_html, u"response"); },
         [&]
         {
             // Only the start of this text is checked afterwards, with rfind at position 0.
             ById(add.m_html, u"response")
                 ->setValue(
                     u"Отличная кофейня: вкусный кофе, свежая выпечка и вежливые бариста. Рекомендую!");
             ById(add.m_html, u"send")->click();
         },
         [&] { return add.IsWindowVisible(); },
         [&] { return Value(add.m_html, u"response").rfind(u"Отличная кофейня", 0) == 0; },
         [&] { add.ShowWindow(SW_HIDE); }},
        {"photo", "addFirmPhoto", "Фото не отправлены", [&] { view->ShowAddPhoto(firm); },
         [&] { return add.IsWindowVisible() && ById(add.m_html, u"after_photo_items_div"); },
         [&]
         {
             // Adds the picture as one photo item on the page, then presses the save button.
             EXPECT_TRUE(add.Logic().AddPhotoItem(Doc(add.m_html).Get(), picture));
             ById(add.m_html, u"save_photo_button")->click();
         },
         [&] { return add.IsWindowVisible(); }, [&] { return PhotoTitles(add.m_html) == 1; },
         [&] { add.ShowWindow(SW_HIDE); }},
    };

    Script main;
    // On a timeout it keeps a screenshot, cancels any open form and closes the frame, so the run
    // still ends.
    main.onTimeout = [&]
    {
        Screenshot("sends_timed_out.png");
        if (CHtmlFormDlg* d = form())
            d->SendMessage(WM_COMMAND, IDCANCEL, 0);
        frame->PostMessage(WM_CLOSE);
    };
    // Nothing is sent before the info panel page has loaded.
    main.steps = {{"info panel ready", [&] { return view->m_pageReady.load(); }}};
    // Three servers times four sends gives twelve rounds, each of five steps: open, shown, send,
    // ended, gone.
    for (const Server& server : servers)
        for (const Send& send : sends)
        {
            const std::string what = std::string(send.name) + ", " + server.name;
            // Captures server and send by reference to elements of arrays that outlive RunAndExit.
            // The label what is captured by copy because it changes each round.
            main.steps.push_back({"open", [&, &server = server, &send = send]
                                  {
                                      // The service address is written and the message list
                                      // emptied before the window opens, so the ended step sees
                                      // only this round's messages, sent to this server.
                                      EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, server.url));
                                      messages.clear();
                                      send.open();
                                      return true;
                                  }});
            main.steps.push_back({"shown", [&send = send] { return send.shown(); }});
            main.steps.push_back({"send", [&send = send]
                                  {
                                      send.fillAndSend();
                                      return true;
                                  }});
            // Polled until it returns true; each false return means the send is still running.
            main.steps.push_back(
                {"ended", [&, &server = server, &send = send, what]
                 {
                     // An answered send is over once the service has counted its operation and the
                     // window has closed. It must leave no message.
                     if (server.answers)
                     {
                         if (answering.Count(send.operation) == 0 || send.open_())
                             return false;
                         EXPECT_TRUE(messages.empty()) << what << ": " << testing::PrintToString(messages);
                         return true;
                     }
                     // A send that was not sent is over at its first message; with the silent
                     // server this waits until the client gives up.
                     if (messages.empty())
                         return false;
                     // Checks that there is exactly one message, that it starts with the send's
                     // told text, and that the window is still open with what was typed or chosen.
                     EXPECT_EQ(messages.size(), 1u) << what << ": " << testing::PrintToString(messages);
                     EXPECT_EQ(messages[0].rfind(send.told, 0), 0u) << what << ": " << messages[0];
                     EXPECT_TRUE(send.open_()) << what << ": the window went";
                     EXPECT_TRUE(send.kept()) << what << ": what the user gave is gone";
                     Screenshot(std::string("sends_") + send.operation + "_" + server.name + ".png");
                     // Closes the window that stayed, so the gone step can pass and the next round
                     // starts with no window open.
                     send.dismiss();
                     return true;
                 }});
            main.steps.push_back({"gone", [&send = send] { return !send.open_(); }});
        }
    main.steps.push_back(CloseStep(*frame));
    RunAndExit(main);
    // The answering service took each send once.
    for (const char* op : {"addFirmResponse", "addFirmPhoto", "errorFirmData", "requestSMS"})
        EXPECT_EQ(answering.Count(op), 1) << op;
}
