#include "Windy.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// After a refused password nothing more goes for this long: the likeliest
// mistake in setting a station up is not mended by trying again.
constexpr std::chrono::minutes pauseAfterRefusal{10};

bool speaksOfThePassword(const QByteArray &body)
{
    const QByteArray text = body.toLower();
    return text.contains("password") || text.contains("authoriz") || text.contains("unauthori");
}

std::optional<int> secondsUntil(const QJsonValue &value, int64_t now)
{
    if (value.isDouble())
        return static_cast<int>(value.toDouble());
    const QString text = value.toString().trimmed();
    bool isNumber = false;
    const int seconds = text.toInt(&isNumber);
    if (isNumber)
        return seconds;
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return static_cast<int>(std::max<int64_t>(0, when.toSecsSinceEpoch() - now));
}

} // namespace

std::chrono::milliseconds Windy::minimumGap(int intervalSeconds) const
{
    return std::chrono::seconds(intervalSeconds) + scaled(std::chrono::seconds(5), intervalSeconds);
}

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

UploadOutcome Windy::judge(const UploadAnswer &answer, const UploadAttempt &attempt) const
{
    const long status = answer.status;
    if (status == 409) // a duplicate: it has this one
        return {UploadVerdict::Done, {}};
    if ((status == 400 || status == 401 || status == 403) && speaksOfThePassword(answer.body)) {
        const int interval = attempt.intervalSeconds > 0 ? attempt.intervalSeconds : intervalSeconds();
        return {UploadVerdict::Refused,
                QStringLiteral("%1 (HTTP %2); nothing more is sent for %3 minutes")
                    .arg(refusal(), QString::number(status), QString::number(pauseAfterRefusal.count())),
                scaled(pauseAfterRefusal, interval), false, bodyExcerpt(answer.body)};
    }
    UploadOutcome outcome = UploadNetwork::judge(answer, attempt);
    if (status == 429) {
        const std::optional<int> asked = WindyRetryAfterSeconds(answer.body, QDateTime::currentSecsSinceEpoch());
        if (const std::optional<std::chrono::milliseconds> wait = WaitAsked(asked ? asked : answer.retryAfterSeconds))
            outcome.wait = wait;
    }
    return outcome;
}

std::optional<int> WindyRetryAfterSeconds(const QByteArray &body, int64_t nowSecondsSince1970)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (object.contains(QLatin1String("retry_after")))
        return secondsUntil(object.value(QLatin1String("retry_after")), nowSecondsSince1970);
    // Some answers put it with the error.
    for (const QJsonValue &value : object) {
        if (value.isObject() && value.toObject().contains(QLatin1String("retry_after")))
            return secondsUntil(value.toObject().value(QLatin1String("retry_after")), nowSecondsSince1970);
    }
    return std::nullopt;
}

const UploadNetworkEntry WindyNetwork{
    "Windy", "windy", "windy-password-file", "WINDLOG_WINDY_PASSWORD", "windy-password", "WINDLOG_WINDY_URL", "the station's password", "STATION_ID",
    UploadNetwork::Transport::Http, nullptr, ReadStationId, nullptr,
    [](const UploadSettings &settings, const QByteArray &secret) -> std::unique_ptr<UploadNetwork> {
        return std::make_unique<Windy>(settings.station, secret);
    },
};
