// windlog against each network's answers as the network gives them, played
// by the local servers: what WindGuru doesn't document, Windy's refused
// password and its wait in the body, WOW's 429 to a reading too soon or whose
// answer was lost; and CWOP's APRS-IS server, which checks the login and the
// report field by field (decode_aprs reads it too), a passcode it doesn't
// verify, and a server that never reads. Every window is counted exactly.
#include "NetworkServers.h"
#include "WindlogRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTest>

class UploadAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void answersAsTheNetworksMeanThem_data();
    void answersAsTheNetworksMeanThem();
    void cwopTakesAReportEachInterval();
    void cwopLogsInWithThePasscode_data();
    void cwopLogsInWithThePasscode();
    void cwopServerThatNeverReadsIsLeft();
};

void UploadAnswersTest::answersAsTheNetworksMeanThem_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<QJsonArray>("answers");
    QTest::addColumn<QString>("told");
    QTest::addColumn<double>("firstGap"); // seconds, at least, between the first two requests
    QTest::addColumn<bool>("sentAgain"); // the second request carries the first one's reading
    QTest::addColumn<bool>("outage"); // told as one, and its end

    QTest::newRow("WindGuru answers what its documentation doesn't list")
        << "windguru" << QJsonArray{QJsonObject{{"status", 200}, {"body", "maintenance"}}}
        << "WindGuru: an answer it doesn't list, taken as done; the server said 'maintenance'" << 0.0 << false << false;
    const QJsonObject failing{{"status", 503}};
    QTest::newRow("WindGuru's server fails, then works")
        << "windguru" << QJsonArray{failing, failing} << "WindGuru: the server failed (HTTP 503" << 0.0 << true << true;
    // Ten minutes at the networks' 5-minute interval, 4 s at the tests' 2 s.
    const QJsonObject password{{"status", 400}, {"body", R"({"message": "Invalid station password"})"}};
    QTest::newRow("Windy refuses the password with 400")
        << "windy" << QJsonArray{password}
        << "Windy refused the station's password (HTTP 400); nothing more is sent for 10 minutes; "
           "the server said '{\"message\": \"Invalid station password\"}'"
        << 4.0 << false << true;
    QTest::newRow("Windy's 429 with its wait in the body")
        << "windy" << QJsonArray{QJsonObject{{"status", 429}, {"retry_after_body", 5}}}
        << "Windy: too many requests (HTTP 429)" << 5.0 << false << true;
    QTest::newRow("WOW: a reading that came too soon, once more an interval later")
        << "wow" << QJsonArray{QJsonObject{{"status", 429}}}
        << "Met Office WOW answers 'too many requests' (HTTP 429)" << double(uploadInterval) << true << false;
    // And one that WOW answers 429 again: done then, and told once.
    QTest::newRow("WOW: a reading answered 429 twice")
        << "wow" << QJsonArray{QJsonObject{{"status", 429}}, QJsonObject{{"status", 429}}}
        << "Met Office WOW answers 'too many requests' (HTTP 429)" << double(uploadInterval) << true << false;
    // WOW takes the reading, its answer is lost to the time-out, and the
    // reading sent again is one it has: 429, and done.
    QTest::newRow("WOW: a reading whose answer was lost")
        << "wow" << QJsonArray{QJsonObject{{"hang", 17}, {"take", true}}}
        << "Met Office WOW answers 'too many requests' (HTTP 429)" << 15.0 << true << true;
}

// Each answer as the network means it, told once, with the wait that it
// asks for, while the other observations and counting go on.
void UploadAnswersTest::answersAsTheNetworksMeanThem()
{
    QFETCH(QString, network);
    QFETCH(QJsonArray, answers);
    QFETCH(QString, told);
    QFETCH(double, firstGap);
    QFETCH(bool, sentAgain);
    QFETCH(bool, outage);
    NetworkServers servers({{network, answers}});
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    run.process.setArguments(QStringList{"--every", "1"} + allFour(run));
    run.runFor(firstGap > 10 ? 28'000 : 13'000);

    const QString errors = run.errors();
    QCOMPARE(errors.count(told), 1);
    QCOMPARE(errors.count(QStringLiteral("uploads go through again")), outage ? 1 : 0);
    const QList<QJsonObject> requests = servers.requests(network);
    QVERIFY2(requests.size() >= 3, qPrintable(errors));
    const double gap = requests[1]["time"].toDouble() - requests[0]["time"].toDouble();
    QVERIFY2(gap >= firstGap - 0.05, qPrintable(QString::number(gap)));
    QCOMPARE(intervalOf(requests[1]) == intervalOf(requests[0]), sentAgain);
    // The readings in order, each sent no more than once for each answer that
    // failed it, and none again after it was taken.
    QMap<qint64, int> sent;
    QSet<qint64> taken;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const qint64 reading = intervalOf(requests[i]);
        QVERIFY2(i == 0 || reading >= intervalOf(requests[i - 1]), qPrintable(QString::number(reading)));
        QVERIFY2(!taken.contains(reading), qPrintable(QStringLiteral("%1 again after it was taken").arg(reading)));
        QVERIFY2(++sent[reading] <= 1 + answers.size(), qPrintable(QString::number(reading)));
        if (requests[i]["status"].toInt() == 200)
            taken.insert(reading);
    }
    verifyEveryWindowExact(run, firstGap > 10 ? 25 : 11);
}

