#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include "StaticFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class HistoryApi;
class LiveWind;

// An answer to a GET.
struct WebResponse
{
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QByteArray cacheControl = "no-store";
    QByteArray etag; // a file of the page's: its tag, and the body varies by Accept-Encoding
    QByteArray contentEncoding; // "gzip", or none
    bool eventStream = false; // /events: the server streams the live events
    // An answer that grows with the span asked for comes a piece at a time,
    // each made as the client takes the one before, so that a slow reader
    // holds one piece, not the whole answer; an empty piece ends it. Called
    // on the server's thread alone. Without it, the body is the answer.
    std::function<QByteArray()> pieces;

    // The body, or all the pieces one after another.
    QByteArray wholeBody() const;
};

// windlog's web site: a fixed set of routes, none of them a path into the
// file system. The page and its script, style and icon are built into the
// program; the rest comes from the live wind.
class WebSite
{
public:
    // recordFile: where the picture of another day is read from (none for
    // records on stdout) when there is no archive; archive: windlog's
    // archive, if it keeps one.
    WebSite(const LiveWind &live, QString recordFile, QString archive = QString(),
            QString turbines = QStringLiteral(WINDLOG_TURBINE_DIR));
    ~WebSite();

    // A query's parameter, or a request header, by name.
    using Parameter = std::function<std::optional<QString>(const char *name)>;
    WebResponse respond(const QString &path, const Parameter &parameter, const Parameter &header = {});

    // How many records an answer's piece holds: some 170 kB.
    static constexpr std::size_t recordsAPiece = 1000;

    static WebResponse notFound();
    static WebResponse error(int status, const QString &text);

private:
    WebResponse records(const Parameter &parameter) const;
    WebResponse dayPicture(const Parameter &parameter);
    QByteArray drawDay(QDate day, bool czech) const;
    QByteArray pastDay(QDate day, bool czech);

    const LiveWind &m_live;
    const bool m_hasArchive;
    std::unique_ptr<HistoryApi> m_history;
    const QString m_recordFile;
    std::map<QString, StaticFile> m_files; // by path

    // Today's picture, drawn again at most every half minute.
    struct DrawnDay
    {
        QDate day;
        bool czech = false;
        std::chrono::steady_clock::time_point drawn;
        QByteArray svg;
    };
    std::optional<DrawnDay> m_today;
    // Other days' pictures from the record file, which the file's growth
    // leaves as they are: read once each (the whole file for each), not for
    // each request. Forgotten when the file is another (rotated).
    std::map<std::pair<QDate, bool>, QByteArray> m_pastDays;
    std::optional<std::pair<quint64, quint64>> m_pastDaysFile; // its device and inode
    static constexpr std::size_t pastDaysHeld = 16;
};
