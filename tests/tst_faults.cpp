// The window under faults: an adapter pulled out, ports that won't open, a
// port message holding a measurement cycle, and a storm of clicks.
#include "MeterForm.h"
#include "Module1.h"
#include "WindowTestSupport.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <memory>

class FaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void adapterPulledOutDuringCycle();
    void measuringGoesOnWithoutPort_data();
    void measuringGoesOnWithoutPort();
    void portMessageHoldsCycle_data();
    void portMessageHoldsCycle();
    void clickStormLeavesNothingBehind();

private:
    template <typename Control>
    Control *control(const char *name) const
    {
        return m_form->findChild<Control *>(QLatin1String(name));
    }
    void loadAndShow();

    std::unique_ptr<MeterForm> m_form;
    std::unique_ptr<TraceFile> m_trace;
    qint64 m_loadedAt = 0;
};

namespace {

qint64 now()
{
    return QDeadlineTimer::current().deadline();
}

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

int registeredTimers(const QObject *root)
{
    int timers = QAbstractEventDispatcher::instance()->registeredTimers(const_cast<QObject *>(root)).size();
    for (const QObject *child : root->findChildren<QObject *>())
        timers += QAbstractEventDispatcher::instance()->registeredTimers(const_cast<QObject *>(child)).size();
    return timers;
}

} // namespace

void FaultsTest::init()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Dravmo PALVINOR"));
    qputenv("PORTSIM_WIND", "3.5");
    m_trace = std::make_unique<TraceFile>(qEnvironmentVariable("PORTSIM_TRACE"));
    m_form = std::make_unique<MeterForm>(Module1::entries());
}

void FaultsTest::cleanup()
{
    m_form.reset();
    Module1::entries().CLOSECOM();
    for (const char *name : {"PORTSIM_COM1", "PORTSIM_COM2", "PORTSIM_WIND", "PORTSIM_UNPLUG_AFTER_MS"})
        qunsetenv(name);
}

void FaultsTest::loadAndShow()
{
    m_loadedAt = now();
    m_form->load();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// Pulled out half way through the first window: that reading is short, the
// next is 0; choosing the port again, with the adapter back, measures again.
void FaultsTest::adapterPulledOutDuringCycle()
{
    qputenv("PORTSIM_UNPLUG_AFTER_MS", "2000");
    LabelWatcher label(control<QLabel>("Label1"));
    loadAndShow();
    QTRY_COMPARE_WITH_TIMEOUT(label.changes.size(), 2, 5000);
    QVERIFY2(label.changes[0].text != QStringLiteral(" 3.5 m/s"), qPrintable(label.changes[0].text));
    QCOMPARE(label.changes[1].text, QStringLiteral(" 0 m/s"));
    QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral(" 0 km/hod"));

    qunsetenv("PORTSIM_UNPLUG_AFTER_MS"); // plugged back in
    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"), 4000);
}

void FaultsTest::measuringGoesOnWithoutPort_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("no port at start") << true;
    QTest::newRow("switched to a taken port") << false;
}

void FaultsTest::measuringGoesOnWithoutPort()
{
    QFETCH(bool, atStart);

    qputenv("PORTSIM_COM1", "taken");
    if (atStart)
        qputenv("PORTSIM_COM2", "missing");
    MessageBoxWatcher boxes;
    loadAndShow();
    if (!atStart) {
        QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"), 4000);
        QTest::mouseClick(control<QRadioButton>("Option1"), Qt::LeftButton);
    }
    QCOMPARE(boxes.texts(), QStringList{atStart ? "COM NENALEZEN" : "COM1 OBSAZEN"});
    QVERIFY(control<QRadioButton>("Option1")->isChecked());
    QCOMPARE(m_trace->lines().mid(m_trace->lines().lastIndexOf(QRegularExpression("^OPENCOM .* -> 0$")) + 1, 3),
             QStringList({"TXD 0", "RTS 0", "DTR 1"}));
    const int cycles = m_trace->lines().count(QStringLiteral("REALTIME 0"));
    QTRY_VERIFY_WITH_TIMEOUT(m_trace->lines().count(QStringLiteral("REALTIME 0")) >= cycles + 2, 5000);
    QCOMPARE(control<QLabel>("Label1")->text(), QStringLiteral(" 0 m/s"));
}

