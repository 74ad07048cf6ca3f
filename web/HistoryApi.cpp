#include "HistoryApi.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "LocalDays.h"
#include "RecordFormat.h"
#include "SiteReport.h"
#include "WindDistribution.h"

#include "JsonText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

WebResponse jsonAnswer(const JsonObjectText &object)
{
    WebResponse response;
    response.contentType = "application/json";
    response.body = object.done() + '\n';
    return response;
}

std::optional<QByteArray> utcText(const std::optional<int64_t> &time)
{
    return time ? std::optional<QByteArray>(UtcTimeText(*time)) : std::nullopt;
}

// YYYY-MM-DD, or YYYY-MM for a month.
QByteArray dateText(QDate date, bool monthOnly = false)
{
    char text[16];
    const int length = monthOnly ? std::snprintf(text, sizeof text, "%04d-%02d", date.year(), date.month())
                                 : std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QByteArray(text, length);
}

// Speeds to the cm/s that the archive keeps.
void addSpeed(JsonObjectText &object, const char *name, const std::optional<double> &speed)
{
    object.number(name, speed, 2);
}

void addPeak(JsonObjectText &object, const char *speedName, const char *timeName, const std::optional<Peak> &peak)
{
    addSpeed(object, speedName, peak ? std::optional<double>(peak->speed) : std::nullopt);
    object.text(timeName, utcText(peak ? std::optional<int64_t>(peak->time) : std::nullopt));
}

// A span of local days from the parameters `from` and `to` (YYYY-MM-DD),
// both included, at most `bound` days long.
QString daySpan(const WebSite::Parameter &parameter, int bound, QDate &from, QDate &to)
{
    from = QDate::fromString(parameter("from").value_or(QString()), Qt::ISODate);
    to = QDate::fromString(parameter("to").value_or(QString()), Qt::ISODate);
    if (!from.isValid() || !to.isValid() || to < from)
        return QStringLiteral("from and to take two days as YYYY-MM-DD, the first not after the second");
    if (from.daysTo(to) >= bound)
        return QStringLiteral("a span of at most %1 days, please").arg(bound);
    return {};
}

QByteArray bandObject(int64_t end, int64_t seconds, const std::optional<double> &mean,
                      const std::optional<double> &gust, const std::optional<double> &lull)
{
    JsonObjectText object;
    object.text("end", UtcTimeText(end)).number("seconds", seconds);
    addSpeed(object, "mean", mean);
    addSpeed(object, "gust", gust);
    addSpeed(object, "lull", lull);
    return object.done();
}

} // namespace

HistoryApi::HistoryApi(QString archivePath, QString turbineFolder)
    : m_path(std::move(archivePath)), m_turbineFolder(std::move(turbineFolder))
{
}

HistoryApi::~HistoryApi() = default;

ArchiveReader *HistoryApi::reader(QString &error)
{
    if (m_path.isEmpty()) {
        error = QStringLiteral("This windlog keeps no history: start it with --archive FILE.");
        return nullptr;
    }
    if (!m_reader) {
        // windlog checked every page when it opened the archive for writing.
        m_file = ArchiveFile::open(m_path, ArchiveFile::Access::ReadOnly, error, false);
        if (!m_file)
            return nullptr;
        m_reader = std::make_unique<ArchiveReader>(*m_file);
    }
    return m_reader.get();
}

std::optional<WebResponse> HistoryApi::respond(const QString &path, const WebSite::Parameter &parameter)
{
    using Answer = WebResponse (HistoryApi::*)(const WebSite::Parameter &);
    static const std::pair<const char *, Answer> routes[] = {
        {"/api/days", &HistoryApi::days},
        {"/api/months", &HistoryApi::months},
        {"/api/distribution", &HistoryApi::distribution},
        {"/api/series", &HistoryApi::series},
        {"/api/blocks", &HistoryApi::blocks},
        {"/api/report", &HistoryApi::report},
        {"/api/turbines", &HistoryApi::turbines},
    };
    const bool peaksAsked = path == QLatin1String("/api/peaks");
    const auto route = std::find_if(std::begin(routes), std::end(routes),
                                    [&path](const auto &r) { return path == QLatin1String(r.first); });
    const bool recordsAsked = path == QLatin1String("/api/records");
    if (!peaksAsked && !recordsAsked && route == std::end(routes))
        return std::nullopt;
    if (recordsAsked && m_path.isEmpty())
        return std::nullopt; // today's records, from the live wind
    QString error;
    if (!reader(error))
        return WebSite::error(m_path.isEmpty() ? 404 : 503, error);
    if (peaksAsked)
        return peaks();
    if (recordsAsked)
        return records(parameter);
    return (this->*(route->second))(parameter);
}

