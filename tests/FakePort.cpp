#include "FakePort.h"

#include <QtGlobal>

FakePort *FakePort::s_active = nullptr;

FakePort::FakePort()
{
    Q_ASSERT(!s_active);
    s_active = this;
}

FakePort::~FakePort()
{
    s_active = nullptr;
}

FakePort &FakePort::active()
{
    Q_ASSERT(s_active);
    return *s_active;
}

void FakePort::showMessage(const QString &text)
{
    active().calls << QStringLiteral("MESSAGE ") + text;
}

void FakePort::processPendingEvents()
{
    FakePort &fake = active();
    ++fake.eventRounds;
    if (fake.onPendingEvents)
        fake.onPendingEvents();
}

PortEntries FakePort::entries() const
{
    return {
        [](const char *settings) -> int16_t {
            const QString text = QString::fromLatin1(settings);
            active().calls << QStringLiteral("OPENCOM ") + text;
            return active().openResults.value(text, 1);
        },
        [] { active().calls << QStringLiteral("CLOSECOM"); },
        [](int16_t level) { active().calls << QStringLiteral("DTR %1").arg(level); },
        [](int16_t level) { active().calls << QStringLiteral("RTS %1").arg(level); },
        [](int16_t level) { active().calls << QStringLiteral("TXD %1").arg(level); },
        []() -> int16_t {
            FakePort &fake = active();
            ++fake.lineReads;
            if (fake.line)
                return fake.line();
            return fake.ctsReadings.isEmpty() ? int16_t(0) : fake.ctsReadings.takeFirst();
        },
        [] { active().calls << QStringLiteral("TIMEINIT"); },
        []() -> int32_t {
            FakePort &fake = active();
            ++fake.clockReads;
            return fake.clockReadings.isEmpty() ? 1000 : fake.clockReadings.takeFirst();
        },
        [](int16_t flag) { active().calls << QStringLiteral("REALTIME %1").arg(flag); },
    };
}
