// Hint photo downloads against a loopback HTTP server, the worker's steps
// with a recorded wait, and the file it writes.
#include "mapview/HintPhotos.h"

#include "platform/base/paths.h"
#include "platform/base/tests/hostile_servers.h"
#include "updates/tests/LoopbackServer.h"
#include "webapi/tests/CannedHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

namespace
{
std::string TempDir()
{
    const char* tmp = std::getenv("TARVIX_TEST_TMP");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/hint-photos/Temp";
    paths::MakeDirectories(dir);
    return dir;
}
const std::string kGuid = "{11111111-2222-4333-8444-555555555555}";
} // namespace

TEST(HintDownload, WholeBodiesOfHttpOnlyUnderTheCap)
{
    CannedHttpServer server;
    ASSERT_TRUE(server.Started());
    const std::string url = server.RootUrl() + "photo.jpg";
    const std::string big(70000, 'p'); // longer than one read
    server.Push(big, 200, "image/jpeg");
    EXPECT_EQ(DownloadHintUrl(url), big);
    server.Push("missing", 404, "text/plain");
    EXPECT_EQ(DownloadHintUrl(url), "");
    server.Push(std::string(5000, 'x'), 200, "image/jpeg");
    EXPECT_EQ(DownloadHintUrl(url, 1000), ""); // over the cap: nothing, not a cut
    server.PushSlow("slow", 30);
    EXPECT_EQ(DownloadHintUrl(url), "slow");
    server.PushHangup();
    EXPECT_EQ(DownloadHintUrl(url), "");
    for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/x.jpg", "javascript:alert(1)", "",
                            "http//x", "FILE:///etc/passwd"})
        EXPECT_EQ(DownloadHintUrl(bad), "") << bad;
    EXPECT_EQ(server.Requests().size(), 4u); // the bad addresses reached nobody
}

TEST(HintDownload, ShortStalledAndUnannouncedBodiesEndTheDownload)
{
    LoopbackServer server;
    const std::string body(3000, 'b');
    // Every download but the stalled one ends when the server closes the
    // connection, so only that one is given a short receive timeout: a busy
    // machine cannot turn a slow answer into a failed download.
    const int kUntilClosed = 10000, kStall = 500;
    struct Case
    {
        const char* path;
        LoopbackServer::Route route;
        int receiveTimeoutMs;
        std::string expected;
    } cases[] = {
        {"/whole.jpg", {body}, kUntilClosed, body},
        {"/nolength.jpg", {body, 200, false}, kUntilClosed, body}, // read to the end of the connection
        {"/short.jpg", {body, 200, true, 5000}, kUntilClosed, ""}, // announces more than it sends
        {"/stalled.jpg", {body, 200, true, -1, 1000}, kStall, ""},
        {"/empty.jpg", {"", 200}, kUntilClosed, ""},
    };
    for (const Case& c : cases)
        server.Set(c.path, c.route);
    for (const Case& c : cases)
    {
        EXPECT_EQ(DownloadHintUrl(server.Url() + c.path, 1 << 20, c.receiveTimeoutMs), c.expected) << c.path;
        EXPECT_EQ(server.Requests(c.path), 1) << c.path; // one request, no loop
    }
}

TEST(HintPhotoWorker, RetriesEmptyBodiesAndStoresTheFirstPreview)
{
    CannedHttpServer server;
    ASSERT_TRUE(server.Started());
    for (int i = 0; i + 1 < kHintPhotoTries; ++i)
        server.Push("", 200, "image/jpeg");
    server.Push("PICTURE", 200, "image/jpeg");
    HintPhotoSource source;
    std::vector<std::string> asked;
    source.photoList = [&](const std::string& id)
    {
        asked.push_back(id);
        return std::vector<HintPhotoUrls>{{server.RootUrl() + "a/1.png?x=1", server.RootUrl() + "a/1big.png"},
                                          {server.RootUrl() + "a/2.jpg", ""},
                                          {server.RootUrl() + "a/3.jpg", ""}};
    };
    source.download = [](const std::string& url) { return DownloadHintUrl(url); };
    std::vector<int> waits;
    const std::string temp = TempDir();
    HintPhotoResult r = RunHintPhotoWorker(source, kGuid, temp, [&](int ms) { waits.push_back(ms); });
    EXPECT_EQ(asked, (std::vector<std::string>{kGuid}));
    ASSERT_EQ(r.photos.size(), 3u);
    EXPECT_EQ(r.objectId, kGuid);
    EXPECT_EQ(waits, std::vector<int>(size_t(kHintPhotoTries - 1), 100));
    EXPECT_EQ(r.firstFile, temp + "/" + kGuid + "_0.png");
    std::string bytes;
    ASSERT_TRUE(paths::ReadFile(r.firstFile, bytes));
    EXPECT_EQ(bytes, "PICTURE");
    EXPECT_EQ(server.Requests().size(), size_t(kHintPhotoTries)); // only the first photo is fetched
}

