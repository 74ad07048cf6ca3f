#pragma once

#include "CtsRiseCount.h"
#include "CtsWatcher.h"
#include "Debounce.h"
#include "DriverModel.h"
#include "SerialDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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
    // The CTS rises since the first call after the port opened (which gives
    // 0), by the way of counting chosen for the port's driver; -1 with no
    // port, where the driver gives no count, or with a debounce set (the
    // driver would count a contact's chatter too).
    int64_t ctsRises();
    // That way, and the driver's name in `driver`; -2 with no port.
    int16_t ctsCounting(std::string &driver);
    // n of COMn while open, -n once its device has gone, 0 with no port.
    int16_t status() const;

private:
    void report(const std::string &what) const;
    void reportFailedOpen(const std::string &what);

    Environment m_environment;
    std::unique_ptr<SerialDevice> m_device;
    std::string m_name; // "COM1 (/dev/ttyS0)", for the reports
    int16_t m_portNumber = 0;
    // The failures reported since an opening last succeeded: each once, though
    // a caller that tries COM2, then COM1, alternates between two.
    std::set<std::string> m_reportedFailures;
    bool m_gone = false;
    bool m_unreadableReported = false;
    Debounce m_debounce;
    void chooseCounting();

    std::string m_path;
    // Chosen at the first question about counting, so that a program that
    // never asks (the window) makes no call on the driver beyond its own.
    std::optional<CtsCounting> m_counting;
    std::string m_driver;
    std::optional<CtsRiseCount> m_riseCount; // where the driver counts
    std::unique_ptr<CtsWatcher> m_watcher; // ends before the device closes
};
