#pragma once

#include "UploadNetwork.h"
#include "UploadNetworkEntry.h"

// Windy's stations API (v2): every 5 minutes, its shortest interval, the
// mean and gust in m/s at the interval's end, the station's password as a
// Bearer token. It answers 409 to an observation it already has, 400 (or
// 401, 403) with a text about the password to a wrong one, and 429 with its
// wait as `retry_after` in a JSON body to one that came too soon after the
// one before: it counts 5 minutes between arrivals.
class Windy final : public UploadNetwork
{
public:
    using UploadNetwork::UploadNetwork;

    QString name() const override { return QStringLiteral("Windy"); }
    QByteArray label() const override { return "windy"; }
    int intervalSeconds() const override { return 300; }
    // A backlog could never be caught up at one a station every 5 minutes:
    // the latest alone waits.
    bool latestOnly() const override { return true; }
    // Its interval and 5 s more after the last request it took, so that the
    // next never arrives a little early by its clock.
    std::chrono::milliseconds minimumGap(int intervalSeconds) const override;
    QByteArray endpoint() const override { return "https://stations.windy.com/api/v2/observation/update"; }
    QString publicPage() const override { return QStringLiteral("https://www.windy.com/station/pws-%1").arg(m_station); }
    UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const override;
    UploadOutcome judge(const UploadAnswer &answer, const UploadAttempt &attempt) const override;

protected:
    QString refusal() const override { return QStringLiteral("Windy refused the station's password"); }
};

// The wait that Windy's JSON body asks for (`retry_after`: seconds, or an
// ISO 8601 time), in seconds from `nowSecondsSince1970`; none when it asks
// for none.
std::optional<int> WindyRetryAfterSeconds(const QByteArray &body, int64_t nowSecondsSince1970);

// Its names, settings and maker, for the registry.
extern const UploadNetworkEntry WindyNetwork;
