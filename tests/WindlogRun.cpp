#include "WindlogRun.h"

// The CSV records, split into fields, without the header.
QList<QStringList> csvRecords(const QByteArray &text)
{
    QList<QStringList> records;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines.mid(1)) {
        if (!line.isEmpty())
            records << QString::fromLatin1(line).split(',');
    }
    return records;
}

QList<QStringList> recordsOfStatus(const QList<QStringList> &records, const QString &status)
{
    QList<QStringList> matching;
    for (const QStringList &record : records) {
        if (record[1] == status)
            matching << record;
    }
    return matching;
}

