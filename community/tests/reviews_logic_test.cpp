// Click handling of the reviews and photos window on the in-memory page,
// with a fake service; loads on worker threads.
#include "community/ReviewsLogic.h"
#include "community/tests/FakeClient.h"
#include "community/tests/TestPages.h"
#include "platform/base/cp1251.h"
#include "platform/dom/memory_dom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <future>
#include <chrono>

using namespace community;
using namespace community_test;

namespace
{
// Templates keyed by name, whose <!--...--> placeholders the logic fills; clickable elements carry
// an object_type attribute, and ids are there so the tests can find them.
TemplateMap PageTemplates()
{
    return {
        {"otzyvy_main",
         "<html><body><a id=\"sn\" object_type=\"sort_new_link\" <!--A_SORT_NEW_CLASS-->>new</a>"
         "<a id=\"su\" object_type=\"sort_useful_link\" <!--A_SORT_USEFUL_CLASS-->>useful</a>"
         "<a id=\"add\" object_type=\"add_otzyv_link\" object_id=\"<!--ID_BRANCH-->\">add</a>"
         "<a id=\"addp\" object_type=\"add_photo_link\" object_id=\"x1\">add</a>"
         "<!--OTZYV_INSERT_POINT--></body></html>"},
        {"otzyvy_otzyv",
         "<div class=\"otzyv\" id=\"r<!--OTZYV_ID-->\"><b><!--USER_NAME--></b>"
         "<a id=\"cab<!--OTZYV_ID-->\" object_type=\"cabinet_link\" object_href=\"<!--CABINET_LINK-->\">c</a>"
         "<a id=\"good<!--OTZYV_ID-->\" object_type=\"otzyv_good_link\" otzyv_id=\"<!--OTZYV_ID-->\" "
         "num=\"<!--OTZYV_USEFUL_YES_NUM-->\">Да (<!--OTZYV_USEFUL_YES_NUM-->)</a>"
         "<a id=\"bad<!--OTZYV_ID-->\" object_type=\"otzyv_bad_link\" otzyv_id=\"<!--OTZYV_ID-->\" "
         "num=\"<!--OTZYV_USEFUL_NO_NUM-->\">Нет (<!--OTZYV_USEFUL_NO_NUM-->)</a>"
         "<textarea id=\"comment_text_<!--OTZYV_ID-->\"></textarea>"
         "<input type=\"button\" id=\"cb<!--OTZYV_ID-->\" object_type=\"add_comment\" "
         "object_id=\"<!--OTZYV_ID-->\"></div>"},
        {"photos_main", "<html><body><!--PHOTO_INSERT_POINT--></body></html>"},
        {"photos_photo", "<img id=\"p<!--PHOTO_INDEX-->\" object_type=\"full_photo_link\" "
                         "photo_index=\"<!--PHOTO_INDEX-->\" src=\"<!--PHOTO_URL-->\">"},
        {"photo_main", "<html><body><div class=\"left_arrow\" id=\"left\"></div><img id=\"photo\" "
                       "object_type=\"photo_single\" src=\"<!--PHOTO_URL-->\"><div class=\"right_arrow\" "
                       "id=\"right\"></div></body></html>"},
    };
}

// Stands in for the window: each host action is recorded as a string in events so tests can
// compare sequences, and service calls are queued rather than run so Click can answer them after
// the click returns.
class Host : public IReviewsHost
{
public:
    // Counts page loads so tests can show that a failure or a vote caused none, and converts the
    // cp1251 page to UTF-16 for the in-memory document.
    void LoadPage(const std::string& html) override
    {
        ++loads;
        doc->Load(cp1251::ToUtf16(html));
    }
    void HideWindow() override { events.push_back("hide"); }
    void ShowAddReview(int firmId) override { events.push_back("add review " + std::to_string(firmId)); }
    void ShowAddPhoto(int firmId) override { events.push_back("add photo " + std::to_string(firmId)); }
    // Login goes through FakeLogin, which records a login dialog; the vote test expects only one
    // dialog per successful login, so a logged-in user is reused for later votes.
    bool EnsureSiteUser() override { return community_test::FakeLogin(user, loginSucceeds, events); }
    const CSiteUserInfo& SiteUser() override { return user; }
    void OpenUrl(const std::string& url) override { events.push_back("open " + url); }
    void PostReload() override { events.push_back("reload"); }
    void StartServiceCall(PageCall call) override { queued.calls.push_back(std::move(call)); }

