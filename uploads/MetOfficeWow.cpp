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
