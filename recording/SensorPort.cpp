#include "SensorPort.h"

#include "Console.h"
#include "PortHandling.h"

#include <cstdlib>

SensorPort::SensorPort(const PortEntries &port, Module1::PortStatusFunction portStatus, int portNumber,
                       Console &console)
    : m_port(port), m_portStatus(portStatus), m_portNumber(portNumber), m_console(console)
{
}

void SensorPort::open(Clock::time_point now)
{
    m_lastAttempt = now;
    m_failure.clear();
    auto noteFailure = [this](const QString &text) { m_failure = text; };
    if (m_portNumber != 0) {
        SwitchPort(m_port, noteFailure, m_portNumber);
        m_openPort = m_portNumber;
    } else {
        m_openPort = 2;
        OpenAtStart(m_port, noteFailure, [this] { m_openPort = 1; });
    }
    if (!m_failure.isEmpty())
        m_openPort = 0;
}

void SensorPort::retryIfDue(Clock::time_point now)
{
    if (m_status != WindowStatus::Ok && now - m_lastAttempt >= retryInterval)
        open(now);
}

WindowStatus SensorPort::status()
{
    WindowStatus status = m_openPort ? WindowStatus::Ok : WindowStatus::NoPort;
    if (m_portStatus) {
        const int16_t reported = m_portStatus();
        m_openPort = std::abs(reported);
        status = reported > 0 ? WindowStatus::Ok : reported < 0 ? WindowStatus::Gone : WindowStatus::NoPort;
    }
    // A device that has gone stays gone, not merely closed, until it is back.
    if (status == WindowStatus::NoPort && m_status == WindowStatus::Gone)
        status = WindowStatus::Gone;
    noteStatus(status);
    return status;
}

void SensorPort::noteStatus(WindowStatus status)
{
    if (status == m_status && (status == WindowStatus::Ok || m_told))
        return;
    const QString retrying = QStringLiteral("; trying again every %1 s").arg(retryInterval.count());
    switch (status) {
    case WindowStatus::Ok:
        if (m_told)
            m_console.message(QStringLiteral("measuring on %1 again").arg(name()));
        m_told = false;
        break;
    case WindowStatus::NoPort:
        m_console.message(m_failure.isEmpty() ? QStringLiteral("no port is open") + retrying : m_failure + retrying);
        m_told = true;
        break;
    case WindowStatus::Gone:
        if (m_status != WindowStatus::Gone)
            m_console.message(QStringLiteral("COM%1 has gone").arg(m_openPort) + retrying);
        m_told = true;
        break;
    }
    m_status = status;
}

QString SensorPort::name() const
{
    return m_openPort ? QStringLiteral("COM%1").arg(m_openPort) : QString();
}

void SensorPort::shutDown()
{
    ShutDown(m_port);
}
