#include "DeviceCheck.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#ifndef _WIN32
#  include <cerrno>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

std::string devicePathFor(int portNumber, [[maybe_unused]] const std::string &devFolder)
{
    const std::string variable = "PORT_COM" + std::to_string(portNumber);
    if (const char *path = std::getenv(variable.c_str()); path && *path)
        return path;
#ifdef _WIN32
    return "COM" + std::to_string(portNumber);
#else
    return devFolder + "/ttyS" + std::to_string(portNumber - 1);
#endif
}

#ifdef _WIN32

std::optional<std::string> refusalFor(const std::string &, const std::string &)
{
    return std::nullopt;
}

bool isConsoleDevice(const std::string &, const std::string &)
{
    return false;
}

#else

namespace {

bool isConsole(dev_t device, const std::string &consoleListFile)
{
    std::ifstream list(consoleListFile);
    std::string name;
    while (list >> name) {
        struct stat console {};
        if (stat(("/dev/" + name).c_str(), &console) == 0 && S_ISCHR(console.st_mode)
            && console.st_rdev == device)
            return true;
    }
    struct stat console {};
    return stat("/dev/console", &console) == 0 && console.st_rdev == device;
}

} // namespace

bool isConsoleDevice(const std::string &path, const std::string &consoleListFile)
{
    struct stat device {};
    return stat(path.c_str(), &device) == 0 && S_ISCHR(device.st_mode) && isConsole(device.st_rdev, consoleListFile);
}

std::optional<std::string> refusalFor(const std::string &path, const std::string &consoleListFile)
{
    struct stat device {};
    if (stat(path.c_str(), &device) != 0)
        return std::string(std::strerror(errno));
    if (!S_ISCHR(device.st_mode))
        return std::string("not a serial device (not a character device)");
    if (isConsole(device.st_rdev, consoleListFile))
        return std::string("the system console; set PORT_COMn to the sensor's port");
    if (access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return std::string(std::strerror(EACCES))
               + " (is the user in the dialout group? sudo adduser $USER dialout, then log in again)";
    }
    return std::nullopt;
}

#endif
