// The recorder's arithmetic and its records, at the function level: the
// statistics against hand-computed cases and the two record formats.
#include "RecordFormat.h"
#include "Recorder.h"
#include "WindStatistics.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

#include <optional>

namespace {

// What the recorder hands on, kept.
struct Taken : WindSink
{
    QList<MeasuredWindow> windows;
    QList<WindRecord> records;
    void addWindow(const MeasuredWindow &window) override { windows.append(window); }
    void addRecord(const WindRecord &record) override { records.append(record); }
};

using Speed = std::optional<double>;
constexpr auto none = std::nullopt;

// A window as a test writes it: its pulses, or -1 for no port and -2 for a
// device that has gone.
WindowStatus statusOf(int window)
{
    return window == -1 ? WindowStatus::NoPort : window == -2 ? WindowStatus::Gone : WindowStatus::Ok;
}

void addWindows(WindStatistics &statistics, const QList<int> &windows, const Calibration &calibration = {})
{
    for (int window : windows)
        statistics.addWindow(statusOf(window), window < 0 ? 0 : window, calibration.speed(window));
}

WindRecord recordAfter(const QList<QList<int>> &periods, double factor = 0.5)
{
    WindStatistics statistics;
    WindRecord record;
    for (const QList<int> &period : periods) {
        addWindows(statistics, period, Calibration::line(factor));
        record = statistics.takeRecord(0);
    }
    return record;
}

// Comparing records as CSV text tests the rounding to two decimals and the empty fields along with
// the values.
QByteArray recordText(const WindRecord &record)
{
    return RecordLine(record, RecordFormat::Csv);
}

// The first ten columns of a record's line, with its newline: the wind's.
QByteArray windColumns(const WindRecord &record)
{
    return recordText(record).trimmed().split(',').mid(0, 10).join(',') + '\n';
}

} // namespace

Q_DECLARE_METATYPE(Calibration)

class RecordingTest : public QObject
{
    Q_OBJECT

private slots:
    void statistics_data();
    void statistics();
    void spreadOfTheSeconds_data();
    void spreadOfTheSeconds();
    void spansPoolExactly();
    void qualityTests_data();
    void qualityTests();
    void recorderLeavesOutWhatWasntMeasured_data();
    void recorderLeavesOutWhatWasntMeasured();
    void stillSensorIsWarnedOf();
    void twoAndTenMinuteMeans();
    void beaufort_data();
    void beaufort();
    void formats_data();
    void formats();
    void badLinesAreNoRecords_data();
    void badLinesAreNoRecords();
};

