#pragma once

#include "AlarmRule.h"
#include "Room.h"

#include <vector>

// How many alarms may be given.
constexpr int maximumAlarms = 16;

// The alarms that the settings give; an error text when one is wrong.
QString ReadAlarmRules(const Settings &settings, std::vector<AlarmRule> &rules);

// The alarms, first in the list so that their changes reach every output
// before the window that made them; and the program run at each change.
extern const Room AlarmBoardRoom;
extern const Room AlarmCommandRoom;
