#pragma once

#include <QStringList>

// windlog report --archive FILE [span] [--turbine CURVE ...]: the site report
// of a span of the archive. The arguments follow "report"; gives the exit
// status.
int RunReport(const QStringList &arguments);
