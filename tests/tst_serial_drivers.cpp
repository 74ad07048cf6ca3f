// windlog on the real Port library over a pseudo-terminal, with a preloaded
// stand-in that answers the modem-line requests as each serial driver does
// (fake_serial_driver.cpp): for each driver and pulse train, the way of
// counting that windlog settles on, records that are exact where that way can
// count them, and never a calm while pulses come.
#include "PseudoTerminal.h"
#include "WindlogRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A pulse train on the line, as the stand-in makes it.
struct Pulses
{
    int perSecond = 7;
    int widthMicroseconds = 5000;
};

} // namespace

Q_DECLARE_METATYPE(Pulses)

class SerialDriversTest : public QObject
{
    Q_OBJECT

private slots:
    void eachDriverCountedItsOwnWay_data();
    void eachDriverCountedItsOwnWay();
    void adapterThatCantShowCtsIsRefused();
};

void SerialDriversTest::eachDriverCountedItsOwnWay_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Pulses>("pulses");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("told"); // what windlog says, but for the web page's line

    // Until the driver's count has agreed with sampling, windows are sampled:
    // pulses of a few ms are sampled exactly only where not too many come.
    QTest::newRow("16550, 1 a second of 1 ms") << "16550" << Pulses{1, 1000} << QStringList{} << "driver" << "";
    QTest::newRow("16550, 100 a second of 4 ms") << "16550" << Pulses{100, 4000} << QStringList{} << "driver" << "";
    // A bouncing contact's chatter would be counted by the driver too: the
    // debounced line is sampled.
    QTest::newRow("16550, a bouncing contact debounced")
        << "16550" << Pulses{7, 6000} << QStringList{"FAKE_BOUNCE_US=1000", "PORT_DEBOUNCE_US=1500"} << "sampled" << "";
    QTest::newRow("FTDI at low latency, 100 a second of 4 ms")
        << "ftdi" << Pulses{100, 4000} << QStringList{} << "driver" << "";
    // One change a packet: a driver's count that misses pulses is dropped.
    QTest::newRow("FTDI held at 16 ms, 10 a second of 10 ms")
        << "ftdi" << Pulses{10, 10000} << QStringList{"FAKE_FTDI_LATENCY_MS=16"} << "sampled"
        << "windlog: the driver's count of the CTS line (ftdi_sio) missed pulses that sampling saw";
    QTest::newRow("CP210x, 60 a second of 2 ms") << "cp210x" << Pulses{60, 2000} << QStringList{} << "sampled" << "";
    QTest::newRow("PL2303, 100 a second of 4 ms") << "pl2303" << Pulses{100, 4000} << QStringList{} << "driver" << "";
    QTest::newRow("CH341, 7 a second of 10 ms") << "ch341" << Pulses{7, 10000} << QStringList{} << "driver" << "";
}

void SerialDriversTest::eachDriverCountedItsOwnWay()
{
    QFETCH(QString, driver);
    QFETCH(Pulses, pulses);
    QFETCH(QStringList, environment);
    QFETCH(QString, method);
    QFETCH(QString, told);
    PseudoTerminal terminal;
    const int port = freeLoopbackPort();
    WindlogRun run({"--port", "COM1", "--every", "1", "--http", QStringLiteral("127.0.0.1:%1").arg(port)},
                   QStringList{"LD_PRELOAD=" FAKE_SERIAL_DRIVER, "FAKE_DRIVER=" + driver,
                               "PORT_COM1=" + QString::fromStdString(terminal.path()),
                               QStringLiteral("FAKE_PULSE_RATE_HZ=%1").arg(pulses.perSecond),
                               QStringLiteral("FAKE_PULSE_WIDTH_US=%1").arg(pulses.widthMicroseconds)}
                       + environment,
                   QStringLiteral(SERIAL_PORT_DIR));
    run.start();
    // The method in use, as the API says it every quarter of a second, and
    // when the driver's count was first taken.
    QString counting;
    QDateTime byDriverSince;
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 8000) {
        QTest::qWait(250);
        counting = QJsonDocument::fromJson(httpGet(port, "/api/now")).object().value("counting").toString();
        if (counting == "driver" && !byDriverSince.isValid())
            byDriverSince = QDateTime::currentDateTimeUtc();
    }
    run.stop();
    QCOMPARE(run.process.exitCode(), 0);

    const QString errors = run.errors();
    QVERIFY2(counting == method, qPrintable(QStringLiteral("counting %1\n").arg(counting) + run.output() + errors));
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY2(records.size() >= 6, run.output().constData());
    // Windows back to back of a steady train: by the driver's count, each
    // holds its rate, give or take the pulse on its edge. A sampled window
    // may miss a pulse where the machine wakes the sampler late (see
    // bench/RESULTS.md), as the windows sampled beside the driver's count
    // before it is trusted may. None is a calm.
    int exact = 0;
    for (const QStringList &record : records) {
        if (isHeldUpRecord(record) && toldHeldUp(errors))
            continue;
        const int pulsesCounted = record.value(3).toInt();
        const QDateTime end = QDateTime::fromString(record.value(0), Qt::ISODate);
        const bool byDriver = byDriverSince.isValid() && end >= byDriverSince.addSecs(2);
        const int missable = byDriver ? 1 : 1 + pulses.perSecond / 10;
        QVERIFY2(record.value(1) == "ok" && record.value(2) == "1", qPrintable(recordAndErrors(record, errors)));
        QVERIFY2(pulsesCounted >= pulses.perSecond - missable && pulsesCounted <= pulses.perSecond + 1,
                 qPrintable(recordAndErrors(record, errors)));
        exact += qAbs(pulsesCounted - pulses.perSecond) <= 1;
    }
    QVERIFY2(exact >= 5, qPrintable(run.output() + errors));
    QStringList said = errors.split('\n', Qt::SkipEmptyParts);
    said.removeIf([](const QString &line) { return toldHeldUp(line) || line.startsWith("windlog: web page at"); });
    if (told.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(errors));
    } else {
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].startsWith(told), qPrintable(said[0]));
    }
}

// An adapter that reports CTS as always set would read as a calm for ever:
// windlog says why at the start, records nothing and ends with status 1.
void SerialDriversTest::adapterThatCantShowCtsIsRefused()
{
    PseudoTerminal terminal;
    WindlogRun run({"--port", "COM1", "--every", "1"},
                   {"LD_PRELOAD=" FAKE_SERIAL_DRIVER, "FAKE_DRIVER=cdc_acm",
                    "PORT_COM1=" + QString::fromStdString(terminal.path())},
                   QStringLiteral(SERIAL_PORT_DIR));
    run.start();
    QVERIFY(run.process.waitForFinished(10'000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 1);
    QCOMPARE(run.errors(),
             QStringLiteral("windlog: COM1: this adapter (cdc_acm) can't show the CTS line, which it reports as always "
                            "set, so no pulse can be seen; use a 16550 port or an adapter with an FTDI, PL2303, "
                            "CH340/CH341 or CP210x chip\n"));
    QCOMPARE(csvRecords(run.output()), QList<QStringList>());
}

QTEST_GUILESS_MAIN(SerialDriversTest)
#include "tst_serial_drivers.moc"
