/*
 * Serves canned HTTP answers from a loopback listener on a port the system picks. A background
 * thread polls with a 100 ms timeout so the destructor's stop flag is seen, accepts one connection
 * at a time and hands it to Serve. Serve takes the next queued answer, or a bare 500 if none is
 * queued, and reads the request until the header plus Content-Length bytes have arrived. It then
 * records the request and writes the answer. Tests queue answers with Push, PushSlow or PushHangup
 * and read requests with Requests, all under m_lock.
 */
#include "webapi/tests/CannedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <strings.h>

CannedHttpServer::CannedHttpServer()
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding port 0 lets the system choose a free port, and getsockname then reports it. On any
    // failure the listener is closed and no thread is started.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(listener);
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread owns the listener from here on; Run closes it when it stops.
    m_thread = std::thread([this, listener] { Run(listener); });
}

CannedHttpServer::~CannedHttpServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string CannedHttpServer::RootUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void CannedHttpServer::Push(const std::string& body, int status, const std::string& contentType)
{
    // The reason phrase is " OK" only for 200. Connection: close matches the one answer that is
    // sent per connection.
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                        "\r\nContent-Type: " + contentType +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back({false, 0, std::move(bytes)});
}

void CannedHttpServer::PushSlow(const std::string& body, int pauseMs)
{
    Push(body);
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.back().pauseMs = pauseMs;
}

void CannedHttpServer::PushHangup()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back({true, 0, {}});
}

std::vector<std::string> CannedHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

// poll's 100 ms timeout bounds how long the destructor waits for the loop to notice m_stop.
void CannedHttpServer::Run(int listener)
{
    while (!m_stop)
    {
        pollfd p = {listener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Serve(connection);
        ::close(connection);
    }
    ::close(listener);
}

void CannedHttpServer::Serve(int connection)
{
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Answers are consumed in the order they were queued. An empty queue gives a 500 with an
        // empty body, and that connection's request is still recorded.
        if (!m_answers.empty())
        {
            answer = std::move(m_answers.front());
            m_answers.pop_front();
        }
        else
            answer.bytes = "HTTP/1.1 500 Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    // A hangup returns before anything is read, so no request is recorded for that connection.
    if (answer.hangup)
    {
        // Reset instead of an orderly close, so the client's writes fail at once.
        linger l = {1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
    }
    // A 3-second receive timeout ends a request whose client never finishes sending it.
    timeval timeout = {3, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    size_t headerEnd = std::string::npos;
    size_t expected = 0;
    char buffer[65536];
    while (true)
    {
        // Reading stops once the header, its blank-line terminator and the declared body have all
        // arrived. Example: a terminator found at offset 100 with Content-Length 20 stops reading
        // at 124 bytes.
        if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + expected)
            break;
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos)
        {
            // Each header line is compared without regard to case. Without the header, expected
            // stays 0 and only the header is awaited.
            for (size_t line = 0; line < headerEnd;)
            {
                size_t next = request.find("\r\n", line);
                if (strncasecmp(request.c_str() + line, "Content-Length:", 15) == 0)
                    expected = std::strtoul(request.c_str() + line + 15, nullptr, 10);
                line = next + 2;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(request);
    }
    const char* data = answer.bytes.data();
    size_t left = answer.bytes.size();
    // A paused answer goes out one byte per send with a wait before each byte. m_stop is checked
    // between sends so shutdown does not have to wait for the whole body.
    while (left > 0 && !m_stop)
    {
        if (answer.pauseMs > 0)
            ::poll(nullptr, 0, answer.pauseMs);
        // MSG_NOSIGNAL makes a client that has gone away fail the send instead of raising SIGPIPE.
        ssize_t n = ::send(connection, data, answer.pauseMs > 0 ? 1 : left, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
    }
    ::shutdown(connection, SHUT_WR);
}
