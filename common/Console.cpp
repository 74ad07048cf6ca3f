#include "Console.h"

#include <cstdio>
#include <unistd.h>

Console::Console()
    : m_terminal(isatty(STDERR_FILENO) == 1)
{
}

// Leaves the terminal without a stale status line.
Console::~Console()
{
    if (m_terminal) {
        std::fprintf(stderr, "\033[K");
        std::fflush(stderr);
    }
}

void Console::message(const QString &text)
{
    // On a terminal the cursor stands at the start of the status line: clear it.
    std::fprintf(stderr, "%swindlog: %s\n", m_terminal ? "\033[K" : "", qPrintable(text));
    std::fflush(stderr);
}

// The cursor is left at the start of the line, so that a line that the Port
// library writes to stderr on its own overwrites the status line instead of
// trailing it.
void Console::status(const QString &text)
{
    if (!m_terminal)
        return;
    std::fprintf(stderr, "\033[K%s\r", qPrintable(text));
    std::fflush(stderr);
}

namespace {

void tellQtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "windlog: %s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace

void InstallMessageHandler()
{
    qInstallMessageHandler(tellQtMessage);
}
