// The outputs' list and their threads' helper, in process with outputs of
// the test's own: the order in which windows, records and alarm changes reach
// them, the reverse order and the one deadline of the end, and a thread that
// misses it.
#include "AlarmChange.h"
#include "Outputs.h"
#include "Recorder.h"
#include "WorkerThread.h"

#include <QTest>

#include <condition_variable>
#include <mutex>
#include <poll.h>

namespace {

using namespace std::chrono_literals;

// An output that notes what reaches it, in one log shared by all.
class NotingOutput : public Output
{
public:
    NotingOutput(QString name, QStringList &log) : m_name(std::move(name)), m_log(log) {}

    void begin() override { m_log << m_name + " begin"; }
    void addWindow(const MeasuredWindow &window) override { m_log << m_name + " window " + QString::number(window.sequence); }
    void addRecord(const WindRecord &record) override { m_log << m_name + " record " + QString::number(record.time); }
    void alarmChanged(const AlarmChange &change) override { m_log << m_name + " alarm " + change.name; }
    void stop() override { m_log << m_name + " stop"; }
    bool finish(Clock::time_point) override
    {
        m_log << m_name + " finish";
        return true;
    }

private:
    const QString m_name;
    QStringList &m_log;
};

// An output that makes alarm changes, as the alarms do: one at the start,
// one for each window.
class ChangingOutput : public Output
{
public:
    std::vector<AlarmChange> changesAtStart() override { return {AlarmChange{QStringLiteral("failsafe")}}; }
    std::vector<AlarmChange> changesOf(const MeasuredWindow &window) override
    {
        return {AlarmChange{QStringLiteral("gusty%1").arg(window.sequence)}};
    }
};

// An output whose thread waits on a condition variable, as the uploaders'
// do, and returns when asked, or holds on (a call that can't be cut short)
// until released.
class ThreadedOutput : public Output
{
public:
    explicit ThreadedOutput(bool holdsOn = false) : m_holdsOn(holdsOn) {}
    ~ThreadedOutput() override { release(); }

    void begin() override
    {
        m_thread.start(
            [this] {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return (m_thread.stopRequested() && !m_holdsOn) || m_released; });
            },
            [this] {
                const std::lock_guard lock(m_mutex);
                m_wake.notify_one();
            });
    }
    void stop() override { m_thread.requestStop(); }
    bool finish(Clock::time_point deadline) override { return m_thread.waitUntil(deadline); }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_one();
        m_thread.wait();
    }

private:
    const bool m_holdsOn;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    WorkerThread m_thread;
};

} // namespace

class OutputsTest : public QObject
{
    Q_OBJECT

private slots:
    void everythingReachesTheOutputsInOrder();
    void endsInReverseOrderByOneDeadline();
    void aThreadThatMissesTheDeadline();
    void pollingWorkIsWokenAndStopped();
};

void OutputsTest::everythingReachesTheOutputsInOrder()
{
    QStringList log;
    Outputs outputs;
    outputs.add(std::make_unique<NotingOutput>("a", log));
    outputs.add(std::make_unique<ChangingOutput>());
    outputs.add(std::make_unique<NotingOutput>("b", log));
    outputs.add(BuiltOutput{}); // a room that made none
    outputs.begin();
    MeasuredWindow window;
    window.sequence = 7;
    outputs.addWindow(window);
    WindRecord record;
    record.time = 60;
    outputs.addRecord(record);
    // Every output hears of a change before the window that made it, the
    // ones before the alarms as well.
    QCOMPARE(log, (QStringList{"a begin", "b begin", "a alarm failsafe", "b alarm failsafe", "a alarm gusty7",
                               "b alarm gusty7", "a window 7", "b window 7", "a record 60", "b record 60"}));
}

// Every output is asked to stop before any is waited for, the last first.
void OutputsTest::endsInReverseOrderByOneDeadline()
{
    QStringList log;
    Outputs outputs;
    outputs.add(std::make_unique<NotingOutput>("a", log));
    outputs.add(std::make_unique<ThreadedOutput>());
    outputs.add(std::make_unique<NotingOutput>("b", log));
    outputs.begin();
    log.clear();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(outputs.finish(Output::Clock::now() + 5s));
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(log, (QStringList{"b stop", "a stop", "b finish", "a finish"}));
}

void OutputsTest::aThreadThatMissesTheDeadline()
{
    Outputs outputs;
    auto held = std::make_unique<ThreadedOutput>(true);
    ThreadedOutput &stuck = *held;
    outputs.add(std::move(held));
    outputs.add(std::make_unique<ThreadedOutput>());
    outputs.begin();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!outputs.finish(Output::Clock::now() + 300ms));
    QVERIFY2(timer.elapsed() >= 280 && timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    // windlog would end the process around it here; the test lets it go.
    stuck.release();
}

// A work that waits in poll(), as the page's server and the broker's client
// do: woken by news, and ended by the request to stop, each seen at once.
void OutputsTest::pollingWorkIsWokenAndStopped()
{
    std::atomic<int> wakes{0};
    {
        WorkerThread thread;
        thread.start([&] {
            while (!thread.stopRequested()) {
                pollfd wake{thread.wakeUp().fd(), POLLIN, 0};
                if (::poll(&wake, 1, 10000) > 0) {
                    thread.wakeUp().drain();
                    ++wakes;
                }
            }
        });
        thread.wake();
        QTRY_VERIFY_WITH_TIMEOUT(wakes >= 1, 2000);
        QElapsedTimer timer;
        timer.start();
        thread.requestStop();
        QVERIFY(thread.waitUntil(WorkerThread::Clock::now() + 2s));
        QVERIFY(timer.elapsed() < 1000);
    }
    // The destructor alone asks the work to return and waits for it.
    QElapsedTimer timer;
    timer.start();
    {
        WorkerThread thread;
        thread.start([&] {
            pollfd wake{thread.wakeUp().fd(), POLLIN, 0};
            while (!thread.stopRequested())
                ::poll(&wake, 1, 10000);
        });
    }
    QVERIFY(timer.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(OutputsTest)
#include "tst_outputs.moc"
