#pragma once

#include <cstdint>
#include <string>

// How the rises of CTS can be counted on a port, by what its driver does
// with the line (the values are CTSCOUNTING's).
enum class CtsCounting : int16_t {
    CantShowCts = -1, // the line reads as always set (CDC-ACM)
    Sampling = 0, // the driver keeps no count that moves (CP210x)
    DriverCount = 1, // its count of the line's changes, kept on by a waiting thread
    WakeUps = 2, // a waiting thread woken at each change, the line read after each
};

// What the library knows of a serial driver, by the name it registers under.
struct DriverModel
{
    CtsCounting counting = CtsCounting::DriverCount; // unknown: its count, if it keeps one
    // FTDI reports the lines with each packet from the adapter, every 16 ms
    // unless asked for low latency (1 ms).
    bool wantsLowLatency = false;
    bool known = false;
};

DriverModel driverModelFor(const std::string &driver);

// The name of the driver behind a tty device ("serial8250", "ftdi_sio"), as
// sysfs links it from /sys/class/tty/<name>/device/driver; "" where it
// can't be told.
std::string ttyDriverName(const std::string &devicePath);
