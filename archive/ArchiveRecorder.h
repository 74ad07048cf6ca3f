#pragma once

#include "ArchiveWriter.h"
#include "DaySummary.h"
#include "LocalDays.h"
#include "Output.h"
#include "Room.h"
#include "WriterLock.h"

#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>

class ArchiveFile;
class Console;
struct MeasuredWindow;

// The archive as an output of the recorder: each record with the time of
// its gust and its part of the local days, from the windows that made it.
//
// When the system clock goes back, the records of the time it went back
// over come again: each replaces the one of the same time, stamped by the
// clock before it was set right, and that one's part of its day and its hour
// is taken out (exactly, for one written in the last rememberedCapacity
// records; one written before stays, and the later is in the record file
// alone). Both are told.
//
// It runs on the recorder's side, never on the counter's: a commit that
// takes long (a slow card's fsync, another process's lock, which it waits
// for at most a tenth of a second) holds up the other outputs at most. A
// record that can't be written waits, with those before it, and goes in with
// the next one that can; the failure is told once, and so is the catching up.
class ArchiveRecorder : public Output
{
public:
    // How many records may wait for an archive that can't be written: the
    // oldest make way beyond it (5.5 hours of one-second records, two weeks
    // of one-minute ones).
    static constexpr std::size_t waitingCapacity = 20000;
    // How many of them go into one transaction.
    static constexpr std::size_t batchSize = 1000;
    // How many of the records it wrote it remembers with their parts of the
    // days, to take them out again exactly if the clock goes back over them
    // (17 hours of one-minute records, 17 minutes of one-second ones), in
    // half a megabyte at most.
    static constexpr std::size_t rememberedCapacity = 1000;

    // keepDays: records older than that are deleted (the days stay). The
    // lock, held as long as the file is open, keeps other recorders out.
    ArchiveRecorder(std::unique_ptr<ArchiveFile> file, std::optional<int> keepDays, Console &console,
                    WriterLock lock = {});
    ~ArchiveRecorder() override;

    // How pulses become wind from `since` on (seconds since 1970), noted
    // when it has changed since the archive last noted it.
    void noteCalibration(const QString &calibration, int64_t since);
    void addWindow(const MeasuredWindow &window) override;
    void addRecord(const WindRecord &record) override;
    // Each change of an alarm's state, noted at once; while the archive
    // can't be written, they wait with the records (the oldest make way
    // beyond waitingCapacity).
    void alarmChanged(const AlarmChange &change) override;
    std::optional<OutputHealth> health() const override;

    std::size_t waiting() const { return m_waiting.size(); }
    int64_t dropped() const { return m_dropped; }

private:
    DaySummary &partOf(QDate day);
    void writeWaiting();
    void remember(const std::vector<ArchiveEntry> &written);
    void tellTwice(const ArchiveWriter::Written &written);
    void writeWaitingChanges();
    void deleteOldRecords(int64_t now);
    QString name() const;

    WriterLock m_lock; // released after the file is closed
    std::unique_ptr<ArchiveFile> m_file;
    ArchiveWriter m_writer;
    const std::optional<int> m_keepDays;
    Console &m_console;
    LocalDays m_days;

    // The period under way.
    std::map<QDate, DaySummary> m_parts;
    std::map<int64_t, TenMinuteBlock> m_blocks; // by their ends
    std::optional<Peak> m_periodGust;

    std::deque<ArchiveEntry> m_waiting;
    std::map<int64_t, ArchiveEntry> m_remembered; // by the record's time
    std::deque<int64_t> m_rememberedOrder;
    bool m_twiceTold = false; // since the clock last went back
    std::deque<AlarmChange> m_waitingChanges;
    QString m_failure; // the reason told, while writing fails
    int64_t m_dropped = 0, m_droppedWhenTold = 0;
    int64_t m_keptAt = 0; // when old records were last deleted
    bool m_olderRemain = false;
};

// The archive that the options name, locked against a second recorder
// (through "PATH.lock" beside it) and opened (exit 1, told, when it can't
// be), with the calibration noted; none without a path.
BuiltOutput MakeArchiveOutput(const QString &path, std::optional<int> keepDays, const QString &calibration,
                              Console &console);

// An imported record as an archive entry: its period's seconds all at its
// mean, its gust at its end.
ArchiveEntry ImportedEntry(const WindRecord &record, LocalDays &days);
// What an imported record brings to its ten-minute block; nothing for one of
// a longer period.
std::optional<TenMinuteBlock> ImportedBlock(const WindRecord &record);

// The archive and how long its records are kept; an error text when a
// setting is wrong.
struct ArchiveSettings
{
    QString path; // empty: none
    std::optional<int> keepDays; // none: all
};
QString ReadArchiveSettings(const Settings &settings, ArchiveSettings &archive);

extern const Room ArchiveRoom;
