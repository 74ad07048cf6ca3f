#include "MqttRoom.h"

#include "MqttPublisher.h"

namespace {

OptionGroup mqttOptions()
{
    return {QStringLiteral("mqtt"), QStringLiteral("MQTT and Home Assistant"), {
        {QStringLiteral("mqtt"), QStringLiteral("URL"),
         QStringLiteral("Publish to the MQTT broker at URL: mqtt://[user@]host[:port], or mqtts://[user@]host[:port] "
                        "for TLS. The password never goes in the URL: see --mqtt-password-file.")},
        {QStringLiteral("mqtt-cafile"), QStringLiteral("FILE"),
         QStringLiteral("Check the broker's TLS certificate against the CA in FILE instead of the system's.")},
        {QStringLiteral("mqtt-password-file"), QStringLiteral("FILE"),
         QStringLiteral("Read the broker password from the first line of FILE (else from WINDLOG_MQTT_PASSWORD, else "
                        "from the service's credential mqtt-password).")},
        {QStringLiteral("ha-discovery"), QStringLiteral("PREFIX"),
         QStringLiteral("Publish Home Assistant discovery configs under PREFIX (default homeassistant)."), false,
         QStringLiteral("homeassistant")},
    }};
}

RoomReading readMqtt(const Settings &settings, Station &station)
{
    std::optional<MqttSettings> mqtt;
    if (const QString error = ReadMqttSettings(settings, station, mqtt); !error.isEmpty())
        return RoomReading::error(error);
    if (!mqtt)
        return {};
    station.nameShown = true;
    return {{}, {}, [mqtt, &station](Outputs &outputs) {
                return outputs.add(MakeMqttOutput(mqtt, station.recorder.everySeconds, station.console));
            }};
}

} // namespace

QString ReadMqttSettings(const Settings &settings, const Station &station, std::optional<MqttSettings> &mqtt)
{
    if (!settings.isSet(QStringLiteral("mqtt"))) {
        for (const char *name : {"mqtt-cafile", "mqtt-password-file", "ha-discovery"}) {
            if (settings.isSet(QLatin1String(name)))
                return settings.located(QLatin1String(name), QStringLiteral("--%1 goes with --mqtt").arg(QLatin1String(name)));
        }
        return {};
    }
    MqttSettings given;
    if (const QString error = ParseMqttUrl(settings.value(QStringLiteral("mqtt")), given); !error.isEmpty())
        return settings.located(QStringLiteral("mqtt"), error);
    given.caFile = settings.value(QStringLiteral("mqtt-cafile"));
    given.passwordFile = settings.value(QStringLiteral("mqtt-password-file"));
    given.station = station.name;
    for (const AlarmChange &alarm : station.alarms)
        given.alarms.append(alarm.name);
    if (settings.isSet(QStringLiteral("ha-discovery"))) {
        given.discoveryPrefix = settings.value(QStringLiteral("ha-discovery"));
        if (!IsTopicPrefix(*given.discoveryPrefix))
            return settings.located(QStringLiteral("ha-discovery"),
                                    QStringLiteral("--ha-discovery takes a topic prefix, not '%1'").arg(*given.discoveryPrefix));
    }
    mqtt = given;
    return {};
}

const Room MqttRoom{mqttOptions, readMqtt};
