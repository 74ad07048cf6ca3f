#include "WebSite.h"

#include "ArchiveReader.h"
#include "HistoryApi.h"
#include "LiveWind.h"
#include "RecordFormat.h"
#include "RecordFileReader.h"
#include "WindPlot.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

namespace {

constexpr std::chrono::seconds todayRedrawn{30};

// A file of the page: gzip where the browser takes it, and nothing but a 304
// where it has this very file already. "no-cache": asked after each time,
// so that a new windlog's page is never hidden behind an old one.
WebResponse asset(const StaticFile &file, const WebSite::Parameter &header)
{
    const auto headerValue = [&header](const char *name) {
        const std::optional<QString> value = header ? header(name) : std::nullopt;
        return value ? value->toLatin1() : QByteArray();
    };
    const bool gzip = !file.gzipped.isEmpty() && AcceptsGzip(headerValue("Accept-Encoding"));
    WebResponse response;
    response.contentType = file.contentType;
    response.cacheControl = "no-cache";
    response.etag = gzip ? file.gzippedTag : file.tag;
    if (MatchesTag(headerValue("If-None-Match"), file.tag, file.gzippedTag)) {
        response.status = 304;
        return response;
    }
    response.body = gzip ? file.gzipped : file.body;
    response.contentEncoding = gzip ? "gzip" : "";
    return response;
}

WebResponse json(const QByteArray &contentType, const QByteArray &body)
{
    WebResponse response;
    response.contentType = contentType;
    response.body = body;
    return response;
}

} // namespace

QByteArray WebResponse::wholeBody() const
{
    if (!pieces)
        return body;
    QByteArray whole;
    for (QByteArray piece; !(piece = pieces()).isEmpty();)
        whole += piece;
    return whole;
}

WebSite::WebSite(const LiveWind &live, QString recordFile, QString archive, QString turbines)
    : m_live(live), m_hasArchive(!archive.isEmpty()),
      m_history(std::make_unique<HistoryApi>(std::move(archive), std::move(turbines))),
      m_recordFile(std::move(recordFile)),
      m_files{{QStringLiteral("/"), StaticFile::load("index.html", "text/html; charset=utf-8")},
              {QStringLiteral("/app.js"), StaticFile::load("app.js", "text/javascript; charset=utf-8")},
              {QStringLiteral("/chart.js"), StaticFile::load("chart.js", "text/javascript; charset=utf-8")},
              {QStringLiteral("/history.js"), StaticFile::load("history.js", "text/javascript; charset=utf-8")},
              {QStringLiteral("/style.css"), StaticFile::load("style.css", "text/css; charset=utf-8")},
              {QStringLiteral("/icon.svg"), StaticFile::load("icon.svg", "image/svg+xml")}}
{
}

WebSite::~WebSite() = default;

WebResponse WebSite::notFound()
{
    return error(404, QStringLiteral("There is no such page here."));
}

WebResponse WebSite::error(int status, const QString &text)
{
    WebResponse response;
    response.status = status;
    response.body = text.toUtf8() + '\n';
    return response;
}

WebResponse WebSite::respond(const QString &path, const Parameter &parameter, const Parameter &header)
{
    if (const auto file = m_files.find(path); file != m_files.end())
        return asset(file->second, header);
    if (path == QLatin1String("/events")) {
        WebResponse response;
        response.contentType = "text/event-stream";
        response.eventStream = true;
        return response;
    }
    if (path == QLatin1String("/api/now"))
        return json("application/json", m_live.nowJson() + '\n');
    if (path == QLatin1String("/api/hour"))
        return json("application/json", m_live.hourJson() + '\n');
    if (std::optional<WebResponse> answer = m_history->respond(path, parameter))
        return *answer;
    if (path == QLatin1String("/api/records"))
        return records(parameter);
    if (path == QLatin1String("/day.svg"))
        return dayPicture(parameter);
    if (path == QLatin1String("/metrics"))
        return json("text/plain; version=0.0.4; charset=utf-8", m_live.metrics());
    return notFound();
}

