#include "NearestName.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// The edits (a letter added, dropped, changed, or two swapped) from a to b.
qsizetype editDistance(const QString &a, const QString &b)
{
    std::vector<std::vector<qsizetype>> d(a.size() + 1, std::vector<qsizetype>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

QString NearestName(const QString &given, const QStringList &known)
{
    // A third of the name may be wrong, and at least one letter: more than
    // that, and the suggestion is a guess.
    const qsizetype allowed = std::max<qsizetype>(1, given.size() / 3);
    QString nearest;
    qsizetype best = allowed + 1;
    for (const QString &name : known) {
        // A name begun and not finished ("--calib") is the longer one.
        const qsizetype distance = name.size() > given.size() && given.size() >= 3 && name.startsWith(given)
            ? 1
            : editDistance(given.toLower(), name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

namespace {

// "unknown option '--evry'; did you mean '--every'?" for each option given
// that the command doesn't know.
QString unknownOptionsText(const QStringList &unknown, const QStringList &known)
{
    QStringList errors;
    for (const QString &name : unknown) {
        const QString nearest = NearestName(name, known);
        errors.append(QStringLiteral("unknown option '%1%2'%3")
                          .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name,
                               nearest.isEmpty() ? QString() : QStringLiteral("; did you mean '--%1'?").arg(nearest)));
    }
    return errors.join(QStringLiteral("; "));
}

} // namespace

QString ParseErrorText(const QCommandLineParser &parser, const QStringList &known)
{
    if (!parser.unknownOptionNames().isEmpty())
        return unknownOptionsText(parser.unknownOptionNames(), known);
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    const QString error = parser.errorText();
    if (const QRegularExpressionMatch match = missing.match(error); match.hasMatch())
        return QStringLiteral("%1 takes a value").arg(match.captured(1));
    if (const QRegularExpressionMatch match = unexpected.match(error); match.hasMatch())
        return QStringLiteral("%1 takes no value").arg(match.captured(1));
    return error;
}

QString CommandLineError(const QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    QStringList names;
    for (const QCommandLineOption &option : options)
        names.append(option.names().constLast());
    return ParseErrorText(parser, names);
}
