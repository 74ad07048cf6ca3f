#include "ArchiveReader.h"

#include "LocalDays.h"

#include "ArchiveFile.h"
#include "BlockRows.h"
#include "DayRows.h"
#include "Statement.h"

#include <sqlite3.h>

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

std::vector<ArchivedRecord> ArchiveReader::records(int64_t since, int64_t until, int64_t most) const
{
    Statement select(m_file.db(), "SELECT time, status, seconds, pulses, mean, gust, lull, mean2, mean10, beaufort, "
                                  "gust_before, sigma, minimum, maximum, availability, flags FROM records "
                                  "WHERE time > ? AND time <= ? ORDER BY time LIMIT ?");
    select.bind(1, since).bind(2, until).bind(3, most);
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
        if (const auto before = select.optionalInteger(10))
            archived.gustTime = record.time - *before;
        record.sigma = select.speed(11);
        record.minimum = select.speed(12);
        record.maximum = select.speed(13);
        if (const auto thousandths = select.optionalInteger(14))
            record.availability = double(*thousandths) / 1000;
        record.flags = QualityFlags(select.integer(15));
        records.push_back(archived);
    }
    return records;
}

std::vector<TenMinuteBlock> ArchiveReader::blocks(int64_t since, int64_t until, int64_t most, bool *failed) const
{
    Statement select(m_file.db(), (QByteArray("SELECT ") + blockColumns
                                   + " FROM blocks WHERE time > ? AND time <= ? AND seconds > 0 ORDER BY time LIMIT ?")
                                      .constData());
    select.bind(1, since).bind(2, until).bind(3, most);
    std::vector<TenMinuteBlock> blocks;
    while (select.step())
        blocks.push_back(BlockFromRow(select));
    if (failed)
        *failed = select.status() != SQLITE_DONE;
    return blocks;
}

std::vector<WindBand> ArchiveReader::bands(int64_t from, int64_t to, int step) const
{
    if (step == 3600 && from % 3600 == 0)
        return hourBands(from, to);
    // A band takes the records that end in it; one without a gust (too short
    // a period) reaches its mean. Gathered here rather than by SQL's GROUP BY,
    // which takes several times longer over a month of records.
    Statement select(m_file.db(), "SELECT time, seconds, mean, coalesce(gust, mean), coalesce(lull, mean) FROM records "
                                  "WHERE time > ? AND time <= ? AND status = 0 AND seconds > 0 AND mean IS NOT NULL");
    select.bind(1, from).bind(2, to);
    std::vector<WindBand> bands;
    int64_t speedSum = 0; // cm/s x s
    while (select.step()) {
        const int64_t end = from + ((select.integer(0) - 1 - from) / step + 1) * step;
        const int64_t seconds = select.integer(1), mean = select.integer(2);
        const double gust = double(select.integer(3)) / 100, lull = double(select.integer(4)) / 100;
        if (bands.empty() || bands.back().end != end) {
            if (!bands.empty())
                bands.back().mean = double(speedSum) / 100 / double(bands.back().seconds);
            bands.push_back(WindBand{end, 0, std::nullopt, gust, lull});
            speedSum = 0;
        }
        WindBand &band = bands.back();
        band.seconds += seconds;
        speedSum += mean * seconds;
        band.gust = std::max(*band.gust, gust);
        band.lull = std::min(*band.lull, lull);
    }
    if (!bands.empty())
        bands.back().mean = double(speedSum) / 100 / double(bands.back().seconds);
    return bands;
}

