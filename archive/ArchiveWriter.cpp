#include "ArchiveWriter.h"

#include "AlarmChange.h"
#include "ArchiveFile.h"
#include "BlockRows.h"
#include "DayRows.h"
#include "LocalDays.h"
#include "Statement.h"

#include <QByteArrayList>

#include <sqlite3.h>

#include <cmath>
#include <map>

ArchiveWriter::ArchiveWriter(ArchiveFile &file) : m_file(file) {}

ArchiveWriter::~ArchiveWriter() = default;

namespace {

// A record's σ, lowest and highest second, availability and flags, from
// the parameter `first` on.
void bindSpread(Statement &statement, int first, const WindRecord &record)
{
    statement.bindSpeed(first, record.sigma).bindSpeed(first + 1, record.minimum).bindSpeed(first + 2, record.maximum);
    statement.bindOptional(first + 3, record.availability ? std::optional<int64_t>(std::llround(*record.availability * 1000))
                                                          : std::nullopt);
    statement.bind(first + 4, int64_t(record.flags));
}

// What a record with a σ brings to its hour's exact moments (its seconds,
// the sum of their speeds and of their squares); nothing from one without.
void bindMoments(Statement &statement, int first, const WindRecord &record)
{
    const bool known = record.sigma && record.mean;
    const double seconds = known ? double(record.seconds) : 0;
    const double mean = record.mean.value_or(0), sigma = record.sigma.value_or(0);
    statement.bind(first, int64_t(seconds)).bindReal(first + 1, mean * seconds);
    statement.bindReal(first + 2, (sigma * sigma + mean * mean) * seconds);
}

} // namespace

