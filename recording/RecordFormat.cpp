#include "RecordFormat.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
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

const char *CountingMethodName(CountingMethod method)
{
    return method == CountingMethod::Driver ? "driver" : "sampled";
}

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

namespace {

// A record's fields as the texts of a CSV line, in column order; nothing for
// an empty field (a null in JSON).
using FieldTexts = std::array<std::optional<QByteArray>, std::size(columnNames)>;

std::optional<FieldTexts> csvFields(const QByteArray &line)
{
    const QList<QByteArray> parts = line.split(',');
    if (parts.size() != qsizetype(std::size(columnNames)))
        return std::nullopt;
    FieldTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!parts[qsizetype(i)].isEmpty())
            texts[i] = parts[qsizetype(i)];
    }
    return texts;
}

std::optional<FieldTexts> jsonFields(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    FieldTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QJsonValue value = object.value(QLatin1String(columnNames[i]));
        const bool quoted = i < 2; // time and status
        if (value.isNull())
            continue;
        if (quoted ? !value.isString() : !value.isDouble())
            return std::nullopt;
        texts[i] = quoted ? value.toString().toUtf8() : QByteArray::number(value.toDouble(), 'g', 17);
    }
    return texts;
}

std::optional<int64_t> wholeNumber(const std::optional<QByteArray> &text, int64_t highest)
{
    bool ok = false;
    const qlonglong value = text ? text->toLongLong(&ok) : 0;
    if (!ok || value < 0 || value > highest)
        return std::nullopt;
    return value;
}

// An empty field is no value; anything else must be a speed.
bool speed(const std::optional<QByteArray> &text, std::optional<double> &value)
{
    value.reset();
    if (!text)
        return true;
    bool ok = false;
    const double number = text->toDouble(&ok);
    if (ok && std::isfinite(number) && number >= 0)
        value = number;
    return value.has_value();
}

std::optional<WindRecord> recordFrom(const FieldTexts &texts)
{
    WindRecord record;
    const QDateTime time = texts[0] ? QDateTime::fromString(QString::fromLatin1(*texts[0]), Qt::ISODate) : QDateTime();
    if (!time.isValid() || !texts[0]->endsWith('Z'))
        return std::nullopt;
    record.time = time.toSecsSinceEpoch();
    const auto statuses = {WindowStatus::Ok, WindowStatus::NoPort, WindowStatus::Gone};
    const auto status = std::find_if(statuses.begin(), statuses.end(),
                                     [&texts](WindowStatus s) { return texts[1] == QByteArray(StatusName(s)); });
    const auto seconds = wholeNumber(texts[2], INT32_MAX);
    const auto pulses = wholeNumber(texts[3], INT64_MAX);
    if (status == statuses.end() || !seconds || !pulses || !speed(texts[4], record.mean) || !speed(texts[5], record.gust)
        || !speed(texts[6], record.lull) || !speed(texts[7], record.mean2) || !speed(texts[8], record.mean10))
        return std::nullopt;
    record.status = *status;
    record.seconds = int(*seconds);
    record.pulses = *pulses;
    if (texts[9]) {
        const auto beaufort = wholeNumber(texts[9], 12);
        if (!beaufort)
            return std::nullopt;
        record.beaufort = int(*beaufort);
    }
    return record;
}

} // namespace

std::optional<WindRecord> ParseRecordLine(const QByteArray &rawLine)
{
    const QByteArray line = rawLine.trimmed();
    const auto texts = line.startsWith('{') ? jsonFields(line) : csvFields(line);
    return texts ? recordFrom(*texts) : std::nullopt;
}