    community_test::QueuedCalls queued;
    // Each test gets a fresh in-memory document; its event handler is set in SetUp.
    com::ComPtr<dom::MemoryDocument> doc = dom::MemoryDocument::Create();
    CSiteUserInfo user;
    bool loginSucceeds = true;
    int loads = 0;
    std::vector<std::string> events;
};

class ReviewsLogicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseUtc();
        // Reviews 341 to 343 get timestamps 100 to 300 and usefulness 9 to 7, so newest-first
        // order starts with 343 and most-useful-first with 341; useful_yes 1 to 3 is what the yes
        // links show at first.
        for (int i = 1; i <= 3; ++i)
        {
            ReviewRecord r;
            r.id = 340 + i;
            r.timestamp = i * 100;
            r.useful_yes = i;
            r.usefulness = 10 - i;
            r.user.id = i;
            r.text = "review " + std::to_string(i);
            service.reviews.reviews.push_back(r);
        }
        service.reviews.firm_name = "Кафе";
        // Three photos whose preview and full addresses end in their index, so the viewer tests
        // can tell which full picture is shown.
        for (int i = 0; i < 3; ++i)
        {
            PhotoRecord p;
            p.preview = "http://img.test/p" + std::to_string(i) + ".jpg";
            p.full = "http://img.test/f" + std::to_string(i) + ".jpg";
            service.photos.photos.push_back(p);
        }
        service.photos.firm_name = "Кафе";
        // Every document event is handed to the logic together with the document it came from.
        host.doc->SetEventHandler([this](dom::IDomEvent* e) { logic.OnDocumentEvent(e, host.doc.Get()); });
    }

    // Loads through a worker and delivers the result as the window would.
    std::string Load(int firmId, bool photos)
    {
        std::atomic<int> notified{0};
        // BeginLoad returns a request number and the worker passes that same number to the
        // callback; WaitIdle lets the worker end before the check, and FinishLoad then takes the
        // result and sets the caption to the firm name or a failure text.
        const int request = logic.BeginLoad(firmId, photos, [&](int r) { notified = r; });
        logic.Workers().WaitIdle();
        EXPECT_EQ(notified.load(), request);
        std::string caption;
        EXPECT_TRUE(logic.FinishLoad(request, caption));
        return caption;
    }
    // A click, then the service calls it started answered.
    void Click(const char16_t* id)
    {
        // The click runs through the document's event handler before returning and may queue
        // service calls on the host; running the queue afterwards delivers their answers to the
        // same document.
        dom::ElementPtr e = host.doc->getElementById(id);
        ASSERT_TRUE(e) << cp1251::FromUtf16(id);
        e->click();
        host.queued.Run(host.doc.Get());
    }
    std::string Text(const char16_t* id)
    {
        return cp1251::FromUtf16(host.doc->getElementById(id)->innerText());
    }
    std::vector<std::string> Calls(const std::string& prefix)
    {
        // Keeps the recorded service calls that start with prefix; rfind from position 0 can only
        // match at the start.
        std::vector<std::string> out;
        for (const auto& c : service.calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    FakeService service;
    Host host;
    TemplateMap templates = PageTemplates();
    // The logic is declared last, so it is built after the host, service and templates it is given
    // and destroyed before them.
    ReviewsLogic logic{host, service.Factory(), Sources(&templates)};
};
} // namespace

