// How pulses become wind, at the function level: the conversion, the presets
// against what their makers publish, calibration tables and their faults,
// and the fit from reference readings.
#include "Calibration.h"
#include "LinearFit.h"
#include "SensorPresets.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

namespace {

constexpr double mph = 0.44704; // m/s
constexpr double kmh = 1 / 3.6; // m/s

std::vector<CalibrationPoint> pointsOf(const QList<QPair<double, double>> &pairs)
{
    std::vector<CalibrationPoint> points;
    for (const auto &[f, v] : pairs)
        points.push_back({f, v});
    return points;
}

std::vector<ReferencePair> onLine(double slope, double offset, const QList<double> &rates)
{
    std::vector<ReferencePair> pairs;
    for (double f : rates)
        pairs.push_back({f, slope * f + offset, QStringLiteral("pair %1").arg(pairs.size() + 1)});
    return pairs;
}

} // namespace

Q_DECLARE_METATYPE(Calibration)

class CalibrationTest : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void presetsAsPublished_data();
    void presetsAsPublished();
    void tableFiles_data();
    void tableFiles();
    void exactPairsGiveTheirLine_data();
    void exactPairsGiveTheirLine();
    void noisyPairsFitWithinTheNoise();
    void fitRefusals_data();
    void fitRefusals();
};

// Pulses counted in a second (or in `seconds`), and the speed they make.
void CalibrationTest::conversion_data()
{
    QTest::addColumn<Calibration>("calibration");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("speed");

    const Calibration table = Calibration::table(pointsOf({{1, 1.0}, {10, 8.0}, {20, 17.0}, {40, 31.0}}), "t");
    QTest::newRow("default: two pulses make 1 m/s") << Calibration() << 7 << 1.0 << 3.5;
    QTest::newRow("factor") << Calibration::line(1.006) << 10 << 1.0 << 10.06;
    QTest::newRow("line") << Calibration::line(0.765, 0.35) << 7 << 1.0 << 5.705;
    QTest::newRow("line over a longer window") << Calibration::line(0.765, 0.35) << 70 << 10.0 << 5.705;
    QTest::newRow("negative offset") << Calibration::line(0.699, -0.24) << 1 << 1.0 << 0.459;
    QTest::newRow("line, calm stays 0") << Calibration::line(0.765, 0.35) << 0 << 1.0 << 0.0;
    QTest::newRow("table, on a point") << table << 10 << 1.0 << 8.0;
    QTest::newRow("table, between points") << table << 15 << 1.0 << 12.5;
    QTest::newRow("table, between the last two") << table << 30 << 1.0 << 24.0;
    QTest::newRow("table, beyond the last, along the last two") << table << 50 << 1.0 << 38.0;
    QTest::newRow("table, below the first, along the first two") << table << 1 << 2.0 << 0.611111111111;
    QTest::newRow("table, calm stays 0") << table << 0 << 1.0 << 0.0;
    // A first segment so steep that half a pulse a second would be below 0.
    QTest::newRow("table, never below 0") << Calibration::table(pointsOf({{1, 0.2}, {2, 2.0}}), "t") << 1 << 4.0 << 0.0;
}

void CalibrationTest::conversion()
{
    QFETCH(Calibration, calibration);
    QFETCH(int, pulses);
    QFETCH(double, seconds);
    QFETCH(double, speed);
    QVERIFY2(std::abs(calibration.speed(pulses, seconds) - speed) < 1e-9,
             qPrintable(QString::number(calibration.speed(pulses, seconds), 'g', 12)));
}

