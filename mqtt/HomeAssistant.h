#pragma once

#include "MqttSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Home Assistant's MQTT discovery: one retained config a sensor, so that the
// station shows as one device with its sensors, units and availability.
struct DiscoveryConfig
{
    QString topic;
    QByteArray payload; // JSON
};

QList<DiscoveryConfig> HomeAssistantDiscovery(const MqttSettings &settings, int everySeconds, const QString &version);
