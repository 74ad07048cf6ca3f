// The windlog program as a service runs it, on the simulated anemometer:
// its records against the pulses the simulator made, its signals, a full
// disk, a pulled adapter, a port that isn't there at start, its command line.
#include "WindlogRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>


class WindlogTest : public QObject
{
    Q_OBJECT

private slots:
    void steadyWindGivesExactRecords();
    void gustyWindCountsEveryPulseOnce();
    void endsOnSignal_data();
    void endsOnSignal();
    void hangUpReopensFile();
    void fullDiskLosesRecordsAndGoesOn();
    void pulledAdapterIsGoneThenBack_data();
    void pulledAdapterIsGoneThenBack();
    void missingPortIsTriedAgain_data();
    void missingPortIsTriedAgain();
    void statusLineOnlyOnTerminal();
    void badCommandLineOrLibrary_data();
    void badCommandLineOrLibrary();
    void recordsToStdoutInAFile();
    void missingLibraryIsExplained_data();
    void missingLibraryIsExplained();
    void secretsStayOutOfCoreDumps_data();
    void secretsStayOutOfCoreDumps();
    void qualityFlagsOnTheSimulatedAnemometer();
};

void WindlogTest::steadyWindGivesExactRecords()
{
    WindlogRun csv({"--every", "1"}, {"PORTSIM_WIND=3.5"});
    WindlogRun jsonl({"--every", "2", "--format", "jsonl", "--output", "placeholder"}, {"PORTSIM_WIND=6"});
    const QString jsonPath = jsonl.filePath("wind.jsonl");
    jsonl.process.setArguments({"--every", "2", "--format", "jsonl", "--output", jsonPath});
    csv.start();
    jsonl.start();
    QTest::qWait(5500);
    csv.stop();
    jsonl.stop();

    const QByteArray text = csv.output();
    QVERIFY2(text.startsWith(header + '\n'), text.constData());
    const QList<QStringList> records = csvRecords(text);
    QVERIFY2(records.size() >= 5, text.constData());
    const QString errors = csv.errors();
    int measuredInARow = 0;
    for (int i = 0; i < records.size(); ++i) {
        const QStringList &r = records[i];
        QCOMPARE(r.size(), 17);
        QVERIFY(QDateTime::fromString(r[0], Qt::ISODate).isValid() && r[0].endsWith('Z'));
        if (i > 0) // one record a second, on whole seconds
            QCOMPARE(QDateTime::fromString(records[i - 1][0], Qt::ISODate).secsTo(QDateTime::fromString(r[0], Qt::ISODate)), 1);
        if (isHeldUpRecord(r) && toldHeldUp(errors)) { // a stall of the machine: nothing measured, and told
            measuredInARow = 0;
            continue;
        }
        QVERIFY2(r.mid(1, 4) == (QStringList{"ok", "1", "7", "3.50"}), qPrintable(recordAndErrors(r, errors)));
        // The 3-second means need three windows.
        const QStringList means = ++measuredInARow < 3 ? QStringList{"", "", "", "", ""}
                                                       : QStringList{"3.50", "3.50", "", "", ""};
        QVERIFY2(r.mid(5, 5) == means, qPrintable(recordAndErrors(r, errors)));
        // A steady wind has no spread; its gust is its mean.
        const QStringList spread{"0.00", "0.000", measuredInARow < 3 ? "" : "1.00", "3.50", "3.50", "1.000", ""};
        QVERIFY2(r.mid(10) == spread, qPrintable(recordAndErrors(r, errors)));
    }

    QFile file(jsonPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() >= 3);
    static const QRegularExpression record(
        R"(^\{"time": "\d{4}-\d\d-\d\dT\d\d:\d\d:(\d\d)Z", "status": "ok", "seconds": ([12]), "pulses": (\d+), "mean": 6\.00, )"
        R"("gust": (null|6\.00), "lull": (null|6\.00), "mean2": null, "mean10": null, "beaufort": null, )"
        R"("sigma": 0\.00, "ti": 0\.000, "gustFactor": (null|1\.00), "min": 6\.00, "max": 6\.00, )"
        R"("availability": (1\.000, "flags": \[\]|0\.500, "flags": \["short"\])\}$)");
    for (const QByteArray &line : lines.first(lines.size() - 1)) {
        const auto match = record.match(QString::fromLatin1(line));
        QVERIFY2(match.hasMatch(), line.constData());
        QCOMPARE(match.captured(3).toInt(), 12 * match.captured(2).toInt());
    }
    QCOMPARE(lines.last(), QByteArray());
}

