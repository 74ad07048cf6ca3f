#pragma once

#include "Output.h"
#include "Room.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// systemd's side of the service (Type=notify): READY once counting has
// started, the watchdog petted, and a one-line STATUS that `systemctl
// status` shows (the port, the last window, what is wrong).
//
// It is the last output in the list and pets the watchdog for each window
// that reaches it: only while the counting thread hands windows over and the
// recorder's thread takes them through every output does systemd hear from
// it. A hung counter, a main loop that stands still or an output that holds
// it up gets the service restarted; a sensor that is missing is no hang,
// its windows still come, marked as such.
class ServiceNotifier : public Output
{
public:
    // healthOf: how the other outputs fare, for the status.
    explicit ServiceNotifier(std::function<std::vector<OutputHealth>()> healthOf);

    void addWindow(const MeasuredWindow &window) override;
    void stop() override;

private:
    const std::function<std::vector<OutputHealth>()> m_healthOf;
    const bool m_watchdog;
    bool m_ready = false;
    QString m_lastStatus;
};

// The service's status line: the port and how it counts, the last window's
// wind and time, and every output that isn't well, with its reason.
QString ServiceStatusText(const MeasuredWindow &window, const std::vector<OutputHealth> &health);

// The notifier, when windlog runs as a systemd service (NOTIFY_SOCKET is
// set); none otherwise.
std::unique_ptr<Output> MakeServiceNotifier(std::function<std::vector<OutputHealth>()> healthOf);

// Last in the list, so that systemd hears of a window once every output has
// taken it. It has no options.
extern const Room ServiceNotifierRoom;
