#include "RecordFormat.h"

#include <QDateTime>

#include <array>
#include <iterator>
#include <optional>

namespace {

constexpr const char *columnNames[] = {"time", "status", "seconds", "pulses", "mean",
                                       "gust", "lull", "mean2", "mean10", "beaufort"};

// A speed with two decimals, in plain notation whatever the locale.
QByteArray speedText(double metresPerSecond)
{
    return QByteArray::number(metresPerSecond, 'f', 2);
}

// The values of a record in column order; nothing where a value doesn't exist.
// Texts that JSON quotes are marked.
struct Field
{
    std::optional<QByteArray> value;
    bool quoted = false;
};

std::array<Field, std::size(columnNames)> fields(const WindRecord &record)
{
    auto speed = [](const std::optional<double> &value) {
        return value ? Field{speedText(*value)} : Field{};
    };
    return {Field{UtcTimeText(record.time), true},
            Field{StatusName(record.status), true},
            Field{QByteArray::number(record.seconds)},
            Field{QByteArray::number(record.pulses)},
            speed(record.mean),
            speed(record.gust),
            speed(record.lull),
            speed(record.mean2),
            speed(record.mean10),
            record.beaufort ? Field{QByteArray::number(*record.beaufort)} : Field{}};
}

} // namespace

const char *StatusName(WindowStatus status)
{
    switch (status) {
    case WindowStatus::Ok:
        return "ok";
    case WindowStatus::NoPort:
        return "no-port";
    case WindowStatus::Gone:
        return "gone";
    }
    return "?";
}

QByteArray UtcTimeText(int64_t secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC)
        .toString(Qt::ISODate)
        .toLatin1();
}

QByteArray RecordHeader(RecordFormat format)
{
    if (format != RecordFormat::Csv)
        return {};
    QByteArray header;
    for (const char *name : columnNames)
        header += (header.isEmpty() ? "" : ",") + QByteArray(name);
    return header + '\n';
}

QByteArray RecordLine(const WindRecord &record, RecordFormat format)
{
    const auto values = fields(record);
    QByteArray line;
    if (format == RecordFormat::Csv) {
        for (std::size_t i = 0; i < values.size(); ++i)
            line += (i ? "," : "") + values[i].value.value_or(QByteArray());
        return line + '\n';
    }
    // None of the values needs escaping: times, status names and numbers.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Field &field = values[i];
        line += (i ? ", \"" : "{\"") + QByteArray(columnNames[i]) + "\": ";
        line += !field.value ? QByteArray("null") : field.quoted ? '"' + *field.value + '"' : *field.value;
    }
    return line + "}\n";
}
