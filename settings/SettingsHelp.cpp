#include "SettingsHelp.h"

#include <QStringList>

#include <algorithm>

#ifndef _WIN32
#  include <sys/ioctl.h>
#  include <unistd.h>
#endif

namespace {

constexpr qsizetype widestName = 34;
// Narrower than this beside the names, and the help goes under them.
constexpr qsizetype narrowestHelp = 50;
constexpr qsizetype indentUnder = 8;

QString spelt(const Option &option)
{
    QString text = QStringLiteral("--") + option.name;
    if (option.name == QLatin1String("help"))
        text.prepend(QStringLiteral("-h, "));
    else if (!option.shortName.isEmpty())
        text.prepend(QStringLiteral("-%1, ").arg(option.shortName));
    if (option.isSwitch())
        return text;
    return text + (option.valueWhenBare.isEmpty() ? QStringLiteral(" <%1>") : QStringLiteral(" [%1]")).arg(option.valueName);
}

// `text` in lines of `width`, broken between words.
QStringList wrapped(const QString &text, qsizetype width)
{
    QStringList lines{QString()};
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.constLast().isEmpty() && lines.constLast().size() + 1 + word.size() > width)
            lines.append(QString());
        if (!lines.constLast().isEmpty())
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines;
}

// A name and its help beside it from `column` on, or under it when the
// column leaves too little room.
QString entryText(const QString &name, const QString &helpText, qsizetype column, qsizetype width)
{
    if (width - column < narrowestHelp)
        column = indentUnder;
    const QStringList help = wrapped(helpText, width - column);
    QString text = name;
    qsizetype first = 0;
    if (name.size() + 1 > column) {
        text += QLatin1Char('\n');
    } else {
        text += QString(column - name.size(), QLatin1Char(' ')) + help.constFirst() + QLatin1Char('\n');
        first = 1;
    }
    for (qsizetype i = first; i < help.size(); ++i)
        text += QString(column, QLatin1Char(' ')) + help[i] + QLatin1Char('\n');
    return text;
}

// Rooms that share a section share a heading, where the first of them stands.
std::vector<OptionGroup> bySection(const std::vector<OptionGroup> &groups)
{
    std::vector<OptionGroup> merged;
    for (const OptionGroup &group : groups) {
        auto same = std::find_if(merged.begin(), merged.end(), [&group](const OptionGroup &other) {
            return !group.section.isEmpty() && other.section == group.section;
        });
        if (same == merged.end())
            merged.push_back(group);
        else
            same->options.insert(same->options.end(), group.options.begin(), group.options.end());
    }
    return merged;
}

QString commandsText(const std::vector<CommandHelp> &commands, qsizetype width)
{
    if (commands.empty())
        return {};
    qsizetype column = 0;
    for (const CommandHelp &command : commands)
        column = std::max(column, 2 + command.name.size() + 2);
    QString text = QStringLiteral("\nCommands, each with its own --help:\n");
    for (const CommandHelp &command : commands)
        text += entryText(QStringLiteral("  ") + command.name, command.purpose, column, width);
    return text;
}

} // namespace

QString SettingsHelp(const QString &usage, const QString &description, const std::vector<CommandHelp> &commands,
                     const std::vector<OptionGroup> &givenGroups, int width)
{
    const qsizetype lineWidth = width - 1;
    const std::vector<OptionGroup> groups = bySection(givenGroups);
    qsizetype column = 0;
    for (const OptionGroup &group : groups) {
        for (const Option &option : group.options)
            column = std::max(column, std::min(widestName, 2 + spelt(option).size() + 2));
    }
    QString text = usage + QLatin1Char('\n') + wrapped(description, lineWidth).join(QLatin1Char('\n')) + QLatin1Char('\n');
    text += commandsText(commands, lineWidth);
    for (const OptionGroup &group : groups) {
        if (group.options.empty())
            continue;
        text += QLatin1Char('\n') + group.heading;
        if (!group.section.isEmpty())
            text += QStringLiteral(" [%1]").arg(group.section);
        text += QStringLiteral(":\n");
        for (const Option &option : group.options)
            text += entryText(QStringLiteral("  ") + spelt(option), option.help, column, lineWidth);
    }
    return text;
}

int HelpWidth()
{
    int width = 0;
#ifndef _WIN32
    struct winsize size {};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        width = size.ws_col;
#endif
    if (width <= 0)
        width = qEnvironmentVariableIntValue("COLUMNS");
    if (width <= 0)
        width = 80;
    return std::clamp(width, 60, 160);
}
