/*
 * Checks how one measuring window turns samples of a line into a pulse count, and the count into
 * speeds and their texts. The window tests load a FakePort with line and clock readings, pass its
 * entries to MeasureOnce() and compare the Reading and the recorded calls, so no real port or
 * clock is needed. The conversion tests call ReadingForCount() and NumberText() directly with
 * fixed numbers. Each test builds its own data, so their order does not matter.
 */
#include "FakePort.h"
#include "MeasureOnce.h"
#include "NumberText.h"

#include <QLocale>
#include <QTest>

#include <clocale>

class MeasurementTest : public QObject
{
    Q_OBJECT

private slots:
    void countsRises_data();
    void countsRises();
    void callsInOrder();
    void carriesReadingAcrossWindows_data();
    void carriesReadingAcrossWindows();
    void convertsCount_data();
    void convertsCount();
    void numberText_data();
    void numberText();
    void numberTextIgnoresLocale();
};

namespace {

// Holds the clock at one time for the given number of passes. The rows expect one clock read more
// than that, and this extra read, past the end of the list, ends the window.
QList<int32_t> clockAt(int32_t milliseconds, qsizetype passes)
{
    return QList<int32_t>(passes, milliseconds);
}

} // namespace

void MeasurementTest::countsRises_data()
{
    QTest::addColumn<QList<int16_t>>("line");
    QTest::addColumn<QList<int32_t>>("clock");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("pulses");

    QTest::newRow("no rise") << QList<int16_t>{0, 0, 0, 0} << clockAt(0, 4) << 4 << 0;
    QTest::newRow("held high: only the first sample rises")
        << QList<int16_t>{1, 1, 1, 1} << clockAt(500, 4) << 4 << 1;
    QTest::newRow("held negative") << QList<int16_t>{-1, -1, -1} << clockAt(0, 3) << 3 << 0;
    QTest::newRow("0 and 1 by turns") << QList<int16_t>{0, 1, 0, 1, 0, 1, 0} << clockAt(0, 7) << 7 << 3;
    QTest::newRow("1 and 0 by turns") << QList<int16_t>{1, 0, 1, 0} << clockAt(0, 4) << 4 << 2;
    // The count starts from a previous reading of 0: -1 is no rise from 0, but 0 is one from -1.
    QTest::newRow("-1 then 0 is a rise") << QList<int16_t>{-1, 0} << clockAt(0, 2) << 2 << 1;
    // 2 rises from 0, the first 3 from 1, and the last 0 from -5: 3 pulses. Equal and falling
    // readings add nothing.
    QTest::newRow("only a greater reading counts")
        << QList<int16_t>{2, 1, 1, 3, 3, -5, 0} << clockAt(0, 7) << 7 << 3;
    // The clock is read before the line, so a window that is over at the first look takes no
    // sample; 1000 itself already counts as over.
    QTest::newRow("clock at 1000 before the first sample")
        << QList<int16_t>{1, 1} << QList<int32_t>{1000} << 0 << 0;
    QTest::newRow("clock past 1000 before the first sample")
        << QList<int16_t>{1} << QList<int32_t>{4000} << 0 << 0;
    // The sample at 999 still counts; 1000 ends the window before the fourth line reading is
    // taken.
    QTest::newRow("last sample at 999") << QList<int16_t>{0, 0, 1, 0} << QList<int32_t>{0, 500, 999, 1000} << 3 << 1;
}

void MeasurementTest::countsRises()
{
    QFETCH(QList<int16_t>, line);
    QFETCH(QList<int32_t>, clock);
    QFETCH(int, samples);
    QFETCH(int, pulses);

    FakePort fake;
    fake.ctsReadings = line;
    fake.clockReadings = clock;
    const Reading reading = MeasureOnce(fake.entries(), FakePort::processPendingEvents);

    QCOMPARE(reading.pulseCount, pulses);
    QCOMPARE(fake.lineReads, samples);
    QCOMPARE(fake.eventRounds, samples); // events handled after every sample
    QCOMPARE(fake.clockReads, samples + 1); // once per pass, and the one that ends the window
}

// The priority stays raised across the whole window, and the clock starts
// inside it; events handled inside the cycle run in between.
void MeasurementTest::callsInOrder()
{
    FakePort fake;
    // Two clock readings inside the window make two passes, hence EVENTS twice. Line and clock
    // reads are not expected in the list.
    fake.clockReadings = {0, 0};
    fake.onPendingEvents = [&fake] { fake.calls << QStringLiteral("EVENTS"); };
    MeasureOnce(fake.entries(), FakePort::processPendingEvents);
    QCOMPARE(fake.calls, QStringList({"REALTIME -1", "TIMEINIT", "EVENTS", "EVENTS", "REALTIME 0"}));
}

