#include "RecordReader.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cmath>

namespace {

std::optional<int64_t> utcTime(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid() || !text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

bool isStatus(const QString &status)
{
    return status == QLatin1String("ok") || status == QLatin1String("no-port") || status == QLatin1String("gone");
}

// An empty text is no value; anything else must be a finite number.
bool speedFromText(const QByteArray &text, std::optional<double> &speed)
{
    speed.reset();
    if (text.isEmpty())
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && std::isfinite(value) && value >= 0)
        speed = value;
    return speed.has_value();
}

bool speedFromJson(const QJsonValue &value, std::optional<double> &speed)
{
    speed.reset();
    if (value.isNull())
        return true;
    if (value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= 0)
        speed = value.toDouble();
    return speed.has_value();
}

std::optional<ReadRecord> fromCsv(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() != 10)
        return std::nullopt;
    const auto time = utcTime(QString::fromLatin1(fields[0]));
    const QString status = QString::fromLatin1(fields[1]);
    bool secondsOk = false;
    ReadRecord record;
    record.seconds = fields[2].toInt(&secondsOk);
    if (!time || !isStatus(status) || !secondsOk || record.seconds < 0 || !speedFromText(fields[4], record.mean)
        || !speedFromText(fields[5], record.gust) || !speedFromText(fields[6], record.lull))
        return std::nullopt;
    record.time = *time;
    record.ok = status == QLatin1String("ok");
    return record;
}

std::optional<ReadRecord> fromJson(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const auto time = utcTime(object.value(QLatin1String("time")).toString());
    const QString status = object.value(QLatin1String("status")).toString();
    const QJsonValue seconds = object.value(QLatin1String("seconds"));
    ReadRecord record;
    if (!time || !isStatus(status) || !seconds.isDouble() || seconds.toDouble() < 0
        || !speedFromJson(object.value(QLatin1String("mean")), record.mean)
        || !speedFromJson(object.value(QLatin1String("gust")), record.gust)
        || !speedFromJson(object.value(QLatin1String("lull")), record.lull))
        return std::nullopt;
    record.time = *time;
    record.ok = status == QLatin1String("ok");
    record.seconds = seconds.toInt();
    return record;
}

} // namespace

std::optional<ReadRecord> ReadRecordLine(const QByteArray &rawLine, bool &bad)
{
    const QByteArray line = rawLine.trimmed();
    bad = false;
    if (line.isEmpty() || line.startsWith("time,"))
        return std::nullopt;
    auto record = line.startsWith('{') ? fromJson(line) : fromCsv(line);
    bad = !record;
    return record;
}
