// Counting apart from the outputs: the queue that hands windows over, and
// windlog as a program in a steady wind (every window exactly 7 pulses) while
// an output is held up, while it is stopped, and while the process itself is
// stopped; the counting thread's real-time priority, with and without the
// right to it; counting by the driver's own count of the line's changes.
#include "Counter.h"
#include "DriverCountCheck.h"
#include "FakePort.h"
#include "SamplePacer.h"
#include "WindlogRun.h"
#include "WindowQueue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

CountedWindow windowNumber(int64_t sequence)
{
    CountedWindow window;
    window.sequence = sequence;
    return window;
}

// A record file that is a FIFO, read by cat into a file. The reader can be
// stopped with the pipe full, so that every write to it blocks.
class StalledFifo
{
public:
    StalledFifo()
    {
        QVERIFY(mkfifo(QFile::encodeName(path()).constData(), 0600) == 0);
        m_reader.setStandardOutputFile(m_dir.filePath("read"));
        m_reader.start(QStringLiteral("cat"), {path()});
        QVERIFY(m_reader.waitForStarted());
        // Opened without waiting once cat has it open too.
        for (int attempt = 0; attempt < 100 && m_filler < 0; ++attempt) {
            m_filler = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_filler < 0)
                QTest::qWait(20);
        }
        QVERIFY(m_filler >= 0);
    }
    ~StalledFifo()
    {
        resume();
        if (m_filler >= 0)
            ::close(m_filler);
        m_reader.waitForFinished(5000);
    }
    QString path() const { return m_dir.filePath("fifo"); }

    // The reader stops, and the pipe is filled with comment lines up to the
    // brim: the next write waits until the reader goes on.
    void stall()
    {
        ::kill(static_cast<pid_t>(m_reader.processId()), SIGSTOP);
        const QByteArray line = QByteArray(63, '#') + '\n';
        while (::write(m_filler, line.constData(), line.size()) == line.size()) {
        }
    }
    void resume() { ::kill(static_cast<pid_t>(m_reader.processId()), SIGCONT); }
    // What got through, without the filler; once the writers are gone.
    QByteArray readBack()
    {
        resume();
        ::close(m_filler);
        m_filler = -1;
        m_reader.waitForFinished(5000);
        QFile read(m_dir.filePath("read"));
        if (!read.open(QIODevice::ReadOnly))
            return {};
        QByteArray text;
        for (const QByteArray &line : read.readAll().split('\n')) {
            if (!line.startsWith('#') && !line.isEmpty())
                text += line + '\n';
        }
        return text;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_reader;
    int m_filler = -1;
};

// A peer on 127.0.0.1 that takes TCP connections and never says a word.
class SilentBroker
{
public:
    SilentBroker()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_held.append(socket);
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_held; // children of the server
};

// A look-up of any name that takes ten minutes.
const QStringList hungResolver{"LD_PRELOAD=" FAKE_RESOLVER, "FAKE_RESOLVER_DELAY_MS=600000"};

