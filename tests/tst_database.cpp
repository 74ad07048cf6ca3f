// The database output at the function level: the write URLs it takes, how it
// logs in, the records as lines of line protocol and the answers as the
// databases mean them. The servers themselves are in database_check.py.
#include "DatabaseAnswer.h"
#include "DatabaseTarget.h"
#include "RecordFormat.h"

#include <QTest>

// Makes the enum known to Qt's meta-type system, so that it can be a column type in answers_data()
// and be read back by QFETCH in answers().
Q_DECLARE_METATYPE(DatabaseVerdict::Kind)

class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: a slot ending in _data fills a table first, then its
    // partner runs once for each row. Renaming one of a pair without the other breaks the link.
    void writeUrls_data();
    void writeUrls();
    void logins_data();
    void logins();
    void recordAsALine();
    void answers_data();
    void answers();
};

void DatabaseTest::writeUrls_data()
{
    QTest::addColumn<QString>("given");
    // Rows with an error leave the last two columns at placeholder values, since writeUrls()
    // returns before reading them.
    QTest::addColumn<QString>("error"); // a piece of it; empty: taken
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<bool>("v2");
    // The precision item is joined with '?' when the URL has no query yet, and with '&' when it
    // has one. Seconds match the timestamps that RecordLineProtocol() writes.
    QTest::newRow("VictoriaMetrics") << "http://localhost:8428/write" << ""
                                     << QByteArray("http://localhost:8428/write?precision=s") << false;
    // A precision the user gave is replaced, not doubled: ns becomes s. Were ns kept, a timestamp
    // counted in seconds would be read as nanoseconds and land just after 1970.
    QTest::newRow("InfluxDB 1, its precision replaced") << "http://db:8086/write?db=wind&precision=ns" << ""
                                                        << QByteArray("http://db:8086/write?db=wind&precision=s") << false;
    QTest::newRow("InfluxDB 2") << "https://db/api/v2/write?org=club&bucket=wind" << ""
                                << QByteArray("https://db/api/v2/write?org=club&bucket=wind&precision=s") << true;
    QTest::newRow("a cluster's vminsert") << "http://vminsert:8480/insert/0/influx/write" << ""
                                          << QByteArray("http://vminsert:8480/insert/0/influx/write?precision=s") << false;
    QTest::newRow("InfluxDB 2 without its org") << "https://db/api/v2/write?bucket=wind" << "needs its org and bucket"
                                                << QByteArray() << false;
    QTest::newRow("a password in the URL") << "http://windlog:hunter2@db:8086/write?db=wind"
                                           << "the user and password never go in the URL" << QByteArray() << false;
    // Here the credentials are query items instead of the user part of the URL, and the message
    // names the item 'u'.
    QTest::newRow("InfluxDB 1's password item") << "http://db:8086/write?db=wind&u=windlog&p=hunter2"
                                                << "'u' never goes in the URL" << QByteArray() << false;
    QTest::newRow("a query URL") << "http://db:8086/query?db=wind" << "is no write URL" << QByteArray() << false;
    QTest::newRow("no HTTP") << "ftp://db/write" << "takes the database's http(s) write URL" << QByteArray() << false;
    QTest::newRow("no host") << "http:///write" << "takes the database's http(s) write URL" << QByteArray() << false;
}

void DatabaseTest::writeUrls()
{
    QFETCH(QString, given);
    QFETCH(QString, error);
    QFETCH(QByteArray, requested);
    QFETCH(bool, v2);
    DatabaseTarget target;
    // The parser returns its complaint as text and fills the target through the reference; an
    // empty text means the URL was taken.
    const QString told = ParseDatabaseUrl(given, target);
    if (!error.isEmpty()) {
        QVERIFY2(told.contains(error), qPrintable(told));
        // A refused URL may hold a password, and the message may be shown or logged, so it must
        // not repeat that password. The check runs on every refused row, though just two rows
        // contain it.
        QVERIFY2(!told.contains(QLatin1String("hunter2")), qPrintable(told));
        return;
    }
    QCOMPARE(told, QString());
    QCOMPARE(target.url, requested);
    // Compared as a bool, so that the table needs no column of the Api type.
    QCOMPARE(target.api == DatabaseTarget::Api::WriteV2, v2);
}

