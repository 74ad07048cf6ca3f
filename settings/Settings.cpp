#include "Settings.h"

#include "NearestName.h"
#include "SettingsFile.h"

#include <QCommandLineParser>
#include <QFileInfo>

bool Settings::isSet(const QString &name) const
{
    return m_given.contains(name);
}

QString Settings::value(const QString &name) const
{
    const auto given = m_given.find(name);
    return given == m_given.end() ? QString() : given->second.values.constLast();
}

QStringList Settings::values(const QString &name) const
{
    const auto given = m_given.find(name);
    return given == m_given.end() ? QStringList() : given->second.values;
}

QString Settings::where(const QString &name, qsizetype index) const
{
    const auto given = m_given.find(name);
    if (given == m_given.end())
        return {};
    const QStringList &wheres = given->second.wheres;
    return index >= 0 && index < wheres.size() ? wheres[index] : wheres.constLast();
}

void Settings::add(const QString &name, const QString &value, const QString &where)
{
    Given &given = m_given[name];
    given.values.append(value);
    given.wheres.append(where);
}

void Settings::forget(const QString &name)
{
    m_given.erase(name);
}

namespace {

// An option that takes its value or not ("--ha-discovery" alone, or followed
// by another option) becomes "--ha-discovery=VALUE".
QStringList withBareValues(QStringList arguments, const std::vector<OptionGroup> &groups)
{
    for (const OptionGroup &group : groups) {
        for (const Option &option : group.options) {
            if (option.valueWhenBare.isEmpty())
                continue;
            const QString spelt = QStringLiteral("--") + option.name;
            for (qsizetype i = 1; i < arguments.size(); ++i) {
                if (arguments[i] != spelt)
                    continue;
                const bool valueGiven = i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'));
                arguments[i] += QLatin1Char('=') + (valueGiven ? arguments.takeAt(i + 1) : option.valueWhenBare);
            }
        }
    }
    return arguments;
}

struct CommandLineParser
{
    QCommandLineParser parser;
    QCommandLineOption config{QStringLiteral("config"), QString(), QStringLiteral("FILE")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption version{QStringLiteral("version"), QString()};
    std::vector<std::pair<const Option *, QCommandLineOption>> options;

    explicit CommandLineParser(const std::vector<OptionGroup> &groups)
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({config, help, version});
        for (const OptionGroup &group : groups) {
            for (const Option &option : group.options) {
                QStringList names{option.name};
                if (!option.shortName.isEmpty())
                    names.prepend(option.shortName);
                options.emplace_back(&option, QCommandLineOption(names, option.help, option.valueName));
                parser.addOption(options.back().second);
            }
        }
    }
};

// The command line's settings over the file's: for a repeated option its
// values replace the file's, for the others the last one given counts.
void addCommandLine(const CommandLineParser &p, SettingsReading &reading)
{
    for (const auto &[option, parsed] : p.options) {
        if (!p.parser.isSet(parsed))
            continue;
        if (reading.settings.isSet(option->name)) {
            reading.notes.append(QStringLiteral("%1%2 is given on the command line as well, which counts")
                                     .arg(reading.settings.where(option->name), option->name));
            reading.settings.forget(option->name);
        }
        if (option->isSwitch()) {
            reading.settings.add(option->name, QStringLiteral("true"), {});
            continue;
        }
        const QStringList values = p.parser.values(parsed);
        for (const QString &value : option->repeated ? values : values.mid(values.size() - 1))
            reading.settings.add(option->name, value, {});
    }
}

SettingsReading usageError(const QString &error)
{
    SettingsReading reading;
    reading.action = SettingsReading::Action::UsageError;
    reading.error = error;
    return reading;
}

} // namespace

SettingsReading ReadSettings(const std::vector<OptionGroup> &groups, const QStringList &arguments, const QString &defaultFile)
{
    CommandLineParser p(groups);
    if (!p.parser.parse(withBareValues(arguments, groups)))
        return usageError(ParseErrorText(p.parser, OptionNames(groups)));
    SettingsReading reading;
    if (p.parser.isSet(p.help) || p.parser.isSet(p.version)) {
        reading.action = p.parser.isSet(p.help) ? SettingsReading::Action::Help : SettingsReading::Action::Version;
        return reading;
    }
    if (!p.parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(p.parser.positionalArguments().constFirst()));
    if (p.parser.isSet(p.config)) {
        reading.file = p.parser.value(p.config);
        if (reading.file.isEmpty())
            return usageError(QStringLiteral("--config takes a file name"));
    } else if (!defaultFile.isEmpty() && QFileInfo::exists(defaultFile)) {
        reading.file = defaultFile;
    }
    if (!reading.file.isEmpty()) {
        if (const QString error = ReadSettingsFile(reading.file, groups, reading.settings); !error.isEmpty())
            return usageError(error);
    }
    addCommandLine(p, reading);
    return reading;
}

QStringList OptionNames(const std::vector<OptionGroup> &groups)
{
    QStringList names;
    for (const OptionGroup &group : groups) {
        for (const Option &option : group.options)
            names.append(option.name);
    }
    for (const Option &option : GeneralOptions().options)
        names.append(option.name);
    return names;
}

OptionGroup GeneralOptions()
{
    return {QString(), QStringLiteral("General"),
            {{QStringLiteral("config"), QStringLiteral("FILE"),
              QStringLiteral("Read settings from FILE: a line 'name = value' for each option, as its long name "
                             "without the dashes, in its section or before any; the command line's options win.")},
             {QStringLiteral("help"), QString(), QStringLiteral("Show this help.")},
             {QStringLiteral("version"), QString(), QStringLiteral("Show the version.")}}};
}
