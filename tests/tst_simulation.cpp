// The simulated anemometer: the same entries as the real library, no device.
#include "Port.h"
#include "Wind.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <sys/resource.h>

// Checks the simulated port functions and the wind model behind them through the calls that a
// program makes. Settings reach the simulation through PORTSIM_ environment variables, so a test
// sets them before it opens a port. Qt Test runs init before and cleanup after every data row, so
// no open port or variable is carried over. The port tests watch CTS through lineGoesHigh, while
// the last two tests ask Wind directly and need no port.
class SimulationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensConfiguredPorts_data();
    void opensConfiguredPorts();
    void lineNeedsOpenPortAndDtr();
    void unpluggedAdapterReadsLow();
    void clockCountsFromRestart();
    void realtimeRaisesAndRestores();
    void gustyWindStaysLifelike();
    void pulsesFollowTheSpeed();
};

namespace {

// Whether the line goes high at least once within a stretch of time.
bool lineGoesHigh(int milliseconds)
{
    // Polls without a pause, so that no short pulse is slept through. With the line that init
    // sets, 30 ms spans three whole periods, so false means that the line stayed low, not that a
    // high was missed.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (CTS() == 1)
            return true;
    }
    return false;
}

void openWithSensorPowered(const char *settings)
{
    QVERIFY(OPENCOM(settings) != 0);
    TXD(0);
    RTS(0);
    DTR(1);
}

} // namespace

void SimulationTest::init()
{
    // A line that is high for 5 ms in every 10 ms.
    qputenv("PORTSIM_WIND", "50");
}

void SimulationTest::cleanup()
{
    // Qt Test calls cleanup after a failed test too, so the port is closed even when a check
    // returned early.
    CLOSECOM();
    for (const char *name : {"PORTSIM_COM1", "PORTSIM_COM2", "PORTSIM_WIND", "PORTSIM_UNPLUG_AFTER_MS"})
        qunsetenv(name);
}

void SimulationTest::opensConfiguredPorts_data()
{
    QTest::addColumn<QByteArray>("com1State");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("opens");

    QTest::newRow("free by default") << QByteArray() << QByteArray("COM1,9600,N,8,1") << true;
    QTest::newRow("free") << QByteArray("free") << QByteArray("COM1,9600,N,8,1") << true;
    QTest::newRow("taken") << QByteArray("taken") << QByteArray("COM1,9600,N,8,1") << false;
    QTest::newRow("missing") << QByteArray("missing") << QByteArray("COM1,9600,N,8,1") << false;
    QTest::newRow("COM2 is not COM1") << QByteArray("taken") << QByteArray("COM2,9600,N,8,1") << true;
    QTest::newRow("no COM3") << QByteArray() << QByteArray("COM3,9600,N,8,1") << false;
    QTest::newRow("settings not understood") << QByteArray() << QByteArray("/dev/ttyS0") << false;
}

void SimulationTest::opensConfiguredPorts()
{
    QFETCH(QByteArray, com1State);
    QFETCH(QByteArray, settings);
    QFETCH(bool, opens);

    // A null value leaves the variable unset, which is how the "free by default" row differs from
    // "free".
    if (!com1State.isNull())
        qputenv("PORTSIM_COM1", com1State);
    QCOMPARE(OPENCOM(settings.constData()) != 0, opens);
    TXD(0);
    RTS(0);
    DTR(1);
    // A failed opening leaves no port open, not even the one open before.
    QCOMPARE(lineGoesHigh(30), opens);
}

void SimulationTest::lineNeedsOpenPortAndDtr()
{
    QVERIFY(OPENCOM("COM2,9600,N,8,1") != 0);
    QVERIFY2(!lineGoesHigh(30), "the sensor is not powered before DTR is on");
    DTR(1);
    QVERIFY(lineGoesHigh(30));
    DTR(0);
    QVERIFY(!lineGoesHigh(30));
    // DTR goes back on before the port is closed, so that only the closing can explain the low
    // line that follows.
    DTR(1);
    CLOSECOM();
    QVERIFY(!lineGoesHigh(30));
}

