#include "WeatherUnderground.h"

UploadRequest WeatherUnderground::request(const WindRecord &record, int, const QByteArray &endpoint) const
{
    UploadRequest request(endpoint);
    request.addQuery("ID", m_station.toUtf8());
    request.addQuery("PASSWORD", m_secret, true);
    request.addQuery("dateutc", UtcDateTime(record.time));
    request.addQuery("action", "updateraw");
    request.addQuery("softwaretype", "windlog-" WINDMETER_VERSION);
    request.addQuery("windspeedmph", MilesPerHour(*record.mean));
    if (record.gust)
        request.addQuery("windgustmph", MilesPerHour(*record.gust));
    if (record.mean2)
        request.addQuery("windspdmph_avg2m", MilesPerHour(*record.mean2));
    return request;
}

// It answers "success", or a text such as "INVALIDPASSWORDID|Password or key
// and/or id are incorrect" (with 401 or, in older servers, 200).
UploadOutcome WeatherUnderground::judge(const UploadAnswer &answer, const UploadAttempt &attempt) const
{
    const QString said = bodyExcerpt(answer.body);
    if (answer.status == 200 && said.startsWith(QLatin1String("success"), Qt::CaseInsensitive))
        return {UploadVerdict::Done, {}};
    if (said.contains(QLatin1String("INVALIDPASSWORDID"), Qt::CaseInsensitive))
        return {UploadVerdict::Refused, QStringLiteral("%1 (HTTP %2)").arg(refusal(), QString::number(answer.status))};
    if (answer.status == 200)
        return {UploadVerdict::RetryLater, QStringLiteral("an answer it doesn't list"), {}, false,
                said};
    return UploadNetwork::judge(answer, attempt);
}

const UploadNetworkEntry WeatherUndergroundNetwork{
    "Weather Underground", "wunderground", "wunderground-key-file", "WINDLOG_WUNDERGROUND_KEY", "wunderground-key", "WINDLOG_WUNDERGROUND_URL", "the station key", "STATION_ID",
    UploadNetwork::Transport::Http, nullptr, ReadStationId, nullptr,
    [](const UploadSettings &settings, const QByteArray &secret) -> std::unique_ptr<UploadNetwork> {
        return std::make_unique<WeatherUnderground>(settings.station, secret);
    },
};
