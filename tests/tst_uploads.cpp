// The uploads room at the function level: each network's request and how
// its answers are judged, the backlog, the networks' own intervals, and where
// their secrets come from.
#include "ArchiveFile.h"
#include "ArchiveWriter.h"
#include "ArchivedIntervals.h"
#include "CatchUp.h"
#include "Console.h"
#include "Cwop.h"
#include "HttpClient.h"
#include "IntervalRecorder.h"
#include "UploadBacklog.h"
#include "UploadNetwork.h"
#include "UploadSettings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

Q_DECLARE_METATYPE(WindRecord)
Q_DECLARE_METATYPE(UploadAttempt)
Q_DECLARE_METATYPE(std::vector<WindRecord>)

namespace {

// The networks by their place in the registry, for the tables below.
enum class UploadNetworkKind { WindGuru, Windy, Wow, WeatherUnderground, Cwop };
constexpr UploadNetworkKind allNetworks[] = {UploadNetworkKind::WindGuru, UploadNetworkKind::Windy, UploadNetworkKind::Wow,
                                             UploadNetworkKind::WeatherUnderground, UploadNetworkKind::Cwop};

const UploadNetworkEntry &entryOf(UploadNetworkKind kind)
{
    return *UploadNetworks().at(std::size_t(kind));
}

std::unique_ptr<UploadNetwork> MakeUploadNetwork(UploadNetworkKind kind, const QString &station, const QByteArray &secret,
                                                 std::optional<std::pair<double, double>> position = std::nullopt)
{
    return entryOf(kind).make({&entryOf(kind), station, {}, position}, secret);
}

} // namespace

namespace {

const QByteArray secret = "s3cret&=\"key";

WindRecord windAt(int64_t time, std::optional<double> gust = 5.0, std::optional<double> lull = 2.0,
                  std::optional<double> mean2 = 3.6)
{
    WindRecord record;
    record.time = time;
    record.seconds = 60;
    record.mean = 3.5;
    record.gust = gust;
    record.lull = lull;
    record.mean2 = mean2;
    return record;
}

// The query as name=value pairs in order, with the salt and hash left out
// (they change with each request).
QString queryWithoutSignature(const QByteArray &url)
{
    QStringList pairs;
    const QUrlQuery query(QUrl(QString::fromUtf8(url)).query(QUrl::FullyDecoded));
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != QLatin1String("salt") && name != QLatin1String("hash"))
            pairs << name + '=' + value;
    }
    return pairs.join('&');
}

QString queryValue(const QByteArray &url, const QString &name)
{
    return QUrlQuery(QUrl(QString::fromUtf8(url)).query(QUrl::FullyDecoded)).queryItemValue(name, QUrl::FullyDecoded);
}

// A one-second record of the archive, as the recorder makes them.
WindRecord secondAt(int64_t time, int pulses, WindowStatus status = WindowStatus::Ok)
{
    WindRecord record;
    record.time = time;
    record.status = status;
    record.seconds = status == WindowStatus::Ok ? 1 : 0;
    record.pulses = pulses;
    if (status == WindowStatus::Ok) {
        record.mean = pulses * 0.5;
        record.gust = record.lull = record.mean;
    }
    return record;
}

// What an observation says, for comparing: "end/interval/seconds/mean/gust/lull".
QString observed(const UploadObservation &observation)
{
    const WindRecord &wind = observation.wind;
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(wind.time)
        .arg(observation.intervalSeconds)
        .arg(wind.seconds)
        .arg(*wind.mean, 0, 'f', 2)
        .arg(wind.gust.value_or(-1), 0, 'f', 2)
        .arg(wind.lull.value_or(-1), 0, 'f', 2);
}

// An archive of the test's own with the records in it.
std::unique_ptr<ArchiveFile> archiveWith(const QString &path, const std::vector<WindRecord> &records)
{
    QString error;
    std::unique_ptr<ArchiveFile> file = ArchiveFile::open(path, ArchiveFile::Access::ReadWrite, error);
    std::vector<ArchiveEntry> entries;
    for (const WindRecord &record : records)
        entries.push_back({{record, std::nullopt}, {}});
    if (!file || !ArchiveWriter(*file).write(entries, error))
        qWarning("%s", qPrintable(error));
    return file;
}

MeasuredWindow windowAt(int64_t sequence, int64_t endMilliseconds, int32_t pulses,
                        WindowStatus status = WindowStatus::Ok)
{
    MeasuredWindow window;
    window.sequence = sequence;
    window.end = endMilliseconds;
    window.status = status;
    window.pulses = pulses;
    if (status == WindowStatus::Ok) // as the recorder converts it
        window.speed = Calibration().speed(pulses);
    return window;
}

} // namespace

