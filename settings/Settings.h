#pragma once

#include "Option.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// The settings given, by option name: from the settings file, then the
// command line, whose options win.
class Settings
{
public:
    bool isSet(const QString &name) const;
    // The last value given; empty when none was.
    QString value(const QString &name) const;
    // Every value, in the order given.
    QStringList values(const QString &name) const;
    // Where the value came from, for an error about it: "" for the command
    // line, "wind.conf:3: " for the settings file. With `index`, where that
    // one of a repeated option's values came from.
    QString where(const QString &name, qsizetype index = -1) const;
    // `error` told where the option's value came from.
    QString located(const QString &name, const QString &error) const { return error.isEmpty() ? error : where(name) + error; }

    // A value given at `where` ("" on the command line).
    void add(const QString &name, const QString &value, const QString &where);
    // The option's values from now on are those given after this.
    void forget(const QString &name);

private:
    struct Given
    {
        QStringList values;
        QStringList wheres;
    };
    std::map<QString, Given> m_given;
};

// What the command line asks for: the settings to record with, help, the
// version, or a usage error.
struct SettingsReading
{
    enum class Action { Record, Help, Version, UsageError };
    Action action = Action::Record;
    Settings settings;
    QString error; // for a usage error
    QString file; // the settings file read, if any
    QStringList notes; // worth telling: a file's setting that the command line overrides
};

// Reads the arguments (the program's name first) with the options of
// `groups`, and the settings file of --config, else `defaultFile` when it
// exists (empty: none). --config, --help and --version are its own.
SettingsReading ReadSettings(const std::vector<OptionGroup> &groups, const QStringList &arguments,
                             const QString &defaultFile = {});

// The long names of the options of `groups` and of ReadSettings' own.
QStringList OptionNames(const std::vector<OptionGroup> &groups);

// The options of ReadSettings' own, for --help.
OptionGroup GeneralOptions();