// Periods of windows in, the last period's record out (factor 0.5 unless said).
void RecordingTest::statistics_data()
{
    QTest::addColumn<QList<QList<int>>>("periods");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QByteArray>("record"); // as CSV, time and all

    // Zero pulses from a sensor that is there are a reading: the speeds are 0.00, not empty.
    QTest::newRow("calm") << QList<QList<int>>{{0, 0, 0}} << 0.5
                          << QByteArray("1970-01-01T00:00:00Z,ok,3,0,0.00,0.00,0.00,,,\n");
    // 3-second means 2, 3 and 2.67; the mean 22 / 5 x 0.5.
    QTest::newRow("gust and lull") << QList<QList<int>>{{2, 4, 6, 8, 2}} << 0.5
                                   << QByteArray("1970-01-01T00:00:00Z,ok,5,22,2.20,3.00,2.00,,,\n");
    // Two windows give a mean, 12 / 2 x 0.5 = 3.00, but no 3-second mean, so gust and lull stay
    // empty.
    QTest::newRow("fewer than three windows") << QList<QList<int>>{{5, 7}} << 0.5
                                              << QByteArray("1970-01-01T00:00:00Z,ok,2,12,3.00,,,,,\n");
    // The running mean that ends at a window belongs to that window's record.
    QTest::newRow("running means go on across records") << QList<QList<int>>{{2, 4}, {9}} << 0.5
                                                        << QByteArray("1970-01-01T00:00:00Z,ok,1,9,4.50,2.50,2.50,,,\n");
    // 3 x 0.765 is 2.295, right on the edge between two roundings, and the row expects 2.29. A
    // change in the order of the arithmetic could tip it to 2.30.
    QTest::newRow("other calibration") << QList<QList<int>>{{3, 3, 3}} << 0.765
                                       << QByteArray("1970-01-01T00:00:00Z,ok,3,9,2.29,2.29,2.29,,,\n");
    // A window without a sensor is no calm second: it enters nothing, and it
    // breaks the running means.
    QTest::newRow("a gap breaks the running means") << QList<QList<int>>{{4, 4, -1, 6, 6}} << 0.5
                                                    << QByteArray("1970-01-01T00:00:00Z,no-port,4,20,2.50,,,,,\n");
    // Only 2, 4 and 6 stand back to back, so their mean, 12 / 3 x 0.5 = 2.00, is gust and lull at
    // once. The 8 before the gap still counts in the period's mean: 20 / 4 x 0.5 = 2.50.
    QTest::newRow("a gap before three new windows") << QList<QList<int>>{{8, -1, 2, 4, 6}} << 0.5
                                                    << QByteArray("1970-01-01T00:00:00Z,no-port,4,20,2.50,2.00,2.00,,,\n");
    // With no window measured there is nothing to divide by: the mean is empty, where 0.00 would
    // claim a calm.
    QTest::newRow("no sensor at all") << QList<QList<int>>{{-1, -1}} << 0.5
                                      << QByteArray("1970-01-01T00:00:00Z,no-port,0,0,,,,,,\n");
    // The record keeps the worst status of its period, not the latest: the -1 after the -2 doesn't
    // bring it back to no-port.
    QTest::newRow("gone is worse than no port") << QList<QList<int>>{{-1, 4, -2, -1}} << 0.5
                                                << QByteArray("1970-01-01T00:00:00Z,gone,1,4,2.00,,,,,\n");
    // Taking a record clears the status, unlike the running means, which go on.
    QTest::newRow("a new period starts ok") << QList<QList<int>>{{-2}, {2, 2, 2}} << 0.5
                                            << QByteArray("1970-01-01T00:00:00Z,ok,3,6,1.00,1.00,1.00,,,\n");
}

void RecordingTest::statistics()
{
    QFETCH(QList<QList<int>>, periods);
    QFETCH(double, factor);
    QFETCH(QByteArray, record);
    QCOMPARE(windColumns(recordAfter(periods, factor)), record);
}

void RecordingTest::spreadOfTheSeconds_data()
{
    QTest::addColumn<QList<int>>("windows"); // pulses; -1 no port
    QTest::addColumn<QString>("spread"); // sigma min max, "-" for none

    QTest::newRow("a steady wind") << QList<int>{6, 6, 6, 6} << "0 3 3";
    QTest::newRow("a calm") << QList<int>{0, 0, 0} << "0 0 0";
    // 1, 2, 3, 4 and 1 m/s: a mean of 2.2, a mean square of 6.2.
    QTest::newRow("gusts") << QList<int>{2, 4, 6, 8, 2} << QString::number(std::sqrt(6.2 - 2.2 * 2.2)) + " 1 4";
    QTest::newRow("a square wave between 2 and 6 m/s") << QList<int>{4, 12, 4, 12, 4, 12} << "2 2 6";
    QTest::newRow("a gap measures nothing") << QList<int>{4, 4, -1, 6, 6} << "0.5 2 3";
    QTest::newRow("no sensor") << QList<int>{-1, -1} << "- - -";
}

// A period's one-second speeds: their standard deviation (of the population,
// as IEC 61400-12-1 asks), the lowest and the highest, over the measured
// windows alone.
void RecordingTest::spreadOfTheSeconds()
{
    QFETCH(QList<int>, windows);
    QFETCH(QString, spread);
    WindStatistics statistics;
    addWindows(statistics, windows, Calibration::line(0.5));
    const WindRecord record = statistics.takeRecord(0);
    auto text = [](std::optional<double> value) { return value ? QString::number(*value) : QStringLiteral("-"); };
    QCOMPARE(QStringList({text(record.sigma), text(record.minimum), text(record.maximum)})
                 .join(' '),
             spread);
}

