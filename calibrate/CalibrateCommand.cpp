#include "CalibrateCommand.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "Calibration.h"
#include "DataLines.h"
#include "LinearFit.h"
#include "NearestName.h"
#include "RecordFormat.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int usageErrorStatus = 2;

int usageError(const QString &text)
{
    std::fprintf(stderr, "windlog calibrate: %s\nTry 'windlog calibrate --help' for more information.\n", qPrintable(text));
    return usageErrorStatus;
}

int failure(const QString &text)
{
    std::fprintf(stderr, "windlog calibrate: %s\n", qPrintable(text));
    return EXIT_FAILURE;
}

// A line of the input: its two fields, and where it stands.
struct InputLine
{
    QString first, second;
    QString where; // FILE:LINE
};

// The lines of two fields; a first line whose first field `isValue` doesn't
// take is a header. Nothing, with the reason in `error`, for a file that
// can't be read or a line that isn't two fields.
template<typename IsValue>
std::optional<std::vector<InputLine>> readLines(const QString &path, IsValue isValue, QString &error)
{
    std::vector<InputLine> lines;
    bool first = true;
    const bool read = ReadDataLines(path, error, [&](const DataLine &line) {
        const bool header = first && !isValue(line.fields.value(0));
        first = false;
        if (header)
            return true;
        if (line.fields.size() != 2) {
            error = QStringLiteral("%1: expected two fields, not %2").arg(line.where, QuotedPiece(line.text));
            return false;
        }
        lines.push_back({line.fields[0], line.fields[1], line.where});
        return true;
    });
    return read ? std::optional<std::vector<InputLine>>(std::move(lines)) : std::nullopt;
}

QString badNumber(const InputLine &line, const QString &field, const QString &what)
{
    return QStringLiteral("%1: %2 is no %3").arg(line.where, QuotedPiece(field), what);
}

// Pairs given as they are: pulses a second, m/s.
std::optional<std::vector<ReferencePair>> pairsFromFile(const QString &path, QString &error)
{
    const auto lines = readLines(path, [](const QString &field) { return ParseNumber(field).has_value(); }, error);
    if (!lines)
        return std::nullopt;
    std::vector<ReferencePair> pairs;
    for (const InputLine &line : *lines) {
        const std::optional<double> rate = ParseNumber(line.first);
        const std::optional<double> speed = ParseNumber(line.second);
        if (!rate || *rate < 0) {
            error = badNumber(line, line.first, QStringLiteral("pulse rate"));
            return std::nullopt;
        }
        if (!speed || *speed < 0) {
            error = badNumber(line, line.second, QStringLiteral("speed"));
            return std::nullopt;
        }
        pairs.push_back({*rate, *speed, line.where});
    }
    return pairs;
}

// A reference instrument's log (a time, m/s), each reading paired with the
// archive's record that ends at the same time, where that record measured.
std::optional<std::vector<ReferencePair>> pairsFromArchive(const QString &archivePath, const QString &logPath,
                                                           int &unmatched, QString &error)
{
    const auto lines = readLines(logPath, [](const QString &field) { return ParseTimeText(field).has_value(); }, error);
    if (!lines)
        return std::nullopt;
    std::vector<std::pair<int64_t, double>> readings;
    for (const InputLine &line : *lines) {
        const std::optional<int64_t> time = ParseTimeText(line.first);
        const std::optional<double> speed = ParseNumber(line.second);
        if (!time) {
            error = badNumber(line, line.first, QStringLiteral("time (ISO 8601)"));
            return std::nullopt;
        }
        if (!speed || *speed < 0) {
            error = badNumber(line, line.second, QStringLiteral("speed"));
            return std::nullopt;
        }
        readings.emplace_back(*time, *speed);
    }
    std::unique_ptr<ArchiveFile> archive = ArchiveFile::open(archivePath, ArchiveFile::Access::ReadOnly, error);
    if (!archive)
        return std::nullopt;
    std::map<int64_t, WindRecord> records;
    if (!readings.empty()) {
        const auto [earliest, latest] = std::minmax_element(readings.begin(), readings.end());
        for (const ArchivedRecord &archived : ArchiveReader(*archive).records(earliest->first - 1, latest->first))
            records[archived.record.time] = archived.record;
    }
    std::vector<ReferencePair> pairs;
    unmatched = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const auto found = records.find(readings[i].first);
        if (found == records.end() || found->second.status != WindowStatus::Ok || found->second.seconds <= 0) {
            ++unmatched;
            continue;
        }
        const WindRecord &record = found->second;
        pairs.push_back({double(record.pulses) / record.seconds, readings[i].second, (*lines)[i].where});
    }
    return pairs;
}

