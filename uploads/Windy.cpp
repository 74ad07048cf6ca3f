#include "Windy.h"

#include <QDateTime>

UploadRequest Windy::request(const WindRecord &record, int, const QByteArray &endpoint) const
{
    UploadRequest request(endpoint);
    request.addQuery("id", m_station.toUtf8());
    request.addQuery("time", QDateTime::fromSecsSinceEpoch(record.time, Qt::UTC).toString(Qt::ISODate).toLatin1());
    request.addQuery("wind", MetresPerSecond(*record.mean));
    if (record.gust)
        request.addQuery("gust", MetresPerSecond(*record.gust));
    request.addHeader("Authorization", "Bearer ", m_secret, true);
    return request;
}

UploadOutcome Windy::judge(const HttpAnswer &answer) const
{
    if (answer.status == 409) // a duplicate: it has this one
        return {UploadVerdict::Done, {}};
    return UploadNetwork::judge(answer);
}
