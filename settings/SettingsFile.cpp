#include "SettingsFile.h"

#include "NearestName.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QTextStream>

#include <map>

namespace {

// A settings file is a few dozen lines: anything much larger is a mistake.
constexpr qint64 largestFile = 1 << 20;

struct KnownOption
{
    const Option *option;
    QString section;
};

std::map<QString, KnownOption> knownOptions(const std::vector<OptionGroup> &groups)
{
    std::map<QString, KnownOption> known;
    for (const OptionGroup &group : groups) {
        for (const Option &option : group.options)
            known.emplace(option.name, KnownOption{&option, group.section});
    }
    return known;
}

bool isSection(const QString &name, const std::vector<OptionGroup> &groups)
{
    for (const OptionGroup &group : groups) {
        if (!group.section.isEmpty() && group.section == name)
            return true;
    }
    return false;
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

// A switch's value: true or false (or yes/no, on/off, 1/0); none for another word.
std::optional<bool> switchValue(const QString &value)
{
    static const QStringList yes{QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on"), QStringLiteral("1")};
    static const QStringList no{QStringLiteral("false"), QStringLiteral("no"), QStringLiteral("off"), QStringLiteral("0")};
    if (yes.contains(value, Qt::CaseInsensitive))
        return true;
    if (no.contains(value, Qt::CaseInsensitive))
        return false;
    return std::nullopt;
}

class FileReader
{
public:
    FileReader(const QString &path, const std::vector<OptionGroup> &groups, Settings &settings)
        : m_path(path), m_groups(groups), m_known(knownOptions(groups)), m_settings(settings)
    {
    }

    // One line of the file; an error text (without its place) when it's wrong.
    QString readLine(const QString &text, int number)
    {
        const QString line = text.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            return {};
        if (line.startsWith(QLatin1Char('[')))
            return readSection(line);
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return QStringLiteral("expected 'name = value', not '%1'").arg(line.left(80));
        return readSetting(line.left(equals).trimmed(), unquoted(line.mid(equals + 1).trimmed()), number);
    }

    QString place(int number) const { return QStringLiteral("%1:%2: ").arg(m_path).arg(number); }

private:
    QString readSection(const QString &line)
    {
        if (!line.endsWith(QLatin1Char(']')))
            return QStringLiteral("a section is '[name]', not '%1'").arg(line.left(80));
        const QString name = line.mid(1, line.size() - 2).trimmed();
        if (!isSection(name, m_groups))
            return QStringLiteral("there is no section [%1]").arg(name.left(80));
        m_section = name;
        return {};
    }

    QString readSetting(const QString &name, QString value, int number)
    {
        const auto known = m_known.find(name);
        if (known == m_known.end())
            return QStringLiteral("there is no setting '%1'%2").arg(name.left(80), nearestKnown(name));
        const Option &option = *known->second.option;
        if (!m_section.isEmpty() && m_section != known->second.section)
            return QStringLiteral("%1 belongs in [%2], not in [%3]").arg(name, known->second.section, m_section);
        if (!option.repeated && m_settings.isSet(name))
            return QStringLiteral("%1 is set twice (first at %2)").arg(name, m_settings.where(name).chopped(2));
        if (option.isSwitch()) {
            const std::optional<bool> on = switchValue(value);
            if (!on)
                return QStringLiteral("%1 takes true or false, not '%2'").arg(name, value.left(80));
            if (!*on)
                return {};
            value = QStringLiteral("true");
        } else if (!option.valueWhenBare.isEmpty()) {
            // An option that may go without its value may be written as a
            // switch too: "ha-discovery = true" is the default prefix, not
            // a prefix "true".
            const std::optional<bool> on = value.isEmpty() ? std::optional(true) : switchValue(value);
            if (on && value != QLatin1String("1") && value != QLatin1String("0")) {
                if (!*on)
                    return {};
                value = option.valueWhenBare;
            }
        }
        m_settings.add(name, value, place(number));
        return {};
    }

    QString nearestKnown(const QString &name) const
    {
        QStringList names;
        for (const auto &[known, option] : m_known)
            names.append(known);
        const QString nearest = NearestName(name, names);
        return nearest.isEmpty() ? QString() : QStringLiteral("; did you mean '%1'?").arg(nearest);
    }

    const QString m_path;
    const std::vector<OptionGroup> &m_groups;
    const std::map<QString, KnownOption> m_known;
    Settings &m_settings;
    QString m_section;
};

} // namespace

QString ReadSettingsFile(const QString &path, const std::vector<OptionGroup> &groups, Settings &settings)
{
    QFile file(path);
    // A FIFO or a device would hold the start up or never end.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return QStringLiteral("the settings file %1 isn't a regular file").arg(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("can't read the settings file %1: %2").arg(path, file.errorString());
    if (file.size() > largestFile)
        return QStringLiteral("the settings file %1 is larger than 1 MB: is it the right file?").arg(path);
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    FileReader reader(path, groups, settings);
    QString line;
    for (int number = 1; stream.readLineInto(&line); ++number) {
        if (const QString error = reader.readLine(line, number); !error.isEmpty())
            return reader.place(number) + error;
    }
    return {};
}
