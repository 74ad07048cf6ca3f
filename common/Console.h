#pragma once

#include <QString>


// The recorder's stderr: one-line messages and, when stderr is a terminal, a
// status line that each window rewrites in place. A message never mixes
// with the status line: it takes its place, and the next window writes the
// status line again below it.
class Console
{
public:
    Console();
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    void message(const QString &text);
    void status(const QString &text);

private:
    bool m_terminal = false;
};

// What Qt itself would say on stderr (a warning of the toolkit's), said as
// windlog's own line, so that every line on stderr is windlog's; its debug
// lines not at all.
void InstallMessageHandler();
