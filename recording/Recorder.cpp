#include "Recorder.h"

#include "MeasureOnce.h"
#include "SensorPort.h"
#include "Toolkit.h"

#include <QDateTime>

#include <chrono>
#include <thread>

namespace {

// Samples fall on a grid of this step: short enough that a pulse of 1 ms is
// always sampled, with room for the system's timer slack and wake-up latency;
// long enough that the loop sleeps most of the time. bench/ measures both.
constexpr std::chrono::microseconds sampleStep{600};

} // namespace

Recorder::Recorder(const PortEntries &port, SensorPort &sensor, double factor, int everySeconds)
    : m_port(port), m_sensor(sensor), m_factor(factor), m_every(everySeconds), m_statistics(factor)
{
}

void Recorder::HandleEventsThenPause()
{
    ProcessPendingEvents();
    // On a grid, so that a late wake-up doesn't push every later sample back.
    static auto nextSample = std::chrono::steady_clock::now();
    nextSample += sampleStep;
    const auto now = std::chrono::steady_clock::now();
    if (nextSample <= now)
        nextSample = now; // late: sample at once, and go on from here
    else
        std::this_thread::sleep_until(nextSample);
}

void Recorder::start()
{
    m_sensor.open(SensorPort::Clock::now());
}

void Recorder::measureWindow()
{
    m_sensor.retryIfDue(SensorPort::Clock::now());
    const Reading reading = MeasureOnce(m_port, HandleEventsThenPause, m_lastReading);
    MeasuredWindow window;
    window.status = m_sensor.status();
    window.end = m_lastWindowEnd = QDateTime::currentMSecsSinceEpoch();
    // A window belongs to the period in which it ends.
    const int64_t periodEnd = periodEndFor(window.end);
    if (periodEnd != m_periodEnd && !m_statistics.periodEmpty())
        makeRecord(m_periodEnd);
    m_periodEnd = periodEnd;
    m_statistics.addWindow(window.status, reading.pulseCount);
    window.port = m_sensor.name();
    window.pulses = reading.pulseCount;
    if (window.status == WindowStatus::Ok)
        window.speed = reading.pulseCount * m_factor;
    window.gustSoFar = m_statistics.gustSoFar();
    emit windowMeasured(window);
}

void Recorder::finish()
{
    if (!m_statistics.periodEmpty()) // the partial period, up to the last window's end
        makeRecord((m_lastWindowEnd + 999) / 1000);
    m_sensor.shutDown();
}

// Periods end on whole multiples of their length on the UTC clock; a window
// that ends right on such a moment closes the period.
int64_t Recorder::periodEndFor(int64_t millisecondsSince1970) const
{
    const int64_t length = int64_t{m_every} * 1000;
    return (millisecondsSince1970 + length - 1) / length * m_every;
}

void Recorder::makeRecord(int64_t time)
{
    emit recordMade(m_statistics.takeRecord(time));
}