// Ten-minute blocks of a gusty hour pooled into the hour give the σ of its
// seconds, as the seconds themselves do; the root of the blocks' mean
// variance, as some loggers' software pools them, falls short of it by the
// spread of the blocks' means.
void RecordingTest::spansPoolExactly()
{
    std::mt19937 random(20270103);
    std::normal_distribution<double> gusts(0, 1.2);
    SpeedMoments hour, pooled;
    double meanVariance = 0;
    for (int block = 0; block < 6; ++block) {
        SpeedMoments tenMinutes;
        const double blockMean = 4 + block; // the wind picks up through the hour
        for (int second = 0; second < 600; ++second) {
            const double speed = std::max(0.0, blockMean + gusts(random));
            tenMinutes.add(speed);
            hour.add(speed);
        }
        pooled.add(tenMinutes);
        meanVariance += *tenMinutes.sigma() * *tenMinutes.sigma() / 6;
    }
    QCOMPARE(pooled.seconds, 3600);
    QVERIFY(qAbs(*pooled.sigma() - *hour.sigma()) < 1e-9);
    QVERIFY(qAbs(*pooled.mean() - *hour.mean()) < 1e-12);
    QCOMPARE(*pooled.lowest, *hour.lowest);
    QCOMPARE(*pooled.highest, *hour.highest);
    // The means 4 to 9 m/s spread by 1.71 m/s: σ² = 1.2² + 1.71² or so.
    QVERIFY2(qAbs(*hour.sigma() - std::sqrt(meanVariance + 35.0 / 12)) < 0.05, qPrintable(QString::number(*hour.sigma())));
    QVERIFY(*hour.sigma() > std::sqrt(meanVariance) + 0.5);
    // An empty span pools as nothing.
    SpeedMoments none;
    pooled.add(none);
    QCOMPARE(pooled.seconds, 3600);
    QVERIFY(!none.sigma() && !none.mean());
}

// Hourly periods through the quality tests at their default bounds: each
// period's mean ("gap" for an hour without a record), and what is flagged.
void RecordingTest::qualityTests_data()
{
    QTest::addColumn<QStringList>("periods"); // mean[:sigma][:gust]
    QTest::addColumn<QStringList>("flags");

    QTest::newRow("a changing wind") << QStringList{"3.3", "3.45", "3.3", "3.45"} << QStringList{"", "", "", ""};
    QTest::newRow("a reading frozen for 3 h") << QStringList{"5", "3.3", "3.3", "3.35", "3.38"}
                                              << QStringList{"", "", "", "stuck", "stuck"};
    QTest::newRow("a seized cup: 6 h of calm") << QStringList{"0", "0", "0", "0", "0", "0", "0", "1"}
                                               << QStringList{"", "", "", "", "", "stuck", "stuck", ""};
    QTest::newRow("a gap breaks a run") << QStringList{"3.3", "3.3", "gap", "3.3", "3.3"} << QStringList{"", "", "", ""};
    QTest::newRow("a spike") << QStringList{"3", "9", "3.5"} << QStringList{"", "step", "step"};
    QTest::newRow("no step across a gap") << QStringList{"3", "gap", "9"} << QStringList{"", ""};
    QTest::newRow("σ out of range") << QStringList{"12:3.5", "12:2.9"} << QStringList{"range", ""};
    QTest::newRow("a gust below the mean") << QStringList{"6:1:5.9", "6:1:6"} << QStringList{"relation", ""};
}

void RecordingTest::qualityTests()
{
    QFETCH(QStringList, periods);
    QFETCH(QStringList, flags);
    QualityScreen screen(QualityBounds(), 3600);
    QStringList found;
    for (int hour = 0; hour < periods.size(); ++hour) {
        if (periods[hour] == QLatin1String("gap"))
            continue;
        const QStringList values = periods[hour].split(':');
        WindRecord record;
        record.time = 1'797'000'000 + (hour + 1) * 3600;
        record.seconds = 3600;
        record.availability = 1;
        record.mean = values[0].toDouble();
        record.sigma = values.size() > 1 ? values[1].toDouble() : 0.5;
        record.gust = values.size() > 2 ? values[2].toDouble() : *record.mean * 1.4;
        record.lull = *record.mean * 0.6;
        found << QString::fromLatin1(QualityFlagsText(screen.screen(record)));
        QCOMPARE(screen.stuck(), found.last() == QLatin1String("stuck"));
    }
    QCOMPARE(found, flags);
}