void SimulationTest::unpluggedAdapterReadsLow()
{
    qputenv("PORTSIM_UNPLUG_AFTER_MS", "100");
    QElapsedTimer sinceOpening;
    sinceOpening.start();
    openWithSensorPowered("COM1,9600,N,8,1");
    QVERIFY(lineGoesHigh(50));
    // Sleeps for what is left of the 100 ms, for example 95 after 5. msleep takes an unsigned
    // number: without the max, a negative rest would turn into a very long sleep.
    QThread::msleep(std::max<qint64>(0, 100 - sinceOpening.elapsed()));
    QVERIFY(!lineGoesHigh(50));
    // Opening it again is plugging it back in.
    openWithSensorPowered("COM1,9600,N,8,1");
    QVERIFY(lineGoesHigh(50));
}

void SimulationTest::clockCountsFromRestart()
{
    // A clock still counting from before TIMEINIT would read 20 or more and miss the limit of 10.
    QThread::msleep(20);
    TIMEINIT();
    QVERIFY(TIMEREAD() < 10);
    QThread::msleep(50);
    const int32_t later = TIMEREAD();
    QVERIFY2(later >= 50 && later < 500, qPrintable(QString::number(later)));
}

void SimulationTest::realtimeRaisesAndRestores()
{
    // -1 is also a valid priority, so errno, cleared first, is what tells an error from a result.
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, 0);
    QCOMPARE(errno, 0);
    REALTIME(-1);
    const int raised = getpriority(PRIO_PROCESS, 0);
    REALTIME(0);
    QCOMPARE(getpriority(PRIO_PROCESS, 0), before);
    // A lower number is a higher priority. An ordinary user may not be allowed to raise it, so an
    // unchanged value passes; root has to reach -20, the highest there is.
    QVERIFY(raised <= before);
    if (geteuid() == 0 && before > -20)
        QCOMPARE(raised, -20);
}

void SimulationTest::gustyWindStaysLifelike()
{
    const Wind wind = Wind::gusty(42);
    double lowest = 1e9, highest = -1e9, sum = 0;
    const int steps = 6000; // ten minutes in tenths of a second
    for (int step = 0; step < steps; ++step) {
        const double speed = wind.speedAt(step * 0.1);
        lowest = std::min(lowest, speed);
        highest = std::max(highest, speed);
        sum += speed;
    }
    QVERIFY2(lowest > 0, "the wind never turns round");
    QVERIFY(sum / steps > 2 && sum / steps < 7);
    QVERIFY2(highest - lowest > 2, "gusts");
    // The seed alone decides the wind: a second object made from 42 gives the same speed, and 43
    // gives another.
    QCOMPARE(Wind::gusty(42).speedAt(123.4), wind.speedAt(123.4));
    QVERIFY(Wind::gusty(43).speedAt(123.4) != wind.speedAt(123.4));
}

// The pulse count over a stretch is the integral of the pulse rate.
void SimulationTest::pulsesFollowTheSpeed()
{
    const Wind wind = Wind::gusty(7);
    const double step = 0.001;
    double integral = 0;
    // Adds up 60 s in steps of 1 ms, with the speed taken at the middle of each step, which is
    // much closer to the true integral than its edge would be.
    for (double t = 0; t < 60; t += step)
        integral += Wind::pulsesPerMetre * wind.speedAt(t + step / 2) * step;
    QVERIFY2(qAbs(wind.pulsesBy(60) - integral) < 0.01,
             qPrintable(QStringLiteral("%1 against %2").arg(wind.pulsesBy(60)).arg(integral)));
    // One second at 3.5 m/s with two pulses a metre makes 7.
    QCOMPARE(Wind::steady(3.5).pulsesBy(1.0), 7.0);
}

QTEST_GUILESS_MAIN(SimulationTest)
#include "tst_simulation.moc"