// A number for the option line: up to 4 decimals, none trailing.
QString optionNumber(double value)
{
    QString text = QString::number(value, 'f', 4);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

void printFit(const LinearFit &fit, const std::vector<ReferencePair> &pairs, bool throughZero)
{
    const ReferencePair &worst = pairs[fit.largestAt];
    std::printf("pairs: %zu\n", pairs.size());
    std::printf("slope: %.4f m/s per pulse a second\n", fit.slope);
    std::printf("offset: %.4f m/s%s\n", fit.offset, throughZero ? " (through zero)" : "");
    std::printf("R²: %.5f\n", fit.rSquared);
    std::printf("largest residual: %+.3f m/s at %g pulses a second (%s)\n", fit.largestResidual,
                worst.pulsesPerSecond, qPrintable(worst.where));
    QString option = QStringLiteral("--calibration ") + optionNumber(fit.slope);
    if (!throughZero)
        option += QLatin1Char(',') + optionNumber(fit.offset);
    std::printf("option: %s\n", qPrintable(option));
    if (QString error; !ParseCalibrationLine(option.section(QLatin1Char(' '), 1), error))
        std::fprintf(stderr, "windlog calibrate: windlog would refuse this line: %s\n", qPrintable(error));
}

} // namespace

int RunCalibrate(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fits the anemometer's calibration line, m/s = SLOPE x pulses a second + OFFSET, to a reference "
        "instrument's readings: PAIRS is a file of pulses a second and m/s, a pair a line; with --archive, "
        "a reference log of an ISO 8601 time and m/s a line, each reading paired with the archive's record "
        "that ends at that time."));
    const QCommandLineOption archive(QStringLiteral("archive"),
                                     QStringLiteral("Pair a reference log's readings with this archive's records."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption throughZero(QStringLiteral("through-zero"), QStringLiteral("Fit a slope alone, no offset."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    parser.addOptions({archive, throughZero, help});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The pairs, or with --archive the reference log."));
    if (!parser.parse(QStringList{QStringLiteral("windlog calibrate")} + arguments))
        return usageError(CommandLineError(parser, {archive, throughZero, help}));
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        std::printf("%s", qPrintable(text.replace(0, text.indexOf(QLatin1Char('\n')),
                                                  QStringLiteral("Usage: windlog calibrate [--through-zero] "
                                                                 "[--archive FILE] FILE"))));
        return EXIT_SUCCESS;
    }
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("give one file of readings"));
    if (parser.isSet(archive) && parser.value(archive).isEmpty())
        return usageError(QStringLiteral("--archive takes a file name"));

    QString error;
    int unmatched = 0;
    const QString input = parser.positionalArguments().constFirst();
    const auto pairs = parser.isSet(archive) ? pairsFromArchive(parser.value(archive), input, unmatched, error)
                                             : pairsFromFile(input, error);
    if (!pairs)
        return failure(error);
    if (unmatched > 0)
        std::fprintf(stderr, "windlog calibrate: %d reading(s) had no record that measured at their time; left out\n",
                     unmatched);
    const std::optional<LinearFit> fit = FitLine(*pairs, parser.isSet(throughZero), error);
    if (!fit)
        return failure(error);
    printFit(*fit, *pairs, parser.isSet(throughZero));
    return EXIT_SUCCESS;
}
