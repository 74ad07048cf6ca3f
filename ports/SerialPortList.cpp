#include "SerialPortList.h"

#include "DeviceCheck.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {

QString readLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

// The target of one link, not of the links after it.
QString linkTarget(const QString &link)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const QString text = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
    return QDir::cleanPath(QFileInfo(link).dir().absoluteFilePath(text));
}

// The 8250 driver's port types, as /sys/class/tty/ttyS*/type gives them.
QString uartType(int type)
{
    static const char *const names[] = {nullptr, "8250", "16450", "16550", "16550A", "Cirrus", "16650", "16650V2",
                                        "16750", "Startech", "16C950", "16654", "16850"};
    if (type > 0 && type < int(std::size(names)))
        return QStringLiteral("%1 UART").arg(QLatin1String(names[type]));
    return QStringLiteral("UART of type %1").arg(type);
}

// The USB device above the tty's: its maker's and product's names and ids.
QString usbChip(const QString &deviceFolder, const QString &sysRoot)
{
    for (QDir folder(QFileInfo(deviceFolder).canonicalFilePath());
         folder.absolutePath().startsWith(sysRoot) && folder.absolutePath() != sysRoot; folder.cdUp()) {
        const QString vendor = readLine(folder.filePath(QStringLiteral("idVendor")));
        if (vendor.isEmpty())
            continue;
        const QString words = QStringList{readLine(folder.filePath(QStringLiteral("manufacturer"))),
                                          readLine(folder.filePath(QStringLiteral("product")))}
                                  .join(QLatin1Char(' '))
                                  .trimmed();
        const QString ids = QStringLiteral("%1:%2").arg(vendor, readLine(folder.filePath(QStringLiteral("idProduct"))));
        return words.isEmpty() ? QStringLiteral("USB %1").arg(ids) : QStringLiteral("%1 (%2)").arg(words, ids);
    }
    return {};
}

bool isSerialName(const QString &name)
{
    return name.startsWith(QLatin1String("ttyS")) || name.startsWith(QLatin1String("ttyUSB"))
           || name.startsWith(QLatin1String("ttyACM"));
}

// The port's facts, or nothing for a ttyS* without a UART (the kernel makes
// several whether or not the machine has them).
std::optional<SerialPortFacts> portFacts(const QString &name, const DeviceRoots &roots)
{
    const QString tty = roots.sys + QStringLiteral("/class/tty/") + name;
    SerialPortFacts port;
    port.name = name;
    port.device = roots.dev + QLatin1Char('/') + name;
    if (name.startsWith(QLatin1String("ttyS"))) {
        bool ok = false;
        const int type = readLine(tty + QStringLiteral("/type")).toInt(&ok);
        if (!ok || type == 0)
            return std::nullopt;
        port.chip = uartType(type);
    } else {
        port.chip = usbChip(tty + QStringLiteral("/device"), roots.sys);
    }
    port.driver = QFileInfo(linkTarget(tty + QStringLiteral("/device/driver"))).fileName();
    const std::string path = QFile::encodeName(port.device).toStdString();
    port.console = isConsoleDevice(path, roots.consoleList.toStdString());
    if (!port.console) {
        if (const std::optional<std::string> refusal = refusalFor(path, roots.consoleList.toStdString()))
            port.refusal = QString::fromLocal8Bit(refusal->c_str());
    }
    return port;
}

void addAliases(std::vector<SerialPortFacts> &ports, const DeviceRoots &roots)
{
    const QDir byId(roots.dev + QStringLiteral("/serial/by-id"));
    for (const QString &alias : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = linkTarget(byId.filePath(alias));
        for (SerialPortFacts &port : ports) {
            if (target == QDir::cleanPath(port.device))
                port.aliases.append(byId.filePath(alias));
        }
    }
}

} // namespace

std::vector<SerialPortFacts> ListSerialPorts(const DeviceRoots &roots)
{
    QStringList names;
    for (const QString &name : QDir(roots.sys + QStringLiteral("/class/tty")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (isSerialName(name))
            names.append(name);
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    std::vector<SerialPortFacts> ports;
    for (const QString &name : names) {
        if (std::optional<SerialPortFacts> port = portFacts(name, roots))
            ports.push_back(std::move(*port));
    }
    addAliases(ports, roots);
    return ports;
}
