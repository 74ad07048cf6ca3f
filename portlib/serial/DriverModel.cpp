#include "DriverModel.h"

#include <array>
#include <climits>
#include <cstdlib>

#ifndef _WIN32
#  include <sys/stat.h>
#  include <sys/sysmacros.h>
#  include <unistd.h>
#endif

namespace {

struct KnownDriver
{
    const char *name;
    DriverModel model;
};

// A 16550 (8250) counts CTS changes only while its modem-status interrupt
// is on, which a waiting thread keeps on. CP210x answers the count with a
// CTS that stays 0 and can't wait; PL2303 and CH341 keep no count but wake a
// waiter at each change; CDC-ACM reports CTS as always set.
constexpr std::array knownDrivers{
    KnownDriver{"serial8250", {CtsCounting::DriverCount, false, true}}, // the platform's COM1, COM2
    KnownDriver{"serial", {CtsCounting::DriverCount, false, true}}, // 8250 ports found by PNP or on PCI cards
    KnownDriver{"ftdi_sio", {CtsCounting::DriverCount, true, true}},
    KnownDriver{"pl2303", {CtsCounting::WakeUps, false, true}},
    KnownDriver{"ch341-uart", {CtsCounting::WakeUps, false, true}},
    KnownDriver{"cp210x", {CtsCounting::Sampling, false, true}},
    KnownDriver{"cdc_acm", {CtsCounting::CantShowCts, false, true}},
};

} // namespace

DriverModel driverModelFor(const std::string &driver)
{
    for (const KnownDriver &known : knownDrivers) {
        if (driver == known.name)
            return known.model;
    }
    return {};
}

#ifdef _WIN32

std::string ttyDriverName(const std::string &)
{
    return {};
}

#else

namespace {

std::string driverOfLink(const std::string &link)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const std::string driver(target, static_cast<std::size_t>(length));
    return driver.substr(driver.find_last_of('/') + 1);
}

} // namespace

// By the device's number first: a node may be named otherwise than the
// kernel names it (a container's --device /dev/ttyACM0:/dev/ttyUSB0, a bind
// mount), and its name would then hide its driver, or name another's.
std::string ttyDriverName(const std::string &devicePath)
{
    struct stat node;
    if (stat(devicePath.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
        const std::string byNumber = driverOfLink("/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":"
                                                  + std::to_string(minor(node.st_rdev)) + "/device/driver");
        if (!byNumber.empty())
            return byNumber;
    }
    char resolved[PATH_MAX];
    if (!realpath(devicePath.c_str(), resolved))
        return {};
    const std::string device(resolved);
    const std::string devices = "/dev/";
    if (device.rfind(devices, 0) != 0)
        return {};
    return driverOfLink("/sys/class/tty/" + device.substr(devices.size()) + "/device/driver");
}

#endif
