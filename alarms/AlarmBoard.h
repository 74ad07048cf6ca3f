#pragma once

#include "Alarm.h"


#include <vector>

struct MeasuredWindow;

// The alarms of the settings, fed with the recorder's windows. It knows none
// of the places where an alarm is told: it gives each window's changes back,
// and the outputs' list hands them to every output.
class AlarmBoard
{
public:
    explicit AlarmBoard(const std::vector<AlarmRule> &rules);

    const std::vector<Alarm> &alarms() const { return m_alarms; }
    // The changes before the first window: alarms that fail safe are raised
    // from the start, and say so.
    std::vector<AlarmChange> atStart(int64_t now) const;
    // The recorder's next window, and the changes it made.
    std::vector<AlarmChange> addWindow(const MeasuredWindow &window);

private:
    std::vector<Alarm> m_alarms;
};
