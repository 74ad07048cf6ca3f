#include "DatabaseOutput.h"

#include "DatabaseAnswer.h"

#include "Console.h"
#include "HttpClient.h"
#include "JsonText.h"
#include "RecordFormat.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

constexpr std::chrono::milliseconds firstRetryDelay{1000};
constexpr std::chrono::milliseconds longestRetryDelay{60'000};
// A credential refused, or a database that isn't there, takes a person to
// set right: asked again this often.
constexpr std::chrono::minutes slowRetry{5};
// Between two full batches of what waits: the database is paced, not flooded.
constexpr std::chrono::milliseconds catchUpGap{100};
// The end's last request has this long: windlog's end waits for its outputs
// a little longer.
constexpr std::chrono::milliseconds lastRequestTime{300};
// With an archive, a record that came in a way the thread didn't see (an
// archive that couldn't be written at first) is found this often at the
// latest.
constexpr std::chrono::seconds archivePoll{60};

int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString span(const std::vector<WindRecord> &records)
{
    return QStringLiteral("%1 record(s) from %2 to %3")
        .arg(records.size())
        .arg(QString::fromLatin1(UtcTimeText(records.front().time)), QString::fromLatin1(UtcTimeText(records.back().time)));
}

} // namespace

DatabaseOutput::DatabaseOutput(DatabaseSettings settings, Console &console, std::unique_ptr<UploadHistory> history)
    : m_settings(std::move(settings)), m_console(console), m_history(std::move(history)),
      m_batchRecords(static_cast<std::size_t>(std::max(1, m_settings.batchRecords)))
{
    HttpClient::setUpLibrary();
}

DatabaseOutput::~DatabaseOutput()
{
    stop();
    m_thread.wait();
}

void DatabaseOutput::begin()
{
    m_thread.start([this] { run(); }, [this] {
        const std::lock_guard lock(m_mutex);
        m_wake.notify_one();
    });
}

void DatabaseOutput::addRecord(const WindRecord &record)
{
    {
        const std::lock_guard lock(m_mutex);
        m_recordCame = true;
        ++m_waiting;
        if (!m_history) {
            if (m_memory.size() >= memoryCapacity) {
                m_memory.pop_front();
                ++m_lost;
            }
            m_memory.push_back(record);
            m_waiting = static_cast<int64_t>(m_memory.size());
        }
    }
    m_wake.notify_one();
}

void DatabaseOutput::stop()
{
    m_thread.requestStop();
}

bool DatabaseOutput::finish(Clock::time_point deadline)
{
    return m_thread.waitUntil(deadline);
}

void DatabaseOutput::run()
{
    HttpClient client(m_settings.caFile, requestTimeout);
    while (const std::optional<Batch> batch = nextBatch()) {
        if (!send(client, *batch, m_thread.stopFlag()))
            break; // abandoned at the end: it goes once more, in time or not
    }
    sendLast(client);
}

// False when the request was abandoned, without an answer.
bool DatabaseOutput::send(HttpClient &client, const Batch &batch, const std::atomic<bool> &abandon)
{
    QByteArray lines;
    for (const WindRecord &record : batch.records)
        lines += RecordLineProtocol(record, m_settings.station);
    const UploadRequest request = m_settings.target.request(lines);
    m_lastRequest = Clock::now();
    UploadAnswer answer = client.send(request, abandon);
    if (abandon && answer.status == 0)
        return false;
    // A server may echo what it was sent: its words are read without the
    // secret.
    answer.body = request.redacted(answer.body);
    answer.transportError = request.redacted(answer.transportError);
    handle(batch, answer, lines.size());
    return true;
}

// At the end, what waits (the last record, the one the period under way
// made) goes in one more request, if the database answers in time; else it
// waits in the archive for the next start.
void DatabaseOutput::sendLast(HttpClient &client)
{
    if (Clock::now() < m_nextAttempt)
        return; // in an outage
    const Batch batch = m_history ? fromArchive() : fromMemory();
    if (batch.records.empty() || batch.full)
        return;
    client.setTimeout(lastRequestTime);
    const std::atomic<bool> never{false};
    send(client, batch, never);
}

std::optional<DatabaseOutput::Batch> DatabaseOutput::nextBatch()
{
    while (!m_thread.stopRequested()) {
        if (Clock::now() < m_nextAttempt) { // the database failed: nothing goes before the retry
            waitUntil(m_nextAttempt, false);
            continue;
        }
        // What waits behind a full batch goes at a pace; live records a few
        // together.
        const Clock::time_point ready = m_lastRequest + (m_behind ? Clock::duration(catchUpGap)
                                                                  : Clock::duration(gatherTime));
        if (Clock::now() < ready) {
            waitUntil(ready, false);
            continue;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_recordCame = false;
        }
        if (const int64_t lost = m_lost; lost > m_lostTold) {
            tell(QStringLiteral("%1 record(s) that waited in memory were dropped for newer ones (%2 can wait; with "
                                "an archive nothing is dropped)").arg(lost - m_lostTold).arg(memoryCapacity));
            m_lostTold = lost;
        }
        Batch batch = m_history ? fromArchive() : fromMemory();
        if (!batch.records.empty())
            return batch;
        waitUntil(Clock::now() + (m_history ? Clock::duration(archivePoll) : Clock::duration(std::chrono::hours(1))),
                  true);
    }
    return std::nullopt;
}

