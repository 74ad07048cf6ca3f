#include "SamplePacer.h"

#include <algorithm>
#include <thread>

void SamplePacer::startWindow()
{
    m_longestGap = {};
    m_lastSample = {};
}

SamplePacer::Clock::duration SamplePacer::sinceLastSample() const
{
    return m_lastSample == Clock::time_point{} ? Clock::duration{} : Clock::now() - m_lastSample;
}

void SamplePacer::pause()
{
    const auto now = Clock::now();
    if (m_lastSample != Clock::time_point{})
        m_longestGap = std::max(m_longestGap, now - m_lastSample);
    m_lastSample = now;
    // On a grid, so that a late wake-up doesn't push every later sample back.
    m_nextSample += step;
    if (m_nextSample <= now)
        m_nextSample = now; // late: sample at once, and go on from here
    else
        std::this_thread::sleep_until(m_nextSample);
}
