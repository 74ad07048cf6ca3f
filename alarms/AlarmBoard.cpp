#include "AlarmBoard.h"

#include "Recorder.h"

namespace {

// The measure at a window; nothing where the window measured nothing, or the
// mean isn't made yet.
std::optional<double> measureAt(const MeasuredWindow &window, AlarmMeasure measure)
{
    if (measure == AlarmMeasure::Still) // an implausible window still turned
        return window.stillSeconds ? std::optional<double>(double(*window.stillSeconds)) : std::nullopt;
    if (!window.speed)
        return std::nullopt;
    switch (measure) {
    case AlarmMeasure::Speed: return window.speed;
    case AlarmMeasure::Gust: return window.mean3s;
    case AlarmMeasure::Mean2: return window.periodSoFar.mean2;
    case AlarmMeasure::Mean10: return window.periodSoFar.mean10;
    case AlarmMeasure::Still: break;
    }
    return std::nullopt;
}

} // namespace

AlarmBoard::AlarmBoard(const std::vector<AlarmRule> &rules)
{
    m_alarms.reserve(rules.size());
    for (const AlarmRule &rule : rules)
        m_alarms.emplace_back(rule);
}

std::vector<AlarmChange> AlarmBoard::atStart(int64_t now) const
{
    std::vector<AlarmChange> changes;
    for (const Alarm &alarm : m_alarms) {
        if (alarm.state() == AlarmState::On) {
            const AlarmRule &rule = alarm.rule();
            changes.push_back({rule.name, AlarmState::On, rule.measure, std::nullopt, rule.threshold, now,
                               QStringLiteral("no wind measured yet (failsafe)")});
        }
    }
    return changes;
}

std::vector<AlarmChange> AlarmBoard::addWindow(const MeasuredWindow &window)
{
    std::vector<AlarmChange> changes;
    for (Alarm &alarm : m_alarms) {
        if (std::optional<AlarmChange> change = alarm.add(window.end, measureAt(window, alarm.rule().measure)))
            changes.push_back(std::move(*change));
    }
    return changes;
}
