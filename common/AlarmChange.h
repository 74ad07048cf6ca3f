#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// What an alarm watches: the one-second window's speed, the 3-second mean
// (the gust, as the records define it), the 2- or 10-minute mean, or the
// seconds since the last pulse (a sensor that has stopped turning).
enum class AlarmMeasure { Speed, Gust, Mean2, Mean10, Still };

// Raised, cleared, or unknown while nothing tells which.
enum class AlarmState { Unknown, Off, On };

// A change of an alarm's state, with what decided it: what the alarms hand
// to the outputs.
struct AlarmChange
{
    QString name;
    AlarmState state = AlarmState::Unknown;
    AlarmMeasure measure = AlarmMeasure::Gust;
    std::optional<double> value; // the measure at the deciding window; none when nothing was measured
    double threshold = 0; // m/s: the threshold for ON, the level to clear below for OFF
    int64_t time = 0; // the end of the deciding window, milliseconds since 1970 (UTC)
    QString reason; // in words, for the journal: "gust 10.4 m/s >= 10 m/s"
};

const char *AlarmStateName(AlarmState state); // "ON", "OFF", "unknown"
// "speed", "gust", "mean2", "mean10" or "still".
const char *AlarmMeasureName(AlarmMeasure measure);
// The state or measure of a name as those give it; none for another.
std::optional<AlarmState> AlarmStateNamed(QStringView name);
std::optional<AlarmMeasure> AlarmMeasureNamed(QStringView name);

// A change as JSON, the one shape of the page's API and its stream: the
// alarm's name, its state, the time of the deciding window (UTC), its
// measure, and the value that decided it (null where nothing was measured)
// against the threshold (the clear level for OFF).
QByteArray AlarmChangeJson(const AlarmChange &change);
