#pragma once

#include "WindStatistics.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct MeasuredWindow;

// How records are written: CSV with a header, or one JSON object a line.
enum class RecordFormat { Csv, JsonLines };

// The CSV header line (with its newline); empty for JSON Lines.
QByteArray RecordHeader(RecordFormat format);
// One record as one line, with its newline.
QByteArray RecordLine(const WindRecord &record, RecordFormat format);
// One record as a line of InfluxDB's line protocol, with its newline: the
// measurement "wind", the station as its one tag, every other field of the
// CSV line that has a value (numbers as numbers, the status and the flags as
// strings, and each flag set once more as flag_NAME=1, for a database that
// keeps numbers alone), and the period's end as the timestamp, in seconds.
QByteArray RecordLineProtocol(const WindRecord &record, const QString &station);
// A line of either format read back into its record; nothing when the line
// isn't one (the CSV header among others).
std::optional<WindRecord> ParseRecordLine(const QByteArray &line);

// "ok", "no-port" or "gone".
const char *StatusName(WindowStatus status);
// "sampled" or "driver".
const char *CountingMethodName(CountingMethod method);
// The time as ISO 8601 in UTC with seconds: 2026-12-13T15:01:00Z.
QByteArray UtcTimeText(int64_t secondsSince1970);
// A time as a user gives it, in ISO 8601: in UTC (Z) or with an offset, else
// local; a date alone is its local midnight. Seconds since 1970.
std::optional<int64_t> ParseTimeText(const QString &text);

// The status line of a window: "COM2  3.5 m/s  12.6 km/h  gust 4.8 m/s".
QString StatusLineText(const MeasuredWindow &window);
