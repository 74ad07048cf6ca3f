#pragma once

#include "UploadObservation.h"
#include "UploadPosition.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ArchiveFile;

// A network's uploads (or a database's) as windlog's archive keeps them: where they stand, so
// that they go on after a restart, and the intervals that the network
// missed, made again from the archive's records. It opens a connection of
// its own at its first use, on the uploader's thread, which alone uses it;
// the recorder writes the records through another.
class UploadHistory
{
public:
    UploadHistory(QString archivePath, QByteArray network, QString station, std::optional<int64_t> stillWarningSeconds);
    ~UploadHistory();
    UploadHistory(const UploadHistory &) = delete;
    UploadHistory &operator=(const UploadHistory &) = delete;

    // Where the uploads stand; nothing before the first (or while the
    // archive can't be read, with the reason).
    std::optional<UploadPosition> position(QString &error);
    bool save(const UploadPosition &position, QString &error);
    // The end of the archive's latest record at or before `until`.
    std::optional<int64_t> latestRecordTime(int64_t until, QString &error);
    // The first `most` records that end after `after`, as the archive keeps
    // them, and how many end in (after, until].
    std::vector<WindRecord> records(int64_t after, int64_t most, QString &error);
    int64_t recordCount(int64_t after, int64_t until, QString &error);
    // The network's intervals of `interval` s that end in (after, until].
    std::vector<UploadObservation> intervals(int64_t after, int64_t until, int interval, QString &error);

private:
    ArchiveFile *file(QString &error);

    const QString m_path;
    const QByteArray m_network;
    const QString m_station;
    const std::optional<int64_t> m_stillWarningSeconds;
    std::unique_ptr<ArchiveFile> m_file;
};
