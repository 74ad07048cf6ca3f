#pragma once

#include "SerialPortList.h"

#include <QString>
#include <QStringList>

// windlog ports: the machine's serial ports, for the user choosing one.
int RunPorts(const QStringList &arguments);

// The ports as windlog ports shows them.
QString PortsText(const std::vector<SerialPortFacts> &ports, const DeviceRoots &roots);
