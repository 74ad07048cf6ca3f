// The main window on the simulated anemometer (offscreen).
#include "MeterForm.h"
#include "Module1.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>


// Qt Test runs init() and cleanup() around each data row, so every row sets up and tears down the
// window anew. Most tests drive that window in this process; endsMidCycle() starts a separate
// program instead, because there the program itself has to end.
class MeterFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void createsControls_data();
    void createsControls();
    void createsWindowAndTimer();
    void loadOpensPort_data();
    void loadOpensPort();
    void tickFillsLabels_data();
    void tickFillsLabels();
    void optionClickSwitchesPort_data();
    void optionClickSwitchesPort();
    void portMessageHoldsCycle_data();
    void portMessageHoldsCycle();
    void endsMidCycle_data();
    void endsMidCycle();

private:
    WindowFixture m_window;
};

namespace {

// The line settings expected after an attempt to open a port, whether it worked or not. The order
// matters, as the trace is compared as a list.
QStringList sensorLinesOn()
{
    return {"TXD 0", "RTS 0", "DTR 1"};
}

} // namespace

void MeterFormTest::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, which would otherwise fail one by
    // one for want of a trace to read.
    QVERIFY2(!qEnvironmentVariableIsEmpty("PORTSIM_TRACE"), "run through CTest");
}

void MeterFormTest::init()
{
    m_window.setUp();
}

void MeterFormTest::cleanup()
{
    m_window.tearDown();
}

void MeterFormTest::createsControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("fontFamily");
    QTest::addColumn<qreal>("pointSize");

    // The labels start with the bare units. tickFillsLabels() relies on that to tell "no reading
    // yet" from a reading of 0, which has a number in front.
    QTest::newRow("Label1") << "Label1" << "m/s" << QRect(48, 24, 289, 49) << "Arial" << 27.75;
    QTest::newRow("Label2") << "Label2" << "km/hod" << QRect(48, 96, 289, 49) << "Arial" << 27.75;
    QTest::newRow("Command1") << "Command1" << "Konec měření" << QRect(128, 176, 121, 33) << "Arial" << 9.0;
    QTest::newRow("Option1") << "Option1" << "COM1" << QRect(24, 192, 73, 17) << "MS Sans Serif" << 8.25;
    QTest::newRow("Option2") << "Option2" << "COM2" << QRect(312, 192, 73, 17) << "MS Sans Serif" << 8.25;
}

void MeterFormTest::createsControls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(QString, fontFamily);
    QFETCH(qreal, pointSize);

    auto *widget = m_window.form().findChild<QWidget *>(name);
    QVERIFY(widget);
    // Read through the property system, since labels and buttons share no base class with a text()
    // of its own but both have a "text" property.
    const QString text = widget->property("text").toString();
    QCOMPARE(text, caption);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().family(), fontFamily);
    QCOMPARE(widget->font().pointSizeF(), pointSize);
    QVERIFY(widget->font().bold());
    // The Czech texts must be drawable with the fonts that stand in.
    QVERIFY(QFontMetrics(widget->font()).inFont(QChar(u'ř')));
}

void MeterFormTest::createsWindowAndTimer()
{
    QCOMPARE(m_window.form().windowTitle(), QStringLiteral("Dravmo PALVINOR"));
    QCOMPARE(m_window.form().size(), QSize(389, 231));
    // Equal limits mean that the user can't resize the window, which suits controls at fixed
    // positions.
    QCOMPARE(m_window.form().minimumSize(), m_window.form().maximumSize());
    QCOMPARE(m_window.form().palette().color(QPalette::Window), QColor(224, 224, 224));
    QVERIFY(!m_window.control<QRadioButton>("Option1")->isChecked());
    QVERIFY(m_window.control<QRadioButton>("Option2")->isChecked());

    auto *timer = m_window.control<QTimer>("Timer1");
    QVERIFY(timer->isActive());
    // The times in the tests below are worked out from this interval: ticks at 1500 and 3000 ms
    // after Load. Change them together.
    QCOMPARE(timer->interval(), 1500);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);

    // Keyboard order: Option1, Option2, Command1; the labels take no focus.
    QCOMPARE(m_window.control<QLabel>("Label1")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_window.control<QLabel>("Label2")->focusPolicy(), Qt::NoFocus);
    QList<QWidget *> order;
    // The focus chain is a ring that also holds widgets the Tab key skips. The walk starts at
    // Option1, passes over those and stops once three are found.
    for (QWidget *w = m_window.control<QWidget>("Option1"); order.size() < 3; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    }
    QCOMPARE(order, (QList<QWidget *>{m_window.control<QWidget>("Option1"), m_window.control<QWidget>("Option2"),
                                      m_window.control<QWidget>("Command1")}));
}

