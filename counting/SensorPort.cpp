#include "SensorPort.h"

#include "PortHandling.h"

#include <cstdlib>
#include <utility>

SensorPort::SensorPort(const PortEntries &port, Module1::PortStatusFunction portStatus, PortChoice choice)
    : m_port(port), m_portStatus(portStatus), m_choice(std::move(choice))
{
}

// The port handling's messages are the window's, in Czech; what failed is
// told here in the recorder's words, and the Port library says why.
void SensorPort::open(Clock::time_point now)
{
    m_lastAttempt = now;
    bool failed = false;
    auto noteFailure = [&failed](const QString &) { failed = true; };
    if (m_choice.number != 0) {
        SwitchPort(m_port, noteFailure, m_choice.number);
        m_openPort = m_choice.number;
        m_failure = QStringLiteral("%1 can't be opened").arg(m_choice.nameOf(m_choice.number));
    } else {
        m_openPort = 2;
        OpenAtStart(m_port, noteFailure, [this] { m_openPort = 1; });
        m_failure = QStringLiteral("neither COM2 nor COM1 can be opened");
    }
    if (failed)
        m_openPort = 0;
    else
        m_failure.clear();
}

bool SensorPort::retryIfDue(Clock::time_point now)
{
    if (m_status == WindowStatus::Ok || now - m_lastAttempt < retryInterval)
        return false;
    open(now);
    return true;
}

WindowStatus SensorPort::status(QStringList &news)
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
    if (const QString line = noteStatus(status); !line.isEmpty())
        news.append(line);
    return status;
}

QString SensorPort::noteStatus(WindowStatus status)
{
    const bool measuredBefore = std::exchange(m_measured, m_measured || status == WindowStatus::Ok);
    if (status == m_status && (status == WindowStatus::Ok || (m_told && m_failure == m_toldFailure)))
        return {};
    const WindowStatus before = std::exchange(m_status, status);
    const QString retrying = QStringLiteral("; trying again every %1 s").arg(retryInterval.count());
    switch (status) {
    case WindowStatus::Ok:
        if (!std::exchange(m_told, false))
            return {};
        // "again" only for a port that had measured before the outage.
        return QStringLiteral("measuring on %1%2").arg(portName(), measuredBefore ? QStringLiteral(" again") : QString());
    case WindowStatus::NoPort:
        m_told = true;
        m_toldFailure = m_failure;
        return (m_failure.isEmpty() ? QStringLiteral("no port is open") : m_failure) + retrying;
    case WindowStatus::Gone:
        m_told = true;
        if (before == WindowStatus::Gone)
            return {};
        return QStringLiteral("%1 has gone").arg(portName()) + retrying;
    }
    return {};
}

void SensorPort::shutDown()
{
    ShutDown(m_port);
}

void SensorPort::refuse(const QString &why)
{
    ShutDown(m_port);
    m_openPort = 0;
    m_failure = why;
}
