#include "SamplePacer.h"

#include <algorithm>
#include <thread>

void SamplePacer::startWindow(Clock::duration length)
{
    const auto now = Clock::now();
    m_windowEnd = now + length;
    m_lastSample = now; // the start counts as the first edge of a gap
    m_longestGap = {};
}

SamplePacer::Clock::duration SamplePacer::longestGap() const
{
    return std::max(m_longestGap, std::min(Clock::now(), m_windowEnd) - m_lastSample);
}

void SamplePacer::pause()
{
    const auto now = Clock::now();
    m_longestGap = std::max(m_longestGap, now - m_lastSample);
    m_lastSample = now;
    // On a grid, so that a late wake-up doesn't push every later sample back.
    m_nextSample += step;
    if (m_nextSample <= now)
        m_nextSample = now; // late: sample at once, and go on from here
    else
        std::this_thread::sleep_until(m_nextSample);
}

void SamplePacer::waitOutWindow() const
{
    constexpr std::chrono::milliseconds clockGrain{2};
    if (Clock::now() < m_windowEnd - clockGrain)
        std::this_thread::sleep_until(m_windowEnd);
}
