#include "WindGuru.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

UploadRequest WindGuru::request(const WindRecord &record, int intervalSeconds, const QByteArray &endpoint) const
{
    const QByteArray uid = m_station.toUtf8();
    const QByteArray salt = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const QByteArray hash = QCryptographicHash::hash(salt + uid + m_secret, QCryptographicHash::Md5).toHex();
    UploadRequest request(endpoint);
    request.addQuery("uid", uid);
    request.addQuery("salt", salt);
    request.addQuery("hash", hash, true);
    request.hide(m_secret);
    request.addQuery("unixtime", QByteArray::number(record.time));
    request.addQuery("interval", QByteArray::number(intervalSeconds));
    request.addQuery("wind_avg", Knots(*record.mean));
    if (record.gust)
        request.addQuery("wind_max", Knots(*record.gust));
    if (record.lull)
        request.addQuery("wind_min", Knots(*record.lull));
    return request;
}

// It answers "OK", else a text that says what was wrong. Its documentation
// lists no other answers: one it doesn't say it refuses was taken, and its
// text is told once, for the user to read.
UploadOutcome WindGuru::judge(const UploadAnswer &answer, const UploadAttempt &attempt) const
{
    if (answer.status != 200)
        return UploadNetwork::judge(answer, attempt);
    const QString said = bodyExcerpt(answer.body);
    if (said.startsWith(QLatin1String("OK"), Qt::CaseInsensitive))
        return {UploadVerdict::Done, {}};
    for (const char *word : {"hash", "password", "auth", "uid"}) {
        if (said.contains(QLatin1String(word), Qt::CaseInsensitive))
            return {UploadVerdict::Refused, refusal(), {}, false, said};
    }
    return {UploadVerdict::Done, QStringLiteral("an answer it doesn't list, taken as done"), std::nullopt, true,
            said};
}

const UploadNetworkEntry WindGuruNetwork{
    "WindGuru", "windguru", "windguru-password-file", "WINDLOG_WINDGURU_PASSWORD", "windguru-password", "WINDLOG_WINDGURU_URL", "the station's password", "UID",
    UploadNetwork::Transport::Http, nullptr, ReadStationId, nullptr,
    [](const UploadSettings &settings, const QByteArray &secret) -> std::unique_ptr<UploadNetwork> {
        return std::make_unique<WindGuru>(settings.station, secret);
    },
};