TEST_F(ReviewsLogicTest, LoadShowsThePageOrTheFailureCaption)
{
    EXPECT_EQ(Load(42, false), "Кафе");
    EXPECT_EQ(Calls("reviews"), std::vector<std::string>{"reviews 42"});
    EXPECT_TRUE(host.doc->getElementById(u"r341"));
    EXPECT_EQ(host.doc->getElementById(u"sn")->className(), u"active");
    EXPECT_EQ(logic.CurrentPage(), logic.BuildReviewsPage());

    // With the service refusing, the caption is the failure text, no page is loaded and the
    // reviews are left empty.
    service.answers = false;
    const int loadsBefore = host.loads;
    EXPECT_EQ(Load(42, false), "Получить отзывы не удалось");
    EXPECT_EQ(host.loads, loadsBefore); // no page shown
    EXPECT_TRUE(logic.Reviews().reviews.empty());
    EXPECT_EQ(Load(42, true), "Получить фото не удалось");
    service.answers = true;
    // Without a connection no call reaches the service, so the only photos call counted is the
    // refused one above.
    service.connects = false;
    EXPECT_EQ(Load(42, true), "Получить фото не удалось");
    EXPECT_TRUE(Calls("photos").size() == 1u); // nothing asked without a connection
}

TEST_F(ReviewsLogicTest, OnlyTheLatestLoadIsShown)
{
    std::atomic<int> notified{0};
    const int first = logic.BeginLoad(1, false, [&](int r) { notified = r; });
    // The second load supersedes the first, so only its request can be finished, and only once;
    // the first load's reviews are never taken.
    const int second = logic.BeginLoad(2, true, [&](int r) { notified = r; });
    logic.Workers().WaitIdle();
    std::string caption;
    EXPECT_FALSE(logic.FinishLoad(first, caption)); // superseded
    EXPECT_TRUE(logic.FinishLoad(second, caption));
    EXPECT_FALSE(logic.FinishLoad(second, caption)); // taken once
    EXPECT_EQ(logic.Photos().photos.size(), 3u);
    EXPECT_TRUE(logic.Reviews().reviews.empty());
}

