#include "UploadSettings.h"

#include "AprsIsClient.h"
#include "Secret.h"

#include <QUrl>

QString ReadUploadSecret(const UploadSettings &settings, QByteArray &secret, bool &missing)
{
    const UploadNetworkEntry &names = *settings.network;
    missing = false;
    if (names.secretWithoutOne && settings.secretFile.isEmpty()) {
        if (const std::optional<QByteArray> own = names.secretWithoutOne(settings.station)) {
            secret = *own;
            return {};
        }
    }
    std::optional<QByteArray> read;
    const SecretSource source{settings.secretFile, QStringLiteral("the file of %1").arg(QLatin1String(names.secretName)),
                              names.secretVariable, QLatin1String(names.credential)};
    if (const QString error = ReadSecret(source, read); !error.isEmpty())
        return error;
    if (!read || read->isEmpty()) {
        missing = true;
        return QStringLiteral("%1 needs %2: put it on the first line of a file named by --%3, in %4, or, for the "
                              "service, in /etc/windlog/%5")
            .arg(QLatin1String(names.name), QLatin1String(names.secretName), QLatin1String(names.secretFileOption),
                 QLatin1String(names.secretVariable), QLatin1String(names.credential));
    }
    secret = *read;
    return {};
}

QString UploadEndpointFromEnvironment(const UploadNetworkEntry &names, UploadEndpoint &endpoint)
{
    endpoint = {};
    if (names.transport == UploadNetwork::Transport::AprsIs && qEnvironmentVariableIsSet(names.urlVariable)) {
        const QByteArray server = qgetenv(names.urlVariable);
        QByteArray host;
        int port = 0;
        if (!SplitHostPort(server, host, port))
            return QStringLiteral("%1 takes HOST:PORT, not '%2'").arg(QLatin1String(names.urlVariable), QString::fromUtf8(server));
        endpoint.url = server;
    } else if (qEnvironmentVariableIsSet(names.urlVariable)) {
        const QByteArray url = qgetenv(names.urlVariable);
        const QUrl parsed(QString::fromUtf8(url), QUrl::StrictMode);
        if (!parsed.isValid() || (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))
            || parsed.host().isEmpty())
            return QStringLiteral("%1 takes an http(s) URL, not '%2'").arg(QLatin1String(names.urlVariable), QString::fromUtf8(url));
        endpoint.url = url;
    }
    endpoint.caFile = qEnvironmentVariable("WINDLOG_UPLOAD_CAFILE");
    if (qEnvironmentVariableIsSet("WINDLOG_UPLOAD_EVERY")) {
        bool ok = false;
        const int seconds = qEnvironmentVariable("WINDLOG_UPLOAD_EVERY").toInt(&ok);
        if (!ok || seconds < 1 || seconds > 86400)
            return QStringLiteral("WINDLOG_UPLOAD_EVERY takes a whole number of seconds from 1 to 86400");
        endpoint.intervalSeconds = seconds;
    }
    return {};
}
