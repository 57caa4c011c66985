#pragma once
// Loopback HTTP servers that misbehave, for the tests of downloads with an
// overall deadline and a size cap: one accepts and never answers, one drips a
// byte a second, one streams 2 GiB (made as it is sent, never held in memory),
// with or without announcing its length. One thread per connection; the
// server ends them all when it goes.
#include "platform/base/tests/loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback
{
class HostileServer
{
public:
    enum Mode
    {
        Silent,      // reads the request, sends nothing (notes the client hanging up)
        Drip,        // a picture's headers, then one body byte a second
        Huge,        // 2 GiB with its length announced
        HugeUnknown, // 2 GiB, the end of the body is the end of the connection
    };
    static constexpr int64_t kHugeBytes = int64_t(2) << 30;

    explicit HostileServer(Mode mode) : m_mode(mode)
    {
        m_listen = Listen(16, m_port);
        m_acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~HostileServer()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_workers)
            t.join();
        ::close(m_listen);
    }
    std::string Url(const std::string& path = "/picture.jpg") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int64_t BodyBytesSent() const { return m_sent; }
    int Requests() const { return m_requests; }
    // Connections of a silent server that the client closed.
    int Hangups() const { return m_hangups; }

private:
    void AcceptLoop()
    {
        while (!m_stop)
        {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                m_workers.emplace_back([this, c] { Serve(c); });
        }
    }

    // False once the client has gone or the server is stopping.
    bool Send(int c, const char* data, size_t size)
    {
        while (size > 0 && !m_stop)
        {
            const ssize_t n = ::send(c, data, size, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue; // the send time-out: look at the stop flag again
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return size == 0;
    }
    bool Send(int c, const std::string& s) { return Send(c, s.data(), s.size()); }

    void Pause(int ms)
    {
        for (int i = 0; i < ms / 10 && !m_stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Serve(int c)
    {
        timeval tv{0, 100000};
        ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !m_stop)
        {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, size_t(n));
        }
        ++m_requests;
        const std::string jpeg("\xFF\xD8\xFF\xE0", 4);
        switch (m_mode)
        {
        case Silent:
            while (!m_stop)
            {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 10) <= 0)
                    continue;
                if (::recv(c, buf, sizeof buf, 0) <= 0)
                {
                    ++m_hangups;
                    break;
                }
            }
            break;
        case Drip:
            if (Send(c, "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 100000\r\n\r\n"))
                for (size_t i = 0; !m_stop && Send(c, std::string(1, i < 4 ? jpeg[i] : 'x')); ++i)
                {
                    ++m_sent;
                    Pause(1000);
                }
            break;
        case Huge:
        case HugeUnknown:
        {
            std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n";
            if (m_mode == Huge)
                headers += "Content-Length: " + std::to_string(kHugeBytes) + "\r\n";
            std::string chunk(65536, 'x');
            chunk.replace(0, 4, jpeg);
            if (!Send(c, headers + "\r\n"))
                break;
            for (int64_t sent = 0; sent < kHugeBytes && Send(c, chunk); sent += int64_t(chunk.size()))
            {
                m_sent += int64_t(chunk.size());
                chunk.replace(0, 4, "xxxx");
            }
            break;
        }
        }
        ::close(c);
    }

    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_sent{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_hangups{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};
} // namespace loopback
