#pragma once

#include <QString>

// Whether a station's name is letters, digits, '-' and '_' alone: it goes in
// MQTT's topics and on the page.
bool IsStationName(const QString &name);
// The host's name made into a station's name.
QString DefaultStationName();
