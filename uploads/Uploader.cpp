#include "Uploader.h"

#include "JsonText.h"

#include "Console.h"
#include "HttpClient.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr std::chrono::seconds firstRetryDelay{5};
constexpr std::chrono::seconds longestRetryDelay{600};
// The backlog in memory holds an hour of the network's own intervals (a
// test's shorter ones make it shorter in time, not in number).
constexpr int backlogSeconds = 3600;
// While the archive may have more to catch up, it is looked at this often.
constexpr std::chrono::seconds catchUpPoll{1};

std::size_t backlogCapacity(const UploadNetwork &network)
{
    return network.latestOnly() ? 1 : static_cast<std::size_t>(std::max(1, backlogSeconds / network.intervalSeconds()));
}

int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

Uploader::Uploader(std::unique_ptr<UploadNetwork> network, UploadEndpoint endpoint, Console &console,
                   std::unique_ptr<UploadHistory> history, int recordSeconds)
    : m_network(std::move(network)),
      m_endpoint(std::move(endpoint)),
      m_interval(m_endpoint.intervalSeconds.value_or(m_network->intervalSeconds())),
      m_console(console),
      m_intervals(m_interval),
      m_backlog(backlogCapacity(*m_network), m_network->maximumAgeSeconds()),
      m_catchUp(std::move(history), *m_network, m_interval, recordSeconds, console)
{
    HttpClient::setUpLibrary();
}

Uploader::~Uploader()
{
    stop();
    m_thread.wait();
}

void Uploader::begin()
{
    // Under the lock, so that no wake-up falls between a check and a wait.
    m_thread.start([this] { run(); }, [this] {
        const std::lock_guard lock(m_mutex);
        m_wake.notify_one();
    });
}

void Uploader::addWindow(const MeasuredWindow &window)
{
    const std::optional<WindRecord> record = m_intervals.add(window);
    bool news = false;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_catchUpTo && m_intervals.firstWholeEnd()) {
            // The interval under way at the start is the archive's to send.
            m_catchUpTo = *m_intervals.firstWholeEnd() - m_interval;
            news = true;
        }
        // An interval in which nothing measured has nothing to send: never a
        // 0; nor does one the network has had already, for a clock that went
        // back over it.
        if (record && record->seconds > 0 && record->mean && record->time > m_newestLive) {
            m_overflowed += m_backlog.push(*record);
            m_newestLive = record->time;
            m_liveSeen = true;
            news = true;
        }
    }
    if (news)
        m_wake.notify_one();
}

void Uploader::stop()
{
    m_thread.requestStop();
}

bool Uploader::finish(Clock::time_point deadline)
{
    return m_thread.waitUntil(deadline);
}

std::optional<OutputHealth> Uploader::health() const
{
    OutputHealth health{"upload", m_network->label()};
    health.title = m_network->name();
    health.done = m_ok;
    health.failed = m_failed;
    const std::lock_guard lock(m_mutex);
    health.waiting = static_cast<int64_t>(m_backlog.size() + m_catchUpWaiting);
    health.ok = !m_inOutage;
    health.reason = m_inOutage ? m_lastFailureReason : QString();
    health.metrics = metrics(health);
    const auto when = [](const std::optional<int64_t> &seconds) {
        return seconds ? std::optional(UtcMillisecondsText(*seconds * 1000)) : std::nullopt;
    };
    health.listName = "uploads";
    health.listEntry = JsonObjectText()
                           .text("network", health.title.toUtf8())
                           .text("label", health.name)
                           .boolean("ok", health.ok)
                           .text("lastSuccess", when(m_lastSuccess))
                           .text("lastFailure", when(m_lastFailure))
                           .text("failure", m_lastFailureReason.isEmpty() ? std::nullopt : std::optional(m_lastFailureReason.toUtf8()))
                           .number("waiting", health.waiting)
                           .boolean("catchingUp", m_catchingUp)
                           .done();
    return health;
}

// The network's own metrics, each labelled with its name. Under the lock.
std::vector<OutputMetric> Uploader::metrics(const OutputHealth &health) const
{
    const QByteArray labels = "network=\"" + health.name + "\"";
    return {
        {"windlog_upload_ok_total", "counter", "Observations that a network took.", labels, double(health.done)},
        {"windlog_upload_failed_total", "counter", "Uploads that failed, each try of each observation.", labels,
         double(health.failed)},
        {"windlog_upload_backlog", "gauge", "Observations that wait for a network, in memory and in the archive.", labels,
         double(health.waiting)},
        {"windlog_upload_last_success_timestamp_seconds", "gauge",
         "When a network last took an observation, in seconds since 1970; 0 before the first.", labels,
         double(m_lastSuccess.value_or(0))},
        {"windlog_upload_catching_up", "gauge", "1 while a network is sent what it missed, from the archive.", labels,
         m_catchingUp ? 1.0 : 0.0},
    };
}

