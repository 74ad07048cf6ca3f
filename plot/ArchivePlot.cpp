#include "ArchivePlot.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "LocalDays.h"

#include <QDateTime>

QString DrawFromArchive(const QString &path, int64_t from, int64_t to,
                        const std::function<void(const WindRecord &)> &take)
{
    QString error;
    const std::unique_ptr<ArchiveFile> file = ArchiveFile::open(path, ArchiveFile::Access::ReadOnly, error);
    if (!file)
        return error;
    const ArchiveReader reader(*file);
    const int64_t span = to - from;
    int64_t taken = 0;
    auto band = [&](int64_t end, int64_t seconds, std::optional<double> mean, std::optional<double> gust,
                    std::optional<double> lull) {
        WindRecord record;
        record.time = end;
        record.seconds = int(std::min<int64_t>(seconds, INT32_MAX));
        record.mean = mean;
        record.gust = gust;
        record.lull = lull;
        take(record);
        ++taken;
    };
    // Its own records where the archive shows minutes: they are finer still.
    if (const int step = ArchiveSpanStep(span); step == 60) {
        for (const ArchivedRecord &archived : reader.records(from - 1, to)) {
            take(archived.record);
            ++taken;
        }
    } else {
        for (const WindBand &each : ArchiveSpanBands(reader, from, to, step))
            band(each.end, each.seconds, each.mean, each.gust, each.lull);
    }
    return taken > 0 ? QString() : QStringLiteral("%1 has no wind in that span").arg(path);
}
