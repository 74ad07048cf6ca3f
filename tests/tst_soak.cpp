// The window measuring a gusty day on the simulated anemometer for a while
// (SOAK_SECONDS, 60 by default): every counting window is of the right
// length, every reading is within one pulse of what the wind made in that
// window, and memory stays flat.
#include "MeterForm.h"
#include "Module1.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void measuresGustyDay();
};

namespace {

// " 4.5 m/s" -> 9 pulses
int pulsesShown(const QString &metresPerSecondText)
{
    return qRound(metresPerSecondText.section(QLatin1Char(' '), 1, 1).toDouble() * 2);
}

} // namespace

void SoakTest::measuresGustyDay()
{
    const int seconds = qEnvironmentVariableIsSet("SOAK_SECONDS") ? qEnvironmentVariableIntValue("SOAK_SECONDS") : 60;
    qputenv("PORTSIM_WIND", "gusty");
    qputenv("PORTSIM_SEED", "2026");
    TraceFile trace(qEnvironmentVariable("PORTSIM_TRACE"));
    MeterForm form(Module1::entries());
    form.load();
    form.show();
    const QLabel *label = form.findChild<QLabel *>(QStringLiteral("Label1"));

    // When the trace has a new window, the labels show its reading: both
    // happen in one tick, with no event handled between them.
    QList<int> shown;
    QList<TraceFile::Window> windows;
    qint64 settledMemory = -1, lastMemory = -1;
    QElapsedTimer running;
    running.start();
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        const QList<TraceFile::Window> ended = trace.newWindows();
        if (!ended.isEmpty()) {
            QCOMPARE(ended.size(), 1); // polled far more often than a tick
            windows.append(ended);
            shown.append(pulsesShown(label->text()));
        }
        if (settledMemory < 0 && running.elapsed() > 10'000)
            settledMemory = residentKilobytes();
        lastMemory = residentKilobytes();
    });
    poll.start(25);
    QTest::qWait(seconds * 1000);
    poll.stop();

    QVERIFY2(shown.size() >= seconds / 1.5 - 2, qPrintable(QString::number(shown.size())));
    int exact = 0, lowest = INT_MAX, highest = 0;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        QVERIFY2(windows[i].microseconds >= 1'000'000 && windows[i].microseconds < 1'020'000,
                 qPrintable(QStringLiteral("window %1: %2 us").arg(i).arg(windows[i].microseconds)));
        QVERIFY2(qAbs(shown[i] - windows[i].rises) <= 1,
                 qPrintable(QStringLiteral("window %1: %2 pulses shown, %3 made").arg(i).arg(shown[i]).arg(windows[i].rises)));
        exact += shown[i] == windows[i].rises;
        lowest = std::min(lowest, shown[i]);
        highest = std::max(highest, shown[i]);
    }
    QVERIFY2(highest > lowest, "a gusty day");
    const qint64 grown = lastMemory - settledMemory;
    qInfo("%lld windows in %d s, %d exact, %lld within one; pulses %d to %d; resident memory %lld kB "
          "after 10 s, grown by %lld kB",
          windows.size(), seconds, exact, windows.size() - exact, lowest, highest, settledMemory, grown);
    if (residentMemoryShowsLeaks)
        QVERIFY2(grown < 512, qPrintable(QString::number(grown)));
    form.close();
}

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