class UploadsTest : public QObject
{
    Q_OBJECT

private slots:
    void requestCarriesTheProtocolsFields_data();
    void requestCarriesTheProtocolsFields();
    void windGuruSignsEachRequestWithAFreshSalt();
    void requestShownHidesEverySecret();
    void echoedSecretsAreHidden_data();
    void echoedSecretsAreHidden();
    void answersAreJudged_data();
    void answersAreJudged();
    void cwopCallsignNeedsItsPasscodeVerified();
    void cwopReportAsAprsWritesIt_data();
    void cwopReportAsAprsWritesIt();
    void retryAfterIsReadAsSecondsOrDate_data();
    void retryAfterIsReadAsSecondsOrDate();
    void backlogKeepsAnHourAndWhatTheNetworkTakes();
    void intervalsAreTheNetworksOwn();
    void intervalWithoutSensorMeasuresNothing();
    void archivedRecordsMakeTheNetworksIntervals_data();
    void archivedRecordsMakeTheNetworksIntervals();
    void catchUpGoesOnWhereTheArchiveSays();
    void secretComesFromFileEnvironmentOrCredential();
};

void UploadsTest::requestCarriesTheProtocolsFields_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<WindRecord>("record");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("headers");

    const int64_t end = 1'797'210'000; // 2026-12-14 01:00:00 UTC
    using K = UploadNetworkKind;
    QTest::newRow("WindGuru: knots") << int(K::WindGuru) << windAt(end)
                                     << "uid=slip way&unixtime=1797210000&interval=60&wind_avg=6.8&wind_max=9.7&wind_min=3.9"
                                     << "";
    QTest::newRow("WindGuru: no gust or lull yet") << int(K::WindGuru) << windAt(end, {}, {})
                                                   << "uid=slip way&unixtime=1797210000&interval=60&wind_avg=6.8" << "";
    QTest::newRow("Windy: m/s and a token") << int(K::Windy) << windAt(end)
                                            << "id=slip way&time=2026-12-14T01:00:00Z&wind=3.5&gust=5.0"
                                            << "Authorization: Bearer " + QString::fromUtf8(secret);
    QTest::newRow("WOW: mph") << int(K::Wow) << windAt(end)
                              << "siteid=slip way&siteAuthenticationKey=" + QString::fromUtf8(secret)
                                     + "&dateutc=2026-12-14 01:00:00&softwaretype=windlog-" WINDMETER_VERSION
                                       "&windspeedmph=7.8&windgustmph=11.2"
                              << "";
    QTest::newRow("Weather Underground: mph and the 2-minute mean")
        << int(K::WeatherUnderground) << windAt(end)
        << "ID=slip way&PASSWORD=" + QString::fromUtf8(secret)
               + "&dateutc=2026-12-14 01:00:00&action=updateraw&softwaretype=windlog-" WINDMETER_VERSION
                 "&windspeedmph=7.8&windgustmph=11.2&windspdmph_avg2m=8.1"
        << "";
    QTest::newRow("Weather Underground: no 2-minute mean yet")
        << int(K::WeatherUnderground) << windAt(end, 5.0, 2.0, {})
        << "ID=slip way&PASSWORD=" + QString::fromUtf8(secret)
               + "&dateutc=2026-12-14 01:00:00&action=updateraw&softwaretype=windlog-" WINDMETER_VERSION
                 "&windspeedmph=7.8&windgustmph=11.2"
        << "";
}

void UploadsTest::requestCarriesTheProtocolsFields()
{
    QFETCH(int, kind);
    QFETCH(WindRecord, record);
    QFETCH(QString, query);
    QFETCH(QString, headers);
    const auto network = MakeUploadNetwork(UploadNetworkKind(kind), QStringLiteral("slip way"), secret);
    const UploadRequest request = network->request(record, network->intervalSeconds(), network->endpoint());
    QVERIFY(request.url().startsWith(network->endpoint() + '?'));
    QCOMPARE(queryWithoutSignature(request.url()), query);
    QStringList headerLines;
    for (const QByteArray &line : request.headers())
        headerLines << QString::fromUtf8(line);
    QCOMPARE(headerLines.join('\n'), headers);
}

