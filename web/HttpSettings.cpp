#include "HttpSettings.h"

#include <QSysInfo>

QString HttpSettings::url(uint16_t boundPort) const
{
    QString host = address.isNull() ? QSysInfo::machineHostName() : address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/").arg(host).arg(boundPort);
}

QString ParseHttpListen(const QString &text, HttpSettings &settings)
{
    const QString usage = QStringLiteral("--http takes [ADDRESS:]PORT (8080, 127.0.0.1:8080, [::1]:8080), not '%1'").arg(text);
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString address = colon < 0 ? QString() : text.left(colon);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return usage;
    settings.port = static_cast<uint16_t>(port);
    settings.address.clear();
    if (colon < 0)
        return {};
    const bool bracketed = address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']'));
    if (bracketed)
        address = address.mid(1, address.size() - 2);
    // An IPv6 address goes in brackets; a name is no address to listen on.
    if (!settings.address.setAddress(address) || bracketed != (settings.address.protocol() == QAbstractSocket::IPv6Protocol))
        return usage;
    return {};
}
