// windlog's web server over real HTTP: every route, the methods and requests
// it refuses, a client that trickles, a thousand idle connections, the live
// stream and the metrics, while counting goes on exact in a steady wind of
// 3.5 m/s (every window 7 pulses).
#include "RecordFormat.h"
#include "WindlogRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <zlib.h>
#include <unistd.h>

namespace {

// parse() hands this back untouched when the text has no complete head, so status stays 0 for a
// refused, reset or silent connection alike. The body is kept as it came off the wire: a chunked
// one still has its chunk sizes in it.
struct HttpReply
{
    int status = 0; // 0: no answer, the connection closed
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A plain TCP connection to the server, from a loopback address of our choice.
class Connection
{
public:
    explicit Connection(int port, const char *from = "127.0.0.1")
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server = {};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        // bind() has to come before connect(), or the kernel would choose the source address
        // itself. The local port was left at zero, so the kernel still picks a free one.
        m_open = ::bind(m_socket, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
            && ::connect(m_socket, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    }
    ~Connection() { ::close(m_socket); }
    bool isOpen() const { return m_open; }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into a false result;
    // without it SIGPIPE would end the whole test run. A partial write counts as failure too.
    bool send(const QByteArray &bytes) { return ::send(m_socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size(); }
    // What comes within `milliseconds`, up to the server's closing.
    QByteArray receive(int milliseconds, bool *closed = nullptr)
    {
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        // The wait is worked out anew on each pass, so a server that keeps sending can't stretch
        // the deadline: with 3500 ms allowed and 1200 gone, poll() waits 2300 at most.
        for (qint64 left; (left = milliseconds - timer.elapsed()) > 0;) {
            pollfd ready = {m_socket, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[65536];
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. The flag is only ever set to true, so the caller must start it at false.
            if (got <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            received.append(buffer, got);
        }
        return received;
    }

private:
    int m_socket = -1;
    bool m_open = false;
};

HttpReply parse(const QByteArray &text)
{
    HttpReply reply;
    const qsizetype headEnd = text.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    const QList<QByteArray> lines = text.left(headEnd).split('\n');
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        reply.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    reply.body = HttpBody(text);
    return reply;
}

HttpReply request(int port, const QByteArray &method, const QByteArray &target, const char *from = "127.0.0.1",
                  const QByteArray &headers = {})
{
    Connection connection(port, from);
    connection.send(method + ' ' + target + " HTTP/1.1\r\nHost: shed\r\nConnection: close\r\n" + headers + "\r\n");
    return parse(connection.receive(5000));
}

// A gzip body as a browser would read it; empty when it isn't whole gzip.
QByteArray gunzip(const QByteArray &compressed)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + 15) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

QList<QByteArray> nonEmptyLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// The port that a windlog started with --http 127.0.0.1:0 says it serves
// on; 0 when it says none within 5 s.
int servedPort(WindlogRun &run)
{
    static const QRegularExpression served("web page at http://127.0.0.1:(\\d+)/");
    int port = 0;
    for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
        run.process.waitForReadyRead(100);
        port = served.match(run.errors()).captured(1).toInt();
    }
    return port;
}

// A windlog that serves the page on a free port of 127.0.0.1.
class ServedWindlog
{
public:
    explicit ServedWindlog(const QStringList &environment)
        : m_run({}, environment)
    {
        m_run.process.setArguments({"--every", "1", "--output", m_run.filePath("wind.csv"), "--http", "127.0.0.1:0",
                                    "--station", "shed"});
        m_run.start();
        m_port = servedPort(m_run);
    }
    int port() const { return m_port; }
    QString recordFile() const { return m_run.filePath("wind.csv"); }
    WindlogRun &run() { return m_run; }

private:
    WindlogRun m_run;
    int m_port = 0;
};


} // namespace

class WebTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routes_data();
    void routes();
    void badRequests_data();
    void badRequests();
    void pageFilesCompressedAndTagged_data();
    void pageFilesCompressedAndTagged();
    void liveViewLoadsLight_data();
    void liveViewLoadsLight();
    void eventsArriveLive();
    void slowClientIsClosed();
    void manyIdleConnections();
    void manyStreamsFromOneAddress();
    void apiAgreesWithRecordFile();
    void cleanupTestCase();
    void nothingWithoutSensor();
    void outputThatCantBeReadBack();
    void slowReadersOfLongAnswers();

private:
    std::unique_ptr<ServedWindlog> m_windlog;
    int m_port = 0;
};

void WebTest::initTestCase()
{
    m_windlog = std::make_unique<ServedWindlog>(QStringList{"PORTSIM_WIND=3.5"});
    m_port = m_windlog->port();
    QVERIFY2(m_port > 0, qPrintable(m_windlog->run().errors()));
    // The rows in routes_data() need data to exist already: the one for the last hour looks for
    // "[3.5,", whose comma takes a second value.
    QTest::qWait(4200); // a few windows and records
}

void WebTest::routes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("mention");

