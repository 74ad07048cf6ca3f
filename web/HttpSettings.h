#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>

// Where the web page is served: an address of this machine, or every
// interface when it is null, and a port (0: a free one).
struct HttpSettings
{
    QHostAddress address;
    uint16_t port = 0;

    // "http://127.0.0.1:8080/", or the host's name for every interface.
    QString url(uint16_t boundPort) const;
};

// Reads [ADDRESS:]PORT: "8080", "127.0.0.1:8080", "[::1]:8080". An error text
// when it isn't one.
QString ParseHttpListen(const QString &text, HttpSettings &settings);
