#pragma once

struct MeasuredWindow;
struct WindRecord;

// What takes the recorder's windows and records as they come: windlog's list
// of outputs, or one output alone (in a test, a benchmark).
class WindSink
{
public:
    virtual ~WindSink() = default;
    virtual void addWindow(const MeasuredWindow &) {}
    virtual void addRecord(const WindRecord &) {}
};
