#pragma once

#include "PortEntries.h"
#include "Toolkit.h"

#include <functional>

// Which serial port the sensor is read on, and the lines it needs. The port
// itself is held by the Port library: these keep no record of it.

// Powers the sensor: TXD off, RTS off, DTR on.
void SetSensorLines(const PortEntries &port);

// At start: COM2, else COM1 (and COM1 shown as chosen), a message when
// neither opens; the sensor lines are set in any case.
void OpenAtStart(const PortEntries &port, const ShowMessageFunction &showMessage,
                 const std::function<void()> &markCom1Chosen);

// Opens COM1 or COM2 in place of the port open before, with a message when it
// can't be opened; the sensor lines are set in any case.
void SwitchPort(const PortEntries &port, const ShowMessageFunction &showMessage, int portNumber);

// Lines off in the reverse order of SetSensorLines, then the port closed.
void ShutDown(const PortEntries &port);
