#pragma once

#include "Option.h"
#include "Settings.h"

#include <QString>

#include <vector>

// Reads a settings file of `key = value` lines into `settings`: a key is an
// option's name, in its room's [section] or before any section; '#' or ';'
// starts a comment line; a switch takes true or false. An error, with the
// file's name and line, for an unknown key, a key in another room's section,
// a setting given twice or a file that can't be read.
QString ReadSettingsFile(const QString &path, const std::vector<OptionGroup> &groups, Settings &settings);
