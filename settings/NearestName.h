#pragma once

#include <QString>
#include <QStringList>

class QCommandLineOption;
class QCommandLineParser;

// The known name closest to a mistyped one ("evry" gives "every"), when one
// is close enough to be what was meant; empty otherwise.
QString NearestName(const QString &given, const QStringList &known);

// ", did you mean '--every'?" for a mistyped option, or nothing.
QString DidYouMean(const QString &given, const QStringList &known);

// The error for options that a command doesn't know, with the nearest known
// option for each ("unknown option '--evry'; did you mean '--every'?").
QString UnknownOptionsError(const QStringList &unknown, const QStringList &known);

// A command's parse error in windlog's words: unknown options with the
// nearest of `options`, a missing value said plainly.
QString CommandLineError(const QCommandLineParser &parser, const QList<QCommandLineOption> &options);
