#include "Console.h"

#include "RecordFormat.h"
#include "Recorder.h"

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

QString speedText(double metresPerSecond)
{
    return QString::number(metresPerSecond, 'f', 1);
}

} // namespace

QString StatusLineText(const MeasuredWindow &window)
{
    if (window.status != WindowStatus::Ok)
        return QStringLiteral("%1: no sensor").arg(QLatin1StringView(StatusName(window.status)));
    // Which way the port is counted: the driver's count, or the line sampled.
    const QString port = QStringLiteral("%1 (%2)").arg(window.port, QLatin1StringView(CountingMethodName(window.method)));
    if (!window.speed)
        return QStringLiteral("%1  counting held up").arg(port);
    return QStringLiteral("%1  %2 m/s  %3 km/h  gust %4 m/s")
        .arg(port, speedText(*window.speed), speedText(*window.speed * 3.6),
             window.periodSoFar.gust ? speedText(*window.periodSoFar.gust) : QStringLiteral("-"));
}
