#include "HistoryApi.h"

#include "ArchiveFile.h"
#include "ArchiveReader.h"
#include "LocalDays.h"
#include "RecordFormat.h"
#include "WindDistribution.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

WebResponse jsonAnswer(const QJsonObject &object)
{
    WebResponse response;
    response.contentType = "application/json";
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    return response;
}

QString utcText(int64_t time)
{
    return QString::fromLatin1(UtcTimeText(time));
}

void insertSpeed(QJsonObject &object, const char *name, const std::optional<double> &speed)
{
    object.insert(QLatin1String(name), speed ? QJsonValue(std::round(*speed * 100) / 100) : QJsonValue());
}

void insertPeak(QJsonObject &object, const char *name, const std::optional<Peak> &peak)
{
    insertSpeed(object, name, peak ? std::optional<double>(peak->speed) : std::nullopt);
    object.insert(QLatin1String(name) + QLatin1String("Time"), peak ? QJsonValue(utcText(peak->time)) : QJsonValue());
}

QJsonObject summaryObject(const DaySummary &day, const QString &key, const QString &name)
{
    QJsonObject object{{key, name},
                       {QStringLiteral("records"), qint64(day.records)},
                       {QStringLiteral("seconds"), qint64(day.seconds)},
                       {QStringLiteral("pulses"), qint64(day.pulses)},
                       {QStringLiteral("windRunKm"), std::round(day.windRunKm() * 10) / 10},
                       {QStringLiteral("importedSeconds"), qint64(day.importedSeconds)}};
    insertSpeed(object, "mean", day.mean());
    insertPeak(object, "gust", day.gust);
    insertPeak(object, "mean10", day.mean10);
    insertSpeed(object, "lull", day.lull);
    return object;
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

// ISO 8601: a time in UTC (Z) or with an offset, else local; a date alone is
// its local midnight.
std::optional<int64_t> parseTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        time = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    return time.isValid() ? std::optional<int64_t>(time.toSecsSinceEpoch()) : std::nullopt;
}

// The resolution of a chart of the span: the records' minutes for two days,
// hours up to two months, days beyond.
int seriesStep(QDate from, QDate to)
{
    const qint64 days = from.daysTo(to) + 1;
    return days <= 2 ? 60 : days <= 62 ? 3600 : 86400;
}

QJsonObject bandObject(int64_t end, int64_t seconds, const std::optional<double> &mean,
                       const std::optional<double> &gust, const std::optional<double> &lull)
{
    QJsonObject object{{QStringLiteral("end"), utcText(end)}, {QStringLiteral("seconds"), qint64(seconds)}};
    insertSpeed(object, "mean", mean);
    insertSpeed(object, "gust", gust);
    insertSpeed(object, "lull", lull);
    return object;
}

} // namespace

HistoryApi::HistoryApi(QString archivePath) : m_path(std::move(archivePath)) {}

HistoryApi::~HistoryApi() = default;