    QTest::newRow("the page") << QByteArray("GET") << QByteArray("/") << 200 << QByteArray("text/html") << QByteArray("<script src=\"/app.js\"");
    QTest::newRow("its script") << QByteArray("GET") << QByteArray("/app.js") << 200 << QByteArray("text/javascript") << QByteArray("EventSource");
    QTest::newRow("its style") << QByteArray("GET") << QByteArray("/style.css") << 200 << QByteArray("text/css") << QByteArray("prefers-color-scheme");
    QTest::newRow("its icon") << QByteArray("GET") << QByteArray("/icon.svg") << 200 << QByteArray("image/svg+xml") << QByteArray("<svg");
    QTest::newRow("now") << QByteArray("GET") << QByteArray("/api/now") << 200 << QByteArray("application/json") << QByteArray("\"speed\": 3.50");
    QTest::newRow("the last hour") << QByteArray("GET") << QByteArray("/api/hour") << 200 << QByteArray("application/json") << QByteArray("\"speeds\": [3.5,");
    QTest::newRow("records") << QByteArray("GET") << QByteArray("/api/records") << 200 << QByteArray("application/x-ndjson") << QByteArray("\"pulses\": 7,");
    QTest::newRow("records in a span") << QByteArray("GET") << QByteArray("/api/records?since=2000-01-01&until=2999-01-01T00:00Z") << 200
                                       << QByteArray("application/x-ndjson") << QByteArray("\"mean\": 3.50");
    QTest::newRow("records of a bad span") << QByteArray("GET") << QByteArray("/api/records?since=noon") << 400 << QByteArray("text/plain") << QByteArray("ISO 8601");
    QTest::newRow("today's picture") << QByteArray("GET") << QByteArray("/day.svg") << 200 << QByteArray("image/svg+xml")
                                     << "Wind at shed, " + QDate::currentDate().toString(Qt::ISODate).toLatin1();
    QTest::newRow("today's picture in Czech") << QByteArray("GET") << QByteArray("/day.svg?lang=cs") << 200 << QByteArray("image/svg+xml")
                                              << QStringLiteral("Vítr – shed").toUtf8();
    QTest::newRow("its key in Czech too") << QByteArray("GET") << QByteArray("/day.svg?lang=cs") << 200 << QByteArray("image/svg+xml")
                                          << QStringLiteral(">od utišení po náraz (3 s)</text>").toUtf8();
    QTest::newRow("its key in English") << QByteArray("GET") << QByteArray("/day.svg") << 200 << QByteArray("image/svg+xml")
                                        << QByteArray(">lull to gust (3 s)</text>");
    QTest::newRow("a day without records") << QByteArray("GET") << QByteArray("/day.svg?date=1999-01-01") << 404 << QByteArray("text/plain") << QByteArray("no records");
    QTest::newRow("a bad day") << QByteArray("GET") << QByteArray("/day.svg?date=yesterday") << 400 << QByteArray("text/plain") << QByteArray("YYYY-MM-DD");
    QTest::newRow("metrics") << QByteArray("GET") << QByteArray("/metrics") << 200 << QByteArray("text/plain; version=0.0.4")
                             << QByteArray("windlog_wind_speed_meters_per_second{window=\"1s\"} 3.5");
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray("/") << 200 << QByteArray("text/html") << QByteArray();
    QTest::newRow("an unknown path") << QByteArray("GET") << QByteArray("/nothing") << 404 << QByteArray("text/plain") << QByteArray("no such page");
    QTest::newRow("up and out") << QByteArray("GET") << QByteArray("/../../etc/passwd") << 400 << QByteArray("text/plain") << QByteArray();
    QTest::newRow("up and out, encoded") << QByteArray("GET") << QByteArray("/%2e%2e/%2e%2e/etc/passwd") << 400 << QByteArray("text/plain") << QByteArray();
    QTest::newRow("the page's file by its name") << QByteArray("GET") << QByteArray("/index.html") << 404 << QByteArray("text/plain") << QByteArray();
    for (const char *method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
        QTest::newRow(method) << QByteArray(method) << QByteArray("/") << 405 << QByteArray("text/plain") << QByteArray("GET and HEAD");
}

void WebTest::routes()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, mention);
    const HttpReply reply = request(m_port, method, target);
    QCOMPARE(reply.status, status);
    // Compared by its start, since a parameter such as a charset may follow the type.
    QVERIFY2(reply.headers.value("content-type").startsWith(type), reply.headers.value("content-type").constData());
    QVERIFY2(reply.body.contains(mention), reply.body.left(300).constData());
    // On every answer: no script or style but the page's own, no sniffing,
    // no referrer.
    const QByteArray policy = reply.headers.value("content-security-policy");
    QVERIFY2(policy.contains("script-src 'self'") && policy.contains("default-src 'none'") && !policy.contains("unsafe-inline"),
             policy.constData());
    QCOMPARE(reply.headers.value("x-content-type-options"), QByteArray("nosniff"));
    QCOMPARE(reply.headers.value("referrer-policy"), QByteArray("no-referrer"));
    if (status == 405)
        QCOMPARE(reply.headers.value("allow"), QByteArray("GET, HEAD"));
    // HEAD must announce the length that GET would send, hence the second request. This holds for
    // the page, which stays the same between the two; a route with live data could change its
    // length in between.
    if (method == "HEAD") {
        QVERIFY(reply.body.isEmpty());
        QCOMPARE(reply.headers.value("content-length").toInt(), request(m_port, "GET", target).body.size());
    }
}