void MeterFormTest::loadOpensPort_data()
{
    QTest::addColumn<QByteArray>("com2");
    QTest::addColumn<QByteArray>("com1");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");

    // COM2 is tried first and COM1 only when that fails. The lines are set once, after the last
    // attempt.
    QTest::newRow("COM2 opens") << QByteArray("free") << QByteArray("free") << "Option2" << QStringList()
                                << QStringList{"OPENCOM COM2,9600,N,8,1 -> 2"} + sensorLinesOn();
    QTest::newRow("COM2 taken, COM1 opens")
        << QByteArray("taken") << QByteArray("free") << "Option1" << QStringList()
        << QStringList{"OPENCOM COM2,9600,N,8,1 -> 0", "OPENCOM COM1,9600,N,8,1 -> 1"} + sensorLinesOn();
    // With both ports failing there is a single message, not one for each port; COM1, the last one
    // tried, stays chosen and the lines are set all the same.
    QTest::newRow("neither") << QByteArray("missing") << QByteArray("taken") << "Option1"
                             << QStringList{"COM NENALEZEN"}
                             << QStringList{"OPENCOM COM2,9600,N,8,1 -> 0", "OPENCOM COM1,9600,N,8,1 -> 0"}
                                    + sensorLinesOn();
}

void MeterFormTest::loadOpensPort()
{
    QFETCH(QByteArray, com2);
    QFETCH(QByteArray, com1);
    QFETCH(QString, chosen);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);

    qputenv("PORTSIM_COM2", com2);
    qputenv("PORTSIM_COM1", com1);
    // Has to exist before load(), because the message comes up inside that call.
    MessageBoxWatcher boxes;
    m_window.form().load();

    QCOMPARE(m_window.trace().lines(), calls);
    QCOMPARE(boxes.texts(), messages);
    for (const auto &box : boxes.shown) {
        QCOMPARE(box.title, QStringLiteral("Dravmo PALVINOR"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QMessageBox::Ok);
    }
    // The choice shows when the window does.
    m_window.form().show();
    QVERIFY(m_window.form().findChild<QRadioButton *>(chosen)->isChecked());
}

void MeterFormTest::tickFillsLabels_data()
{
    QTest::addColumn<QByteArray>("wind");
    QTest::addColumn<QString>("metresPerSecond");
    QTest::addColumn<QString>("kilometresPerHour");

    QTest::newRow("3.5 m/s") << QByteArray("3.5") << " 3.5 m/s" << " 12.6 km/hod";
    QTest::newRow("calm") << QByteArray("0") << " 0 m/s" << " 0 km/hod";
}

void MeterFormTest::tickFillsLabels()
{
    QFETCH(QByteArray, wind);
    QFETCH(QString, metresPerSecond);
    QFETCH(QString, kilometresPerHour);

    qputenv("PORTSIM_WIND", wind);
    m_window.loadAndShow();
    // Started just after Load returns, so it may read a little less than the time since the form's
    // timer began; the lower limit of 2400 instead of 2500 leaves room for that.
    QElapsedTimer sinceLoad;
    sinceLoad.start();
    // Nothing before the first tick.
    QTest::qWait(1200);
    QCOMPARE(m_window.control<QLabel>("Label1")->text(), QStringLiteral("m/s"));
    QCOMPARE(m_window.control<QLabel>("Label2")->text(), QStringLiteral("km/hod"));

    // The limit below 3000 ms in the last check also proves that the reading comes from the first
    // cycle, as the second one only starts then.
    QTRY_COMPARE_WITH_TIMEOUT(m_window.control<QLabel>("Label1")->text(), metresPerSecond, 3000);
    // Compared without waiting: both labels must be filled before control returns to the event
    // loop.
    QCOMPARE(m_window.control<QLabel>("Label2")->text(), kilometresPerHour);
    // The first tick 1500 ms after Load, then a window of 1000 ms.
    QVERIFY2(sinceLoad.elapsed() >= 2400 && sinceLoad.elapsed() < 3000,
             qPrintable(QString::number(sinceLoad.elapsed())));
}