// Windows back to back: the first sample is compared with the last one of
// the window before, which comes out again for the next.
void MeasurementTest::carriesReadingAcrossWindows_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int16_t>>("line");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<int>("after");

    QTest::newRow("high across the change: not again") << 1 << QList<int16_t>{1, 1, 0, 1} << 1 << 1;
    QTest::newRow("risen in the change") << 0 << QList<int16_t>{1, 1, 0, 0} << 1 << 0;
    QTest::newRow("fell in the change") << 1 << QList<int16_t>{0, 0, 1, 0} << 1 << 0;
    QTest::newRow("no sample: unchanged") << 1 << QList<int16_t>{} << 0 << 1;
}

void MeasurementTest::carriesReadingAcrossWindows()
{
    QFETCH(int, before);
    QFETCH(QList<int16_t>, line);
    QFETCH(int, pulses);
    QFETCH(int, after);

    FakePort fake;
    fake.ctsReadings = line;
    // With no samples the clock must say 1000 at the first read, or a pass would read the line.
    fake.clockReadings = line.isEmpty() ? QList<int32_t>{1000} : clockAt(0, static_cast<int>(line.size()));
    // MeasureOnce() takes the old reading from this variable and leaves the window's last sample
    // in it.
    auto lastReading = static_cast<int16_t>(before);
    const Reading reading = MeasureOnce(fake.entries(), FakePort::processPendingEvents, lastReading);
    QCOMPARE(reading.pulseCount, pulses);
    QCOMPARE(int(lastReading), after);
    QCOMPARE(fake.calls, QStringList({"REALTIME -1", "TIMEINIT", "REALTIME 0"}));
}

void MeasurementTest::convertsCount_data()
{
    QTest::addColumn<int32_t>("pulses");
    QTest::addColumn<double>("metresPerSecond");
    QTest::addColumn<double>("kilometresPerHour");
    QTest::addColumn<QString>("metresPerSecondText");
    QTest::addColumn<QString>("kilometresPerHourText");

    QTest::newRow("calm") << 0 << 0.0 << 0.0 << " 0 m/s" << " 0 km/hod";
    QTest::newRow("one pulse") << 1 << 0.5 << 1.8 << " 0.5 m/s" << " 1.8 km/hod";
    QTest::newRow("5 pulses") << 5 << 2.5 << 9.0 << " 2.5 m/s" << " 9 km/hod";
    // Half a metre per second for each pulse, then times 3600 / 1000: 7 pulses give 3.5 m/s and
    // 12.6 km/h.
    QTest::newRow("7 pulses") << 7 << 3.5 << 12.6 << " 3.5 m/s" << " 12.6 km/hod";
    QTest::newRow("1001 pulses") << 1001 << 500.5 << 1801.8 << " 500.5 m/s" << " 1801.8 km/hod";
    // 2147483647 x 30 does not fit in int32_t, so the product has to be formed in a wider type.
    QTest::newRow("count x 30 beyond 32 bits")
        << std::numeric_limits<int32_t>::max() << 1073741823.5 << 3865470564.6
        << " 1073741823.5 m/s" << " 3865470564.6 km/hod";
}

void MeasurementTest::convertsCount()
{
    QFETCH(int32_t, pulses);
    QFETCH(double, metresPerSecond);
    QFETCH(double, kilometresPerHour);
    QFETCH(QString, metresPerSecondText);
    QFETCH(QString, kilometresPerHourText);

    const Reading reading = ReadingForCount(pulses);
    QCOMPARE(reading.pulseCount, pulses);
    QCOMPARE(reading.metresPerSecond, metresPerSecond);
    QCOMPARE(reading.kilometresPerHour, kilometresPerHour);
    QCOMPARE(reading.metresPerSecondText, metresPerSecondText);
    QCOMPARE(reading.kilometresPerHourText, kilometresPerHourText);
}

void MeasurementTest::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // A space stands where a negative number has its minus sign; negative zero is written like
    // zero.
    QTest::newRow("zero") << 0.0 << " 0";
    QTest::newRow("negative zero") << -0.0 << " 0";
    QTest::newRow("half") << 0.5 << " 0.5";
    QTest::newRow("whole") << 9.0 << " 9";
    QTest::newRow("one decimal") << 12.6 << " 12.6";
    QTest::newRow("product of 3.5 x 3600 / 1000") << 3.5 * 3600 / 1000 << " 12.6";
    QTest::newRow("large, no exponent") << 1.0e7 << " 10000000";
    QTest::newRow("negative") << -2.5 << "-2.5";
}

void MeasurementTest::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(NumberText(value), text);
}

void MeasurementTest::numberTextIgnoresLocale()
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    // Copied into a string, because a later setlocale() call may overwrite the text the pointer
    // refers to.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "cs_CZ.UTF-8"); // where installed
    const QString text = NumberText(12.6);
    // Both locales are put back before the comparison, as a failing QCOMPARE returns at once and
    // would leave them changed for later tests.
    std::setlocale(LC_ALL, previousC.c_str());
    QLocale::setDefault(previous);
    QCOMPARE(text, QStringLiteral(" 12.6"));
}

QTEST_GUILESS_MAIN(MeasurementTest)
#include "tst_measurement.moc"