void Uploader::run()
{
    m_catchUp.start();
    const std::unique_ptr<UploadClient> client = MakeUploadClient(m_network->transport(), m_endpoint.caFile, requestTimeout);
    while (const std::optional<Next> next = nextToSend()) {
        const UploadObservation &observation = next->observation;
        const UploadRequest request = m_network->request(observation.wind, observation.intervalSeconds, endpointUrl());
        const Clock::time_point sentAt = Clock::now();
        UploadAnswer answer = client->send(request, m_thread.stopFlag());
        if (m_thread.stopRequested())
            break;
        // A server may echo the request, key and all: its words are read
        // with every secret already out, before any of them is cut short.
        answer.body = request.redacted(answer.body);
        answer.transportError = request.redacted(answer.transportError);
        UploadAttempt attempt = m_attempts[observation.wind.time];
        attempt.intervalSeconds = m_interval;
        handle(*next, m_network->judge(answer, attempt), answer, sentAt);
    }
}

std::optional<Uploader::Next> Uploader::nextToSend()
{
    std::unique_lock lock(m_mutex);
    const auto stopping = [this] { return m_thread.stopRequested(); };
    const auto liveOrStopping = [this] { return m_thread.stopRequested() || !m_backlog.empty(); };
    for (;;) {
        if (m_thread.stopRequested())
            return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (now < m_nextAttempt) { // the network failed: nothing goes before the retry
            m_wake.wait_until(lock, m_nextAttempt, stopping);
            continue;
        }
        const std::size_t tooOld = m_backlog.dropTooOld(nowSeconds());
        const std::size_t overflowed = std::exchange(m_overflowed, 0);
        if (tooOld || overflowed) {
            // What the backlog couldn't keep, the archive may still have.
            if (!m_network->latestOnly() && m_backlog.newestDropped())
                m_catchUpTo = std::max(m_catchUpTo.value_or(0), *m_backlog.newestDropped());
            lock.unlock();
            tellDropped(overflowed, tooOld);
            lock.lock();
            continue;
        }
        const Clock::time_point gapOver = m_anyTaken ? m_lastTaken + m_network->minimumGap(m_interval) : Clock::time_point{};
        if (!m_backlog.empty()) {
            if (now < gapOver) {
                m_wake.wait_until(lock, gapOver, stopping);
                continue;
            }
            return Next{{m_backlog.oldest(), m_interval}, false};
        }
        if (const std::optional<Next> candidate = catchUpCandidate(lock)) {
            const Clock::time_point ready = std::max(gapOver, m_lastRequest + m_network->catchUpGap(m_interval));
            if (Clock::now() < ready) {
                m_wake.wait_until(lock, ready, liveOrStopping);
                continue;
            }
            return candidate;
        }
        if (m_catchingUp || !m_catchUpTo)
            m_wake.wait_for(lock, catchUpPoll, liveOrStopping);
        else
            m_wake.wait(lock, [this] { return m_thread.stopRequested() || !m_backlog.empty() || m_overflowed > 0; });
    }
}

// The archive is read outside the lock, so that the caller's windows never
// wait for it.
std::optional<Uploader::Next> Uploader::catchUpCandidate(std::unique_lock<std::mutex> &lock)
{
    // A network that takes the latest alone has it from this run.
    if (!m_catchUpTo || (m_network->latestOnly() && m_liveSeen))
        return std::nullopt;
    const int64_t until = *m_catchUpTo;
    const std::optional<int64_t> live = oldestLive();
    lock.unlock();
    const std::optional<UploadObservation> observation = m_catchUp.next(until, nowSeconds(), live);
    const bool underWay = m_catchUp.underWay();
    const std::size_t waiting = m_catchUp.waiting();
    lock.lock();
    m_catchingUp = underWay;
    m_catchUpWaiting = waiting;
    if (!observation)
        return std::nullopt;
    return Next{*observation, true};
}

std::optional<int64_t> Uploader::oldestLive() const
{
    return m_backlog.empty() ? std::nullopt : std::optional(m_backlog.oldest().time);
}

void Uploader::tellDropped(std::size_t overflowed, std::size_t tooOld)
{
    // What the archive holds goes from there; a network that takes the
    // latest alone has no use for it, and a newer observation in the place
    // of one that waited for its turn is no news while the network works.
    const bool fromArchive = m_catchUp.hasArchive() && !m_network->latestOnly();
    if (overflowed && (!m_network->latestOnly() || m_inOutage)) {
        m_console.message(QStringLiteral("%1: %2 observation(s) that waited were dropped for newer ones (%3 can wait%4)")
                              .arg(m_network->name())
                              .arg(overflowed)
                              .arg(m_backlog.capacity())
                              .arg(fromArchive ? QStringLiteral("; they go from the archive once it takes them again")
                                               : QString()));
    }
    if (tooOld) {
        m_console.message(QStringLiteral("%1: %2 observation(s) older than it takes were dropped")
                              .arg(m_network->name())
                              .arg(tooOld));
    }
}

