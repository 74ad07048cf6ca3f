#include "ReportCommand.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "Calibration.h"
#include "DaySpan.h"
#include "LocalDays.h"
#include "NearestName.h"
#include "SiteReport.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

constexpr int usageErrorStatus = 2;

int usageError(const QString &text)
{
    std::fprintf(stderr, "windlog report: %s\nTry 'windlog report --help' for more information.\n", qPrintable(text));
    return usageErrorStatus;
}

// A number option within its bounds, when given; an error text when wrong.
QString readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, double lowest, double highest,
                   std::optional<double> &value)
{
    if (!parser.isSet(option))
        return {};
    value = ParseNumber(parser.value(option));
    if (!value || *value < lowest || *value > highest)
        return QStringLiteral("--%1 takes a number from %2 to %3, not '%4'")
            .arg(option.names().constFirst())
            .arg(lowest)
            .arg(highest)
            .arg(parser.value(option));
    return {};
}

} // namespace

int RunReport(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The site's wind as wind engineers judge it, from the ten-minute blocks of a windlog archive (all of it "
        "unless a span is given): data availability and the quality flags' counts, the mean speed, the Weibull k "
        "and c, the power density, the IEC 61400-1 class the mean suggests, turbulence intensity by 1 m/s bin with "
        "its 90 % quantile and the IEC turbulence category it meets, and the gust factor; with --turbine, the "
        "turbine's yearly energy by the method of bins of IEC 61400-12-1 and its capacity factor."));
    const QCommandLineOption archiveOption(QStringLiteral("archive"), QStringLiteral("The archive."), QStringLiteral("FILE"));
    const QCommandLineOption month(QStringLiteral("month"), QStringLiteral("The month YYYY-MM."), QStringLiteral("YYYY-MM"));
    const QCommandLineOption year(QStringLiteral("year"), QStringLiteral("The year YYYY."), QStringLiteral("YYYY"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first day of a span."), QStringLiteral("DATE"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last day of a span."), QStringLiteral("DATE"));
    const QCommandLineOption turbine(QStringLiteral("turbine"),
                                     QStringLiteral("A turbine's power curve: CSV of speed (m/s) and power (kW) at the "
                                                    "standard air density, such as the curves windlog ships."),
                                     QStringLiteral("CURVE"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("The anemometer's height above ground, m."),
                                    QStringLiteral("M"));
    const QCommandLineOption hubHeight(QStringLiteral("hub-height"),
                                       QStringLiteral("The turbine's hub height, m (with --height)."), QStringLiteral("M"));
    const QCommandLineOption shear(QStringLiteral("shear"),
                                   QStringLiteral("The wind shear exponent α of v_hub = v (hub/height)^α (default 1/7)."),
                                   QStringLiteral("ALPHA"));
    const QCommandLineOption airDensity(QStringLiteral("air-density"),
                                        QStringLiteral("The site's air density, kg/m³ (default 1.225)."), QStringLiteral("RHO"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("text (default) or json."),
                                    QStringLiteral("FORMAT"), QStringLiteral("text"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QList<QCommandLineOption> options{archiveOption, month, year, from, to, turbine, height,
                                            hubHeight, shear, airDensity, format, help};
    parser.addOptions(options);
    if (!parser.parse(QStringList{QStringLiteral("windlog report")} + arguments))
        return usageError(CommandLineError(parser, options));
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        std::printf("%s", qPrintable(text.replace(0, text.indexOf(QLatin1Char('\n')),
                                                  QStringLiteral("Usage: windlog report --archive FILE [options]"))));
        return EXIT_SUCCESS;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    if (!parser.isSet(archiveOption))
        return usageError(QStringLiteral("give the archive with --archive FILE"));
    if (parser.value(format) != QLatin1String("text") && parser.value(format) != QLatin1String("json"))
        return usageError(QStringLiteral("--format takes text or json, not '%1'").arg(parser.value(format)));
    const bool spanGiven = parser.isSet(month) || parser.isSet(year) || parser.isSet(from) || parser.isSet(to);
    DaySpan span;
    if (const QString error = DaySpanFrom(parser, month, year, from, to, span); !error.isEmpty())
        return usageError(error);
    SiteOptions site;
    std::optional<double> shearValue, density;
    for (const QString &error : {readNumber(parser, height, 0.5, 500, site.height),
                                 readNumber(parser, hubHeight, 0.5, 500, site.hubHeight),
                                 readNumber(parser, shear, 0, 1, shearValue), readNumber(parser, airDensity, 0.5, 1.5, density)}) {
        if (!error.isEmpty())
            return usageError(error);
    }
    if (site.hubHeight && !site.height)
        return usageError(QStringLiteral("--hub-height goes with --height, the anemometer's"));
    if (!parser.isSet(turbine) && (site.hubHeight || shearValue || density))
        return usageError(QStringLiteral("--hub-height, --shear and --air-density go with --turbine"));
    site.shear = shearValue.value_or(site.shear);
    site.airDensity = density.value_or(site.airDensity);
    if (parser.isSet(turbine)) {
        QString error;
        site.turbine = ReadTurbineCurve(parser.value(turbine), error);
        if (!site.turbine) {
            std::fprintf(stderr, "windlog report: %s\n", qPrintable(error));
            return EXIT_FAILURE;
        }
    }

    QString error;
    const std::unique_ptr<ArchiveFile> archive = ArchiveFile::open(parser.value(archiveOption), ArchiveFile::Access::ReadOnly, error,
                                                                        true, "blocks");
    if (!archive) {
        std::fprintf(stderr, "windlog report: %s\n", qPrintable(error));
        return EXIT_FAILURE;
    }
    const ArchiveReader reader(*archive);
    if (!spanGiven) {
        const auto range = reader.dayRange();
        if (!range) {
            std::fprintf(stderr, "windlog report: the archive holds no day yet\n");
            return EXIT_FAILURE;
        }
        span = {range->first, range->second, true};
    }
    const int64_t start = LocalDays::start(span.from), end = LocalDays::end(span.to);
    SiteReportMaker maker(start, end, site);
    if (!VisitScreenedBlocks(reader, start, end, [&maker](const WindRecord &block) { maker.add(block); })) {
        std::fprintf(stderr, "windlog report: can't read %s's blocks: %s\n", qPrintable(parser.value(archiveOption)),
                     qPrintable(archive->lastError()));
        return EXIT_FAILURE;
    }
    const SiteReport report = maker.report();
    if (report.blocks == 0) {
        std::fprintf(stderr, "windlog report: the archive has no ten-minute block from %s to %s\n",
                     qPrintable(span.from.toString(Qt::ISODate)), qPrintable(span.to.toString(Qt::ISODate)));
        return EXIT_FAILURE;
    }
    const QByteArray text = parser.value(format) == QLatin1String("json") ? SiteReportJson(report) + '\n'
                                                                          : SiteReportText(report).toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    return EXIT_SUCCESS;
}
