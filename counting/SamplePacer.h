#pragma once

#include <chrono>

// What the counter does between two samples: it sleeps until the next point
// of a grid, and notes the longest gap between two samples, which tells a
// window that was held up from one that was merely sampled late now and then.
class SamplePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // Samples fall on a grid of this step: short enough that a pulse of 1 ms
    // is always sampled, with room for the system's timer slack and wake-up
    // latency; long enough that the counter sleeps most of the time. bench/
    // measures both.
    static constexpr std::chrono::microseconds step{600};

    // After each sample.
    void pause();
    // The longest gap between two samples of the window that starts now.
    // What comes between two windows is the window before's: its length
    // shows it.
    void startWindow();
    Clock::duration longestGap() const { return m_longestGap; }
    // From the last sample till now: at a window's end, the gap in which it
    // ran out.
    Clock::duration sinceLastSample() const;

private:
    Clock::time_point m_nextSample = Clock::now();
    Clock::time_point m_lastSample{};
    Clock::duration m_longestGap{};
};
