#include "Recorder.h"

#include <algorithm>
#include <utility>

Recorder::Recorder(RecorderSettings settings, WindSink &to, std::function<void(const QString &)> tell)
    : m_settings(std::move(settings)), m_to(to), m_tell(std::move(tell)),
      m_screen(m_settings.quality, m_settings.everySeconds)
{
}

void Recorder::add(const CountedWindow &counted)
{
    if (counted.sequence != m_nextSequence) // dropped on the way
        m_statistics.breakRunningMeans();
    m_nextSequence = counted.sequence + 1;
    m_lastWindowEnd = counted.end;
    // A window belongs to the period in which it ends.
    const int64_t periodEnd = PeriodEnd(counted.end, m_settings.everySeconds);
    if (periodEnd != m_periodEnd && !m_statistics.periodEmpty())
        makeRecord(m_periodEnd);
    m_periodEnd = periodEnd;

    MeasuredWindow window;
    window.sequence = counted.sequence;
    window.end = counted.end;
    window.status = counted.status;
    window.heldUp = counted.heldUp;
    window.method = counted.method;
    window.clockStep = counted.clockStep;
    window.clockSynchronized = counted.clockSynchronized;
    if (counted.portNumber)
        window.port = QStringLiteral("COM%1").arg(counted.portNumber);
    window.pulses = counted.pulses;

    const bool counts = counted.status == WindowStatus::Ok && !counted.heldUp;
    const double speed = m_settings.calibration.speed(counted.pulses);
    window.implausible = counts && isImplausible(counted, speed);
    if (counted.status == WindowStatus::Ok && (counted.heldUp || window.implausible))
        m_statistics.addLeftOutWindow(counted.heldUp ? WindStatistics::LeftOut::HeldUp
                                                     : WindStatistics::LeftOut::Implausible);
    else
        m_statistics.addWindow(counted.status, counted.pulses, speed);
    if (counts && !window.implausible)
        window.speed = speed;
    watchForPulses(counted, window);
    window.withheld = m_screen.withheld();
    window.mean3s = m_statistics.latestGustMean();
    window.periodSoFar = m_statistics.recordSoFar((counted.end + 999) / 1000);
    m_to.addWindow(window);
}

// A run of windows faster than the sensor can turn (a bouncing contact,
// interference on the line) is told once, at its first window.
bool Recorder::isImplausible(const CountedWindow &counted, double speed)
{
    const bool implausible = speed > m_settings.maxSpeed;
    if (implausible && !m_inImplausibleRun) {
        m_tell(QStringLiteral("a window of %1 pulses (%2 m/s) is above the highest plausible speed, %3 m/s: "
                                   "it is left out of the statistics, as are the ones right after it")
                        .arg(counted.pulses)
                        .arg(speed, 0, 'f', 1)
                        .arg(m_settings.maxSpeed, 0, 'g', 6));
    }
    m_inImplausibleRun = implausible;
    return implausible;
}

// Seized cups and a broken wire read as a calm: the time since the last
// pulse tells them apart, once it is longer than a calm lasts.
void Recorder::watchForPulses(const CountedWindow &counted, MeasuredWindow &window)
{
    if (!m_lastPulse)
        m_lastPulse = counted.end - 1000;
    if (counted.status != WindowStatus::Ok)
        return;
    if (counted.pulses > 0) {
        if (m_stillTold) {
            m_tell(QStringLiteral("a pulse again after %1 without one; the sensor turns")
                            .arg(DurationText((counted.end - 1000 - *m_lastPulse) / 1000)));
            m_stillTold = false;
        }
        m_lastPulse = counted.end;
    }
    if (counted.heldUp)
        return;
    window.stillSeconds = (counted.end - *m_lastPulse) / 1000;
    window.sensorStill = m_settings.stillWarningSeconds && *window.stillSeconds >= *m_settings.stillWarningSeconds;
    if (window.sensorStill && !m_stillTold) {
        m_tell(StillWarningText(*window.stillSeconds)
                    + QStringLiteral("; nothing goes to the networks until a pulse comes"));
        m_stillTold = true;
    }
}

QString DurationText(int64_t seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    if (seconds >= 60)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

QString StillWarningText(int64_t seconds)
{
    return QStringLiteral("no pulse for %1: check the sensor").arg(DurationText(seconds));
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

// The period's record, with the share of its seconds measured and what the
// quality tests found.
void Recorder::makeRecord(int64_t time)
{
    WindRecord record = m_statistics.takeRecord(time);
    const int64_t start = m_periodEnd - m_settings.everySeconds, length = time - start;
    record.availability = length > 0 ? std::min(1.0, double(record.seconds) / double(length)) : 0.0;
    record.flags = m_screen.screen(record, start);
    m_to.addRecord(record);
}
