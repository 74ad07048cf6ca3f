#include "DayRows.h"

#include "Statement.h"

#include <QtEndian>

namespace {

QByteArray histogramBytes(const SpeedHistogram &histogram)
{
    std::size_t used = histogram.size();
    while (used > 0 && histogram[used - 1] == 0)
        --used;
    QByteArray bytes(qsizetype(used * 4), Qt::Uninitialized);
    for (std::size_t bin = 0; bin < used; ++bin)
        qToLittleEndian(histogram[bin], bytes.data() + bin * 4);
    return bytes;
}

SpeedHistogram histogramFrom(const QByteArray &bytes)
{
    SpeedHistogram histogram{};
    const std::size_t bins = std::min(histogram.size(), std::size_t(bytes.size() / 4));
    for (std::size_t bin = 0; bin < bins; ++bin)
        histogram[bin] = qFromLittleEndian<uint32_t>(bytes.constData() + bin * 4);
    return histogram;
}

std::optional<Peak> peakFrom(const Statement &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    return Peak{*row.speed(column), row.integer(column + 1)};
}

} // namespace

QByteArray DayKey(QDate day)
{
    return day.toString(Qt::ISODate).toLatin1();
}

DaySummary DayFromRow(const Statement &row)
{
    DaySummary day;
    day.day = QDate::fromString(QString::fromLatin1(row.text(0)), Qt::ISODate);
    day.records = row.integer(1);
    day.seconds = row.integer(2);
    day.pulses = row.integer(3);
    day.speedSum = row.real(4);
    day.squareSum = row.real(5);
    day.cubeSum = row.real(6);
    day.gust = peakFrom(row, 7);
    day.mean10 = peakFrom(row, 9);
    day.lull = row.speed(11);
    day.histogram = histogramFrom(row.blob(12));
    day.importedSeconds = row.integer(13);
    return day;
}

void BindDay(Statement &statement, const DaySummary &day)
{
    statement.bind(1, DayKey(day.day)).bind(2, day.records).bind(3, day.seconds).bind(4, day.pulses);
    statement.bindReal(5, day.speedSum).bindReal(6, day.squareSum).bindReal(7, day.cubeSum);
    statement.bindSpeed(8, day.gust ? std::optional<double>(day.gust->speed) : std::nullopt);
    statement.bindOptional(9, day.gust ? std::optional<int64_t>(day.gust->time) : std::nullopt);
    statement.bindSpeed(10, day.mean10 ? std::optional<double>(day.mean10->speed) : std::nullopt);
    statement.bindOptional(11, day.mean10 ? std::optional<int64_t>(day.mean10->time) : std::nullopt);
    statement.bindSpeed(12, day.lull);
    statement.bindBlob(13, histogramBytes(day.histogram));
    statement.bind(14, day.importedSeconds);
}
