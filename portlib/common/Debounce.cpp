#include "Debounce.h"

#include "Environment.h"

#include <cstdint>

Debounce Debounce::fromEnvironment()
{
    const int64_t microseconds = environmentNumber<int64_t>("PORT_DEBOUNCE_US").value_or(0);
    return Debounce(std::chrono::microseconds(microseconds > 0 ? microseconds : 0));
}

bool Debounce::filter(bool raw, Clock::time_point now)
{
    if (!enabled() || raw == m_reported) {
        m_reported = raw;
        m_candidate = raw;
        return raw;
    }
    if (raw != m_candidate) {
        m_candidate = raw;
        m_candidateSince = now;
    }
    if (now - m_candidateSince >= m_hold)
        m_reported = raw;
    return m_reported;
}
