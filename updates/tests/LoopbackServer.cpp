/*
 * Serves fixed HTTP responses on an ephemeral loopback port. The constructor binds to port 0,
 * reads back the port the system chose and starts an accept thread, which hands each connection to
 * a thread of its own. Each handler reads the request head, picks and counts the route for its
 * path, then answers, possibly with a false length or a stall. All loops poll with 50 ms timeouts
 * so they notice m_stop. The destructor joins the accept thread before the handlers, so m_workers
 * no longer grows while they are joined.
 */
#include "updates/tests/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

LoopbackServer::LoopbackServer()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stop = true;
    m_thread.join();
    for (auto& t : m_workers)
        t.join();
    ::close(m_listen);
}

void LoopbackServer::Set(const std::string& path, Route route)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_routes[path] = std::move(route);
}

int LoopbackServer::Requests(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests[path];
}

void LoopbackServer::Serve()
{
    while (!m_stop)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        m_workers.emplace_back([this, fd] { Handle(fd); });
    }
}

void LoopbackServer::Handle(int fd)
{
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the head; a request body is never read.
    while (request.find("\r\n\r\n") == std::string::npos && !m_stop)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, size_t(n));
    }
    // The path is the text between the first two spaces of the request line; a malformed line
    // gives the empty path, which has no route unless a test sets one.
    size_t a = request.find(' '), b = request.find(' ', a + 1);
    std::string path =
        a == std::string::npos || b == std::string::npos ? "" : request.substr(a + 1, b - a - 1);
    Route route;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The count includes this request: with stalledRequests 1, the first request stalls and
        // the second (count 2) is served in full.
        const int count = ++m_requests[path];
        auto it = m_routes.find(path);
        if (it != m_routes.end())
        {
            route = it->second;
            found = true;
            if (route.stalledRequests >= 0 && count > route.stalledRequests)
                route.stallAfter = -1;
        }
    }
    // An unknown path gets a 404 whose body is "not found".
    if (!found)
        route = Route{"not found", 404};
    std::string head =
        "HTTP/1.0 " + std::to_string(route.status) + (route.status == 200 ? " OK" : " Error") + "\r\n";
    // announcedLength may differ from the body's size, so a client can be promised more bytes than
    // it receives.
    if (route.sendLength)
        head +=
            "Content-Length: " +
            std::to_string(route.announcedLength >= 0 ? route.announcedLength : int64_t(route.body.size())) +
            "\r\n";
    head += "Connection: close\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // A stalling route sends at most stallAfter bytes, then holds the connection open.
    size_t limit =
        route.stallAfter >= 0 ? std::min(route.body.size(), size_t(route.stallAfter)) : route.body.size();
    size_t sent = 0;
    while (sent < limit && !m_stop)
    {
        ssize_t n = ::send(fd, route.body.data() + sent, std::min<size_t>(limit - sent, 65536), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    if (route.stallAfter >= 0)
        while (!m_stop)
        {
            // Stalls, but notices a client that gave up.
            pollfd p{fd, POLLIN, 0};
            // recv returning 0 means the client closed its end.
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0)
                break;
        }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}
