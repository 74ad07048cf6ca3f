#pragma once

#include <QCommandLineParser>
#include <QDate>
#include <QString>

// A span of the station's local days, as the archive's commands take it.
struct DaySpan
{
    QDate from, to;
    bool byMonth = false; // long enough to be shown by months
};

// The span that --month, --year or --from with --to give; none of them: the
// current month. An error text when they are wrong or more than one is given.
QString DaySpanFrom(const QCommandLineParser &parser, const QCommandLineOption &month, const QCommandLineOption &year,
                    const QCommandLineOption &from, const QCommandLineOption &to, DaySpan &span);