void WebTest::badRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("a head too large") << "GET / HTTP/1.1\r\nHost: shed\r\nX-Filler: " + QByteArray(20'000, 'x') + "\r\n\r\n" << 431;
    QTest::newRow("a malformed request line") << QByteArray("GET/HTTP/1.1 nonsense\r\nHost: shed\r\n\r\n") << 400;
    QTest::newRow("a request with a body") << QByteArray("GET /api/now HTTP/1.1\r\nHost: shed\r\nContent-Length: 5\r\n\r\nhello") << 413;
    QTest::newRow("a body without its length") << QByteArray("GET / HTTP/1.1\r\nHost: shed\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << 413;
    QTest::newRow("no host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400;
    // Never another resource than the path says, however it is encoded.
    QTest::newRow("an encoded NUL") << QByteArray("GET /api/now%00.html HTTP/1.1\r\nHost: shed\r\n\r\n") << 400;
    QTest::newRow("an encoded slash") << QByteArray("GET /api%2Fnow HTTP/1.1\r\nHost: shed\r\n\r\n") << 400;
    QTest::newRow("a dot-dot segment") << QByteArray("GET /web/../api/now HTTP/1.1\r\nHost: shed\r\n\r\n") << 400;
    QTest::newRow("an encoded dot-dot segment") << QByteArray("GET /x/%2E%2e/api/now HTTP/1.1\r\nHost: shed\r\n\r\n") << 400;
    QTest::newRow("spaces in the target") << QByteArray("GET /api/now x y HTTP/1.1\r\nHost: shed\r\n\r\n") << 400;
    QTest::newRow("not HTTP") << QByteArray("GET /api/now SMTP/1.0\r\nHost: shed\r\n\r\n") << 400;
    QByteArray parameters;
    for (int i = 0; i < 500; ++i)
        parameters += (i ? "&p" : "p") + QByteArray::number(i) + "=1";
    QTest::newRow("500 query parameters") << "GET /api/now?" + parameters + " HTTP/1.1\r\nHost: shed\r\n\r\n" << 414;
    QTest::newRow("a query too long") << "GET /api/now?q=" + QByteArray(9000, 'q') + " HTTP/1.1\r\nHost: shed\r\n\r\n" << 414;
}

void WebTest::badRequests()
{
    // This hides the helper function request() for the rest of the method, which is why the
    // exchange is spelled out with a Connection.
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    Connection connection(m_port);
    QVERIFY(connection.isOpen());
    connection.send(request);
    bool closed = false;
    const HttpReply reply = parse(connection.receive(5000, &closed));
    QCOMPARE(reply.status, status);
}

void WebTest::pageFilesCompressedAndTagged_data()
{
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("a browser that takes gzip") << QByteArray("gzip, deflate, br") << true;
    QTest::newRow("one that takes it at a lower weight") << QByteArray("br;q=1.0, gzip;q=0.5") << true;
    QTest::newRow("one that refuses it") << QByteArray("gzip;q=0, identity") << false;
    QTest::newRow("one that says nothing") << QByteArray() << false;
}

// The page's files: compressed where the browser takes gzip, each with its
// tag, and a reload that names the tag costs a 304 without a body.
void WebTest::pageFilesCompressedAndTagged()
{
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(bool, gzip);
    const QByteArray accept = acceptEncoding.isEmpty() ? QByteArray() : "Accept-Encoding: " + acceptEncoding + "\r\n";
    const HttpReply plain = request(m_port, "GET", "/app.js");
    for (const QByteArray path : {"/", "/app.js", "/style.css"}) {
        const HttpReply reply = request(m_port, "GET", path, "127.0.0.1", accept);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("vary"), QByteArray("Accept-Encoding"));
        QCOMPARE(reply.headers.value("content-encoding"), gzip ? QByteArray("gzip") : QByteArray());
        const QByteArray tag = reply.headers.value("etag");
        QVERIFY2(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 10, tag.constData());
        const QByteArray body = gzip ? gunzip(reply.body) : reply.body;
        QVERIFY2(!body.isEmpty() && (!gzip || reply.body.size() < body.size() / 2), path.constData());
        if (path == "/app.js")
            QCOMPARE(body, plain.body);

        const HttpReply again = request(m_port, "GET", path, "127.0.0.1", accept + "If-None-Match: " + tag + "\r\n");
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.headers.value("etag"), tag);
        const HttpReply changed = request(m_port, "GET", path, "127.0.0.1", accept + "If-None-Match: \"other\"\r\n");
        QCOMPARE(changed.status, 200);
    }
}

