#include "PortsCommand.h"

#include "DeviceCheck.h"
#include "DriverModel.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int usageErrorStatus = 2;

const char usage[] =
    "Usage: windlog ports\n"
    "Lists this machine's serial ports (/dev/ttyS* with a UART behind it, /dev/ttyUSB*, /dev/ttyACM* and their\n"
    "/dev/serial/by-id/ names), each with its driver and chip, whether it is the system console, whether you may\n"
    "open it, how windlog would count the anemometer's pulses on it, and the --port that selects it.\n"
    "Nothing is opened: the kernel's facts alone are read.\n";

// How windlog counts on the port's driver, as the Port library chooses.
QString countingWords(const QString &driver)
{
    const DriverModel model = driverModelFor(driver.toStdString());
    switch (model.counting) {
    case CtsCounting::CantShowCts:
        return QStringLiteral("not at all: this driver reports CTS as always set, so no pulse can be seen; windlog "
                              "refuses the port");
    case CtsCounting::Sampling:
        return QStringLiteral("by sampling the CTS line (this driver keeps no count of it)");
    case CtsCounting::WakeUps:
        return QStringLiteral("by the driver's wake-ups at each change of CTS, once they agree with sampling");
    case CtsCounting::DriverCount:
        break;
    }
    return model.known ? QStringLiteral("by the driver's count of CTS changes, once it agrees with sampling")
                       : QStringLiteral("by the driver's count of CTS changes where it keeps one and agrees with "
                                        "sampling, else by sampling");
}

// COMn where the Port library serves this device as COMn (PORT_COMn, else
// /dev/ttyS0 and ttyS1); else its lasting by-id name, else its own.
QString selection(const SerialPortFacts &port, const DeviceRoots &roots)
{
    for (int number : {1, 2}) {
        const QString path = QFile::decodeName(devicePathFor(number, QFile::encodeName(roots.dev).toStdString()).c_str());
        if (QDir::cleanPath(path) == QDir::cleanPath(port.device) || port.aliases.contains(QDir::cleanPath(path)))
            return QStringLiteral("COM%1").arg(number);
    }
    return port.aliases.isEmpty() ? port.device : port.aliases.constFirst();
}

QString portText(const SerialPortFacts &port, const DeviceRoots &roots)
{
    QStringList about;
    if (!port.chip.isEmpty())
        about.append(port.chip);
    about.append(port.driver.isEmpty() ? QStringLiteral("driver unknown") : QStringLiteral("driver %1").arg(port.driver));
    QString text = QStringLiteral("%1: %2\n").arg(port.device, about.join(QStringLiteral(", ")));
    for (const QString &alias : port.aliases)
        text += QStringLiteral("    also %1\n").arg(alias);
    if (port.console) {
        text += QStringLiteral("    the system console: windlog never opens it\n");
        return text;
    }
    text += QStringLiteral("    counts %1\n").arg(countingWords(port.driver));
    if (port.refusal.isEmpty())
        text += QStringLiteral("    you may open it\n");
    else
        text += QStringLiteral("    can't be opened: %1\n").arg(port.refusal);
    text += QStringLiteral("    measure on it with: windlog --port %1\n").arg(selection(port, roots));
    return text;
}

} // namespace

QString PortsText(const std::vector<SerialPortFacts> &ports, const DeviceRoots &roots)
{
    QString text;
    for (const SerialPortFacts &port : ports)
        text += portText(port, roots);
    return text;
}

int RunPorts(const QStringList &arguments)
{
    if (arguments.value(0) == QLatin1String("--help") || arguments.value(0) == QLatin1String("-h")) {
        std::printf("%s", usage);
        return EXIT_SUCCESS;
    }
    if (!arguments.isEmpty()) {
        std::fprintf(stderr, "windlog ports: takes no argument, not '%s'\n%s", qPrintable(arguments[0]), usage);
        return usageErrorStatus;
    }
    const DeviceRoots roots;
    const std::vector<SerialPortFacts> ports = ListSerialPorts(roots);
    if (ports.empty()) {
        std::fprintf(stderr, "windlog ports: this machine has no serial port: no /dev/ttyS* with a UART behind it, "
                             "no /dev/ttyUSB* or /dev/ttyACM*. Is the USB adapter plugged in? 'sudo dmesg' tells "
                             "whether the kernel saw it.\n");
        return EXIT_FAILURE;
    }
    std::printf("%s", qPrintable(PortsText(ports, roots)));
    return EXIT_SUCCESS;
}