void RecordingTest::recorderLeavesOutWhatWasntMeasured_data()
{
    // Windows as the counter hands them over, one a second in one period:
    // pulses, "held" for a window that was held up, "lost" for one that the
    // queue dropped on the way (it never arrives); the calibration and the
    // highest plausible speed.
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<Calibration>("calibration");
    QTest::addColumn<double>("maxSpeed");
    QTest::addColumn<QByteArray>("record");

    const Calibration plain;
    QTest::newRow("all measured") << QStringList{"4", "4", "6", "6"} << plain << 75.0
                                  << QByteArray("1970-01-01T00:00:04Z,ok,4,20,2.50,2.67,2.33,,,,0.50,0.200,1.07,2.00,3.00,1.000,\n");
    QTest::newRow("a window held up") << QStringList{"4", "4", "held", "6", "6"} << plain << 75.0
                                      << QByteArray("1970-01-01T00:00:05Z,ok,4,20,2.50,,,,,,0.50,0.200,,2.00,3.00,0.800,short held-up\n");
    QTest::newRow("windows lost on the way") << QStringList{"4", "4", "lost", "lost", "6", "6", "6"} << plain << 75.0
                                             << QByteArray("1970-01-01T00:00:07Z,ok,5,26,2.60,3.00,3.00,,,,0.49,0.188,1.15,2.00,3.00,0.714,short\n");
    QTest::newRow("nothing measured") << QStringList{"held", "held"} << plain << 75.0
                                      << QByteArray("1970-01-01T00:00:02Z,ok,0,0,,,,,,,,,,,,0.000,short held-up\n");
    // A contact that bounced: 100 m/s is no gust, no part of the mean.
    QTest::newRow("a burst above the highest speed") << QStringList{"4", "4", "4", "200", "201", "4"} << plain << 75.0
                                                     << QByteArray("1970-01-01T00:00:06Z,ok,4,16,2.00,2.00,2.00,,,,0.00,0.000,1.00,2.00,2.00,0.667,short implausible\n");
    QTest::newRow("right at the highest speed") << QStringList{"4", "150", "4"} << plain << 75.0
                                                << QByteArray("1970-01-01T00:00:03Z,ok,3,158,26.33,26.33,26.33,,,,34.41,1.307,1.00,2.00,75.00,1.000,range\n");
    // Each window converted on its own: a calm second is 0, never the offset.
    QTest::newRow("line with offset, a calm between") << QStringList{"7", "0", "7"} << Calibration::line(0.765, 0.35)
                                                      << 75.0 << QByteArray("1970-01-01T00:00:03Z,ok,3,14,3.80,3.80,3.80,,,,2.69,0.708,1.00,0.00,5.71,1.000,\n");
    QTest::newRow("a lower highest speed") << QStringList{"7", "7", "61"} << Calibration::line(0.5) << 30.0
                                           << QByteArray("1970-01-01T00:00:03Z,ok,2,14,3.50,,,,,,0.00,0.000,,3.50,3.50,0.667,short implausible\n");
}

