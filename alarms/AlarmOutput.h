#pragma once

#include "AlarmBoard.h"
#include "Output.h"

#include <memory>
#include <vector>

// The alarms as an output that makes changes: the list hands every output
// the changes that a window made before the window itself.
class AlarmOutput : public Output
{
public:
    explicit AlarmOutput(const std::vector<AlarmRule> &rules) : m_board(rules) {}

    // The alarms that fail safe are raised from the start.
    std::vector<AlarmChange> changesAtStart() override;
    std::vector<AlarmChange> changesOf(const MeasuredWindow &window) override { return m_board.addWindow(window); }

private:
    AlarmBoard m_board;
};

// None without alarms.
std::unique_ptr<Output> MakeAlarmOutput(const std::vector<AlarmRule> &rules);

// Each alarm as it starts, before any window: raised where it fails safe,
// else unknown.
std::vector<AlarmChange> AlarmsAtStart(const std::vector<AlarmRule> &rules, int64_t now);
