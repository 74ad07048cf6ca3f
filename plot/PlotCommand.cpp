#include "PlotCommand.h"

#include "ArchivePlot.h"
#include "NearestName.h"
#include "RecordFileReader.h"
#include "RecordFormat.h"
#include "WindPlot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <limits>

namespace {

constexpr int usageErrorStatus = 2;

struct PlotParser
{
    QCommandLineParser parser;
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Write the picture to FILE: .png or .svg (default wind.png; an .svg beside it where "
                                             "windlog-png, which draws PNG, isn't installed)."),
                              QStringLiteral("FILE"), QStringLiteral("wind.png")};
    QCommandLineOption since{QStringLiteral("since"),
                             QStringLiteral("Draw the records from TIME on (ISO 8601: 2026-12-13, "
                                            "2026-12-13T06:00, local time unless it ends in Z or an offset)."),
                             QStringLiteral("TIME")};
    QCommandLineOption until{QStringLiteral("until"), QStringLiteral("Draw the records up to TIME."),
                             QStringLiteral("TIME")};
    QCommandLineOption title{QStringLiteral("title"),
                             QStringLiteral("The picture's title (default: the record file's name and the span "
                                            "drawn)."),
                             QStringLiteral("TEXT")};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("The picture's size in pixels (default 1200x500; 2400x1000 for a "
                                           "high-DPI screen)."),
                            QStringLiteral("WxH")};
    QCommandLineOption archive{QStringLiteral("archive"),
                               QStringLiteral("Draw from windlog's archive FILE instead of a record file: any span "
                                              "(default the last 7 days), as records up to two days, hourly bands up "
                                              "to two months, daily bands beyond."),
                               QStringLiteral("FILE")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};

    PlotParser()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Draws a record file written by windlog (CSV or JSON Lines) as a picture of the wind: the mean, "
            "the lull-to-gust band, m/s and km/h, Beaufort bands, and gaps where nothing was measured."));
        parser.addOptions({output, since, until, title, size, archive, help});
        parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("The record file (unless --archive)."));
    }
};

std::optional<QSize> parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool widthOk = false, heightOk = false;
    const QSize size = parts.size() == 2 ? QSize(parts[0].toInt(&widthOk), parts[1].toInt(&heightOk)) : QSize();
    if (!widthOk || !heightOk || size.width() < 300 || size.height() < 150 || size.width() > 20000 || size.height() > 20000)
        return std::nullopt;
    return size;
}

int usageError(const QString &text)
{
    std::fprintf(stderr, "windlog plot: %s\nTry 'windlog plot --help' for more information.\n", qPrintable(text));
    return usageErrorStatus;
}

int failure(const QString &text)
{
    std::fprintf(stderr, "windlog plot: %s\n", qPrintable(text));
    return EXIT_FAILURE;
}

QString localText(int64_t time)
{
    return QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// windlog-png, which comes with windmeter: beside windlog's own folder, as
// installed and as built.
QString pngHelper()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../" WINDMETER_HELPER_DIR "/windlog-png"));
}

bool pngHelperInstalled()
{
    return QFileInfo(pngHelper()).isExecutable();
}

// The SVG picture as a PNG file, drawn by windlog-png.
bool savePng(const QByteArray &svg, const QString &path, QString &error)
{
    QProcess process;
    process.start(pngHelper(), {path});
    process.write(svg);
    process.closeWriteChannel();
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        error = said.isEmpty() ? QStringLiteral("can't write %1").arg(path) : said;
        return false;
    }
    return true;
}

bool isSvgPath(const QString &path)
{
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

// Whether a file there may be drawn over: none, an empty one, or a picture
// (a PNG or an SVG); a record file named by mistake is not.
bool mayOverwrite(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return true; // writing it will say why it can't be
    const QByteArray start = file.read(256).trimmed();
    return start.isEmpty() || start.startsWith("\x89PNG\r\n\x1a\n") || start.startsWith("<?xml")
           || start.startsWith("<svg");
}

// The picture to the path asked for, or beside it as SVG where no PNG can be
// drawn; the path written, or empty and `error`.
QString save(const WindPlot &plot, const QString &title, const QString &asked, QString &error)
{
    QString path = asked;
    if (!isSvgPath(path) && !pngHelperInstalled()) {
        path = path.left(path.size() - 4) + QStringLiteral(".svg");
        std::fprintf(stderr, "windlog plot: PNG pictures are drawn by windlog-png, which comes with windmeter and "
                             "isn't installed here; drawing an SVG picture instead\n");
    }
    if (!mayOverwrite(path)) {
        error = QStringLiteral("won't write over %1: it isn't a picture (name another with -o)").arg(path);
        return {};
    }
    const QByteArray svg = plot.svg(title);
    if (!isSvgPath(path))
        return savePng(svg, path, error) ? path : QString();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) < 0 || !file.flush()) {
        error = QStringLiteral("can't write %1").arg(path);
        return {};
    }
    return path;
}

