#pragma once

#include <QStringList>

// windlog check-port COMn: for a plug that joins the port's RTS to its CTS
// (or a sensor spun by hand), sends pulse trains of known rates and widths on
// RTS and prints, for each, what sampling and the port's driver counted of
// them, and the way windlog will count on this port. The arguments are those
// after "check-port"; gives the exit status.
int RunCheckPort(const QStringList &arguments);