void DatabaseTest::logins_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("header"); // empty: none
    // The password has a colon and a space on purpose. Basic login joins user and password with a
    // colon and splits at the first one, so "windlog:pw:1 x" still yields the password "pw:1 x".
    QTest::newRow("InfluxDB 1's user and password") << "http://db:8086/write?db=wind" << "windlog" << QByteArray("pw:1 x")
        << "Authorization: Basic " + QByteArray("windlog:pw:1 x").toBase64();
    QTest::newRow("InfluxDB 2's token") << "http://db:8086/api/v2/write?org=o&bucket=b" << "" << QByteArray("tok3n")
                                        << QByteArray("Authorization: Token tok3n");
    // The same secret without a user as in the row above: the path alone turns the scheme from
    // Token to Bearer.
    QTest::newRow("a bearer token before VictoriaMetrics") << "https://vm/write" << "" << QByteArray("tok3n")
                                                           << QByteArray("Authorization: Bearer tok3n");
    QTest::newRow("nothing") << "http://vm:8428/write" << "" << QByteArray() << QByteArray();
}

void DatabaseTest::logins()
{
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, header);
    DatabaseTarget target;
    QCOMPARE(ParseDatabaseUrl(url, target), QString());
    // The credential is set on the target after parsing, as a URL that carries one is refused.
    target.user = user;
    target.secret = secret;
    const UploadRequest request = target.request("wind,station=a mean=1 1\n");
    // The whole list is compared, so a second header would fail the test as much as a missing one.
    QCOMPARE(request.headers(), header.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{header});
    QCOMPARE(request.body(), QByteArray("wind,station=a mean=1 1\n"));
    const QString shown = request.shown();
    QVERIFY2(shown.startsWith(QLatin1String("POST ")), qPrintable(shown));
    // An empty secret has to be skipped: every string contains the empty string, so the checks
    // below would fail on the row without a login.
    if (!secret.isEmpty()) {
        // "Authorization: Basic " is 21 characters long, so mid(21) leaves the base64 text. That
        // text must stay hidden too, as anyone can decode it back to the password.
        QVERIFY2(!shown.contains(QString::fromUtf8(secret)) && !shown.contains(QString::fromUtf8(header.mid(21))),
                 qPrintable(shown));
        // A server may echo the credential in its answer, so redacted() has to remove it from
        // arbitrary text as well.
        QVERIFY(!request.redacted(QString::fromUtf8("said " + secret)).contains(QString::fromUtf8(secret)));
    }
}

// Every field the record file has, numbers as numbers, texts quoted, an
// empty field left out, each flag once more as a number, the period's end
// as the timestamp.
void DatabaseTest::recordAsALine()
{
    WindRecord record;
    record.time = 1799020800;
    record.seconds = 58;
    record.pulses = 406;
    record.mean = 3.5;
    record.gust = 5.25;
    record.lull = 2;
    record.mean10 = 3.4;
    record.beaufort = 3;
    record.sigma = 0.5;
    record.minimum = 2;
    record.maximum = 6;
    // 58 of 60 seconds is 0.9667, written with three decimals as 0.967.
    record.availability = 58.0 / 60;
    SetFlag(record.flags, QualityFlag::Step);
    SetFlag(record.flags, QualityFlag::HeldUp);
    // Two fields are derived: ti is sigma / mean, 0.5 / 3.5 = 0.143, and gustFactor is gust /
    // mean, 5.25 / 3.5 = 1.50. The flag held-up keeps its hyphen in the flags text but becomes
    // flag_held_up as a field name.
    QCOMPARE(RecordLineProtocol(record, QStringLiteral("mast-1")),
             QByteArray("wind,station=mast-1 status=\"ok\",seconds=58,pulses=406,mean=3.50,gust=5.25,lull=2.00,"
                        "mean10=3.40,beaufort=3,sigma=0.50,ti=0.143,gustFactor=1.50,min=2.00,max=6.00,"
                        "availability=0.967,flags=\"step held-up\",flag_step=1,flag_held_up=1 1799020800\n"));

    // A record with no measurement: the mean and the values derived from it are left out instead
    // of being written as zero, while seconds, pulses and the empty flags text stay.
    WindRecord calm;
    calm.time = 1799020860;
    calm.status = WindowStatus::NoPort;
    // Space, comma and equals sign separate the parts of a line, so within a tag value each gets a
    // backslash. Unescaped, "a b,c=d" would end the tag set at the space.
    QCOMPARE(RecordLineProtocol(calm, QStringLiteral("a b,c=d")),
             QByteArray("wind,station=a\\ b\\,c\\=d status=\"no-port\",seconds=0,pulses=0,flags=\"\" 1799020860\n"));
}

