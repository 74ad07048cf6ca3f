#include "RecordFormat.h"

#include "JsonText.h"
#include "Recorder.h"

#include <QDateTime>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>

namespace {

// The first ten are windlog's first columns; the spread and the quality of
// each period came after, at the end, so that readers of the first ten keep
// working.
constexpr const char *columnNames[] = {"time",  "status", "seconds",   "pulses", "mean", "gust",
                                       "lull",  "mean2",  "mean10",    "beaufort", "sigma", "ti",
                                       "gustFactor", "min", "max", "availability", "flags"};
constexpr std::size_t firstColumns = 10;
enum Column : std::size_t { Sigma = 10, Ti, GustFactorColumn, Min, Max, Availability, Flags };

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
    auto ratio = [](const std::optional<double> &value, int decimals) {
        return value ? Field{QByteArray::number(*value, 'f', decimals)} : Field{};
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
            record.beaufort ? Field{QByteArray::number(*record.beaufort)} : Field{},
            speed(record.sigma),
            ratio(TurbulenceIntensity(record), 3),
            ratio(GustFactor(record), 2),
            speed(record.minimum),
            speed(record.maximum),
            ratio(record.availability, 3),
            Field{QualityFlagsText(record.flags), true}};
}

// The flags as a JSON array of their names: ["step","stuck"].
QByteArray flagsJson(QualityFlags flags)
{
    std::vector<QByteArray> names;
    for (const QualityFlag flag : allQualityFlags) {
        if (HasFlag(flags, flag))
            names.push_back(JsonStringText(QualityFlagName(flag)));
    }
    return JsonArrayText(names);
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

// Written directly from the day number: QDateTime's own formatting would
// take most of the time of an answer of hundreds of days.
QByteArray UtcTimeText(int64_t secondsSince1970)
{
    constexpr qint64 julianDayOf1970 = 2440588;
    const int64_t days = secondsSince1970 >= 0 ? secondsSince1970 / 86400 : -((-secondsSince1970 + 86399) / 86400);
    const int64_t second = secondsSince1970 - days * 86400;
    const QDate date = QDate::fromJulianDay(days + julianDayOf1970);
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(),
                                     date.day(), int(second / 3600), int(second / 60 % 60), int(second % 60));
    return QByteArray(text, length);
}

std::optional<int64_t> ParseTimeText(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        time = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    return time.isValid() ? std::optional<int64_t>(time.toSecsSinceEpoch()) : std::nullopt;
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
    JsonObjectText object;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Field &field = values[i];
        if (i == Flags)
            object.json(columnNames[i], flagsJson(record.flags));
        else if (field.quoted)
            object.text(columnNames[i], field.value);
        else
            object.json(columnNames[i], field.value.value_or(QByteArray("null")));
    }
    return object.done() + '\n';
}

