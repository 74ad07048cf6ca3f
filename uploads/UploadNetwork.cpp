#include "UploadNetwork.h"

#include <QDateTime>

#include <algorithm>

UploadOutcome UploadNetwork::judge(const UploadAnswer &answer, const UploadAttempt &) const
{
    const long status = answer.status;
    if (status == 0)
        return {UploadVerdict::RetryLater, answer.transportError};
    const QString code = QStringLiteral("HTTP %1").arg(status);
    if (status >= 200 && status < 300)
        return {UploadVerdict::Done, {}};
    if (status == 401 || status == 403)
        return {UploadVerdict::Refused, QStringLiteral("%1 (%2)").arg(refusal(), code)};
    if (status == 429)
        return {UploadVerdict::RetryLater, QStringLiteral("too many requests (%1)").arg(code), WaitAsked(answer.retryAfterSeconds)};
    const QString said = bodyExcerpt(answer.body);
    if (status >= 400 && status < 500 && status != 408)
        return {UploadVerdict::Rejected, QStringLiteral("an observation was refused (%1)").arg(code), {}, false, said};
    return {UploadVerdict::RetryLater, QStringLiteral("the server failed (%1)").arg(code), {}, false, said};
}

std::chrono::milliseconds UploadNetwork::minimumGap(int) const
{
    return std::chrono::milliseconds(0);
}

// Two seconds apart, as the networks ask of programs that send them much.
std::chrono::milliseconds UploadNetwork::catchUpGap(int intervalSeconds) const
{
    return scaled(std::chrono::seconds(2), intervalSeconds);
}

std::chrono::milliseconds UploadNetwork::scaled(std::chrono::milliseconds time, int intervalSeconds) const
{
    if (intervalSeconds >= this->intervalSeconds())
        return time;
    return time * intervalSeconds / this->intervalSeconds();
}

QString UploadNetwork::bodyExcerpt(const QByteArray &body)
{
    constexpr int longest = 100;
    QString line = QString::fromUtf8(body.trimmed()).section(QLatin1Char('\n'), 0, 0).trimmed();
    line.remove(QChar(QChar::CarriageReturn));
    for (QChar &c : line) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return line.size() > longest ? line.left(longest) + QStringLiteral("…") : line;
}

std::optional<std::chrono::milliseconds> WaitAsked(std::optional<int> seconds)
{
    constexpr int longest = 3600;
    if (!seconds || *seconds < 0)
        return std::nullopt;
    return std::chrono::seconds(std::min(*seconds, longest));
}

QByteArray Knots(double metresPerSecond)
{
    return QByteArray::number(metresPerSecond / 0.514444, 'f', 1);
}

QByteArray MilesPerHour(double metresPerSecond)
{
    return QByteArray::number(metresPerSecond / 0.44704, 'f', 1);
}

QByteArray MetresPerSecond(double metresPerSecond)
{
    return QByteArray::number(metresPerSecond, 'f', 1);
}

QByteArray UtcDateTime(int64_t secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}
