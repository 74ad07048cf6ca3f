#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A line of a small file of numbers (a calibration table, reference
// readings): its fields, apart by white space, a comma or a semicolon, the
// line as written, and where it stands, "FILE:LINE".
struct DataLine
{
    QStringList fields;
    QString text;
    QString where;
};

// A piece of a user's file quoted in a message: 'text', cut to 80
// characters (with an ellipsis) so that a stray binary or a file of one
// huge line makes a message that fits a journal's line.
QString QuotedPiece(const QString &text);

// Hands on each line of the file that holds anything, a # starting a comment.
// `take` gives false, having set `error`, to stop at a bad line. False, with
// the reason, when the file can't be read, a line is longer than any such
// file's (maxDataLineLength: not a file of numbers), or a line stopped it.
constexpr qint64 maxDataLineLength = 1000;
bool ReadDataLines(const QString &path, QString &error, const std::function<bool(const DataLine &)> &take);
