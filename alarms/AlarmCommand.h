#pragma once

#include "AlarmChange.h"
#include "Output.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class Console;

// Runs a program at every change of an alarm to ON or OFF (but for each
// alarm's first state after the start, unless asked to: an awning's OFF
// would otherwise run at every restart), with the arguments
// NAME, ON or OFF, MEASURE, the value and the threshold in m/s (the value
// empty where nothing was measured) and the time of the deciding window's end
// (ISO 8601, UTC, to the millisecond): as an
// argument vector, never through a shell. For each alarm one command runs at
// a time, in the order of the changes; a change that comes while the last
// one's command still runs waits for it. What a command writes goes to
// windlog's stderr, a line at a time with the alarm's name before it; one
// that runs for 30 s is killed; a failure is told. Commands run on a thread
// of their own, which this object owns from start() to finish(): the caller
// only queues changes, so a command that hangs holds up nothing but the
// commands of its own alarm.
class AlarmCommand : public Output
{
public:
    static constexpr std::chrono::seconds timeLimit{30};

    // atStart: the command runs for each alarm's first state as well.
    AlarmCommand(QString program, bool atStart, Console &console);
    ~AlarmCommand() override;
    AlarmCommand(const AlarmCommand &) = delete;
    AlarmCommand &operator=(const AlarmCommand &) = delete;

    void begin() override;
    // From the caller's thread.
    void alarmChanged(const AlarmChange &change) override;
    // No more commands start; finish() waits for the running ones until the
    // deadline, then kills them (as stopping the service would) and waits a
    // second more for them to go.
    void stop() override;
    bool finish(Clock::time_point deadline) override;

private:
    struct Running
    {
        int pid = -1;
        int output = -1; // the read end of its stdout and stderr
        int exited = -1; // a pidfd, readable once it has ended; -1 where the kernel has none
        Clock::time_point deadline;
        QByteArray pending; // output short of a whole line
        bool killed = false;
        bool exitedAlready = false;
    };

    void run();
    void startDue();
    void spawn(const QString &alarm, const std::vector<QByteArray> &arguments);
    void readOutput(const QString &alarm, Running &running);
    bool ended(Running &running, int &status);
    void tellEnd(const QString &alarm, const Running &running, int status);
    void tell(const QString &alarm, const QString &text);

    const QByteArray m_program;
    const bool m_atStart;
    Console &m_console;
    std::set<QString> m_known; // the alarms that have had a state; the caller's alone
    WorkerThread m_thread;

    std::mutex m_mutex;
    std::map<QString, std::deque<std::vector<QByteArray>>> m_queued; // under the mutex
    std::atomic<bool> m_killAll{false};

    std::map<QString, Running> m_running; // the thread's alone
};

// The command that the options name; none without one.
std::unique_ptr<Output> MakeAlarmCommandOutput(const QString &program, bool atStart, Console &console);
