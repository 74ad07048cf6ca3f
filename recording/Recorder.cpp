#include "Recorder.h"

Recorder::Recorder(double factor, int everySeconds)
    : m_factor(factor), m_every(everySeconds), m_statistics(factor)
{
}

void Recorder::add(const CountedWindow &counted)
{
    if (counted.sequence != m_nextSequence) // dropped on the way
        m_statistics.breakRunningMeans();
    m_nextSequence = counted.sequence + 1;
    m_lastWindowEnd = counted.end;
    // A window belongs to the period in which it ends.
    const int64_t periodEnd = PeriodEnd(counted.end, m_every);
    if (periodEnd != m_periodEnd && !m_statistics.periodEmpty())
        makeRecord(m_periodEnd);
    m_periodEnd = periodEnd;

    const bool measured = counted.status == WindowStatus::Ok && !counted.heldUp;
    if (counted.heldUp && counted.status == WindowStatus::Ok)
        m_statistics.addHeldUpWindow();
    else
        m_statistics.addWindow(counted.status, counted.pulses);

    MeasuredWindow window;
    window.sequence = counted.sequence;
    window.end = counted.end;
    window.status = counted.status;
    window.heldUp = counted.heldUp;
    window.method = counted.method;
    if (counted.portNumber)
        window.port = QStringLiteral("COM%1").arg(counted.portNumber);
    window.pulses = counted.pulses;
    if (measured)
        window.speed = counted.pulses * m_factor;
    window.mean3s = m_statistics.latestGustMean();
    window.periodSoFar = m_statistics.recordSoFar((counted.end + 999) / 1000);
    emit windowMeasured(window);
}

void Recorder::finish()
{
    if (!m_statistics.periodEmpty()) // the partial period, up to the last window's end
        makeRecord((m_lastWindowEnd + 999) / 1000);
}

int64_t PeriodEnd(int64_t millisecondsSince1970, int seconds)
{
    const int64_t length = int64_t{seconds} * 1000;
    return (millisecondsSince1970 + length - 1) / length * seconds;
}

void Recorder::makeRecord(int64_t time)
{
    emit recordMade(m_statistics.takeRecord(time));
}
