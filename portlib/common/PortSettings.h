#pragma once

#include <optional>
#include <string>

// A port settings text such as "COM1,9600,N,8,1": port, baud rate, parity,
// data bits and stop bits.
struct PortSettings
{
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    int portNumber = 0; // n of COMn
    int baudRate = 0;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    bool operator==(const PortSettings &) const = default;
};

// Parses a settings text strictly; anything else gives nothing. The text comes
// from outside the library as a C string: at most a short prefix is read, so a
// missing terminator can't run the parser past it.
std::optional<PortSettings> parsePortSettings(const char *text);

// The settings as a text, in the one form that parsePortSettings accepts.
std::string portSettingsText(const PortSettings &settings);
