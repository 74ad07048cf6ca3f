#pragma once

#include "Output.h"

#include <memory>
#include <vector>

// The outputs in the order they were built, which is the order each window,
// record and alarm change reaches them: an output that makes alarm changes
// of a window (the alarm board) is built before those that take them, and so
// the changes reach every output before the window that made them. They
// finish in the reverse order, all by one deadline.
class Outputs : public WindSink
{
public:
    void add(std::unique_ptr<Output> output);
    // A room's output, if it made one; the exit status when it couldn't.
    std::optional<int> add(BuiltOutput built);
    void begin();

    void addWindow(const MeasuredWindow &window) override;
    void addRecord(const WindRecord &record) override;
    void alarmChanged(const AlarmChange &change);
    void reopen();
    std::vector<OutputHealth> health() const;

    // False when an output's thread was left running (see WorkerThread).
    bool finish(Output::Clock::time_point deadline);

private:
    std::vector<std::unique_ptr<Output>> m_outputs;
};