void MeterFormTest::optionClickSwitchesPort_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("COM1") << "Option1" << QByteArray("free") << QStringList()
                          << QStringList{"OPENCOM COM1,9600,N,8,1 -> 1"} + sensorLinesOn();
    QTest::newRow("COM1 taken") << "Option1" << QByteArray("taken") << QStringList{"COM1 OBSAZEN"}
                                << QStringList{"OPENCOM COM1,9600,N,8,1 -> 0"} + sensorLinesOn();
    // A click on the option already chosen opens its port again. That is how a user gets measuring
    // going once more after an adapter was unplugged.
    QTest::newRow("COM2, open already") << "Option2" << QByteArray("free") << QStringList()
                                        << QStringList{"OPENCOM COM2,9600,N,8,1 -> 2"} + sensorLinesOn();
    // A failed switch does not fall back to the other port, unlike Load: one attempt, one message,
    // then the lines.
    QTest::newRow("COM2 taken") << "Option2" << QByteArray("taken") << QStringList{"COM2 OBSAZEN"}
                                << QStringList{"OPENCOM COM2,9600,N,8,1 -> 0"} + sensorLinesOn();
}

void MeterFormTest::optionClickSwitchesPort()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, state);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);

    m_window.loadAndShow();
    // Set only after Load, so that the port opens normally at the start and the state affects the
    // click alone.
    qputenv(option == "Option1" ? "PORTSIM_COM1" : "PORTSIM_COM2", state);
    // Leaves the calls made by Load out of the comparison; otherwise the first OPENCOM COM2 would
    // appear in every row.
    m_window.trace().mark();
    MessageBoxWatcher boxes;
    auto *button = m_window.form().findChild<QRadioButton *>(option);
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(m_window.trace().linesBesideCycles(), calls);
    QCOMPARE(boxes.texts(), messages);
    // The button stays chosen even when its port failed to open.
    QVERIFY(button->isChecked());
}

void MeterFormTest::portMessageHoldsCycle_data()
{
    QTest::addColumn<int>("clickAt");
    QTest::addColumn<int>("holdFor");
    QTest::addColumn<int>("readingAt"); // after Load, or -1: right after the message closes

    // The first cycle runs from 1500 to 2500 ms after Load, the next tick is at 3000.
    QTest::newRow("in a cycle, closed within its window") << 1800 << 300 << 2500;
    // The message closes at 1800 + 2000 = 3800. The window was over at 2500, so the held cycle
    // gives its reading straight after closing, and the tick at 3000 must not have started
    // another.
    QTest::newRow("in a cycle, open past its window and the next tick") << 1800 << 2000 << -1;
    // The first reading is already shown at 2500 when the click comes at 2700. The message then
    // stays until 4700, across the ticks at 3000 and 4500.
    QTest::newRow("between cycles, open past the next tick") << 2700 << 2000 << 2500;
}

// A failed switch's message holds a cycle that is running; the cycle goes on
// when it closes, and ends at the next clock reading if its window is over by
// then. No cycle starts while the message is open, and cycles never overlap.
void MeterFormTest::portMessageHoldsCycle()
{
    QFETCH(int, clickAt);
    QFETCH(int, holdFor);
    QFETCH(int, readingAt);

    qputenv("PORTSIM_COM1", "taken");
    MessageBoxWatcher boxes(holdFor);
    // Watches from before Load, so that its first change is the first reading.
    LabelWatcher label(m_window.control<QLabel>("Label1"));
    m_window.loadAndShow();
    // A precise timer, because a coarse one may be off by 5 percent, 90 ms at 1800, which would
    // use up nearly all of the 100 ms allowed below.
    QTimer::singleShot(clickAt, Qt::PreciseTimer, m_window.control<QRadioButton>("Option1"), &QRadioButton::click);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList{"COM1 OBSAZEN"}, 4000);
    // Waits for a second finished cycle, so the check of the order at the end also covers a cycle
    // that follows the message.
    QTRY_VERIFY_WITH_TIMEOUT(m_window.trace().lines().count("REALTIME 0") >= 2, 6000);

    // value(0) gives a default entry when no change was recorded, where an index would be out of
    // range; the checks below then fail in the normal way.
    const qint64 shown = label.changes.value(0).at;
    if (readingAt < 0) {
        QVERIFY2(shown >= boxes.shown[0].closedAt && shown < boxes.shown[0].closedAt + 100,
                 qPrintable(QString::number(shown - boxes.shown[0].closedAt)));
    } else {
        QVERIFY2(qAbs(shown - m_window.loadedAt() - readingAt) < 100, qPrintable(QString::number(shown - m_window.loadedAt())));
    }

    const QStringList calls = m_window.trace().lines();
    const qsizetype opened = calls.indexOf(QStringLiteral("OPENCOM COM1,9600,N,8,1 -> 0"));
    // The lines are set only after the message closes, so the calls between the failed OPENCOM and
    // this TXD 0 are those made while it was open. There must be none: no cycle starts or ends in
    // that time.
    const qsizetype closed = calls.indexOf(QStringLiteral("TXD 0"), opened);
    QVERIFY(opened >= 0 && closed > opened);
    QCOMPARE(calls.mid(opened + 1, closed - opened - 1), QStringList());
    // Strict turns of -1 and 0 show that each cycle ended before the next began; two overlapping
    // ones would give -1 twice in a row.
    const QStringList realtime = calls.filter(QStringLiteral("REALTIME"));
    for (qsizetype i = 0; i < realtime.size(); ++i)
        QCOMPARE(realtime[i], i % 2 ? QStringLiteral("REALTIME 0") : QStringLiteral("REALTIME -1"));
}