// Each preset at a pulse rate, against the speed its maker states in its own
// units.
void CalibrationTest::presetsAsPublished_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pulses");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("speed");

    QTest::newRow("plain") << "plain" << 2 << 1.0 << 1.0;
    // 1600 turns an hour make 1 mph.
    QTest::newRow("davis-6410") << "davis-6410" << 1600 << 3600.0 << 1 * mph;
    QTest::newRow("inspeed-vortex") << "inspeed-vortex" << 1 << 1.0 << 2.5 * mph;
    // One closure a second in a wind of 2.4 km/h.
    QTest::newRow("fine-offset") << "fine-offset" << 1 << 1.0 << 2.4 * kmh;
    QTest::newRow("nrg-40c") << "nrg-40c" << 10 << 1.0 << 10 * 0.765 + 0.35;
    // Met One: V = 0.447 + f / 1.250 m/s.
    QTest::newRow("met-one-014a") << "met-one-014a" << 20 << 1.0 << 0.447 + 20 / 1.250;
    QTest::newRow("vaisala-waa151") << "vaisala-waa151" << 100 << 1.0 << 0.328 + 0.101 * 100;
}

void CalibrationTest::presetsAsPublished()
{
    QFETCH(QString, name);
    QFETCH(int, pulses);
    QFETCH(double, seconds);
    QFETCH(double, speed);
    const std::optional<Calibration> preset = SensorCalibration(name);
    QVERIFY(preset);
    QVERIFY2(std::abs(preset->speed(pulses, seconds) - speed) < 0.001, qPrintable(QString::number(preset->speed(pulses, seconds))));
    QVERIFY(SensorPresetTable().contains(QStringLiteral("\n") + name + QLatin1Char(' ')));
}

// A table as a user writes it, and what is read from it: the speed at 15
// pulses a second, or a part of the error (with the line it names).
void CalibrationTest::tableFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("result");

    QTest::newRow("spaces, commas, comments") << QByteArray("# cups #3, tunnel 2026-05\n1 1.0\n\n10, 8.0  # a note\n20,17\n")
                                              << "12.5";
    QTest::newRow("equal speeds are no fault") << QByteArray("1 1\n10 8\n20 8\n") << "8";
    QTest::newRow("one point") << QByteArray("# only\n10 8\n") << "two points at least, and has 1";
    QTest::newRow("empty") << QByteArray() << "two points at least, and has 0";
    QTest::newRow("pulse rate not rising") << QByteArray("1 1\n10 8\n10 9\n") << ":3: the pulse rate '10' is not above";
    QTest::newRow("speed falling") << QByteArray("1 1\n10 8\n20 7.5\n") << ":3: the speed '7.5' m/s is below";
    QTest::newRow("a bad number") << QByteArray("1 1\n10 eight\n") << ":2: expected pulses a second and m/s";
    QTest::newRow("three fields") << QByteArray("1 1 1\n") << ":1: expected pulses a second and m/s";
    QTest::newRow("a decimal comma") << QByteArray("1 1\n10 8,5\n") << ":2: expected pulses a second and m/s";
    QTest::newRow("negative") << QByteArray("-1 1\n10 8\n") << ":1: no negative";
    QTest::newRow("one pulse a second no wind") << QByteArray("5 0\n10 8\n") << "one pulse a second no wind";
    QTest::newRow("every window a calm") << QByteArray("0 0\n3.5 1e-300\n") << "every window would be a calm";
    QTest::newRow("every window implausible") << QByteArray("0 0\n0.001 1e6\n") << "every window would be implausible";
    QTest::newRow("barely plausible") << QByteArray("0 0\n1000 0.02\n") << "0.0003";
    // A stray file named by mistake: a message of a line, not of the file.
    QTest::newRow("a long line, quoted short") << QByteArray(900, 'x') + "\n" << ":1: expected pulses a second and m/s, two numbers, not 'xxxxxxxxx";
    QTest::newRow("a huge line, never read whole") << QByteArray(50'000'000, 'y') << ":1: a line of more than 1000 characters";
}

void CalibrationTest::tableFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, result);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cups.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QString error;
    const std::optional<Calibration> table = ReadCalibrationTable(path, error);
    if (table) {
        QCOMPARE(QString::number(table->speed(15), 'g', 6), result);
        QVERIFY(table->description().contains(path));
    } else {
        QVERIFY2(error.startsWith(path) && error.contains(result), qPrintable(error));
        QVERIFY2(error.size() < path.size() + 200, qPrintable(error));
    }
}

