#pragma once

#include <QString>

// Pulse trains of known width and rate on the simulated line, counted by
// MeasureOnce over many windows against the pulses that really rose in each:
// the share counted against pulse width (plotted to plotPath), the shortest
// width counted 99.9% of the time, and the highest rate whose counts stay
// within one of the truth. Prints Markdown.
int benchPulseWidths(const QString &plotPath, int windowsPerStep);

// One pulse train counted as the window counts it, over the given windows;
// prints the windows counted exactly, the windows, the pulses counted and the
// pulses that rose.
int benchTrain(double rateHz, double widthMicroseconds, int windows);
