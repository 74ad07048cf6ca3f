#pragma once

#include "CountedWindow.h"
#include "Module1.h"
#include "PortChoice.h"
#include "PortEntries.h"

#include <QString>
#include <QStringList>

#include <chrono>

// The port that the sensor is read on, kept open without a person to click:
// opened as the window opens it (COM2, else COM1) or on the one port asked
// for, and opened again every 10 s while it isn't there, with one line of
// news when it goes away and one when it is back.
class SensorPort
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds retryInterval{10};

    // The port as chosen: one alone, or COM2, else COM1. A PORTSTATUS of
    // nullptr (a library without it) is done without: the port then counts
    // as there whenever it opened.
    SensorPort(const PortEntries &port, Module1::PortStatusFunction portStatus, PortChoice choice);

    void open(Clock::time_point now);
    // Opens the port again when it isn't there and the last attempt is 10 s
    // ago; says whether it did.
    bool retryIfDue(Clock::time_point now);
    // What the windows measure on now; when that has changed, `news` gets a
    // line to tell the user.
    WindowStatus status(QStringList &news);
    // n of COMn, 0 while no port is open.
    int portNumber() const { return m_openPort; }
    // The open port as the user knows it: "COM2", or the device chosen.
    QString portName() const { return m_choice.nameOf(m_openPort); }
    void shutDown();
    // The port that opened is of no use (`why` says so): its lines off, it is
    // closed, and it is tried again as a port that didn't open.
    void refuse(const QString &why);

private:
    QString noteStatus(WindowStatus status);

    const PortEntries &m_port;
    Module1::PortStatusFunction m_portStatus;
    PortChoice m_choice;

    int m_openPort = 0; // n of COMn as far as the last opening tells
    QString m_failure; // why the last opening failed, if it did
    Clock::time_point m_lastAttempt;
    WindowStatus m_status = WindowStatus::Ok;
    bool m_told = false; // the present outage has been told
    bool m_measured = false; // a window has been measured on a port
    QString m_toldFailure; // and why, as told: a new reason is told again
};
