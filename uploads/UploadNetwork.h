#pragma once

#include "UploadRequest.h"
#include "WindStatistics.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// An HTTP answer, or the reason there was none.
struct HttpAnswer
{
    long status = 0; // 0: no answer
    QByteArray body;
    std::optional<int> retryAfterSeconds;
    QString transportError; // why there was no answer (a time-out, a refused connection)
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
    QString reason; // for the user, when it isn't Done
};

// One network's protocol: how often it takes an observation, how old one may
// be, the request that carries it and what counts as success. The station's
// id and secret are its own.
class UploadNetwork
{
public:
    UploadNetwork(QString station, QByteArray secret) : m_station(std::move(station)), m_secret(std::move(secret)) {}
    virtual ~UploadNetwork() = default;

    QString station() const { return m_station; }
    virtual QString name() const = 0; // "WindGuru"
    virtual QByteArray label() const = 0; // "windguru", in the metrics
    virtual int intervalSeconds() const = 0;
    // The oldest observation the network takes; none: whatever the backlog holds.
    virtual std::optional<int> maximumAgeSeconds() const { return std::nullopt; }
    // How many observations may wait for it; none: an hour's.
    virtual std::optional<std::size_t> backlogLimit() const { return std::nullopt; }
    virtual QByteArray endpoint() const = 0;
    virtual QString publicPage() const = 0;
    // The request for a record of `intervalSeconds` that measured.
    virtual UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const = 0;
    virtual UploadOutcome judge(const HttpAnswer &answer) const;

protected:
    // "WindGuru refused the station's password (HTTP 401)"
    virtual QString refusal() const = 0;
    // The first line of an answer's body, short, for a reason.
    static QString bodyExcerpt(const QByteArray &body);

    const QString m_station;
    const QByteArray m_secret;
};

// Speeds as the networks take them: m/s to knots and miles per hour, each
// with one decimal.
QByteArray Knots(double metresPerSecond);
QByteArray MilesPerHour(double metresPerSecond);
QByteArray MetresPerSecond(double metresPerSecond);
// "2026-12-14 08:05:00" (UTC), as WOW and Weather Underground take it.
QByteArray UtcDateTime(int64_t secondsSince1970);

enum class UploadNetworkKind { WindGuru, Windy, Wow, WeatherUnderground };
std::unique_ptr<UploadNetwork> MakeUploadNetwork(UploadNetworkKind kind, const QString &station, const QByteArray &secret);
