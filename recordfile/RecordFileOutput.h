#pragma once

#include "Output.h"
#include "RecordFormat.h"
#include "Room.h"

class Console;

// The record file as an output: each record a line, the file opened again on
// request; what it lost is its health.
// path: empty for stdout. Refused (exit 1, told) when it can't be opened.
BuiltOutput MakeRecordFileOutput(const QString &path, RecordFormat format, Console &console);

// Where the records go and in what form; an error text when a setting is wrong.
struct RecordFileSettings
{
    QString path; // empty: stdout
    RecordFormat format = RecordFormat::Csv;
};
QString ReadRecordFileSettings(const Settings &settings, RecordFileSettings &file);

extern const Room RecordFileRoom;
