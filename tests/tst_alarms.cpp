// Wind alarms: the state of one alarm against wind histories, window by
// window; the measures that the board takes from the recorder's windows; and
// windlog telling its alarms on stderr, on the web page and through the
// alarm command, on the simulated anemometer.
#include "AlarmBoard.h"
#include "Recorder.h"
#include "WindlogRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// A history: a speed a window ("x": nothing measured), one second apart.
QList<std::optional<double>> history(const QString &text)
{
    QList<std::optional<double>> values;
    for (const QString &word : text.split(' ', Qt::SkipEmptyParts))
        values.append(word == QLatin1String("x") ? std::nullopt : std::optional<double>(word.toDouble()));
    return values;
}

// A script for --alarm-command that writes down each call, its start and end,
// after taking `seconds` over it.
QString loggingCommand(const QTemporaryDir &dir, const QString &seconds)
{
    const QString path = dir.filePath("command.sh");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("#!/bin/sh\necho \"start $*\" >>'%1'\necho \"told $1 $2\"\nsleep %2\necho \"end $1 $2\" >>'%1'\n")
                     .arg(dir.filePath("calls"), seconds)
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class AlarmsTest : public QObject
{
    Q_OBJECT

private slots:
    void statesOverWindHistories_data();
    void statesOverWindHistories();
    void measuresOfAWindow();
    void toldOnStderrThePageAndTheCommand_data();
    void toldOnStderrThePageAndTheCommand();
    void commandThatHangsOrCantRun_data();
    void commandThatHangsOrCantRun();
};

void AlarmsTest::statesOverWindHistories_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("winds"); // m/s a window
    QTest::addColumn<QString>("changes"); // STATE@window

    QTest::newRow("raised at once, cleared at once") << "a:speed>=10" << "9 10 11 9" << "OFF@0 ON@1 OFF@3";
    QTest::newRow("raised after 3 s on end") << "a:speed>=10,after=3" << "10 10 9 10 10 10 10" << "OFF@0 ON@5";
    QTest::newRow("hold begun again by a gust above clear")
        << "a:gust>=10,clear=7,hold=3" << "10 6 6 8 6 6 6" << "ON@0 OFF@6";
    QTest::newRow("a wind that hovers at the threshold doesn't flap")
        << "a:speed>=10,clear=7" << "9.8 10.2 9.9 10.1 9.7 10.3 9.9 7.5" << "OFF@0 ON@1";
    QTest::newRow("between clear and threshold it stays as it was")
        << "a:speed>=10,clear=7" << "8 12 8 6 8" << "OFF@0 ON@1 OFF@3";
    QTest::newRow("units: 36 km/h is 10 m/s") << "a:speed>=36km/h" << "9.9 10" << "OFF@0 ON@1";
    QTest::newRow("sensor lost: unknown") << "a:speed>=10" << "11 x x 5" << "ON@0 unknown@1 OFF@3";
    QTest::newRow("sensor lost, failsafe: raised, cleared after hold")
        << "a:speed>=10,clear=7,hold=2,failsafe" << "5 5 x 5 5 12 5 5" << "OFF@1 ON@2 OFF@4 ON@5 OFF@7";
    QTest::newRow("start-up, failsafe: raised until wind clears it") << "a:speed>=10,failsafe" << "x x 3" << "OFF@2";
    QTest::newRow("start-up: unknown until the first window") << "a:gust>=10" << "x 12" << "ON@1";
    QTest::newRow("the threshold itself raises") << "a:mean10>=6bft" << "10.7 10.8" << "OFF@0 ON@1";
    // Seconds since the last pulse: raised once the cups have been still
    // that long, cleared by the first pulse.
    QTest::newRow("still: raised at its time, cleared by a pulse") << "cups:still>=1min" << "58 59 60 61 0 1"
                                                                   << "OFF@0 ON@2 OFF@4";
    QTest::newRow("still: a lost port is no pulse") << "cups:still>=5" << "4 5 x 7 0" << "OFF@0 ON@1 unknown@2 ON@3 OFF@4";
}

void AlarmsTest::statesOverWindHistories()
{
    QFETCH(QString, rule);
    QFETCH(QString, winds);
    QFETCH(QString, changes);

    QString error;
    const std::optional<AlarmRule> parsed = ParseAlarmRule(rule, error);
    QVERIFY2(parsed, qPrintable(error));
    Alarm alarm(*parsed);
    QCOMPARE(alarm.state(), parsed->failsafe ? AlarmState::On : AlarmState::Unknown);
    const int64_t start = 1'800'000'000'000;
    QStringList seen;
    const QList<std::optional<double>> values = history(winds);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int64_t end = start + 1000 * i;
        if (const std::optional<AlarmChange> change = alarm.add(end, values[i])) {
            seen << QStringLiteral("%1@%2").arg(QLatin1StringView(AlarmStateName(change->state))).arg(i);
            QCOMPARE(change->time, end);
            QCOMPARE(change->value, values[i]);
        }
    }
    QCOMPARE(seen.join(' '), changes);
}

