#include "MetOfficeWow.h"

UploadRequest MetOfficeWow::request(const WindRecord &record, int, const QByteArray &endpoint) const
{
    UploadRequest request(endpoint);
    request.addQuery("siteid", m_station.toUtf8());
    request.addQuery("siteAuthenticationKey", m_secret, true);
    request.addQuery("dateutc", UtcDateTime(record.time));
    request.addQuery("softwaretype", "windlog-" WINDMETER_VERSION);
    request.addQuery("windspeedmph", MilesPerHour(*record.mean));
    if (record.gust)
        request.addQuery("windgustmph", MilesPerHour(*record.gust));
    return request;
}

// A 429 is no outage. For a reading whose earlier answer was lost, WOW has
// it; for one that came too soon, one more try an interval later settles
// it; either way it is done after that, and the readings behind it go on.
UploadOutcome MetOfficeWow::judge(const UploadAnswer &answer, const UploadAttempt &attempt) const
{
    if (answer.status != 429)
        return UploadNetwork::judge(answer, attempt);
    const QString reason = QStringLiteral("Met Office WOW answers 'too many requests' (HTTP 429) to a reading it has "
                                          "already or that came too soon: such a reading is sent once more an interval "
                                          "later, then taken as done");
    if (attempt.answerLost || attempt.earlierTries > 0)
        return {UploadVerdict::Done, reason, std::nullopt, true};
    const int interval = attempt.intervalSeconds > 0 ? attempt.intervalSeconds : intervalSeconds();
    return {UploadVerdict::RetryLater, reason, std::chrono::seconds(interval), true};
}

const UploadNetworkEntry MetOfficeWowNetwork{
    "Met Office WOW", "wow", "wow-key-file", "WINDLOG_WOW_KEY", "wow-key", "WINDLOG_WOW_URL", "the site's authentication key", "SITE_ID",
    UploadNetwork::Transport::Http, nullptr, ReadStationId, nullptr,
    [](const UploadSettings &settings, const QByteArray &secret) -> std::unique_ptr<UploadNetwork> {
        return std::make_unique<MetOfficeWow>(settings.station, secret);
    },
};
