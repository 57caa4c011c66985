// Downloads against a loopback HTTP server and file:// URLs: lengths, short
// bodies, stalls, cancel, a full disk, and the whole selection run.
#include "updates/UpdateDownload.h"
#include "updates/UpdateIntegrity.h"
#include "updates/UpdateRun.h"
#include "updates/tests/LoopbackServer.h"
#include "updates/tests/UpdateFixtures.h"

#include "platform/base/registry.h"
#include "platform/base/tests/hostile_servers.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace updates;

namespace
{
// An empty callback, passed where a test does not watch progress; being empty, it has no progress
// to record.
const std::function<void(int64_t)> kNoProgress;
}

// Each case names a URL, the size the caller declares for it and the status expected back; every
// case writes to the same local path.
TEST(DownloadTest, PacksOverHttpAndFile)
{
    LoopbackServer server;
    const std::string body(300000, 'b');
    server.Set("/ok.bin", body);
    server.Set("/empty.bin", "");
    // Served without a length header, which the table expects to fail even though the whole body
    // arrives.
    LoopbackServer::Route noLength{body};
    noLength.sendLength = false;
    server.Set("/nolength.bin", noLength);
    LoopbackServer::Route cut{body};
    // The header promises 300010 bytes but only 300000 come before the connection closes, so the
    // case expects Failed.
    cut.announcedLength = int64_t(body.size()) + 10; // the server closes early
    server.Set("/short.bin", cut);
    const std::string dir = fixtures::TempDir("dl");
    fixtures::Write(dir + "/src/local.bin", body);

    struct Case
    {
        std::string url;
        int64_t expected;
        DownloadStatus status;
    } cases[] = {
        {server.Url() + "/ok.bin", int64_t(body.size()), DownloadStatus::Ok},
        {"file://" + dir + "/src/local.bin", int64_t(body.size()), DownloadStatus::Ok},
        {server.Url() + "/empty.bin", 0, DownloadStatus::Ok},
        {server.Url() + "/nolength.bin", int64_t(body.size()), DownloadStatus::Failed},
        {server.Url() + "/short.bin", int64_t(body.size()) + 10, DownloadStatus::Failed},
        {server.Url() + "/ok.bin", int64_t(body.size()) - 1, DownloadStatus::TooLong},
        {server.Url() + "/ok.bin", int64_t(body.size()) + 1, DownloadStatus::Failed},
        {server.Url() + "/missing.bin", 5, DownloadStatus::Failed},
        {"file://" + dir + "/src/missing.bin", 5, DownloadStatus::Failed},
        {"gopher://127.0.0.1/x", 5, DownloadStatus::Failed},
    };
    for (const Case& c : cases)
    {
        const std::string local = dir + "/pack.bin";
        // Removed first so a file left by the previous case cannot make this one look downloaded.
        fs::remove(local);
        int64_t lastProgress = -1;
        DownloadResult r =
            DownloadPack(c.url, local, c.expected, nullptr, [&](int64_t n) { lastProgress = n; });
        EXPECT_EQ(r.status, c.status) << c.url << ": " << r.error;
        // Whatever the outcome, no ".part" file may remain beside the target.
        EXPECT_FALSE(fs::exists(local + ".part")) << c.url;
        if (c.status == DownloadStatus::Ok)
        {
            // A case declaring 0 bytes must leave an empty file, and it skips the progress check
            // below.
            EXPECT_EQ(fixtures::Read(local), c.expected ? body : "");
            if (c.expected)
            {
                EXPECT_EQ(lastProgress, c.expected);
            }
        }
        else
        {
            // A failed download leaves neither the target file nor an empty error text.
            EXPECT_FALSE(fs::exists(local)) << c.url;
            EXPECT_FALSE(r.error.empty());
        }
    }

    std::string text;
    DownloadOptions capped;
    // A 1000-byte cap on the 300000-byte body gives TooLong, and the output text must stay empty
    // rather than hold a partial body.
    capped.maxBytes = 1000;
    EXPECT_EQ(DownloadText(server.Url() + "/ok.bin", text, capped).status, DownloadStatus::TooLong);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(DownloadText(server.Url() + "/ok.bin", text).ok());
    EXPECT_EQ(text, body);
}

