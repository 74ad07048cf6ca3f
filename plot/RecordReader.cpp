#include "RecordReader.h"

#include "RecordFormat.h"

#include <QFile>

std::optional<ReadRecord> ReadRecordLine(const QByteArray &rawLine, bool &bad)
{
    const QByteArray line = rawLine.trimmed();
    bad = false;
    if (line.isEmpty() || line.startsWith("time,"))
        return std::nullopt;
    const std::optional<WindRecord> record = ParseRecordLine(line);
    bad = !record;
    if (!record)
        return std::nullopt;
    return ReadRecord{record->time, record->status == WindowStatus::Ok, record->seconds, record->mean, record->gust,
                      record->lull};
}

bool ReadRecordFile(const QString &path, qint64 &badLines, QString &error,
                    const std::function<void(const ReadRecord &)> &take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    badLines = 0;
    while (!file.atEnd()) {
        bool bad = false;
        if (const auto record = ReadRecordLine(file.readLine(), bad))
            take(*record);
        badLines += bad ? 1 : 0;
    }
    return true;
}