// Each interval's report, at 3.5 m/s 8 mph (7.8 rounded), with the station's
// position and no field it doesn't measure; direwolf's decode_aprs reads it
// as a weather report too.
void UploadAnswersTest::cwopTakesAReportEachInterval()
{
    NetworkServers servers;
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    run.process.setArguments(QStringList{"--every", "1"} + cwopOptions());
    run.runFor(9'500);

    const QList<QJsonObject> requests = servers.requests("cwop");
    QVERIFY2(requests.size() >= 3, qPrintable(run.errors()));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject &request = requests[i];
        QVERIFY2(request["problems"].toArray().isEmpty(), QJsonDocument(request).toJson().constData());
        const QJsonObject read = request["read"].toObject();
        QCOMPARE(read["speed"].toInt(), 8);
        // The first interval may be too short for a gust: then it is missing, never a 0.
        if (i > 0)
            QCOMPARE(read["gust"].toInt(), 8);
        // decode_aprs takes the report's speed field in knots (as APRS's
        // DIR/SPD extension does) and its gust in mph.
        if (!read["decoded"].isNull()) {
            const QString decoded = read["decoded"].toString();
            QVERIFY2(decoded.contains(QLatin1String("N 50 04.5300, E 014 26.2700")), qPrintable(decoded));
            QVERIFY2(decoded.contains(QLatin1String("wind 9.2 mph")), qPrintable(decoded));
        }
        if (i > 0) // one report an interval, and never sooner
            QVERIFY(request["time"].toDouble() - requests[i - 1]["time"].toDouble() > uploadInterval - 0.2);
    }
    QCOMPARE(run.errors().count(QStringLiteral("CWOP: sharing the wind as station CW1234 "
                                               "(https://www.findu.com/cgi-bin/wxpage.cgi?call=CW1234)")), 1);
    verifyEveryWindowExact(run, 8);
}

void UploadAnswersTest::cwopLogsInWithThePasscode_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("passcode"); // in a file; empty: none given
    QTest::addColumn<QString>("told");

    QTest::newRow("a CWOP number, with -1") << "CW1234" << "" << "CWOP: sharing the wind as station CW1234";
    QTest::newRow("a callsign with its passcode") << "N0CALL" << "13023" << "CWOP: sharing the wind as station N0CALL";
    QTest::newRow("a callsign with a wrong one")
        << "N0CALL" << "99999" << "CWOP's server didn't verify the station's passcode; the server said '# logresp N0CALL unverified";
}

void UploadAnswersTest::cwopLogsInWithThePasscode()
{
    QFETCH(QString, station);
    QFETCH(QString, passcode);
    QFETCH(QString, told);
    NetworkServers servers({}, station);
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    QStringList arguments = QStringList{"--every", "1"} + cwopOptions(station);
    if (!passcode.isEmpty()) {
        QFile file(run.filePath("passcode"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(passcode.toLatin1() + '\n');
        arguments << "--cwop-passcode-file" << file.fileName();
    }
    run.process.setArguments(arguments);
    run.runFor(6'500);
    const QString errors = run.errors();
    QCOMPARE(errors.count(told), 1);
    QVERIFY2(!errors.contains(QLatin1String("13023")) && !errors.contains(QLatin1String("99999")), qPrintable(errors));
    QVERIFY(servers.requests("cwop").size() >= 2);
}

// A server that takes the connection and never greets, answers or reads is
// left at the time-out; the next report goes to it again, and counting
// never waits.
void UploadAnswersTest::cwopServerThatNeverReadsIsLeft()
{
    NetworkServers servers({{"cwop", QJsonArray{QJsonObject{{"never_read", true}, {"hang", 40}}}}});
    QVERIFY(servers.started());
    WindlogRun run({}, servers.environment());
    run.process.setArguments(QStringList{"--every", "1"} + cwopOptions());
    run.runFor(24'000);
    const QString errors = run.errors();
    QCOMPARE(errors.count(QStringLiteral("CWOP: no answer within 15 s")), 1);
    QCOMPARE(errors.count(QStringLiteral("CWOP: uploads go through again")), 1);
    QVERIFY2(!servers.requests("cwop").isEmpty(), qPrintable(errors));
    verifyEveryWindowExact(run, 20);
}

QTEST_GUILESS_MAIN(UploadAnswersTest)
#include "tst_upload_answers.moc"