// Records in a steady wind of 3.5 m/s, every --every 2: each window 7 pulses,
// one record every 2 s without a hole, each of 2 s but the first and last;
// every window counted is in them. Only a window that a stall of the machine
// held up, and that windlog said it left out, may be missing. Windows go back
// to back, not on the clock's seconds: on a slow machine (a sanitizer's
// build) their ends drift later, and one that drifts over a period's end
// leaves that record a single window, once; the count of all of them shows
// that none was lost.
void verifySteadyRecords(const QList<QStringList> &records, int windows, const QString &errors)
{
    QVERIFY2(records.size() >= 3, qPrintable(QString::number(records.size())));
    const bool heldUpTold = toldHeldUp(errors);
    int seconds = 0;
    int drifted = 0;
    for (int i = 0; i < records.size(); ++i) {
        const QStringList &r = records[i];
        const QString text = recordAndErrors(r, errors);
        QVERIFY2(r.value(1) == "ok", qPrintable(text));
        QVERIFY2(r.value(3).toInt() == 7 * r.value(2).toInt(), qPrintable(text));
        QVERIFY2(r.value(4) == "3.50" || (heldUpTold && isHeldUpRecord(r)), qPrintable(text));
        if (i > 0 && i < records.size() - 1) {
            drifted += r.value(2) == "1" ? 1 : 0;
            QVERIFY2(r.value(2) == "2" || (r.value(2) == "1" && drifted == 1) || heldUpTold, qPrintable(text));
            QCOMPARE(QDateTime::fromString(records[i - 1][0], Qt::ISODate).secsTo(QDateTime::fromString(r[0], Qt::ISODate)),
                     2);
        }
        seconds += r.value(2).toInt();
    }
    QVERIFY2(seconds == windows || (seconds < windows && heldUpTold),
             qPrintable(QStringLiteral("%1 seconds of %2 windows\nwindlog said:\n%3").arg(seconds).arg(windows).arg(errors)));
}

int windowsIn(const QStringList &trace)
{
    return int(trace.filter(QRegularExpression("^WINDOW ")).size());
}

// A thread of a process as /proc shows it: its name, its scheduling policy
// and real-time priority, and the CPU time it has used.
struct ThreadScheduling
{
    QString name;
    int policy = -1;
    int realtimePriority = -1;
    double cpuSeconds = 0;
};

QList<ThreadScheduling> threadsOf(qint64 pid)
{
    QList<ThreadScheduling> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        QFile stat(tasks.filePath(task + "/stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in parentheses the fields run from 3 (state) on:
        // utime 14, stime 15, rt_priority 40, policy 41.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        threads.append({QString::fromLocal8Bit(comm.readAll().trimmed()), fields.value(38).toInt(),
                        fields.value(37).toInt(),
                        (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK)});
    }
    return threads;
}

// Whether a thread of this process may take SCHED_FIFO at windlog's counting
// priority, as windlog's counting thread would ask it.
bool realtimePermittedHere()
{
    bool permitted = false;
    std::thread([&permitted] {
        const sched_param parameters{.sched_priority = 10};
        permitted = sched_setscheduler(0, SCHED_FIFO, &parameters) == 0;
    }).join();
    return permitted;
}

// A line and a driver's count of it, for a Counter on a FakePort, in steps
// of time that go on by one at each read of either: the line rises where a
// case puts it and stays high for a few steps, and the driver counts every
// rise up to the step it is read at, as a driver's count of the line's
// changes does. Each sampled window takes samplesPerWindow samples: its clock
// reads 0 that many times, then 1000.
class SteppedLine
{
public:
    static constexpr int samplesPerWindow = 6;

    explicit SteppedLine(FakePort &fake) : m_fake(fake)
    {
        s_active = this;
        for (int window = 0; window < 10; ++window) {
            fake.clockReadings += QList<int32_t>(samplesPerWindow, 0);
            fake.clockReadings.append(1000);
        }
        fake.line = [this] { return level(); };
    }
    ~SteppedLine()
    {
        m_fake.line = nullptr;
        s_active = nullptr;
    }
    // A rise at a read of the port `reads` into sampled window `window` (1:
    // its first sample), or after its clock has run out (1: the next read).
    void riseInWindow(int window, int reads, int width) { addRise(window * clockReadsPerWindow + 1, reads, width); }
    void riseAfterWindow(int window, int reads, int width) { addRise((window + 1) * clockReadsPerWindow, reads, width); }
    int rises() const { return int(m_rises.size()); }

    static int64_t driverCount() { return s_active->count(); }
    static int16_t counting(char *driver, int32_t size)
    {
        std::snprintf(driver, size_t(size), "stepped");
        return 1;
    }

private:
    static constexpr int clockReadsPerWindow = samplesPerWindow + 1;
    struct Rise
    {
        int clockReadsBefore; // the reads of the clock that come before it
        int reads; // and the reads of the port after those
        int width;
        std::optional<int> firstStep; // the first read's after the clock's
    };