// A gusty day: each window's count is the rises the simulator made in it,
// none lost between windows and none counted twice.
void WindlogTest::gustyWindCountsEveryPulseOnce()
{
    // No constant wind is set here, so the expected counts can't be worked out beforehand and are
    // taken from the simulator's trace.
    WindlogRun run({"--every", "1"}, {"PORTSIM_SEED=7"});
    run.runFor(12'500);
    const QList<QStringList> records = csvRecords(run.output());
    // One trace line for a window; split at spaces, field 2 is the count from a fresh start and
    // field 3 the pulses made.
    QStringList windows = run.trace().filter(QRegularExpression("^WINDOW "));
    QVERIFY2(records.size() >= 11, run.output().constData());
    // The carried reading makes a difference whenever a pulse spans the
    // change of window: without it, the count would be the one that starts
    // afresh.
    for (int i = 0; i < records.size() && i < windows.size(); ++i) {
        const QStringList window = windows[i].split(' ');
        qInfo("window %d: counted %s, made %s (from a fresh start %s)", i, qPrintable(records[i][3]),
              qPrintable(window[3]), qPrintable(window[2]));
    }
    // The helper returns a description of the first disagreement it reports, or an empty text when
    // records and windows agree.
    const QString mismatch = recordsAgainstWindows(records, windows, run.errors());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Both signals must lead to the same orderly end, so the rows differ in nothing but the signal.
void WindlogTest::endsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The partial period's record, the lines off and the port closed, within 1.5 s.
void WindlogTest::endsOnSignal()
{
    QFETCH(int, signal);
    // With a period of an hour no record falls due during the run, so the one record expected
    // below can come only from the ending.
    WindlogRun run({"--every", "3600"}, {"PORTSIM_WIND=2"});
    // runFor returns how long the ending took, in milliseconds, counted apart from the 3300 ms of
    // running.
    const qint64 ending = run.runFor(3300, signal);
    QVERIFY2(ending < 1500, qPrintable(QString::number(ending)));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    const QList<QStringList> records = csvRecords(run.output());
    QCOMPARE(records.size(), 1);
    const int seconds = records[0][2].toInt();
    QVERIFY2(seconds >= 3 && seconds <= 4, qPrintable(records[0].join(',')));
    // 2 m/s is 4 pulses a second: 3 seconds measured must show 12 pulses, 4 seconds 16, and the
    // mean is 2.00 either way.
    QCOMPARE(records[0].mid(3, 2), (QStringList{QString::number(4 * seconds), "2.00"}));
    // Stamped with the end of its last window, not with the end of the hour.
    QVERIFY(qAbs(QDateTime::fromString(records[0][0], Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc())) <= 2);
    const QStringList trace = run.trace();
    QCOMPARE(trace.mid(0, 4), (QStringList{"OPENCOM COM2,9600,N,8,1 -> 2", "TXD 0", "RTS 0", "DTR 1"}));
    // The first three matches are the TXD, RTS and DTR lines of the opening, and mid(3) drops
    // them. What is left must be exactly the closing sequence, so a line switched during
    // measuring, or a port closed before its lines are off, fails here.
    QCOMPARE(trace.filter(QRegularExpression("^(DTR|RTS|TXD|CLOSECOM)")).mid(3),
             (QStringList{"DTR 0", "RTS 0", "TXD 0", "CLOSECOM"}));
    QVERIFY(!trace.last().startsWith("OPENCOM"));
}

// Log rotation: the file is renamed, SIGHUP, and records go on in a new file
// with its own header; none is lost.
void WindlogTest::hangUpReopensFile()
{
    WindlogRun run({"--every", "1", "--output", "wind.csv"}, {"PORTSIM_WIND=1"});
    const QString path = run.filePath("wind.csv");
    run.process.setArguments({"--every", "1", "--output", path});
    // Records on both sides of the rotation, however slowly a loaded machine starts windlog.
    auto recordsIn = [](const QString &file) {
        // A file that can't be opened counts as 0 records, not as an error: after the rename the
        // path doesn't exist until windlog has made it anew.
        QFile records(file);
        return records.open(QIODevice::ReadOnly) ? csvRecords(records.readAll()).size() : 0;
    };
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(recordsIn(path) >= 2, 15'000);
    // A rename doesn't disturb a file that is open: windlog goes on writing to the renamed one
    // until the signal makes it open the path again.
    QVERIFY(QFile::rename(path, path + ".1"));
    ::kill(static_cast<pid_t>(run.process.processId()), SIGHUP);
    // The same path now means the new file, so this waits for records written after the rotation.
    QTRY_VERIFY_WITH_TIMEOUT(recordsIn(path) >= 2, 15'000);
    run.stop();
    QCOMPARE(run.process.exitCode(), 0);

    QFile rotated(path + ".1"), current(path);
    QVERIFY(rotated.open(QIODevice::ReadOnly) && current.open(QIODevice::ReadOnly));
    const QList<QStringList> before = csvRecords(rotated.readAll()), after = csvRecords(current.readAll());
    QVERIFY(before.size() >= 2 && after.size() >= 2);
    // One record for each window across both files: a record dropped at the change would make the
    // sum too small, one written to both too large.
    QCOMPARE(before.size() + after.size(), run.trace().filter(QRegularExpression("^WINDOW ")).size());
    // readAll() left the position at the end; without going back, readLine() would find nothing.
    current.seek(0);
    QVERIFY(current.readLine().startsWith(header));
    // With --output, nothing may go to standard output as well.
    QCOMPARE(run.output(), QByteArray());
}

// The disk fills for a few seconds: the first lost record is told, and
// the count of those lost when one is written again, not a line each (the
// journal may be on the same full disk).
void WindlogTest::fullDiskLosesRecordsAndGoesOn()
{
    WindlogRun run({"--every", "1", "--output", "wind.csv"}, {"PORTSIM_WIND=1"});
    const QString path = run.filePath("wind.csv"), diskSwitch = run.filePath("disk-switch");
    run.process.setArguments({"--every", "1", "--output", path});
    QProcessEnvironment env = run.process.processEnvironment();
    env.insert("LD_PRELOAD", FAKE_FULL_DISK);
    env.insert("FAKE_DISK_SWITCH", diskSwitch);
    env.insert("FAKE_DISK_PATH", path);
    run.process.setProcessEnvironment(env);
    auto recordsIn = [&path] {
        QFile records(path);
        return records.open(QIODevice::ReadOnly) ? csvRecords(records.readAll()).size() : 0;
    };
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(recordsIn() >= 2, 15'000);
    QFile full(diskSwitch);
    QVERIFY(full.open(QIODevice::WriteOnly) && full.write("ENOSPC") == 6);
    full.close();
    QTRY_VERIFY_WITH_TIMEOUT(run.errors().count("can't write a record") == 1, 10'000);
    QTest::qWait(3500);
    const qsizetype before = recordsIn();
    QVERIFY(QFile::remove(diskSwitch));
    QTRY_VERIFY_WITH_TIMEOUT(recordsIn() >= before + 2, 15'000);
    run.stop();
    QCOMPARE(run.process.exitCode(), 0);

    const QStringList lines = run.errors().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("windlog: can't write a record to " + path + ": No space left on device"),
             qPrintable(lines[0]));
    static const QRegularExpression again("^windlog: writing to .* again; (\\d+) record\\(s\\) were lost$");
    const QRegularExpressionMatch told = again.match(lines[1]);
    QVERIFY2(told.hasMatch(), qPrintable(lines[1]));
    // Every window made a record, written or told as lost; the trace's last
    // window may be the one under way at the stop, which makes none.
    const qsizetype windows = run.trace().filter(QRegularExpression("^WINDOW ")).size();
    const qsizetype accounted = recordsIn() + told.captured(1).toInt();
    QVERIFY(told.captured(1).toInt() >= 3);
    QVERIFY2(accounted == windows || accounted == windows - 1, qPrintable(QString::number(windows)));
}

// Records while the adapter is away say so and have no speeds; it is opened
// again 10 s after the last attempt, and measuring goes on.
void WindlogTest::pulledAdapterIsGoneThenBack_data()
{
    // Extra environment for the simulator; the empty row leaves the count to sampling.
    QTest::addColumn<QStringList>("counting");
    QTest::newRow("the line sampled") << QStringList{};
    QTest::newRow("the driver's count") << QStringList{"PORTSIM_DRIVER_COUNTER=1"};
}

void WindlogTest::pulledAdapterIsGoneThenBack()
{
    QFETCH(QStringList, counting);
    WindlogRun run({"--every", "1"}, QStringList{"PORTSIM_WIND=2", "PORTSIM_UNPLUG_AFTER_MS=1500"} + counting);
    run.runFor(12'800);
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY2(records.size() >= 12, run.output().constData());
    QCOMPARE(records[0].mid(1, 4), (QStringList{"ok", "1", "4", "2.00"}));
    const QList<QStringList> gone = recordsOfStatus(records, "gone");
    QVERIFY2(gone.size() >= 8, run.output().constData());
    for (const QStringList &record : gone)
        QCOMPARE(record.mid(2), (QStringList{"0", "0", "", "", "", "", "", "", "", "", "", "", "", "0.000", "short"}));
    // Back at the retry: ok again with the right speed.
    const int firstGone = records.indexOf(gone.first());
    const int back = records.indexOf(recordsOfStatus(records.mid(firstGone), "ok").value(0));
    QVERIFY2(back > firstGone, run.output().constData());
    QCOMPARE(records[back].mid(2, 3), (QStringList{"1", "4", "2.00"}));
    QCOMPARE(run.trace().filter(QRegularExpression("^OPENCOM")).size(), 2);
    const QString errors = run.errors();
    QVERIFY2(errors.startsWith("windlog: COM2 has gone; trying again every 10 s\n"
                               "windlog: measuring on COM2 again\n"),
             qPrintable(errors));
}

// Without --port both ports are tried and COM2 is the one opened in the end; with --port COM1 the
// message and the reopening concern COM1 alone.
void WindlogTest::missingPortIsTriedAgain_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reopened");

    QTest::newRow("neither port") << QStringList{"--every", "1"}
                                  << QStringList{"PORTSIM_COM1=missing", "PORTSIM_COM2=missing"}
                                  << "neither COM2 nor COM1 can be opened" << "OPENCOM COM2,9600,N,8,1 -> 2";
    QTest::newRow("the port asked for") << QStringList{"--every", "1", "--port", "COM1"}
                                        << QStringList{"PORTSIM_COM1=taken"} << "COM1 can't be opened"
                                        << "OPENCOM COM1,9600,N,8,1 -> 1";
}

void WindlogTest::missingPortIsTriedAgain()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, message);
    QFETCH(QString, reopened);
    WindlogRun run(arguments, environment + QStringList{"PORTSIM_WIND=2", "PORTSIM_FREE_AFTER_MS=5000"});
    run.runFor(12'500);
    const QList<QStringList> records = csvRecords(run.output());
    QVERIFY2(records.size() >= 12, run.output().constData());
    const QList<QStringList> noPort = recordsOfStatus(records, "no-port");
    QVERIFY2(noPort.size() >= 9, run.output().constData());
    QCOMPARE(records.first(), noPort.first());
    for (const QStringList &record : noPort)
        QCOMPARE(record.mid(2), (QStringList{"0", "0", "", "", "", "", "", "", "", "", "", "", "", "0.000", "short"}));
    QCOMPARE(records.last().mid(1, 4), (QStringList{"ok", "1", "4", "2.00"}));
    QCOMPARE(run.trace().filter(QRegularExpression("^OPENCOM")).last(), reopened);
    // One line from windlog for the outage, one from the library per port.
    const QStringList errors = run.errors().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(errors.filter("windlog: ").size(), 2);
    QCOMPARE(errors.filter("windlog: ")[0], "windlog: " + message + "; trying again every 10 s");
    // Not "again": it had never measured.
    QCOMPARE(errors.filter("windlog: ")[1], QStringLiteral("windlog: measuring on %1").arg(reopened.mid(8, 4)));
    QCOMPARE(errors.filter("Port (simulated)").size(), arguments.contains("--port") ? 1 : 2);
}

// The status line goes to a terminal, rewritten in place each window, and
// never into a file or pipe.
// On a terminal, with the way its port is counted; in a pipe, nothing.
void WindlogTest::statusLineOnlyOnTerminal()
{
    struct Terminal
    {
        int master = -1, slave = -1;
        char name[256] = {};
    } sampledScreen, driverScreen;
    for (Terminal *terminal : {&sampledScreen, &driverScreen})
        QVERIFY(openpty(&terminal->master, &terminal->slave, terminal->name, nullptr, nullptr) == 0);
    WindlogRun sampled({"--every", "1"}, {"PORTSIM_WIND=3.5"});
    sampled.process.setStandardErrorFile(QString::fromLatin1(sampledScreen.name));
    WindlogRun byDriver({"--every", "1"}, {"PORTSIM_WIND=3.5", "PORTSIM_DRIVER_COUNTER=1"});
    byDriver.process.setStandardErrorFile(QString::fromLatin1(driverScreen.name));
    WindlogRun inPipe({"--every", "1"}, {"PORTSIM_WIND=3.5"});
    for (WindlogRun *run : {&sampled, &byDriver, &inPipe})
        run->start();
    QTest::qWait(4500);
    for (WindlogRun *run : {&sampled, &byDriver, &inPipe})
        run->stop();
    auto screenOf = [](Terminal &terminal) {
        ::close(terminal.slave);
        fcntl(terminal.master, F_SETFL, O_NONBLOCK);
        QByteArray screen;
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal.master, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, got);
        ::close(terminal.master);
        return withoutStartNotices(QString::fromLatin1(screen));
    };
    const QString sampledText = screenOf(sampledScreen);
    const QString driverText = screenOf(driverScreen);
    QVERIFY2(sampledText.contains("\033[KCOM2 (sampled)  3.5 m/s  12.6 km/h  gust 3.5 m/s\r"), qPrintable(sampledText));
    QVERIFY2(driverText.contains("\033[KCOM2 (driver)  3.5 m/s  12.6 km/h  gust 3.5 m/s\r"), qPrintable(driverText));
    // A window held up by a stall of the loaded machine is told on a line of
    // its own; the status line itself never ends one.
    for (const QString &screen : {sampledText, driverText})
        QVERIFY2(!withoutToldHeldUp(screen).contains('\n'), qPrintable(screen));
    QCOMPARE(withoutToldHeldUp(inPipe.errors()), QString());
}

void WindlogTest::badCommandLineOrLibrary_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("libraryDir");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("mentions");

    QTest::newRow("unknown option") << QStringList{"--sped"} << QString(SIMULATED_PORT_DIR) << 2
                                    << QStringList{"windlog: unknown option '--sped'\n", "windlog --help"};
    QTest::newRow("a misspelt option") << QStringList{"--evry", "10"} << QString(SIMULATED_PORT_DIR) << 2
                                       << QStringList{"windlog: unknown option '--evry'; did you mean '--every'?"};
    QTest::newRow("a misspelt command") << QStringList{"port"} << QString(SIMULATED_PORT_DIR) << 2
                                        << QStringList{"windlog: 'port' is no command of windlog's; did you mean 'windlog ports'?"};
    QTest::newRow("an option without its value") << QStringList{"--every"} << QString(SIMULATED_PORT_DIR) << 2
                                                 << QStringList{"windlog: --every takes a value"};
    QTest::newRow("bad value") << QStringList{"--factor", "-1"} << QString(SIMULATED_PORT_DIR) << 2
                               << QStringList{"--factor"};
    QTest::newRow("a quality bound of 0") << QStringList{"--flag-step", "0"} << QString(SIMULATED_PORT_DIR) << 2
                                          << QStringList{"windlog: --flag-step takes a number above 0 and up to 1000, not '0'"};
    QTest::newRow("a share over 100 %") << QStringList{"--flag-availability", "120"} << QString(SIMULATED_PORT_DIR) << 2
                                        << QStringList{"--flag-availability takes a number above 0 and up to 100"};
    QTest::newRow("turbines without the page") << QStringList{"--turbines", "/usr/share/windlog/turbines"}
                                               << QString(SIMULATED_PORT_DIR) << 2 << QStringList{"--turbines goes with --http"};
    QTest::newRow("file that can't be opened") << QStringList{"--output", "/proc/windlog/wind.csv"}
                                               << QString(SIMULATED_PORT_DIR) << 1
                                               << QStringList{"windlog: can't open /proc/windlog/wind.csv"};
    // A library without CTS, as windmeter reports it.
    QTest::newRow("library without an entry") << QStringList{} << QString(PORT_WITHOUT_DIR_PREFIX "CTS") << 1
                                              << QStringList{"windlog: ", "libPort.so", "CTS"};
    // A port that another program serves on: windlog's words alone, not the library's.
    static QTcpServer taken;
    if (!taken.isListening())
        taken.listen(QHostAddress::LocalHost, 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    QTest::newRow("a page's port in use") << QStringList{"--http", address} << QString(SIMULATED_PORT_DIR) << 1
                                          << QStringList{"windlog: can't serve the web page on http://" + address
                                                         + "/: another program serves on that port already; give "
                                                           "another with --http ADDRESS:PORT\n"};
}

void WindlogTest::badCommandLineOrLibrary()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, libraryDir);
    QFETCH(int, exitCode);
    QFETCH(QStringList, mentions);
    WindlogRun run(arguments, {}, libraryDir);
    run.start();
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), exitCode);
    const QString errors = run.errors();
    for (const QString &mention : mentions)
        QVERIFY2(errors.contains(mention), qPrintable(errors));
    // Every line windlog's own, none a library's.
    for (const QString &line : errors.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(line.startsWith("windlog: ") || line.startsWith("Try 'windlog --help'"), qPrintable(errors));
    QCOMPARE(run.output(), QByteArray());
}

// Standard output appended by the shell to a file that has records already
// (windlog >> wind.csv): the records follow them, and stderr has windlog's
// lines alone, none of Qt's.
void WindlogTest::recordsToStdoutInAFile()
{
    WindlogRun run({"--every", "1"}, {"PORTSIM_WIND=2"});
    const QString file = run.filePath("wind.csv");
    const QByteArray before = "time,status,seconds,pulses,mean,gust,lull,mean2,mean10,beaufort\n"
                              "2026-12-13T15:27:00Z,ok,3,12,2.00,2.00,2.00,,,\n";
    {
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write(before) == before.size());
    }
    run.process.setStandardOutputFile(file, QIODevice::Append);
    run.runFor(2500);
    QCOMPARE(run.process.exitCode(), 0);
    QFile records(file);
    QVERIFY(records.open(QIODevice::ReadOnly));
    const QByteArray text = records.readAll();
    QVERIFY2(text.startsWith(before) && csvRecords(text).size() >= 3, text.constData());
    QCOMPARE(withoutToldHeldUp(run.errors()), QString());
}