void RecordingTest::recorderLeavesOutWhatWasntMeasured()
{
    QFETCH(QStringList, windows);
    QFETCH(Calibration, calibration);
    QFETCH(double, maxSpeed);
    QFETCH(QByteArray, record);
    Taken taken;
    QList<WindRecord> &records = taken.records;
    QList<MeasuredWindow> &measured = taken.windows;
    QStringList notices;
    Recorder recorder({calibration, 3600, maxSpeed}, taken, [&notices](const QString &text) { notices.append(text); });
    int implausibleRuns = 0;
    bool lastImplausible = false;
    for (int second = 0; second < windows.size(); ++second) {
        if (windows[second] == QLatin1String("lost"))
            continue;
        CountedWindow window;
        window.sequence = second;
        window.end = (second + 1) * 1000;
        window.portNumber = 2;
        window.heldUp = windows[second] == QLatin1String("held");
        window.pulses = window.heldUp ? 0 : windows[second].toInt();
        recorder.add(window);
        // Live, the speed of each window that measured, and none of one held
        // up or implausible, which is marked as such.
        const bool implausible = !window.heldUp && calibration.speed(window.pulses) > maxSpeed;
        implausibleRuns += implausible && !lastImplausible ? 1 : 0;
        lastImplausible = implausible;
        QCOMPARE(measured.last().implausible, implausible);
        QCOMPARE(measured.last().speed, window.heldUp || implausible ? Speed() : Speed(calibration.speed(window.pulses)));
    }
    QVERIFY(records.isEmpty());
    recorder.finish();
    QCOMPARE(records.size(), 1);
    QCOMPARE(recordText(records[0]), record);
    // Told once for each run of implausible windows.
    QCOMPARE(notices.filter(QStringLiteral("above the highest plausible speed")).size(), implausibleRuns);
}

// A sensor that stops turning reads as a calm: past the warning's limit its
// windows are marked, told once as it starts and once when a pulse ends it.
void RecordingTest::stillSensorIsWarnedOf()
{
    Taken taken;
    QList<MeasuredWindow> &measured = taken.windows;
    QStringList notices;
    Recorder recorder({Calibration(), 60, 75, 10}, taken, [&notices](const QString &text) { notices.append(text); });
    // Calm from the start for 12 s, a port lost for a second, a pulse, calm
    // again for 3 s.
    const QList<int> windows = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 3, 0, 0, 0};
    for (int second = 0; second < windows.size(); ++second) {
        CountedWindow window;
        window.sequence = second;
        window.end = 1'000'000 + (second + 1) * 1000;
        window.status = statusOf(windows[second]);
        window.pulses = std::max(0, windows[second]);
        recorder.add(window);
    }
    QList<std::optional<int64_t>> still;
    QList<bool> warned;
    for (const MeasuredWindow &window : measured) {
        still << window.stillSeconds;
        warned << window.sensorStill;
    }
    using S = std::optional<int64_t>;
    QCOMPARE(still, (QList<S>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, std::nullopt, 0, 1, 2, 3}));
    QCOMPARE(warned, (QList<bool>{false, false, false, false, false, false, false, false, false, true, true, true, false,
                                  false, false, false, false}));
    QCOMPARE(notices, (QStringList{"no pulse for 10 s: check the sensor; nothing goes to the networks until a pulse comes",
                                   "a pulse again after 13 s without one; the sensor turns"}));
}

void RecordingTest::twoAndTenMinuteMeans()
{
    WindStatistics statistics;
    // 119 windows of 4 pulses and one of 124: not yet two minutes.
    addWindows(statistics, QList<int>(119, 4));
    WindRecord record = statistics.takeRecord(0);
    QCOMPARE(record.mean2, Speed());
    addWindows(statistics, {124});
    record = statistics.takeRecord(0);
    QCOMPARE(record.mean2, Speed((119 * 4 + 124) * 0.5 / 120)); // 2.5
    QCOMPARE(record.mean10, Speed());
    QCOMPARE(record.beaufort, std::optional<int>());

    // Ten minutes: the mean of the last 600 windows, then its Beaufort number.
    addWindows(statistics, QList<int>(480, 20));
    record = statistics.takeRecord(0);
    QCOMPARE(record.mean10, Speed((119 * 4 + 124 + 480 * 20) * 0.5 / 600)); // 8.5
    QCOMPARE(record.beaufort, std::optional<int>(5));
    QCOMPARE(record.mean2, Speed(10.0));
    // The oldest window leaves the ten minutes as the next one comes in.
    addWindows(statistics, {22});
    QCOMPARE(statistics.takeRecord(0).mean10, Speed((118 * 4 + 124 + 480 * 20 + 22) * 0.5 / 600));

    // One window without a sensor empties both until they are covered again.
    addWindows(statistics, {-2});
    record = statistics.takeRecord(0);
    QCOMPARE(record.mean2, Speed());
    QCOMPARE(record.mean10, Speed());
    addWindows(statistics, QList<int>(120, 6));
    record = statistics.takeRecord(0);
    QCOMPARE(record.mean2, Speed(3.0));
    QCOMPARE(record.mean10, Speed());
}