// Closing the window and the window going stop the loads still running and
// wait for none of them; a stopped load shows nothing and notifies nobody.
TEST_F(ReviewsLogicTest, StoppedLoadsAreLeftToEndAndShowNothing)
{
    const int before = LoadWorkers::RunningAnywhere();
    for (const bool windowGoes : {false, true})
    {
        // Entered tells the test that the worker is inside the service, and release holds it
        // there; the shared future is captured by value, so the callback keeps its own copy while
        // the promises stay with the test.
        std::promise<void> entered, release;
        std::future<void> inside = entered.get_future();
        std::shared_future<void> released = release.get_future().share();
        service.onConnect = [&entered, released]
        {
            entered.set_value();
            released.wait(); // a service that never answers, whatever the stop
        };
        // The counter is shared so the callback would still have a valid target if the worker
        // outlived this iteration's locals.
        auto notified = std::make_shared<std::atomic<int>>(0);
        auto workers = std::make_unique<LoadWorkers>();
        // One round stops through the logic, the other by destroying a separate LoadWorkers; each
        // must set the service's stop flag without waiting for the worker.
        const int request =
            windowGoes ? workers->Start(service.Factory(), 1, false, [notified](int) { ++*notified; })
                       : logic.BeginLoad(1, false, [notified](int) { ++*notified; });
        inside.wait();
        ASSERT_TRUE(service.stop);
        EXPECT_FALSE(service.stop->Stopped());
        if (windowGoes)
            workers.reset(); // returns although the load still runs
        else
            logic.StopLoads();
        EXPECT_TRUE(service.stop->Stopped());
        // The worker is still counted as running after the stop, which shows the stop did not join
        // it.
        EXPECT_EQ(LoadWorkers::RunningAnywhere(), before + 1) << windowGoes;
        release.set_value();
        // Once released, the worker gets up to 6000 waits of 10 ms, 60 seconds in all, to end on
        // its own.
        for (int i = 0; i < 6000 && LoadWorkers::RunningAnywhere() != before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(LoadWorkers::RunningAnywhere(), before);
        // A stopped load never calls its callback, and through the logic its request can no longer
        // be finished.
        EXPECT_EQ(notified->load(), 0) << windowGoes;
        std::string caption;
        if (!windowGoes)
        {
            EXPECT_FALSE(logic.FinishLoad(request, caption));
        }
    }
    service.onConnect = nullptr;
}

TEST_F(ReviewsLogicTest, SortLinksReorderAndMarkTheChoice)
{
    Load(42, false);
    // Usefulness order puts 341 (usefulness 9) first and moves the active class to the useful
    // link; date order then puts 343 (timestamp 300) first.
    Click(u"su");
    EXPECT_TRUE(logic.Reviews().by_usefulness);
    EXPECT_EQ(logic.Reviews().reviews[0].id, 341);
    EXPECT_EQ(host.doc->getElementById(u"su")->className(), u"active");
    EXPECT_EQ(host.doc->getElementById(u"sn")->className(), u"");
    Click(u"sn");
    EXPECT_EQ(logic.Reviews().reviews[0].id, 343);
    EXPECT_FALSE(logic.Reviews().by_usefulness);
}

TEST_F(ReviewsLogicTest, VoteLogsInOnceAndWritesTheNewCount)
{
    Load(42, false);
    // A failed login shows the dialog and sends no vote.
    host.loginSucceeds = false;
    Click(u"good342");
    EXPECT_EQ(host.events, std::vector<std::string>{"login dialog"});
    EXPECT_TRUE(Calls("vote").empty());

    host.loginSucceeds = true;
    const int loads = host.loads;
    // The vote sends the review id, 1 for yes and the credentials; the shown 7 is not the old
    // count 2 plus one, so the link text and num attribute take the number from the service's
    // answer and the page is changed in place.
    Click(u"good342");
    EXPECT_EQ(Calls("vote"), std::vector<std::string>{"vote 342 1 ivan/pw"});
    EXPECT_EQ(Text(u"good342"), "Да (7)");
    std::u16string num;
    host.doc->getElementById(u"good342")->getAttribute(u"num", num);
    EXPECT_EQ(num, u"7");
    EXPECT_EQ(Text(u"bad342"), "Нет (0)"); // the other link keeps its number
    EXPECT_EQ(host.loads, loads);          // no reload

    // The no link sends 0; two login dialogs in all, one failed and one successful, mean this vote
    // reused the login.
    Click(u"bad341");
    EXPECT_EQ(Text(u"bad341"), "Нет (2)");
    EXPECT_EQ(Calls("vote").back(), "vote 341 0 ivan/pw");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "login dialog"), 2);

    // A refused vote or no connection changes nothing.
    service.answers = false;
    Click(u"good343");
    EXPECT_EQ(Text(u"good343"), "Да (3)");
    service.answers = true;
    service.connects = false;
    Click(u"good343");
    EXPECT_EQ(Text(u"good343"), "Да (3)");
}

TEST_F(ReviewsLogicTest, CommentSendsTheTextAreaAndReloadsWhenAccepted)
{
    Load(42, false);
    // The text typed in the review's text area is sent with the review id and the credentials, and
    // an accepted comment asks the host for a reload.
    host.doc->getElementById(u"comment_text_343")->setValue(u"Согласен полностью");
    Click(u"cb343");
    EXPECT_EQ(Calls("comment"), std::vector<std::string>{"comment 343 Согласен полностью ivan/pw"});
    EXPECT_EQ(host.events.back(), "reload");

    service.answers = false;
    host.events.clear();
    // A refused comment records no host event at all.
    Click(u"cb343");
    EXPECT_TRUE(host.events.empty());

    // A button whose text area is missing, or whose id is no number, sends nothing.
    host.doc->getElementById(u"comment_text_341")->removeNode(true);
    const size_t before = service.calls.size();
    Click(u"cb341");
    host.doc->getElementById(u"cb342")->setAttribute(u"object_id", u"34x");
    Click(u"cb342");
    EXPECT_EQ(service.calls.size(), before);
}

