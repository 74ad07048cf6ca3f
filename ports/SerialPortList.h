#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Where the machine's devices and their kernel's facts are found: the real
// folders, or a tree of the same shape.
struct DeviceRoots
{
    QString dev = QStringLiteral("/dev");
    QString sys = QStringLiteral("/sys");
    QString consoleList = QStringLiteral("/sys/class/tty/console/active");
};

// A serial port as the kernel shows it, read without opening it.
struct SerialPortFacts
{
    QString name; // "ttyUSB0", as the kernel names it
    QString device; // "/dev/ttyUSB0"
    QStringList aliases; // its /dev/serial/by-id/ names, which stay the same when it is plugged elsewhere
    QString driver; // "ftdi_sio"; empty where the kernel doesn't tell
    QString chip; // "FTDI FT232R USB UART (0403:6001)", "16550A UART"
    bool console = false;
    QString refusal; // why windlog can't open it, else empty
};

// Every serial port of the machine: each /dev/ttyS* with a UART behind it,
// each /dev/ttyUSB* and /dev/ttyACM*, in the order of their names.
std::vector<SerialPortFacts> ListSerialPorts(const DeviceRoots &roots = {});
