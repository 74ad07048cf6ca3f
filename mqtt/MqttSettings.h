#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where and as whom the recorder publishes, from the command line.
struct MqttSettings
{
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty: the system's certificate authorities
    QString user;
    QString passwordFile; // the password comes from here or from the environment
    QString station; // the name in the topics and in Home Assistant
    std::optional<QString> discoveryPrefix; // Home Assistant's discovery topic prefix
    QStringList alarms; // the alarms' names, each a binary sensor in Home Assistant

    QString topic(const QString &leaf) const { return QStringLiteral("windlog/%1/%2").arg(station, leaf); }
    QString brokerName() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

// Reads mqtt://[user@]host[:port] or mqtts://...; an error text when it isn't one.
QString ParseMqttUrl(const QString &url, MqttSettings &settings);
// Whether a text can be a topic prefix: no wildcards, no empty levels.
bool IsTopicPrefix(const QString &prefix);
// The password: from the file when one is given, else from
// WINDLOG_MQTT_PASSWORD, else from the service's credential
// $CREDENTIALS_DIRECTORY/mqtt-password when there is one (an empty one is
// none); nothing when none gives one. An error text when a file can't be read.
QString ReadMqttPassword(const MqttSettings &settings, std::optional<QByteArray> &password);