TEST(DownloadTest, StallCancelAndFullDisk)
{
    LoopbackServer server;
    LoopbackServer::Route stall{std::string(200000, 's')};
    // Sends 1000 of the 200000 bytes and then nothing, so with a one-second low-speed limit the
    // download fails instead of hanging.
    stall.stallAfter = 1000;
    server.Set("/stall.bin", stall);
    server.Set("/big.bin", std::string(2 * 1024 * 1024, 'g'));
    const std::string dir = fixtures::TempDir("dl2");

    DownloadOptions quick;
    quick.lowSpeedTimeSec = 1;
    DownloadResult r =
        DownloadPack(server.Url() + "/stall.bin", dir + "/stall.bin", 200000, nullptr, kNoProgress, quick);
    EXPECT_EQ(r.status, DownloadStatus::Failed);
    EXPECT_FALSE(fs::exists(dir + "/stall.bin.part"));

    // A cancel reaches a stalled transfer through the progress callback.
    std::atomic<bool> cancel{false};
    // Sets the flag after 300 ms, while the transfer is already stalled after its first 1000
    // bytes.
    std::thread canceller(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel = true;
        });
    r = DownloadPack(server.Url() + "/stall.bin", dir + "/stall.bin", 200000, &cancel, kNoProgress);
    canceller.join();
    EXPECT_EQ(r.status, DownloadStatus::Cancelled);
    EXPECT_FALSE(fs::exists(dir + "/stall.bin.part"));
    EXPECT_FALSE(fs::exists(dir + "/stall.bin"));

    // A file size limit stands in for a full disk: the write fails.
    std::signal(SIGXFSZ, SIG_IGN);
    // The old limits are saved so they can be restored right after the one download that needs the
    // small limit.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 64 KiB against a 2 MiB body, so the write fails partway through; the signal was ignored
    // beforehand so the process is not killed when the limit is hit.
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    r = DownloadPack(server.Url() + "/big.bin", dir + "/big.bin", 2 * 1024 * 1024, nullptr, kNoProgress);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // A local write failure is reported as LocalFile, not as a network failure.
    EXPECT_EQ(r.status, DownloadStatus::LocalFile) << r.error;
    EXPECT_FALSE(fs::exists(dir + "/big.bin.part"));

    // A target folder that does not exist is also a LocalFile failure.
    r = DownloadPack(server.Url() + "/big.bin", dir + "/no/such/folder/big.bin", 2 * 1024 * 1024, nullptr,
                     kNoProgress);
    EXPECT_EQ(r.status, DownloadStatus::LocalFile);
}