void UploadsTest::windGuruSignsEachRequestWithAFreshSalt()
{
    const auto network = MakeUploadNetwork(UploadNetworkKind::WindGuru, QStringLiteral("slipway"), secret);
    QSet<QString> salts;
    for (int i = 0; i < 20; ++i) {
        const QByteArray url = network->request(windAt(1'797'210'000), 60, network->endpoint()).url();
        const QString salt = queryValue(url, QStringLiteral("salt"));
        QVERIFY(!salt.isEmpty());
        salts.insert(salt);
        const QByteArray hash = QCryptographicHash::hash(salt.toUtf8() + "slipway" + secret, QCryptographicHash::Md5).toHex();
        QCOMPARE(queryValue(url, QStringLiteral("hash")).toLatin1(), hash);
    }
    QCOMPARE(salts.size(), 20);
}

void UploadsTest::echoedSecretsAreHidden_data()
{
    QTest::addColumn<QByteArray>("echo");
    const QByteArray key = "Ab/9 k+x%Zq7";
    QTest::newRow("as sent") << "bad key " + key;
    QTest::newRow("percent-encoded, upper case") << "bad key " + QUrl::toPercentEncoding(QString::fromUtf8(key));
    QTest::newRow("percent-encoded, lower case") << QByteArray("bad key Ab%2f9%20k%2bx%25Zq7");
    QTest::newRow("form-encoded") << QByteArray("bad key Ab%2F9+k%2Bx%25Zq7");
    QTest::newRow("cut short by the server") << QByteArray("bad key Ab/9 k");
    QTest::newRow("cut short, encoded") << QByteArray("bad key Ab%2F9%2");
    // A long answer: the secret past the excerpt's cut never shows in part.
    QTest::newRow("at the excerpt's cut") << QByteArray(93, '.') + key;
    // The server's own %-sequences are text, not placeholders.
    QTest::newRow("with a %1 and a %2f") << "bad %1 %2f key " + key;
}

// Whatever form a server echoes the secret in, the outcome has *** in its
// place, in the reason and in what the server said; and the rest of the
// server's text is told as it was.
void UploadsTest::echoedSecretsAreHidden()
{
    QFETCH(QByteArray, echo);
    const QByteArray key = "Ab/9 k+x%Zq7";
    const auto network = MakeUploadNetwork(UploadNetworkKind::Wow, QStringLiteral("slipway"), key);
    const UploadRequest request = network->request(windAt(1'797'210'000), 60, network->endpoint());
    UploadAnswer answer;
    answer.status = 400;
    answer.body = request.redacted(echo);
    const QString told = network->judge(answer, {}).told();
    for (const QByteArray &piece : {QByteArray("Ab/9"), QByteArray("Ab%2"), QByteArray("k+x"), QByteArray("Zq7")})
        QVERIFY2(!told.contains(QString::fromUtf8(piece)), qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("***")), qPrintable(told));
    if (echo.startsWith("bad %1"))
        QVERIFY2(told.contains(QLatin1String("bad %1 %2f key ***")), qPrintable(told));
}

void UploadsTest::requestShownHidesEverySecret()
{
    for (const UploadNetworkKind kind : allNetworks) {
        const auto network = MakeUploadNetwork(kind, QStringLiteral("slipway"), secret);
        const UploadRequest request = network->request(windAt(1'797'210'000), 60, network->endpoint());
        const QString shown = request.shown();
        QVERIFY2(shown.contains(QLatin1String("***")), qPrintable(shown));
        QVERIFY2(!shown.contains(QString::fromUtf8(secret)), qPrintable(shown));
        QVERIFY2(!shown.contains(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(secret)))), qPrintable(shown));
        // What a server echoes of the request goes through the same filter.
        const QString echoed = request.redacted(QString::fromUtf8("refused: " + request.url() + " key " + secret));
        QVERIFY2(!echoed.contains(QString::fromUtf8(secret)), qPrintable(echoed));
        QVERIFY2(!echoed.contains(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(secret)))), qPrintable(echoed));
        if (kind == UploadNetworkKind::WindGuru) // the hash would let a password be guessed offline
            QVERIFY(!echoed.contains(queryValue(request.url(), QStringLiteral("hash"))));
    }
}

void UploadsTest::answersAreJudged_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<UploadAttempt>("attempt");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("reason"); // a part of it
    QTest::addColumn<int>("wait"); // seconds asked for; -1: none

    using K = UploadNetworkKind;
    using V = UploadVerdict;
    const UploadAttempt first{0, false, 300};
    const UploadAttempt second{1, false, 300};
    const UploadAttempt afterLostAnswer{1, true, 300};
    QTest::newRow("WindGuru OK") << int(K::WindGuru) << 200 << QByteArray("OK") << first << int(V::Done) << "" << -1;
    QTest::newRow("WindGuru wrong hash") << int(K::WindGuru) << 200 << QByteArray("W_ERR: wrong hash") << first
                                         << int(V::Refused) << "WindGuru refused the station's password" << -1;
    QTest::newRow("WindGuru 401") << int(K::WindGuru) << 401 << QByteArray() << first << int(V::Refused)
                                  << "WindGuru refused the station's password (HTTP 401)" << -1;
    QTest::newRow("WindGuru says something else, with 200") << int(K::WindGuru) << 200 << QByteArray("maintenance") << first
                                                            << int(V::Done) << "an answer it doesn't list, taken as done; the server said 'maintenance'" << -1;
    QTest::newRow("WindGuru 503") << int(K::WindGuru) << 503 << QByteArray("busy") << first << int(V::RetryLater)
                                  << "the server failed (HTTP 503); the server said 'busy'" << -1;
    QTest::newRow("Windy 200") << int(K::Windy) << 200 << QByteArray("{}") << first << int(V::Done) << "" << -1;
    QTest::newRow("Windy duplicate") << int(K::Windy) << 409 << QByteArray("duplicate") << first << int(V::Done) << "" << -1;
    QTest::newRow("Windy 429, seconds in the body") << int(K::Windy) << 429 << QByteArray(R"({"retry_after": 120})") << first
                                                    << int(V::RetryLater) << "too many requests" << 120;
    QTest::newRow("Windy 429, a time in the body")
        << int(K::Windy) << 429
        << QDateTime::currentDateTimeUtc().addSecs(90).toString(Qt::ISODate).prepend(R"({"error": {"retry_after": ")").append("\"}}").toUtf8()
        << first << int(V::RetryLater) << "too many requests" << 90;
    QTest::newRow("Windy 429, days in the body") << int(K::Windy) << 429 << QByteArray(R"({"retry_after": "86400"})")
                                                 << first << int(V::RetryLater) << "too many requests" << 3600;
    QTest::newRow("Windy 400 about the password")
        << int(K::Windy) << 400 << QByteArray(R"({"status": "error", "message": "Invalid station password"})") << first
        << int(V::Refused) << "Windy refused the station's password (HTTP 400); nothing more is sent for 10 minutes; the server said '{\"status\"" << 600;
    QTest::newRow("Windy 400, another") << int(K::Windy) << 400 << QByteArray(R"({"message": "wind out of range"})")
                                        << first << int(V::Rejected) << "an observation was refused (HTTP 400" << -1;
    QTest::newRow("Windy 403") << int(K::Windy) << 403 << QByteArray() << first << int(V::Refused)
                               << "Windy refused the station's password" << -1;
    QTest::newRow("WOW 200") << int(K::Wow) << 200 << QByteArray("{}") << first << int(V::Done) << "" << -1;
    QTest::newRow("WOW 400") << int(K::Wow) << 400 << QByteArray("bad date\nmore") << first << int(V::Rejected)
                             << "an observation was refused (HTTP 400); the server said 'bad date'" << -1;
    QTest::newRow("WOW 401") << int(K::Wow) << 401 << QByteArray() << first << int(V::Refused)
                             << "Met Office WOW refused the site's authentication key" << -1;
    QTest::newRow("WOW 503") << int(K::Wow) << 503 << QByteArray() << first << int(V::RetryLater)
                             << "the server failed (HTTP 503)" << -1;
    QTest::newRow("WOW 429 at the first try: once more, an interval on")
        << int(K::Wow) << 429 << QByteArray() << first << int(V::RetryLater) << "too many requests" << 300;
    QTest::newRow("WOW 429 at the second try") << int(K::Wow) << 429 << QByteArray() << second << int(V::Done)
                                               << "taken as done" << -1;
    QTest::newRow("WOW 429 after a lost answer") << int(K::Wow) << 429 << QByteArray() << afterLostAnswer << int(V::Done)
                                                 << "it has already" << -1;
    QTest::newRow("WU success") << int(K::WeatherUnderground) << 200 << QByteArray("success\n") << first << int(V::Done)
                                << "" << -1;
    QTest::newRow("WU bad key, 401") << int(K::WeatherUnderground) << 401
                                     << QByteArray("INVALIDPASSWORDID|Password or key and/or id are incorrect") << first
                                     << int(V::Refused) << "Weather Underground refused the station key (HTTP 401)" << -1;
    QTest::newRow("WU bad key, 200") << int(K::WeatherUnderground) << 200 << QByteArray("INVALIDPASSWORDID|Password")
                                     << first << int(V::Refused) << "Weather Underground refused the station key" << -1;
    QTest::newRow("WU 500") << int(K::WeatherUnderground) << 500 << QByteArray() << first << int(V::RetryLater)
                            << "HTTP 500" << -1;
    QTest::newRow("no answer") << int(K::Windy) << 0 << QByteArray() << first << int(V::RetryLater)
                               << "no answer within 15 s" << -1;
    QTest::newRow("CWOP number, unverified as ever") << int(K::Cwop) << 200
                                                     << QByteArray("# logresp CW1234 unverified, server CWOP-2") << first
                                                     << int(V::Done) << "" << -1;
}