// The hours' rows, each a band of its own: a month's chart from 720 rows
// rather than its 43,200 one-minute records.
std::vector<WindBand> ArchiveReader::hourBands(int64_t from, int64_t to) const
{
    Statement select(m_file.db(), "SELECT time, seconds, speed_sum, gust, lull, moment_seconds, moment_sum, "
                                  "moment_square_sum FROM hours WHERE time > ? AND time <= ?");
    select.bind(1, from).bind(2, to);
    std::vector<WindBand> bands;
    while (select.step()) {
        const int64_t seconds = select.integer(1);
        bands.push_back(WindBand{select.integer(0), seconds, double(select.integer(2)) / 100 / double(seconds),
                                 select.speed(3), select.speed(4),
                                 SpeedMoments{select.integer(5), select.real(6), select.real(7), {}, {}}});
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

std::optional<int64_t> ArchiveReader::latestRecordTime(int64_t until) const
{
    Statement select(m_file.db(), "SELECT max(time) FROM records WHERE time <= ?");
    select.bind(1, until);
    if (!select.step() || select.isNull(0))
        return std::nullopt;
    return select.integer(0);
}

int64_t ArchiveReader::recordCount(int64_t since, int64_t until) const
{
    Statement select(m_file.db(), "SELECT count(*) FROM records WHERE time > ? AND time <= ?");
    select.bind(1, since).bind(2, until);
    return select.step() ? select.integer(0) : 0;
}

std::optional<int64_t> ArchiveReader::latestPulse(int64_t notBefore, int64_t until) const
{
    Statement select(m_file.db(), "SELECT time FROM records WHERE time > ? AND time <= ? AND pulses > 0 "
                                  "ORDER BY time DESC LIMIT 1");
    select.bind(1, notBefore).bind(2, until);
    if (!select.step())
        return std::nullopt;
    return select.integer(0);
}

std::optional<UploadPosition> ArchiveReader::uploadPosition(const QByteArray &network, const QString &station) const
{
    Statement select(m_file.db(), "SELECT up_to, ahead FROM upload_positions WHERE network = ? AND station = ?");
    select.bind(1, network).bind(2, station.toUtf8());
    if (!select.step())
        return std::nullopt;
    UploadPosition position;
    position.upTo = select.integer(0);
    for (const QByteArray &end : select.text(1).split(' ')) {
        bool ok = false;
        if (const int64_t time = end.toLongLong(&ok); ok && time > position.upTo)
            position.ahead.insert(time);
    }
    return position;
}

std::vector<WindRecord> ScreenedBlocks(const ArchiveReader &reader, int64_t since, int64_t until, const QualityBounds &bounds)
{
    std::vector<WindRecord> blocks;
    VisitScreenedBlocks(reader, since, until, [&blocks](const WindRecord &block) { blocks.push_back(block); }, bounds);
    return blocks;
}

bool VisitScreenedBlocks(const ArchiveReader &reader, int64_t since, int64_t until,
                         const std::function<void(const WindRecord &)> &visit, const QualityBounds &bounds)
{
    constexpr int64_t chunk = 10000;
    QualityScreen screen(bounds, TenMinuteBlock::length);
    int64_t after = since - BlockLookBack(bounds);
    for (;;) {
        bool failed = false;
        const std::vector<TenMinuteBlock> blocks = reader.blocks(after, until, chunk, &failed);
        if (failed)
            return false;
        for (const WindRecord &block : BlockRecords(blocks, screen)) {
            if (block.time > since)
                visit(block);
            after = block.time;
        }
        if (int64_t(blocks.size()) < chunk)
            return true;
    }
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

std::vector<NotedCalibration> ArchiveReader::calibrations(int64_t from, int64_t to) const
{
    Statement select(m_file.db(), "SELECT since, calibration FROM calibrations WHERE since > ? AND since <= ? "
                                  "OR since = (SELECT max(since) FROM calibrations WHERE since <= ?) ORDER BY since");
    select.bind(1, from).bind(2, to).bind(3, from);
    std::vector<NotedCalibration> noted;
    while (select.step())
        noted.push_back({select.integer(0), QString::fromUtf8(select.text(1))});
    return noted;
}

std::vector<AlarmChange> ArchiveReader::alarmChanges(int64_t from, int64_t to) const
{
    Statement select(m_file.db(), "SELECT time, name, state, measure, value, threshold FROM alarm_changes "
                                  "WHERE time > ? AND time <= ? ORDER BY time, rowid");
    select.bind(1, from * 1000).bind(2, to * 1000);
    std::vector<AlarmChange> changes;
    while (select.step()) {
        const std::optional<AlarmState> state = AlarmStateNamed(QString::fromUtf8(select.text(2)));
        const std::optional<AlarmMeasure> measure = AlarmMeasureNamed(QString::fromUtf8(select.text(3)));
        if (!state || !measure) // of a newer windlog
            continue;
        changes.push_back({QString::fromUtf8(select.text(1)), *state, *measure, select.optionalReal(4),
                           select.real(5), select.integer(0), QString()});
    }
    return changes;
}

int ArchiveSpanStep(int64_t spanSeconds)
{
    return spanSeconds <= 2 * 86400 ? 60 : spanSeconds <= 62 * 86400 ? 3600 : 86400;
}

std::vector<WindBand> ArchiveSpanBands(const ArchiveReader &reader, int64_t from, int64_t to, int step)
{
    if (step < 86400)
        return reader.bands(from, to, step);
    LocalDays days;
    std::vector<WindBand> bands;
    for (const DaySummary &day : reader.days(days.dayOf(from), days.dayOf(to - 1))) {
        if (day.seconds > 0)
            bands.push_back({LocalDays::end(day.day), day.seconds, day.mean(),
                             day.gust ? std::optional<double>(day.gust->speed) : std::nullopt, day.lull, day.moments()});
    }
    return bands;
}
