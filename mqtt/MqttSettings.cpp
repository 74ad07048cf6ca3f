#include "MqttSettings.h"

#include "Secret.h"

#include <QUrl>

#include <algorithm>

QString ParseMqttUrl(const QString &text, MqttSettings &settings)
{
    // What the message quotes of it: a service's usage error goes to its
    // journal, which a password must never reach.
    const QString shown = WithoutUserInfo(text);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) || url.host().isEmpty())
        return QStringLiteral("--mqtt takes mqtt://[user@]host[:port] or mqtts://[user@]host[:port], not '%1'").arg(shown);
    if (!url.password().isEmpty())
        return QStringLiteral("--mqtt: no password in the URL: give it in --mqtt-password-file or WINDLOG_MQTT_PASSWORD");
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QStringLiteral("--mqtt: the URL has no path, but '%1' has one").arg(shown);
    settings.tls = scheme == QLatin1String("mqtts");
    settings.host = url.host();
    settings.port = url.port(settings.tls ? 8883 : 1883);
    settings.user = url.userName();
    return {};
}

bool IsTopicPrefix(const QString &prefix)
{
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))
        || prefix.contains(QChar(0)))
        return false;
    const QStringList levels = prefix.split(QLatin1Char('/'));
    return std::none_of(levels.begin(), levels.end(), [](const QString &level) { return level.isEmpty(); });
}

QString ReadMqttPassword(const MqttSettings &settings, std::optional<QByteArray> &password)
{
    return ReadSecret({settings.passwordFile, QStringLiteral("the password file"), "WINDLOG_MQTT_PASSWORD",
                       QStringLiteral("mqtt-password")},
                      password);
}
