#pragma once

#include "Alarm.h"

#include <QObject>

#include <vector>

struct MeasuredWindow;

// The alarms of the command line, fed with the recorder's windows. It knows
// none of the places where an alarm is told: it announces each change, and
// the journal, MQTT, the web page and the alarm command subscribe.
class AlarmBoard : public QObject
{
    Q_OBJECT

public:
    explicit AlarmBoard(const std::vector<AlarmRule> &rules);

    const std::vector<Alarm> &alarms() const { return m_alarms; }
    // The states before the first window: alarms that fail safe are raised
    // from the start, and say so.
    void announceStart(int64_t now);
    // The recorder's next window.
    void addWindow(const MeasuredWindow &window);

signals:
    void alarmChanged(const AlarmChange &change);

private:
    std::vector<Alarm> m_alarms;
};