void RecordingTest::beaufort_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("number");
    // The WMO's limits in m/s, each with the speeds either side of it.
    const QList<std::tuple<double, double, int>> limits = {
        {0.2, 0.3, 0}, {1.5, 1.6, 1}, {3.3, 3.4, 2}, {5.4, 5.5, 3}, {7.9, 8.0, 4}, {10.7, 10.8, 5},
        {13.8, 13.9, 6}, {17.1, 17.2, 7}, {20.7, 20.8, 8}, {24.4, 24.5, 9}, {28.4, 28.5, 10}, {32.6, 32.7, 11}};
    // Each entry makes two rows: its top speed still has the entry's number and the next tenth has
    // the number above. {7.9, 8.0, 4} thus expects 4 for 7.9 and 5 for 8.0.
    for (const auto &[top, next, number] : limits) {
        QTest::addRow("%.1f", top) << top << number;
        QTest::addRow("%.1f", next) << next << number + 1;
    }
    QTest::newRow("calm") << 0.0 << 0;
    // The limits are a tenth apart, so a speed between two of them is rounded to one decimal
    // first: 0.24 becomes 0.2 and stays 0, while 0.25 becomes 0.3 and is 1.
    QTest::newRow("0.24 rounds down") << 0.24 << 0;
    QTest::newRow("0.25 rounds up") << 0.25 << 1;
    // The scale is open at the top: everything from 32.7 up is 12.
    QTest::newRow("hurricane") << 60.0 << 12;
}

void RecordingTest::beaufort()
{
    QFETCH(double, speed);
    QFETCH(int, number);
    QCOMPARE(BeaufortNumber(speed), number);
}

void RecordingTest::formats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("csv") << int(RecordFormat::Csv)
                         << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,5.17,2.50,3.40,4.12,3,"
                                       "0.85,0.235,1.43,1.50,6.00,0.983,step stuck\n");
    QTest::newRow("jsonl") << int(RecordFormat::JsonLines)
                           << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\", \"seconds\": 60, "
                                         "\"pulses\": 433, \"mean\": 3.61, \"gust\": 5.17, \"lull\": 2.50, "
                                         "\"mean2\": 3.40, \"mean10\": 4.12, \"beaufort\": 3, \"sigma\": 0.85, "
                                         "\"ti\": 0.235, \"gustFactor\": 1.43, \"min\": 1.50, \"max\": 6.00, "
                                         "\"availability\": 0.983, \"flags\": [\"step\",\"stuck\"]}\n");
}