WebResponse HistoryApi::days(const WebSite::Parameter &parameter)
{
    QDate from, to;
    if (const QString error = daySpan(parameter, maximumDays, from, to); !error.isEmpty())
        return WebSite::error(400, error);
    std::vector<QByteArray> days;
    for (const DaySummary &day : m_reader->days(from, to))
        days.push_back(DaySummaryJson(day, dateText(day.day)));
    return jsonAnswer(JsonObjectText().text("from", dateText(from)).text("to", dateText(to)).json("days", JsonArrayText(days)));
}

WebResponse HistoryApi::months(const WebSite::Parameter &parameter)
{
    const QDate from = QDate::fromString(parameter("from").value_or(QString()) + QStringLiteral("-01"), Qt::ISODate);
    const QDate toFirst = QDate::fromString(parameter("to").value_or(QString()) + QStringLiteral("-01"), Qt::ISODate);
    if (!from.isValid() || !toFirst.isValid() || toFirst < from)
        return WebSite::error(400, QStringLiteral("from and to take two months as YYYY-MM, the first not after the second"));
    if ((toFirst.year() - from.year()) * 12 + toFirst.month() - from.month() >= maximumMonths)
        return WebSite::error(400, QStringLiteral("a span of at most %1 months, please").arg(maximumMonths));
    std::vector<QByteArray> months;
    for (const DaySummary &month : MonthsOf(m_reader->days(from, toFirst.addMonths(1).addDays(-1))))
        months.push_back(DaySummaryJson(month, dateText(month.day, true)));
    return jsonAnswer(JsonObjectText()
                          .text("from", dateText(from, true))
                          .text("to", dateText(toFirst, true))
                          .json("months", JsonArrayText(months)));
}

namespace {

// The span that since and until give, by default today up to now; an error
// text when one isn't a time or the span is longer than `days`.
QString timeSpan(const WebSite::Parameter &parameter, int days, const char *what, int64_t &start, int64_t &end)
{
    std::optional<int64_t> since, until;
    for (auto [name, time] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
        if (const auto text = parameter(name); text && !(*time = ParseTimeText(*text)))
            return QStringLiteral("%1 takes an ISO 8601 time, such as 2026-12-13T06:00Z").arg(QLatin1String(name));
    }
    end = until.value_or(QDateTime::currentSecsSinceEpoch());
    start = since.value_or(LocalDays::start(QDateTime::fromSecsSinceEpoch(end).date()));
    if (end - start > int64_t(days) * 86400)
        return QStringLiteral("a span of at most %1 days of %2, please").arg(days).arg(QLatin1String(what));
    return {};
}

} // namespace

WebResponse HistoryApi::records(const WebSite::Parameter &parameter)
{
    int64_t start = 0, end = 0;
    if (const QString error = timeSpan(parameter, maximumRecordDays, "records", start, end); !error.isEmpty())
        return WebSite::error(400, error);
    WebResponse response;
    response.contentType = "application/x-ndjson";
    // A week of one-second records is some 100 MB: read and sent a piece at
    // a time, each after the last record of the one before.
    response.pieces = [this, after = start - 1, end]() mutable {
        QByteArray piece;
        for (const ArchivedRecord &archived : m_reader->records(after, end, int64_t(WebSite::recordsAPiece))) {
            const QByteArray line = RecordLine(archived.record, RecordFormat::JsonLines);
            piece += archived.gustTime
                ? JsonObjectText::extending(line).text("gustTime", UtcTimeText(*archived.gustTime)).done() + '\n'
                : line;
            after = archived.record.time;
        }
        return piece;
    };
    return response;
}

