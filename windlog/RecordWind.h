#pragma once

#include <QString>

class Console;
class Outputs;
class Recorder;
struct PortChoice;
struct PortEntries;

// Counts on the counter's thread and records on this one until a signal
// stops windlog: each window's news told, a request to reopen the files
// passed on, windows dropped while the outputs were held up told, and the
// last period's record made at the end. The exit status: failure when the
// port can't show CTS at the start, which would otherwise record a calm, or
// nothing, for as long as nobody looks.
int RecordWind(const PortEntries &port, const PortChoice &choice, Recorder &recorder, Outputs &outputs, Console &console);
