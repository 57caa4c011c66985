// The firm-information worker and the deferred marker click: one result per
// request, no network without the user's consent, bounded and cancellable waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "infopanel/Workers.h"

using namespace infopanel;
using namespace std::chrono_literals;

// The fetch stub fails for firm 13 and throws for firm 14. Each of the four calls, including the
// refused one, must still deliver exactly one result, and found is false for the refused, failed
// and throwing requests.
TEST(FirmInfoWorker, DeliversOneResultPerRequest)
{
    int fetches = 0;
    FirmInfoFetch fetch = [&](const FirmInfoRequest& r, int& rating, int& reviews, int& photos)
    {
        ++fetches;
        if (r.firmId == 13)
            return false;
        if (r.firmId == 14)
            throw std::runtime_error("broken answer");
        rating = 4;
        reviews = 7;
        photos = 2;
        return true;
    };
    std::vector<FirmInfoResult> got;
    auto deliver = [&](std::unique_ptr<FirmInfoResult> r) { got.push_back(*r); };

    // With the request's last field false, fetches stays 0, yet a not-found result still arrives
    // and keeps the request's context "extern".
    RunFirmInfoWorker({5, "extern", 1, "city", false}, fetch, deliver); // not allowed: no call
    EXPECT_EQ(fetches, 0);
    RunFirmInfoWorker({5, "main", 1, "city", true}, fetch, deliver);
    RunFirmInfoWorker({13, "main", 1, "city", true}, fetch, deliver);
    RunFirmInfoWorker({14, "main", 1, "city", true}, fetch, deliver);
    // The size is checked right after the calls with no waiting, so RunFirmInfoWorker has
    // delivered each result before it returns.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_FALSE(got[0].found);
    EXPECT_EQ(got[0].context, "extern");
    EXPECT_TRUE(got[1].found);
    EXPECT_EQ(got[1].firm_id, 5);
    EXPECT_EQ(got[1].rating, 4);
    EXPECT_EQ(got[1].review_count, 7);
    EXPECT_EQ(got[1].photo_count, 2);
    EXPECT_FALSE(got[2].found);
    EXPECT_FALSE(got[3].found);
}

TEST(FirmInfoWorker, RunsOnItsOwnThread)
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> ids;
    FirmInfoFetch fetch = [](const FirmInfoRequest&, int& a, int& b, int& c)
    {
        a = b = c = 1;
        return true;
    };
    // StartFirmInfoWorker returns before delivering, so the deliver callback runs on another
    // thread and takes the mutex before it touches ids.
    for (int id : {21, 22})
        StartFirmInfoWorker({id, "main", 1, "city", true}, fetch,
                            [&](std::unique_ptr<FirmInfoResult> r)
                            {
                                std::lock_guard<std::mutex> g(m);
                                ids.push_back(r->firm_id);
                                cv.notify_all();
                            });
    std::unique_lock<std::mutex> lock(m);
    // The test waits at most 10 seconds for both ids, then sorts them because the two workers may
    // finish in either order.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return ids.size() == 2; }));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{21, 22}));
}

namespace
{
// Collects the ids that the deferral posts from its own thread. Poster captures this, so the Posts
// must outlive any post; the second test keeps it in a shared_ptr until the test ends.
struct Posts
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> ids;
    MarkerClickDeferral::Post Poster()
    {
        return [this](const std::string& id)
        {
            std::lock_guard<std::mutex> g(m);
            ids.push_back(id);
            cv.notify_all();
        };
    }
    bool WaitFor(size_t n, std::chrono::milliseconds t)
    {
        std::unique_lock<std::mutex> lock(m);
        // Returns false when fewer than n ids have arrived within t.
        return cv.wait_for(lock, t, [&] { return ids.size() >= n; });
    }
};
} // namespace

TEST(MarkerClickDeferral, PostsOnceThePageIsReady)
{
    PageReadyFlag ready;
    Posts posts;
    MarkerClickDeferral deferral(ready);
    deferral.Start("{a}", posts.Poster());
    // Nothing is posted in 300 ms while the flag is unset, so the deferral waits for the page to
    // be ready.
    EXPECT_FALSE(posts.WaitFor(1, 300ms)); // still loading
    ready = true;
    ASSERT_TRUE(posts.WaitFor(1, 10s));
    EXPECT_EQ(posts.ids, std::vector<std::string>{"{a}"});
}

TEST(MarkerClickDeferral, GivesUpAtTheLimitAndWhenCancelled)
{
    PageReadyFlag ready;
    auto posts = std::make_shared<Posts>();
    {
        MarkerClickDeferral deferral(ready);
        // The third argument is a 200 ms limit, and the 400 ms sleep outlasts it. The second Start
        // uses the default limit.
        deferral.Start("{late}", posts->Poster(), 200ms);
        deferral.Start("{gone}", posts->Poster());
        std::this_thread::sleep_for(400ms); // the first gave up
    }                                       // the view goes: the second never posts
    ready = true;
    EXPECT_FALSE(posts->WaitFor(1, 500ms));
}