void WebTest::liveViewLoadsLight_data()
{
    QTest::addColumn<QByteArray>("acceptEncoding");
    QTest::addColumn<int>("mostBytes");
    QTest::newRow("uncompressed") << QByteArray("identity") << 25'000;
    QTest::newRow("on the wire, gzip") << QByteArray("gzip") << 12'000;
}

// The live view's first load: the page and every file it names, without the
// History view's script, which comes when History is first opened.
void WebTest::liveViewLoadsLight()
{
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(int, mostBytes);
    const QByteArray accept = "Accept-Encoding: " + acceptEncoding + "\r\n";
    const HttpReply page = request(m_port, "GET", "/", "127.0.0.1", accept);
    QCOMPARE(page.status, 200);
    const QByteArray markup = acceptEncoding == "gzip" ? gunzip(page.body) : page.body;
    static const QRegularExpression named(R"re((?:src|href)="(/[^"#?]*\.(?:js|css|svg))")re");
    QStringList files;
    qint64 bytes = page.body.size();
    for (const QRegularExpressionMatch &match : named.globalMatch(QString::fromUtf8(markup))) {
        const QString path = match.captured(1);
        if (path == QLatin1String("/day.svg") || files.contains(path)) // a link, not a part of the page
            continue;
        files.append(path);
        const HttpReply file = request(m_port, "GET", path.toLatin1(), "127.0.0.1", accept);
        QCOMPARE(file.status, 200);
        bytes += file.body.size();
    }
    QCOMPARE(files, (QStringList{"/icon.svg", "/style.css", "/app.js", "/chart.js"}));
    QVERIFY2(bytes <= mostBytes, qPrintable(QString::number(bytes)));
}

// Each window reaches an open stream as it ends, a second apart.
void WebTest::eventsArriveLive()
{
    Connection connection(m_port);
    connection.send("GET /events HTTP/1.1\r\nHost: shed\r\nAccept: text/event-stream\r\n\r\n");
    // The stream stays open, so this takes the full 3.5 seconds. With one event at once and one a
    // second after it, four or five should arrive; the check for three leaves room for a late one.
    QByteArray received = connection.receive(3500);
    const HttpReply reply = parse(received);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.headers.value("content-type"), QByteArray("text/event-stream"));
    // Chunked: the events' own lines are those that start "data: ".
    QList<QDateTime> ends;
    // Chunk sizes and blank lines lack the prefix and are skipped. The six characters of "data: "
    // are then cut off, leaving the JSON.
    for (const QByteArray &line : reply.body.split('\n')) {
        if (!line.startsWith("data: "))
            continue;
        const QJsonObject event = QJsonDocument::fromJson(line.mid(6)).object();
        QCOMPARE(event.value("speed").toDouble(), 3.5);
        QCOMPARE(event.value("station").toString(), "shed");
        ends.append(QDateTime::fromString(event.value("windowEnd").toString(), Qt::ISODateWithMs));
    }
    // The latest at once, then one a second.
    QVERIFY2(ends.size() >= 3, reply.body.constData());
    // A window sent twice gives a gap of 0 and a lost one a gap of 2000 ms; both fail, while 1040
    // passes. The milliseconds in windowEnd are needed for this.
    for (qsizetype i = 1; i < ends.size(); ++i)
        QVERIFY(qAbs(ends[i - 1].msecsTo(ends[i]) - 1000) < 100);
}

// One byte of the request's head a second: never idle, closed all the same.
void WebTest::slowClientIsClosed()
{
    Connection slow(m_port);
    const QByteArray head = "GET / HTTP/1.1\r\nHost: shed\r\nUser-Agent: very slow indeed\r\n\r\n";
    QElapsedTimer timer;
    timer.start();
    bool closed = false;
    // The head has 60 bytes, so at this pace it would take about a minute to complete, far beyond
    // the 14 seconds allowed below.
    for (qsizetype i = 0; i < head.size() && !closed; ++i) {
        slow.send(head.mid(i, 1));
        // This is both the pause between bytes and the watch for the server's closing, on which it
        // returns early.
        slow.receive(1000, &closed);
    }
    QVERIFY2(closed, "the trickling client was never closed");
    // The lower bound shows that the client got a fair time to finish, the upper one that its
    // single bytes don't keep extending it.
    QVERIFY2(timer.elapsed() >= 9000 && timer.elapsed() <= 14'000, qPrintable(QString::number(timer.elapsed())));
    // Meanwhile the others are served.
    QCOMPARE(request(m_port, "GET", "/api/now").status, 200);
}

// A thousand connections that send nothing: a client from another address is
// still served, and one from the same address is served or turned away at
// once, never left hanging; the idle ones go after their timeout.
void WebTest::manyIdleConnections()
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 1100);
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 1000; ++i)
        idle.push_back(std::make_unique<Connection>(m_port));
    QTest::qWait(300);
    QElapsedTimer timer;
    timer.start();
    const HttpReply other = request(m_port, "GET", "/api/now", "127.0.0.2");
    QCOMPARE(other.status, 200);
    // The oldest idle ones make way, so a visitor behind the same proxy
    // (the same address) gets in too.
    const HttpReply same = request(m_port, "GET", "/api/now");
    QCOMPARE(same.status, 200);
    QVERIFY(timer.elapsed() < 3000);
    idle.clear();
}

