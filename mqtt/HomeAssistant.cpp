/*
 * Builds the discovery messages from which Home Assistant sets up one device per station. One loop
 * turns the rows of a sensor table into JSON configs, and a second does the same for the
 * configured alarms as binary sensors. The configs hold no readings: they point to the topics and
 * JSON fields that MqttPublisher fills, so a topic or field renamed there must be renamed here
 * too.
 */
#include "HomeAssistant.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

namespace {

struct Sensor
{
    const char *key; // in the topics and unique ids
    const char *name;
    const char *stateLeaf; // the topic under windlog/<station>/
    const char *field; // in that topic's JSON
    bool speed; // m/s, device class wind_speed
};

// The unique id is built from the key, so a changed key makes a new entity in Home Assistant; the
// name is for display.
constexpr Sensor sensors[] = {
    {"mean", "Mean wind", "state", "mean", true},
    {"gust", "Gust", "state", "gust", true},
    {"lull", "Lull", "state", "lull", true},
    {"mean10", "10-minute mean wind", "state", "mean10", true},
    {"beaufort", "Beaufort", "state", "beaufort", false},
    {"live", "Wind now", "live", "speed", true},
};

} // namespace

QList<DiscoveryConfig> HomeAssistantDiscovery(const MqttSettings &settings, int everySeconds, const QString &version)
{
    const QString deviceId = QStringLiteral("windlog_%1").arg(settings.station);
    const QJsonObject device{
        {"identifiers", QJsonArray{deviceId}},
        {"name", QStringLiteral("Wind %1").arg(settings.station)},
        {"model", "Cup anemometer on a serial port (windlog)"},
        {"manufacturer", "windmeter"},
        {"sw_version", version},
    };
    QList<DiscoveryConfig> configs;
    for (const Sensor &sensor : sensors) {
        // With everySeconds at 600 the recorded sensors expire after 1800 seconds; the live one
        // expires after 3, whatever the period.
        const bool live = QLatin1String(sensor.stateLeaf) == QLatin1String("live");
        QJsonObject config{
            {"name", sensor.name},
            {"unique_id", QStringLiteral("%1_%2").arg(deviceId, sensor.key)},
            {"state_topic", settings.topic(sensor.stateLeaf)},
            {"value_template", QStringLiteral("{{ value_json.%1 }}").arg(sensor.field)},
            {"state_class", "measurement"},
            {"availability_topic", settings.topic("availability")},
            // Three periods without news, three windows for the live speed.
            {"expire_after", live ? 3 : 3 * everySeconds},
            {"device", device},
        };
        if (sensor.speed) {
            config.insert("device_class", "wind_speed");
            config.insert("unit_of_measurement", "m/s");
        } else {
            config.insert("icon", "mdi:weather-windy");
        }
        // The prefix is dereferenced unchecked, so the caller must have made sure it is set, as
        // greetBroker() does. Station "roof" and key "gust" give
        // <prefix>/sensor/windlog_roof/gust/config.
        configs.append({QStringLiteral("%1/sensor/%2/%3/config").arg(*settings.discoveryPrefix, deviceId, sensor.key),
                        QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    // Each alarm a binary sensor of the same device, unavailable with it.
    for (const QString &alarm : settings.alarms) {
        // No expire_after here: an alarm is published on a change and on a new connection, so long
        // silence is normal.
        const QJsonObject config{
            {"name", QStringLiteral("Alarm %1").arg(alarm)},
            {"unique_id", QStringLiteral("%1_alarm_%2").arg(deviceId, alarm)},
            {"state_topic", settings.topic(QStringLiteral("alarm/") + alarm)},
            {"payload_on", "ON"},
            {"payload_off", "OFF"},
            {"device_class", "safety"},
            {"availability_topic", settings.topic("availability")},
            {"device", device},
        };
        configs.append({QStringLiteral("%1/binary_sensor/%2/alarm_%3/config").arg(*settings.discoveryPrefix, deviceId, alarm),
                        QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return configs;
}
