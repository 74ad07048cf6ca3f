#pragma once

#include <QString>
#include <QStringList>

class QCommandLineOption;
class QCommandLineParser;

// The known name closest to a mistyped one ("evry" gives "every"), when one
// is close enough to be what was meant; empty otherwise.
QString NearestName(const QString &given, const QStringList &known);

// A parse error of Qt's parser in windlog's words: unknown options with the
// nearest of `known` (long names), a missing or unexpected value said plainly.
QString ParseErrorText(const QCommandLineParser &parser, const QStringList &known);

// The same, for a command whose options are `options`.
QString CommandLineError(const QCommandLineParser &parser, const QList<QCommandLineOption> &options);
