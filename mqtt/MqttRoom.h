#pragma once

#include "MqttSettings.h"
#include "Room.h"

#include <optional>

// The broker to publish to, if the settings name one, as the station
// `station` with its alarms; an error text when a setting is wrong.
QString ReadMqttSettings(const Settings &settings, const Station &station, std::optional<MqttSettings> &mqtt);

extern const Room MqttRoom;
