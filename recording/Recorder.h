#pragma once

#include "CountedWindow.h"
#include "WindStatistics.h"

#include <QObject>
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
    CountingMethod method = CountingMethod::Sampled;
    QString port; // "COM2", or empty while no port is open
    int32_t pulses = 0;
    std::optional<double> speed; // m/s; none when the window didn't measure
    std::optional<double> mean3s; // the 3-second mean that ends with it
    WindRecord periodSoFar; // the record of the period under way, up to it
};

// The end of the period of `seconds` in which a moment (milliseconds since
// 1970, UTC) falls, in seconds since 1970: periods end on whole multiples of
// their length on the UTC clock, and a moment right on one ends that period.
int64_t PeriodEnd(int64_t millisecondsSince1970, int seconds);

// The recorder: the counted windows, in the order counted, gathered into a
// record per period. It knows none of its outputs: it announces each window
// and each record, and whatever wants them subscribes to those signals.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // factor: m/s per pulse a second; everySeconds: the length of a period.
    Recorder(double factor, int everySeconds);

    // The next window; a record first when it closes a period.
    void add(const CountedWindow &counted);
    // The partial period's record, up to the last window's end.
    void finish();

signals:
    void windowMeasured(const MeasuredWindow &window);
    void recordMade(const WindRecord &record);

private:
    void makeRecord(int64_t time);

    const double m_factor;
    const int m_every;

    WindStatistics m_statistics;
    int64_t m_nextSequence = 0;
    int64_t m_periodEnd = 0; // seconds since 1970, UTC
    int64_t m_lastWindowEnd = 0; // milliseconds since 1970, UTC
};
