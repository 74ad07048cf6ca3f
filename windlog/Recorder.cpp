#include "Recorder.h"

#include "Console.h"
#include "MeasureOnce.h"
#include "RecordFile.h"
#include "RecordFormat.h"
#include "SensorPort.h"
#include "Signals.h"
#include "Toolkit.h"

#include <QDateTime>

#include <chrono>
#include <thread>

namespace {

// Samples fall on a grid of this step: short enough that a pulse of 1 ms is
// always sampled, with room for the system's timer slack and wake-up latency;
// long enough that the loop sleeps most of the time. bench/ measures both.
constexpr std::chrono::microseconds sampleStep{600};

QString speedText(double metresPerSecond)
{
    return QString::number(metresPerSecond, 'f', 1);
}

} // namespace

Recorder::Recorder(const PortEntries &port, SensorPort &sensor, RecordFile &file, Console &console,
                   const RecorderOptions &options)
    : m_port(port), m_sensor(sensor), m_file(file), m_console(console), m_options(options),
      m_statistics(options.factor)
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

void Recorder::run()
{
    m_sensor.open(SensorPort::Clock::now());
    while (!StopRequested()) {
        if (TakeReopenRequest())
            m_file.reopen();
        m_sensor.retryIfDue(SensorPort::Clock::now());
        measureOneWindow();
    }
    if (!m_statistics.periodEmpty()) // the partial period, up to the last window's end
        writeRecord((m_lastWindowEnd + 999) / 1000);
    m_sensor.shutDown();
}

void Recorder::measureOneWindow()
{
    const Reading reading = MeasureOnce(m_port, HandleEventsThenPause, m_lastReading);
    const WindowStatus status = m_sensor.status();
    m_lastWindowEnd = QDateTime::currentMSecsSinceEpoch();
    // A window belongs to the period in which it ends.
    const int64_t periodEnd = periodEndFor(m_lastWindowEnd);
    if (periodEnd != m_periodEnd && !m_statistics.periodEmpty())
        writeRecord(m_periodEnd);
    m_periodEnd = periodEnd;
    m_statistics.addWindow(status, reading.pulseCount);
    showStatus(status, reading.pulseCount);
    if (windowMeasured) {
        windowMeasured(UtcTimeText((m_lastWindowEnd + 999) / 1000),
                       status == WindowStatus::Ok ? std::optional<double>(reading.pulseCount * m_options.factor)
                                                  : std::nullopt);
    }
}

// Periods end on whole multiples of their length on the UTC clock; a window
// that ends right on such a moment closes the period.
int64_t Recorder::periodEndFor(int64_t millisecondsSince1970) const
{
    const int64_t length = int64_t{m_options.every} * 1000;
    return (millisecondsSince1970 + length - 1) / length * m_options.every;
}

void Recorder::writeRecord(int64_t time)
{
    const WindRecord record = m_statistics.takeRecord(time);
    m_file.write(RecordLine(record, m_options.format));
    if (recordMade)
        recordMade(RecordLine(record, RecordFormat::JsonLines).trimmed());
}

void Recorder::showStatus(WindowStatus status, int32_t pulses)
{
    if (status != WindowStatus::Ok) {
        m_console.status(QStringLiteral("%1: no sensor").arg(StatusName(status)));
        return;
    }
    const double speed = pulses * m_options.factor;
    const auto gust = m_statistics.gustSoFar();
    m_console.status(QStringLiteral("%1  %2 m/s  %3 km/h  gust %4 m/s")
                         .arg(m_sensor.name(), speedText(speed), speedText(speed * 3.6),
                              gust ? speedText(*gust) : QStringLiteral("-")));
}
