#include "ArchiveReader.h"

#include "ArchiveFile.h"
#include "DayRows.h"
#include "Statement.h"

std::vector<DaySummary> ArchiveReader::days(QDate from, QDate to) const
{
    Statement select(m_file.db(),
                     (QByteArray("SELECT ") + dayColumns + " FROM days WHERE day BETWEEN ? AND ? ORDER BY day").constData());
    select.bind(1, DayKey(from)).bind(2, DayKey(to));
    std::vector<DaySummary> days;
    while (select.step())
        days.push_back(DayFromRow(select));
    return days;
}

std::vector<ArchivedRecord> ArchiveReader::records(int64_t since, int64_t until) const
{
    Statement select(m_file.db(), "SELECT time, status, seconds, pulses, mean, gust, lull, mean2, mean10, beaufort, "
                                  "gust_time FROM records WHERE time > ? AND time <= ? ORDER BY time");
    select.bind(1, since).bind(2, until);
    std::vector<ArchivedRecord> records;
    while (select.step()) {
        ArchivedRecord archived;
        WindRecord &record = archived.record;
        record.time = select.integer(0);
        record.status = WindowStatus(std::clamp<int64_t>(select.integer(1), 0, int64_t(WindowStatus::Gone)));
        record.seconds = int(select.integer(2));
        record.pulses = select.integer(3);
        record.mean = select.speed(4);
        record.gust = select.speed(5);
        record.lull = select.speed(6);
        record.mean2 = select.speed(7);
        record.mean10 = select.speed(8);
        if (const auto beaufort = select.optionalInteger(9))
            record.beaufort = int(*beaufort);
        archived.gustTime = select.optionalInteger(10);
        records.push_back(archived);
    }
    return records;
}

std::vector<WindBand> ArchiveReader::bands(int64_t from, int64_t to, int step) const
{
    // A band takes the records that end in it; one without a gust (too short
    // a period) reaches its mean.
    Statement select(m_file.db(),
                     "SELECT (time - 1 - ?1) / ?2, sum(mean * seconds), sum(seconds), "
                     "max(coalesce(gust, mean)), min(coalesce(lull, mean)) FROM records "
                     "WHERE time > ?1 AND time <= ?3 AND status = 0 AND seconds > 0 AND mean IS NOT NULL "
                     "GROUP BY 1 ORDER BY 1");
    select.bind(1, from).bind(2, step).bind(3, to);
    std::vector<WindBand> bands;
    while (select.step()) {
        WindBand band;
        band.end = from + (select.integer(0) + 1) * step;
        band.seconds = select.integer(2);
        band.mean = select.real(1) / 100 / double(band.seconds);
        band.gust = select.speed(3);
        band.lull = select.speed(4);
        bands.push_back(band);
    }
    return bands;
}

SpanPeaks ArchiveReader::peaks(QDate from, QDate to) const
{
    SpanPeaks peaks;
    for (auto [column, peak] : {std::pair{"gust", &peaks.gust}, std::pair{"mean10", &peaks.mean10}}) {
        const QByteArray sql = QByteArray("SELECT ") + column + ", " + column + "_time FROM days WHERE day BETWEEN ? AND ? "
            + "AND " + column + " IS NOT NULL ORDER BY " + column + " DESC, " + column + "_time LIMIT 1";
        Statement select(m_file.db(), sql.constData());
        select.bind(1, DayKey(from)).bind(2, DayKey(to));
        if (select.step())
            *peak = Peak{*select.speed(0), select.integer(1)};
    }
    return peaks;
}

std::optional<std::pair<QDate, QDate>> ArchiveReader::dayRange() const
{
    Statement select(m_file.db(), "SELECT min(day), max(day) FROM days");
    if (!select.step() || select.isNull(0))
        return std::nullopt;
    return std::pair{QDate::fromString(QString::fromLatin1(select.text(0)), Qt::ISODate),
                     QDate::fromString(QString::fromLatin1(select.text(1)), Qt::ISODate)};
}

std::vector<DaySummary> MonthsOf(const std::vector<DaySummary> &days)
{
    std::vector<DaySummary> months;
    for (const DaySummary &day : days) {
        const QDate first(day.day.year(), day.day.month(), 1);
        if (months.empty() || months.back().day != first) {
            months.emplace_back();
            months.back().day = first;
        }
        months.back().merge(day);
    }
    return months;
}

DaySummary TotalOf(const std::vector<DaySummary> &days)
{
    DaySummary total;
    for (const DaySummary &day : days)
        total.merge(day);
    if (!days.empty())
        total.day = days.front().day;
    return total;
}
