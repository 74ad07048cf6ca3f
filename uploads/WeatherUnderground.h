#pragma once

#include "UploadNetwork.h"
#include "UploadNetworkEntry.h"

// Weather Underground's upload protocol for personal stations: every 5
// minutes, the station's id and key, the time in UTC, the interval's mean
// and gust in miles per hour and the 2-minute mean that ends with it. It
// answers "success".
class WeatherUnderground final : public UploadNetwork
{
public:
    using UploadNetwork::UploadNetwork;

    QString name() const override { return QStringLiteral("Weather Underground"); }
    QByteArray label() const override { return "wunderground"; }
    int intervalSeconds() const override { return 300; }
    QByteArray endpoint() const override
    {
        return "https://weatherstation.wunderground.com/weatherstation/updateweatherstation.php";
    }
    QString publicPage() const override { return QStringLiteral("https://www.wunderground.com/dashboard/pws/%1").arg(m_station); }
    UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const override;
    UploadOutcome judge(const UploadAnswer &answer, const UploadAttempt &attempt) const override;

protected:
    QString refusal() const override { return QStringLiteral("Weather Underground refused the station key"); }
};

// Its names, settings and maker, for the registry.
extern const UploadNetworkEntry WeatherUndergroundNetwork;
