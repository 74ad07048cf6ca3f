#include "ArchiveCommands.h"

#include "ArchiveFile.h"
#include "ArchiveRecorder.h"
#include "ArchiveWriter.h"
#include "LocalDays.h"
#include "NearestName.h"
#include "RecordFileReader.h"
#include "RecordFormat.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr int usageErrorStatus = 2;
// Records per transaction: few enough to keep a running windlog's wait for
// the archive short, many enough to import a year in a second or two.
constexpr std::size_t importBatch = 50000;
// How long an import waits for a windlog that is writing to the archive.
constexpr int importBusyTimeoutMs = 5000;

int usageError(const QString &text)
{
    std::fprintf(stderr, "windlog import: %s\nTry 'windlog import --help' for more information.\n", qPrintable(text));
    return usageErrorStatus;
}

struct FileResult
{
    RecordFileCount count;
    int64_t added = 0;
    std::optional<int64_t> first, last;
};

// One file into the archive, a batch of records per transaction.
bool importFile(const QString &path, ArchiveWriter &writer, FileResult &result, QString &error)
{
    LocalDays days;
    std::vector<ArchiveEntry> batch;
    QString writeError;
    auto flush = [&]() {
        if (batch.empty() || !writeError.isEmpty())
            return;
        if (const std::optional<ArchiveWriter::Written> written = writer.write(batch, writeError))
            result.added += written->added;
        batch.clear();
    };
    const bool read = ReadRecords(path, result.count, error, [&](const WindRecord &record) {
        result.first = std::min(result.first.value_or(record.time), record.time);
        result.last = std::max(result.last.value_or(record.time), record.time);
        batch.push_back(ImportedEntry(record, days));
        if (batch.size() == importBatch)
            flush();
    });
    flush();
    if (!writeError.isEmpty())
        error = QStringLiteral("can't write to the archive: %1").arg(writeError);
    return read && writeError.isEmpty();
}

QString dayText(int64_t time)
{
    LocalDays days;
    return days.dayOfRecord(time).toString(Qt::ISODate);
}

// Why a file with no record line can't be imported, in the user's terms.
QString withoutRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("can't read %1: %2").arg(path, file.errorString());
    if (file.read(16) == QByteArray("SQLite format 3", 16))
        return QStringLiteral("%1 is an archive, not a record file: give the archive with --archive, and the record "
                              "files after it").arg(path);
    return QStringLiteral("%1 has no windlog record: is it a record file that windlog wrote (CSV or JSON Lines, "
                          "gzipped or not)? Nothing was imported").arg(path);
}

} // namespace

int RunImport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills a windlog archive from record files that windlog wrote: CSV or JSON Lines, plain or compressed "
        "with gzip as logrotate leaves them. The files go in oldest first. A record that the archive already "
        "has (one of the same time) is skipped, so importing a file twice changes nothing; a line that isn't a "
        "record is counted and skipped."));
    const QCommandLineOption archiveOption(QStringLiteral("archive"), QStringLiteral("The archive (made when missing)."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOptions({archiveOption, help});
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("Record files."), QStringLiteral("LOG..."));
    if (!parser.parse(QStringList{QStringLiteral("windlog import")} + arguments))
        return usageError(CommandLineError(parser, {archiveOption, help}));
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        std::printf("%s", qPrintable(text.replace(0, text.indexOf(QLatin1Char('\n')),
                                                  QStringLiteral("Usage: windlog import --archive FILE LOG..."))));
        return EXIT_SUCCESS;
    }
    if (!parser.isSet(archiveOption) || parser.value(archiveOption).isEmpty())
        return usageError(QStringLiteral("give the archive with --archive FILE"));
    QStringList logs = parser.positionalArguments();
    if (logs.isEmpty())
        return usageError(QStringLiteral("give the record files to import"));

    // Oldest first: by each file's first record. A file without one is
    // refused before the archive is made: an archive given as a record file
    // would otherwise leave an empty archive and a count of bad lines.
    std::vector<std::pair<int64_t, QString>> ordered;
    for (const QString &log : logs) {
        const std::optional<int64_t> first = FirstRecordTime(log);
        if (!first) {
            std::fprintf(stderr, "windlog import: %s\n", qPrintable(withoutRecords(log)));
            return EXIT_FAILURE;
        }
        ordered.emplace_back(*first, log);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    QString error;
    const std::unique_ptr<ArchiveFile> archive = ArchiveFile::open(parser.value(archiveOption), ArchiveFile::Access::ReadWrite, error);
    if (!archive) {
        std::fprintf(stderr, "windlog import: %s\n", qPrintable(error));
        return EXIT_FAILURE;
    }
    archive->setBusyTimeout(importBusyTimeoutMs);
    ArchiveWriter writer(*archive);

    int status = EXIT_SUCCESS;
    int64_t added = 0, skipped = 0, bad = 0;
    for (const auto &[first, log] : ordered) {
        FileResult result;
        QString fileError;
        const bool done = importFile(log, writer, result, fileError);
        const int64_t fileSkipped = result.count.records - result.added;
        std::printf("%s: %lld record(s)", qPrintable(log), static_cast<long long>(result.count.records));
        if (result.first)
            std::printf(" from %s to %s", qPrintable(dayText(*result.first)), qPrintable(dayText(*result.last)));
        std::printf(", %lld added, %lld already in the archive", static_cast<long long>(result.added),
                    static_cast<long long>(fileSkipped));
        if (result.count.badLines > 0)
            std::printf(", %lld line(s) that aren't records skipped", static_cast<long long>(result.count.badLines));
        std::printf("\n");
        if (!done) {
            std::fflush(stdout);
            std::fprintf(stderr, "windlog import: %s: %s\n", qPrintable(log), qPrintable(fileError));
            status = EXIT_FAILURE;
        }
        added += result.added;
        skipped += fileSkipped;
        bad += result.count.badLines;
    }
    std::printf("%s: %lld record(s) added from %lld file(s), %lld already there, %lld bad line(s).\n",
                qPrintable(QFileInfo(archive->path()).fileName()), static_cast<long long>(added),
                static_cast<long long>(ordered.size()), static_cast<long long>(skipped), static_cast<long long>(bad));
    if (added > 0)
        std::printf("Imported days know their gusts to the record period (the time shown is the period's end) and "
                    "their speed distribution from the records' means, not from one-second speeds.\n");
    return status;
}
