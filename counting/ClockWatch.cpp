#include "ClockWatch.h"

#include <sys/timex.h>

#include <cstdlib>

namespace {

// The kernel's state is asked for this often, not at every window.
constexpr std::chrono::seconds askEvery{10};

} // namespace

std::optional<int64_t> ClockWatch::watch(int64_t wallMilliseconds, Steady::time_point steady, QStringList &news)
{
    std::optional<int64_t> step;
    if (m_last) {
        const int64_t steadyMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(steady - m_last->second).count();
        const int64_t difference = (wallMilliseconds - m_last->first) - steadyMilliseconds;
        if (std::llabs(difference) > stepMilliseconds) {
            step = difference;
            news << (difference > 0
                         ? QStringLiteral("the system clock stepped forward by %1: the records go on by the clock as it "
                                          "is now, and none covers the time it skipped")
                         : QStringLiteral("the system clock stepped back by %1: the records of the time it went back "
                                          "over are made again by the clock as it is now (the record file keeps both; "
                                          "the archive keeps the later)"))
                        .arg(ClockStepText(difference));
        }
    }
    m_last = {wallMilliseconds, steady};
    if (steady >= m_nextAsk) {
        m_nextAsk = steady + askEvery;
        const std::optional<bool> synchronized = SystemClockSynchronized();
        if (synchronized && synchronized != m_synchronized) {
            if (!*synchronized)
                news << QStringLiteral("the system clock isn't synchronized to a time server or a real-time clock, so "
                                       "the records' times may be wrong until it is (timedatectl tells its state)");
            else if (m_synchronized) // told only once it had been told it wasn't
                news << QStringLiteral("the system clock is synchronized now");
        }
        m_synchronized = synchronized;
    }
    return step;
}

QString ClockStepText(int64_t milliseconds)
{
    const int64_t tenths = (std::llabs(milliseconds) + 50) / 100;
    const int64_t seconds = (tenths + 5) / 10; // whole seconds from a minute on
    const int64_t hours = seconds / 3600, minutes = seconds % 3600 / 60;
    if (hours)
        return QStringLiteral("%1 h %2 min %3 s").arg(hours).arg(minutes).arg(seconds % 60);
    if (minutes)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(seconds % 60);
    return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
}

std::optional<bool> SystemClockSynchronized()
{
    timex state{};
    const int result = adjtimex(&state);
    if (result < 0)
        return std::nullopt;
    return result != TIME_ERROR;
}
