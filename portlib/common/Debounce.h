#pragma once

#include <chrono>
#include <optional>

// Settles a bouncing contact: a new level is reported only once the line has
// held it for the given time. With no time set, the raw level passes through.
class Debounce
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Debounce(std::chrono::microseconds hold = {}) : m_hold(hold) {}
    // The hold time from PORT_DEBOUNCE_US; none when unset, 0 or not a number.
    static Debounce fromEnvironment();

    bool enabled() const { return m_hold.count() > 0; }
    bool filter(bool raw, Clock::time_point now);

private:
    std::chrono::microseconds m_hold;
    bool m_reported = false;
    bool m_candidate = false;
    Clock::time_point m_candidateSince;
};
