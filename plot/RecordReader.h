#pragma once

#include <QByteArray>

#include <cstdint>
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
