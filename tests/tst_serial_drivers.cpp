// windlog on the real Port library over a pseudo-terminal, with a preloaded
// stand-in that answers the modem-line requests as each serial driver does
// (fake_serial_driver.cpp): for each driver and pulse train, the way of
// counting that windlog settles on, records that are exact where that way can
// count them, and never a calm while pulses come.
#include "PseudoTerminal.h"
#include "WindlogRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A pulse train on the line, as the stand-in makes it.
struct Pulses
{
    int perSecond = 7;
    int widthMicroseconds = 5000;
};

const QString cantShowCts = QStringLiteral(
    "COM1: this adapter (cdc_acm) can't show the CTS line, which it reports as always set, so no pulse can be seen; "
    "use a 16550 port or an adapter with an FTDI, PL2303, CH340/CH341 or CP210x chip");

} // namespace

Q_DECLARE_METATYPE(Pulses)

class SerialDriversTest : public QObject
{
    Q_OBJECT

private slots:
    void eachDriverCountedItsOwnWay_data();
    void eachDriverCountedItsOwnWay();
    void deviceGivenByItsPath();
    void adapterThatCantShowCtsIsRefused_data();
    void adapterThatCantShowCtsIsRefused();
    void adapterThatCantShowCtsLaterIsNoPort();
    void checkPortCountsWhatCameBack_data();
    void checkPortCountsWhatCameBack();
    void checkPortStoppedLeavesTheLinesOff_data();
    void checkPortStoppedLeavesTheLinesOff();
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
    // debounced line is sampled, and a pulse counts once the line has held
    // it for the hold time between two samples.
    QTest::newRow("16550, a bouncing contact debounced")
        << "16550" << Pulses{7, 20000} << QStringList{"FAKE_BOUNCE_US=1000", "PORT_DEBOUNCE_US=1500"} << "sampled" << "";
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

// A new station's first record: --port names the adapter by its device, here
// a link as /dev/serial/by-id/ has them, to a pseudo-terminal answering as an
// FTDI adapter; a device that isn't there is told by its own name.
void SerialDriversTest::deviceGivenByItsPath()
{
    PseudoTerminal terminal;
    QTemporaryDir dir;
    const QString byId = dir.filePath("usb-FTDI_FT232R_USB_UART_A10KZ3-if00-port0");
    QVERIFY(QFile::link(QString::fromStdString(terminal.path()), byId));
    WindlogRun run({"--port", byId, "--every", "1"},
                   {"LD_PRELOAD=" FAKE_SERIAL_DRIVER, "FAKE_DRIVER=ftdi", "PORT_COM1=", "PORT_COM2=",
                    "FAKE_PULSE_RATE_HZ=10", "FAKE_PULSE_WIDTH_US=10000"},
                   QStringLiteral(SERIAL_PORT_DIR));
    run.runFor(4500);
    QCOMPARE(run.process.exitCode(), 0);
    const QString errors = run.errors();
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY2(records.size() >= 3, qPrintable(run.output() + errors));
    for (const QStringList &record : records) {
        if (isHeldUpRecord(record) && toldHeldUp(errors))
            continue;
        QVERIFY2(record.value(1) == "ok" && qAbs(record.value(3).toInt() - 10) <= 2, qPrintable(recordAndErrors(record, errors)));
    }
    QStringList said = errors.split('\n', Qt::SkipEmptyParts);
    said.removeIf([](const QString &line) { return toldHeldUp(line); });
    QVERIFY2(said.isEmpty(), qPrintable(errors));

    const QString missing = dir.filePath("usb-unplugged-if00-port0");
    WindlogRun unplugged({"--port", missing, "--every", "1"}, {"PORT_COM1=", "PORT_COM2="}, QStringLiteral(SERIAL_PORT_DIR));
    unplugged.runFor(1500);
    QCOMPARE(unplugged.process.exitCode(), 0);
    QCOMPARE(unplugged.errors().split('\n', Qt::SkipEmptyParts),
             (QStringList{"Port: COM1 (" + missing + "): No such file or directory",
                          "windlog: " + missing + " can't be opened; trying again every 10 s"}));
    QVERIFY(!csvRecords(unplugged.output()).isEmpty());
    QCOMPARE(recordsOfStatus(csvRecords(unplugged.output()), "no-port"), csvRecords(unplugged.output()));
}

// An adapter that reports CTS as always set would read as a calm for ever:
// windlog says why at the start, records nothing and ends with status 1.
void SerialDriversTest::adapterThatCantShowCtsIsRefused_data()
{
    QTest::addColumn<QStringList>("sysfs");
    QTest::newRow("named as the kernel names it") << QStringList{};
    // A container's --device /dev/ttyACM0:/dev/ttyUSB0: its number tells.
    QTest::newRow("named otherwise") << QStringList{"FAKE_DRIVER_NAME_UNKNOWN=1"};
}

void SerialDriversTest::adapterThatCantShowCtsIsRefused()
{
    QFETCH(QStringList, sysfs);
    PseudoTerminal terminal;
    WindlogRun run({"--port", "COM1", "--every", "1"},
                   QStringList{"LD_PRELOAD=" FAKE_SERIAL_DRIVER, "FAKE_DRIVER=cdc_acm",
                               "PORT_COM1=" + QString::fromStdString(terminal.path())}
                       + sysfs,
                   QStringLiteral(SERIAL_PORT_DIR));
    run.start();
    QVERIFY(run.process.waitForFinished(10'000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 1);
    QCOMPARE(run.errors(), QStringLiteral("windlog: ") + cantShowCts + '\n');
    QCOMPARE(csvRecords(run.output()), QList<QStringList>());
}

// Plugged in once windlog runs, such an adapter is closed again and tried
// like a missing port: no-port records, never a calm, and the reason told.
void SerialDriversTest::adapterThatCantShowCtsLaterIsNoPort()
{
    PseudoTerminal terminal;
    QTemporaryDir dir;
    const QString plug = dir.filePath("ttyACM0");
    WindlogRun run({"--port", "COM1", "--every", "1"},
                   {"LD_PRELOAD=" FAKE_SERIAL_DRIVER, "FAKE_DRIVER=cdc_acm", "PORT_COM1=" + plug},
                   QStringLiteral(SERIAL_PORT_DIR));
    run.start();
    QTest::qWait(2000);
    QVERIFY(QFile::link(QString::fromStdString(terminal.path()), plug));
    QTest::qWait(11'000); // the next try, 10 s after the first
    run.stop();
    QCOMPARE(run.process.exitCode(), 0);
    const QStringList said = run.errors().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(said.size(), 3);
    QCOMPARE(said[1], QStringLiteral("windlog: COM1 can't be opened; trying again every 10 s"));
    QCOMPARE(said[2], QStringLiteral("windlog: ") + cantShowCts + "; trying again every 10 s");
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY(records.size() >= 10);
    QCOMPARE(recordsOfStatus(records, "no-port"), records);
}

void SerialDriversTest::checkPortCountsWhatCameBack_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("a driver's count that agrees")
        << QStringList{"PORTSIM_LOOPBACK=1", "PORTSIM_DRIVER_COUNTER=1"} << 0
        << "windlog will count by the driver's count of the line's changes, once it has agreed with sampling.";
    QTest::newRow("a driver's count that stays still")
        << QStringList{"PORTSIM_LOOPBACK=1", "PORTSIM_DRIVER_COUNTER=still"} << 0
        << "windlog will count by sampling: the driver's count did not agree with what was sent.";
    QTest::newRow("no count") << QStringList{"PORTSIM_LOOPBACK=1"} << 0 << "windlog will count by sampling.";
    QTest::newRow("no plug, and no wind") << QStringList{"PORTSIM_DRIVER_COUNTER=1", "PORTSIM_WIND=0"} << 1
        << "Nothing came back on CTS: is the plug joining RTS to CTS in place?";
}

// windlog check-port on the simulated line with a plug that joins RTS to
// CTS: a table of the trains sent, each counted by sampling and by the
// driver where it counts, and the way windlog will count there; RTS off
// again at the end, with the port closed.
void SerialDriversTest::checkPortCountsWhatCameBack()
{
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    WindlogRun run({"check-port", "COM2"}, environment);
    run.start();
    QVERIFY(run.process.waitForFinished(60'000));
    QCOMPARE(run.process.exitCode(), status);
    const QStringList lines = QString::fromLocal8Bit(run.output()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 12, qPrintable(lines.join('\n')));
    QVERIFY2(lines[0].startsWith("COM2 (simulated): the driver offers"), qPrintable(lines[0]));
    QCOMPARE(lines.last(), verdict);
    const bool plugged = environment.contains("PORTSIM_LOOPBACK=1");
    const bool driverMoves = environment.contains("PORTSIM_DRIVER_COUNTER=1");
    const bool driverAnswers = driverMoves || environment.contains("PORTSIM_DRIVER_COUNTER=still");
    static const QRegularExpression row(QStringLiteral("^ +(\\d+) +(\\d+) ms +(\\d+) +(\\d+) +(\\d+|-)$"));
    int rows = 0;
    for (const QString &line : lines.mid(2, lines.size() - 3)) {
        const QRegularExpressionMatch match = row.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        ++rows;
        const int sent = match.captured(3).toInt();
        QCOMPARE(sent, match.captured(1).toInt()); // each pulse sent, however late the sender woke
        // Sampling misses a pulse where the machine wakes it too late: a
        // 1 ms pulse, now and then, on a machine busy with other tests.
        const int sampled = match.captured(4).toInt();
        QVERIFY2(plugged ? sampled <= sent && sampled >= sent - 1 - sent / 10 : sampled == 0, qPrintable(line));
        const QString driver = !driverAnswers ? "-" : QString::number(plugged && driverMoves ? sent : 0);
        QCOMPARE(match.captured(5), driver);
    }
    QCOMPARE(rows, 13); // 10 to 120 a second, of 1 to 10 ms where that is less than half the period
    const QStringList outputs = run.trace().filter(QRegularExpression("^(DTR|RTS|TXD|CLOSECOM)"));
    QCOMPARE(outputs.mid(outputs.size() - 4), (QStringList{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
}

void SerialDriversTest::checkPortStoppedLeavesTheLinesOff_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C on a device named") << "/dev/ttyUSB0" << SIGINT;
    QTest::newRow("SIGTERM on COM2") << "COM2" << SIGTERM;
}

// A signal in the middle of a train: RTS stops toggling, the lines go off
// and the port is closed, as the recorder leaves it; the exit status is the
// signal's, as a shell expects.
void SerialDriversTest::checkPortStoppedLeavesTheLinesOff()
{
    QFETCH(QString, port);
    QFETCH(int, signal);
    WindlogRun run({"check-port", port}, {"PORTSIM_LOOPBACK=1"});
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.trace().filter(QRegularExpression("^RTS 1")).size() >= 3, 10'000);
    ::kill(static_cast<pid_t>(run.process.processId()), signal);
    QVERIFY(run.process.waitForFinished(3000));
    QCOMPARE(run.process.exitCode(), 128 + signal);
    QVERIFY2(run.output().startsWith(port.toLatin1() + " (simulated): the driver offers"), run.output().constData());
    QCOMPARE(run.errors(), QStringLiteral("windlog check-port: stopped; %1's lines are off\n").arg(port));
    const QStringList outputs = run.trace().filter(QRegularExpression("^(DTR|RTS|TXD|CLOSECOM)"));
    QCOMPARE(outputs.mid(outputs.size() - 4), (QStringList{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
    QCOMPARE(run.trace().filter(QRegularExpression("^OPENCOM")),
             QStringList{QStringLiteral("OPENCOM COM%1,9600,N,8,1 -> %1").arg(port == "COM2" ? 2 : 1)});
}

QTEST_GUILESS_MAIN(SerialDriversTest)
#include "tst_serial_drivers.moc"