void MeterFormTest::endsMidCycle_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("lastCalls");
    QTest::addColumn<int>("withinMilliseconds");
    QTest::addColumn<QString>("labels");

    // The lines go off before the port is closed. In the rows for closing the window this happens
    // while the cycle still runs, so its REALTIME 0 comes last; the end button leaves no REALTIME
    // 0 at all.
    const QStringList shutDown = {"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"};
    // The end button ends the program at once, labels untouched.
    QTest::newRow("end button") << "end-button" << QStringList() << QStringList{"REALTIME -1", "TIMEINIT"} + shutDown
                                << 100 << QString();
    // Closing lets the cycle run out its window, then the program ends.
    QTest::newRow("closing the window")
        << "close" << QStringList() << QStringList{"REALTIME -1", "TIMEINIT"} + shutDown + QStringList{"REALTIME 0"}
        << 1000 << "labels m/s|km/hod";
    // The switch sets the lines once its message is closed: they go off after.
    QTest::newRow("closing the window under a port message")
        << "close-under-message" << QStringList{"PORTSIM_COM1=taken"}
        << QStringList{"OPENCOM COM1,9600,N,8,1 -> 0", "TXD 0", "RTS 0", "DTR 1"} + shutDown
               + QStringList{"REALTIME 0"}
        << 1000 << "labels m/s|km/hod";
}

void MeterFormTest::endsMidCycle()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, lastCalls);
    QFETCH(int, withinMilliseconds);
    QFETCH(QString, labels);

    QProcess driver;
    // Starts from this process's environment, so the driver writes to the trace that is read
    // below; the row's variables are added on top.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign: "PORTSIM_COM1=taken" gives the name PORTSIM_COM1 and the
    // value taken. Further equals signs would stay in the value.
    for (const QString &variable : environment)
        variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
    driver.setProcessEnvironment(variables);
    driver.start(QStringLiteral(METERFORM_DRIVER), {scenario});
    QVERIFY(driver.waitForStarted());
    QVERIFY(driver.waitForReadyRead(10'000));
    // The driver's first line is "action " and a time in milliseconds. What it prints after that
    // is left for the comparison with the labels.
    const QByteArray action = driver.readLine().trimmed();
    QVERIFY(driver.waitForFinished(10'000));
    // Taken at once after the driver's end, before any check adds to it. The subtraction below
    // holds only if the driver takes its time from this same monotonic clock.
    const qint64 endedAt = QDeadlineTimer::current().deadline();
    QVERIFY2(action.startsWith("action "), action.constData());
    // Skips the 7 characters of "action ", leaving the number.
    const qint64 sinceAction = endedAt - action.mid(7).toLongLong();

    QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver.exitCode(), 0);
    QVERIFY2(sinceAction < withinMilliseconds, qPrintable(QString::number(sinceAction)));
    QCOMPARE(QString::fromUtf8(driver.readAll()).trimmed(), labels);

    const QStringList calls = m_window.trace().lines();
    QCOMPARE(calls.filter(QStringLiteral("OPENCOM COM2")).size(), 1); // no second Load
    // The port is closed exactly once, however the program was ended.
    QCOMPARE(calls.count(QStringLiteral("CLOSECOM")), 1);
    // Compares only the tail of the trace, as the number of calls before the action is not fixed
    // by the row.
    QCOMPARE(calls.mid(calls.size() - lastCalls.size()), lastCalls);
}

QTEST_MAIN(MeterFormTest)
#include "tst_meterform.moc"
