/*
 * Tests CInternetSession::OpenUrl and the CInternetFile it returns against several sources: a
 * loopback HTTP server with fixed routes, a refused port, a full accept queue, a local file and
 * HostileServer. Each case opens a URL and checks status, length and headers. It then drains the
 * body with ReadAll, where Read ends with 0 on a clean end or -1 on an error, and checks GetError.
 * When OpenUrl returns nothing, the case checks the err out-parameter instead. The options
 * exercised are the size cap, the receive, connect and overall time limits, and the stop flag,
 * along with the headers every request carries.
 */
#include "platform/base/internet.h"
#include "platform/base/paths.h"
#include "platform/base/pathtext.h"
#include "platform/base/tests/hostile_servers.h"
#include "platform/base/tests/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace inet;

namespace
{
// Deterministic bytes that shift every 251 positions, so a dropped, duplicated or reordered chunk
// changes the result; for example, i = 251 gives (1757 + 1) & 0xFF = 222.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// A small HTTP/1.1 server on 127.0.0.1 with fixed routes, one thread per
// connection; it records the request heads it saw.
class LoopbackServer
{
public:
    // Listen binds to a port the system picks and stores it in m_port before the acceptor thread
    // starts, so Url is usable at once.
    LoopbackServer()
    {
        m_listen = loopback::Listen(16, m_port);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    // Setting the stop flag first ends the accept loop and the waiting loops of /stall and
    // /silent. The acceptor must be joined before m_workers is walked, because only the acceptor
    // thread adds to it.
    ~LoopbackServer()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_workers)
            t.join();
        ::close(m_listen);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Returns a copy under the mutex, because worker threads append heads concurrently.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Polls in 20 ms steps so the stop flag is seen soon after the destructor sets it.
    void AcceptLoop()
    {
        while (!m_stop)
        {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                m_workers.emplace_back([this, c] { Serve(c); });
        }
    }

    // A single send whose result is ignored; MSG_NOSIGNAL keeps a client that hung up from raising
    // SIGPIPE.
    static void Send(int c, const std::string& s) { (void)!::send(c, s.data(), s.size(), MSG_NOSIGNAL); }