void WindlogTest::missingLibraryIsExplained_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("program");
    // A port that no machine has: were a Port library found after all, it
    // could open nothing.
    QTest::newRow("recording") << QStringList{"--port", "/nonexistent/ttyUSB9"} << "windlog: ";
    QTest::newRow("check-port") << QStringList{"check-port", "/nonexistent/ttyUSB9"} << "windlog check-port: ";
}

// windlog copied where no Port library is beside it, and none in
// LD_LIBRARY_PATH: what to do, in its own words.
void WindlogTest::missingLibraryIsExplained()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, program);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("bin") && QDir(dir.path()).mkpath("empty"));
    const QString copy = dir.filePath("bin/windlog");
    QVERIFY(QFile::copy(WINDLOG_PROGRAM, copy));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", dir.filePath("empty"));
    process.setProcessEnvironment(environment);
    process.start(copy, arguments);
    QVERIFY(process.waitForFinished(5000));
    const QString errors = withoutStartNotices(QString::fromLocal8Bit(process.readAllStandardError()));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.startsWith(program + "the Port library (libPort.so), which reads the serial port, can't be "
                                         "loaded (libPort.so: cannot open shared object file"),
             qPrintable(errors));
    QVERIFY2(errors.contains("Install windlog's package") && errors.contains("LD_LIBRARY_PATH"), qPrintable(errors));
    QCOMPARE(errors.count('\n'), 1);
}

