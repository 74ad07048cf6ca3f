#pragma once

#include <chrono>

// What the counter does between two samples: it sleeps until the next point
// of a grid. It also notes the longest time that a window went without a
// sample, which tells a window that was held up from one that was merely
// sampled late now and then.
class SamplePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // Samples fall on a grid of this step: short enough that a pulse of 1 ms
    // is always sampled, with room for the system's timer slack and wake-up
    // latency; long enough that the counter sleeps most of the time. bench/
    // measures both.
    static constexpr std::chrono::microseconds step{600};

    // A window of `length` starts now.
    void startWindow(Clock::duration length);
    // After each sample.
    void pause();
    // Once the library's clock says the window is over: sleeps out what is
    // left of it on this clock, when that is more than the library clock's
    // grain. A library whose clock runs out early, or has always run out,
    // must not make a real-time thread count window after window without
    // ever sleeping.
    void waitOutWindow() const;
    // As the window has run out: the longest time without a sample within
    // it, from its start to the first sample, between two samples, and from
    // the last till now or its end, whichever came first. What comes after
    // its end is no hole in it: with the reading carried over, the next
    // window counts the rises from this one's last sample on.
    Clock::duration longestGap() const;

private:
    Clock::time_point m_nextSample = Clock::now();
    Clock::time_point m_windowEnd{};
    Clock::time_point m_lastSample{};
    Clock::duration m_longestGap{};
};