TEST(HintPhotoWorker, NoPhotosOrNoPictureLeaveNoFile)
{
    HintPhotoSource source;
    int downloads = 0;
    source.photoList = [](const std::string&) { return std::vector<HintPhotoUrls>{}; };
    source.download = [&](const std::string&)
    {
        ++downloads;
        return std::string();
    };
    std::vector<int> waits;
    const std::string temp = TempDir();
    HintPhotoResult r = RunHintPhotoWorker(source, kGuid, temp, [&](int ms) { waits.push_back(ms); });
    EXPECT_TRUE(r.photos.empty());
    EXPECT_EQ(downloads, 0);

    source.photoList = [](const std::string&) {
        return std::vector<HintPhotoUrls>{{"http://127.0.0.1:1/x.jpg", ""}};
    };
    r = RunHintPhotoWorker(source, kGuid, temp, [&](int ms) { waits.push_back(ms); });
    EXPECT_EQ(downloads, kHintPhotoTries); // a few tries, then it gives up
    EXPECT_EQ(waits.size(), size_t(kHintPhotoTries));
    EXPECT_TRUE(r.firstFile.empty());
    EXPECT_EQ(r.photos.size(), 1u); // the list still serves the address-photo dialog

    // An object id that is no GUID never names a file.
    downloads = 0;
    r = RunHintPhotoWorker(source, "../../..", temp, [](int) {});
    EXPECT_EQ(downloads, 0);
    EXPECT_TRUE(r.firstFile.empty());
    for (const std::string& f : paths::ListDirectory(temp))
        EXPECT_EQ(f.rfind(kGuid, 0), 0u) << f; // nothing but the GUID's own files
}

TEST(HintPhotoWorker, NeverWritesThroughALinkOutOfTemp)
{
    const std::string temp = TempDir() + "/../LinkedTemp";
    paths::MakeDirectories(temp);
    const std::string outside = TempDir() + "/../outside.jpg";
    paths::WriteFileAtomic(outside, "ORIGINAL");
    const std::string name = temp + "/" + kGuid + "_0.jpg";
    ::unlink(name.c_str());
    ASSERT_EQ(::symlink(paths::ToOs(outside).c_str(), paths::ToOs(name).c_str()), 0);
    EXPECT_FALSE(HintFileInside(temp, name));
    EXPECT_FALSE(HintFileInside(temp, temp + "/../x.jpg"));
    EXPECT_TRUE(HintFileInside(temp, temp + "/" + kGuid + "_1.jpg"));

    HintPhotoSource source;
    source.photoList = [](const std::string&) { return std::vector<HintPhotoUrls>{{"http://h/1.jpg", ""}}; };
    source.download = [](const std::string&) { return std::string("NEW"); };
    HintPhotoResult r = RunHintPhotoWorker(source, kGuid, temp, [](int) {});
    EXPECT_TRUE(r.firstFile.empty());
    EXPECT_EQ(r.photos.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(paths::ReadFile(outside, bytes));
    EXPECT_EQ(bytes, "ORIGINAL");
}

// Servers that never answer, drip a byte a second or stream 2 GiB: each
// download ends at its deadline or its cap, a stop flag ends it at once.
TEST(HintDownload, SilentDrippingAndEndlessServersEndAtTheDeadlineOrTheCap)
{
    using loopback::HostileServer;
    for (HostileServer::Mode mode :
         {HostileServer::Silent, HostileServer::Drip, HostileServer::Huge, HostileServer::HugeUnknown})
    {
        HostileServer server(mode);
        EXPECT_EQ(DownloadHintUrl(server.Url(), kCameraPictureCap, 60000, 1500), "") << int(mode);
        EXPECT_LE(server.BodyBytesSent(), kCameraPictureCap + (8 << 20)) << int(mode); // what sockets buffer
    }
    HostileServer silent(HostileServer::Silent);
    std::atomic<bool> stop{true};
    EXPECT_EQ(DownloadHintUrl(silent.Url(), kHintPhotoCap, 60000, 600000, &stop), "");
}
