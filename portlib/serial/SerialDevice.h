#pragma once

#include "PortSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What the library needs of an open serial port: its three output lines and
// its CTS input. The lines are all it uses; it never sends or receives data.
class SerialDevice
{
public:
    enum class Line { Low, High, Unreadable, Gone };

    virtual ~SerialDevice() = default;
    virtual void setDtr(bool on) = 0;
    virtual void setRts(bool on) = 0;
    virtual void setBreak(bool on) = 0;
    virtual Line cts() = 0;
    // The driver's count of CTS changes since the port opened and the line's
    // level that goes with it; nothing where the driver keeps no such count
    // or the device can't be asked.
    struct CtsChanges
    {
        uint32_t changes = 0;
        bool high = false;
    };
    virtual std::optional<CtsChanges> ctsChanges() = 0;
    // The system's handle of the open port, for a thread that waits in the
    // driver for the line's changes; -1 where there is none.
    virtual int descriptor() const { return -1; }
    // Asks the driver to pass the lines on as soon as it can (FTDI's latency
    // timer at 1 ms instead of 16).
    virtual void askLowLatency() {}
    // Why the last call failed, in the system's words.
    virtual std::string errorText() const = 0;
};

// Opens a device with the given settings; on failure gives nothing and the
// reason in `error`.
std::unique_ptr<SerialDevice> openSerialDevice(const std::string &path, const PortSettings &settings,
                                               std::string &error);
