// The site login in the running program: the call runs on a worker while the
// window shows that it runs, and a service that never answers or answers with
// a fault is reported in the window, which stays open for another try. Then,
// against the same silent service, a review on its way shows its sign until
// the call ends, and the reviews window closed or the program ended while
// a load runs stops the load at once.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/Tarvix2App.h"
#include "app/tests/JourneyKit.h"
#include "community/HtmlFormDlg.h"
#include "community/OtzyvAddDlgModeless.h"
#include "community/OtzyvyDlg.h"
#include "platform/base/cp1251.h"
#include "controls/MainFrameSettings.h"
#include "platform/base/tests/hostile_servers.h"
#include "view/ChildView.h"
#include "webapi/ApiSettings.h"
#include "webapi/tests/LoopbackService.h"

#include <wx/timer.h>
#include <wx/utils.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace journey;

namespace
{
// Ticks while the test waits: a GUI thread that waited on the network would
// leave it standing.
class Ticker : public wxTimer
{
public:
    // Counts timer notifications; if the GUI thread blocked on the network, this count would stop
    // rising.
    int ticks = 0;
    void Notify() override { ++ticks; }
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Status(CSiteUserDlg* dlg)
{
    // Each lookup may fail: a null dialog, a missing document or a missing element all give an
    // empty string, so the waiting steps can poll before the page exists.
    dom::DocumentPtr d = dlg ? Doc(dlg->m_html) : nullptr;
    dom::ElementPtr e = d ? d->getElementById(u"login_status") : nullptr;
    if (!e || e->style(u"display") == u"none")
        return std::string();
    return cp1251::FromUtf16(e->innerText());
}

// The page shows whole in the window: a status or answer line added under the
// fields leaves the buttons in view (the page starts 22 pixels down).
void ExpectWholePage(CSiteUserDlg* dlg)
{
    // The page's bounding height plus the 22-pixel offset must fit in the client area; ASSERT_TRUE
    // returns from the function early when no root element exists.
    dom::DocumentPtr d = dlg ? Doc(dlg->m_html) : nullptr;
    dom::ElementPtr root = d ? d->documentElement() : nullptr;
    ASSERT_TRUE(root);
    const RECT page = root->boundingRect();
    RECT client;
    dlg->GetClientRect(&client);
    EXPECT_LE(page.bottom - page.top + 22, client.bottom - client.top)
        << "page " << page.bottom - page.top << " in a window of " << client.bottom - client.top;
}

void TypeAndLogIn(CSiteUserDlg* dlg, const char16_t* password)
{
    dom::DocumentPtr d = Doc(dlg->m_html);
    d->getElementById(u"login")->setValue(u"marina");
    d->getElementById(u"pass")->setValue(password);
    // Fills both fields, then clicks every input whose type attribute is "button"; inputs without
    // a type attribute are skipped.
    dom::CollectionPtr inputs = d->getElementsByTagName(u"INPUT");
    for (long i = 0; i < inputs->length(); ++i)
    {
        std::u16string type;
        if (inputs->item(i)->getAttribute(u"type", type) && type == u"button")
            inputs->item(i)->click();
    }
}
} // namespace

using LoginJourney = journey::ProgramTest;

TEST_F(LoginJourney, TheCallRunsAsideAndItsFailureIsShown)
{
    ASSERT_TRUE(EnterProgramFolder(Data::Built));

    // Both servers run for the whole test: silent's Requests and Hangups counters let later steps
    // tell which calls reached it and which it dropped, while the loopback service answers
    // scripted records.
    loopback::HostileServer silent(loopback::HostileServer::Silent);
    LoopbackService service;
    ASSERT_TRUE(service.Started());
    // Points the API root at the silent server, so the first login call never gets an answer.
    ASSERT_TRUE(profile::WriteText(kApiRootUrlValue, silent.Url("/")));

    ASSERT_TRUE(StartOnDemoCity());
    Ticker ticker;
    // A 20 ms timer: ten ticks take about 200 ms of a running event loop.
    ticker.Start(20);
    int ticksAtStart = 0;
    CSiteUserDlg* dlg = nullptr;
    ASSERT_TRUE(view->m_reviewsDlg && view->m_addReviewDlg);
    COtzyvyDlg& reviews = *view->m_reviewsDlg;
    COtzyvAddDlgModeless& add = *view->m_addReviewDlg;
    const std::u16string kReview =
        u"Хорошая кофейня у вокзала: вкусный кофе, свежая выпечка, приветливые бариста и тихая музыка.";
    // A load counts as under way only when the reviews window is visible, the silent server has
    // seen exactly that many requests, and exactly one load worker runs.
    const auto loadUnderWay = [&](int requests)
    {
        return reviews.IsWindowVisible() && silent.Requests() == requests &&
               community::LoadWorkers::RunningAnywhere() == 1;
    };
    // A stopped load ends within a few loop turns, far sooner than the client's
    // own time-outs would end it.
    constexpr int kTurns = 20, kTurnMs = 50;
    int turns = 0;
    // Returns false while the load still runs, for up to kTurns polls (about 1 s at 50 ms); after
    // that it records a failure and returns true so the script moves on; turns must be reset to 0
    // before each use.
    const auto loadStopped = [&](int hangups)
    {
        const bool ended = silent.Hangups() == hangups && community::LoadWorkers::RunningAnywhere() == 0;
        if (!ended && ++turns <= kTurns)
            return false;
        EXPECT_TRUE(ended) << "the load still ran " << kTurns << " loop turns after the stop";
        return true;
    };

    Script main;
    // On timeout: saves a screenshot, cancels the newest form dialog so no modal window holds the
    // loop, then closes the frame.
    main.onTimeout = [&]
    {
        Screenshot("login_timed_out_test.png");
        if (CHtmlFormDlg* d = CHtmlFormDlg::Latest())
            d->SendMessage(WM_COMMAND, IDCANCEL, 0);
        frame->PostMessage(WM_CLOSE);
    };
    main.steps = {
        {"info panel ready", [&] { return view->m_pageReady.load(); }},
        {"the log-in command",
         [&]
         {
             view->PostMessage(WM_COMMAND, 32920, 0);
             return true;
         }},
        {"login window shown",
         [&]
         {
             dlg = CSiteUserDlg::Active();
             return dlg && dlg->IsWindowVisible() && dlg->PageFitted() && Doc(dlg->m_html) &&
                    Doc(dlg->m_html)->getElementById(u"login");
         }},
        {"log in against a service that never answers",
         [&]
         {
             EXPECT_EQ(dlg->GetWindowText(), "Войти как пользователь");
             TypeAndLogIn(dlg, u"секрет");
             return true;
         }},
        {"the window shows the call running",
         [&]
         {
             // Waits until the call is running and the status says logging in; the caption must
             // then carry the running suffix.
             if (!dlg->ServiceCallRunning() || Status(dlg) != "Вход на сайт...")
                 return false;
             EXPECT_NE(dlg->m_caption.GetCaption().find("Войти как пользователь - вход..."),
                       std::string::npos)
                 << dlg->m_caption.GetCaption();
             ticksAtStart = ticker.ticks;
             return true;
         }},
        {"the GUI keeps ticking during the call",
         [&]
         {
             // At least ten more ticks while the call still runs show the GUI kept working during
             // the network wait.
             if (ticker.ticks < ticksAtStart + 10)
                 return false;
             EXPECT_TRUE(dlg->ServiceCallRunning());
             return true;
         }},
        {"paint running", Pause(300)},
        {"screenshot while running",
         [&]
         {
             Screenshot("login_running.png");
             return true;
         }},
        {"the time-out is shown", [&] { return !dlg->ServiceCallRunning() && !Status(dlg).empty(); }},
        {"paint time-out", Pause(500)},
        {"time-out text, form kept",
         [&]
         {
             EXPECT_EQ(Status(dlg), "Сервис не ответил вовремя.");
             ExpectWholePage(dlg);
             // After the call ends the running suffix is gone from the caption, while the
             // password, the window and the empty message list show nothing else changed.
             EXPECT_EQ(dlg->m_caption.GetCaption().find(" - вход"), std::string::npos);
             EXPECT_EQ(Doc(dlg->m_html)->getElementById(u"pass")->value(), u"секрет");
             EXPECT_TRUE(CSiteUserDlg::Active() == dlg && dlg->IsWindowVisible());
             EXPECT_TRUE(messages.empty());
             Screenshot("login_time_out.png");
             // Now a service that answers the login with a fault.
             EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, service.RootUrl()));
             // Switches to the loopback service and makes its next getSiteUser call fail, so the
             // second attempt shows the service's fault.
             service.FailNext("getSiteUser", 1);
             TypeAndLogIn(dlg, u"секрет");
             return true;
         }},
        {"the fault is shown",
         [&] {
             return !dlg->ServiceCallRunning() && Status(dlg) == "Сервис сообщил об ошибке: scripted failure";
         }},
        {"paint fault", Pause(500)},
        {"screenshot of the fault",
         [&]
         {
             Screenshot("login_fault.png");
             ExpectWholePage(dlg);
             EXPECT_FALSE(view->m_siteUser.m_loggedIn);
             // The third attempt gets an answer with id 55, which the next step expects in the
             // user record.
             service.AnswerRecord<ns1__getSiteUserResponseType>(
                 "getSiteUser", [](struct soap*, ns1__getSiteUserResponseType& a) { a.id = 55; });
             TypeAndLogIn(dlg, u"секрет");
             return true;
         }},
        {"logged in, window gone", [&] { return !CSiteUserDlg::Active() && view->m_siteUser.m_loggedIn; }},
        {"one login call each time",
         [&]
         {
             EXPECT_EQ(view->m_siteUser.m_id, 55);
             EXPECT_EQ(view->m_siteUser.m_login, "marina");
             // Two getSiteUser calls reached the loopback service (the fault and the success) and
             // one the silent server (the timed-out first attempt).
             EXPECT_EQ(service.Count("getSiteUser"), 2u);
             EXPECT_EQ(silent.Requests(), 1);
             // Points the API root back at the silent server, so the review sent next also gets no
             // answer.
             EXPECT_TRUE(profile::WriteText(kApiRootUrlValue, silent.Url("/")));
             view->ShowAddReview(1);
             return true;
         }},
        {"write a review for a silent service",
         [&]
         {
             dom::DocumentPtr d = add.IsWindowVisible() ? Doc(add.m_html) : nullptr;
             if (!d || !d->getElementById(u"response") || !d->getElementById(u"send"))
                 return false;
             d->getElementById(u"response")->setValue(kReview);
             ticksAtStart = ticker.ticks;
             d->getElementById(u"send")->click();
             return true;
         }},
        {"the sign while the review is on its way",
         [&]
         {
             dom::DocumentPtr d = Doc(add.m_html);
             // While the review call runs, exactly one call is counted, the caption carries
             // "отправка" and the send button is disabled.
             return add.m_calls.Running() == 1 &&
                    Has(add.m_caption.GetCaption(), "Добавить отзыв - отправка...") && d &&
                    d->getElementById(u"send")->disabled();
         }},
        {"paint sending", Pause(300)},
        {"screenshot while sending",
         [&]
         {
             Screenshot("add_review_sending.png");
             return true;
         }},
        {"no answer: the sign gone, the text kept",
         [&]
         {
             // The answer runs once the window has taken the call's end.
             if (add.m_calls.Running() > 0 || Has(add.m_caption.GetCaption(), "отправка") ||
                 silent.Hangups() < 2)
                 return false;
             dom::DocumentPtr d = Doc(add.m_html);
             EXPECT_TRUE(Has(add.m_caption.GetCaption(), "Добавить отзыв"));
             EXPECT_FALSE(d->getElementById(u"send")->disabled());
             EXPECT_EQ(d->getElementById(u"response")->value(), kReview);
             EXPECT_TRUE(add.IsWindowVisible());
             EXPECT_GT(ticker.ticks, ticksAtStart) << "the GUI thread waited";
             EXPECT_EQ(silent.Requests(), 2);
             add.SendMessage(WM_COMMAND, IDCANCEL, 0);
             view->ShowFirmReviews(1);
             return true;
         }},
        {"reviews load under way", [&] { return loadUnderWay(3); }},
        {"close the reviews window during the load",
         [&]
         {
             reviews.SendMessage(WM_COMMAND, IDCANCEL, 0);
             // The stop check counts its polls from here.
             turns = 0;
             return true;
         }},
        {"the load stopped at once", [&] { return loadStopped(3); }},
        {"nothing shown after the stop",
         [&]
         {
             EXPECT_FALSE(reviews.IsWindowVisible());
             EXPECT_TRUE(Has(reviews.m_caption.GetCaption(), "Загрузка отзывов"));
             // Reopening the reviews starts a fourth request, which the program close then has to
             // stop.
             view->ShowFirmReviews(1);
             return true;
         }},
        {"another load under way", [&] { return loadUnderWay(4); }},
        {"close the program during the load",
         [&]
         {
             frame->PostMessage(WM_CLOSE);
             return true;
         }},
    };
    EXPECT_TRUE(journey::RunScript(main)) << "failed at: " << main.failedStep;
    ticker.Stop();
    // ExitInstance runs after the script's loop has ended, so the final check polls with plain
    // sleeps.
    TheApp().ExitInstance();
    // The reviews window went with the program: its load was stopped, not waited for.
    turns = 0;
    // Sleeps 50 ms between polls until the load has ended or the poll limit is reached.
    while (!loadStopped(4))
        wxMilliSleep(kTurnMs);
}
