#include "ArchiveCommands.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "DaySpan.h"
#include "LocalDays.h"
#include "NearestName.h"
#include "RecordFormat.h"
#include "SummaryTable.h"

#include <QCommandLineParser>
#include <QDateTime>

#include <cstdio>

namespace {

constexpr int usageErrorStatus = 2;

int usageError(const QString &text)
{
    std::fprintf(stderr, "windlog summary: %s\nTry 'windlog summary --help' for more information.\n", qPrintable(text));
    return usageErrorStatus;
}

// A span converted by more than one calibration is no one series: said, with
// when each took effect.
void tellCalibrations(ArchiveFile &archive, const DaySpan &span)
{
    const int64_t start = LocalDays::start(span.from), end = LocalDays::end(span.to);
    const std::vector<NotedCalibration> noted = ArchiveReader(archive).calibrations(start, end);
    if (noted.size() < 2)
        return;
    QStringList parts;
    for (const NotedCalibration &calibration : noted)
        parts.append(QStringLiteral("from %1, %2")
                         .arg(QDateTime::fromSecsSinceEpoch(calibration.since).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                              calibration.calibration));
    std::fprintf(stderr, "windlog summary: the span's records were converted by %zu calibrations: %s\n", noted.size(),
                 qPrintable(parts.join(QStringLiteral("; "))));
}

// A measure's value with its unit: "12.3 m/s", or "21600 s" for still.
QString valueText(AlarmMeasure measure, std::optional<double> value)
{
    if (!value)
        return QStringLiteral("nothing measured");
    return measure == AlarmMeasure::Still ? QStringLiteral("%1 s").arg(*value, 0, 'f', 0)
                                          : QStringLiteral("%1 m/s").arg(*value, 0, 'f', 1);
}

// The alarms' changes in the span, after the text table, local time.
QByteArray alarmChangesText(ArchiveFile &archive, const DaySpan &span)
{
    const int64_t start = LocalDays::start(span.from), end = LocalDays::end(span.to);
    const std::vector<AlarmChange> changes = ArchiveReader(archive).alarmChanges(start, end);
    if (changes.empty())
        return {};
    QString text = QStringLiteral("\nalarm changes\n");
    for (const AlarmChange &change : changes) {
        const double threshold = change.threshold;
        text += QStringLiteral("%1  %2 %3: %4 %5 (%6 %7)\n")
                    .arg(QDateTime::fromMSecsSinceEpoch(change.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         change.name, QLatin1StringView(AlarmStateName(change.state)),
                         QLatin1StringView(AlarmMeasureName(change.measure)), valueText(change.measure, change.value),
                         change.state == AlarmState::Off ? QStringLiteral("cleared below") : QStringLiteral("threshold"),
                         valueText(change.measure, threshold));
    }
    return text.toUtf8();
}

// The span's ten-minute blocks in the records' shape, CSV unless JSON Lines
// are asked for, their quality screened from the hours before the span on.
QByteArray blocksText(ArchiveFile &archive, const DaySpan &span, SummaryFormat format)
{
    const RecordFormat recordFormat = format == SummaryFormat::JsonLines ? RecordFormat::JsonLines : RecordFormat::Csv;
    const int64_t start = LocalDays::start(span.from), end = LocalDays::end(span.to);
    QByteArray text = RecordHeader(recordFormat);
    for (const WindRecord &record : ScreenedBlocks(ArchiveReader(archive), start, end))
        text += RecordLine(record, recordFormat);
    return text;
}

} // namespace

int RunSummary(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The wind of a month (the current one unless told), a year or any span of days, from a windlog "
        "archive: each day (for a year or a span of more than two months, each month) with its time-weighted "
        "mean, highest gust and its local time, highest 10-minute mean, wind run and measured hours, then the "
        "span's totals and records; as text, the alarms' changes in the span after them."));
    const QCommandLineOption archiveOption(QStringLiteral("archive"), QStringLiteral("The archive."), QStringLiteral("FILE"));
    const QCommandLineOption month(QStringLiteral("month"), QStringLiteral("The month YYYY-MM."), QStringLiteral("YYYY-MM"));
    const QCommandLineOption year(QStringLiteral("year"), QStringLiteral("The year YYYY, by months."), QStringLiteral("YYYY"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first day of a span."), QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last day of a span."), QStringLiteral("DATE"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("text (default), csv or jsonl."),
                                    QStringLiteral("FORMAT"), QStringLiteral("text"));
    const QCommandLineOption blocks(QStringLiteral("blocks"),
                                    QStringLiteral("The span's ten-minute blocks instead, one a line in the records' "
                                                   "columns (CSV, or JSON Lines with --format jsonl), quality flags and all."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOptions({archiveOption, month, year, from, to, format, blocks, help});
    if (!parser.parse(QStringList{QStringLiteral("windlog summary")} + arguments))
        return usageError(CommandLineError(parser, {archiveOption, month, year, from, to, format, blocks, help}));
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        std::printf("%s", qPrintable(text.replace(0, text.indexOf(QLatin1Char('\n')),
                                                  QStringLiteral("Usage: windlog summary --archive FILE [options]"))));
        return EXIT_SUCCESS;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    if (!parser.isSet(archiveOption))
        return usageError(QStringLiteral("give the archive with --archive FILE"));
    DaySpan span;
    if (const QString error = DaySpanFrom(parser, month, year, from, to, span); !error.isEmpty())
        return usageError(error);
    const std::optional<SummaryFormat> summaryFormat = SummaryFormatNamed(parser.value(format));
    if (!summaryFormat)
        return usageError(QStringLiteral("--format takes text, csv or jsonl, not '%1'").arg(parser.value(format)));

    QString error;
    const std::unique_ptr<ArchiveFile> archive = ArchiveFile::open(parser.value(archiveOption), ArchiveFile::Access::ReadOnly, error);
    if (!archive) {
        std::fprintf(stderr, "windlog summary: %s\n", qPrintable(error));
        return EXIT_FAILURE;
    }
    if (parser.isSet(blocks)) {
        const QByteArray text = blocksText(*archive, span, *summaryFormat);
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        return EXIT_SUCCESS;
    }
    const std::vector<DaySummary> days = ArchiveReader(*archive).days(span.from, span.to);
    QByteArray table = SummaryTable(days, span.byMonth ? MonthsOf(days) : days, span.byMonth, *summaryFormat);
    if (*summaryFormat == SummaryFormat::Text)
        table += alarmChangesText(*archive, span);
    std::fwrite(table.constData(), 1, std::size_t(table.size()), stdout);
    if (days.empty())
        std::fprintf(stderr, "windlog summary: the archive has no day from %s to %s\n",
                     qPrintable(span.from.toString(Qt::ISODate)), qPrintable(span.to.toString(Qt::ISODate)));
    tellCalibrations(*archive, span);
    return EXIT_SUCCESS;
}
