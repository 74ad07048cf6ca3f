#pragma once

#include "Option.h"

#include <QString>

#include <vector>

// A command of the program's and its one-line purpose, for --help.
struct CommandHelp
{
    QString name; // "plot"
    QString purpose;
};

// --help: the usage line, what the program does, its commands, and each
// group's options under its heading, in the order of `groups`, in lines as
// wide as `width`.
QString SettingsHelp(const QString &usage, const QString &description, const std::vector<CommandHelp> &commands,
                     const std::vector<OptionGroup> &groups, int width);

// The width of the terminal that standard output goes to, else $COLUMNS,
// else 80; never narrower than 60 nor wider than 160.
int HelpWidth();
