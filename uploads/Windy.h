#pragma once

#include "UploadNetwork.h"

// Windy's stations API (v2): every 5 minutes, its shortest interval, the
// mean and gust in m/s at the interval's end, the station's password as a
// Bearer token. It answers 409 to an observation it already has.
class Windy final : public UploadNetwork
{
public:
    using UploadNetwork::UploadNetwork;

    QString name() const override { return QStringLiteral("Windy"); }
    QByteArray label() const override { return "windy"; }
    int intervalSeconds() const override { return 300; }
    // It takes one update a station every 5 minutes and answers sooner ones
    // with 429: a backlog could never be caught up, so the latest alone waits.
    std::optional<std::size_t> backlogLimit() const override { return 1; }
    QByteArray endpoint() const override { return "https://stations.windy.com/api/v2/observation/update"; }
    QString publicPage() const override { return QStringLiteral("https://www.windy.com/station/pws-%1").arg(m_station); }
    UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const override;
    UploadOutcome judge(const HttpAnswer &answer) const override;

protected:
    QString refusal() const override { return QStringLiteral("Windy refused the station's password"); }
};