TEST_F(ReviewsLogicTest, SiteLinksOpenOnlyAddressesOnTheSite)
{
    Load(42, false);
    // The cabinet address for 341 comes from the template with user id 1, and it is the only one
    // opened.
    Click(u"cab341");
    EXPECT_EQ(host.events, std::vector<std::string>{"open https://site.test/cabinet/1"});
    // Each of these values must be refused: another host, another scheme, a host that only begins
    // with the site's name, a parent step, a space, an option-like string and an empty value; a
    // missing attribute is tried below.
    const char16_t* hostile[] = {u"https://evil.test/",
                                 u"file:///etc/passwd",
                                 u"https://site.test.evil/x",
                                 u"https://site.test/../x",
                                 u"https://site.test/a b",
                                 u"--help",
                                 u""};
    for (const char16_t* href : hostile)
    {
        host.doc->getElementById(u"cab342")->setAttribute(u"object_href", href);
        Click(u"cab342");
    }
    host.doc->getElementById(u"cab343")->removeAttribute(u"object_href");
    Click(u"cab343");
    // Only the first open is recorded, so none of the later clicks reached the host.
    EXPECT_EQ(host.events.size(), 1u);
}

TEST_F(ReviewsLogicTest, AddLinksHideAndOpenTheAddWindow)
{
    Load(42, false);
    // The window is hidden before the add window opens, and 42 is the firm id from the load.
    Click(u"add");
    EXPECT_EQ(host.events, (std::vector<std::string>{"hide", "add review 42"}));
    Click(u"addp"); // object_id is no number: nothing
    EXPECT_EQ(host.events.size(), 2u);
}

TEST_F(ReviewsLogicTest, PhotoViewerArrowsAndWayBack)
{
    Load(42, true);
    // The list page is kept so the page the viewer saves and restores can be compared with it.
    const std::string listPage = logic.CurrentPage();
    // A thumbnail click saves the list page, sets current and shows that photo's full picture.
    Click(u"p1");
    EXPECT_EQ(logic.Photos().current, 1);
    EXPECT_EQ(logic.SavedPage(), listPage);
    EXPECT_EQ(host.doc->getElementById(u"photo")->src(), u"http://img.test/f1.jpg");
    // The arrows stop at either end rather than wrapping.
    Click(u"right");
    EXPECT_EQ(host.doc->getElementById(u"photo")->src(), u"http://img.test/f2.jpg");
    Click(u"right"); // last photo: nothing
    EXPECT_EQ(logic.Photos().current, 2);
    Click(u"left");
    Click(u"left");
    Click(u"left"); // first photo: nothing
    EXPECT_EQ(logic.Photos().current, 0);
    EXPECT_EQ(host.doc->getElementById(u"photo")->src(), u"http://img.test/f0.jpg");

    // Esc goes back to the list, a second Esc hides.
    EXPECT_TRUE(logic.Cancel());
    EXPECT_EQ(logic.CurrentPage(), listPage);
    EXPECT_TRUE(logic.SavedPage().empty());
    EXPECT_FALSE(logic.Cancel());

    // A click on the single photo goes back too; an index outside the list does nothing.
    Click(u"p2");
    Click(u"photo");
    EXPECT_EQ(logic.CurrentPage(), listPage);
    // Index 3 equals the photo count and -1 is below zero; neither opens the viewer, so no page is
    // saved.
    host.doc->getElementById(u"p2")->setAttribute(u"photo_index", u"3");
    Click(u"p2");
    host.doc->getElementById(u"p1")->setAttribute(u"photo_index", u"-1");
    Click(u"p1");
    EXPECT_TRUE(logic.SavedPage().empty());
}

TEST_F(ReviewsLogicTest, OtherEventsAndElementsDoNothing)
{
    Load(42, false);
    const size_t calls = service.calls.size();
    // A non-click event on a vote link, a click with no element and a click on an element without
    // object_type cause neither a service call nor a host action.
    host.doc->FireEvent(u"mouseover", host.doc->getElementById(u"good341").Get());
    host.doc->FireEvent(u"click", nullptr);
    Click(u"r341");
    EXPECT_EQ(service.calls.size(), calls);
    EXPECT_TRUE(host.events.empty());
}