DatabaseOutput::Batch DatabaseOutput::fromArchive()
{
    if (!m_started)
        startFromArchive();
    if (!m_started)
        return {};
    leaveOutTooOld();
    QString error;
    Batch batch;
    batch.records = m_history->records(*m_position, static_cast<int64_t>(m_batchRecords) + 1, error);
    if (!error.isEmpty()) {
        tellOncePerOutage(QStringLiteral("the archive can't be read (%1): records wait there").arg(error));
        return {};
    }
    batch.full = batch.records.size() > m_batchRecords;
    if (batch.full)
        batch.records.pop_back();
    return batch;
}

// Where sending stood, as the archive keeps it; at a first start, all the
// archive holds of the days that the settings give.
void DatabaseOutput::startFromArchive()
{
    QString error;
    const std::optional<UploadPosition> saved = m_history->position(error);
    if (!error.isEmpty()) {
        tellOncePerOutage(QStringLiteral("the archive can't be read (%1): records wait there").arg(error));
        return;
    }
    m_kept = saved ? std::optional(saved->upTo) : std::nullopt;
    {
        const std::lock_guard lock(m_mutex);
        m_position = saved ? saved->upTo : 0; // a new database: the archive's days from the start
    }
    m_started = true;
    leaveOutTooOld();
    countWaiting();
}

int64_t DatabaseOutput::earliestSent() const
{
    return nowSeconds() - int64_t{m_settings.backfillDays} * 86400;
}

// A record that the database hasn't taken in the days that the settings
// give (an outage that long, or windlog stopped that long) is given up: told,
// and left in the archive alone.
void DatabaseOutput::leaveOutTooOld()
{
    const int64_t earliest = earliestSent();
    if (*m_position >= earliest)
        return;
    QString error;
    if (const int64_t older = m_history->recordCount(*m_position, earliest, error); older > 0) {
        tell(QStringLiteral("%1 record(s) older than %2 days that never went are left out (see "
                            "--database-backfill-days)").arg(older).arg(m_settings.backfillDays));
    }
    const std::lock_guard lock(m_mutex);
    m_position = earliest;
}

DatabaseOutput::Batch DatabaseOutput::fromMemory()
{
    const std::lock_guard lock(m_mutex);
    Batch batch;
    const std::size_t count = std::min(m_memory.size(), m_batchRecords);
    batch.records.assign(m_memory.begin(), m_memory.begin() + static_cast<std::ptrdiff_t>(count));
    batch.full = m_memory.size() > count;
    return batch;
}

void DatabaseOutput::handle(const Batch &batch, const UploadAnswer &answer, qsizetype bytes)
{
    using Kind = DatabaseVerdict::Kind;
    DatabaseVerdict verdict = JudgeDatabaseAnswer(answer);
    if (verdict.kind == Kind::TooLarge && batch.records.size() > 1) {
        m_batchRecords = std::max<std::size_t>(1, batch.records.size() / 2);
        tell(QStringLiteral("%1; batches of %2 record(s) from now on").arg(verdict.reason).arg(m_batchRecords));
        return;
    }
    if (verdict.kind == Kind::TooLarge)
        verdict.kind = Kind::BadLines;
    const int64_t now = nowSeconds();
    switch (verdict.kind) {
    case Kind::Taken: {
        m_sent += static_cast<int64_t>(batch.records.size());
        m_sentBytes += bytes;
        m_retryDelay = {};
        bool wasOut = false;
        {
            const std::lock_guard lock(m_mutex);
            m_lastSuccess = now;
            wasOut = std::exchange(m_inOutage, false);
        }
        if (wasOut)
            tell(QStringLiteral("takes records again"));
        m_toldThisOutage.clear();
        dealtWith(batch);
        return;
    }
    case Kind::BadLines:
        // Sent again they would be refused again: told, with what the
        // server said of them, and left.
        m_skipped += static_cast<int64_t>(batch.records.size());
        tell(QStringLiteral("%1: %2 are skipped").arg(verdict.reason, span(batch.records)));
        dealtWith(batch);
        return;
    case Kind::Refused:
    case Kind::NotThere:
        m_nextAttempt = Clock::now() + slowRetry;
        break;
    case Kind::RetryLater:
    case Kind::TooLarge:
        m_retryDelay = verdict.wait ? *verdict.wait
                                    : std::min(longestRetryDelay, m_retryDelay.count() ? 2 * m_retryDelay : firstRetryDelay);
        m_nextAttempt = Clock::now() + m_retryDelay;
        break;
    }
    ++m_failed;
    {
        const std::lock_guard lock(m_mutex);
        m_lastFailure = now;
        m_lastFailureReason = verdict.reason;
        m_inOutage = true;
    }
    tellOncePerOutage(verdict.reason + (m_history ? QStringLiteral("; records wait in the archive")
                                                   : QStringLiteral("; records wait in memory")));
}

