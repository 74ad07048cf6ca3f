#pragma once

#include "AlarmChange.h"
#include "JsonText.h"
#include "LocalDays.h"
#include "Output.h"
#include "Recorder.h"
#include "SharedTo.h"
#include "WindStatistics.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

// What the web page and its API show: the latest window with the running
// statistics, the last hour of windows, today's records and today's highest
// gust. The recorder's subscribers feed it on the main thread; the HTTP
// server's thread reads it. All of it is held under one lock and copied out,
// and all of it is bounded: an hour of windows, a day of records, the last
// few events.
class LiveWind
{
public:
    static constexpr std::size_t hourWindows = 3600;
    static constexpr std::size_t dayRecords = 86'400 + 3600;

    // calibration: how pulses become wind, in words, for the page's footer.
    LiveWind(QString station, const QString &calibration, std::vector<SharedTo> sharedTo = {});

    // The recorder's side.
    void addWindow(const MeasuredWindow &window);
    void addRecord(const WindRecord &record);
    // How every output fares, for the metrics.
    void setHealth(std::vector<OutputHealth> health);
    // An alarm's state, as it starts and at each change; the next window's
    // event carries it.
    void setAlarm(const AlarmChange &change);
    // Today's records from a record file, at start; false when it can't be
    // read (a file not made yet is no fault).
    bool readBack(const QString &path);

    // The server's side.
    QString station() const { return m_station; }
    // The latest state as /api/now gives it, and as each event carries it.
    QByteArray nowJson() const;
    // The Server-Sent Events after `sequence`, which moves on past them;
    // past the events still held, the latest alone.
    QByteArray eventsAfter(int64_t &sequence) const;
    // The sequence number of the latest event (0 before any).
    int64_t latestEvent() const;
    QByteArray hourJson() const;
    // The records held, from `since` to `until` (seconds since 1970), as JSON
    // Lines: at most `most` of them, from the record numbered `next` on. Each
    // record keeps its number while it is held (the first ever is 0), so that
    // an answer in pieces neither skips nor repeats one as records come and
    // go; `next` moves past those looked at.
    QByteArray recordsJsonLines(std::optional<int64_t> since, std::optional<int64_t> until, std::size_t most,
                                uint64_t &next) const;
    // Today: the day, local time, of the latest window.
    QDate today() const;
    // Today's records.
    std::vector<WindRecord> todaysRecords() const;
    QByteArray metrics() const;

private:
    struct HourWindow
    {
        int64_t end = 0; // milliseconds since 1970
        std::optional<double> speed;
    };

    void startDay(QDate day);
    QByteArray makeNowJson() const;
    QByteArray alarmsJson() const;
    JsonObjectText &addOutputsJson(JsonObjectText &json) const;
    QByteArray outputsOwnMetrics() const;

    const QString m_station;
    const QByteArray m_calibrationJson;
    const QByteArray m_sharedToJson;

    void popRecord();

    mutable std::mutex m_mutex;
    std::optional<MeasuredWindow> m_latest;
    std::deque<HourWindow> m_hour;
    std::deque<WindRecord> m_records; // today's
    uint64_t m_recordsGone = 0; // the number of the first record held
    QDate m_day; // local
    LocalDays m_localDays;
    std::optional<double> m_maxGust;
    int64_t m_maxGustTime = 0; // milliseconds since 1970
    int64_t m_pulses = 0;
    int64_t m_windows = 0;
    int64_t m_implausibleWindows = 0;
    int64_t m_heldUpWindows = 0;
    std::vector<OutputHealth> m_health;
    std::optional<int64_t> m_lastSequence; // the counter's, of the latest window
    int64_t m_windowsDropped = 0; // on the way, while the outputs were held up
    std::vector<AlarmChange> m_alarms; // each alarm's latest change, in the command line's order
    QByteArray m_nowJson;
    std::deque<std::pair<int64_t, QByteArray>> m_events; // sequence, frame
    int64_t m_nextEvent = 1;
};