    void Serve(int c)
    {
        std::string head;
        char buf[4096];
        // Reads only up to the blank line ending the head; a request body is never read.
        while (head.find("\r\n\r\n") == std::string::npos)
        {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
            {
                ::close(c);
                return;
            }
            head.append(buf, size_t(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(head);
        }
        // The head starts with a four-character method and a space ("GET "), so the path runs from
        // offset 4 to the next space.
        std::string path = head.substr(4, head.find(' ', 4) - 4);
        auto reply = [&](const std::string& status, const std::string& headers, const std::string& body)
        { Send(c, "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n" + body); };
        // Built for every request, although only /big sends it.
        std::string big = Pattern(300000);
        // /nolen ends its body by closing; /short announces 100 bytes and sends 40; /redirect
        // points to /hello; unknown paths get a 404 with a body.
        if (path == "/hello")
            reply("200 OK", "Content-Length: 5\r\nX-Answer: 42\r\n", "hello");
        else if (path == "/big")
            reply("200 OK", "Content-Length: " + std::to_string(big.size()) + "\r\n", big);
        else if (path == "/nolen")
            reply("200 OK", "", "abc");
        else if (path == "/short")
            reply("200 OK", "Content-Length: 100\r\n", std::string(40, 'x'));
        else if (path == "/stall")
        {
            // Sends 3 of the 10 announced bytes, then holds the connection open without more data,
            // so only the client's receive time-out can end the read.
            reply("200 OK", "Content-Length: 10\r\n", "abc");
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        else if (path == "/silent")
        {
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        else if (path == "/redirect")
            reply("302 Found", "Location: /hello\r\nContent-Length: 0\r\n", "");
        else
            reply("404 Not Found", "Content-Length: 15\r\n", "<html>no</html>");
        ::close(c);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// Reads a body to its end in 65,536-byte pieces, as the download code does.
std::string ReadAll(CInternetFile& f, long& last)
{
    // last keeps the final Read result for the caller: 0 on a clean end, -1 on an error.
    std::string body;
    std::vector<char> buf(65536);
    while ((last = f.Read(buf.data(), buf.size())) > 0)
        body.append(buf.data(), size_t(last));
    return body;
}
} // namespace

TEST(InternetSession, ReadsHttpBodiesInChunks)
{
    LoopbackServer server;
    CInternetSession session;
    Error err;
    long last = 0;

    // With kOpenDefault the call returns a file on success and fills err otherwise.
    auto f = session.OpenUrl(server.Url("/hello"), kOpenDefault, err);
    ASSERT_TRUE(f) << ErrorText(err);
    EXPECT_EQ(f->HttpStatus(), 200);
    EXPECT_EQ(f->Length(), 5);
    // Header lookup ignores case; a missing header gives an empty optional.
    EXPECT_EQ(f->QueryHeader("x-ANSWER").value_or(""), "42");
    EXPECT_FALSE(f->QueryHeader("X-Missing"));
    EXPECT_EQ(ReadAll(*f, last), "hello");
    EXPECT_EQ(last, 0);
    EXPECT_EQ(f->GetError(), Error::None);

    // Larger than the transfer's in-memory window, so it pauses and resumes.
    f = session.OpenUrl(server.Url("/big"), kOpenDefault, err);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Length(), 300000);
    // The pause lets the transfer fill its window and stop before reading begins, so the resume
    // path is exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadAll(*f, last), Pattern(300000));
    EXPECT_EQ(last, 0);

    f = session.OpenUrl(server.Url("/nolen"), kOpenDefault, err);
    ASSERT_TRUE(f);
    // A response without Content-Length reports a length of -1.
    EXPECT_EQ(f->Length(), -1);
    EXPECT_EQ(ReadAll(*f, last), "abc");
    EXPECT_EQ(last, 0);

    // The redirect is followed inside OpenUrl, so the status and headers seen are those of the
    // final /hello answer.
    f = session.OpenUrl(server.Url("/redirect"), kOpenDefault, err);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->HttpStatus(), 200);
    EXPECT_EQ(f->QueryHeader("Location"), std::nullopt);
    EXPECT_EQ(ReadAll(*f, last), "hello");

    // Every request goes to the server and asks caches for a fresh copy.
    std::vector<std::string> requests = server.Requests();
    // Five heads: /hello, /big, /nolen, /redirect and the /hello it leads to.
    ASSERT_EQ(requests.size(), 5u);
    for (const std::string& r : requests)
    {
        EXPECT_NE(r.find("Cache-Control: no-cache\r\n"), std::string::npos) << r;
        EXPECT_NE(r.find("User-Agent: Tarvix2\r\n"), std::string::npos) << r;
    }
}

TEST(InternetSession, ErrorPagesAreBodiesUnlessAskedToFail)
{
    LoopbackServer server;
    CInternetSession session;
    Error err;
    long last = 0;
    // With default flags a 404 still opens, and its error page is the body.
    auto f = session.OpenUrl(server.Url("/missing"), kOpenDefault, err);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->HttpStatus(), 404);
    EXPECT_EQ(ReadAll(*f, last), "<html>no</html>");

    // kFailOnHttpError turns the same status into a failed open with Error::HttpStatus.
    f = session.OpenUrl(server.Url("/missing"), kFailOnHttpError, err);
    EXPECT_FALSE(f);
    EXPECT_EQ(err, Error::HttpStatus);
}

TEST(InternetSession, BrokenTransfersEndReadsWithTypedErrors)
{
    LoopbackServer server;
    Error err;
    long last = 0;
    {
        CInternetSession session;
        auto f = session.OpenUrl(server.Url("/short"), kOpenDefault, err);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Length(), 100);
        EXPECT_EQ(ReadAll(*f, last), std::string(40, 'x'));
        // The server closed after 40 of the 100 announced bytes, so the last read returns -1 with
        // Error::Truncated.
        EXPECT_EQ(last, -1);
        EXPECT_EQ(f->GetError(), Error::Truncated);
        EXPECT_EQ(f->Read(&last, 1), -1); // stays ended
    }
    {
        SessionOptions o;
        // Long enough for the server thread to answer the headers on a loaded
        // machine or under a sanitizer (300 ms was not), short enough to stay quick.
        o.receiveTimeoutMs = 2000;
        CInternetSession session(o);
        std::string why;
        auto f = session.OpenUrl(server.Url("/stall"), kOpenDefault, err, &why);
        ASSERT_TRUE(f) << why;
        EXPECT_EQ(ReadAll(*f, last), "abc");
        EXPECT_EQ(last, -1);
        // After "abc" nothing more arrives, so the 2000 ms receive time-out ends the read.
        EXPECT_EQ(f->GetError(), Error::Timeout);
        // Connected, but no answer at all.
        EXPECT_FALSE(session.OpenUrl(server.Url("/silent"), kOpenDefault, err));
        EXPECT_EQ(err, Error::Timeout);
    }
    {
        SessionOptions o;
        o.maxBytes = 1000;
        CInternetSession session(o);
        // The announced 300000 bytes exceed the 1000-byte cap, so the open itself fails.
        EXPECT_FALSE(session.OpenUrl(server.Url("/big"), kOpenDefault, err));
        EXPECT_EQ(err, Error::TooLarge);
        o.maxBytes = 2;
        CInternetSession tiny(o);
        auto f = tiny.OpenUrl(server.Url("/nolen"), kOpenDefault, err);
        // /nolen announces no length, so the cap can only trip while data arrives; the open either
        // fails or succeeds with an empty read, and both must report Error::TooLarge.
        if (f)
        {
            EXPECT_EQ(ReadAll(*f, last), "");
            EXPECT_EQ(f->GetError(), Error::TooLarge);
        }
        else
            EXPECT_EQ(err, Error::TooLarge);
    }
}

TEST(InternetSession, RefusedPortAndBadAddresses)
{
    // Binding to port 0 reserves a free port; closing the socket leaves that port with no
    // listener, so connecting is refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s); // nobody listens there now

    CInternetSession session;
    struct Case
    {
        std::string url;
        Error error;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x", Error::Connect},
        {"gopher://127.0.0.1/", Error::UnsupportedScheme},
        {"javascript:alert(1)", Error::BadUrl},
        {"", Error::BadUrl},
        {"http://", Error::BadUrl},
        {"file:///no/such/file/here", Error::NotFound},
    };
    // Each failure must also set a non-empty message for the log.
    for (const Case& c : cases)
    {
        Error err = Error::None;
        std::string message;
        EXPECT_FALSE(session.OpenUrl(c.url, kOpenDefault, err, &message)) << c.url;
        EXPECT_EQ(err, c.error) << c.url << ": " << message;
        EXPECT_FALSE(message.empty()) << c.url;
    }
}

TEST(InternetSession, ConnectTimeOutWhenNobodyAccepts)
{
    // A listener whose accept queue is full drops further connection attempts.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // A backlog of 0 plus four non-blocking connects fill the queue; the 50 ms pause lets those
    // handshakes settle before the session tries.
    ASSERT_EQ(::listen(s, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i)
    {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    SessionOptions o;
    // With no accept coming, OpenUrl can end only when this 300 ms limit runs out.
    o.connectTimeoutMs = 300;
    CInternetSession session(o);
    Error err;
    EXPECT_FALSE(
        session.OpenUrl("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", kOpenDefault, err));
    EXPECT_EQ(err, Error::Timeout);
    for (int c : fillers)
        ::close(c);
    ::close(s);
}

TEST(InternetSession, ReadsLocalFilesByUrl)
{
    // The address is text (a server typed in the settings); the folder on
    // disk has the UTF-8 name of that text.
    const std::string dirText = std::string(std::getenv("TARVIX_TEST_TMP")) + "/обновления 1";
    // FromText turns the settings text into the name on disk, so the URL below uses the text form,
    // not the disk path.
    const std::string dir = paths::FromText(dirText);
    ASSERT_TRUE(paths::MakeDirectories(dir));
    // 70000 bytes is more than one 65536-byte read, so ReadAll needs two reads plus the final 0.
    std::string body = Pattern(70000);
    ASSERT_TRUE(paths::WriteFileAtomic(dir + "/UpdatePlan.txt", body));

    CInternetSession session;
    Error err;
    long last = 0;
    auto f = session.OpenUrl("file://" + dirText + "/UpdatePlan.txt", kOpenDefault, err);
    ASSERT_TRUE(f) << ErrorText(err);
    EXPECT_EQ(f->Length(), 70000);
    // A file URL has no HTTP status and reports 0.
    EXPECT_EQ(f->HttpStatus(), 0);
    EXPECT_EQ(ReadAll(*f, last), body);
    EXPECT_EQ(last, 0);
}

// A whole transfer is bounded: a server that never answers or drips a byte a
// second ends at the deadline, one that streams 2 GiB at the size cap, and a
// stop flag ends any of them.
TEST(InternetSession, DeadlineCapAndStopBoundEveryTransfer)
{
    using loopback::HostileServer;
    // Entries with a cap of 0 expect the deadline to end the transfer, and their read bound falls
    // back to 1 MiB; 5 << 20 is a 5 MiB cap against a 2 GiB stream.
    struct Case
    {
        HostileServer::Mode mode;
        int64_t cap;
        Error error;
    } cases[] = {
        {HostileServer::Silent, 0, Error::Deadline},
        {HostileServer::Drip, 0, Error::Deadline},
        {HostileServer::Huge, 5 << 20, Error::TooLarge},
        {HostileServer::HugeUnknown, 5 << 20, Error::TooLarge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.mode));
        HostileServer server(c.mode);
        SessionOptions o;
        // With a 1500 ms deadline, the drip server (one byte a second) can deliver only a byte or
        // two.
        o.deadlineMs = 1500;
        o.receiveTimeoutMs = 60000; // the drip would never trip the idle time-out
        o.maxBytes = c.cap;
        CInternetSession session(o);
        Error err = Error::None;
        long last = 0;
        int64_t read = 0;
        // The silent server can make the open itself fail; otherwise the body is read until -1,
        // and the error is taken from the file.
        if (auto f = session.OpenUrl(server.Url(), kOpenDefault, err))
        {
            std::vector<char> buf(65536);
            while ((last = f->Read(buf.data(), buf.size())) > 0)
                read += last;
            EXPECT_EQ(last, -1);
            err = f->GetError();
        }
        EXPECT_EQ(err, c.error) << ErrorText(err);
        // The total read must stay within the cap, far below the 2 GiB the server would send.
        EXPECT_LE(read, c.cap > 0 ? c.cap : 1 << 20);
    }

    // The stop flag, set from another thread while the transfer waits.
    HostileServer silent(HostileServer::Silent);
    std::atomic<bool> stop{false};
    SessionOptions o;
    o.stop = &stop;
    CInternetSession session(o);
    std::thread stopper(
        [&]
        {
            // Waits until the server has counted the request, so the stop arrives while OpenUrl
            // waits for an answer rather than before it connects.
            while (silent.Requests() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stop = true;
        });
    Error err = Error::None;
    EXPECT_FALSE(session.OpenUrl(silent.Url(), kOpenDefault, err));
    stopper.join();
    EXPECT_EQ(err, Error::Cancelled);
}