    void addRise(int clockReadsBefore, int reads, int width) { m_rises.append({clockReadsBefore, reads, width, {}}); }
    void advance()
    {
        ++m_step;
        for (Rise &rise : m_rises) {
            if (!rise.firstStep && m_fake.clockReads >= rise.clockReadsBefore)
                rise.firstStep = m_step;
        }
    }
    std::optional<int> riseStep(const Rise &rise) const
    {
        return rise.firstStep ? std::optional(*rise.firstStep + rise.reads - 1) : std::nullopt;
    }
    int16_t level()
    {
        advance();
        for (const Rise &rise : m_rises) {
            if (const auto at = riseStep(rise); at && *at <= m_step && m_step < *at + rise.width)
                return 1;
        }
        return 0;
    }
    int64_t count()
    {
        advance();
        return std::count_if(m_rises.begin(), m_rises.end(), [this](const Rise &rise) {
            const auto at = riseStep(rise);
            return at && *at <= m_step;
        });
    }

    static inline SteppedLine *s_active = nullptr;
    FakePort &m_fake;
    QList<Rise> m_rises;
    int m_step = 0;
};

} // namespace

class CountingTest : public QObject
{
    Q_OBJECT

private slots:
    void queueDropsOldestAndNeverWaits();
    void holesCountWithinTheWindowAlone();
    void clockThatHasRunOutMakesNoSpin();
    void driverCountTrustedOnlyOnceSeenToMove_data();
    void driverCountTrustedOnlyOnceSeenToMove();
    void driverCountTakesOverWithoutAHole_data();
    void driverCountTakesOverWithoutAHole();
    void blockedOutputCostsNoWindow_data();
    void blockedOutputCostsNoWindow();
    void stopsInTimeWhateverHoldsIt_data();
    void stopsInTimeWhateverHoldsIt();
    void heldUpWindowIsNoCalm_data();
    void heldUpWindowIsNoCalm();
    void countingThreadAloneAtRealtime();
    void withoutTheRightCountingGoesOn();
    void driverCountIsCheckedFirst_data();
    void driverCountIsCheckedFirst();
};

void CountingTest::queueDropsOldestAndNeverWaits()
{
    WindowQueue queue(3);
    for (int sequence = 0; sequence < 5; ++sequence)
        queue.push(windowNumber(sequence));
    QCOMPARE(queue.takeDropped(), 2);
    QCOMPARE(queue.takeDropped(), 0);
    for (int expected : {2, 3, 4})
        QCOMPARE(queue.take()->sequence, expected);
    // A taker waits for the next window; once closed, the queue gives what is
    // left, then nothing.
    std::thread counter([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.push(windowNumber(5));
        queue.push(windowNumber(6));
        queue.close();
    });
    QCOMPARE(queue.take()->sequence, 5);
    QCOMPARE(queue.take()->sequence, 6);
    QVERIFY(!queue.take());
    counter.join();
}

// A stall between two samples, or before the window's end, is a hole in the
// window; one after its end is not (the next window carries the reading on).
void CountingTest::holesCountWithinTheWindowAlone()
{
    using namespace std::chrono_literals;
    SamplePacer pacer;
    pacer.startWindow(1s);
    pacer.pause();
    std::this_thread::sleep_for(150ms); // a stall in the middle
    pacer.pause();
    QVERIFY(pacer.longestGap() >= 150ms);

    pacer.startWindow(1s);
    pacer.pause();
    pacer.pause();
    QVERIFY(pacer.longestGap() < 50ms);

    pacer.startWindow(1s);
    pacer.pause();
    std::this_thread::sleep_for(150ms); // a stall after the last sample, before the window's end
    QVERIFY(pacer.longestGap() >= 150ms);

    pacer.startWindow(20ms);
    pacer.pause();
    std::this_thread::sleep_for(150ms); // mostly after the window's end
    QVERIFY(pacer.longestGap() < 50ms);
}

