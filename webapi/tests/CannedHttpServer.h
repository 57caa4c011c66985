#pragma once
// A tiny HTTP server on 127.0.0.1 that answers each connection with the next
// canned response and keeps the requests it read: the reader's edge cases
// (faults, headers, odd element orders, texts) are replayed through it.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CannedHttpServer
{
public:
    CannedHttpServer();
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;

    bool Started() const { return m_port != 0; }
    std::string RootUrl() const;

    // Queues an answer: the body with the status and content type given.
    void Push(const std::string& body, int status = 200,
              const std::string& contentType = "text/xml; charset=utf-8");
    // Queues an answer sent one byte at a time, a pause before each byte.
    void PushSlow(const std::string& body, int pauseMs);
    // Queues a connection that is reset at once, before the request is read.
    void PushHangup();
    // Requests read so far, headers and body as they arrived.
    std::vector<std::string> Requests() const;

private:
    struct Answer
    {
        bool hangup = false;
        int pauseMs = 0;
        std::string bytes;
    };
    void Run(int listener);
    void Serve(int connection);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_port = 0;
    mutable std::mutex m_lock;
    std::deque<Answer> m_answers;
    std::vector<std::string> m_requests;
};
