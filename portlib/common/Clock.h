#pragma once

#include <chrono>
#include <cstdint>

// The library's millisecond clock: steady, restarted by TIMEINIT.
class Clock
{
public:
    using Duration = std::chrono::steady_clock::duration;

    void restart() { m_start = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point startedAt() const { return m_start; }
    Duration elapsed() const { return std::chrono::steady_clock::now() - m_start; }
    int32_t milliseconds() const { return milliseconds(elapsed()); }
    static int32_t milliseconds(Duration elapsed);

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
