#pragma once

#include <QString>

#include <optional>

// The port the sensor is measured on: COM1 or COM2 alone, a device given by
// its path (which the Port library then serves as COM1), or neither: COM2,
// else COM1, as the window opens them.
struct PortChoice
{
    int number = 0; // 1 or 2 for that port alone; 0: COM2, else COM1
    QString device; // "/dev/ttyUSB0"; empty: the library's own COMn

    // How the user knows port n: the device given, else "COM2".
    QString nameOf(int portNumber) const;
};

// "COM1", "COM2" or a device's absolute path; nothing, with `error` saying
// why, for anything else.
std::optional<PortChoice> ParsePortChoice(const QString &text, QString &error);

// Points the Port library's COM1 at the device chosen, as PORT_COM1 does;
// before the library opens a port, while no other thread runs.
void DirectPortLibrary(const PortChoice &choice);