void UploadsTest::answersAreJudged()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(UploadAttempt, attempt);
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    QFETCH(int, wait);
    const QString station = UploadNetworkKind(kind) == UploadNetworkKind::Cwop ? QStringLiteral("CW1234") : QStringLiteral("slipway");
    const auto network = MakeUploadNetwork(UploadNetworkKind(kind), station, secret, std::pair{50.0, 14.0});
    UploadAnswer answer;
    answer.status = status;
    answer.body = body;
    if (status == 0)
        answer.transportError = QStringLiteral("no answer within 15 s");
    const UploadOutcome outcome = network->judge(answer, attempt);
    QCOMPARE(int(outcome.verdict), verdict);
    QVERIFY2(outcome.told().contains(reason), qPrintable(outcome.told()));
    // The server's words are for stderr alone: the page shows windlog's.
    const QByteArray said = body.trimmed().split('\n').value(0);
    QVERIFY2(said.size() < 4 || !outcome.reason.contains(QString::fromUtf8(said)), qPrintable(outcome.reason));
    // A wait asked for in seconds, or a time that a test's clock passes a second or two later.
    const int asked = outcome.wait ? int(std::chrono::duration_cast<std::chrono::seconds>(*outcome.wait).count()) : -1;
    QVERIFY2(asked == wait || (wait > 0 && asked >= wait - 2 && asked <= wait), qPrintable(QString::number(asked)));
}

