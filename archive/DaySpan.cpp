#include "DaySpan.h"

QString DaySpanFrom(const QCommandLineParser &parser, const QCommandLineOption &month, const QCommandLineOption &year,
                    const QCommandLineOption &from, const QCommandLineOption &to, DaySpan &span)
{
    const int chosen = int(parser.isSet(month)) + int(parser.isSet(year)) + int(parser.isSet(from) || parser.isSet(to));
    if (chosen > 1)
        return QStringLiteral("give one of --month, --year, or --from with --to");
    if (parser.isSet(year)) {
        bool ok = false;
        const int number = parser.value(year).toInt(&ok);
        if (!ok || number < 1970 || number > 9999)
            return QStringLiteral("--year takes a year such as 2026, not '%1'").arg(parser.value(year));
        span = {QDate(number, 1, 1), QDate(number, 12, 31), true};
        return {};
    }
    if (parser.isSet(from) || parser.isSet(to)) {
        span.from = QDate::fromString(parser.value(from), Qt::ISODate);
        span.to = QDate::fromString(parser.value(to), Qt::ISODate);
        if (!span.from.isValid() || !span.to.isValid() || span.to < span.from)
            return QStringLiteral("--from and --to take two days, YYYY-MM-DD, the first not after the second");
        span.byMonth = span.from.daysTo(span.to) > 62;
        return {};
    }
    const QDate first = parser.isSet(month) ? QDate::fromString(parser.value(month) + QStringLiteral("-01"), Qt::ISODate)
                                            : QDate::currentDate().addDays(1 - QDate::currentDate().day());
    if (!first.isValid())
        return QStringLiteral("--month takes a month such as 2026-12, not '%1'").arg(parser.value(month));
    span = {first, first.addMonths(1).addDays(-1), false};
    return {};
}