// The ten-minute blocks in the records' shape, a piece at a time; their
// quality screened from the hours before the span on, so that a run that
// began before it is found.
WebResponse HistoryApi::blocks(const WebSite::Parameter &parameter)
{
    int64_t start = 0, end = 0;
    if (const QString error = timeSpan(parameter, maximumBlockDays, "blocks", start, end); !error.isEmpty())
        return WebSite::error(400, error);
    WebResponse response;
    response.contentType = "application/x-ndjson";
    const QualityBounds bounds;
    auto screen = std::make_shared<QualityScreen>(bounds, TenMinuteBlock::length);
    response.pieces = [this, screen, after = start - BlockLookBack(bounds), start, end]() mutable {
        // An empty piece ends the answer: the blocks looked back over alone make none.
        QByteArray piece;
        while (piece.isEmpty()) {
            const std::vector<TenMinuteBlock> blocks = m_reader->blocks(after, end, int64_t(WebSite::recordsAPiece));
            if (blocks.empty())
                break;
            for (const WindRecord &record : BlockRecords(blocks, *screen)) {
                if (record.time > start)
                    piece += RecordLine(record, RecordFormat::JsonLines);
                after = record.time;
            }
        }
        return piece;
    };
    return response;
}

// The turbines whose curves the folder holds, by their files' names.
QStringList HistoryApi::turbineNames() const
{
    QStringList names;
    for (const QString &file : QDir(m_turbineFolder).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name))
        names.append(QFileInfo(file).completeBaseName());
    return names;
}

WebResponse HistoryApi::turbines(const WebSite::Parameter &)
{
    std::vector<QByteArray> names;
    for (const QString &name : turbineNames())
        names.push_back(JsonStringText(name.toUtf8()));
    return jsonAnswer(JsonObjectText().json("turbines", JsonArrayText(names)));
}

// The site report of a span of days, with one of the folder's turbines if
// asked for: a name from its list, never a path.
WebResponse HistoryApi::report(const WebSite::Parameter &parameter)
{
    QDate from, to;
    if (const QString error = daySpan(parameter, maximumReportDays, from, to); !error.isEmpty())
        return WebSite::error(400, error);
    SiteOptions site;
    if (const auto turbine = parameter("turbine"); turbine && !turbine->isEmpty()) {
        if (!turbineNames().contains(*turbine))
            return WebSite::error(400, QStringLiteral("no turbine '%1'; /api/turbines lists them").arg(*turbine));
        QString error;
        site.turbine = ReadTurbineCurve(QDir(m_turbineFolder).filePath(*turbine + QStringLiteral(".csv")), error);
        if (!site.turbine)
            return WebSite::error(500, error);
    }
    const int64_t start = LocalDays::start(from), end = LocalDays::end(to);
    SiteReportMaker maker(start, end, site);
    if (!VisitScreenedBlocks(*m_reader, start, end, [&maker](const WindRecord &block) { maker.add(block); }))
        return WebSite::error(503, QStringLiteral("the archive can't be read: %1").arg(m_file->lastError()));
    WebResponse response;
    response.contentType = "application/json";
    response.body = SiteReportJson(maker.report());
    return response;
}