// The board takes each alarm's measure from the window, and nothing from a
// window that measured nothing.
void AlarmsTest::measuresOfAWindow()
{
    std::vector<AlarmRule> rules;
    for (const char *text : {"now:speed>=10", "gust:gust>=10", "two:mean2>=4", "ten:mean10>=4", "cups:still>=60"}) {
        QString error;
        rules.push_back(*ParseAlarmRule(QLatin1String(text), error));
    }
    AlarmBoard board(rules);
    QStringList told;
    const auto add = [&board, &told](const MeasuredWindow &window) {
        for (const AlarmChange &change : board.addWindow(window))
            told << change.name + ' ' + AlarmStateName(change.state);
    };
    MeasuredWindow window;
    window.end = 1'800'000'000'000;
    window.speed = 12;
    window.periodSoFar.mean2 = 3; // no 3-second mean yet, no 10-minute mean
    window.stillSeconds = 0;
    add(window);
    QCOMPARE(told, (QStringList{"now ON", "two OFF", "cups OFF"}));
    told.clear();
    window.end += 1000;
    window.speed.reset(); // held up: its means are of no use either
    window.stillSeconds.reset();
    window.mean3s = 12;
    add(window);
    QCOMPARE(told, (QStringList{"now unknown", "two unknown", "cups unknown"}));
    told.clear();
    // An implausible window: no speed, but the cups turned.
    window.end += 1000;
    window.implausible = true;
    window.stillSeconds = 0;
    add(window);
    QCOMPARE(told, (QStringList{"cups OFF"}));
}

// A steady 3.5 m/s: one alarm raised at the first window, one cleared, one
// failing safe at start-up and then cleared; each told once on stderr, in
// /api/now and /metrics, and through the command, in order and with its
// arguments.
void AlarmsTest::toldOnStderrThePageAndTheCommand_data()
{
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("commands"); // the changes the command ran for

    QTest::newRow("the first states too") << QStringList{"--alarm-command-at-start"}
                                          << QStringList{"safe ON", "high ON", "calm OFF", "safe OFF"};
    // By default not for each alarm's first state: an awning's OFF would
    // run at every start.
    QTest::newRow("the changes alone") << QStringList{} << QStringList{"safe OFF"};
}

