#pragma once

#include "PortEntries.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A scripted stand-in for the Port library and the toolkit's services. Every
// call is written to `calls` in order (but TIMEREAD and CTS, which are only
// counted). One fake is active at a time: the entries are plain C functions.
class FakePort
{
public:
    FakePort();
    ~FakePort();
    FakePort(const FakePort &) = delete;
    FakePort &operator=(const FakePort &) = delete;

    PortEntries entries() const;
    static void showMessage(const QString &text);
    static void processPendingEvents();

    // OPENCOM's result for a settings text; 1 (open) for any text not listed.
    QHash<QString, int16_t> openResults;
    // TIMEREAD gives these in turn, then 1000 for ever.
    QList<int32_t> clockReadings;
    // CTS gives these in turn, then 0; or, when set, what `line` says.
    QList<int16_t> ctsReadings;
    std::function<int16_t()> line;
    // Runs inside each processPendingEvents call.
    std::function<void()> onPendingEvents;

    QStringList calls;
    int clockReads = 0;
    int lineReads = 0;
    int eventRounds = 0;

private:
    static FakePort &active();
    static FakePort *s_active;
};
