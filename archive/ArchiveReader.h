#pragma once

#include "AlarmChange.h"
#include "ArchivedRecord.h"
#include "DaySummary.h"
#include "TenMinuteBlock.h"
#include "UploadPosition.h"
#include "WindStatistics.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ArchiveFile;


// The wind of a stretch of time within a longer span: its time-weighted mean,
// highest gust and lowest lull.
struct WindBand
{
    int64_t end = 0; // seconds since 1970
    int64_t seconds = 0; // measured
    std::optional<double> mean, gust, lull;
    // The moments of its seconds whose spread is known (hours' and days'
    // bands): σ pooled exactly.
    SpeedMoments moments = {};
};

// The highest gust and 10-minute mean of a span, with their days.
struct SpanPeaks
{
    std::optional<Peak> gust, mean10;
};

// A calibration noted in the archive, and when it took effect.
struct NotedCalibration
{
    int64_t since = 0; // seconds since 1970
    QString calibration;
};

// Answers from an archive. Every answer is for a bounded span; its reader
// sets the bound.
class ArchiveReader
{
public:
    explicit ArchiveReader(ArchiveFile &file) : m_file(file) {}

    // The days' summaries from `from` to `to`, both included, that the archive has.
    std::vector<DaySummary> days(QDate from, QDate to) const;
    // The records that end after `since` and at or before `until`, the
    // first `most` of them (-1: all).
    std::vector<ArchivedRecord> records(int64_t since, int64_t until, int64_t most = -1) const;
    // The ten-minute blocks that end after `since` and at or before `until`
    // and measured, in their order, the first `most` of them (-1: all);
    // `failed`, if given, says whether reading stopped on an error.
    std::vector<TenMinuteBlock> blocks(int64_t since, int64_t until, int64_t most = -1, bool *failed = nullptr) const;
    // Bands of `step` seconds from `from` to `to` (seconds since 1970) out
    // of the records: only those that measured. Hours that begin on the UTC
    // clock's come from the hours' summaries.
    std::vector<WindBand> bands(int64_t from, int64_t to, int step) const;
    // The highest gust and 10-minute mean of the days from `from` to `to`.
    SpanPeaks peaks(QDate from, QDate to) const;
    // The calibrations that the records from `from` to `to` (seconds since
    // 1970) were converted by, as far as the archive noted them: the one in
    // force at `from` and each that took effect after it.
    std::vector<NotedCalibration> calibrations(int64_t from, int64_t to) const;
    // The alarms' changes after `from` and at or before `to` (seconds since
    // 1970), in the order they came.
    std::vector<AlarmChange> alarmChanges(int64_t from, int64_t to) const;
    // The time of the latest record that ends at or before `until`.
    std::optional<int64_t> latestRecordTime(int64_t until) const;
    // How many records end after `since` and at or before `until`.
    int64_t recordCount(int64_t since, int64_t until) const;
    // The end of the latest record with a pulse that ends after `notBefore`
    // and at or before `until`.
    std::optional<int64_t> latestPulse(int64_t notBefore, int64_t until) const;
    // Where a network's uploads for a station stand; nothing before its first.
    std::optional<UploadPosition> uploadPosition(const QByteArray &network, const QString &station) const;
    // The first and last days the archive has; nothing for an empty one.
    std::optional<std::pair<QDate, QDate>> dayRange() const;

private:
    std::vector<WindBand> hourBands(int64_t from, int64_t to) const;

    ArchiveFile &m_file;
};

// Days gathered by their months: one summary for each month, its `day` the first.
// How finely a span of the archive is shown (seconds): its minutes, or its
// records, up to two days, hours up to 62 days, days beyond.
int ArchiveSpanStep(int64_t spanSeconds);
// The span's bands at that step: those of the records below a day, and
// above it each local day's, from the days' summaries (which stay when old
// records are deleted), each band ending where its day does.
std::vector<WindBand> ArchiveSpanBands(const ArchiveReader &reader, int64_t from, int64_t to, int step);

// The ten-minute blocks of a span in the records' shape, screened by the
// quality tests from the hours before it on (so that a run that began before
// it is found), those of the span alone.
std::vector<WindRecord> ScreenedBlocks(const ArchiveReader &reader, int64_t since, int64_t until,
                                       const QualityBounds &bounds = {});
// The same, each handed to `visit` as it is read, a chunk at a time, so that
// ten years of them never stand in memory at once; false when reading failed
// on the way (a damaged page).
bool VisitScreenedBlocks(const ArchiveReader &reader, int64_t since, int64_t until,
                         const std::function<void(const WindRecord &)> &visit, const QualityBounds &bounds = {});

std::vector<DaySummary> MonthsOf(const std::vector<DaySummary> &days);
// All the days as one.
DaySummary TotalOf(const std::vector<DaySummary> &days);