void FaultsTest::portMessageHoldsCycle_data()
{
    QTest::addColumn<int>("holdMilliseconds");
    // The first cycle runs from 1500 to 2500 ms after Load; the click comes at 1800.
    QTest::newRow("closed within the window") << 300;
    QTest::newRow("open past the window") << 2000;
}

// The cycle waits while a failed switch's message is open and then goes on;
// it ends at the next clock reading once its window is over.
void FaultsTest::portMessageHoldsCycle()
{
    QFETCH(int, holdMilliseconds);

    qputenv("PORTSIM_COM1", "taken");
    MessageBoxWatcher boxes(holdMilliseconds);
    LabelWatcher label(control<QLabel>("Label1"));
    loadAndShow();
    QTimer::singleShot(1800, Qt::PreciseTimer, control<QRadioButton>("Option1"), &QRadioButton::click);
    QTRY_COMPARE_WITH_TIMEOUT(label.changes.size(), 1, 6000);
    QCOMPARE(boxes.texts(), QStringList{"COM1 OBSAZEN"});

    const qint64 shownAfterLoad = label.changes[0].at - m_loadedAt;
    const qint64 shownAfterMessage = label.changes[0].at - boxes.shown[0].closedAt;
    QVERIFY2(shownAfterMessage >= 0, qPrintable(QString::number(shownAfterMessage)));
    if (holdMilliseconds < 700) // the window ran its course
        QVERIFY2(shownAfterLoad >= 2450 && shownAfterLoad < 2700, qPrintable(QString::number(shownAfterLoad)));
    else // the window was over when the message closed: the cycle ended at once
        QVERIFY2(shownAfterMessage < 100, qPrintable(QString::number(shownAfterMessage)));
}

// Hundreds of port switches while cycles run: every reading stays exact, and
// no descriptor, memory or timer is left behind.
void FaultsTest::clickStormLeavesNothingBehind()
{
    loadAndShow();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"), 4000);
    const int descriptors = openDescriptors();
    const int timers = registeredTimers(m_form.get());
    const qsizetype objects = m_form->findChildren<QObject *>().size();
    const qint64 resident = residentKilobytes();
    LabelWatcher label(control<QLabel>("Label1"));
    const int cyclesBefore = m_trace->lines().count(QStringLiteral("REALTIME 0"));

    int clicks = 0;
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, this, [&] {
        control<QRadioButton>(++clicks % 2 ? "Option1" : "Option2")->click();
        if (clicks == 400)
            clicker.stop();
    });
    clicker.start(12);
    QTRY_VERIFY_WITH_TIMEOUT(!clicker.isActive(), 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(m_trace->lines().count(QStringLiteral("REALTIME 0")) >= cyclesBefore + 4, 8000);

    QCOMPARE(m_trace->lines().filter(QRegularExpression("^OPENCOM COM[12],9600,N,8,1 -> [12]$")).size(), 400 + 1);
    QVERIFY(label.changes.isEmpty()); // each reading: " 3.5 m/s" again
    QCOMPARE(control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"));
    QCOMPARE(openDescriptors(), descriptors);
    QCOMPARE(registeredTimers(m_form.get()), timers);
    QCOMPARE(m_form->findChildren<QObject *>().size(), objects);
    const qint64 grown = residentKilobytes() - resident;
    qInfo("descriptors %d, resident memory %lld kB before, grown by %lld kB", descriptors, resident, grown);
    if (residentMemoryShowsLeaks)
        QVERIFY2(grown < 1024, qPrintable(QString::number(grown)));
}

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
