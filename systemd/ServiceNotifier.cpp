#include "ServiceNotifier.h"

#include "Console.h"
#include "RecordFormat.h"
#include "Recorder.h"

#include <QDateTime>
#include <QStringList>

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace {

void notify(const QString &state)
{
    sd_notify(0, state.toUtf8().constData());
}

} // namespace

ServiceNotifier::ServiceNotifier(std::function<std::vector<OutputHealth>()> healthOf)
    : m_healthOf(std::move(healthOf)), m_watchdog(sd_watchdog_enabled(0, nullptr) > 0)
{
}

void ServiceNotifier::addWindow(const MeasuredWindow &window)
{
    const QString status = ServiceStatusText(window, m_healthOf ? m_healthOf() : std::vector<OutputHealth>{});
    QStringList state;
    if (!m_ready) {
        m_ready = true;
        state << QStringLiteral("READY=1");
    }
    if (m_watchdog)
        state << QStringLiteral("WATCHDOG=1");
    if (status != m_lastStatus) {
        m_lastStatus = status;
        state << QStringLiteral("STATUS=") + status;
    }
    if (!state.isEmpty())
        notify(state.join(QLatin1Char('\n')));
}

void ServiceNotifier::stop()
{
    notify(QStringLiteral("STOPPING=1\nSTATUS=stopping"));
}

QString ServiceStatusText(const MeasuredWindow &window, const std::vector<OutputHealth> &health)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(window.end, Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
    QStringList parts{StatusLineText(window).simplified() + QStringLiteral(" at ") + time + QStringLiteral(" UTC")};
    if (window.sensorStill && window.stillSeconds)
        parts << StillWarningText(*window.stillSeconds);
    for (const OutputHealth &output : health) {
        if (!output.ok) {
            const QString name = output.title.isEmpty() ? QString::fromUtf8(output.name) : output.title;
            parts << (output.reason.isEmpty() ? name + QStringLiteral(": failing") : name + QStringLiteral(": ") + output.reason);
        }
    }
    return parts.join(QStringLiteral("; "));
}

std::unique_ptr<Output> MakeServiceNotifier(std::function<std::vector<OutputHealth>()> healthOf)
{
    if (!std::getenv("NOTIFY_SOCKET"))
        return nullptr;
    return std::make_unique<ServiceNotifier>(std::move(healthOf));
}

namespace {

RoomReading readServiceNotifier(const Settings &, Station &)
{
    return {{}, {}, [](Outputs &outputs) {
                return outputs.add(BuiltOutput{MakeServiceNotifier([&outputs] { return outputs.health(); })});
            }};
}

} // namespace

const Room ServiceNotifierRoom{NoOptions, readServiceNotifier};
