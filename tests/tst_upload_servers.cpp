// windlog sharing the simulated wind with the four networks, played by local
// HTTPS servers with a test CA (upload_server.py) that check each request as
// the network would: the values, an outage and its backlog, refusals told
// once, Retry-After, a server that never answers, and the secrets kept out of
// sight, while every window is counted exactly.
#include "NetworkServers.h"
#include "WindlogRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>


namespace {

// The four networks over HTTPS, CWOP apart.
QList<Station> httpsStations()
{
    return QList<Station>(std::begin(stations), std::end(stations) - 1);
}

} // namespace

class UploadServersTest : public QObject
{
    Q_OBJECT

private slots:
    void eachNetworkTakesTheWindOfEachInterval();
    void noSensorSendsNothing();
    void calibratedWindIsSent();
    void failureIsToldOnceAndTheBacklogFollows_data();
    void failureIsToldOnceAndTheBacklogFollows();
    void serverThatNeverAnswersHoldsNoOneElseUp();
    void dryRunShowsTheRequestsWithoutSecrets();
    void missingSecretIsAUsageError();
};

void UploadServersTest::eachNetworkTakesTheWindOfEachInterval()
{
    NetworkServers servers;
    QVERIFY(servers.started());
    const int port = freeLoopbackPort();
    WindlogRun run({}, servers.environment());
    run.process.setArguments(QStringList{"--every", "1", "--http", QStringLiteral("127.0.0.1:%1").arg(port)} + allFour(run));
    run.start();
    QTest::qWait(9'500);
    const QByteArray metrics = httpGet(port, "/metrics");
    const QJsonObject now = QJsonDocument::fromJson(httpGet(port, "/api/now")).object();
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(run.process.processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    verifyNoSecretIn("the command line", commandLine.readAll());
    run.stop();

    // At 3.5 m/s: 6.8 kn, 7.8 mph, every value one of a whole interval.
    const QMap<QString, QStringList> speeds{{"windguru", {"wind_avg", "wind_max", "wind_min"}},
                                            {"windy", {"wind", "gust"}},
                                            {"wow", {"windspeedmph", "windgustmph"}},
                                            {"wunderground", {"windspeedmph", "windgustmph"}}};
    const QMap<QString, QString> expected{{"windguru", "6.8"}, {"windy", "3.5"}, {"wow", "7.8"}, {"wunderground", "7.8"}};
    for (const Station &station : httpsStations()) {
        const QList<QJsonObject> requests = servers.requests(station.network);
        QVERIFY2(requests.size() >= 3, station.network);
        for (const QJsonObject &request : requests) {
            QVERIFY2(request["problems"].toArray().isEmpty(), QJsonDocument(request).toJson().constData());
            const QJsonObject query = request["query"].toObject();
            for (const QString &field : speeds[station.network]) {
                // The first interval may be too short for a gust: then there is none, never a 0.
                if (query.contains(field) || &request == &requests.last())
                    QCOMPARE(query[field].toString(), expected[station.network]);
            }
        }
        verifyInOrderWithoutGaps(timesTaken(requests));
        QCOMPARE(run.errors().count(QStringLiteral("sharing the wind as station %1 ").arg(station.id)), 1);
        auto metric = [&metrics, &station](const char *name) {
            const QRegularExpression sample(QStringLiteral("^%1\\{network=\"%2\"\\} (\\d+)$").arg(name, station.network),
                                            QRegularExpression::MultilineOption);
            const QRegularExpressionMatch match = sample.match(QString::fromLatin1(metrics));
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        QVERIFY2(metric("windlog_upload_ok_total") >= 2, metrics.constData());
        QCOMPARE(metric("windlog_upload_failed_total"), 0);
        // The one on its way, at most.
        QVERIFY(metric("windlog_upload_backlog") == 0 || metric("windlog_upload_backlog") == 1);
        QVERIFY(metric("windlog_upload_last_success_timestamp_seconds") > QDateTime::currentSecsSinceEpoch() - 30);
    }
    // How each fares, for the page's table: taken lately, never failed.
    const QJsonArray uploads = now["uploads"].toArray();
    QCOMPARE(uploads.size(), 4);
    for (const QJsonValue &value : uploads) {
        const QJsonObject upload = value.toObject();
        QVERIFY2(upload["ok"].toBool() && upload["lastFailure"].isNull() && !upload["catchingUp"].toBool(),
                 QJsonDocument(upload).toJson().constData());
        const QDateTime taken = QDateTime::fromString(upload["lastSuccess"].toString(), Qt::ISODateWithMs);
        QVERIFY2(taken.isValid() && taken.secsTo(QDateTime::currentDateTimeUtc()) < 30, QJsonDocument(upload).toJson().constData());
    }
    QCOMPARE(uploads[0].toObject()["network"].toString(), QStringLiteral("WindGuru"));
    QVERIFY(passesPromtool(metrics));
    QCOMPARE(now["sharedTo"].toArray().size(), 4);
    QCOMPARE(now["sharedTo"].toArray()[1].toObject()["page"].toString(), QStringLiteral("https://www.windy.com/station/pws-f0a1b2"));
    verifyEveryWindowExact(run, 8);
    verifyNoSecretIn("stderr", run.errors().toUtf8());
    verifyNoSecretIn("the records", run.output());
}

void UploadServersTest::noSensorSendsNothing()
{
    NetworkServers servers;
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment() + QStringList{"PORTSIM_COM1=missing", "PORTSIM_COM2=missing"});
    run.process.setArguments(QStringList{"--every", "1"} + allFour(run));
    run.runFor(7'000);
    for (const Station &station : httpsStations())
        QVERIFY2(servers.requests(station.network).isEmpty(), station.network);
    QVERIFY(!csvRecords(run.output()).isEmpty());
}

// The networks get the wind as the calibration makes it (0.765 x 7 + 0.35 =
// 5.705 m/s: 11.1 kn, 12.8 mph), and nothing at all from cups that have
// stopped: a dead sensor's calm is no calm.
void UploadServersTest::calibratedWindIsSent()
{
    NetworkServers servers;
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    run.process.setArguments(QStringList{"--every", "1", "--calibration", "0.765,0.35"} + allFour(run));
    run.runFor(7'500);
    const QMap<QString, QPair<QString, QString>> expected{{"windguru", {"wind_avg", "11.1"}},
                                                         {"windy", {"wind", "5.7"}},
                                                         {"wow", {"windspeedmph", "12.8"}},
                                                         {"wunderground", {"windspeedmph", "12.8"}}};
    for (const Station &station : httpsStations()) {
        const QList<QJsonObject> requests = servers.requests(station.network);
        QVERIFY2(requests.size() >= 2, station.network);
        for (const QJsonObject &request : requests) {
            const auto &[field, speed] = expected[station.network];
            QCOMPARE(request["query"].toObject()[field].toString(), speed);
        }
    }

    NetworkServers stillServers;
    QVERIFY(stillServers.started());
    WindlogRun still({}, stillServers.environment() + QStringList{"PORTSIM_WIND=0"});
    still.process.setArguments(QStringList{"--every", "1", "--still-warning", "1"} + allFour(still));
    still.runFor(6'000);
    for (const Station &station : httpsStations())
        QVERIFY2(stillServers.requests(station.network).isEmpty(), station.network);
    QCOMPARE(still.errors().count("no pulse for 1 s: check the sensor"), 1);
    QCOMPARE(recordsOfStatus(csvRecords(still.output()), "ok").size(), csvRecords(still.output()).size());
}

void UploadServersTest::failureIsToldOnceAndTheBacklogFollows_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<QJsonArray>("answers");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("retryAfter");

    // A server that echoes the request, key and all.
    const QJsonObject serverError{{"status", 500}, {"echo", true}};
    QTest::newRow("500s, then success") << "wunderground" << QJsonArray{serverError, serverError}
                                        << "Weather Underground: the server failed (HTTP 500); the server said 'error /wunderground?ID=IPRAGUE12&PASSWORD=***&"
                                        << 0;
    const QJsonObject refused{{"status", 401}};
    QTest::newRow("WindGuru refuses the password") << "windguru" << QJsonArray{refused, refused}
                                                   << "WindGuru refused the station's password (HTTP 401)" << 0;
    const QJsonObject forbidden{{"status", 403}, {"echo", true}};
    QTest::newRow("WOW refuses the key") << "wow" << QJsonArray{forbidden, forbidden}
                                         << "Met Office WOW refused the site's authentication key (HTTP 403)" << 0;
    const QJsonObject invalid{{"status", 401}, {"body", "INVALIDPASSWORDID|Password or key and/or id are incorrect"},
                              {"echo", true}};
    QTest::newRow("Weather Underground refuses the key") << "wunderground" << QJsonArray{invalid, invalid}
                                                         << "Weather Underground refused the station key (HTTP 401)" << 0;
    const QJsonObject tooMany{{"status", 429}, {"retry_after", 5}};
    // Windy takes one observation every 5 minutes: the latest alone waits.
    QTest::newRow("Windy: too many requests") << "windy" << QJsonArray{tooMany}
                                              << "Windy: too many requests (HTTP 429)" << 5;
}

void UploadServersTest::failureIsToldOnceAndTheBacklogFollows()
{
    QFETCH(QString, network);
    QFETCH(QJsonArray, answers);
    QFETCH(QString, told);
    QFETCH(int, retryAfter);
    NetworkServers servers({{network, answers}});
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    run.process.setArguments(QStringList{"--every", "1"} + allFour(run));
    run.runFor(16'000);

    const QString errors = run.errors();
    QCOMPARE(errors.count(told), 1);
    QVERIFY2(errors.contains(QStringLiteral("uploads go through again")), qPrintable(errors));
    verifyNoSecretIn("stderr", errors.toUtf8());
    const QList<QJsonObject> requests = servers.requests(network);
    QVERIFY(requests.size() > answers.size() + 2);
    // The failed interval and the ones that waited behind it arrive in order.
    const QList<qint64> taken = timesTaken(requests);
    const bool latestAlone = network == QLatin1String("windy");
    verifyInOrderWithoutGaps(taken, latestAlone);
    if (latestAlone)
        QVERIFY2(errors.contains(QRegularExpression("Windy: \\d+ observation\\(s\\) that waited were dropped for newer ones "
                                                    "\\(1 can wait\\)")),
                 qPrintable(errors));
    else
        QCOMPARE(taken.first(), intervalOf(requests.first()));
    if (retryAfter) {
        const double waited = requests[1]["time"].toDouble() - requests[0]["time"].toDouble();
        QVERIFY2(waited >= retryAfter - 0.05, qPrintable(QString::number(waited)));
    }
    verifyEveryWindowExact(run, 14);
}

// One network's server takes the request and never answers; another's name
// doesn't resolve: the others' observations go on time, and so does counting.
void UploadServersTest::serverThatNeverAnswersHoldsNoOneElseUp()
{
    NetworkServers servers({{"wow", QJsonArray{QJsonObject{{"hang", 30}}}}});
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment() + QStringList{"WINDLOG_WINDY_URL=https://no-such-station.invalid/update"});
    run.process.setArguments(QStringList{"--every", "1"} + allFour(run));
    run.runFor(25'000);

    const QString errors = run.errors();
    QCOMPARE(errors.count(QStringLiteral("Met Office WOW: no answer within 15 s")), 1);
    QCOMPARE(errors.count(QStringLiteral("Windy: Couldn't resolve host name")), 1);
    const QList<QJsonObject> wow = servers.requests("wow");
    QVERIFY(wow.size() >= 2);
    QVERIFY2(wow[1]["time"].toDouble() - wow[0]["time"].toDouble() >= 15, "the second request came before the time-out");
    verifyInOrderWithoutGaps(timesTaken(wow));
    // WindGuru's observations kept coming, one an interval, while WOW hung.
    const QList<QJsonObject> windGuru = servers.requests("windguru");
    QVERIFY(windGuru.size() >= 8);
    for (qsizetype i = 1; i < windGuru.size(); ++i)
        QVERIFY(windGuru[i]["time"].toDouble() - windGuru[i - 1]["time"].toDouble() < uploadInterval + 1);
    verifyEveryWindowExact(run, 19);
}

void UploadServersTest::dryRunShowsTheRequestsWithoutSecrets()
{
    NetworkServers servers;
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    run.process.setArguments(allFour(run) + cwopOptions() + QStringList{"--upload-dry-run"});
    run.start();
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), 0);
    const QByteArray shown = run.output();
    QCOMPARE(shown.count("\nGET https://localhost:"), 4);
    QCOMPARE(shown.count("\nTCP 127.0.0.1:"), 1);
    QVERIFY(shown.contains("\nuser CW1234 pass -1 vers windlog "));
    QVERIFY(shown.contains("hash=***"));
    QVERIFY(shown.contains("Authorization: Bearer ***"));
    QVERIFY(shown.contains("siteAuthenticationKey=***"));
    QVERIFY(shown.contains("PASSWORD=***"));
    verifyNoSecretIn("the dry run", shown);
    QTest::qWait(500);
    for (const Station &station : httpsStations())
        QVERIFY2(servers.requests(station.network).isEmpty(), station.network);
}

void UploadServersTest::missingSecretIsAUsageError()
{
    const QList<QPair<QStringList, QStringList>> cases{
        {{"--windy", "f0a1b2"}, {"--windy-password-file", "WINDLOG_WINDY_PASSWORD", "/etc/windlog/windy-password"}},
        {cwopOptions("OK1ABC-13"), {"--cwop-passcode-file", "WINDLOG_CWOP_PASSCODE", "/etc/windlog/cwop-passcode"}},
    };
    for (const auto &[arguments, places] : cases) {
        WindlogRun run(arguments);
        run.start();
        QVERIFY(run.process.waitForFinished(5000));
        QCOMPARE(run.process.exitCode(), 2);
        const QString errors = run.errors();
        for (const QString &where : places)
            QVERIFY2(errors.contains(where), qPrintable(errors));
    }
}

QTEST_GUILESS_MAIN(UploadServersTest)
#include "tst_upload_servers.moc"
