#pragma once

// Samples a second of MeasureOnce through the program's binding, against the
// same loop through plain function pointers (the most this design reaches
// with Qt's event processing) and against that loop without events (the
// ceiling). Prints a Markdown table row for the platform it runs on.
int benchSampling(int pairs);