WebResponse WebSite::records(const Parameter &parameter) const
{
    std::optional<int64_t> since, until;
    for (auto [name, time] : {std::pair{"since", &since}, std::pair{"until", &until}}) {
        if (const auto text = parameter(name); text && !(*time = ParseTimeText(*text)))
            return error(400, QStringLiteral("%1 takes an ISO 8601 time, such as 2026-12-13T06:00Z").arg(QLatin1String(name)));
    }
    WebResponse response = json("application/x-ndjson", {});
    // Today's records, in pieces from the last one sent on.
    response.pieces = [this, since, until, next = uint64_t(0)]() mutable {
        return m_live.recordsJsonLines(since, until, recordsAPiece, next);
    };
    return response;
}

// Today's picture comes from the records held; another day's from the record
// file, when there is one.
WebResponse WebSite::dayPicture(const Parameter &parameter)
{
    const QDate today = m_live.today();
    QDate day = today;
    if (const auto text = parameter("date")) {
        day = QDate::fromString(*text, Qt::ISODate);
        if (!day.isValid())
            return error(400, QStringLiteral("date takes a day as YYYY-MM-DD"));
    }
    const bool czech = parameter("lang").value_or(QString()) == QLatin1String("cs");
    WebResponse response;
    response.contentType = "image/svg+xml";
    if (day != today) {
        response.body = day < today ? pastDay(day, czech) : QByteArray();
        if (response.body.isEmpty())
            return error(404, QStringLiteral("There are no records of %1 here.").arg(day.toString(Qt::ISODate)));
        return response;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_today || m_today->day != day || m_today->czech != czech || now - m_today->drawn >= todayRedrawn)
        m_today = DrawnDay{day, czech, now, drawDay(day, czech)};
    response.body = m_today->svg;
    return response;
}

// A day before today: from the archive each time (an indexed read), from the
// record file once.
QByteArray WebSite::pastDay(QDate day, bool czech)
{
    if (m_hasArchive || m_recordFile.isEmpty())
        return drawDay(day, czech);
    struct stat status;
    if (::stat(QFile::encodeName(m_recordFile).constData(), &status) != 0)
        return {};
    const std::pair<quint64, quint64> file{status.st_dev, status.st_ino};
    if (m_pastDaysFile != file || m_pastDays.size() >= pastDaysHeld) {
        m_pastDays.clear();
        m_pastDaysFile = file;
    }
    const auto key = std::pair{day, czech};
    if (const auto held = m_pastDays.find(key); held != m_pastDays.end())
        return held->second;
    return m_pastDays[key] = drawDay(day, czech);
}

QByteArray WebSite::drawDay(QDate day, bool czech) const
{
    WindPlot plot(WindPlot::designSize, LocalDays::start(day), LocalDays::end(day));
    bool any = false;
    if (day == m_live.today()) {
        for (const WindRecord &record : m_live.todaysRecords())
            plot.add(record);
    } else if (const auto archived = m_history->recordsOfDay(day)) {
        for (const ArchivedRecord &record : *archived)
            plot.add(record.record);
        if (archived->empty())
            return {};
    } else if (!m_recordFile.isEmpty()) {
        RecordFileCount count;
        QString readError;
        LocalDays days;
        ReadRecords(m_recordFile, count, readError, [&](const WindRecord &record) {
            if (days.dayOfRecord(record.time) == day) {
                plot.add(record);
                any = true;
            }
        });
        if (!any)
            return {};
    } else {
        return {};
    }
    const QString title = czech ? QStringLiteral("Vítr – %1, %2").arg(m_live.station(), day.toString(QStringLiteral("d. M. yyyy")))
                                : QStringLiteral("Wind at %1, %2").arg(m_live.station(), day.toString(Qt::ISODate));
    return plot.svg(title, czech ? PlotKey::czech() : PlotKey());
}