// A library whose clock always reads 1000 ms ends each sampled window at its
// first step: the counter still takes a second a window, instead of counting
// empty windows as fast as the thread runs (at real-time priority, a core
// lost).
void CountingTest::clockThatHasRunOutMakesNoSpin()
{
    FakePort fake;
    const PortEntries port = fake.entries();
    WindowQueue windows(1000);
    std::atomic<bool> stop = false;
    Counter counter(port, nullptr, nullptr, nullptr, PortChoice{}, windows);
    counter.start([&stop] { return stop.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    stop = true;
    counter.join();
    int counted = 0;
    while (windows.take())
        ++counted;
    QVERIFY2(counted >= 2 && counted <= 4, qPrintable(QString::number(counted)));
}

void CountingTest::driverCountTrustedOnlyOnceSeenToMove_data()
{
    // Windows sampled beside the driver's count, a second apart: the
    // driver's pulses and the sampled ones; then the verdict after them.
    using Windows = QList<std::pair<int, int>>;
    QTest::addColumn<Windows>("windows");
    QTest::addColumn<int>("verdict");
    const int unproven = int(DriverCountCheck::Verdict::Unproven);
    const int trusted = int(DriverCountCheck::Verdict::Trusted);
    const int dropped = int(DriverCountCheck::Verdict::Dropped);
    QTest::newRow("three windows that agree") << Windows{{7, 7}, {8, 7}, {6, 7}} << trusted;
    QTest::newRow("two are not enough") << Windows{{7, 7}, {7, 7}} << unproven;
    QTest::newRow("calm windows prove nothing") << Windows{{0, 0}, {0, 0}, {0, 0}, {7, 7}} << unproven;
    QTest::newRow("a count that stays still") << Windows{{0, 7}} << dropped;
    QTest::newRow("a count that misses pulses") << Windows{{7, 7}, {7, 7}, {4, 7}} << dropped;
    QTest::newRow("a pulse on each edge, once, is no fault") << Windows{{5, 7}, {7, 7}, {7, 7}, {7, 7}} << trusted;
    QTest::newRow("a trusted count two short is proven afresh") << Windows{{7, 7}, {7, 7}, {7, 7}, {5, 7}} << unproven;
    // A driver that misses one pulse in five (an FTDI's packets that fall
    // between short pulses) is never within one of sampling.
    QTest::newRow("a count two short twice") << Windows{{8, 10}, {10, 10}, {8, 10}} << dropped;
    // Pulses too short for the sampler: more than it saw, which proves
    // nothing either way.
    QTest::newRow("a count above sampling's") << Windows{{120, 40}, {120, 41}, {120, 39}} << unproven;
    QTest::newRow("dropped stays dropped") << Windows{{0, 7}, {7, 7}, {7, 7}, {7, 7}} << dropped;
}

// The driver's count is trusted only after it has agreed with sampling over
// windows that held pulses, is dropped at once when it misses pulses, and,
// once trusted, is checked again one window every few minutes.
void CountingTest::driverCountTrustedOnlyOnceSeenToMove()
{
    using Windows = QList<std::pair<int, int>>;
    QFETCH(Windows, windows);
    QFETCH(int, verdict);
    DriverCountCheck check;
    auto at = DriverCountCheck::Clock::time_point{};
    for (const auto &[driver, sampled] : windows) {
        QVERIFY(check.checksNext(at) == (check.verdict() == DriverCountCheck::Verdict::Unproven));
        check.compare(driver, sampled, at);
        at += std::chrono::seconds(1);
    }
    QCOMPARE(int(check.verdict()), verdict);
    if (check.verdict() != DriverCountCheck::Verdict::Trusted)
        return;
    QVERIFY(!check.checksNext(at + DriverCountCheck::checkEvery - std::chrono::seconds(2)));
    at += DriverCountCheck::checkEvery;
    QVERIFY(check.checksNext(at));
    check.compare(0, 0, at); // a calm: checked again in the next window
    QVERIFY(check.checksNext(at + std::chrono::seconds(1)));
    check.compare(0, 7, at + std::chrono::seconds(1));
    QCOMPARE(check.verdict(), DriverCountCheck::Verdict::Dropped);
}

void CountingTest::driverCountTakesOverWithoutAHole_data()
{
    QTest::addColumn<int>("reads");
    // Where a pulse rises, in reads of the port after the second window's
    // clock has run out: the third window is the first by the driver's count.
    QTest::newRow("at the first read after the window's end") << 1;
    QTest::newRow("at the second") << 2;
    QTest::newRow("at the third") << 3;
    QTest::newRow("at the fourth") << 4;
}

// Sampled windows end at their last sample, the driver's at its read of the
// count: where the driver's count takes over, a pulse that rose between the
// two belongs to one window and no other.
void CountingTest::driverCountTakesOverWithoutAHole()
{
    QFETCH(int, reads);
    FakePort fake;
    SteppedLine line(fake);
    for (int window : {0, 1, 2})
        line.riseInWindow(window, 5, 1);
    line.riseAfterWindow(1, reads, 3);
    const PortEntries port = fake.entries();
    WindowQueue windows(10);
    int asked = 0; // by the counting thread alone
    Counter counter(port, nullptr, &SteppedLine::driverCount, &SteppedLine::counting, PortChoice{}, windows);
    counter.start([&asked] { return ++asked > 3; });
    counter.join();
    int counted = 0;
    QList<CountingMethod> methods;
    while (const std::optional<CountedWindow> window = windows.take()) {
        counted += window->pulses;
        methods.append(window->method);
    }
    QCOMPARE(methods, (QList{CountingMethod::Sampled, CountingMethod::Sampled, CountingMethod::Driver}));
    QCOMPARE(counted, line.rises());
}

void CountingTest::blockedOutputCostsNoWindow_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("a record file whose reader is stopped") << "fifo";
    QTest::newRow("a broker's name whose look-up hangs") << "look-up";
    QTest::newRow("a broker that takes the connection and never answers") << "silent broker";
}

// While an output is held up, counting goes on: afterwards every window is in
// the records with its 7 pulses, and the records have no hole.
void CountingTest::blockedOutputCostsNoWindow()
{
    QFETCH(QString, output);
    StalledFifo fifo;
    SilentBroker silent;
    const bool toFifo = output == QLatin1String("fifo");
    QStringList arguments{"--every", "2"};
    QStringList environment{"PORTSIM_WIND=3.5"};
    if (toFifo) {
        arguments << "--output" << fifo.path();
        fifo.stall();
    } else if (output == QLatin1String("look-up")) {
        arguments << "--mqtt" << QStringLiteral("mqtt://localhost:%1").arg(freeLoopbackPort());
        environment << hungResolver;
    } else {
        arguments << "--mqtt" << QStringLiteral("mqtt://localhost:%1").arg(silent.port());
    }
    WindlogRun run(arguments, environment);
    run.start();
    QTest::qWait(4500);
    fifo.resume();
    QTest::qWait(2500);
    const qint64 ending = run.stop();
    QVERIFY2(ending < 1500, qPrintable(QString::number(ending)));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    const QByteArray text = toFifo ? fifo.readBack() : run.output();
    QVERIFY2(text.startsWith(header + '\n'), text.constData());
    verifySteadyRecords(csvRecords(text), windowsIn(run.trace()), run.errors());
}

void CountingTest::stopsInTimeWhateverHoldsIt_data()
{
    QTest::addColumn<QString>("holdUp");
    QTest::addColumn<bool>("portOpened");
    QTest::newRow("start-up: a record file that won't open") << "FIFO without a reader" << false;
    QTest::newRow("a broker's look-up that hangs") << "look-up" << true;
    QTest::newRow("a write that never returns") << "stopped reader" << true;
}

// SIGTERM while something holds windlog up: exit 0 within 1.5 s, and the
// sensor's lines off when it had them on.
void CountingTest::stopsInTimeWhateverHoldsIt()
{
    QFETCH(QString, holdUp);
    QFETCH(bool, portOpened);
    QTemporaryDir dir;
    const QString lonelyFifo = dir.filePath("no-reader");
    QVERIFY(mkfifo(QFile::encodeName(lonelyFifo).constData(), 0600) == 0);
    StalledFifo fifo;
    QStringList arguments{"--every", "1"};
    QStringList environment{"PORTSIM_WIND=3.5"};
    if (holdUp == QLatin1String("FIFO without a reader")) {
        arguments << "--output" << lonelyFifo;
    } else if (holdUp == QLatin1String("look-up")) {
        arguments << "--mqtt" << QStringLiteral("mqtt://localhost:%1").arg(freeLoopbackPort());
        environment << hungResolver;
    } else {
        arguments << "--output" << fifo.path();
        fifo.stall();
    }
    WindlogRun run(arguments, environment);
    const qint64 ending = run.runFor(2300);
    QVERIFY2(ending < 1500, qPrintable(QString::number(ending)));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    const QStringList lines = run.trace().filter(QRegularExpression("^(OPENCOM|DTR|RTS|TXD|CLOSECOM)"));
    if (!portOpened) {
        QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(lines.first(), "OPENCOM COM2,9600,N,8,1 -> 2");
    QCOMPARE(lines.mid(lines.size() - 4), (QStringList{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
}

// The process stopped for 2 s in the middle of a window: that window was not
// measured, so it is no calm second, and no statistic takes it in. The
// driver's count is stopped once it is trusted, after the windows sampled
// beside it.
void CountingTest::heldUpWindowIsNoCalm_data()
{
    QTest::addColumn<QStringList>("counting");
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("the line sampled") << QStringList{} << 3300;
    QTest::newRow("the driver's count, read late") << QStringList{"PORTSIM_DRIVER_COUNTER=1"} << 6300;
}

void CountingTest::heldUpWindowIsNoCalm()
{
    QFETCH(QStringList, counting);
    QFETCH(int, stopAfter);
    WindlogRun run({"--every", "1"}, QStringList{"PORTSIM_WIND=3.5"} + counting);
    run.start();
    QTest::qWait(stopAfter);
    ::kill(static_cast<pid_t>(run.process.processId()), SIGSTOP);
    QTest::qWait(2000);
    ::kill(static_cast<pid_t>(run.process.processId()), SIGCONT);
    QTest::qWait(4200);
    run.stop();
    const QString errors = run.errors();
    const QList<QStringList> records = csvRecords(run.output());
    const QStringList windows = run.trace().filter(QRegularExpression("^WINDOW "));
    QVERIFY2(records.size() >= 8, run.output().constData());
    QCOMPARE(records.size(), windows.size());
    // Every measured record holds the rises made in its own window (7, or 8
    // in one whose end was read a few ms late), never those of the stop; the
    // stopped window holds nothing. A stop that falls after a window's last
    // sample, or between two windows, is in no window at all.
    int heldUp = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QStringList &record = records[i];
        if (isHeldUpRecord(record)) { // a second that wasn't measured has no speeds at all
            ++heldUp;
            QVERIFY2(record.mid(4, 11).join(QString()).isEmpty(), qPrintable(recordAndErrors(record, errors)));
            QVERIFY2(record.last().contains("held-up"), qPrintable(recordAndErrors(record, errors)));
            continue;
        }
        const int made = windows[i].section(' ', 2, 2).toInt();
        const int counted = record.value(3).toInt();
        const bool exact = isStretchedWindow(windows[i]) ? counted > 0 && counted <= made : qAbs(counted - made) <= 1;
        QVERIFY2(record.value(2) == "1" && exact, qPrintable(windows[i] + '\n' + recordAndErrors(record, errors)));
        QVERIFY2(record.value(4) == QString::number(record.value(3).toInt() * 0.5, 'f', 2),
                 qPrintable(recordAndErrors(record, errors)));
    }
    const QStringList told = errors.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(heldUp > 0, !told.isEmpty());
    for (const QString &line : told)
        QVERIFY2(line.startsWith("windlog: counting was held up"), qPrintable(line));
}

// The counting thread runs under SCHED_FIFO at priority 10 where the process
// may; the main thread, the web server's and the MQTT client's never do. It
// sleeps between samples: a small share of one core.
void CountingTest::countingThreadAloneAtRealtime()
{
    const bool permitted = realtimePermittedHere();
    WindlogRun run({"--every", "1", "--http", "127.0.0.1:0", "--mqtt",
                    QStringLiteral("mqtt://127.0.0.1:%1").arg(freeLoopbackPort())},
                   {"PORTSIM_WIND=3.5"});
    run.start();
    QTest::qWait(1500);
    const QList<ThreadScheduling> early = threadsOf(run.process.processId());
    QTest::qWait(4000);
    const QList<ThreadScheduling> threads = threadsOf(run.process.processId());
    run.stop();

    QVERIFY2(threads.size() >= 4, qPrintable(QString::number(threads.size()))); // main, counting, web, MQTT
    int counting = 0;
    for (const ThreadScheduling &thread : threads) {
        const QString text = QStringLiteral("%1: policy %2, priority %3").arg(thread.name).arg(thread.policy)
                                 .arg(thread.realtimePriority);
        if (thread.name == QLatin1String("counting")) {
            ++counting;
            QVERIFY2(thread.policy == (permitted ? SCHED_FIFO : SCHED_OTHER), qPrintable(text));
            QVERIFY2(thread.realtimePriority == (permitted ? 10 : 0), qPrintable(text));
            const auto before = std::find_if(early.begin(), early.end(),
                                             [](const ThreadScheduling &t) { return t.name == "counting"; });
            QVERIFY(before != early.end());
            // 4 s of counting: a thread that spun would take all 4 s of a core.
            QVERIFY2(thread.cpuSeconds - before->cpuSeconds < 1.0,
                     qPrintable(QString::number(thread.cpuSeconds - before->cpuSeconds)));
        } else {
            QVERIFY2(thread.policy == SCHED_OTHER, qPrintable(text));
        }
    }
    QCOMPARE(counting, 1);
    QCOMPARE(run.rawErrors().contains("windlog: counting runs at normal priority"), !permitted);
}

// A user without the right to real-time priority (no CAP_SYS_NICE, no
// real-time limit): one line says what that costs and how to allow it, and
// counting goes on at normal priority, every window exact. The limit is set
// to 0 for the run, and root also gives up its capabilities.
void CountingTest::withoutTheRightCountingGoesOn()
{
    WindlogRun run({"--every", "2"}, {"PORTSIM_WIND=3.5"});
    QStringList launcher{"--rtprio=0", "--"};
    if (geteuid() == 0)
        launcher << "setpriv" << "--inh-caps=-all" << "--bounding-set=-all" << "--";
    run.process.setProgram(QStringLiteral("prlimit"));
    run.process.setArguments(launcher + QStringList{QStringLiteral(WINDLOG_PROGRAM), "--every", "2"});
    run.start();
    QTest::qWait(5000);
    const QList<ThreadScheduling> threads = threadsOf(run.process.processId());
    run.stop();

    QVERIFY(threads.size() >= 2);
    for (const ThreadScheduling &thread : threads)
        QVERIFY2(thread.policy == SCHED_OTHER, qPrintable(thread.name));
    const QStringList told = run.rawErrors().split('\n', Qt::SkipEmptyParts)
                                 .filter(QRegularExpression("^windlog: (?!calibration: |the system clock isn't synchronized)"));
    QVERIFY2(told.size() == 1 || (told.size() == 2 && toldHeldUp(told[1])), qPrintable(told.join('\n')));
    QCOMPARE(told[0], QStringLiteral(
        "windlog: counting runs at normal priority, as real-time priority was refused (Operation not permitted): "
        "while the machine is busy, pulses a few ms wide can be missed; allow it with a real-time limit of 10 "
        "(LimitRTPRIO= in a service, rtprio in limits.conf) or CAP_SYS_NICE"));
    verifySteadyRecords(csvRecords(run.output()), windowsIn(run.trace()), run.errors());
}

void CountingTest::driverCountIsCheckedFirst_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<int>("perWindow");
    QTest::addColumn<QString>("method");
    // Pulses that sampling counts exactly on a busy machine, as the windows
    // sampled beside the driver's count until it is trusted must.
    QTest::newRow("a count that moves with the line") << "1"
        << QStringList{"PORTSIM_PULSE_RATE_HZ=30", "PORTSIM_PULSE_WIDTH_US=5000"} << 30 << "driver";
    QTest::newRow("a count that stays still (a 16550 without its interrupt)") << "still"
        << QStringList{"PORTSIM_WIND=3.5"} << 7 << "sampled";
}

// Where the port's driver counts the line's changes, windlog samples the
// line beside it until the two agree, then takes the driver's count, windows
// back to back; a count that stays still while pulses come is dropped for
// sampling at once, and said so. Either way every window is exact, and the
// status, the API and the metrics show the method in use.
void CountingTest::driverCountIsCheckedFirst()
{
    QFETCH(QString, driver);
    QFETCH(QStringList, line);
    QFETCH(int, perWindow);
    QFETCH(QString, method);
    const int port = freeLoopbackPort();
    WindlogRun run({"--every", "1", "--http", QStringLiteral("127.0.0.1:%1").arg(port)},
                   QStringList{"PORTSIM_DRIVER_COUNTER=" + driver} + line);
    run.start();
    QTest::qWait(6500);
    const QByteArray now = httpGet(port, "/api/now");
    const QByteArray metrics = httpGet(port, "/metrics");
    run.stop();

    QVERIFY2(now.contains(QStringLiteral("\"counting\": \"%1\"").arg(method).toLatin1()), now.constData());
    QVERIFY2(metrics.contains(QStringLiteral("\nwindlog_counted_by_driver %1\n").arg(method == "driver").toLatin1()),
             metrics.constData());
    const QList<QStringList> records = csvRecords(run.output());
    const QStringList trace = run.trace();
    QVERIFY2(records.size() >= 5, run.output().constData());
    const QString errors = run.errors();
    const QString mismatch = recordsAgainstWindows(records, trace, errors);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    for (const QStringList &record : records)
        QVERIFY2(isHeldUpRecord(record) || qAbs(record[3].toInt() - perWindow) <= 1,
                 qPrintable(recordAndErrors(record, errors)));
    QStringList told = errors.split('\n', Qt::SkipEmptyParts);
    told.removeIf([](const QString &said) { return toldHeldUp(said); });
    QCOMPARE(told.value(0), QStringLiteral("windlog: web page at http://127.0.0.1:%1/").arg(port));
    if (method == "driver") {
        QCOMPARE(told.size(), 1);
    } else {
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[1].startsWith("windlog: the driver's count of the CTS line (simulated) missed pulses that "
                                    "sampling saw (0 of 7 in a window); counting by sampling from now on"),
                 qPrintable(told[1]));
    }
}

QTEST_GUILESS_MAIN(CountingTest)
#include "tst_counting.moc"