void WindlogTest::secretsStayOutOfCoreDumps_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("dumps");
    QTest::newRow("no secret") << QStringList{} << true;
    QTest::newRow("the broker's password") << QStringList{"WINDLOG_MQTT_PASSWORD=s3cret"} << false;
}

// Once windlog holds a secret, it may dump no core: the limit is 0 however
// the user's was set.
void WindlogTest::secretsStayOutOfCoreDumps()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, dumps);
    rlimit core{};
    QVERIFY(getrlimit(RLIMIT_CORE, &core) == 0);
    const rlimit before = core;
    core.rlim_cur = core.rlim_max;
    QVERIFY2(core.rlim_cur > 0 && setrlimit(RLIMIT_CORE, &core) == 0, "core dumps can't be allowed here");
    // A broker that isn't there: the password is read all the same.
    WindlogRun run({"--every", "1", "--mqtt", QStringLiteral("mqtt://station@127.0.0.1:%1").arg(freeLoopbackPort())}, environment);
    run.start();
    setrlimit(RLIMIT_CORE, &before);
    // Every output is built before the first record.
    QTRY_VERIFY_WITH_TIMEOUT(!csvRecords(run.output()).isEmpty(), 10'000);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(run.process.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QString coreLine = QString::fromLatin1(limits.readAll()).split('\n').filter("Max core file size").value(0);
    run.stop();
    QVERIFY2(coreLine.simplified().startsWith("Max core file size 0 0") != dumps, qPrintable(coreLine));
}