void CalibrationTest::exactPairsGiveTheirLine_data()
{
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("throughZero");
    QTest::newRow("NRG #40C") << 0.765 << 0.35 << false;
    QTest::newRow("Vaisala WAA151, hundreds of pulses") << 0.101 << 0.328 << false;
    QTest::newRow("negative offset") << 0.699 << -0.24 << false;
    QTest::newRow("through zero") << 1.00584 << 0.0 << true;
}

// Noiseless pairs from a known line give it back to 4 decimals, with R² 1.
void CalibrationTest::exactPairsGiveTheirLine()
{
    QFETCH(double, slope);
    QFETCH(double, offset);
    QFETCH(bool, throughZero);
    const std::vector<ReferencePair> pairs = onLine(slope, offset, {1, 2.5, 4, 7, 11, 16, 23, 35, 48, 740});
    QString error;
    const std::optional<LinearFit> fit = FitLine(pairs, throughZero, error);
    QVERIFY2(fit, qPrintable(error));
    QCOMPARE(QString::number(fit->slope, 'f', 4), QString::number(slope, 'f', 4));
    QCOMPARE(QString::number(fit->offset, 'f', 4), QString::number(offset, 'f', 4));
    QVERIFY(fit->rSquared > 0.999999999);
    QVERIFY(std::abs(fit->largestResidual) < 1e-9);
}

// Reference readings with a known scatter: the line within its error, R² in
// the range that scatter gives, and the worst pair found.
void CalibrationTest::noisyPairsFitWithinTheNoise()
{
    std::mt19937 random(40);
    std::normal_distribution<double> noise(0, 0.1); // m/s, a good reference's
    std::vector<ReferencePair> pairs;
    for (int i = 0; i < 60; ++i) {
        const double f = 2 + i * 0.5; // 2 to 31.5 pulses a second: about 2 to 24 m/s
        pairs.push_back({f, 0.765 * f + 0.35 + noise(random), QString::number(i + 1)});
    }
    pairs[17].metresPerSecond += 1.5; // a gust that reached the reference alone
    QString error;
    const std::optional<LinearFit> fit = FitLine(pairs, false, error);
    QVERIFY2(fit, qPrintable(error));
    QVERIFY2(std::abs(fit->slope - 0.765) < 0.01, qPrintable(QString::number(fit->slope)));
    QVERIFY2(std::abs(fit->offset - 0.35) < 0.15, qPrintable(QString::number(fit->offset)));
    QVERIFY2(fit->rSquared > 0.995 && fit->rSquared < 0.9999, qPrintable(QString::number(fit->rSquared, 'f', 6)));
    QCOMPARE(fit->largestAt, std::size_t(17));
    QVERIFY(fit->largestResidual > 1.2);
}

void CalibrationTest::fitRefusals_data()
{
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<QList<double>>("speeds");
    QTest::addColumn<QString>("error");
    QTest::newRow("two pairs") << QList<double>{1, 2} << QList<double>{1, 2} << "2 pair(s) of readings";
    QTest::newRow("no spread in f") << QList<double>{5, 5, 5} << QList<double>{3, 4, 5} << "the same pulse rate";
    QTest::newRow("speeds falling") << QList<double>{1, 2, 3} << QList<double>{3, 2, 1} << "don't rise";
}

void CalibrationTest::fitRefusals()
{
    QFETCH(QList<double>, rates);
    QFETCH(QList<double>, speeds);
    QFETCH(QString, error);
    std::vector<ReferencePair> pairs;
    for (qsizetype i = 0; i < rates.size(); ++i)
        pairs.push_back({rates[i], speeds[i], {}});
    QString reason;
    QVERIFY(!FitLine(pairs, false, reason));
    QVERIFY2(reason.contains(error), qPrintable(reason));
}

QTEST_GUILESS_MAIN(CalibrationTest)
#include "tst_calibration.moc"
