#pragma once

#include <QStringList>

// windlog import --archive FILE LOG...: fills an archive from record files.
// The arguments follow "import"; gives the exit status.
int RunImport(const QStringList &arguments);
// windlog summary --archive FILE [--month|--year|--from --to] [--format]:
// a table of the archive's days or months.
int RunSummary(const QStringList &arguments);
