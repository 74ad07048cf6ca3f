#pragma once

#include "Calibration.h"
#include "CountedWindow.h"
#include "QualityScreen.h"
#include "WindSink.h"
#include "WindStatistics.h"

#include <functional>
#include <QString>

#include <cstdint>
#include <optional>

// A counting window as the recorder took it in.
struct MeasuredWindow
{
    int64_t sequence = 0; // the counter's: a gap is windows dropped on the way
    int64_t end = 0; // milliseconds since 1970, UTC
    WindowStatus status = WindowStatus::Ok;
    bool heldUp = false; // counting was held up: not measured
    bool implausible = false; // faster than the sensor can turn: left out, its pulses kept
    CountingMethod method = CountingMethod::Sampled;
    QString port; // "COM2", or empty while no port is open
    int32_t pulses = 0;
    std::optional<double> speed; // m/s; none when the window didn't measure
    std::optional<double> mean3s; // the 3-second mean that ends with it
    // Seconds since the last pulse (or since the start, before one), when the
    // port was there to count; and whether that is past the warning's limit.
    std::optional<int64_t> stillSeconds;
    bool sensorStill = false;
    // The last record was flagged stuck (a frozen reading, a seized cup) or
    // its mean out of range: the networks get nothing.
    bool withheld = false;
    std::optional<int64_t> clockStep; // ms: the wall clock stepped since the window before
    std::optional<bool> clockSynchronized;
    WindRecord periodSoFar; // the record of the period under way, up to it
};

// How the recorder turns windows into wind.
struct RecorderSettings
{
    Calibration calibration;
    int everySeconds = 60; // the length of a period
    double maxSpeed = 75; // m/s: a window above it is implausible
    std::optional<int64_t> stillWarningSeconds = 86400; // none: never warn
    QualityBounds quality;
};

// "26 h", "40 min", "30 s": whole units, rounded down.
QString DurationText(int64_t seconds);
// "no pulse for 26 h: check the sensor"
QString StillWarningText(int64_t seconds);

// The end of the period of `seconds` in which a moment (milliseconds since
// 1970, UTC) falls, in seconds since 1970: periods end on whole multiples of
// their length on the UTC clock, and a moment right on one ends that period.
int64_t PeriodEnd(int64_t millisecondsSince1970, int seconds);

// The recorder: the counted windows, in the order counted, gathered into a
// record per period. It knows none of its outputs: it hands each window and
// each record to the list of them, and what is worth a line in the journal
// (implausible windows, a sensor that has stopped turning and one that turns
// again) to `tell`.
class Recorder
{
public:
    Recorder(RecorderSettings settings, WindSink &to, std::function<void(const QString &)> tell);

    // The next window; a record first when it closes a period.
    void add(const CountedWindow &counted);
    // The partial period's record, up to the last window's end.
    void finish();

private:
    void makeRecord(int64_t time);
    bool isImplausible(const CountedWindow &counted, double speed);
    void watchForPulses(const CountedWindow &counted, MeasuredWindow &window);

    const RecorderSettings m_settings;
    WindSink &m_to;
    const std::function<void(const QString &)> m_tell;

    WindStatistics m_statistics;
    QualityScreen m_screen;
    int64_t m_nextSequence = 0;
    int64_t m_periodEnd = 0; // seconds since 1970, UTC
    int64_t m_lastWindowEnd = 0; // milliseconds since 1970, UTC
    bool m_inImplausibleRun = false;
    std::optional<int64_t> m_lastPulse; // the end of the last window with a pulse, or the first window's start
    bool m_stillTold = false;
};