// A passcode of one's own is refused with "unverified"; the answer's words
// are the server's.
void UploadsTest::cwopCallsignNeedsItsPasscodeVerified()
{
    const auto callsign = MakeUploadNetwork(UploadNetworkKind::Cwop, QStringLiteral("OK1ABC-13"), "12345", std::pair{50.0, 14.0});
    UploadAnswer answer;
    answer.status = 200;
    answer.body = "# logresp OK1ABC-13 unverified, server T2PRAGUE";
    UploadOutcome outcome = callsign->judge(answer, {});
    QCOMPARE(int(outcome.verdict), int(UploadVerdict::Refused));
    QVERIFY2(outcome.reason.contains(QLatin1String("didn't verify the station's passcode")), qPrintable(outcome.reason));
    answer.body = "# logresp OK1ABC-13 verified, server T2PRAGUE";
    QCOMPARE(int(callsign->judge(answer, {}).verdict), int(UploadVerdict::Done));
}

void UploadsTest::cwopReportAsAprsWritesIt_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<WindRecord>("record");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("packet");

    const int64_t end = 1'797'210'000; // 2026-12-14 01:00:00 UTC: day 14, 01:00
    const QString version = QStringLiteral(WINDMETER_VERSION);
    // 3.5 m/s is 7.8 mph, 5.0 m/s 11.2: whole mph.
    QTest::newRow("a CWOP number in Prague") << "CW1234" << 50.0755 << 14.4378 << windAt(end)
                                             << "user CW1234 pass -1 vers windlog " + version
                                             << "CW1234>APRS,TCPIP*:@140100z5004.53N/01426.27E_.../008g011t...r...p...P...h..b.....";
    QTest::newRow("a callsign, south and west, no gust yet") << "ok1abc-13" << -33.8688 << -70.6693 << windAt(end, {})
                                                             << "user OK1ABC-13 pass 12345 vers windlog " + version
                                                             << "OK1ABC-13>APRS,TCPIP*:@140100z3352.13S/07040.16W_.../008g...t...r...p...P...h..b.....";
    QTest::newRow("minutes that would round to 60") << "CW1" << 49.99999 << -0.000001 << windAt(end)
                                                    << "user CW1 pass -1 vers windlog " + version
                                                    << "CW1>APRS,TCPIP*:@140100z5000.00N/00000.00W_.../008g011t...r...p...P...h..b.....";
}

void UploadsTest::cwopReportAsAprsWritesIt()
{
    QFETCH(QString, station);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(WindRecord, record);
    QFETCH(QString, login);
    QFETCH(QString, packet);
    const QByteArray passcode = IsCwopNumber(station) ? QByteArray("-1") : QByteArray("12345");
    const auto network = MakeUploadNetwork(UploadNetworkKind::Cwop, station, passcode, std::pair{latitude, longitude});
    const UploadRequest request = network->request(record, 300, "127.0.0.1:14580");
    const QList<QByteArray> lines = request.lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QString::fromLatin1(lines[0]), login);
    QCOMPARE(QString::fromLatin1(lines[1]), packet);
    // A callsign's passcode is a secret; a CWOP number's -1 is none.
    QCOMPARE(request.shown().contains(QLatin1String("pass ***")), !IsCwopNumber(station));
}

