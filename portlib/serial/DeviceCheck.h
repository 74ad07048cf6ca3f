#pragma once

#include <optional>
#include <string>

// The device that serves as COMn: the path in PORT_COMn when that is set
// (a USB adapter can serve as COM1), else /dev/ttyS<n-1> on Linux (in
// devFolder, for a tree shaped like /dev), COMn on Windows.
std::string devicePathFor(int portNumber, const std::string &devFolder = "/dev");

// Why a device must not be opened as a sensor's port, or nothing when it may
// be: it must exist, be a character device, and not be the system console
// (grabbing the console's port would break the machine's console). The
// console's devices are the names listed in consoleListFile, as in
// /sys/class/tty/console/active.
std::optional<std::string> refusalFor(const std::string &path, const std::string &consoleListFile);

// Whether the device at `path` is the system console, or one of its devices
// listed in consoleListFile.
bool isConsoleDevice(const std::string &path, const std::string &consoleListFile);
