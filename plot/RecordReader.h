#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// A record as windlog wrote it, read back for drawing.
struct ReadRecord
{
    int64_t time = 0; // seconds since 1970, UTC
    bool ok = false; // status ok
    int seconds = 0;
    std::optional<double> mean, gust, lull;
};

// Reads one line of a CSV or JSON Lines record file, whichever it is. The CSV
// header and empty lines give nothing and are not faults; anything else that
// isn't a record sets `bad`.
std::optional<ReadRecord> ReadRecordLine(const QByteArray &line, bool &bad);

// Reads a record file line by line, handing each record on; counts the lines
// that aren't records. False, with the reason, when the file can't be read.
bool ReadRecordFile(const QString &path, qint64 &badLines, QString &error,
                    const std::function<void(const ReadRecord &)> &take);
