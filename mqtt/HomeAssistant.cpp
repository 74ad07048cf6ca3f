/*
 * Builds the retained configs from which Home Assistant makes one device a station: a sensor for
 * each row of a table, then a binary sensor for each alarm. Nothing is sent here; MqttPublisher
 * publishes the list each time the broker accepts its connection, before the latest states. The
 * topics and JSON fields named here must stay those that MqttPublisher writes, or the entities
 * show no values.
 */
#include "HomeAssistant.h"

#include "JsonText.h"

namespace {

struct Sensor
{
    // Part of the entity's identity: with another key Home Assistant sees a new entity, and the
    // old retained config stays at the broker.
    const char *key; // in the topics and unique ids
    const char *name;
    const char *stateLeaf; // the topic under windlog/<station>/
    // Spelt as in the JSON, which can differ from the key: gust_factor reads gustFactor.
    const char *field; // in that topic's JSON
    bool speed; // m/s, device class wind_speed
};

constexpr Sensor sensors[] = {
    {"mean", "Mean wind", "state", "mean", true},
    {"gust", "Gust", "state", "gust", true},
    {"lull", "Lull", "state", "lull", true},
    {"mean10", "10-minute mean wind", "state", "mean10", true},
    {"beaufort", "Beaufort", "state", "beaufort", false},
    {"sigma", "Wind standard deviation", "state", "sigma", true},
    {"ti", "Turbulence intensity", "state", "ti", false},
    {"gust_factor", "Gust factor", "state", "gustFactor", false},
    {"live", "Wind now", "live", "speed", true},
};

} // namespace

QList<DiscoveryConfig> HomeAssistantDiscovery(const MqttSettings &settings, int everySeconds, const QString &version)
{
    // The same identifier in every config is what joins the entities into one device; station roof
    // gives windlog_roof.
    const QString deviceId = QStringLiteral("windlog_%1").arg(settings.station);
    const QByteArray device = JsonObjectText()
                                  .json("identifiers", JsonArrayText({JsonStringText(deviceId.toUtf8())}))
                                  .text("name", QStringLiteral("Wind %1").arg(settings.station).toUtf8())
                                  .text("model", QByteArray("Cup anemometer on a serial port (windlog)"))
                                  .text("manufacturer", QByteArray("windmeter"))
                                  .text("sw_version", version.toUtf8())
                                  .done();
    // The topic of the publisher's will, so a lost connection turns all the entities unavailable.
    // Its payloads, online and offline, are Home Assistant's defaults and need no naming in the
    // configs.
    const QByteArray availability = settings.topic(QStringLiteral("availability")).toUtf8();
    QList<DiscoveryConfig> configs;
    for (const Sensor &sensor : sensors) {
        // With a record every 600 s a state sensor expires after 1800 s, the live one after 3 s.
        const bool live = QLatin1String(sensor.stateLeaf) == QLatin1String("live");
        JsonObjectText config;
        config.text("name", QByteArray(sensor.name))
            .text("unique_id", QStringLiteral("%1_%2").arg(deviceId, QLatin1String(sensor.key)).toUtf8())
            .text("state_topic", settings.topic(QLatin1String(sensor.stateLeaf)).toUtf8())
            .text("value_template", QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(sensor.field)).toUtf8())
            .text("state_class", QByteArray("measurement"))
            .text("availability_topic", availability)
            // Three periods without news, three windows for the live speed.
            .number("expire_after", int64_t(live ? 3 : 3 * everySeconds))
            .json("device", device);
        if (sensor.speed)
            config.text("device_class", QByteArray("wind_speed")).text("unit_of_measurement", QByteArray("m/s"));
        else
            config.text("icon", QByteArray("mdi:weather-windy"));
        // The prefix must be set: the caller checks it before calling. Prefix homeassistant and
        // station roof give homeassistant/sensor/windlog_roof/mean/config.
        configs.append({QStringLiteral("%1/sensor/%2/%3/config").arg(*settings.discoveryPrefix, deviceId, QLatin1String(sensor.key)),
                        config.done()});
    }
    // Each alarm a binary sensor of the same device, unavailable with it.
    for (const QString &alarm : settings.alarms) {
        // No expire_after here: an alarm's state is sent when it changes or on a new connection,
        // so a long quiet spell is normal.
        const QByteArray config = JsonObjectText()
                                      .text("name", QStringLiteral("Alarm %1").arg(alarm).toUtf8())
                                      .text("unique_id", QStringLiteral("%1_alarm_%2").arg(deviceId, alarm).toUtf8())
                                      .text("state_topic", settings.topic(QStringLiteral("alarm/") + alarm).toUtf8())
                                      .text("payload_on", QByteArray("ON"))
                                      .text("payload_off", QByteArray("OFF"))
                                      .text("device_class", QByteArray("safety"))
                                      .text("availability_topic", availability)
                                      .json("device", device)
                                      .done();
        // The alarm_ part keeps an alarm named gust apart from the sensor gust.
        configs.append({QStringLiteral("%1/binary_sensor/%2/alarm_%3/config").arg(*settings.discoveryPrefix, deviceId, alarm),
                        config});
    }
    return configs;
}