void DatabaseTest::answers_data()
{
    using Kind = DatabaseVerdict::Kind;
    // The values in the rows must have exactly the column's type, hence 204L and the spelled-out
    // std::optional<int>().
    QTest::addColumn<long>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<int>>("retryAfter");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("reason"); // a piece of it
    QTest::addColumn<int>("waitSeconds"); // -1: the output's own back-off
    QTest::newRow("taken") << 204L << QByteArray() << std::optional<int>() << Kind::Taken << "" << -1;
    QTest::newRow("a line refused") << 400L << QByteArray(R"({"error":"unable to parse 'wind,station=a mean=x 1'"})")
                                    << std::optional<int>() << Kind::BadLines << "unable to parse 'wind,station=a" << -1;
    // A body without an error text falls back to the HTTP status as the reason.
    QTest::newRow("InfluxDB 2's unprocessable lines") << 422L << QByteArray("{}") << std::optional<int>() << Kind::BadLines
                                                      << "HTTP 422" << -1;
    QTest::newRow("too large") << 413L << QByteArray() << std::optional<int>() << Kind::TooLarge << "no batch this large"
                               << -1;
    // JudgeDatabaseAnswer() gets the answer alone and no user name, so "windlog's" is fixed
    // wording in the reason.
    QTest::newRow("a password refused") << 401L << QByteArray() << std::optional<int>() << Kind::Refused
                                        << "refused windlog's credential (HTTP 401)" << -1;
    QTest::newRow("a token without the right") << 403L << QByteArray() << std::optional<int>() << Kind::Refused
                                               << "HTTP 403" << -1;
    QTest::newRow("no such database") << 404L << QByteArray(R"({"error":"database not found: \"wind\""})")
                                      << std::optional<int>() << Kind::NotThere << "database not found" << -1;
    QTest::newRow("too many requests") << 429L << QByteArray() << std::optional<int>(30) << Kind::RetryLater
                                       << "asked to wait" << 30;
    // The server's wait is capped at an hour: 86400 seconds become 3600, while the 30 of the row
    // above pass unchanged.
    QTest::newRow("unavailable, for ever") << 503L << QByteArray() << std::optional<int>(86400) << Kind::RetryLater
                                           << "asked to wait" << 3600;
    // The body is plain text here, not JSON, and still ends up in the reason.
    QTest::newRow("a server's failure") << 500L << QByteArray("engine: timeout") << std::optional<int>()
                                        << Kind::RetryLater << "engine: timeout" << -1;
    QTest::newRow("no answer") << 0L << QByteArray() << std::optional<int>() << Kind::RetryLater << "Connection refused"
                               << -1;
}

void DatabaseTest::answers()
{
    QFETCH(long, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<int>, retryAfter);
    QFETCH(DatabaseVerdict::Kind, kind);
    QFETCH(QString, reason);
    QFETCH(int, waitSeconds);
    UploadAnswer answer;
    answer.status = status;
    answer.body = body;
    answer.retryAfterSeconds = retryAfter;
    // Status 0 stands for no HTTP answer at all; the reason then has to come from the transport's
    // error.
    if (!status)
        answer.transportError = QStringLiteral("Connection refused");
    const DatabaseVerdict verdict = JudgeDatabaseAnswer(answer);
    QCOMPARE(verdict.kind, kind);
    QVERIFY2(verdict.reason.contains(reason), qPrintable(verdict.reason));
    // A wait is present just when the server named one; otherwise it stays empty and the caller's
    // own back-off applies.
    QCOMPARE(verdict.wait.has_value(), waitSeconds >= 0);
    // The wait counts milliseconds and the table seconds: 30 becomes 30000.
    if (verdict.wait)
        QCOMPARE(verdict.wait->count(), waitSeconds * 1000LL);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
