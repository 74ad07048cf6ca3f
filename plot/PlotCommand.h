#pragma once

#include <QStringList>

// windlog plot LOG [-o FILE] [--since TIME] [--until TIME] [--size WxH]:
// draws a record file into a PNG or SVG picture. The arguments follow
// "plot"; gives the exit status.
int RunPlot(const QStringList &arguments);
QString PlotHelpText();
