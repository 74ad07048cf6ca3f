#pragma once

#include "CountedWindow.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// The hand-over of counted windows from the counter's thread to the one that
// makes records of them. The counter never waits on it: when the taker is
// held up for longer than the queue holds, the oldest windows make room and
// are counted as dropped.
class WindowQueue
{
public:
    explicit WindowQueue(std::size_t capacity);

    void push(CountedWindow window);
    // No more windows will come.
    void close();
    // The oldest window, waiting for one to come; nothing once the queue is
    // closed and empty.
    std::optional<CountedWindow> take();
    // The windows dropped since the last call.
    int64_t takeDropped();

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<CountedWindow> m_windows;
    int64_t m_dropped = 0;
    bool m_closed = false;
};
