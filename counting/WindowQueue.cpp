/*
 * A bounded queue under one mutex: push() makes room by evicting the oldest window instead of
 * waiting, and take() sleeps until a window comes or close() is called.
 */
#include "WindowQueue.h"

#include <utility>

WindowQueue::WindowQueue(std::size_t capacity)
    : m_capacity(capacity)
{
}

void WindowQueue::push(CountedWindow window)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_windows.size() >= m_capacity) {
            m_windows.pop_front();
            ++m_dropped;
        }
        m_windows.push_back(std::move(window));
    }
    m_arrived.notify_one();
}

void WindowQueue::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_arrived.notify_all();
}

std::optional<CountedWindow> WindowQueue::take()
{
    std::unique_lock lock(m_mutex);
    m_arrived.wait(lock, [this] { return !m_windows.empty() || m_closed; });
    // Windows left at close() are still handed out first; nullopt comes only once they are gone.
    if (m_windows.empty())
        return std::nullopt;
    CountedWindow window = std::move(m_windows.front());
    m_windows.pop_front();
    return window;
}

int64_t WindowQueue::takeDropped()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_dropped, 0);
}
