#pragma once

#include <QString>

#include <vector>

// One setting, as the command line (--every 10), the settings file
// (every = 10) and --help know it.
struct Option
{
    QString name; // "every"
    QString valueName; // "SECONDS"; empty for a switch
    QString help;
    bool repeated = false; // may be given more than once, and each counts
    // The value it takes when given without one (--ha-discovery alone);
    // empty: it needs one.
    QString valueWhenBare = {};
    // The one-letter form, where the option has one (-o for --output), the
    // same in every command that has the option.
    QString shortName = {};

    bool isSwitch() const { return valueName.isEmpty(); }
};

// A room's options: its heading in --help and its [section] in the
// settings file. A room without options has an empty section.
struct OptionGroup
{
    QString section; // "mqtt"
    QString heading; // "Publishing to MQTT"
    std::vector<Option> options;
};