int saved(const WindPlot &plot, const QString &title, const QString &path)
{
    QString error;
    const QString written = save(plot, title, path, error);
    if (written.isEmpty())
        return failure(error);
    std::printf("windlog plot: wrote %s\n", qPrintable(written));
    return EXIT_SUCCESS;
}

} // namespace

int RunPlot(const QStringList &arguments)
{
    PlotParser p;
    if (!p.parser.parse(QStringList{QStringLiteral("windlog plot")} + arguments))
        return usageError(CommandLineError(p.parser, {p.output, p.since, p.until, p.title, p.size, p.archive, p.help}));
    if (p.parser.isSet(p.help)) {
        std::printf("%s", qPrintable(PlotHelpText()));
        return EXIT_SUCCESS;
    }
    const bool fromArchive = p.parser.isSet(p.archive);
    if (p.parser.positionalArguments().size() != (fromArchive ? 0 : 1))
        return usageError(fromArchive ? QStringLiteral("give the archive or a record file, not both")
                                      : QStringLiteral("give one record file"));
    const QString log = fromArchive ? p.parser.value(p.archive) : p.parser.positionalArguments().constFirst();
    const QString output = p.parser.value(p.output);
    if (!output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) && !output.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return usageError(QStringLiteral("the picture is a .png or .svg file, not '%1'").arg(output));
    const auto size = p.parser.isSet(p.size) ? parseSize(p.parser.value(p.size)) : std::optional<QSize>(WindPlot::designSize);
    if (!size)
        return usageError(QStringLiteral("--size takes WIDTHxHEIGHT from 300x150 to 20000x20000, not '%1'").arg(p.parser.value(p.size)));
    std::optional<int64_t> since, until;
    for (auto [option, time] : {std::pair{&p.since, &since}, std::pair{&p.until, &until}}) {
        if (p.parser.isSet(*option) && !(*time = ParseTimeText(p.parser.value(*option))))
            return usageError(QStringLiteral("--%1 takes an ISO 8601 time, not '%2'")
                                  .arg(option->names().constFirst(), p.parser.value(*option)));
    }

    if (fromArchive) {
        const int64_t to = until.value_or(QDateTime::currentSecsSinceEpoch());
        const int64_t from = since.value_or(to - 7 * 86400);
        if (to <= from)
            return usageError(QStringLiteral("--since comes before --until"));
        WindPlot plot(*size, from, to);
        if (const QString error = DrawFromArchive(log, from, to, [&plot](const WindRecord &record) { plot.add(record); });
            !error.isEmpty())
            return failure(error);
        const QString title = p.parser.isSet(p.title)
            ? p.parser.value(p.title)
            : QStringLiteral("%1, %2 to %3").arg(QFileInfo(log).fileName(), localText(from), localText(to));
        return saved(plot, title, output);
    }

    // First the span of the records to draw, then the picture.
    int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
    qint64 records = 0;
    RecordFileCount count;
    QString error;
    const bool read = ReadRecords(log, count, error, [&](const WindRecord &record) {
        if ((since && record.time < *since) || (until && record.time > *until))
            return;
        first = std::min(first, record.time);
        last = std::max(last, record.time);
        ++records;
    });
    if (!read)
        return failure(QStringLiteral("can't read %1: %2").arg(log, error));
    if (records == 0)
        return failure(QStringLiteral("%1 has no windlog record%2").arg(log, since || until ? QStringLiteral(" in that span") : QString()));
    const int64_t from = since.value_or(first), to = until.value_or(last);
    WindPlot plot(*size, from, to);
    const int64_t badLines = count.badLines;
    count = {};
    ReadRecords(log, count, error, [&plot](const WindRecord &record) { plot.add(record); });

    const QString title = p.parser.isSet(p.title)
        ? p.parser.value(p.title)
        : QStringLiteral("%1, %2 to %3").arg(QFileInfo(log).fileName(), localText(from), localText(to));
    if (badLines > 0)
        std::fprintf(stderr, "windlog plot: %lld line(s) of %s were not records and were skipped\n",
                     static_cast<long long>(badLines), qPrintable(log));
    return saved(plot, title, output);
}

QString PlotHelpText()
{
    PlotParser p;
    QString text = p.parser.helpText();
    return text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: windlog plot [options] LOG"));
}
