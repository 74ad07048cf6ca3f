#pragma once

#include "Debounce.h"
#include "SerialDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The state behind the real library's entries: at most one open port, the
// one opened last, and its lines.
class SerialLines
{
public:
    using Opener = std::function<std::unique_ptr<SerialDevice>(const std::string &path,
                                                               const PortSettings &settings,
                                                               std::string &error)>;
    struct Environment
    {
        std::string consoleListFile = "/sys/class/tty/console/active";
        Opener open = openSerialDevice;
        // Where the one-line reports of failures go; stderr by default.
        std::function<void(const std::string &line)> report;
    };

    SerialLines() : SerialLines(Environment{}) {}
    explicit SerialLines(Environment environment);

    int16_t open(const char *settings);
    void close();
    void setDtr(int16_t level);
    void setRts(int16_t level);
    void setTxd(int16_t level);
    int16_t cts();

private:
    void report(const std::string &what) const;

    Environment m_environment;
    std::unique_ptr<SerialDevice> m_device;
    std::string m_name; // "COM1 (/dev/ttyS0)", for the reports
    bool m_gone = false;
    bool m_unreadableReported = false;
    Debounce m_debounce;
};
