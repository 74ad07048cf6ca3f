#pragma once

#include "Option.h"

#include <QString>

#include <vector>

// --help: the usage line, what the program does, and each group's options
// under its heading, in the order of `groups`.
QString SettingsHelp(const QString &usage, const QString &description, const std::vector<OptionGroup> &groups);
