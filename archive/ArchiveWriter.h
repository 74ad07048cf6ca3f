#pragma once

#include "ArchivedRecord.h"
#include "DaySummary.h"
#include "TenMinuteBlock.h"
#include "UploadPosition.h"
#include "WindStatistics.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ArchiveFile;
class Statement;
struct AlarmChange;

// A record on its way into the archive, with what it brings to each local
// day that its seconds fell in (two for a period across midnight).
struct ArchiveEntry
{
    ArchivedRecord archived;
    std::vector<DaySummary> days;
    std::vector<TenMinuteBlock> blocks; // and to each ten-minute block
};

// Writes records and their days' summaries into an archive.
class ArchiveWriter
{
public:
    explicit ArchiveWriter(ArchiveFile &file);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter &) = delete;
    ArchiveWriter &operator=(const ArchiveWriter &) = delete;

    // What a write did: the records that were new, those that replaced one
    // of the same time, and those skipped for one of the same time.
    struct Written
    {
        int64_t added = 0, replaced = 0, skipped = 0;
    };
    // Where the writer finds the entry that a record of the same time was
    // written with; none when it isn't known.
    using EarlierEntry = std::function<const ArchiveEntry *(int64_t time)>;

    // The entries in one transaction: each record that isn't in the archive
    // yet with its parts of the days and its hour. A record whose time the
    // archive has already replaces the one there when `earlierOf` knows what
    // that one brought (its parts are taken out of its days and its hour,
    // their peaks found again among the records that stay), and is skipped
    // otherwise. Nothing, with the reason, when the transaction failed and
    // nothing was written.
    std::optional<Written> write(const std::vector<ArchiveEntry> &entries, QString &error,
                                 const EarlierEntry &earlierOf = {});
    // Deletes the records older than `before`, a day's worth at a time, so
    // that no call holds the archive long; true when older ones remain.
    bool deleteRecordsBefore(int64_t before, QString &error);
    // Notes the calibration in force from `since` (seconds since 1970), when
    // it isn't the one noted last; false, with the reason, on a failure.
    bool noteCalibration(const QString &calibration, int64_t since, QString &error);
    // Notes changes of the alarms' states, in one transaction; false, with
    // the reason, when nothing was written.
    bool noteAlarmChanges(const std::vector<AlarmChange> &changes, QString &error);

    // Keeps where a network's uploads for a station stand; false, with the
    // reason, on a failure.
    bool saveUploadPosition(const QByteArray &network, const QString &station, const UploadPosition &position,
                            QString &error);

private:
    bool addToHour(Statement &hour, const WindRecord &record);
    bool replace(const ArchiveEntry &earlier, const ArchiveEntry &later);
    bool withdrawFromHour(const WindRecord &record);
    bool withdrawFromDay(const DaySummary &part, int64_t recordTime);
    bool writeDays(const std::vector<DaySummary> &days);
    bool addToBlocks(const std::vector<TenMinuteBlock> &parts);
    bool withdrawFromBlocks(const std::vector<TenMinuteBlock> &parts);
    Statement &cached(std::unique_ptr<Statement> &slot, const char *sql);

    ArchiveFile &m_file;
    // The statements of every write, prepared once; finalized with the
    // writer, which its file outlives.
    std::unique_ptr<Statement> m_insert, m_hour, m_block, m_dayRead, m_dayStore;
};
