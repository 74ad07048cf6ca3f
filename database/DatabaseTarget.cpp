/*
 * Turns the text of --database into a target and builds the HTTP request for each batch sent
 * there. ParseDatabaseUrl() checks the URL, picks the API from its path and fills in url, shown
 * and api; user and secret it leaves to its caller. request() then reads all of these but changes
 * none, so they must be set before the first batch. Both refuse or hide logins outside the
 * Authorization header.
 */
#include "DatabaseTarget.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

// Query items through which the databases take a login: never in a URL,
// which the journal, the page and `ps` may show.
constexpr const char *loginItems[] = {"u", "p", "password", "token", "authorization"};

} // namespace

QString ParseDatabaseUrl(const QString &text, DatabaseTarget &target)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return QStringLiteral("--database takes the database's http(s) write URL, such as "
                              "http://localhost:8428/write, not '%1'").arg(QUrl(text).toDisplayString(QUrl::RemoveUserInfo));
    // This text leaves the URL out, since the URL holds the very password it complains of.
    if (!url.userInfo().isEmpty())
        return QStringLiteral("--database: the user and password never go in the URL: see --database-user and "
                              "--database-secret-file");
    const QUrlQuery query(url);
    for (const char *item : loginItems) {
        if (query.hasQueryItem(QLatin1String(item)))
            return QStringLiteral("--database: '%1' never goes in the URL: see --database-user and "
                                  "--database-secret-file").arg(QLatin1String(item));
    }
    const QString path = url.path();
    // The longer path goes first: /api/v2/write ends in /write too and would otherwise pass as the
    // older API, with no check for org and bucket.
    if (path.endsWith(QLatin1String("/api/v2/write"))) {
        target.api = DatabaseTarget::Api::WriteV2;
        if (!query.hasQueryItem(QStringLiteral("bucket"))
            || !(query.hasQueryItem(QStringLiteral("org")) || query.hasQueryItem(QStringLiteral("orgID"))))
            return QStringLiteral("--database: InfluxDB 2's /api/v2/write needs its org and bucket: "
                                  "/api/v2/write?org=ORG&bucket=BUCKET");
    } else if (path.endsWith(QLatin1String("/write"))) {
        target.api = DatabaseTarget::Api::Write;
    } else {
        return QStringLiteral("--database: %1 is no write URL: InfluxDB 1.x and VictoriaMetrics take line protocol at "
                              "/write, InfluxDB 2.x at /api/v2/write").arg(url.toDisplayString());
    }
    // windlog's records are to the second.
    QUrlQuery own = query;
    // A precision of the user's goes first, so that only one is sent: ?db=wind&precision=ms
    // becomes ?db=wind&precision=s.
    own.removeAllQueryItems(QStringLiteral("precision"));
    own.addQueryItem(QStringLiteral("precision"), QStringLiteral("s"));
    QUrl written = url;
    written.setQuery(own);
    target.url = written.toEncoded();
    target.shown = url.toDisplayString();
    return {};
}

UploadRequest DatabaseTarget::request(const QByteArray &lines) const
{
    UploadRequest request(url);
    if (!secret.isEmpty() && !user.isEmpty()) {
        request.addHeader("Authorization", "Basic ", (user.toUtf8() + ':' + secret).toBase64(), true);
        // Base64 turns the secret into other text, so the plain form is marked as well as the
        // header's value.
        request.hide(secret);
    } else if (!secret.isEmpty()) {
        request.addHeader("Authorization", api == Api::WriteV2 ? "Token " : "Bearer ", secret, true);
    }
    request.setBody(lines, "text/plain; charset=utf-8");
    return request;
}