WebResponse HistoryApi::distribution(const WebSite::Parameter &parameter)
{
    QDate from, to;
    if (const QString error = daySpan(parameter, maximumDistributionDays, from, to); !error.isEmpty())
        return WebSite::error(400, error);
    const WindDistribution spread = DistributionOf(TotalOf(m_reader->days(from, to)));
    std::vector<QByteArray> bins;
    std::size_t used = spread.histogram.size();
    while (used > 0 && spread.histogram[used - 1] == 0)
        --used;
    for (std::size_t bin = 0; bin < used; ++bin) {
        JsonObjectText object;
        object.number("from", int64_t(bin));
        if (bin + 1 < spread.histogram.size())
            object.number("to", int64_t(bin + 1));
        else
            object.json("to", "null");
        object.number("seconds", int64_t(spread.histogram[bin]));
        object.number("share", spread.seconds ? std::optional<double>(double(spread.histogram[bin]) / double(spread.seconds)) : 0.0, 6);
        bins.push_back(object.done());
    }
    JsonObjectText object;
    object.text("from", dateText(from)).text("to", dateText(to)).number("seconds", spread.seconds);
    addSpeed(object, "mean", spread.mean);
    object.number("powerDensity", spread.powerDensity, 1).number("airDensity", WindDistribution::airDensity, 3);
    object.json("weibull", spread.weibull ? JsonObjectText()
                                                .number("k", spread.weibull->k, 2)
                                                .number("c", spread.weibull->c, 2)
                                                .done()
                                          : QByteArray("null"));
    object.number("importedSeconds", spread.importedSeconds).json("bins", JsonArrayText(bins));
    return jsonAnswer(object);
}

// The highest gust and 10-minute mean of all time, of this year and of this month.
WebResponse HistoryApi::peaks()
{
    const QDate today = QDate::currentDate();
    const std::pair<const char *, QDate> spans[] = {{"allTime", QDate(1970, 1, 1)},
                                                    {"year", QDate(today.year(), 1, 1)},
                                                    {"month", QDate(today.year(), today.month(), 1)}};
    JsonObjectText object;
    for (const auto &[name, from] : spans) {
        const SpanPeaks peaks = m_reader->peaks(from, QDate(9999, 12, 31));
        JsonObjectText span;
        span.text("from", dateText(from));
        addPeak(span, "gust", "gustTime", peaks.gust);
        addPeak(span, "mean10", "mean10Time", peaks.mean10);
        object.json(name, span.done());
    }
    if (const auto range = m_reader->dayRange())
        object.text("firstDay", dateText(range->first)).text("lastDay", dateText(range->second));
    return jsonAnswer(object);
}

// A chart's bands: minutes for up to two days, hours for up to two months
// (from the records), days beyond (from the days' summaries, which stay
// when old records are deleted).
WebResponse HistoryApi::series(const WebSite::Parameter &parameter)
{
    QDate from, to;
    if (const QString error = daySpan(parameter, maximumDays, from, to); !error.isEmpty())
        return WebSite::error(400, error);
    const int64_t start = LocalDays::start(from), end = LocalDays::end(to);
    // Counted in days, as the page asks, whatever a clock change makes of them.
    const int step = ArchiveSpanStep((from.daysTo(to) + 1) * 86400);
    std::vector<QByteArray> bands;
    for (const WindBand &band : ArchiveSpanBands(*m_reader, start, end, step))
        bands.push_back(bandObject(band.end, band.seconds, band.mean, band.gust, band.lull));
    // The span's calibrations: more than one, and its wind is no one series.
    std::vector<QByteArray> calibrations;
    for (const NotedCalibration &noted : m_reader->calibrations(start, end))
        calibrations.push_back(
            JsonObjectText().text("since", UtcTimeText(noted.since)).text("calibration", noted.calibration.toUtf8()).done());
    // The alarms' changes in the span, for the list under the chart.
    std::vector<QByteArray> alarms;
    for (const AlarmChange &change : m_reader->alarmChanges(start, end))
        alarms.push_back(AlarmChangeJson(change));
    return jsonAnswer(JsonObjectText()
                          .text("from", dateText(from))
                          .text("to", dateText(to))
                          .json("calibrations", JsonArrayText(calibrations))
                          .json("alarms", JsonArrayText(alarms))
                          .text("start", UtcTimeText(start))
                          .text("end", UtcTimeText(end))
                          .number("step", int64_t(step))
                          .json("bands", JsonArrayText(bands)));
}

std::optional<std::vector<ArchivedRecord>> HistoryApi::recordsOfDay(QDate day)
{
    QString error;
    if (!reader(error))
        return std::nullopt;
    return m_reader->records(LocalDays::start(day), LocalDays::end(day));
}
