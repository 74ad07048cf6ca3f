#pragma once

#include "UploadNetwork.h"
#include "UploadNetworkEntry.h"

// The Met Office's Weather Observations Website: its automatic reading,
// every 5 minutes, with the site's id and authentication key, the time in
// UTC, and the mean and gust in miles per hour. It answers 429 to a reading
// that it has already, or that came too soon after the one before.
class MetOfficeWow final : public UploadNetwork
{
public:
    using UploadNetwork::UploadNetwork;

    QString name() const override { return QStringLiteral("Met Office WOW"); }
    QByteArray label() const override { return "wow"; }
    int intervalSeconds() const override { return 300; }
    // It takes readings as fast as they come: its 429 says when not.
    std::chrono::milliseconds catchUpGap(int) const override { return std::chrono::milliseconds(0); }
    QByteArray endpoint() const override { return "https://wow.metoffice.gov.uk/automaticreading"; }
    QString publicPage() const override
    {
        return QStringLiteral("https://wow.metoffice.gov.uk/observations/details?site_id=%1").arg(m_station);
    }
    UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const override;
    UploadOutcome judge(const UploadAnswer &answer, const UploadAttempt &attempt) const override;

protected:
    QString refusal() const override { return QStringLiteral("Met Office WOW refused the site's authentication key"); }
};

// Its names, settings and maker, for the registry.
extern const UploadNetworkEntry MetOfficeWowNetwork;
