#pragma once

#include <QString>

// A value as the meter shows it: a blank where the sign goes (a minus for a
// negative value), then plain decimal notation with a full stop whatever the
// locale, as few digits as write the value exactly: 0, 0.5, 12.6, 1801.8.
QString NumberText(double value);
