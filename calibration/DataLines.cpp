#include "DataLines.h"

#include <QFile>
#include <QRegularExpression>

QString QuotedPiece(const QString &text)
{
    constexpr qsizetype longest = 80;
    if (text.size() <= longest)
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    return QLatin1Char('\'') + text.left(longest - 1) + QChar(0x2026) + QLatin1Char('\'');
}

bool ReadDataLines(const QString &path, QString &error, const std::function<bool(const DataLine &)> &take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    static const QRegularExpression separator(QStringLiteral("[\\s,;]+"));
    for (int number = 1; !file.atEnd(); ++number) {
        // One byte more than the longest line and its end: a line that
        // doesn't end there is too long, and what it holds is never read.
        const QByteArray bytes = file.readLine(maxDataLineLength + 2);
        if (bytes.size() > maxDataLineLength && !bytes.endsWith('\n') && !file.atEnd()) {
            error = QStringLiteral("%1:%2: a line of more than %3 characters; this is not a file of numbers")
                        .arg(path)
                        .arg(number)
                        .arg(maxDataLineLength);
            return false;
        }
        const QString text = QString::fromUtf8(bytes).section(QLatin1Char('#'), 0, 0).trimmed();
        if (text.isEmpty())
            continue;
        if (!take({text.split(separator, Qt::SkipEmptyParts), text, QStringLiteral("%1:%2").arg(path).arg(number)}))
            return false;
    }
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
