/*
 * Tests the string, HTML, file and folder helpers of core/Helpers.h and the download paths
 * DownloadUrlToString and CDownloadWorker. OneAnswerServer answers a single HTTP request on
 * loopback from its own thread with canned bytes, for the download tests, and Tmp picks the
 * scratch folder from TARVIX_TEST_TMP. One test flips the static firmCardScanOnceEnabled to
 * compare two scans of a page and restores it afterwards.
 */
#include "core/DownloadWorker.h"
#include "core/Helpers.h"
#include "platform/base/paths.h"
#include "platform/base/tests/hostile_servers.h"
#include "platform/base/tests/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace
{
// Answers one HTTP request on 127.0.0.1 with the given bytes, then closes.
class OneAnswerServer
{
public:
    explicit OneAnswerServer(std::string answer) : m_answer(std::move(answer))
    {
        m_listen = loopback::Listen(1, m_port);
        // The thread starts after the listening socket exists, so Serve always has a socket to
        // accept on.
        m_thread = std::thread([this] { Serve(); });
    }
    ~OneAnswerServer()
    {
        // join waits for Serve, and accept blocks until a client connects, so each server must be
        // contacted once before it is destroyed.
        m_thread.join();
        ::close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }

private:
    void Serve()
    {
        int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string head;
        char buf[1024];
        // Reads until the blank line that ends the request head, or until the peer closes; the
        // head's contents are not used.
        while (head.find("\r\n\r\n") == std::string::npos)
        {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, size_t(n));
        }
        (void)::send(fd, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    std::string m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

std::string Tmp()
{
    const char* t = std::getenv("TARVIX_TEST_TMP");
    return t ? t : "/tmp";
}
} // namespace

TEST(Helpers, SplitStringFollowsTheProfileRules)
{
    struct Case
    {
        std::string text, sep;
        std::vector<std::string> parts;
    } cases[] = {
        {"", "#", {""}},
        {"#", "#", {"#"}},
        {"a#b#", "#", {"a", "b", ""}},
        {"#a", "#", {"", "a"}},
        {"a##b", "#", {"a", "", "b"}},
        {"abc", "#", {"abc"}},
        {"a##b##c", "##", {"a", "b", "c"}},
        {"ab", "abc", {"ab"}},
    };
    for (const Case& c : cases)
    {
        // The list starts with "stale", so each case also shows that SplitString replaces the list
        // rather than appending to it.
        std::vector<std::string> out{"stale"};
        SplitString(c.text, c.sep, out);
        EXPECT_EQ(out, c.parts) << c.text;
    }
    std::set<std::string> set{"old"};
    // The set starts with "old", which is gone afterwards, and the duplicate x is kept once.
    SplitStringToSet("x,y,x", ",", set);
    EXPECT_EQ(set, (std::set<std::string>{"x", "y"}));
}

TEST(Helpers, JoinSetStripsTrailingSeparatorCharacters)
{
    EXPECT_EQ(JoinSet({"a", "b"}, "%"), "a%b");
    EXPECT_EQ(JoinSet({}, ","), "");
    EXPECT_EQ(JoinSet({"a", "b#"}, "#"), "a#b"); // a last element ending in the separator loses it
}

TEST(Helpers, ReplaceAllGivesOneResultOnEveryPath)
{
    struct Case
    {
        std::string text, search, replacement, expected;
    } cases[] = {
        {"a,b,,c", ",", ".", "a.b..c"},     // same length
        {"a,b,,c", ",", ", ", "a, b, , c"}, // longer
        {"aaa", "aa", "a", "aa"},           // non-overlapping, left to right
        {"xx", "x", "xx", "xxxx"},          // replacement not searched again
        {"abc", "z", "", "abc"},
        {"abc", "", "z", "abc"}, // empty search ends at once
    };
    for (Case c : cases)
    {
        ReplaceAll(c.text, c.search, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
    std::string big, expected;
    // 15000 replacements that lengthen the text check the growing path on a large input.
    for (int i = 0; i < 15000; ++i)
        big += "a,", expected += "a. ";
    ReplaceAll(big, ",", ". ");
    EXPECT_EQ(big, expected);
}

TEST(Helpers, FormatDateDMYReversesEveryDate)
{
    EXPECT_EQ(FormatDateDMY("  2010.10.20 "), "20.10.2010");
    EXPECT_EQ(FormatDateDMY(""), "");
    EXPECT_EQ(FormatDateDMY("no date"), "");
    // Two dates give both reversed and joined with nothing between them; the text around them is
    // dropped.
    EXPECT_EQ(FormatDateDMY("v 2011.1.2 x 2012.3.4"), "2.1.20114.3.2012");
}

TEST(Helpers, DecodeHtmlEntitiesDropsTagsAndEnds)
{
    EXPECT_EQ(DecodeHtmlEntities("<b>A&amp;B</b>&nbsp;x"), "A&B x");
    EXPECT_EQ(DecodeHtmlEntities("&lt;p&gt;"), "<p>");
    EXPECT_EQ(DecodeHtmlEntities("text <unclosed"), "text ");
}

TEST(Helpers, EscapeHtmlQuotesEverySpecialForTextAndAttributes)
{
    // The last case holds an embedded zero byte, which the explicit length of 8 keeps in the
    // string.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain текст", "plain текст"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"&amp;", "&amp;amp;"}, // escaped once more, never decoded
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(EscapeHtml(text), escaped) << text;
}

TEST(Helpers, ExtractFirmCardIdsReadsCardsPastThePageHead)
{
    std::set<std::string> firms, addresses;
    ExtractFirmCardIds("<body><div id=firm_card_1 object_id=\"1\" address_filter=\"{a}\">", firms, addresses);
    EXPECT_TRUE(firms.empty()); // a page shorter than the head collects nothing

    // 50000 spaces put the body and cards past the page head, which the scan does not read.
    std::string page(50000, ' ');
    page += "<body>";
    page += "<div id=firm_card_7 object_id=\"7\" address_filter=\"{a},{b}\"></div>";
    // An address filter of "0" or empty adds no address, and the cut-off card at the end is not
    // collected.
    page += "<div id=firm_card_8 object_id=\"8\" address_filter=\"0\"></div>";
    page += "<div id=firm_card_9 object_id=\"9\" address_filter=\"\"></div>";
    page += "<div id=firm_card_10 object_id=\"10"; // cut off: must end
    ExtractFirmCardIds(page, firms, addresses);
    EXPECT_EQ(firms, (std::set<std::string>{"7", "8", "9"}));
    EXPECT_EQ(addresses, (std::set<std::string>{"{a}", "{b}"}));

    std::set<std::string> quotedFirms, quotedAddresses;
    // Upper-case BODY and the quoted id form are also read.
    ExtractFirmCardIds(std::string(50000, ' ') +
                           "<BODY><div id=\"firm_card_4\" object_id=\"4\" address_filter=\"{c}\">",
                       quotedFirms, quotedAddresses);
    EXPECT_EQ(quotedFirms, (std::set<std::string>{"4"}));
    EXPECT_EQ(quotedAddresses, (std::set<std::string>{"{c}"}));
}

// The scan that looks for each card form ahead once reads what the scan from
// every card read: one form, the other, both mixed (the unquoted one ahead
// comes first), many cards, a card cut off.
TEST(Helpers, ExtractFirmCardIdsScannedOnceReadsWhatEveryCardsScanRead)
{
    const auto card = [](bool quoted, int id, const std::string& filter)
    {
        const std::string n = std::to_string(id);
        // Builds a card in either the quoted or the unquoted id form.
        return std::string(quoted ? "<div id=\"firm_card_" + n + "\"" : "<div id=firm_card_" + n) +
               " object_id=\"" + n + "\" address_filter=\"" + filter + "\"></div>";
    };
    std::vector<std::string> pages;
    for (int form = 0; form < 3; ++form)
    {
        std::string page = std::string(50000, ' ') + "<body>";
        // Form 0 is all unquoted, form 1 all quoted, and form 2 quotes every third card; every
        // fourth card has filter "0", and the others one of seven ids {a0} to {a6}.
        for (int i = 1; i <= 300; ++i)
            page +=
                card(form == 2 ? i % 3 == 0 : form == 1, i, i % 4 ? "{a" + std::to_string(i % 7) + "}" : "0");
        pages.push_back(page);
        // Each page also appears with a cut-off quoted card added at its end.
        pages.push_back(page + "<div id=\"firm_card_999\" object_id=\"999");
    }
    const bool saved = firmCardScanOnceEnabled;
    for (const std::string& page : pages)
    {
        std::set<std::string> firms[2], addresses[2];
        for (int once = 0; once < 2; ++once)
        {
            firmCardScanOnceEnabled = once == 1;
            ExtractFirmCardIds(page, firms[once], addresses[once]);
        }
        // More than 90 firms must be read, so both scans have real work to compare.
        EXPECT_GT(firms[0].size(), 90u);
        EXPECT_EQ(firms[1], firms[0]);
        EXPECT_EQ(addresses[1], addresses[0]);
    }
    firmCardScanOnceEnabled = saved;
}

TEST(Helpers, FilesAreWrittenReadAndListed)
{
    const std::string dir = Tmp() + "/files";
    ASSERT_TRUE(paths::MakeDirectories(dir + "/sub"));
    const std::string bytes("a\0b\xff", 4);
    EXPECT_TRUE(WriteStringToFile(bytes, dir + "/one.db3"));
    // A backslash in the path reaches the same file.
    EXPECT_EQ(ReadFileToString(dir + "\\one.db3"), bytes);
    EXPECT_TRUE(WriteStringToFile("x", dir + "/Two.DB3"));
    EXPECT_TRUE(WriteStringToFile("y", dir + "/sub/keep.txt"));
    EXPECT_TRUE(FileExists(dir + "/one.db3"));
    // A directory does not count as an existing file.
    EXPECT_FALSE(FileExists(dir + "/sub"));
    EXPECT_FALSE(FileExists(dir + "/missing"));
    EXPECT_EQ(ReadFileToString(dir + "/missing"), "");
    EXPECT_FALSE(WriteStringToFile("x", dir + "/no/such/folder/file"));
    EXPECT_FALSE(WriteStringToFile("x", "/dev/full")); // a write that fails is not reported as done

    std::vector<std::string> seen;
    EnumerateFolder(dir, "db3", [&](const std::string& p) { seen.push_back(p); });
    // Only db3 files directly in dir are listed, with the extension matched regardless of case;
    // "Two.DB3" comes first because the byte 'T' is below 'o'.
    EXPECT_EQ(seen, (std::vector<std::string>{dir + "/Two.DB3", dir + "/one.db3"}));

    DeleteFilesInFolder("");
    DeleteFilesInFolder(dir);
    EXPECT_FALSE(FileExists(dir + "/one.db3"));
    EXPECT_TRUE(FileExists(dir + "/sub/keep.txt")); // no recursion
    EXPECT_TRUE(paths::IsDirectory(dir + "/sub"));
}

TEST(Helpers, FoldersComeFromTheProgramAndTheEnvironment)
{
    EXPECT_EQ(GetExeDir(), paths::ProgramDir());
    // The test runner must set TARVIX_COMMON_DATA, or the comparison below has nothing to use.
    ASSERT_NE(std::getenv("TARVIX_COMMON_DATA"), nullptr);
    EXPECT_EQ(GetCommonDataDir(), paths::FromOs(std::getenv("TARVIX_COMMON_DATA")));
    EXPECT_FALSE(DumpHtmlDebug("x", "y"));
    EXPECT_TRUE(EmptyAppHook());
}

TEST(Helpers, DownloadGivesTheWholeBodyOrNothing)
{
    const std::string file = Tmp() + "/body.bin";
    // 200000 bytes with a zero byte at 123456, so a read that stopped at a zero or after one chunk
    // would give a different string.
    std::string body(200000, 'x');
    body[123456] = '\0';
    ASSERT_TRUE(WriteStringToFile(body, file));
    EXPECT_EQ(DownloadUrlToString("file://" + file), body); // more than one 64 KB read
    EXPECT_EQ(DownloadUrlToString("file://" + Tmp() + "/missing.bin"), "");
    // Nothing listens on port 1, so the connection is refused and the result is empty.
    EXPECT_EQ(DownloadUrlToString("http://127.0.0.1:1/refused"), "");
    EXPECT_EQ(DownloadUrlToString("not a url"), "");
}

TEST(Helpers, DownloadOfAHugeAnnouncedLengthEndsEmptyWithoutThrowing)
{
    // The announced length is the server's word: it must not size a buffer.
    for (const char* length : {"9223372036854775807", "1099511627776"})
    {
        // Each reply announces a huge length but sends only "abc" before closing.
        OneAnswerServer server(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length +
                               "\r\nConnection: close\r\n\r\nabc");
        std::string body = "unset";
        // The download must neither throw nor return a partial body.
        EXPECT_NO_THROW(body = DownloadUrlToString(server.Url())) << length;
        EXPECT_EQ(body, "") << length;
    }
}

// The worker of a download the user waits for: it ends at the deadline or the
// cap with its reason, tells of its progress, and a stop ends it without a
// result.
TEST(DownloadWorker, EndsAtTheDeadlineOrTheCapAndStopsOnRequest)
{
    using loopback::HostileServer;
    // Silent and Drip servers must hit the 800 ms deadline; HugeUnknown, with a long deadline,
    // must hit the 1 MiB cap (1 << 20 = 1048576 bytes).
    const struct
    {
        HostileServer::Mode mode;
        int deadlineMs;
        inet::Error error;
    } cases[] = {
        {HostileServer::Silent, 800, inet::Error::Deadline},
        {HostileServer::Drip, 800, inet::Error::Deadline},
        {HostileServer::HugeUnknown, 600000, inet::Error::TooLarge},
    };
    for (const auto& c : cases)
    {
        HostileServer server(c.mode);
        std::atomic<int> notices{0}; // outlives the worker, which calls it to the end
        CDownloadWorker worker;
        DownloadLimits limits;
        limits.maxBytes = 1 << 20;
        limits.deadlineMs = c.deadlineMs;
        // A long receive timeout, so only the deadline or the cap can end the download.
        limits.receiveTimeoutMs = 600000;
        worker.Start(server.Url(), limits, [&] { ++notices; });
        std::string body = "unset";
        inet::Error error = inet::Error::None;
        // Polls every 10 ms until Take hands over the result.
        while (!worker.Take(body, error))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(error, c.error) << int(c.mode);
        EXPECT_EQ(body, "");
        EXPECT_FALSE(worker.Running());
        while (notices == 0) // the end is always told
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Reported progress never goes past the byte cap.
        EXPECT_LE(worker.GetProgress().received, limits.maxBytes);
    }
    // A download with default limits and no callback, stopped while the server stays silent.
    HostileServer silent(HostileServer::Silent);
    CDownloadWorker worker;
    worker.Start(silent.Url(), DownloadLimits(), nullptr);
    EXPECT_TRUE(worker.Running());
    // After Stop the worker is no longer running, and Take yields no result.
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    std::string body;
    inet::Error error;
    EXPECT_FALSE(worker.Take(body, error));
}
