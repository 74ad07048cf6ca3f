#include "IntervalRecorder.h"

IntervalRecorder::IntervalRecorder(int intervalSeconds)
    : m_interval(intervalSeconds)
{
}

std::optional<WindRecord> IntervalRecorder::add(const MeasuredWindow &window)
{
    if (window.sequence != m_nextSequence) // dropped on the way
        m_statistics.breakRunningMeans();
    m_nextSequence = window.sequence + 1;
    const int64_t intervalEnd = PeriodEnd(window.end, m_interval);
    if (!m_started) {
        // The first window of an interval ends within a second of its start.
        const bool firstOfInterval = window.end - (intervalEnd - m_interval) * 1000 <= 1000;
        const bool intervalChanged = m_intervalEnd != 0 && intervalEnd != m_intervalEnd;
        m_intervalEnd = intervalEnd;
        if (!m_firstWholeEnd)
            m_firstWholeEnd = firstOfInterval ? intervalEnd : intervalEnd + m_interval;
        if (!firstOfInterval && !intervalChanged)
            return std::nullopt;
        m_started = true;
    }
    std::optional<WindRecord> closed;
    if (intervalEnd != m_intervalEnd && !m_statistics.periodEmpty())
        closed = m_statistics.takeRecord(m_intervalEnd);
    m_intervalEnd = intervalEnd;
    if (window.status != WindowStatus::Ok)
        m_statistics.addWindow(window.status, 0, 0);
    else if (!window.speed || window.sensorStill || window.withheld)
        m_statistics.addLeftOutWindow();
    else
        m_statistics.addWindow(window.status, window.pulses, *window.speed);
    return closed;
}