void DatabaseOutput::dealtWith(const Batch &batch)
{
    const int64_t last = batch.records.back().time;
    m_behind = batch.full;
    {
        const std::lock_guard lock(m_mutex);
        m_position = std::max(m_position.value_or(last), last);
        if (!m_history) {
            // Those that memory dropped meanwhile are gone from its front already.
            while (!m_memory.empty() && m_memory.front().time <= last)
                m_memory.pop_front();
            m_waiting = static_cast<int64_t>(m_memory.size());
        }
    }
    if (!m_history)
        return;
    keepPosition();
    if (batch.full) {
        countWaiting();
    } else { // what came since the batch was read
        const std::lock_guard lock(m_mutex);
        m_waiting = std::max<int64_t>(0, m_waiting - static_cast<int64_t>(batch.records.size()));
    }
}

// After each batch dealt with: a kill then sends that batch again at most.
// While the archive can't be written, the position waits in memory and is
// kept with the next batch.
bool DatabaseOutput::keepPosition()
{
    const int64_t position = *m_position;
    if (m_kept == position)
        return true;
    QString error;
    if (!m_history->save(UploadPosition{position, {}}, error)) {
        if (!std::exchange(m_keepFailureTold, true))
            tell(QStringLiteral("its position can't be kept in the archive (%1): a restart would send again what "
                                "went since").arg(error));
        return false;
    }
    m_kept = position;
    m_keepFailureTold = false;
    return true;
}

void DatabaseOutput::countWaiting()
{
    QString error;
    const int64_t waiting = m_history->recordCount(*m_position, std::numeric_limits<int64_t>::max(), error);
    const std::lock_guard lock(m_mutex);
    m_waiting = waiting;
}

bool DatabaseOutput::waitUntil(Clock::time_point until, bool orRecord)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_until(lock, until, [&] { return m_thread.stopRequested() || (orRecord && m_recordCame); });
    return !m_thread.stopRequested();
}

void DatabaseOutput::tell(const QString &text)
{
    m_console.message(QStringLiteral("database %1: %2").arg(m_settings.target.shown, text));
}

void DatabaseOutput::tellOncePerOutage(const QString &text)
{
    if (m_toldThisOutage.insert(text).second)
        tell(text);
}

std::optional<OutputHealth> DatabaseOutput::health() const
{
    OutputHealth health{"database", "database"};
    health.title = QStringLiteral("database %1").arg(QUrl(QString::fromUtf8(m_settings.target.url)).authority());
    health.done = m_sent;
    health.failed = m_failed;
    const std::lock_guard lock(m_mutex);
    health.lost = m_lost + m_skipped;
    health.waiting = m_waiting;
    health.ok = !m_inOutage;
    health.reason = m_inOutage ? m_lastFailureReason : QString();
    health.metrics = metrics(health);
    const auto when = [](const std::optional<int64_t> &seconds) {
        return seconds ? std::optional(UtcMillisecondsText(*seconds * 1000)) : std::nullopt;
    };
    // Behind by more than a record or two and what a request gathers.
    const bool catchingUp = m_waiting > 0 && m_position
        && nowSeconds() - *m_position > 2 * int64_t{m_settings.recordSeconds} + gatherTime.count();
    health.listName = "uploads";
    health.listEntry = JsonObjectText()
                           .text("network", health.title.toUtf8())
                           .text("label", health.name)
                           .boolean("ok", health.ok)
                           .text("lastSuccess", when(m_lastSuccess))
                           .text("lastFailure", when(m_lastFailure))
                           .text("failure", m_lastFailureReason.isEmpty() ? std::nullopt
                                                                          : std::optional(m_lastFailureReason.toUtf8()))
                           .number("waiting", health.waiting)
                           .boolean("catchingUp", catchingUp)
                           .done();
    return health;
}

std::vector<OutputMetric> DatabaseOutput::metrics(const OutputHealth &health) const
{
    return {
        {"windlog_database_sent_total", "counter", "Records that the database took.", {}, double(health.done)},
        {"windlog_database_sent_bytes_total", "counter", "Bytes of line protocol that the database took.", {},
         double(m_sentBytes)},
        {"windlog_database_failed_total", "counter", "Requests to the database that failed.", {}, double(health.failed)},
        {"windlog_database_skipped_total", "counter",
         "Records of batches that the database refused for their lines: never sent again.", {}, double(m_skipped)},
        {"windlog_database_backlog", "gauge", "Records that wait for the database, in the archive or in memory.", {},
         double(health.waiting)},
        {"windlog_database_position_timestamp_seconds", "gauge",
         "The end of the newest record that the database took, in seconds since 1970; 0 before the first.", {},
         double(m_lastSuccess ? m_position.value_or(0) : 0)},
    };
}
