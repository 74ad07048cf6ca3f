/*
 * Checks which calls the port handling makes, and in what order, against a fake port instead of
 * real hardware. Each test gives the fake the results of opening COM1 or COM2, runs one function
 * on its entries and compares the recorded list of calls as a whole. Messages and the marking of
 * COM1 land in the same list, so their place among the port calls is checked too.
 */
#include "FakePort.h"
#include "PortHandling.h"

#include <QTest>

class PortHandlingTest : public QObject
{
    Q_OBJECT

private slots:
    void openAtStart_data();
    void openAtStart();
    void switchPort_data();
    void switchPort();
    void shutDown();
};

namespace {

const QString com1 = QStringLiteral("COM1,9600,N,8,1");
const QString com2 = QStringLiteral("COM2,9600,N,8,1");
// Expected after every attempt to open, failed ones included, and in this order.
const QStringList sensorLinesOn = {"TXD 0", "RTS 0", "DTR 1"};

} // namespace

void PortHandlingTest::openAtStart_data()
{
    QTest::addColumn<int>("com2Result");
    QTest::addColumn<int>("com1Result");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("COM2 opens") << 1 << 1 << QStringList{"OPENCOM " + com2} + sensorLinesOn;
    // Only 0 means failure; -1 counts as open, so COM1 isn't tried.
    QTest::newRow("COM2 opens with another non-zero result")
        << -1 << 0 << QStringList{"OPENCOM " + com2} + sensorLinesOn;
    QTest::newRow("COM2 fails, COM1 opens")
        << 0 << 1 << QStringList{"OPENCOM " + com2, "OPENCOM " + com1, "MARK COM1"} + sensorLinesOn;
    // COM1 is marked before the message, though it failed to open as well.
    QTest::newRow("neither opens")
        << 0 << 0
        << QStringList{"OPENCOM " + com2, "OPENCOM " + com1, "MARK COM1", "MESSAGE COM NENALEZEN"}
               + sensorLinesOn;
}

void PortHandlingTest::openAtStart()
{
    QFETCH(int, com2Result);
    QFETCH(int, com1Result);
    QFETCH(QStringList, calls);

    FakePort fake;
    fake.openResults = {{com2, int16_t(com2Result)}, {com1, int16_t(com1Result)}};
    OpenAtStart(fake.entries(), FakePort::showMessage, [&fake] { fake.calls << "MARK COM1"; });
    QCOMPARE(fake.calls, calls);
}

void PortHandlingTest::switchPort_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("to COM1") << 1 << 1 << QStringList{"OPENCOM " + com1} + sensorLinesOn;
    QTest::newRow("to COM2") << 2 << 3 << QStringList{"OPENCOM " + com2} + sensorLinesOn;
    QTest::newRow("COM1 taken")
        << 1 << 0 << QStringList{"OPENCOM " + com1, "MESSAGE COM1 OBSAZEN"} + sensorLinesOn;
    QTest::newRow("COM2 taken")
        << 2 << 0 << QStringList{"OPENCOM " + com2, "MESSAGE COM2 OBSAZEN"} + sensorLinesOn;
}

void PortHandlingTest::switchPort()
{
    QFETCH(int, portNumber);
    QFETCH(int, result);
    QFETCH(QStringList, calls);

    FakePort fake;
    // Only the port asked for gets a result, as switching has no second port to fall back on.
    fake.openResults = {{portNumber == 1 ? com1 : com2, int16_t(result)}};
    SwitchPort(fake.entries(), FakePort::showMessage, portNumber);
    QCOMPARE(fake.calls, calls);
}

// The same calls whether or not a port is open: the library holds that state.
void PortHandlingTest::shutDown()
{
    FakePort fake;
    ShutDown(fake.entries());
    // The lines are set to 0 before the port closes, in the reverse order of sensorLinesOn.
    QCOMPARE(fake.calls, QStringList({"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
}

QTEST_GUILESS_MAIN(PortHandlingTest)
#include "tst_porthandling.moc"
