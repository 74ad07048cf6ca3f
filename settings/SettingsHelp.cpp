#include "SettingsHelp.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qsizetype lineWidth = 79;
constexpr qsizetype widestName = 34;

QString spelt(const Option &option)
{
    QString text = QStringLiteral("--") + option.name;
    if (option.name == QLatin1String("help"))
        text.prepend(QStringLiteral("-h, "));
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

QString optionText(const Option &option, qsizetype column)
{
    const QString name = QStringLiteral("  ") + spelt(option);
    const QStringList help = wrapped(option.help, lineWidth - column);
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

} // namespace

QString SettingsHelp(const QString &usage, const QString &description, const std::vector<OptionGroup> &givenGroups)
{
    const std::vector<OptionGroup> groups = bySection(givenGroups);
    qsizetype column = 0;
    for (const OptionGroup &group : groups) {
        for (const Option &option : group.options)
            column = std::max(column, std::min(widestName, 2 + spelt(option).size() + 2));
    }
    QString text = usage + QLatin1Char('\n') + wrapped(description, lineWidth).join(QLatin1Char('\n')) + QLatin1Char('\n');
    for (const OptionGroup &group : groups) {
        if (group.options.empty())
            continue;
        text += QLatin1Char('\n') + group.heading;
        if (!group.section.isEmpty())
            text += QStringLiteral(" [%1]").arg(group.section);
        text += QStringLiteral(":\n");
        for (const Option &option : group.options)
            text += optionText(option, column);
    }
    return text;
}
