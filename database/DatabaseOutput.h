#pragma once

#include "DatabaseTarget.h"
#include "Output.h"
#include "UploadHistory.h"
#include "UploadNetwork.h"
#include "WindStatistics.h"
#include "WorkerThread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class Console;
class HttpClient;

struct DatabaseSettings
{
    DatabaseTarget target;
    QString station; // the lines' tag
    QString caFile; // empty: the system's CAs
    int batchRecords = 5000; // the most in one request
    int backfillDays = 30; // how far back in the archive it goes
    int recordSeconds = 60; // the recorder's period
};

// Sends the records to a time-series database in InfluxDB's line protocol,
// on a thread of its own that owns the HTTP client, from begin() to
// finish().
//
// With an archive, the archive is the store: the thread sends what the
// archive holds after the database's position (kept there after each batch
// the database took), oldest first, in batches, so that an outage of the
// database, a restart or a kill of windlog loses nothing, and nothing goes
// twice but the one batch under way at a kill (a point the database
// overwrites with itself). A record coming in only wakes the thread. Without
// an archive the records wait in memory (at most memoryCapacity), and
// nothing outlives the process.
class DatabaseOutput final : public Output
{
public:
    static constexpr std::chrono::seconds requestTimeout{30};
    static constexpr std::size_t memoryCapacity = 10000;
    // Live records go at most this often: several in one request.
    static constexpr std::chrono::seconds gatherTime{5};

    // history: the archive's; none without one.
    DatabaseOutput(DatabaseSettings settings, Console &console, std::unique_ptr<UploadHistory> history);
    ~DatabaseOutput() override;
    DatabaseOutput(const DatabaseOutput &) = delete;
    DatabaseOutput &operator=(const DatabaseOutput &) = delete;

    void begin() override;
    void addRecord(const WindRecord &record) override; // the recorder's thread
    std::optional<OutputHealth> health() const override; // any thread
    void stop() override;
    bool finish(Clock::time_point deadline) override;

private:
    struct Batch
    {
        std::vector<WindRecord> records;
        bool full = false; // more wait behind it
    };

    // The output's thread.
    void run();
    bool send(HttpClient &client, const Batch &batch, const std::atomic<bool> &abandon);
    void sendLast(HttpClient &client);
    std::optional<Batch> nextBatch();
    Batch fromArchive();
    Batch fromMemory();
    void handle(const Batch &batch, const UploadAnswer &answer, qsizetype bytes);
    void dealtWith(const Batch &batch);
    bool keepPosition();
    void startFromArchive();
    int64_t earliestSent() const;
    void leaveOutTooOld();
    void countWaiting();
    // Waits until `until`, or until a record comes when `orRecord`; false once stopping.
    bool waitUntil(Clock::time_point until, bool orRecord);
    void tellOncePerOutage(const QString &text);
    void tell(const QString &text);

    std::vector<OutputMetric> metrics(const OutputHealth &health) const; // under the mutex

    const DatabaseSettings m_settings;
    Console &m_console;
    const std::unique_ptr<UploadHistory> m_history;

    // Shared, under the mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<WindRecord> m_memory; // without an archive
    bool m_recordCame = false;
    int64_t m_lost = 0; // records memory couldn't keep
    int64_t m_waiting = 0;
    std::optional<int64_t> m_position; // the end of the newest record dealt with
    std::optional<int64_t> m_lastSuccess, m_lastFailure; // seconds since 1970
    QString m_lastFailureReason;
    bool m_inOutage = false;

    std::atomic<int64_t> m_sent{0}, m_sentBytes{0}, m_failed{0}, m_skipped{0};

    // The output's thread alone.
    bool m_started = false;
    std::optional<int64_t> m_kept; // the position as the archive keeps it
    std::size_t m_batchRecords;
    Clock::time_point m_lastRequest{};
    bool m_behind = false; // the last batch was full: more waits behind it
    Clock::time_point m_nextAttempt{}; // after a failure
    int64_t m_lostTold = 0;
    std::chrono::milliseconds m_retryDelay{0};
    std::set<QString> m_toldThisOutage;
    bool m_keepFailureTold = false;

    WorkerThread m_thread;
};