void UploadsTest::retryAfterIsReadAsSecondsOrDate_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds"); // -1: none

    QTest::newRow("seconds") << QByteArray("120") << 120;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("more than an hour") << QByteArray("86400") << 3600;
    QTest::newRow("negative") << QByteArray("-5") << -1;
    QTest::newRow("a date 90 s on") << QByteArray("Mon, 14 Dec 2026 01:01:30 GMT") << 90;
    QTest::newRow("a date gone") << QByteArray("Mon, 14 Dec 2026 00:59:00 GMT") << 0;
    QTest::newRow("neither") << QByteArray("soon") << -1;
}

void UploadsTest::retryAfterIsReadAsSecondsOrDate()
{
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    const std::optional<int> read = RetryAfterSeconds(value, 1'797'210'000); // 01:00:00 UTC
    QCOMPARE(read.value_or(-1), seconds);
}

void UploadsTest::backlogKeepsAnHourAndWhatTheNetworkTakes()
{
    const int64_t now = 1'797'210'000;
    UploadBacklog hour(60, std::nullopt);
    std::size_t madeWay = 0;
    for (int i = 0; i < 75; ++i)
        madeWay += hour.push(windAt(now - (75 - i) * 60));
    QCOMPARE(madeWay, std::size_t(15));
    QCOMPARE(hour.size(), std::size_t(60));
    QCOMPARE(hour.oldest().time, now - 60 * 60);
    QCOMPARE(hour.dropTooOld(now + 86400), std::size_t(0)); // no limit of age

    // Windy takes one a station every 5 minutes, and CWOP's readings are
    // the weather now: a backlog could never be caught up.
    for (const UploadNetworkKind kind : allNetworks) {
        const auto network = MakeUploadNetwork(kind, QStringLiteral("slipway"), secret);
        QCOMPARE(network->latestOnly(), kind == UploadNetworkKind::Windy || kind == UploadNetworkKind::Cwop);
    }

    // WindGuru takes nothing older than two hours: what is older never goes.
    const auto windGuru = MakeUploadNetwork(UploadNetworkKind::WindGuru, QStringLiteral("slipway"), secret);
    UploadBacklog backlog(60, windGuru->maximumAgeSeconds());
    for (int64_t age : {3 * 3600, 2 * 3600, 2 * 3600 - 120, 60})
        backlog.push(windAt(now - age));
    QCOMPARE(backlog.dropTooOld(now), std::size_t(2));
    QCOMPARE(backlog.oldest().time, now - (2 * 3600 - 120));
    QCOMPARE(backlog.size(), std::size_t(2));
}

// Each network's interval ends on a multiple of it on the UTC clock; the one
// under way at the start is left out, and a window dropped on the way
// breaks the running means.
void UploadsTest::intervalsAreTheNetworksOwn()
{
    const int64_t minute = 1'797'210'000'000; // 01:00:00.000 UTC
    IntervalRecorder intervals(60);
    QList<WindRecord> records;
    int64_t sequence = 0;
    // Started at 00:59:30.4: the first half minute is no whole interval.
    for (int64_t end = minute - 29'600; end < minute + 180'000; end += 1000) {
        if (const std::optional<WindRecord> record = intervals.add(windowAt(sequence++, end, 7)))
            records << *record;
    }
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].time, minute / 1000 + 60);
    QCOMPARE(records[1].time, minute / 1000 + 120);
    for (const WindRecord &record : records) {
        QCOMPARE(record.seconds, 60);
        QCOMPARE(record.pulses, 420);
        QCOMPARE(*record.mean, 3.5);
        QCOMPARE(*record.gust, 3.5);
        QCOMPARE(*record.lull, 3.5);
    }
    QVERIFY(!records[0].mean2); // 60 windows: no 2-minute mean yet
    QCOMPARE(*records[1].mean2, 3.5);

    // A window lost on the way: the 2-minute mean starts again.
    IntervalRecorder broken(60);
    std::optional<WindRecord> last;
    sequence = 0;
    for (int64_t end = minute + 1000; end <= minute + 181'000; end += 1000) {
        if (end == minute + 150'000)
            ++sequence;
        if (const std::optional<WindRecord> record = broken.add(windowAt(sequence++, end, 7)))
            last = record;
    }
    QVERIFY(last);
    QCOMPARE(last->time, minute / 1000 + 180);
    QVERIFY(!last->mean2);
}