void Uploader::handle(const Next &sent, const UploadOutcome &outcome, const UploadAnswer &answer, Clock::time_point sentAt)
{
    m_lastRequest = sentAt;
    const int64_t time = sent.observation.wind.time;
    if (outcome.verdict == UploadVerdict::Done || outcome.verdict == UploadVerdict::Rejected) {
        dealtWith(sent);
    } else {
        UploadAttempt &attempt = m_attempts[time];
        ++attempt.earlierTries;
        attempt.answerLost = attempt.answerLost || answer.mayHaveArrived;
    }
    if (outcome.verdict == UploadVerdict::Done) {
        ++m_ok;
        m_lastTaken = sentAt;
        m_anyTaken = true;
        {
            const std::lock_guard lock(m_mutex);
            m_lastSuccess = nowSeconds();
        }
        if (!m_firstSuccessTold) {
            m_firstSuccessTold = true;
            m_console.message(QStringLiteral("%1: sharing the wind as station %2 (%3)")
                                  .arg(m_network->name(), m_network->station(), m_network->publicPage()));
        }
        if (!outcome.reason.isEmpty())
            tellOnce(QStringLiteral("%1: %2").arg(m_network->name(), outcome.told()));
        if (m_inOutage) {
            m_inOutage = false;
            m_toldThisOutage.clear();
            m_console.message(QStringLiteral("%1: uploads go through again").arg(m_network->name()));
        }
        m_retryDelay = std::chrono::seconds(0);
        return;
    }
    ++m_failed;
    {
        const std::lock_guard lock(m_mutex);
        m_lastFailure = nowSeconds();
        m_lastFailureReason = outcome.reason;
    }
    // The page and the metrics have windlog's own words; stderr has the
    // server's as well.
    const QString what = outcome.verdict == UploadVerdict::Refused
                             ? outcome.told()
                             : QStringLiteral("%1: %2").arg(m_network->name(), outcome.told());
    // An answer that says nothing is wrong with the station is no outage.
    if (outcome.tellOnce)
        tellOnce(what);
    else
        m_inOutage = true;
    if (outcome.verdict == UploadVerdict::Rejected) {
        if (!outcome.tellOnce)
            tellOncePerOutage(what + QStringLiteral("; it was dropped"));
        return;
    }
    // The first retry comes within an interval: 5 s, or less for a shorter one.
    const std::chrono::seconds firstDelay = std::min(firstRetryDelay, std::chrono::seconds(m_interval));
    m_retryDelay = std::clamp(m_retryDelay * 2, firstDelay, longestRetryDelay);
    m_nextAttempt = Clock::now() + outcome.wait.value_or(m_retryDelay);
    if (outcome.tellOnce)
        return;
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(m_mutex);
        waiting = m_backlog.size() + m_catchUpWaiting;
    }
    tellOncePerOutage(QStringLiteral("%1; %2 observation(s) wait and go when it works again")
                          .arg(what, QString::number(waiting)));
}

// Taken, or refused for good: out of where it waited (the oldest live one
// may have made way for a newer one while it was on its way), and the
// position moves on.
void Uploader::dealtWith(const Next &sent)
{
    const int64_t time = sent.observation.wind.time;
    std::optional<int64_t> live, until;
    {
        const std::lock_guard lock(m_mutex);
        if (!sent.caughtUp && !m_backlog.empty() && m_backlog.oldest().time == time)
            m_backlog.popOldest();
        live = oldestLive();
        until = m_catchUpTo;
    }
    // What went before it and waits no more has no tries to remember.
    m_attempts.erase(m_attempts.begin(), m_attempts.upper_bound(time));
    m_catchUp.dealtWith(time, live, until);
    const std::lock_guard lock(m_mutex);
    m_catchUpWaiting = m_catchUp.waiting();
    m_catchingUp = m_catchUp.underWay();
}

// Each reason once while the network is away, however often it is tried.
void Uploader::tellOncePerOutage(const QString &text)
{
    const QString key = text.section(QLatin1Char(';'), 0, 0);
    if (m_toldThisOutage.insert(key).second)
        m_console.message(text);
}

// A text once in the run; a server whose answers never repeat has said
// enough after a few dozen of them.
void Uploader::tellOnce(const QString &text)
{
    constexpr std::size_t mostTexts = 64;
    if (m_toldOnce.size() < mostTexts && m_toldOnce.insert(text).second)
        m_console.message(text);
}

QByteArray Uploader::endpointUrl() const
{
    return m_endpoint.url.isEmpty() ? m_network->endpoint() : m_endpoint.url;
}