TEST(DownloadTest, SelectionRunChecksEveryPack)
{
    fixtures::SigningKey key;
    // The plan's signature is checked against this key, now installed as the machine's update key.
    fixtures::InstallMachineKey(key);
    LoopbackServer server;
    const std::string a(70000, 'a'), b(50000, 'b'), c(1000, 'c');
    const std::string plan = fixtures::PlanHeader() +
                             fixtures::PlanLine("a.t2data", "dataset", "2011.01.01", "", a, "A") +
                             fixtures::PlanLine("b.zip", "application", "", "2.0", b, "B") +
                             fixtures::PlanLine("c.t2data", "dataset", "2011.01.01", "", c, "C");
    server.Set("/UpdatePlan.txt", plan);
    server.Set("/UpdatePlan.txt.sig", key.Sign(plan));
    server.Set("/a.t2data", a);
    server.Set("/b.zip", b);
    // Same length as the planned body, so only a check of the content can catch the change.
    server.Set("/c.t2data", std::string(1000, 'X')); // tampered on the server

    FetchedPlan fetched;
    std::string error;
    ASSERT_TRUE(FetchPlan(server.Url(), fetched, error)) << error;
    ASSERT_EQ(fetched.entries.size(), 3u);

    const std::string updates = fixtures::TempDir("updates");
    // A leftover file that the run is expected to remove.
    fixtures::Write(updates + "/stale.t2data", "old");
    std::atomic<bool> cancel{false};
    std::vector<std::pair<size_t, int>> states;
    int64_t lastLoaded = 0;
    // The first callback receives a pack index and its state, the second receives the running byte
    // count.
    DownloadEvents events{[&](size_t i, int s) { states.emplace_back(i, s); },
                          [&](int64_t n) { lastLoaded = n; }};
    std::vector<UpdatePlanEntry> datasets;
    int outcome = DownloadSelection(server.Url(), updates, fetched, {fetched.entries[0], fetched.entries[1]},
                                    cancel, events, datasets, error);
    EXPECT_EQ(outcome, kOutcomeComplete) << error;
    // Progress accumulates across packs: 70000 + 50000 = 120000.
    EXPECT_EQ(lastLoaded, int64_t(a.size() + b.size()));
    // Each selected pack reports state 1 and then state 2, in selection order.
    EXPECT_EQ(states, (std::vector<std::pair<size_t, int>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
    // Only dataset entries come back: "a.t2data" is listed, while the application pack "b.zip" is
    // not.
    ASSERT_EQ(datasets.size(), 1u);
    EXPECT_EQ(datasets[0].fileName, "a.t2data");
    EXPECT_FALSE(fs::exists(updates + "/stale.t2data"));
    // The verified plan text is kept in the updates folder beside the packs.
    EXPECT_EQ(fixtures::Read(updates + "/UpdatePlan.txt"), plan);

    datasets.clear();
    outcome = DownloadSelection(server.Url(), updates, fetched, {fetched.entries[0], fetched.entries[2]},
                                cancel, events, datasets, error);
    // The tampered pack fails the run with the internet outcome; the good pack stays, and the bad
    // one is not kept.
    EXPECT_EQ(outcome, kOutcomeInternet);
    EXPECT_NE(error.find("Поврежденный файл"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(updates + "/a.t2data"));
    EXPECT_FALSE(fs::exists(updates + "/c.t2data"));

    // A plan signed by another key, or no signature at all, is refused.
    fixtures::SigningKey other;
    // A plan signed by a different key, a missing signature, an HTML page in place of the plan and
    // a blank server URL must each be refused.
    server.Set("/UpdatePlan.txt.sig", other.Sign(plan));
    EXPECT_FALSE(FetchPlan(server.Url(), fetched, error));
    EXPECT_NE(error.find("подпись"), std::string::npos) << error;
    server.Set("/UpdatePlan.txt.sig", LoopbackServer::Route{"", 404});
    EXPECT_FALSE(FetchPlan(server.Url(), fetched, error));
    server.Set("/UpdatePlan.txt", "<html><body>Portal login</body></html>");
    EXPECT_FALSE(FetchPlan(server.Url(), fetched, error));
    EXPECT_FALSE(FetchPlan("  ", fetched, error));
}

TEST(DownloadTest, StalledPackStartsAgainFromItsBeginning)
{
    fixtures::SigningKey key;
    fixtures::InstallMachineKey(key);
    LoopbackServer server;
    const std::string a(200000, 'a');
    const std::string plan =
        fixtures::PlanHeader() + fixtures::PlanLine("a.t2data", "dataset", "2011.01.01", "", a, "A");
    server.Set("/UpdatePlan.txt", plan);
    server.Set("/UpdatePlan.txt.sig", key.Sign(plan));
    LoopbackServer::Route stalling{a};
    stalling.stallAfter = 1000;
    // Only the first request stalls, so one restart gets the whole pack.
    stalling.stalledRequests = 1; // the second start gets the whole pack
    server.Set("/a.t2data", stalling);
    FetchedPlan fetched;
    std::string error;
    ASSERT_TRUE(FetchPlan(server.Url(), fetched, error)) << error;

    DownloadOptions quick;
    quick.lowSpeedTimeSec = 1;
    const std::string updates = fixtures::TempDir("updates-stall");
    std::atomic<bool> cancel{false};
    std::vector<std::pair<size_t, int>> states;
    std::vector<int64_t> loaded;
    DownloadEvents events{[&](size_t i, int s) { states.emplace_back(i, s); },
                          [&](int64_t n) { loaded.push_back(n); }};
    std::vector<UpdatePlanEntry> datasets;
    int outcome = DownloadSelection(server.Url(), updates, fetched, fetched.entries, cancel, events, datasets,
                                    error, quick);
    EXPECT_EQ(outcome, kOutcomeComplete) << error;
    EXPECT_EQ(server.Requests("/a.t2data"), 2);
    // The restart shows up as a second state 1 before the final state 2.
    EXPECT_EQ(states, (std::vector<std::pair<size_t, int>>{{0, 1}, {0, 1}, {0, 2}}));
    // After a restart the reported progress goes back to 0 rather than continuing from the stalled
    // count.
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), 0), loaded.end()); // the progress fell back
    EXPECT_EQ(loaded.back(), int64_t(a.size()));
    EXPECT_EQ(fixtures::Read(updates + "/a.t2data"), a);

    // A server that keeps stalling: bounded restarts, then the run fails.
    stalling.stalledRequests = 1000;
    // Every request now stalls, so the run should make one first try plus kStallRestarts restarts
    // and then give up.
    server.Set("/a.t2data", stalling);
    const int before = server.Requests("/a.t2data");
    outcome = DownloadSelection(server.Url(), updates, fetched, fetched.entries, cancel, events, datasets,
                                error, quick);
    EXPECT_EQ(outcome, kOutcomeInternet);
    EXPECT_EQ(server.Requests("/a.t2data") - before, 1 + kStallRestarts);
    EXPECT_NE(error.find("сервер перестал отвечать"), std::string::npos) << error;
    // A failed run leaves no partial pack under its final name.
    EXPECT_FALSE(fs::exists(updates + "/a.t2data"));
}