// No sensor: the interval has no measured second and no mean, which the
// uploader never sends (a 0 would be a calm that wasn't).
void UploadsTest::intervalWithoutSensorMeasuresNothing()
{
    const int64_t minute = 1'797'210'000'000;
    IntervalRecorder intervals(60);
    QList<WindRecord> records;
    int64_t sequence = 0;
    for (int64_t end = minute + 1000; end <= minute + 121'000; end += 1000) {
        const bool sensor = end <= minute + 60'000;
        if (auto record = intervals.add(windowAt(sequence++, end, sensor ? 7 : 0,
                                                 sensor ? WindowStatus::Ok : WindowStatus::NoPort)))
            records << *record;
    }
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].seconds, 60);
    QCOMPARE(records[1].seconds, 0);
    QVERIFY(!records[1].mean);
    QCOMPARE(int(records[1].status), int(WindowStatus::NoPort));

    // A reading the quality tests find stuck measures nothing for them either.
    IntervalRecorder stuck(60);
    std::optional<WindRecord> withheld;
    sequence = 0;
    for (int64_t end = minute + 1000; end <= minute + 61'000; end += 1000) {
        MeasuredWindow window = windowAt(sequence++, end, 7);
        window.withheld = true;
        if (auto record = stuck.add(window))
            withheld = record;
    }
    QVERIFY(withheld);
    QCOMPARE(withheld->seconds, 0);
    QVERIFY(!withheld->mean);
}

void UploadsTest::archivedRecordsMakeTheNetworksIntervals_data()
{
    QTest::addColumn<std::vector<WindRecord>>("records");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QStringList>("observations");

    const int64_t t = 1'797'210'000;
    QTest::newRow("seconds into two-second intervals")
        << std::vector<WindRecord>{secondAt(t + 1, 7), secondAt(t + 2, 9), secondAt(t + 3, 5), secondAt(t + 4, 5)} << 2
        << QStringList{"1797210002/2/2/4.00/4.50/3.50", "1797210004/2/2/2.50/2.50/2.50"};
    QTest::newRow("an interval without a record is none, never a calm")
        << std::vector<WindRecord>{secondAt(t + 1, 7), secondAt(t + 2, 7), secondAt(t + 7, 7), secondAt(t + 8, 7)} << 2
        << QStringList{"1797210002/2/2/3.50/3.50/3.50", "1797210008/2/2/3.50/3.50/3.50"};
    QTest::newRow("no sensor, or a window held up, measured nothing")
        << std::vector<WindRecord>{secondAt(t + 1, 0, WindowStatus::NoPort), secondAt(t + 2, 0, WindowStatus::NoPort),
                                   secondAt(t + 3, 7), secondAt(t + 4, 0, WindowStatus::Gone)} << 2
        << QStringList{"1797210004/2/1/3.50/3.50/3.50"};
    QTest::newRow("what ends before the position is the network's already")
        << std::vector<WindRecord>{secondAt(t - 1, 7), secondAt(t, 7), secondAt(t + 1, 6), secondAt(t + 2, 6)} << 2
        << QStringList{"1797210002/2/2/3.00/3.00/3.00"};
    WindRecord tenMinutes = secondAt(t + 600, 4200);
    tenMinutes.seconds = 600;
    tenMinutes.mean = 3.5;
    tenMinutes.gust = 5.0;
    tenMinutes.lull = 2.0;
    WindRecord next = tenMinutes;
    next.time = t + 1200;
    QTest::newRow("a record longer than the interval is an interval of its own")
        << std::vector<WindRecord>{tenMinutes, next} << 60
        << QStringList{"1797210600/600/600/3.50/5.00/2.00", "1797211200/600/600/3.50/5.00/2.00"};
    // The still warning at 10 s: a calm within it is a calm, one past it stopped cups.
    std::vector<WindRecord> stopping{secondAt(t + 1, 7), secondAt(t + 2, 7)};
    for (int64_t second = 3; second <= 16; ++second)
        stopping.push_back(secondAt(t + second, 0));
    QTest::newRow("cups that stopped send no calm")
        << stopping << 4
        << QStringList{"1797210004/4/4/1.75/3.50/0.00", "1797210008/4/4/0.00/0.00/0.00", "1797210012/4/4/0.00/0.00/0.00"};
}

