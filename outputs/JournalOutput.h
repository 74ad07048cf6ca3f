#pragma once

#include "Output.h"
#include "Room.h"

class Console;

// The journal, stderr: the status line of each window on a terminal, and a
// line for each change of an alarm.
class JournalOutput : public Output
{
public:
    explicit JournalOutput(Console &console) : m_console(console) {}

    void addWindow(const MeasuredWindow &window) override;
    void alarmChanged(const AlarmChange &change) override;

private:
    Console &m_console;
};

// Always there: it has no options.
extern const Room JournalRoom;
