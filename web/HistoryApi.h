#pragma once

#include "WebSite.h"

#include <QDate>

#include <memory>

class ArchiveFile;
class ArchiveReader;

// The history of the wind from the archive, for the page's History view and
// anyone else: days, months, records, distribution, peaks and bands for the
// charts. Every span is bounded; a longer one is a 400 that says the bound.
//
// The archive is opened for reading on the server's thread, the first time
// it is asked for, and read there alone; the recorder writes to it through a
// connection of its own (WAL: a read never waits for a write).
class HistoryApi
{
public:
    // archivePath: empty when windlog keeps no archive. turbineFolder: where
    // the site report finds the turbines' curves it offers.
    explicit HistoryApi(QString archivePath, QString turbineFolder = QStringLiteral(WINDLOG_TURBINE_DIR));
    ~HistoryApi();

    // The answer for a path of the API; nothing for a path that isn't one.
    std::optional<WebResponse> respond(const QString &path, const WebSite::Parameter &parameter);
    // A day's records for its picture; nothing without an archive.
    std::optional<std::vector<struct ArchivedRecord>> recordsOfDay(QDate day);

    // The bounds, in days.
    static constexpr int maximumDays = 3660; // /api/days, /api/series: ten years
    static constexpr int maximumMonths = 1200; // /api/months
    static constexpr int maximumDistributionDays = 36600; // /api/distribution
    static constexpr int maximumRecordDays = 7; // /api/records
    static constexpr int maximumBlockDays = 366; // /api/blocks
    static constexpr int maximumReportDays = 3660; // /api/report: ten years

private:
    ArchiveReader *reader(QString &error);
    WebResponse days(const WebSite::Parameter &parameter);
    WebResponse months(const WebSite::Parameter &parameter);
    WebResponse records(const WebSite::Parameter &parameter);
    WebResponse blocks(const WebSite::Parameter &parameter);
    WebResponse distribution(const WebSite::Parameter &parameter);
    WebResponse peaks();
    WebResponse series(const WebSite::Parameter &parameter);
    WebResponse report(const WebSite::Parameter &parameter);
    WebResponse turbines(const WebSite::Parameter &parameter);
    QStringList turbineNames() const;

    const QString m_path;
    const QString m_turbineFolder;
    std::unique_ptr<ArchiveFile> m_file;
    std::unique_ptr<ArchiveReader> m_reader;
};