std::optional<ArchiveWriter::Written> ArchiveWriter::write(const std::vector<ArchiveEntry> &entries, QString &error,
                                                           const EarlierEntry &earlierOf)
{
    if (!m_file.execute("BEGIN IMMEDIATE")) {
        error = m_file.lastError();
        return std::nullopt;
    }
    Statement &insert = cached(m_insert, "INSERT OR IGNORE INTO records (time, status, seconds, pulses, mean, gust, "
                                         "lull, mean2, mean10, beaufort, gust_before, sigma, minimum, maximum, "
                                         "availability, flags) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Each record that measured, in its hour's row, as the hour's band of a chart takes it.
    Statement &hour = cached(m_hour, "INSERT INTO hours (time, seconds, speed_sum, gust, lull, moment_seconds, moment_sum, "
                                     "moment_square_sum) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                     "ON CONFLICT (time) DO UPDATE SET seconds = seconds + excluded.seconds, "
                                     "speed_sum = speed_sum + excluded.speed_sum, gust = max(gust, excluded.gust), "
                                     "lull = min(lull, excluded.lull), "
                                     "moment_seconds = moment_seconds + excluded.moment_seconds, "
                                     "moment_sum = moment_sum + excluded.moment_sum, "
                                     "moment_square_sum = moment_square_sum + excluded.moment_square_sum");
    std::map<QDate, DaySummary> days;
    std::map<int64_t, TenMinuteBlock> blocks;
    Written written;
    bool failed = !insert.prepared() || !hour.prepared();
    for (auto entry = entries.begin(); entry != entries.end() && !failed; ++entry) {
        const WindRecord &record = entry->archived.record;
        const std::optional<int64_t> &gustTime = entry->archived.gustTime;
        insert.reset();
        insert.bind(1, record.time).bind(2, int64_t(record.status)).bind(3, record.seconds).bind(4, record.pulses);
        insert.bindSpeed(5, record.mean).bindSpeed(6, record.gust).bindSpeed(7, record.lull);
        insert.bindSpeed(8, record.mean2).bindSpeed(9, record.mean10);
        insert.bindOptional(10, record.beaufort ? std::optional<int64_t>(*record.beaufort) : std::nullopt);
        insert.bindOptional(11, gustTime ? std::optional<int64_t>(record.time - *gustTime) : std::nullopt);
        bindSpread(insert, 12, record);
        insert.step();
        failed = insert.status() != SQLITE_DONE;
        if (failed)
            continue;
        if (sqlite3_changes(m_file.db()) == 0) {
            const ArchiveEntry *earlier = earlierOf ? earlierOf(record.time) : nullptr;
            if (!earlier) {
                ++written.skipped;
                continue;
            }
            failed = !replace(*earlier, *entry);
            ++written.replaced;
        } else {
            ++written.added;
        }
        failed = failed || !addToHour(hour, record);
        for (const DaySummary &part : entry->days) {
            auto [day, added] = days.try_emplace(part.day, part);
            if (!added)
                day->second.merge(part);
        }
        for (const TenMinuteBlock &part : entry->blocks) {
            auto [block, added] = blocks.try_emplace(part.end, part);
            if (!added)
                block->second.merge(part);
        }
    }
    std::vector<DaySummary> changedDays;
    for (auto &[date, day] : days)
        changedDays.push_back(day);
    std::vector<TenMinuteBlock> changedBlocks;
    for (auto &[end, block] : blocks)
        changedBlocks.push_back(block);
    failed = failed || !writeDays(changedDays) || !addToBlocks(changedBlocks);
    // No statement stays open past the transaction: one would hold its
    // snapshot, and the next write would find the archive busy at once
    // (SQLITE_BUSY_SNAPSHOT) after another process had written.
    for (const std::unique_ptr<Statement> *statement : {&m_insert, &m_hour, &m_block, &m_dayRead, &m_dayStore}) {
        if (*statement)
            (*statement)->reset();
    }
    if (failed || !m_file.execute("COMMIT")) {
        error = m_file.lastError();
        m_file.execute("ROLLBACK");
        return std::nullopt;
    }
    return written;
}

// The earlier record's parts taken out of its days and hour, its row given
// the later one's values; the later one's parts are added as a new one's.
bool ArchiveWriter::replace(const ArchiveEntry &earlier, const ArchiveEntry &later)
{
    const WindRecord &record = later.archived.record;
    for (const DaySummary &part : earlier.days) {
        if (!withdrawFromDay(part, record.time))
            return false;
    }
    if (!withdrawFromHour(earlier.archived.record) || !withdrawFromBlocks(earlier.blocks))
        return false;
    Statement update(m_file.db(), "UPDATE records SET status = ?2, seconds = ?3, pulses = ?4, mean = ?5, gust = ?6, "
                                  "lull = ?7, mean2 = ?8, mean10 = ?9, beaufort = ?10, gust_before = ?11, sigma = ?12, "
                                  "minimum = ?13, maximum = ?14, availability = ?15, flags = ?16 WHERE time = ?1");
    update.bind(1, record.time).bind(2, int64_t(record.status)).bind(3, record.seconds).bind(4, record.pulses);
    update.bindSpeed(5, record.mean).bindSpeed(6, record.gust).bindSpeed(7, record.lull);
    update.bindSpeed(8, record.mean2).bindSpeed(9, record.mean10);
    update.bindOptional(10, record.beaufort ? std::optional<int64_t>(*record.beaufort) : std::nullopt);
    const std::optional<int64_t> &gustTime = later.archived.gustTime;
    update.bindOptional(11, gustTime ? std::optional<int64_t>(record.time - *gustTime) : std::nullopt);
    bindSpread(update, 12, record);
    update.step();
    return update.status() == SQLITE_DONE;
}

bool ArchiveWriter::withdrawFromHour(const WindRecord &record)
{
    if (record.status != WindowStatus::Ok || record.seconds <= 0 || !record.mean)
        return true;
    const int64_t hour = (record.time + 3599) / 3600 * 3600;
    Statement withdraw(m_file.db(), "UPDATE hours SET seconds = seconds - ?2, speed_sum = speed_sum - ?3, "
                                    "moment_seconds = moment_seconds - ?4, moment_sum = moment_sum - ?5, "
                                    "moment_square_sum = moment_square_sum - ?6 WHERE time = ?1");
    withdraw.bind(1, hour).bind(2, record.seconds).bind(3, CentimetresPerSecond(*record.mean) * record.seconds);
    bindMoments(withdraw, 4, record);
    withdraw.step();
    Statement empty(m_file.db(), "DELETE FROM hours WHERE time = ? AND seconds <= 0");
    empty.bind(1, hour);
    empty.step();
    // Its peaks from the hour's other records.
    Statement peaks(m_file.db(), "UPDATE hours SET (gust, lull) = (SELECT max(coalesce(gust, mean)), min(coalesce(lull, mean)) "
                                 "FROM records WHERE time > ?1 - 3600 AND time <= ?1 AND time != ?2 AND status = 0 "
                                 "AND seconds > 0 AND mean IS NOT NULL) WHERE time = ?1");
    peaks.bind(1, hour).bind(2, record.time);
    peaks.step();
    return withdraw.status() == SQLITE_DONE && empty.status() == SQLITE_DONE && peaks.status() == SQLITE_DONE;
}

// A part of a day taken out again; where it held one of the day's peaks,
// the peak is found again among the records that stay.
bool ArchiveWriter::withdrawFromDay(const DaySummary &part, int64_t recordTime)
{
    Statement read(m_file.db(), (QByteArray("SELECT ") + dayColumns + " FROM days WHERE day = ?").constData());
    read.bind(1, DayKey(part.day));
    if (!read.step())
        return read.status() == SQLITE_DONE;
    DaySummary day = DayFromRow(read);
    day.withdraw(part);
    const int64_t start = LocalDays::start(part.day), end = LocalDays::end(part.day);
    if (part.gust && day.gust && day.gust->time == part.gust->time) {
        Statement gust(m_file.db(), "SELECT gust, time - coalesce(gust_before, 0) AS at FROM records WHERE time > ?1 "
                                    "AND time <= ?2 + 86400 AND time != ?3 AND gust IS NOT NULL AND at > ?1 AND at <= ?2 "
                                    "ORDER BY gust DESC, at LIMIT 1");
        gust.bind(1, start).bind(2, end).bind(3, recordTime);
        day.gust = gust.step() ? std::optional(Peak{*gust.speed(0), gust.integer(1)}) : std::nullopt;
    }
    if (part.mean10 && day.mean10 && day.mean10->time == part.mean10->time) {
        Statement mean10(m_file.db(), "SELECT mean10, time FROM records WHERE time > ?1 AND time <= ?2 AND time != ?3 "
                                      "AND mean10 IS NOT NULL ORDER BY mean10 DESC, time LIMIT 1");
        mean10.bind(1, start).bind(2, end).bind(3, recordTime);
        day.mean10 = mean10.step() ? std::optional(Peak{*mean10.speed(0), mean10.integer(1)}) : std::nullopt;
    }
    if (part.lull && day.lull && *day.lull == *part.lull) {
        Statement lull(m_file.db(), "SELECT min(lull) FROM records WHERE time > ?1 AND time <= ?2 AND time != ?3");
        lull.bind(1, start).bind(2, end).bind(3, recordTime);
        day.lull = lull.step() ? lull.speed(0) : std::nullopt;
    }
    Statement store(m_file.db(), (QByteArray("INSERT OR REPLACE INTO days (") + dayColumns
                                  + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)").constData());
    BindDay(store, day);
    store.step();
    return store.status() == SQLITE_DONE;
}

// Adds each day's new part to what the archive holds of that day.
bool ArchiveWriter::writeDays(const std::vector<DaySummary> &days)
{
    Statement &read = cached(m_dayRead, (QByteArray("SELECT ") + dayColumns + " FROM days WHERE day = ?").constData());
    Statement &store = cached(m_dayStore, (QByteArray("INSERT OR REPLACE INTO days (") + dayColumns
                                           + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)").constData());
    if (!read.prepared() || !store.prepared())
        return false;
    for (const DaySummary &part : days) {
        read.reset();
        read.bind(1, DayKey(part.day));
        DaySummary day = part;
        if (read.step()) {
            day = DayFromRow(read);
            day.merge(part);
        } else if (read.status() != SQLITE_DONE) {
            return false;
        }
        store.reset();
        BindDay(store, day);
        store.step();
        if (store.status() != SQLITE_DONE)
            return false;
    }
    return true;
}

// Adds each block's new part to what the archive holds of it, in one
// statement each: a σ that either doesn't know (null) stays unknown.
bool ArchiveWriter::addToBlocks(const std::vector<TenMinuteBlock> &parts)
{
    Statement &add = cached(m_block, (QByteArray("INSERT INTO blocks (") + blockColumns
                                      + ") VALUES (?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT (time) DO UPDATE SET "
                                        "seconds = seconds + excluded.seconds, pulses = pulses + excluded.pulses, "
                                        "speed_sum = speed_sum + excluded.speed_sum, "
                                        "square_sum = square_sum + excluded.square_sum, "
                                        "minimum = min(coalesce(minimum, excluded.minimum), coalesce(excluded.minimum, minimum)), "
                                        "maximum = max(coalesce(maximum, excluded.maximum), coalesce(excluded.maximum, maximum)), "
                                        "gust = max(coalesce(gust, excluded.gust), coalesce(excluded.gust, gust)), "
                                        "lull = min(coalesce(lull, excluded.lull), coalesce(excluded.lull, lull)), "
                                        "held_up = held_up + excluded.held_up, implausible = implausible + excluded.implausible")
                                         .constData());
    if (!add.prepared())
        return false;
    for (const TenMinuteBlock &part : parts) {
        add.reset();
        BindBlock(add, part);
        add.step();
        if (add.status() != SQLITE_DONE)
            return false;
    }
    return true;
}

// Takes the parts written before out of their blocks again (their sums; the
// peaks stay).
bool ArchiveWriter::withdrawFromBlocks(const std::vector<TenMinuteBlock> &parts)
{
    Statement read(m_file.db(), (QByteArray("SELECT ") + blockColumns + " FROM blocks WHERE time = ?").constData());
    Statement store(m_file.db(), (QByteArray("INSERT OR REPLACE INTO blocks (") + blockColumns
                                  + ") VALUES (?,?,?,?,?,?,?,?,?,?,?)").constData());
    if (!read.prepared() || !store.prepared())
        return false;
    for (const TenMinuteBlock &part : parts) {
        read.reset();
        read.bind(1, part.end);
        if (!read.step()) {
            if (read.status() != SQLITE_DONE)
                return false;
            continue;
        }
        TenMinuteBlock block = BlockFromRow(read);
        block.withdraw(part);
        store.reset();
        BindBlock(store, block);
        store.step();
        if (store.status() != SQLITE_DONE)
            return false;
    }
    return true;
}

// A statement prepared once for the writer's life, reset for its next use.
Statement &ArchiveWriter::cached(std::unique_ptr<Statement> &slot, const char *sql)
{
    if (!slot || !slot->prepared())
        slot = std::make_unique<Statement>(m_file.db(), sql);
    slot->reset();
    return *slot;
}

bool ArchiveWriter::deleteRecordsBefore(int64_t before, QString &error)
{
    constexpr int64_t chunk = 86400;
    Statement erase(m_file.db(), "DELETE FROM records WHERE time < ?1 "
                                 "AND time < (SELECT min(time) FROM records) + ?2");
    erase.bind(1, before).bind(2, chunk);
    erase.step();
    if (erase.status() != SQLITE_DONE) {
        error = m_file.lastError();
        return false;
    }
    Statement older(m_file.db(), "SELECT EXISTS (SELECT 1 FROM records WHERE time < ?)");
    older.bind(1, before);
    return older.step() && older.integer(0) != 0;
}

bool ArchiveWriter::noteCalibration(const QString &calibration, int64_t since, QString &error)
{
    Statement last(m_file.db(), "SELECT calibration FROM calibrations ORDER BY since DESC LIMIT 1");
    if (last.step() && QString::fromUtf8(last.text(0)) == calibration)
        return true;
    if (last.status() != SQLITE_ROW && last.status() != SQLITE_DONE) {
        error = m_file.lastError();
        return false;
    }
    // A second start within the same second replaces the note it follows.
    Statement note(m_file.db(), "INSERT OR REPLACE INTO calibrations (since, calibration) VALUES (?, ?)");
    note.bind(1, since).bind(2, calibration.toUtf8());
    note.step();
    if (note.status() != SQLITE_DONE) {
        error = m_file.lastError();
        return false;
    }
    return true;
}

bool ArchiveWriter::addToHour(Statement &hour, const WindRecord &record)
{
    if (record.status != WindowStatus::Ok || record.seconds <= 0 || !record.mean)
        return true;
    const int64_t mean = CentimetresPerSecond(*record.mean);
    hour.reset();
    hour.bind(1, (record.time + 3599) / 3600 * 3600).bind(2, record.seconds).bind(3, mean * record.seconds);
    hour.bind(4, CentimetresPerSecond(record.gust.value_or(*record.mean)));
    hour.bind(5, CentimetresPerSecond(record.lull.value_or(*record.mean)));
    bindMoments(hour, 6, record);
    hour.step();
    return hour.status() == SQLITE_DONE;
}

bool ArchiveWriter::saveUploadPosition(const QByteArray &network, const QString &station, const UploadPosition &position,
                                       QString &error)
{
    QByteArrayList ahead;
    for (const int64_t end : position.ahead)
        ahead.append(QByteArray::number(end));
    Statement save(m_file.db(), "INSERT OR REPLACE INTO upload_positions (network, station, up_to, ahead) "
                                "VALUES (?, ?, ?, ?)");
    save.bind(1, network).bind(2, station.toUtf8()).bind(3, position.upTo).bind(4, ahead.join(' '));
    save.step();
    if (save.status() != SQLITE_DONE) {
        error = m_file.lastError();
        return false;
    }
    return true;
}

bool ArchiveWriter::noteAlarmChanges(const std::vector<AlarmChange> &changes, QString &error)
{
    if (!m_file.execute("BEGIN IMMEDIATE")) {
        error = m_file.lastError();
        return false;
    }
    Statement note(m_file.db(), "INSERT INTO alarm_changes (time, name, state, measure, value, threshold) "
                                "VALUES (?, ?, ?, ?, ?, ?)");
    bool failed = !note.prepared();
    for (auto change = changes.begin(); change != changes.end() && !failed; ++change) {
        note.reset();
        note.bind(1, change->time)
            .bind(2, change->name.toUtf8())
            .bind(3, QByteArray(AlarmStateName(change->state)))
            .bind(4, QByteArray(AlarmMeasureName(change->measure)))
            .bindOptional(5, change->value)
            .bindReal(6, change->threshold);
        note.step();
        failed = note.status() != SQLITE_DONE;
    }
    if (failed || !m_file.execute("COMMIT")) {
        error = m_file.lastError();
        m_file.execute("ROLLBACK");
        return false;
    }
    return true;
}
