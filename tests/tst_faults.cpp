// The window under faults: an adapter pulled out, ports that won't open, and
// a storm of clicks.
#include "MeterForm.h"
#include "Module1.h"
#include "WindowTestSupport.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>


class FaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void adapterPulledOutDuringCycle();
    void measuringGoesOnWithoutPort_data();
    void measuringGoesOnWithoutPort();
    void clickStormLeavesNothingBehind();

private:
    WindowFixture m_window;
};

namespace {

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
    qputenv("PORTSIM_WIND", "3.5");
    m_window.setUp();
}

void FaultsTest::cleanup()
{
    m_window.tearDown();
}

// Pulled out half way through the first window: that reading is short, the
// next is 0; choosing the port again, with the adapter back, measures again.
void FaultsTest::adapterPulledOutDuringCycle()
{
    qputenv("PORTSIM_UNPLUG_AFTER_MS", "2000");
    LabelWatcher label(m_window.control<QLabel>("Label1"));
    m_window.loadAndShow();
    QTRY_COMPARE_WITH_TIMEOUT(label.changes.size(), 2, 5000);
    QVERIFY2(label.changes[0].text != QStringLiteral(" 3.5 m/s"), qPrintable(label.changes[0].text));
    QCOMPARE(label.changes[1].text, QStringLiteral(" 0 m/s"));
    QCOMPARE(m_window.control<QLabel>("Label2")->text(), QStringLiteral(" 0 km/hod"));

    qunsetenv("PORTSIM_UNPLUG_AFTER_MS"); // plugged back in
    QTest::mouseClick(m_window.control<QRadioButton>("Option2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_window.control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"), 4000);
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
    m_window.loadAndShow();
    if (!atStart) {
        QTRY_COMPARE_WITH_TIMEOUT(m_window.control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"), 4000);
        QTest::mouseClick(m_window.control<QRadioButton>("Option1"), Qt::LeftButton);
    }
    QCOMPARE(boxes.texts(), QStringList{atStart ? "COM NENALEZEN" : "COM1 OBSAZEN"});
    QVERIFY(m_window.control<QRadioButton>("Option1")->isChecked());
    QCOMPARE(m_window.trace().lines().mid(m_window.trace().lines().lastIndexOf(QRegularExpression("^OPENCOM .* -> 0$")) + 1, 3),
             QStringList({"TXD 0", "RTS 0", "DTR 1"}));
    const int cycles = m_window.trace().lines().count(QStringLiteral("REALTIME 0"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window.trace().lines().count(QStringLiteral("REALTIME 0")) >= cycles + 2, 5000);
    QCOMPARE(m_window.control<QLabel>("Label1")->text(), QStringLiteral(" 0 m/s"));
}

// Hundreds of port switches while cycles run: every reading stays exact, and
// no descriptor, memory or timer is left behind. A first storm warms the heap
// and Qt's caches up; the second is measured.
void FaultsTest::clickStormLeavesNothingBehind()
{
    m_window.loadAndShow();
    QTRY_COMPARE_WITH_TIMEOUT(m_window.control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"), 4000);
    // Waits out the cycles by the clock, not by reading the growing trace,
    // whose reading would raise the heap's high-water mark itself.
    auto storm = [this](int count) {
        int clicks = 0;
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, this, [&] {
            m_window.control<QRadioButton>(++clicks % 2 ? "Option1" : "Option2")->click();
            if (clicks == count)
                clicker.stop();
        });
        clicker.start(12);
        QTRY_VERIFY_WITH_TIMEOUT(!clicker.isActive(), 20'000);
        QTest::qWait(3200); // two more cycles
    };
    storm(200);

    const int descriptors = openDescriptors();
    const int timers = registeredTimers(&m_window.form());
    const qsizetype objects = m_window.form().findChildren<QObject *>().size();
    const qint64 resident = residentKilobytes();
    LabelWatcher label(m_window.control<QLabel>("Label1"));
    storm(400);
    const qint64 grown = residentKilobytes() - resident;

    QCOMPARE(m_window.trace().lines().filter(QRegularExpression("^OPENCOM COM[12],9600,N,8,1 -> [12]$")).size(),
             1 + 200 + 400);
    QVERIFY(label.changes.isEmpty()); // each reading: " 3.5 m/s" again
    QCOMPARE(m_window.control<QLabel>("Label1")->text(), QStringLiteral(" 3.5 m/s"));
    QCOMPARE(openDescriptors(), descriptors);
    QCOMPARE(registeredTimers(&m_window.form()), timers);
    QCOMPARE(m_window.form().findChildren<QObject *>().size(), objects);
    qInfo("400 switches: %d descriptors before and after, resident memory %lld kB before, grown by %lld kB",
          descriptors, resident, grown);
    if (residentMemoryShowsLeaks)
        QVERIFY2(grown < 256, qPrintable(QString::number(grown)));
}

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
