#pragma once

#include "PortEntries.h"
#include "WindStatistics.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class SensorPort;

// A counting window as the recorder took it in.
struct MeasuredWindow
{
    int64_t end = 0; // milliseconds since 1970, UTC
    WindowStatus status = WindowStatus::Ok;
    QString port; // "COM2", or empty while no port is open
    int32_t pulses = 0;
    std::optional<double> speed; // m/s; none when the window didn't measure
    std::optional<double> gustSoFar; // the period's highest 3-second mean so far
};

// The recorder: counting windows back to back, each one a measurement cycle,
// their counts gathered into a record per period. It knows none of its
// outputs: it announces each window and each record, and whatever wants them
// subscribes to those signals.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // factor: m/s per pulse a second; everySeconds: the length of a period.
    Recorder(const PortEntries &port, SensorPort &sensor, double factor, int everySeconds);

    // Opens the port.
    void start();
    // One counting window, then what it makes: a record when it closes a
    // period, and the window itself.
    void measureWindow();
    // The partial period's record, up to the last window's end; then the
    // port is shut down.
    void finish();

    // Between two samples: the events that are waiting, then a short sleep
    // that keeps the loop from spinning while still sampling a pulse of 1 ms
    // at least twice.
    static void HandleEventsThenPause();

signals:
    void windowMeasured(const MeasuredWindow &window);
    void recordMade(const WindRecord &record);

private:
    void makeRecord(int64_t time);
    int64_t periodEndFor(int64_t millisecondsSince1970) const;

    const PortEntries &m_port;
    SensorPort &m_sensor;
    const double m_factor;
    const int m_every;

    WindStatistics m_statistics;
    int16_t m_lastReading = 0; // carried from window to window
    int64_t m_periodEnd = 0; // seconds since 1970, UTC
    int64_t m_lastWindowEnd = 0; // milliseconds since 1970, UTC
};
