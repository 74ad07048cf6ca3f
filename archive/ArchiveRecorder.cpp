#include "ArchiveRecorder.h"

#include "AlarmChange.h"
#include "ArchiveFile.h"
#include "Console.h"
#include "Recorder.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdlib>

ArchiveRecorder::ArchiveRecorder(std::unique_ptr<ArchiveFile> file, std::optional<int> keepDays, Console &console,
                                 WriterLock lock)
    : m_lock(std::move(lock)), m_file(std::move(file)), m_writer(*m_file), m_keepDays(keepDays), m_console(console)
{
}

ArchiveRecorder::~ArchiveRecorder()
{
    if (!m_waiting.empty())
        m_console.message(QStringLiteral("%1: %2 record(s) could not be written and are lost")
                              .arg(name())
                              .arg(m_waiting.size()));
    if (!m_waitingChanges.empty())
        m_console.message(QStringLiteral("%1: %2 alarm change(s) could not be written and are lost")
                              .arg(name())
                              .arg(m_waitingChanges.size()));
}

BuiltOutput MakeArchiveOutput(const QString &path, std::optional<int> keepDays, const QString &calibration,
                              Console &console)
{
    if (path.isEmpty())
        return {};
    QString error;
    // Locked before it is opened, since opening may make or migrate it. The
    // same file under another name (a link) has the same lock.
    const QFileInfo archive(path);
    const QString lockFile = (archive.exists() ? archive.canonicalFilePath() : archive.absoluteFilePath()) + ".lock";
    std::optional<WriterLock> lock = WriterLock::take(lockFile, error);
    if (!lock) {
        console.message(QStringLiteral("can't record to the archive %1: %2").arg(path, error));
        return BuiltOutput::failed(EXIT_FAILURE);
    }
    std::unique_ptr<ArchiveFile> file = ArchiveFile::open(path, ArchiveFile::Access::ReadWrite, error);
    if (!file) {
        console.message(error);
        return BuiltOutput::failed(EXIT_FAILURE);
    }
    // It writes at the end of the records and a day's and an hour's row: a
    // small page cache does (SQLite's default is 2 MB a connection).
    file->execute("PRAGMA cache_size = -512");
    auto recorder = std::make_unique<ArchiveRecorder>(std::move(file), keepDays, console, std::move(*lock));
    recorder->noteCalibration(calibration, QDateTime::currentSecsSinceEpoch());
    return {std::move(recorder)};
}

std::optional<OutputHealth> ArchiveRecorder::health() const
{
    OutputHealth health{"archive", "archive", m_failure.isEmpty(), m_failure};
    health.waiting = static_cast<int64_t>(m_waiting.size());
    health.lost = m_dropped;
    return health;
}

void ArchiveRecorder::alarmChanged(const AlarmChange &change)
{
    if (m_waitingChanges.size() == waitingCapacity)
        m_waitingChanges.pop_front();
    m_waitingChanges.push_back(change);
    writeWaitingChanges();
}

// The waiting changes in one transaction; a failure is the records' to tell.
void ArchiveRecorder::writeWaitingChanges()
{
    if (QString error; m_writer.noteAlarmChanges({m_waitingChanges.begin(), m_waitingChanges.end()}, error))
        m_waitingChanges.clear();
    else if (m_failure.isEmpty())
        m_console.message(QStringLiteral("%1: can't write (%2); alarm changes wait for it").arg(name(), error));
}

void ArchiveRecorder::noteCalibration(const QString &calibration, int64_t since)
{
    if (QString error; !m_writer.noteCalibration(calibration, since, error))
        m_console.message(QStringLiteral("%1: can't note the calibration: %2").arg(name(), error));
}

QString ArchiveRecorder::name() const
{
    return QStringLiteral("archive %1").arg(QFileInfo(m_file->path()).fileName());
}

DaySummary &ArchiveRecorder::partOf(QDate day)
{
    DaySummary &part = m_parts[day];
    part.day = day;
    return part;
}

void ArchiveRecorder::addWindow(const MeasuredWindow &window)
{
    if (window.clockStep && *window.clockStep < 0)
        m_twiceTold = false;
    if (window.status == WindowStatus::Ok) {
        const int64_t end = TenMinuteBlockEnd(window.end);
        TenMinuteBlock &block = m_blocks[end];
        block.end = end;
        block.addWindow(window);
    }
    if (!window.speed)
        return;
    // A window belongs to the day of its last millisecond.
    DaySummary &part = partOf(m_days.dayOf((window.end - 1) / 1000));
    part.addSpeed(*window.speed, 1);
    part.pulses += window.pulses;
    if (window.mean3s) {
        const int64_t second = (window.end + 999) / 1000; // the second it ends in, as records count
        part.addGust(*window.mean3s, second);
        part.addLull(*window.mean3s);
        if (!m_periodGust || *window.mean3s > m_periodGust->speed)
            m_periodGust = Peak{*window.mean3s, second};
    }
}

