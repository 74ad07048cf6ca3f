#pragma once

#include "UploadNetwork.h"
#include "UploadNetworkEntry.h"

// WindGuru's upload API: a GET every minute with the interval's mean, gust
// and lull in knots, signed with an MD5 hash of a fresh salt, the station's
// UID and its password. It takes nothing older than two hours.
class WindGuru final : public UploadNetwork
{
public:
    using UploadNetwork::UploadNetwork;

    QString name() const override { return QStringLiteral("WindGuru"); }
    QByteArray label() const override { return "windguru"; }
    int intervalSeconds() const override { return 60; }
    // A minute short of its two hours, for the time the request takes.
    int maximumAgeSeconds() const override { return 2 * 3600 - 60; }
    QByteArray endpoint() const override { return "https://www.windguru.cz/upload/api.php"; }
    // Its stations' pages go by a number that the upload UID doesn't tell.
    QString publicPage() const override { return QStringLiteral("https://stations.windguru.cz/"); }
    UploadRequest request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const override;
    UploadOutcome judge(const UploadAnswer &answer, const UploadAttempt &attempt) const override;

protected:
    QString refusal() const override { return QStringLiteral("WindGuru refused the station's password"); }
};

// Its names, settings and maker, for the registry.
extern const UploadNetworkEntry WindGuruNetwork;