void RecordingTest::formats()
{
    QFETCH(int, format);
    QFETCH(QByteArray, line);
    WindRecord record;
    record.time = 1'797'174'060; // 2026-12-13T15:01:00Z
    record.seconds = 60;
    record.pulses = 433;
    record.mean = 433 * 0.5 / 60;
    record.gust = 5.1666;
    record.lull = 2.5;
    record.mean2 = 3.4;
    record.mean10 = 4.123;
    record.beaufort = 3;
    record.sigma = 0.85; // turbulence intensity 0.85 / 3.608 and a gust factor of 5.167 / 3.608
    record.minimum = 1.5;
    record.maximum = 6;
    record.availability = 59.0 / 60;
    record.flags = QualityFlag::Step | QualityFlag::Stuck;
    QCOMPARE(RecordLine(record, RecordFormat(format)), line);

    // Values that don't exist yet: empty in CSV, null in JSON.
    WindRecord empty;
    empty.time = record.time;
    empty.status = WindowStatus::Gone;
    const QByteArray emptyLine = RecordLine(empty, RecordFormat(format));
    if (RecordFormat(format) == RecordFormat::Csv) {
        QCOMPARE(emptyLine, QByteArray("2026-12-13T15:01:00Z,gone,0,0,,,,,,,,,,,,,\n"));
        QCOMPARE(RecordHeader(RecordFormat::Csv), QByteArray("time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort,"
                                                             "sigma,ti,gustFactor,min,max,availability,flags\n"));
    } else {
        QCOMPARE(emptyLine, QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"gone\", \"seconds\": 0, "
                                       "\"pulses\": 0, \"mean\": null, \"gust\": null, \"lull\": null, "
                                       "\"mean2\": null, \"mean10\": null, \"beaufort\": null, \"sigma\": null, "
                                       "\"ti\": null, \"gustFactor\": null, \"min\": null, \"max\": null, "
                                       "\"availability\": null, \"flags\": []}\n"));
        QCOMPARE(RecordHeader(RecordFormat::JsonLines), QByteArray());
    }

    // Read back, each line gives its record again; the ratios, worked out
    // from the unrounded speeds, within their last digit.
    for (const QByteArray &written : {line, emptyLine}) {
        const std::optional<WindRecord> read = ParseRecordLine(written);
        QVERIFY2(read, written.constData());
        QCOMPARE(RecordLine(*read, RecordFormat(format)).size(), written.size());
        QCOMPARE(read->sigma, record.sigma && written == line ? std::optional(0.85) : std::nullopt);
        QCOMPARE(read->flags, written == line ? record.flags : QualityFlags(0));
        if (written == line) {
            QVERIFY(qAbs(*TurbulenceIntensity(*read) - *TurbulenceIntensity(record)) < 0.001);
            QVERIFY(qAbs(*GustFactor(*read) - *GustFactor(record)) < 0.001);
            QCOMPARE(read->availability, std::optional(0.983));
        }
    }

    // A line of windlog's first ten columns, as it wrote them before, reads
    // as a record without its spread and flags.
    const QByteArray older = RecordFormat(format) == RecordFormat::Csv
        ? QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,5.17,2.50,3.40,4.12,3\n")
        : QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\", \"seconds\": 60, \"pulses\": 433, "
                     "\"mean\": 3.61, \"gust\": 5.17, \"lull\": 2.50, \"mean2\": 3.40, \"mean10\": 4.12, \"beaufort\": 3}\n");
    const std::optional<WindRecord> read = ParseRecordLine(older);
    QVERIFY(read);
    QCOMPARE(read->mean, 3.61);
    QCOMPARE(read->beaufort, 3);
    QVERIFY(!read->sigma && !read->availability && read->flags == 0);
}

void RecordingTest::badLinesAreNoRecords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("header") << QByteArray("time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("a field missing") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,5.17,2.50,3.40,4.12");
    QTest::newRow("eleven fields") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,5.17,2.50,3.40,4.12,3,0.5");
    QTest::newRow("an unknown flag") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,,,,,,,,,,,,sticky");
    QTest::newRow("JSON flags as text")
        << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\", \"seconds\": 60, \"pulses\": 433, "
                      "\"flags\": \"step\"}");
    QTest::newRow("local time") << QByteArray("2026-12-13T15:01:00,ok,60,433,3.61,,,,,");
    QTest::newRow("unknown status") << QByteArray("2026-12-13T15:01:00Z,fine,60,433,3.61,,,,,");
    QTest::newRow("negative speed") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,-3.61,,,,,");
    QTest::newRow("pulses not a number") << QByteArray("2026-12-13T15:01:00Z,ok,60,many,3.61,,,,,");
    QTest::newRow("Beaufort 13") << QByteArray("2026-12-13T15:01:00Z,ok,60,433,3.61,,,,,13");
    QTest::newRow("JSON with a speed as text")
        << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\": \"ok\", \"seconds\": 60, \"pulses\": 433, "
                      "\"mean\": \"3.61\", \"gust\": null, \"lull\": null, \"mean2\": null, \"mean10\": null, "
                      "\"beaufort\": null}");
    QTest::newRow("JSON without a time") << QByteArray("{\"status\": \"ok\", \"seconds\": 60, \"pulses\": 433}");
    QTest::newRow("broken JSON") << QByteArray("{\"time\": \"2026-12-13T15:01:00Z\", \"status\"");
}

void RecordingTest::badLinesAreNoRecords()
{
    QFETCH(QByteArray, line);
    QVERIFY(!ParseRecordLine(line));
}

QTEST_GUILESS_MAIN(RecordingTest)
#include "tst_recording.moc"