void ArchiveRecorder::addRecord(const WindRecord &record)
{
    DaySummary &own = partOf(m_days.dayOfRecord(record.time));
    own.records = 1;
    if (record.mean10)
        own.addMean10(*record.mean10, record.time);
    ArchiveEntry entry{{record, record.gust && m_periodGust ? std::optional<int64_t>(m_periodGust->time) : std::nullopt}, {}};
    for (auto &[day, part] : m_parts)
        entry.days.push_back(part);
    m_parts.clear();
    for (auto &[end, block] : m_blocks)
        entry.blocks.push_back(block);
    m_blocks.clear();
    m_periodGust.reset();

    if (m_waiting.size() == waitingCapacity) {
        m_waiting.pop_front();
        ++m_dropped;
    }
    m_waiting.push_back(std::move(entry));
    writeWaiting();
    if (!m_waitingChanges.empty())
        writeWaitingChanges();
    if (m_waiting.empty())
        deleteOldRecords(record.time);
}

// One attempt for each new record: the waiting ones in order, a batch at a time.
void ArchiveRecorder::writeWaiting()
{
    const bool wasFailing = !m_failure.isEmpty();
    std::size_t caughtUp = 0;
    while (!m_waiting.empty()) {
        const std::size_t count = std::min(batchSize, m_waiting.size());
        const std::vector<ArchiveEntry> batch(m_waiting.begin(), m_waiting.begin() + qsizetype(count));
        QString error;
        const std::optional<ArchiveWriter::Written> written = m_writer.write(batch, error, [this](int64_t time) {
            const auto found = m_remembered.find(time);
            return found == m_remembered.end() ? nullptr : &found->second;
        });
        if (!written) {
            if (m_failure.isEmpty())
                m_console.message(QStringLiteral("%1: can't write (%2); records wait for it, at most %3")
                                      .arg(name(), error)
                                      .arg(waitingCapacity));
            m_failure = error;
            return;
        }
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + qsizetype(count));
        caughtUp += count;
        remember(batch);
        tellTwice(*written);
    }
    m_failure.clear();
    if (wasFailing) {
        QString line = QStringLiteral("%1: written again; %2 waiting record(s) caught up").arg(name()).arg(caughtUp);
        if (m_dropped > m_droppedWhenTold)
            line += QStringLiteral(", %1 older one(s) had to make way").arg(m_dropped - m_droppedWhenTold);
        m_droppedWhenTold = m_dropped;
        m_console.message(line);
    }
}

void ArchiveRecorder::remember(const std::vector<ArchiveEntry> &written)
{
    for (const ArchiveEntry &entry : written) {
        const int64_t time = entry.archived.record.time;
        if (m_remembered.insert_or_assign(time, entry).second)
            m_rememberedOrder.push_back(time);
    }
    while (m_rememberedOrder.size() > rememberedCapacity) {
        m_remembered.erase(m_rememberedOrder.front());
        m_rememberedOrder.pop_front();
    }
}

// Records of the same time twice: a clock that went back. Told once each way
// for each time it goes back.
void ArchiveRecorder::tellTwice(const ArchiveWriter::Written &written)
{
    if (m_twiceTold || (!written.replaced && !written.skipped))
        return;
    m_twiceTold = true;
    if (written.replaced)
        m_console.message(QStringLiteral("%1: the records of the time the clock went back over replace the ones it "
                                         "stamped before, whose parts of their days and hours are taken out")
                              .arg(name()));
    if (written.skipped)
        m_console.message(QStringLiteral("%1: %2 record(s) of a time it has already, from before this run, are kept "
                                         "as they were; the record file has the later ones")
                              .arg(name())
                              .arg(written.skipped));
}

// Once a day, and a day's worth of records at a time until none is too old.
void ArchiveRecorder::deleteOldRecords(int64_t now)
{
    if (!m_keepDays || (!m_olderRemain && now - m_keptAt < 86400))
        return;
    m_keptAt = now;
    QString error;
    m_olderRemain = m_writer.deleteRecordsBefore(now - int64_t(*m_keepDays) * 86400, error);
    if (!error.isEmpty())
        m_console.message(QStringLiteral("%1: can't delete old records: %2").arg(name(), error));
}

