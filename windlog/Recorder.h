#pragma once

#include "Options.h"
#include "PortEntries.h"
#include "WindStatistics.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

class Console;
class RecordFile;
class SensorPort;

// The recorder's loop: counting windows back to back, each one a measurement
// cycle, their counts gathered into a record per period until a stop is asked
// for; then the last, partial record and the port shut down.
class Recorder
{
public:
    Recorder(const PortEntries &port, SensorPort &sensor, RecordFile &file, Console &console,
             const RecorderOptions &options);

    void run();

    // Each window as it ends: its end (ISO 8601, UTC) and its speed, none
    // when it didn't measure.
    std::function<void(const QByteArray &time, std::optional<double> speed)> windowMeasured;
    // Each record, as JSON, once it is written.
    std::function<void(const QByteArray &json)> recordMade;

    // Between two samples: the events that are waiting, then a short sleep
    // that keeps the loop from spinning while still sampling a pulse of 1 ms
    // at least twice.
    static void HandleEventsThenPause();

private:
    void measureOneWindow();
    void showStatus(WindowStatus status, int32_t pulses);
    void writeRecord(int64_t time);
    int64_t periodEndFor(int64_t millisecondsSince1970) const;

    const PortEntries &m_port;
    SensorPort &m_sensor;
    RecordFile &m_file;
    Console &m_console;
    const RecorderOptions m_options;

    WindStatistics m_statistics;
    int16_t m_lastReading = 0; // carried from window to window
    int64_t m_periodEnd = 0; // seconds since 1970, UTC
    int64_t m_lastWindowEnd = 0; // milliseconds since 1970, UTC
};
