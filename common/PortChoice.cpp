#include "PortChoice.h"

#include <QDir>
#include <QFile>

QString PortChoice::nameOf(int portNumber) const
{
    if (!device.isEmpty() && portNumber == 1)
        return device;
    return QStringLiteral("COM%1").arg(portNumber);
}

std::optional<PortChoice> ParsePortChoice(const QString &text, QString &error)
{
    if (text == QLatin1String("COM1") || text == QLatin1String("COM2"))
        return PortChoice{text.back().digitValue(), {}};
    if (QDir::isAbsolutePath(text) && !text.endsWith(QLatin1Char('/')))
        return PortChoice{1, QDir::cleanPath(text)};
    error = QStringLiteral("--port takes COM1, COM2 or a device such as /dev/ttyUSB0 ('windlog ports' lists them), "
                           "not '%1'")
                .arg(text);
    return std::nullopt;
}

void DirectPortLibrary(const PortChoice &choice)
{
    if (!choice.device.isEmpty())
        qputenv("PORT_COM1", QFile::encodeName(choice.device));
}