ArchiveEntry ImportedEntry(const WindRecord &record, LocalDays &days)
{
    DaySummary part;
    part.day = days.dayOfRecord(record.time);
    part.records = 1;
    part.pulses = record.pulses;
    ArchiveEntry entry{{record, std::nullopt}, {}, {}};
    if (record.mean && record.seconds > 0) {
        part.addSpeed(*record.mean, record.seconds);
        part.importedSeconds = record.seconds;
        // The record's spread, where it has one, keeps the day's σ exact.
        if (record.sigma)
            part.squareSum += *record.sigma * *record.sigma * double(record.seconds);
        if (const std::optional<TenMinuteBlock> block = ImportedBlock(record))
            entry.blocks.push_back(*block);
    }
    if (record.gust)
        part.addGust(*record.gust, record.time);
    if (record.lull)
        part.addLull(*record.lull);
    if (record.mean10)
        part.addMean10(*record.mean10, record.time);
    entry.days.push_back(part);
    return entry;
}

// A record of ten minutes or less goes into the block its end falls in: its
// seconds, their sum and (from its σ) their squares, as the block's own
// windows would have brought them. A longer one can't be split into blocks.
std::optional<TenMinuteBlock> ImportedBlock(const WindRecord &record)
{
    const double length = record.availability && *record.availability > 0 ? record.seconds / *record.availability
                                                                           : record.seconds;
    if (!record.mean || record.seconds <= 0 || length > TenMinuteBlock::length + 0.5)
        return std::nullopt;
    TenMinuteBlock block;
    block.end = TenMinuteBlockEnd(record.time * 1000);
    const double seconds = record.seconds, mean = *record.mean;
    block.moments.seconds = record.seconds;
    block.moments.sum = mean * seconds;
    block.spreadKnown = record.sigma.has_value();
    block.moments.sumOfSquares = (mean * mean + record.sigma.value_or(0) * record.sigma.value_or(0)) * seconds;
    block.moments.lowest = record.minimum.value_or(mean);
    block.moments.highest = record.maximum.value_or(mean);
    block.pulses = record.pulses;
    block.gust = record.gust.value_or(mean);
    block.lull = record.lull.value_or(mean);
    block.heldUp = HasFlag(record.flags, QualityFlag::HeldUp) ? 1 : 0;
    block.implausible = HasFlag(record.flags, QualityFlag::Implausible) ? 1 : 0;
    return block;
}

namespace {

OptionGroup archiveOptions()
{
    return {QStringLiteral("archive"), QStringLiteral("Archive"), {
        {QStringLiteral("archive"), QStringLiteral("FILE"),
         QStringLiteral("Also keep every record, and a summary of each local day, in the SQLite archive FILE (made "
                        "when missing), for the web page's history, windlog summary and windlog plot --archive.")},
        {QStringLiteral("archive-keep"), QStringLiteral("DAYS"),
         QStringLiteral("Delete the archive's records older than DAYS, once a day; the days' summaries stay for ever. "
                        "Default: keep them all.")},
    }};
}

RoomReading readArchive(const Settings &settings, Station &station)
{
    ArchiveSettings archive;
    if (const QString error = ReadArchiveSettings(settings, archive); !error.isEmpty())
        return RoomReading::error(error);
    if (archive.path.isEmpty())
        return {};
    station.archive = archive.path;
    return {{}, {}, [archive, &station](Outputs &outputs) {
                return outputs.add(MakeArchiveOutput(archive.path, archive.keepDays, station.calibration, station.console));
            }};
}

} // namespace

QString ReadArchiveSettings(const Settings &settings, ArchiveSettings &archive)
{
    const QString path = QStringLiteral("archive"), keep = QStringLiteral("archive-keep");
    if (settings.isSet(path)) {
        archive.path = settings.value(path);
        if (archive.path.isEmpty())
            return settings.located(path, QStringLiteral("--archive takes a file name"));
    }
    if (settings.isSet(keep)) {
        bool ok = false;
        archive.keepDays = settings.value(keep).toInt(&ok);
        if (!ok || *archive.keepDays < 1 || *archive.keepDays > 36600)
            return settings.located(keep, QStringLiteral("--archive-keep takes a whole number of days from 1 to 36600, not '%1'")
                                              .arg(settings.value(keep)));
        if (archive.path.isEmpty())
            return settings.located(keep, QStringLiteral("--archive-keep goes with --archive"));
    }
    return {};
}

const Room ArchiveRoom{archiveOptions, readArchive};