// 500 pages' live streams from one address (behind a reverse proxy, every
// visitor's): the oldest end once 128 are open, and a new visitor from that
// address and from another is answered at once.
void WebTest::manyStreamsFromOneAddress()
{
    std::vector<std::unique_ptr<Connection>> streams;
    for (int i = 0; i < 500; ++i) {
        streams.push_back(std::make_unique<Connection>(m_port));
        streams.back()->send("GET /events HTTP/1.1\r\nHost: shed\r\nAccept: text/event-stream\r\n\r\n");
    }
    QTest::qWait(1500);
    QElapsedTimer timer;
    timer.start();
    for (const char *from : {"127.0.0.1", "127.0.0.2"}) {
        QCOMPARE(request(m_port, "GET", "/", from).status, 200);
        QCOMPARE(request(m_port, "GET", "/api/now", from).status, 200);
    }
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    int open = 0;
    for (auto &stream : streams) {
        bool closed = false;
        stream->receive(2, &closed);
        open += closed ? 0 : 1;
    }
    QVERIFY2(open >= 100 && open <= 128, qPrintable(QString::number(open)));
    // The newest are the ones still open.
    bool lastClosed = false;
    streams.back()->receive(2, &lastClosed);
    QVERIFY(!lastClosed);
}

// What the API says of the records is what the file holds.
void WebTest::apiAgreesWithRecordFile()
{
    QTest::qWait(1500);
    // The API is asked before the file is read, so a record written in between can only make the
    // file the longer of the two.
    const HttpReply reply = request(m_port, "GET", "/api/records");
    QFile file(m_windlog->recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> fromFile;
    for (const QByteArray &line : nonEmptyLines(file.readAll())) {
        // Each record is written out again as JSON Lines, so the comparison below is of exact
        // text. Lines that don't parse as records are passed over.
        if (const auto record = ParseRecordLine(line))
            fromFile.append(RecordLine(*record, RecordFormat::JsonLines).trimmed());
    }
    const QList<QByteArray> fromApi = nonEmptyLines(reply.body);
    // Without a minimum, two empty lists would agree and prove nothing.
    QVERIFY(fromFile.size() >= 10);
    // The file may have got one more record since.
    QVERIFY2(fromApi.size() >= fromFile.size() - 1 && fromApi.size() <= fromFile.size(), reply.body.constData());
    // first() needs a count no greater than the list's size, which the check above has made sure
    // of.
    QCOMPARE(fromApi, fromFile.first(fromApi.size()));

    const QByteArray metrics = request(m_port, "GET", "/metrics").body;
    QVERIFY(passesPromtool(metrics));
    const QJsonObject now = QJsonDocument::fromJson(request(m_port, "GET", "/api/now").body).object();
    for (const char *key : {"time", "status", "seconds", "pulses", "mean", "gust", "lull", "mean2", "mean10", "beaufort",
                            "speed", "maxGust", "maxGustTime"})
        QVERIFY2(now.contains(QLatin1String(key)), key);
    QCOMPARE(now.value("status").toString(), "ok");
    QCOMPARE(now.value("counting").toString(), "sampled"); // the simulated line has no driver's count
    // The newlines on both sides pin the match to a whole line, so neither a comment line nor a
    // longer value can pass for it.
    QVERIFY2(metrics.contains("\nwindlog_counted_by_driver 0\n"), metrics.constData());
    QCOMPARE(now.value("maxGust").toDouble(), 3.5);
}

// Through all of the above, every window was counted exactly, and recorded.
void WebTest::cleanupTestCase()
{
    WindlogRun &run = m_windlog->run();
    // Stopping comes first, so that the file, the errors and the trace are complete and can be
    // compared with each other.
    const qint64 ending = run.stop();
    QVERIFY2(ending < 1500, qPrintable(QString::number(ending)));
    QCOMPARE(run.process.exitCode(), 0);
    QFile file(m_windlog->recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = csvRecords(file.readAll());
    // This relies on the time the other tests take: 4.2, 3.5, at least 9, 0.3, 1.5 and 2.5 seconds
    // come to 21. Shortening one of those waits, or running a single test, can leave too few
    // records.
    QVERIFY(records.size() >= 20);
    int seconds = 0;
    const QString errors = run.errors();
    for (const QStringList &record : records) {
        // Column 2 holds the measured seconds and column 3 the pulses, counted from 0: a record of
        // one second must have 7 pulses, one of two seconds 14.
        QVERIFY2(record.value(3).toInt() == 7 * record.value(2).toInt(), qPrintable(recordAndErrors(record, errors)));
        seconds += record.value(2).toInt();
    }
    // Every window counted is a measured second, but for one that a stall of
    // the machine held up, which windlog then says it left out.
    const int windows = int(run.trace().filter(QRegularExpression("^WINDOW ")).size());
    // More seconds than windows always fails, since a window would have been counted twice; fewer
    // passes only if windlog reported it.
    QVERIFY2(seconds == windows || (seconds < windows && toldHeldUp(errors)),
             qPrintable(QStringLiteral("%1 seconds of %2 windows\nwindlog said:\n%3").arg(seconds).arg(windows).arg(errors)));
}

// Without a sensor, no speed at all: the metrics leave the speeds out rather
// than say 0, and the live speed is null.
void WebTest::nothingWithoutSensor()
{
    ServedWindlog windlog({"PORTSIM_COM1=missing", "PORTSIM_COM2=missing"});
    QVERIFY(windlog.port() > 0);
    QTest::qWait(2500);
    const QByteArray metrics = request(windlog.port(), "GET", "/metrics").body;
    QVERIFY(passesPromtool(metrics));
    // With MultilineOption the ^ matches at the start of each line; otherwise just the first line
    // would be looked at. Comment lines begin with # and so may still name these metrics.
    QVERIFY2(!QRegularExpression("^windlog_(wind_speed|gust|lull)", QRegularExpression::MultilineOption).match(QString::fromLatin1(metrics)).hasMatch(),
             metrics.constData());
    QVERIFY2(metrics.contains("\nwindlog_sensor_up 0\n"), metrics.constData());
    const QJsonObject now = QJsonDocument::fromJson(request(windlog.port(), "GET", "/api/now").body).object();
    QCOMPARE(now.value("status").toString(), "no-port");
    // A key that is absent gives an undefined value, for which isNull() is false, so "speed" must
    // be there and be null.
    QVERIFY(now.value("speed").isNull());
    windlog.run().stop();
}

// Its resident memory, in kB.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString line = QString::fromLatin1(status.readAll()).split('\n').filter(QRegularExpression("^VmRSS:")).value(0);
    return line.simplified().section(' ', 1, 1).toLongLong();
}

// Two days of one-second records (a 28 MB answer) asked for by eight
// clients that read nothing: windlog holds a piece for each, not the whole
// answer, the live page is answered at once meanwhile, and a client that
// reads gets every record.
void WebTest::slowReadersOfLongAnswers()
{
    QTemporaryDir dir;
    const qint64 first = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    // Under AddressSanitizer every piece costs several times as much: two
    // hours of records there, for the pieces' code.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int count = 2 * 3600;
#else
    constexpr int count = 2 * 86400;
#endif
    {
        QFile csv(dir.filePath("old.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        QByteArray lines = header + '\n';
        for (int i = 0; i < count; ++i)
            lines += QDateTime::fromSecsSinceEpoch(first + i, Qt::UTC).toString(Qt::ISODate).toLatin1() + ",ok,1,7,3.50,3.50,3.50,3.50,3.50,3\n";
        csv.write(lines);
    }
    QProcess import;
    import.start(QStringLiteral(WINDLOG_PROGRAM), {"import", "--archive", dir.filePath("wind.db"), dir.filePath("old.csv")});
    QVERIFY(import.waitForFinished(60'000) && import.exitCode() == 0);

    WindlogRun run({"--every", "1", "--output", dir.filePath("wind.csv"), "--archive", dir.filePath("wind.db"), "--http",
                    "127.0.0.1:0"},
                   {"PORTSIM_WIND=3.5"});
    run.start();
    const int port = servedPort(run);
    QVERIFY2(port > 0, qPrintable(run.errors()));
    const QByteArray span = "/api/records?since=2026-12-01T00:00Z&until=2026-12-03T00:00Z";
    QCOMPARE(request(port, "HEAD", span).status, 200);
    const qint64 idle = residentKilobytes(run.process.processId());
    std::vector<std::unique_ptr<Connection>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::make_unique<Connection>(port));
        QVERIFY(readers.back()->send("GET " + span + " HTTP/1.1\r\nHost: shed\r\nConnection: close\r\n\r\n"));
    }
    // The server fills what the kernel holds for each reader, and then only
    // makes a piece as a reader takes one: at once here, in a few seconds
    // under the sanitizers.
    QTRY_VERIFY_WITH_TIMEOUT(request(port, "GET", "/api/now").status == 200, 30'000);
    QTest::qWait(1000);
    const qint64 held = residentKilobytes(run.process.processId());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(request(port, "GET", "/api/now").status, 200);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // A few MB, where whole answers would be 8 x 28 MB. (AddressSanitizer
    // keeps what is freed in a quarantine of up to 256 MB, so a build with it
    // says nothing of the memory in use.)
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(held - idle < 40'000, qPrintable(QStringLiteral("%1 kB idle, %2 kB with 8 readers").arg(idle).arg(held)));
#else
    Q_UNUSED(held);
    Q_UNUSED(idle);
#endif
    bool closed = false;
    const HttpReply whole = parse(readers.front()->receive(30'000, &closed));
    QVERIFY(closed);
    QCOMPARE(whole.status, 200);
    const QList<QByteArray> lines = nonEmptyLines(whole.body);
    QCOMPARE(lines.size(), count);
    QVERIFY(lines.first().contains("\"time\": \"2026-12-01T00:00:00Z\""));
    QVERIFY(lines.last().contains("\"time\": \"" + QDateTime::fromSecsSinceEpoch(first + count - 1, Qt::UTC).toString(Qt::ISODate).toLatin1() + "\""));
    readers.clear();
    const auto recorded = [&dir] {
        QFile csv(dir.filePath("wind.csv"));
        return csv.open(QIODevice::ReadOnly) ? csvRecords(csv.readAll()).size() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(recorded() >= 4, 10'000);
    run.stop();
    QFile file(dir.filePath("wind.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = csvRecords(file.readAll());
    QVERIFY(records.size() >= 4);
    for (const QStringList &record : records)
        QVERIFY2(record.value(3).toInt() == 7 * record.value(2).toInt(), qPrintable(recordAndErrors(record, run.errors())));
}

// Records to a pipe (stdout in a container, a FIFO): the start doesn't
// wait to read its own output back; the page starts its day empty, says so
// once, and has the records from then on.
void WebTest::outputThatCantBeReadBack()
{
    WindlogRun run({"--every", "1", "--output", "/dev/stdout", "--http", "127.0.0.1:0"}, {"PORTSIM_WIND=3.5"});
    run.start();
    const int port = servedPort(run);
    QVERIFY2(port > 0, qPrintable(run.errors()));
    QTRY_VERIFY_WITH_TIMEOUT(!nonEmptyLines(request(port, "GET", "/api/records").body).isEmpty(), 5000);
    QCOMPARE(request(port, "GET", "/api/now").status, 200);
    run.stop();
    QCOMPARE(run.errors().count("/dev/stdout is not a file that can be read back"), 1);
    QVERIFY(csvRecords(run.output()).size() >= 1);
}

// The guiless main makes a QCoreApplication, enough for qWait() and processes, so the test runs
// without a display.
QTEST_GUILESS_MAIN(WebTest)
#include "tst_web.moc"
