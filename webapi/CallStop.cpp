/*
 * Keeps the stop flag, the count of shut connections and the open sockets under one mutex, so that
 * Stop from any thread and Opened or Closing from a calling thread see the same state.
 */
#include "webapi/CallStop.h"

#include <sys/socket.h>

#include <algorithm>

void CallStop::Stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopped = true;
    // Only sockets whose shutdown succeeds are added to the count.
    for (int socket : m_open)
        if (::shutdown(socket, SHUT_RDWR) == 0)
            ++m_shut;
    m_open.clear();
}

bool CallStop::Stopped() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stopped;
}

int CallStop::ShutConnections() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shut;
}

bool CallStop::Opened(int socket)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped)
    {
        ::shutdown(socket, SHUT_RDWR);
        return false;
    }
    m_open.push_back(socket);
    return true;
}

void CallStop::Closing(int socket)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_open.erase(std::remove(m_open.begin(), m_open.end(), socket), m_open.end());
}