// A server that never answers or drips a byte a second: the plan's fetch
// ends at its deadline (the low-speed limit would never end the drip).
TEST(DownloadTest, PlanFetchEndsAtItsDeadline)
{
    using loopback::HostileServer;
    // Silent never answers and Drip sends a byte a second; both must end at the deadline.
    for (HostileServer::Mode mode : {HostileServer::Silent, HostileServer::Drip})
    {
        HostileServer server(mode);
        DownloadOptions options;
        options.deadlineSec = 1;
        // The low-speed limit is set far beyond the deadline, so only the deadline can end the
        // fetch within the test.
        options.lowSpeedTimeSec = 600;
        FetchedPlan fetched;
        std::string error;
        EXPECT_FALSE(FetchPlan(server.Url(""), fetched, error, options)) << int(mode);
        EXPECT_EQ(error, "не удалось загрузить план обновлений: сервер перестал отвечать") << int(mode);
        // A failed fetch leaves no plan text behind.
        EXPECT_TRUE(fetched.text.empty());
    }
}

TEST(DownloadTest, WorkerThreadRunsAtIdlePriority)
{
    // -1 marks a policy that was never read.
    int policy = -1, nice = 0;
    std::thread worker(
        [&]
        {
            // Called on the worker thread itself, so both the policy read and the priority read
            // describe that thread.
            LowerThreadPriority();
            policy = ::sched_getscheduler(0);
            nice = ::getpriority(PRIO_PROCESS, 0);
        });
    worker.join();
    EXPECT_EQ(policy, SCHED_IDLE);
    // 19 is the lowest niceness on Linux.
    EXPECT_EQ(nice, 19);
    EXPECT_NE(::sched_getscheduler(0), SCHED_IDLE); // the caller's own thread is untouched
}