namespace {

// Line protocol's escapes: in a tag's value, commas, equals signs and spaces
// (a station's name has none of them, but a tag must never end a line); in a
// string field, quotes and backslashes. A line ends at a newline, which a
// tag may not hold.
QByteArray tagText(const QString &text)
{
    QByteArray escaped;
    for (const char c : text.toUtf8()) {
        if (c == '\n' || c == '\r')
            continue;
        if (c == ',' || c == '=' || c == ' ')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

QByteArray stringFieldText(const QByteArray &text)
{
    QByteArray escaped = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped + '"';
}

// "held-up" as a field's name: held_up, which PromQL can name.
QByteArray flagFieldName(QualityFlag flag)
{
    return "flag_" + QByteArray(QualityFlagName(flag)).replace('-', '_');
}

} // namespace

QByteArray RecordLineProtocol(const WindRecord &record, const QString &station)
{
    const auto values = fields(record);
    QByteArray line = "wind,station=" + tagText(station);
    char separator = ' ';
    for (std::size_t i = 1; i < values.size(); ++i) { // the time is the line's timestamp
        const Field &field = values[i];
        if (!field.value)
            continue;
        line += separator + QByteArray(columnNames[i]) + '=' + (field.quoted ? stringFieldText(*field.value) : *field.value);
        separator = ',';
    }
    // A database that keeps numbers alone (VictoriaMetrics) still has the flags.
    for (const QualityFlag flag : allQualityFlags) {
        if (HasFlag(record.flags, flag))
            line += ',' + flagFieldName(flag) + "=1";
    }
    return line + ' ' + QByteArray::number(static_cast<qlonglong>(record.time)) + '\n';
}

namespace {

// A record's fields as the texts of a CSV line, in column order; nothing for
// an empty field (a null in JSON).
using FieldTexts = std::array<std::optional<QByteArray>, std::size(columnNames)>;

// The fields refer to the line's own bytes, which must outlive them.
// A line of windlog's first ten columns reads as well as one of all.
std::optional<FieldTexts> csvFields(const QByteArray &line)
{
    FieldTexts texts;
    const std::size_t columns = line.count(',') + 1 == qsizetype(firstColumns) ? firstColumns : texts.size();
    qsizetype start = 0;
    for (std::size_t i = 0; i < columns; ++i) {
        const qsizetype comma = line.indexOf(',', start);
        const bool last = i + 1 == columns;
        if (last != (comma < 0))
            return std::nullopt; // too few fields, or too many
        const qsizetype end = last ? line.size() : comma;
        if (end > start)
            texts[i] = QByteArray::fromRawData(line.constData() + start, end - start);
        start = end + 1;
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
        if (value.isNull() || (i >= firstColumns && value.isUndefined()))
            continue;
        if (i == Flags) {
            if (!value.isArray())
                return std::nullopt;
            QByteArrayList names;
            for (const QJsonValue &name : value.toArray())
                names.append(name.toString().toUtf8());
            texts[i] = names.join(' ');
            continue;
        }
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

// The time as windlog writes it, 2026-12-13T15:01:00Z, read directly: the
// general parser would take most of an import's time.
std::optional<int64_t> writtenUtcTime(const QByteArray &text)
{
    constexpr char pattern[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != qsizetype(sizeof pattern - 1))
        return std::nullopt;
    int numbers[6] = {}, field = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (pattern[i] != 'd') {
            if (c != pattern[i])
                return std::nullopt;
            ++field;
        } else if (c >= '0' && c <= '9') {
            numbers[field] = numbers[field] * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    if (!date.isValid() || numbers[3] > 23 || numbers[4] > 59 || numbers[5] > 59)
        return std::nullopt;
    constexpr qint64 julianDayOf1970 = 2440588;
    return (date.toJulianDay() - julianDayOf1970) * 86400 + numbers[3] * 3600 + numbers[4] * 60 + numbers[5];
}

std::optional<int64_t> utcTime(const QByteArray &text)
{
    if (const auto time = writtenUtcTime(text))
        return time;
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!time.isValid() || !text.endsWith('Z'))
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

std::optional<WindRecord> recordFrom(const FieldTexts &texts)
{
    WindRecord record;
    const std::optional<int64_t> time = texts[0] ? utcTime(*texts[0]) : std::nullopt;
    if (!time)
        return std::nullopt;
    record.time = *time;
    const auto statuses = {WindowStatus::Ok, WindowStatus::NoPort, WindowStatus::Gone};
    const auto status = std::find_if(statuses.begin(), statuses.end(),
                                     [&texts](WindowStatus s) { return texts[1] == QByteArray(StatusName(s)); });
    const auto seconds = wholeNumber(texts[2], INT32_MAX);
    const auto pulses = wholeNumber(texts[3], INT64_MAX);
    if (status == statuses.end() || !seconds || !pulses || !speed(texts[4], record.mean) || !speed(texts[5], record.gust)
        || !speed(texts[6], record.lull) || !speed(texts[7], record.mean2) || !speed(texts[8], record.mean10))
        return std::nullopt;
    if (!speed(texts[Sigma], record.sigma) || !speed(texts[Min], record.minimum) || !speed(texts[Max], record.maximum))
        return std::nullopt;
    std::optional<double> ratio; // the ratios follow from the speeds: only checked
    if (!speed(texts[Ti], ratio) || !speed(texts[GustFactorColumn], ratio) || !speed(texts[Availability], record.availability))
        return std::nullopt;
    const std::optional<QualityFlags> flags = ParseQualityFlags(texts[Flags].value_or(QByteArray()));
    if (!flags)
        return std::nullopt;
    record.flags = *flags;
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

namespace {

QString statusSpeedText(double metresPerSecond)
{
    return QString::number(metresPerSecond, 'f', 1);
}

} // namespace

QString StatusLineText(const MeasuredWindow &window)
{
    if (window.status != WindowStatus::Ok)
        return QStringLiteral("%1: no sensor").arg(QLatin1StringView(StatusName(window.status)));
    // Which way the port is counted: the driver's count, or the line sampled.
    const QString port = QStringLiteral("%1 (%2)").arg(window.port, QLatin1StringView(CountingMethodName(window.method)));
    if (!window.speed)
        return QStringLiteral("%1  counting held up").arg(port);
    return QStringLiteral("%1  %2 m/s  %3 km/h  gust %4 m/s")
        .arg(port, statusSpeedText(*window.speed), statusSpeedText(*window.speed * 3.6),
             window.periodSoFar.gust ? statusSpeedText(*window.periodSoFar.gust) : QStringLiteral("-"));
}
