#include "UploadHistory.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "ArchiveWriter.h"
#include "ArchivedIntervals.h"

#include <limits>

namespace {

// A position is small: a write that waits longer than this for the
// recorder's transaction is tried again with the next one.
constexpr int busyTimeoutMs = 200;

} // namespace

UploadHistory::UploadHistory(QString archivePath, QByteArray network, QString station,
                             std::optional<int64_t> stillWarningSeconds)
    : m_path(std::move(archivePath)), m_network(std::move(network)), m_station(std::move(station)),
      m_stillWarningSeconds(stillWarningSeconds)
{
}

UploadHistory::~UploadHistory() = default;

ArchiveFile *UploadHistory::file(QString &error)
{
    if (!m_file) {
        // windlog checked the file's pages when the recorder opened it.
        m_file = ArchiveFile::open(m_path, ArchiveFile::Access::ReadWrite, error, false);
        if (m_file) {
            m_file->setBusyTimeout(busyTimeoutMs);
            // It reads a batch of records now and then: a small page cache
            // of its own (SQLite's default is 2 MB a connection).
            m_file->execute("PRAGMA cache_size = -256");
        }
    }
    return m_file.get();
}

std::optional<UploadPosition> UploadHistory::position(QString &error)
{
    ArchiveFile *archive = file(error);
    return archive ? ArchiveReader(*archive).uploadPosition(m_network, m_station) : std::nullopt;
}

bool UploadHistory::save(const UploadPosition &position, QString &error)
{
    ArchiveFile *archive = file(error);
    return archive && ArchiveWriter(*archive).saveUploadPosition(m_network, m_station, position, error);
}

std::optional<int64_t> UploadHistory::latestRecordTime(int64_t until, QString &error)
{
    ArchiveFile *archive = file(error);
    return archive ? ArchiveReader(*archive).latestRecordTime(until) : std::nullopt;
}

std::vector<WindRecord> UploadHistory::records(int64_t after, int64_t most, QString &error)
{
    ArchiveFile *archive = file(error);
    std::vector<WindRecord> records;
    if (!archive)
        return records;
    for (ArchivedRecord &archived : ArchiveReader(*archive).records(after, std::numeric_limits<int64_t>::max(), most))
        records.push_back(std::move(archived.record));
    return records;
}

int64_t UploadHistory::recordCount(int64_t after, int64_t until, QString &error)
{
    ArchiveFile *archive = file(error);
    return archive ? ArchiveReader(*archive).recordCount(after, until) : 0;
}

std::vector<UploadObservation> UploadHistory::intervals(int64_t after, int64_t until, int interval, QString &error)
{
    ArchiveFile *archive = file(error);
    if (!archive)
        return {};
    const ArchiveReader reader(*archive);
    ArchivedIntervals made;
    made.interval = interval;
    made.stillWarningSeconds = m_stillWarningSeconds;
    made.previousRecordTime = reader.latestRecordTime(after);
    if (m_stillWarningSeconds) {
        // Where the cups were last seen turning, as far back as it matters.
        const int64_t lookBack = after - *m_stillWarningSeconds;
        made.stillSince = reader.latestPulse(lookBack, after);
        if (!made.stillSince && reader.latestRecordTime(lookBack))
            made.stillSince = lookBack;
    }
    std::vector<WindRecord> records;
    for (const ArchivedRecord &archived : reader.records(after, until))
        records.push_back(archived.record);
    return made.of(records, after);
}