void UploadsTest::archivedRecordsMakeTheNetworksIntervals()
{
    QFETCH(std::vector<WindRecord>, records);
    QFETCH(int, interval);
    QFETCH(QStringList, observations);
    ArchivedIntervals made;
    made.interval = interval;
    made.stillWarningSeconds = 10;
    made.previousRecordTime = interval == 60 ? std::optional<int64_t>(records.front().time - 600) : std::nullopt;
    QStringList got;
    for (const UploadObservation &observation : made.of(records, 1'797'210'000))
        got << observed(observation);
    QCOMPARE(got, observations);
}

// The position moves past what is dealt with, a live observation that went
// ahead of older ones included, is kept in the archive after each, and a
// second start goes on from there: nothing twice, nothing left out.
void UploadsTest::catchUpGoesOnWhereTheArchiveSays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wind.db");
    const int64_t now = QDateTime::currentSecsSinceEpoch() / 2 * 2;
    const int64_t from = now - 40;
    std::vector<WindRecord> records;
    for (int64_t time = from + 1; time <= now; ++time)
        records.push_back(secondAt(time, 7));
    const std::unique_ptr<ArchiveFile> archive = archiveWith(path, records);
    QVERIFY(archive);
    Console console;
    const auto windGuru = MakeUploadNetwork(UploadNetworkKind::WindGuru, QStringLiteral("slipway"), secret);
    auto history = [&] { return std::make_unique<UploadHistory>(path, "windguru", QStringLiteral("slipway"), 86400); };
    QString error;
    QVERIFY(history()->save({from, {}}, error));

    // The first run takes five intervals, a live one (after the span) among them.
    QList<int64_t> sent;
    {
        CatchUp catchUp(history(), *windGuru, 2, 1, console);
        catchUp.start();
        for (int i = 0; i < 4; ++i) {
            const std::optional<UploadObservation> next = catchUp.next(now, now, now + 2);
            QVERIFY(next);
            sent << next->wind.time;
            catchUp.dealtWith(next->wind.time, now + 2, now);
            QVERIFY(catchUp.positionKept());
        }
        catchUp.dealtWith(now + 2, std::nullopt, now); // the live one, while older ones wait
        QVERIFY(catchUp.underWay());
    }
    QCOMPARE(sent, (QList<int64_t>{from + 2, from + 4, from + 6, from + 8}));
    std::optional<UploadPosition> kept = history()->position(error);
    QVERIFY(kept);
    QCOMPARE(kept->upTo, from + 8);
    QCOMPARE(kept->ahead, (std::set<int64_t>{now + 2}));

    // The second goes on with the rest, oldest first, and ends past the live one.
    CatchUp again(history(), *windGuru, 2, 1, console);
    again.start();
    while (const std::optional<UploadObservation> next = again.next(now, now, std::nullopt)) {
        sent << next->wind.time;
        again.dealtWith(next->wind.time, std::nullopt, now);
    }
    QCOMPARE(sent.size(), 20);
    for (qsizetype i = 1; i < sent.size(); ++i)
        QCOMPARE(sent[i], sent[i - 1] + 2);
    QVERIFY(!again.underWay());
    kept = history()->position(error);
    QCOMPARE(kept->upTo, now + 2);
    QVERIFY(kept->ahead.empty());
}

void UploadsTest::secretComesFromFileEnvironmentOrCredential()
{
    QTemporaryDir dir;
    auto write = [&dir](const QString &name, const QByteArray &content) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("key", "from-file\r\nsecond line\n");
    QDir(dir.path()).mkdir("credentials");
    write("credentials/wow-key", "from-credential\n");
    write("credentials/windy-password", "");
    qputenv("CREDENTIALS_DIRECTORY", dir.filePath("credentials").toLocal8Bit());
    qputenv("WINDLOG_WOW_KEY", "from-environment");

    auto read = [](UploadNetworkKind kind, const QString &file, QByteArray &secret, bool &missing) {
        return ReadUploadSecret({&entryOf(kind), QStringLiteral("1"), file}, secret, missing);
    };
    QByteArray got;
    bool missing = true;
    QCOMPARE(read(UploadNetworkKind::Wow, dir.filePath("key"), got, missing), QString());
    QCOMPARE(got, QByteArray("from-file"));
    QCOMPARE(read(UploadNetworkKind::Wow, {}, got, missing), QString());
    QCOMPARE(got, QByteArray("from-environment"));
    qunsetenv("WINDLOG_WOW_KEY");
    QCOMPARE(read(UploadNetworkKind::Wow, {}, got, missing), QString());
    QCOMPARE(got, QByteArray("from-credential"));

    // The unit's empty default is no secret: a usage error that says where to put one.
    const QString none = read(UploadNetworkKind::Windy, {}, got, missing);
    QVERIFY(missing);
    for (const char *where : {"--windy-password-file", "WINDLOG_WINDY_PASSWORD", "/etc/windlog/windy-password"})
        QVERIFY2(none.contains(QLatin1String(where)), qPrintable(none));
    const QString unreadable = read(UploadNetworkKind::Windy, dir.filePath("no-such-file"), got, missing);
    QVERIFY(!missing);
    QVERIFY2(unreadable.contains(QLatin1String("can't read")), qPrintable(unreadable));
    qunsetenv("CREDENTIALS_DIRECTORY");
}

QTEST_GUILESS_MAIN(UploadsTest)
#include "tst_uploads.moc"
