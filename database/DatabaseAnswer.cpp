#include "DatabaseAnswer.h"

namespace {

// What the server said, on one line and short: InfluxDB names the line it
// couldn't take in its error.
QString said(const QByteArray &body)
{
    QString text = QString::fromUtf8(body.left(600)).simplified();
    return text.isEmpty() ? QString() : QStringLiteral("; the server said '%1'").arg(text);
}

} // namespace

DatabaseVerdict JudgeDatabaseAnswer(const UploadAnswer &answer)
{
    using Kind = DatabaseVerdict::Kind;
    const long status = answer.status;
    if (status >= 200 && status < 300)
        return {Kind::Taken, {}, {}};
    if (status == 0)
        return {Kind::RetryLater, QStringLiteral("no answer: %1").arg(answer.transportError), {}};
    const QString http = QStringLiteral("HTTP %1").arg(status);
    if (status == 400 || status == 422)
        return {Kind::BadLines, QStringLiteral("the database refused the batch's lines (%1)%2").arg(http, said(answer.body)), {}};
    if (status == 413)
        return {Kind::TooLarge, QStringLiteral("the database took no batch this large (%1)").arg(http), {}};
    if (status == 401 || status == 403)
        return {Kind::Refused, QStringLiteral("the database refused windlog's credential (%1): check --database-user "
                                              "and the secret").arg(http), {}};
    if (status == 429 || status == 503)
        return {Kind::RetryLater, QStringLiteral("the database asked to wait (%1)").arg(http),
                WaitAsked(answer.retryAfterSeconds)};
    if (status >= 500)
        return {Kind::RetryLater, QStringLiteral("the database failed (%1)%2").arg(http, said(answer.body)), {}};
    return {Kind::NotThere, QStringLiteral("the database wouldn't take the batch (%1)%2: check --database's URL")
                                .arg(http, said(answer.body)), {}};
}
