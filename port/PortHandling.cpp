#include "PortHandling.h"

namespace {

const char *settingsText(int portNumber)
{
    return portNumber == 1 ? "COM1,9600,N,8,1" : "COM2,9600,N,8,1";
}

} // namespace

void SetSensorLines(const PortEntries &port)
{
    port.TXD(0);
    port.RTS(0);
    port.DTR(1);
}

void OpenAtStart(const PortEntries &port, const ShowMessageFunction &showMessage,
                 const std::function<void()> &markCom1Chosen)
{
    int16_t opened = port.OPENCOM(settingsText(2));
    if (opened == 0) {
        opened = port.OPENCOM(settingsText(1));
        markCom1Chosen();
    }
    if (opened == 0)
        showMessage(QStringLiteral("COM NENALEZEN"));
    SetSensorLines(port);
}

void SwitchPort(const PortEntries &port, const ShowMessageFunction &showMessage, int portNumber)
{
    if (port.OPENCOM(settingsText(portNumber)) == 0)
        showMessage(portNumber == 1 ? QStringLiteral("COM1 OBSAZEN") : QStringLiteral("COM2 OBSAZEN"));
    SetSensorLines(port);
}

void ShutDown(const PortEntries &port)
{
    port.DTR(0);
    port.RTS(0);
    port.TXD(0);
    port.CLOSECOM();
}
