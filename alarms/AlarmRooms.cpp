#include "AlarmRooms.h"

#include "AlarmCommand.h"
#include "AlarmOutput.h"

#include <QDateTime>

namespace {

const QString alarmSection = QStringLiteral("alarms");

OptionGroup alarmOptions()
{
    return {alarmSection, QStringLiteral("Alarms"), {
        {QStringLiteral("alarm"), QStringLiteral("NAME:MEASURE>=VALUE[,clear=VALUE][,after=S][,hold=S][,failsafe]"),
         QStringLiteral("Raise an alarm NAME when MEASURE (speed, gust, mean2, mean10) is at or above VALUE (m/s, or "
                        "with km/h, kn, mph, bft) for after= seconds, or, for the measure still, when no pulse has "
                        "come for VALUE (seconds, or with min, h); clear it when it has stayed below clear= for "
                        "hold= seconds; failsafe: raised while no wind is measured. Up to 16."),
         true},
    }};
}

OptionGroup alarmCommandOptions()
{
    return {alarmSection, QStringLiteral("Alarms"), {
        {QStringLiteral("alarm-command"), QStringLiteral("PROGRAM"),
         QStringLiteral("Run PROGRAM at every change of an alarm, with the arguments NAME, ON or OFF, MEASURE, the "
                        "value and the threshold in m/s, and the time (UTC); not for each alarm's first state "
                        "after the start, unless --alarm-command-at-start.")},
        {QStringLiteral("alarm-command-at-start"), QString(),
         QStringLiteral("Run the alarm command for each alarm's first state after the start too (its OFF, or its "
                        "ON where the wind is already strong).")},
    }};
}

RoomReading readAlarms(const Settings &settings, Station &station)
{
    std::vector<AlarmRule> rules;
    if (const QString error = ReadAlarmRules(settings, rules); !error.isEmpty())
        return RoomReading::error(error);
    if (rules.empty())
        return {};
    station.alarms = AlarmsAtStart(rules, QDateTime::currentMSecsSinceEpoch());
    return {{}, {}, [rules](Outputs &outputs) { return outputs.add(BuiltOutput{MakeAlarmOutput(rules)}); }};
}

RoomReading readAlarmCommand(const Settings &settings, Station &station)
{
    const QString name = QStringLiteral("alarm-command");
    if (!settings.isSet(name)) {
        if (settings.isSet(QStringLiteral("alarm-command-at-start")))
            return RoomReading::error(settings.located(QStringLiteral("alarm-command-at-start"),
                                                       QStringLiteral("--alarm-command-at-start goes with --alarm-command")));
        return {};
    }
    const QString program = settings.value(name);
    if (station.alarms.empty())
        return RoomReading::error(settings.located(name, QStringLiteral("--alarm-command goes with --alarm")));
    if (program.isEmpty())
        return RoomReading::error(settings.located(name, QStringLiteral("--alarm-command takes a program")));
    const bool atStart = settings.isSet(QStringLiteral("alarm-command-at-start"));
    Console &console = station.console;
    return {{}, {}, [program, atStart, &console](Outputs &outputs) {
                return outputs.add(BuiltOutput{MakeAlarmCommandOutput(program, atStart, console)});
            }};
}

} // namespace

QString ReadAlarmRules(const Settings &settings, std::vector<AlarmRule> &rules)
{
    const QString name = QStringLiteral("alarm");
    const QStringList texts = settings.values(name);
    if (texts.size() > maximumAlarms)
        return settings.located(name, QStringLiteral("--alarm may be given %1 times at most").arg(maximumAlarms));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QString error;
        const std::optional<AlarmRule> rule = ParseAlarmRule(texts[i], error);
        if (!rule)
            return settings.where(name, i) + error;
        for (const AlarmRule &other : rules) {
            if (other.name == rule->name)
                return settings.where(name, i) + QStringLiteral("alarm %1 is given twice").arg(rule->name);
        }
        rules.push_back(*rule);
    }
    return {};
}

const Room AlarmBoardRoom{alarmOptions, readAlarms};
const Room AlarmCommandRoom{alarmCommandOptions, readAlarmCommand};
