#pragma once

#include "CatchUp.h"
#include "IntervalRecorder.h"
#include "Output.h"
#include "UploadBacklog.h"
#include "UploadClient.h"
#include "UploadNetwork.h"
#include "WorkerThread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class Console;
struct MeasuredWindow;

// Where and how an uploader reaches its network: for tests and self-hosted
// mirrors, another endpoint, another CA and another interval.
struct UploadEndpoint
{
    QByteArray url; // empty: the network's own
    QString caFile; // empty: the system's CAs
    std::optional<int> intervalSeconds; // none: the network's own
};

// Sends one network its observations, on a thread of its own that owns the
// network's client, the sending, the retries and the catching up, from
// start() to finish(). The caller hands its windows over (addWindow, on its
// own thread); they are gathered into the network's intervals there, and
// each interval that measured joins the backlog, under the mutex. The caller
// never waits for the network.
//
// While the network is away the backlog keeps an hour of its intervals
// (none older than it takes) and sends them in order when it is back. With
// an archive (a CatchUp with its history), what the backlog couldn't keep,
// and what windlog missed while it wasn't running, goes after that from the
// archive's records, oldest first, no more than one request every
// catchUpGap(); a live interval waits behind one such request at most.
class Uploader : public Output
{
public:
    static constexpr std::chrono::seconds requestTimeout{15};

    // history: the archive's, for catching up; none without one.
    Uploader(std::unique_ptr<UploadNetwork> network, UploadEndpoint endpoint, Console &console,
             std::unique_ptr<UploadHistory> history = nullptr, int recordSeconds = 60);
    ~Uploader() override;
    Uploader(const Uploader &) = delete;
    Uploader &operator=(const Uploader &) = delete;

    // Starts sending, on the uploader's own thread.
    void begin() override;
    // From the caller's thread.
    void addWindow(const MeasuredWindow &window) override;
    // What the network took and when, what failed last and why, what waits
    // and whether it is catching up, by the network's label (any thread).
    std::optional<OutputHealth> health() const override;
    // Stops sending and abandons a request under way.
    void stop() override;
    bool finish(Clock::time_point deadline) override;

    const UploadNetwork &network() const { return *m_network; }
    int intervalSeconds() const { return m_interval; }
    // The URL (or server) that the network's requests go to.
    QByteArray endpointUrl() const;

private:
    std::vector<OutputMetric> metrics(const OutputHealth &health) const;
    struct Next
    {
        UploadObservation observation;
        bool caughtUp = false; // from the archive
    };

    // The uploader's thread.
    void run();
    // The next observation to send, once the waits are over; none once stopping.
    std::optional<Next> nextToSend();
    std::optional<Next> catchUpCandidate(std::unique_lock<std::mutex> &lock);
    void tellDropped(std::size_t overflowed, std::size_t tooOld);
    void handle(const Next &sent, const UploadOutcome &outcome, const UploadAnswer &answer, Clock::time_point sentAt);
    void dealtWith(const Next &sent);
    void tellOncePerOutage(const QString &text);
    void tellOnce(const QString &text);
    std::optional<int64_t> oldestLive() const; // under the mutex

    const std::unique_ptr<UploadNetwork> m_network;
    const UploadEndpoint m_endpoint;
    const int m_interval;
    Console &m_console;

    // The caller's thread alone.
    IntervalRecorder m_intervals;
    int64_t m_newestLive = 0; // the end of the newest live interval

    // Shared, under the mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    UploadBacklog m_backlog;
    std::optional<int64_t> m_catchUpTo; // the last interval that the backlog doesn't cover
    std::size_t m_overflowed = 0; // made way for newer ones since last told
    bool m_liveSeen = false; // an interval of this run has joined the backlog
    std::size_t m_catchUpWaiting = 0;
    bool m_catchingUp = false;
    std::optional<int64_t> m_lastSuccess, m_lastFailure; // seconds since 1970
    QString m_lastFailureReason;

    std::atomic<int64_t> m_ok{0};
    std::atomic<int64_t> m_failed{0};
    std::atomic<bool> m_inOutage{false}; // written by the uploader's thread alone
    WorkerThread m_thread;

    // The uploader's thread alone.
    CatchUp m_catchUp;
    Clock::time_point m_nextAttempt{}; // after a failure
    Clock::time_point m_lastRequest{}, m_lastTaken{}; // when they started
    bool m_anyTaken = false;
    std::chrono::seconds m_retryDelay{0};
    std::map<int64_t, UploadAttempt> m_attempts; // of the observations not yet dealt with
    bool m_firstSuccessTold = false;
    std::set<QString> m_toldThisOutage, m_toldOnce;
};
