#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the update tests. Each path has
// a body and a way of serving it: with or without a length, cut short, or
// stalling after some bytes until the server stops.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer
{
public:
    struct Route
    {
        std::string body;
        int status = 200;
        bool sendLength = true;
        int64_t announcedLength = -1; // -1: the body's size
        int64_t stallAfter = -1;      // bytes sent before the server stops sending
        int stalledRequests = -1;     // with stallAfter: only this many requests stall, later ones are served
    };

    LoopbackServer();
    ~LoopbackServer();
    void Set(const std::string& path, Route route);
    void Set(const std::string& path, const std::string& body) { Set(path, Route{body}); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int Requests(const std::string& path);

private:
    void Serve();
    void Handle(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_thread;
};
