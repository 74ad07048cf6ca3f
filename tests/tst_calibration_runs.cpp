// windlog converting pulses by the calibration it is given, on the simulated
// anemometer: the same speed in every output, calm windows still calm, a
// burst of interference left out, a sensor that stops warned of, the
// calibration noted in the archive, and windlog calibrate fitting the line
// back from the archive's own records.
#include "TestDatabase.h"
#include "WindlogRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QString nrg40c = QStringLiteral("0.765 m/s per pulse a second + 0.35 m/s");

// The speed of a window of 7 pulses on that line, as windlog computes it.
double nrgSpeed(int pulses)
{
    return 0.765 * pulses + 0.35;
}

QJsonObject jsonObject(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The value of a metric's sample line, or -1 where there is none.
double metric(const QByteArray &metrics, const QByteArray &name)
{
    for (const QByteArray &line : metrics.split('\n')) {
        if (line.startsWith(name + ' '))
            return line.mid(name.size() + 1).toDouble();
    }
    return -1;
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

struct Command
{
    int status = -1;
    QByteArray output;
    QString errors;
};

Command windlog(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(WINDLOG_PROGRAM), arguments);
    process.waitForFinished(30'000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

class CalibrationRunsTest : public QObject
{
    Q_OBJECT

private slots:
    void lineWithOffsetInEveryOutput();
    void calmStaysCalmAndStillSensorIsWarned();
    void burstOfInterferenceIsLeftOut();
    void calibrateFitsTheArchivesRecords();
    void tableFileFaultEndsBeforeAnything();
};

// A steady 7 pulses a second: 0.765 x 7 + 0.35 m/s in the records, the page's
// API and the archive; the calibration told, shown and noted; the raw pulses
// counted in the metrics.
void CalibrationRunsTest::lineWithOffsetInEveryOutput()
{
    const int port = freeLoopbackPort();
    WindlogRun run({}, {"PORTSIM_WIND=3.5"});
    const QString archive = run.filePath("wind.db");
    run.process.setArguments({"--every", "1", "--calibration", "0.765,0.35", "--http",
                              QStringLiteral("127.0.0.1:%1").arg(port), "--archive", archive});
    run.start();
    QTest::qWait(4500);
    const QJsonObject now = jsonObject(httpGet(port, "/api/now"));
    const QByteArray metrics = httpGet(port, "/metrics");
    run.stop();

    const QString errors = run.errors();
    QVERIFY2(run.rawErrors().contains(QRegularExpression("^windlog: calibration: " + QRegularExpression::escape(nrg40c)
                                                         + "\nwindlog: web page at ")),
             qPrintable(run.rawErrors()));
    const QString speed = QString::number(nrgSpeed(7), 'f', 2);
    int measured = 0;
    for (const QStringList &record : csvRecords(run.output())) {
        if (isHeldUpRecord(record) && toldHeldUp(errors))
            continue;
        QCOMPARE(record.mid(1, 6), (QStringList{"ok", "1", "7", speed, record[5], record[6]}));
        for (int field : {5, 6}) // gust and lull, once three windows measured
            QVERIFY2(record[field].isEmpty() || record[field] == speed, qPrintable(recordAndErrors(record, errors)));
        ++measured;
    }
    QVERIFY(measured >= 3);

    QCOMPARE(now.value("calibration").toString(), nrg40c);
    QCOMPARE(now.value("speed").toDouble(), speed.toDouble());
    QVERIFY(passesPromtool(metrics));
    QVERIFY2(metrics.contains("windlog_calibration_info{calibration=\"" + nrg40c.toUtf8() + "\"} 1\n"), metrics.constData());
    QVERIFY(metric(metrics, "windlog_pulses_total") >= 7 * 3);
    QCOMPARE(std::fmod(metric(metrics, "windlog_pulses_total"), 7.0), 0.0);

    Database db(archive);
    const QString centimetres = QString::number(std::llround(nrgSpeed(7) * 100));
    const QStringList means = db.column("SELECT mean FROM records WHERE seconds = 1");
    QVERIFY(!means.isEmpty());
    QCOMPARE(means, QStringList(means.size(), centimetres));
    QCOMPARE(db.column("SELECT calibration FROM calibrations"), QStringList{nrg40c});
}

// No pulse is a calm, 0 m/s, never the offset; cups that stay still past the
// warning's time are said to, on stderr once and on the page.
void CalibrationRunsTest::calmStaysCalmAndStillSensorIsWarned()
{
    const int port = freeLoopbackPort();
    WindlogRun run({"--every", "1", "--calibration", "0.765,0.35", "--still-warning", "2",
                    "--http", QStringLiteral("127.0.0.1:%1").arg(port)},
                   {"PORTSIM_WIND=0"});
    run.start();
    QTest::qWait(3800);
    const QJsonObject now = jsonObject(httpGet(port, "/api/now"));
    run.stop();
    const QString errors = run.errors();
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY(records.size() >= 2);
    for (const QStringList &record : records) {
        if (!(isHeldUpRecord(record) && toldHeldUp(errors)))
            QCOMPARE(record.mid(1, 4), (QStringList{"ok", "1", "0", "0.00"}));
    }
    QCOMPARE(errors.count("no pulse for 2 s: check the sensor; nothing goes to the networks until a pulse comes"), 1);
    QVERIFY(now.value("stillSeconds").toInt() >= 2);
    QVERIFY2(now.value("sensorWarning").toString().endsWith(" s: check the sensor"),
             qPrintable(now.value("sensorWarning").toString()));
}

// The third window full of interference (500 rises): above 75 m/s, left out
// of the records, told once, counted in the metrics with its pulses.
void CalibrationRunsTest::burstOfInterferenceIsLeftOut()
{
    const int port = freeLoopbackPort();
    WindlogRun run({"--every", "1", "--http", QStringLiteral("127.0.0.1:%1").arg(port)},
                   {"PORTSIM_WIND=3.5", "PORTSIM_BURST_WINDOW=3"});
    run.start();
    QTest::qWait(5500);
    const QByteArray metrics = httpGet(port, "/metrics");
    run.stop();
    const QString errors = run.errors();
    QVERIFY(run.trace().contains("BURST"));
    QCOMPARE(errors.count("is above the highest plausible speed, 75 m/s"), 1);
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY(records.size() >= 4);
    int leftOut = 0;
    for (const QStringList &record : records) {
        if (isHeldUpRecord(record)) { // the burst, or a stall of the machine that windlog told
            ++leftOut;
            continue;
        }
        QCOMPARE(record.mid(1, 4), (QStringList{"ok", "1", "7", "3.50"}));
        QVERIFY2(record[5].isEmpty() || record[5] == "3.50", qPrintable(recordAndErrors(record, errors))); // never a gust of it
    }
    QVERIFY(leftOut >= 1);
    QVERIFY2(leftOut == 1 || toldHeldUp(errors), qPrintable(errors));
    QCOMPARE(metric(metrics, "windlog_implausible_windows_total"), 1.0);
    QVERIFY(metric(metrics, "windlog_pulses_total") > 7 * 3 + 300);
}

// A reference log made from the archive's own records, each at its record's
// end time on the line that windlog was given: windlog calibrate pairs them
// by time and finds the line again. A reading with no record is left out.
void CalibrationRunsTest::calibrateFitsTheArchivesRecords()
{
    WindlogRun run({});
    const QString archive = run.filePath("wind.db");
    run.process.setArguments({"--every", "1", "--calibration", "0.765,0.35", "--archive", archive});
    run.runFor(9000); // the gusty wind: a spread of pulse rates
    Database db(archive);
    const QStringList rows = db.column("SELECT time || ' ' || pulses FROM records WHERE status = 0 AND seconds = 1 "
                                       "AND pulses > 0");
    QVERIFY2(rows.size() >= 5, qPrintable(rows.join(", ")));
    QByteArray log = "time,reference m/s\n";
    for (const QString &row : rows) {
        const qint64 time = row.section(' ', 0, 0).toLongLong();
        const int pulses = row.section(' ', 1).toInt();
        log += QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate).toUtf8() + ','
            + QByteArray::number(nrgSpeed(pulses), 'f', 6) + '\n';
    }
    log += "2001-01-01T00:00:00Z,3.2\n";
    const QString reference = run.filePath("reference.csv");
    QVERIFY(writeFile(reference, log));

    const Command fit = windlog({"calibrate", "--archive", archive, reference});
    QVERIFY2(fit.status == 0, qPrintable(fit.errors));
    QVERIFY2(fit.output.contains("option: --calibration 0.765,0.35\n"), fit.output.constData());
    QVERIFY2(fit.output.contains(QByteArray("pairs: ") + QByteArray::number(rows.size()) + '\n'), fit.output.constData());
    QVERIFY2(fit.errors.contains("1 reading(s) had no record that measured at their time"), qPrintable(fit.errors));

    // Too few readings, a bad line, and a missing archive: refused, exit 1.
    QVERIFY(writeFile(reference, "2026-12-14T10:00:00Z,3\n2026-12-14T10:00:01Z,4\n"));
    const Command few = windlog({"calibrate", "--archive", archive, reference});
    QCOMPARE(few.status, 1);
    QVERIFY(writeFile(reference, "time,m/s\n2026-12-14T10:00:00Z,3\nyesterday,4\n"));
    const Command bad = windlog({"calibrate", "--archive", archive, reference});
    QCOMPARE(bad.status, 1);
    QVERIFY2(bad.errors.contains(reference + ":3: 'yesterday' is no time"), qPrintable(bad.errors));
    QCOMPARE(windlog({"calibrate", "--archive", run.filePath("none.db"), reference}).status, 1);
    QCOMPARE(windlog({"calibrate"}).status, 2);
}

// A table that isn't one ends windlog at once with its file and line, having
// written nothing.
void CalibrationRunsTest::tableFileFaultEndsBeforeAnything()
{
    QTemporaryDir dir;
    const QString table = dir.filePath("cups.txt");
    QVERIFY(writeFile(table, "# f v\n1 0.8\n10 8.1\n9 9\n"));
    const QString output = dir.filePath("wind.csv");
    const Command refused = windlog({"--calibration-table", table, "--output", output});
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.errors, "windlog: " + table + ":4: the pulse rate '9' is not above the line before's\n");
    QVERIFY(!QFile::exists(output));
    const Command both = windlog({"--calibration-table", table, "--sensor", "nrg-40c"});
    QCOMPARE(both.status, 2);
    const Command list = windlog({"--sensor", "list"});
    QCOMPARE(list.status, 0);
    QVERIFY2(list.output.contains("\nnrg-40c ") && list.output.contains("0.76500") && list.output.contains("0.350"),
             list.output.constData());
}

QTEST_GUILESS_MAIN(CalibrationRunsTest)
#include "tst_calibration_runs.moc"
