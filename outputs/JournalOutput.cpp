#include "JournalOutput.h"

#include "AlarmChange.h"
#include "Console.h"
#include "RecordFormat.h"

void JournalOutput::addWindow(const MeasuredWindow &window)
{
    m_console.status(StatusLineText(window));
}

void JournalOutput::alarmChanged(const AlarmChange &change)
{
    m_console.message(
        QStringLiteral("alarm %1 %2: %3").arg(change.name, QLatin1StringView(AlarmStateName(change.state)), change.reason));
}

namespace {

RoomReading readJournal(const Settings &, Station &station)
{
    Console &console = station.console;
    return {{}, {}, [&console](Outputs &outputs) {
                return outputs.add(BuiltOutput{std::make_unique<JournalOutput>(console)});
            }};
}

} // namespace

const Room JournalRoom{NoOptions, readJournal};
