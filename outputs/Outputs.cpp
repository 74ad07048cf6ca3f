#include "Outputs.h"

#include "AlarmChange.h"

#include <ranges>

void Outputs::add(std::unique_ptr<Output> output)
{
    if (output)
        m_outputs.push_back(std::move(output));
}

std::optional<int> Outputs::add(BuiltOutput built)
{
    add(std::move(built.output));
    return built.exitStatus;
}

void Outputs::begin()
{
    for (const auto &output : m_outputs)
        output->begin();
    for (const auto &output : m_outputs) {
        for (const AlarmChange &change : output->changesAtStart())
            alarmChanged(change);
    }
}

void Outputs::addWindow(const MeasuredWindow &window)
{
    for (const auto &output : m_outputs) {
        for (const AlarmChange &change : output->changesOf(window))
            alarmChanged(change);
    }
    for (const auto &output : m_outputs)
        output->addWindow(window);
}

void Outputs::addRecord(const WindRecord &record)
{
    for (const auto &output : m_outputs)
        output->addRecord(record);
}

void Outputs::alarmChanged(const AlarmChange &change)
{
    for (const auto &output : m_outputs)
        output->alarmChanged(change);
}

void Outputs::reopen()
{
    for (const auto &output : m_outputs)
        output->reopen();
}

std::vector<OutputHealth> Outputs::health() const
{
    std::vector<OutputHealth> health;
    for (const auto &output : m_outputs) {
        if (std::optional<OutputHealth> one = output->health())
            health.push_back(std::move(*one));
    }
    return health;
}

bool Outputs::finish(Output::Clock::time_point deadline)
{
    for (const auto &output : m_outputs | std::views::reverse)
        output->stop();
    bool allEnded = true;
    for (const auto &output : m_outputs | std::views::reverse)
        allEnded = output->finish(deadline) && allEnded;
    return allEnded;
}
