#pragma once
// Stops the web-service calls of the clients that share it. Once set, a call
// under way ends at once (its connection is shut under it) and every later
// call of those clients fails without connecting. Any thread may set it.
#include <mutex>
#include <vector>

class CallStop
{
public:
    void Stop();
    bool Stopped() const;
    // Connections that were open when the stop came (tests).
    int ShutConnections() const;

    // The clients' connections: an opened one is shut at once when the stop
    // was set meanwhile (then false). Closing goes through Closing, so a
    // socket number is never shut after its close.
    bool Opened(int socket);
    void Closing(int socket);

private:
    mutable std::mutex m_lock;
    bool m_stopped = false;
    int m_shut = 0;
    std::vector<int> m_open;
};