void AlarmsTest::toldOnStderrThePageAndTheCommand()
{
    QFETCH(QStringList, asked);
    QFETCH(QStringList, commands);
    QTemporaryDir dir;
    const int port = freeLoopbackPort();
    WindlogRun run(QStringList{"--every", "1", "--http", QStringLiteral("127.0.0.1:%1").arg(port), "--alarm", "high:speed>=3",
                               "--alarm", "calm:gust>=10kn,clear=4", "--alarm", "safe:speed>=20,failsafe", "--alarm-command",
                               loggingCommand(dir, "0.2")}
                       + asked,
                   {"PORTSIM_WIND=3.5"});
    run.start();
    QTest::qWait(5000);
    const QJsonObject now = QJsonDocument::fromJson(httpGet(port, "/api/now")).object();
    const QByteArray metrics = httpGet(port, "/metrics");
    run.stop();

    const QStringList errors = run.errors().split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("alarm"));
    QCOMPARE(errors.filter(QRegularExpression("^windlog: alarm \\w+ (ON|OFF|unknown): ")),
             (QStringList{"windlog: alarm safe ON: no wind measured yet (failsafe)",
                          "windlog: alarm high ON: speed 3.5 m/s >= 3 m/s",
                          "windlog: alarm safe OFF: speed 3.5 m/s < 20 m/s",
                          // the 3-second mean at the third window
                          "windlog: alarm calm OFF: gust 3.5 m/s < 5.1 m/s"}));
    // What the command wrote, with the alarm's name before it.
    QCOMPARE(errors.filter(": told ").size(), commands.size());
    for (const QString &alarm : commands)
        QVERIFY2(errors.contains("windlog: alarm " + alarm.section(' ', 0, 0) + ": told " + alarm), qPrintable(errors.join('\n')));

    const QStringList calls = linesOf(dir.filePath("calls"));
    const QStringList starts = calls.filter(QRegularExpression("^start "));
    QCOMPARE(starts.size(), commands.size());
    const QRegularExpression time("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$");
    for (const QString &call : starts)
        QVERIFY2(time.match(call).hasMatch(), qPrintable(call));
    const std::pair<const char *, const char *> arguments[] = {
        {"high ON", "^start high ON speed 3.50 3.00 "}, {"calm OFF", "^start calm OFF gust 3.50 5.14 "},
        {"safe ON", "^start safe ON speed  20.00 "}, {"safe OFF", "^start safe OFF speed 3.50 20.00 "}};
    for (const auto &[change, call] : arguments) {
        if (commands.contains(QLatin1String(change)))
            QVERIFY2(starts.filter(QRegularExpression(call)).size() == 1, qPrintable(starts.join('\n')));
    }
    // One alarm's commands one at a time, in order: safe's OFF waits for its ON.
    const QStringList safe = calls.filter(QRegularExpression("^(start|end) safe"));
    if (commands.contains("safe ON")) {
        QCOMPARE(safe.size(), 4);
        QVERIFY2(safe[0].startsWith("start safe ON") && safe[1] == "end safe ON" && safe[2].startsWith("start safe OFF")
                     && safe[3] == "end safe OFF",
                 qPrintable(safe.join('\n')));
    }

    const QJsonArray alarms = now.value("alarms").toArray();
    QCOMPARE(alarms.size(), 3);
    QCOMPARE(alarms[0].toObject().value("name").toString(), "high");
    QCOMPARE(alarms[0].toObject().value("state").toString(), "ON");
    QCOMPARE(alarms[0].toObject().value("measure").toString(), "speed");
    QCOMPARE(alarms[0].toObject().value("value").toDouble(), 3.5);
    QCOMPARE(alarms[0].toObject().value("threshold").toDouble(), 3.0);
    QVERIFY(alarms[0].toObject().value("time").toString().endsWith('Z'));
    QCOMPARE(alarms[1].toObject().value("state").toString(), "OFF");
    QCOMPARE(alarms[2].toObject().value("state").toString(), "OFF");
    for (const char *sample : {"windlog_alarm_active{alarm=\"high\"} 1\n", "windlog_alarm_active{alarm=\"calm\"} 0\n",
                               "windlog_alarm_active{alarm=\"safe\"} 0\n"})
        QVERIFY2(metrics.contains(sample), metrics.constData());
}

void AlarmsTest::commandThatHangsOrCantRun_data()
{
    QTest::addColumn<QString>("command"); // "hang" for a script that sleeps
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("told");

    QTest::newRow("a command that hangs is killed after 30 s")
        << "hang" << 33 << "windlog: alarm gone: command was killed after 30 s";
    QTest::newRow("a command that can't be run")
        << "/nonexistent/alarm-command" << 5
        << "windlog: alarm gone: command /nonexistent/alarm-command can't be run: No such file or directory";
}

// Whatever the command does, every window is counted and recorded, and each
// change is told; the adapter pulled at 2.5 s makes a second change while the
// first change's command still hangs.
void AlarmsTest::commandThatHangsOrCantRun()
{
    QFETCH(QString, command);
    QFETCH(int, seconds);
    QFETCH(QString, told);

    QTemporaryDir dir;
    WindlogRun run({"--every", "1", "--alarm", "gone:speed>=10,failsafe", "--alarm-command",
                    command == "hang" ? loggingCommand(dir, "600") : command},
                   {"PORTSIM_WIND=3.5", "PORTSIM_UNPLUG_AFTER_MS=2500"});
    run.start();
    QTest::qWait(seconds * 1000);
    const qint64 ending = run.stop();
    QVERIFY2(ending < 1500, qPrintable(QString::number(ending)));

    const QString errors = run.errors();
    QVERIFY2(errors.contains(told + '\n'), qPrintable(errors));
    QVERIFY2(errors.contains("windlog: alarm gone OFF: speed 3.5 m/s < 10 m/s\n"), qPrintable(errors));
    QVERIFY2(errors.contains("windlog: alarm gone ON: no wind measured (failsafe)\n"), qPrintable(errors));
    const QList<QStringList> records = csvRecords(run.output());
    const QStringList trace = run.trace();
    QVERIFY(records.size() >= seconds - 2);
    int measured = 0;
    for (const QStringList &record : records) {
        if (record.value(1) == "ok") {
            QVERIFY2(record.value(3).toInt() == 7 * record.value(2).toInt(), qPrintable(recordAndErrors(record, errors)));
            measured += record.value(2).toInt();
        }
    }
    QVERIFY2(measured >= 2, qPrintable(QString::number(measured)));
    QVERIFY(trace.filter(QRegularExpression("^WINDOW ")).size() >= seconds - 1);
}

QTEST_GUILESS_MAIN(AlarmsTest)
#include "tst_alarms.moc"
