#include "AlarmOutput.h"

#include <QDateTime>

std::vector<AlarmChange> AlarmOutput::changesAtStart()
{
    return m_board.atStart(QDateTime::currentMSecsSinceEpoch());
}

std::unique_ptr<Output> MakeAlarmOutput(const std::vector<AlarmRule> &rules)
{
    if (rules.empty())
        return nullptr;
    return std::make_unique<AlarmOutput>(rules);
}

std::vector<AlarmChange> AlarmsAtStart(const std::vector<AlarmRule> &rules, int64_t now)
{
    std::vector<AlarmChange> alarms;
    for (const AlarmRule &rule : rules) {
        const Alarm alarm(rule);
        alarms.push_back({rule.name, alarm.state(), rule.measure, std::nullopt, rule.threshold, now, QString()});
    }
    return alarms;
}
