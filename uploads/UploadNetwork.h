#pragma once

#include "UploadRequest.h"
#include "WindStatistics.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// A network's answer to a request, or the reason there was none: an HTTP
// status and body, or for APRS-IS the server's answer to the login.
struct UploadAnswer
{
    long status = 0; // 0: no answer
    QByteArray body;
    std::optional<int> retryAfterSeconds; // as a Retry-After header asks
    QString transportError; // why there was no answer (a time-out, a refused connection)
    bool mayHaveArrived = false; // no answer, but the request went out whole
};

// What came of the earlier tries of the observation now answered.
struct UploadAttempt
{
    int earlierTries = 0;
    bool answerLost = false; // an earlier try got no answer: it may have arrived
    int intervalSeconds = 0; // the uploader's interval (which a test may shorten); 0: the network's own
};

// What an answer means for the observation that was sent.
enum class UploadVerdict {
    Done, // taken, or the network had it already
    Refused, // the station's password or key was refused: tried again later
    RetryLater, // the network or its server failed: tried again later
    Rejected, // the observation itself was refused: it is dropped
};

struct UploadOutcome
{
    UploadVerdict verdict = UploadVerdict::Done;
    QString reason; // for the user, when it isn't Done, or when a Done is worth telling
    // How long to wait before the next request, as the network asks (at most
    // an hour); none: the uploader's own back-off.
    std::optional<std::chrono::milliseconds> wait;
    // Told once in the whole run rather than once an outage: an answer that
    // says nothing is wrong with the station.
    bool tellOnce = false;
    // What the server said, cut short; for stderr alone, never for the page:
    // a server's text may echo what it was sent.
    QString said;

    // The reason as stderr tells it, with what the server said.
    QString told() const
    {
        return said.isEmpty() ? reason : QStringLiteral("%1; the server said '%2'").arg(reason, said);
    }
};

// One network's protocol: how often it takes an observation, how old one may
// be, the request that carries it and what counts as success. The station's
// id and secret are its own.
class UploadNetwork
{
public:
    enum class Transport { Http, AprsIs };

    UploadNetwork(QString station, QByteArray secret) : m_station(std::move(station)), m_secret(std::move(secret)) {}
    virtual ~UploadNetwork() = default;

    QString station() const { return m_station; }
    virtual QString name() const = 0; // as people know it
    virtual QByteArray label() const = 0; // in the metrics, and its option's name
    virtual int intervalSeconds() const = 0;
    virtual Transport transport() const { return Transport::Http; }
    // The oldest observation the network takes: a day where its
    // documentation says nothing.
    virtual int maximumAgeSeconds() const { return 86400; }
    // A network that takes the latest observation alone: nothing older waits
    // or is caught up.
    virtual bool latestOnly() const { return false; }
    // The least time between the starts of two requests that it takes, at
    // an interval of `intervalSeconds` (which a test may shorten).
    virtual std::chrono::milliseconds minimumGap(int intervalSeconds) const;
    // The least time between two requests that catch up on what it missed.
    virtual std::chrono::milliseconds catchUpGap(int intervalSeconds) const;
    virtual QByteArray endpoint() const = 0;
    virtual QString publicPage() const = 0;
    // The request for a record of `intervalSeconds` that measured.
    virtual UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const = 0;
    virtual UploadOutcome judge(const UploadAnswer &answer, const UploadAttempt &attempt = {}) const;

protected:
    // "NETWORK refused the station's password"
    virtual QString refusal() const = 0;
    // The first line of an answer's body, short, for a reason.
    static QString bodyExcerpt(const QByteArray &body);
    // A time of the network's own, scaled to a shortened interval.
    std::chrono::milliseconds scaled(std::chrono::milliseconds time, int intervalSeconds) const;

    const QString m_station;
    const QByteArray m_secret;
};

// A wait that a network asks for, in seconds, as one to keep: at most an
// hour, none for a negative one.
std::optional<std::chrono::milliseconds> WaitAsked(std::optional<int> seconds);

// Speeds as the networks take them: m/s to knots and miles per hour, each
// with one decimal.
QByteArray Knots(double metresPerSecond);
QByteArray MilesPerHour(double metresPerSecond);
QByteArray MetresPerSecond(double metresPerSecond);
// "2026-12-14 08:05:00" (UTC), as some networks take it.
QByteArray UtcDateTime(int64_t secondsSince1970);
