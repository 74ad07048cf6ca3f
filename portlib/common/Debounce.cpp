#include "Debounce.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

Debounce Debounce::fromEnvironment()
{
    const char *value = std::getenv("PORT_DEBOUNCE_US");
    const std::string_view text = value ? value : "";
    int64_t microseconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), microseconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || microseconds < 0)
        microseconds = 0;
    return Debounce(std::chrono::microseconds(microseconds));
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