ArchiveReader *HistoryApi::reader(QString &error)
{
    if (m_path.isEmpty()) {
        error = QStringLiteral("This windlog keeps no history: start it with --archive FILE.");
        return nullptr;
    }
    if (!m_reader) {
        m_file = ArchiveFile::open(m_path, ArchiveFile::Access::ReadOnly, error);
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
    QJsonArray days;
    for (const DaySummary &day : m_reader->days(from, to))
        days.append(summaryObject(day, QStringLiteral("day"), day.day.toString(Qt::ISODate)));
    return jsonAnswer({{QStringLiteral("from"), from.toString(Qt::ISODate)},
                       {QStringLiteral("to"), to.toString(Qt::ISODate)},
                       {QStringLiteral("days"), days}});
}

WebResponse HistoryApi::months(const WebSite::Parameter &parameter)
{
    const QDate from = QDate::fromString(parameter("from").value_or(QString()) + QStringLiteral("-01"), Qt::ISODate);
    const QDate toFirst = QDate::fromString(parameter("to").value_or(QString()) + QStringLiteral("-01"), Qt::ISODate);
    if (!from.isValid() || !toFirst.isValid() || toFirst < from)
        return WebSite::error(400, QStringLiteral("from and to take two months as YYYY-MM, the first not after the second"));
    if ((toFirst.year() - from.year()) * 12 + toFirst.month() - from.month() >= maximumMonths)
        return WebSite::error(400, QStringLiteral("a span of at most %1 months, please").arg(maximumMonths));
    QJsonArray months;
    for (const DaySummary &month : MonthsOf(m_reader->days(from, toFirst.addMonths(1).addDays(-1))))
        months.append(summaryObject(month, QStringLiteral("month"), month.day.toString(QStringLiteral("yyyy-MM"))));
    return jsonAnswer({{QStringLiteral("from"), from.toString(QStringLiteral("yyyy-MM"))},
                       {QStringLiteral("to"), toFirst.toString(QStringLiteral("yyyy-MM"))},
                       {QStringLiteral("months"), months}});
}

WebResponse HistoryApi::records(const WebSite::Parameter &parameter)
{
    std::optional<int64_t> since, until;
    for (auto [name, time] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
        if (const auto text = parameter(name); text && !(*time = parseTime(*text)))
            return WebSite::error(400, QStringLiteral("%1 takes an ISO 8601 time, such as 2026-12-13T06:00Z").arg(QLatin1String(name)));
    }
    const int64_t end = until.value_or(QDateTime::currentSecsSinceEpoch());
    const int64_t start = since.value_or(LocalDays::start(QDateTime::fromSecsSinceEpoch(end).date()));
    if (end - start > int64_t(maximumRecordDays) * 86400)
        return WebSite::error(400, QStringLiteral("a span of at most %1 days of records, please").arg(maximumRecordDays));
    WebResponse response;
    response.contentType = "application/x-ndjson";
    for (const ArchivedRecord &archived : m_reader->records(start - 1, end)) {
        QByteArray line = RecordLine(archived.record, RecordFormat::JsonLines);
        if (archived.gustTime) {
            line.chop(2); // "}\n"
            line += ", \"gustTime\": \"" + UtcTimeText(*archived.gustTime) + "\"}\n";
        }
        response.body += line;
    }
    return response;
}

WebResponse HistoryApi::distribution(const WebSite::Parameter &parameter)
{
    QDate from, to;
    if (const QString error = daySpan(parameter, maximumDistributionDays, from, to); !error.isEmpty())
        return WebSite::error(400, error);
    const WindDistribution spread = DistributionOf(TotalOf(m_reader->days(from, to)));
    QJsonArray bins;
    std::size_t used = spread.histogram.size();
    while (used > 0 && spread.histogram[used - 1] == 0)
        --used;
    for (std::size_t bin = 0; bin < used; ++bin) {
        bins.append(QJsonObject{{QStringLiteral("from"), int(bin)},
                                {QStringLiteral("to"), bin + 1 < spread.histogram.size() ? QJsonValue(int(bin + 1)) : QJsonValue()},
                                {QStringLiteral("seconds"), qint64(spread.histogram[bin])},
                                {QStringLiteral("share"), spread.seconds ? double(spread.histogram[bin]) / double(spread.seconds) : 0.0}});
    }
    QJsonObject object{{QStringLiteral("from"), from.toString(Qt::ISODate)},
                       {QStringLiteral("to"), to.toString(Qt::ISODate)},
                       {QStringLiteral("seconds"), qint64(spread.seconds)},
                       {QStringLiteral("importedSeconds"), qint64(spread.importedSeconds)},
                       {QStringLiteral("airDensity"), WindDistribution::airDensity},
                       {QStringLiteral("bins"), bins}};
    insertSpeed(object, "mean", spread.mean);
    object.insert(QStringLiteral("powerDensity"), spread.powerDensity ? QJsonValue(std::round(*spread.powerDensity * 10) / 10) : QJsonValue());
    object.insert(QStringLiteral("weibull"), spread.weibull ? QJsonValue(QJsonObject{{QStringLiteral("k"), std::round(spread.weibull->k * 100) / 100},
                                                                                     {QStringLiteral("c"), std::round(spread.weibull->c * 100) / 100}})
                                                            : QJsonValue());
    return jsonAnswer(object);
}

// The highest gust and 10-minute mean of all time, of this year and of this month.
WebResponse HistoryApi::peaks()
{
    const QDate today = QDate::currentDate();
    const std::pair<const char *, QDate> spans[] = {{"allTime", QDate(1970, 1, 1)},
                                                    {"year", QDate(today.year(), 1, 1)},
                                                    {"month", QDate(today.year(), today.month(), 1)}};
    QJsonObject object;
    for (const auto &[name, from] : spans) {
        const SpanPeaks peaks = m_reader->peaks(from, QDate(9999, 12, 31));
        QJsonObject span{{QStringLiteral("from"), from.toString(Qt::ISODate)}};
        insertPeak(span, "gust", peaks.gust);
        insertPeak(span, "mean10", peaks.mean10);
        object.insert(QLatin1String(name), span);
    }
    if (const auto range = m_reader->dayRange()) {
        object.insert(QStringLiteral("firstDay"), range->first.toString(Qt::ISODate));
        object.insert(QStringLiteral("lastDay"), range->second.toString(Qt::ISODate));
    }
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
    const int step = seriesStep(from, to);
    QJsonArray bands;
    if (step < 86400) {
        for (const WindBand &band : m_reader->bands(LocalDays::start(from), LocalDays::start(to.addDays(1)), step))
            bands.append(bandObject(band.end, band.seconds, band.mean, band.gust, band.lull));
    } else {
        for (const DaySummary &day : m_reader->days(from, to)) {
            if (day.seconds > 0)
                bands.append(bandObject(LocalDays::start(day.day.addDays(1)), day.seconds, day.mean(),
                                        day.gust ? std::optional<double>(day.gust->speed) : std::nullopt, day.lull));
        }
    }
    return jsonAnswer({{QStringLiteral("from"), from.toString(Qt::ISODate)},
                       {QStringLiteral("to"), to.toString(Qt::ISODate)},
                       {QStringLiteral("start"), utcText(LocalDays::start(from))},
                       {QStringLiteral("end"), utcText(LocalDays::start(to.addDays(1)))},
                       {QStringLiteral("step"), step},
                       {QStringLiteral("bands"), bands}});
}

std::optional<std::vector<ArchivedRecord>> HistoryApi::recordsOfDay(QDate day)
{
    QString error;
    if (!reader(error))
        return std::nullopt;
    return m_reader->records(LocalDays::start(day), LocalDays::start(day.addDays(1)));
}