QTEST_GUILESS_MAIN(WindlogTest)
#include "tst_windlog.moc"

// Each of the quality tests' findings on the simulated anemometer, with
// bounds short enough for a test: a seized cup (a calm of 7 s), a stuck
// reading (a steady wind for 3.6 s), a spike (a window of interference that,
// at this calibration, reads 10 m/s) and a gap (the adapter pulled).
void WindlogTest::qualityFlagsOnTheSimulatedAnemometer()
{
    WindlogRun seized({"--every", "2", "--flag-seized-hours", "0.002"}, {"PORTSIM_WIND=0"});
    WindlogRun steady({"--every", "1", "--calibration", "0.02", "--flag-stuck-hours", "0.001"},
                      {"PORTSIM_WIND=3.5", "PORTSIM_BURST_WINDOW=3", "PORTSIM_UNPLUG_AFTER_MS=9500"});
    seized.start();
    steady.start();
    QTest::qWait(12'500);
    seized.stop();
    steady.stop();

    // Each record's flags, and the records' times from the first.
    auto flagsOf = [](const QList<QStringList> &records) {
        QStringList flags;
        for (const QStringList &record : records)
            flags << record.value(16);
        return flags;
    };
    const QList<QStringList> calm = csvRecords(seized.output());
    QVERIFY2(calm.size() >= 6, seized.output().constData());
    const QStringList calmFlags = flagsOf(calm);
    // From 7.2 s of calm on, every record is stuck; none before 6 s.
    QVERIFY2(calmFlags.mid(0, 2).filter("stuck").isEmpty() && calmFlags.last() == "stuck", qPrintable(calmFlags.join('|')));

    const QList<QStringList> records = csvRecords(steady.output());
    const QStringList flags = flagsOf(records);
    QVERIFY2(records.size() >= 11, steady.output().constData());
    const QString context = flags.join('|') + '\n' + steady.errors();
    // The spike: a step up to it and one down from it, and no stuck reading
    // across it.
    const qsizetype spike = records.indexOf(*std::find_if(records.begin(), records.end(), [](const QStringList &r) {
        return r.value(4).toDouble() > 5;
    }));
    QVERIFY2(spike > 0 && spike + 1 < flags.size(), qPrintable(context));
    QCOMPARE(flags[spike], QStringLiteral("step"));
    QCOMPARE(flags[spike + 1], QStringLiteral("step"));
    // The steady wind after it is stuck once it has lasted 3.6 s.
    const qsizetype stuck = flags.indexOf("stuck");
    QVERIFY2(stuck >= spike + 4 && stuck <= spike + 6, qPrintable(context));
    // The adapter pulled: the records of the gap measured nothing, short.
    const QList<QStringList> gone = recordsOfStatus(records, "gone");
    QVERIFY2(!gone.isEmpty(), qPrintable(context));
    for (const QStringList &record : gone)
        QCOMPARE(record.mid(15), (QStringList{"0.000", "short"}));
}
