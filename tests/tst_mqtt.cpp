// windlog publishing to a real Mosquitto broker that the test starts on a
// free loopback port: what subscribers and Home Assistant receive, a broker
// that goes away and comes back, a killed recorder, logins and TLS.
#include "TestCertificates.h"
#include "WindlogRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>
#include <pwd.h>
#include <unistd.h>

namespace {

// What windlog tells at every start with the calibration it is given by default.


int freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool runQuietly(const QString &program, const QStringList &arguments, const QString &directory = {})
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A Mosquitto broker of the test's own, on 127.0.0.1.
class Broker
{
public:
    explicit Broker(const QString &listenerSettings = QStringLiteral("allow_anonymous true\n"))
        : m_port(freeLoopbackPort())
    {
        QFile config(m_dir.filePath("mosquitto.conf"));
        config.open(QIODevice::WriteOnly);
        // Started as root, Mosquitto would become the user mosquitto, who
        // can't read the test's folders: it stays whoever runs the test.
        config.write(QStringLiteral("user %1\nlistener %2 127.0.0.1\n%3log_dest stderr\nlog_type all\n")
                         .arg(QString::fromLocal8Bit(getpwuid(geteuid())->pw_name))
                         .arg(m_port)
                         .arg(listenerSettings)
                         .toUtf8());
    }
    ~Broker() { stop(); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    int port() const { return m_port; }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("mosquitto"), {"-c", path("mosquitto.conf")});
        if (!m_process.waitForStarted())
            return false;
        for (int attempt = 0; attempt < 100; ++attempt) { // up to 5 s
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            if (probe.waitForConnected(50))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
        m_log += QString::fromLocal8Bit(m_process.readAll());
    }
    QString log() { return m_log += QString::fromLocal8Bit(m_process.readAll()); }

private:
    QTemporaryDir m_dir;
    int m_port;
    QProcess m_process;
    QString m_log;
};

// One message as mosquitto_sub prints it with -F '%r|%q|%t|%p'.
struct Message
{
    bool retained;
    int qos;
    QString topic;
    QByteArray payload;
};

class Subscriber
{
public:
    // All topics, as they come; a subscriber that starts after the
    // publisher has gone sees the retained messages alone.
    Subscriber(int port, const QStringList &extra = {})
    {
        m_process.start(QStringLiteral("mosquitto_sub"),
                        QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-t", "#", "-q", "1", "-F",
                                    "%r|%q|%t|%p"}
                            + extra);
        m_process.waitForStarted();
        QTest::qWait(300); // subscribed before anything is published
    }
    ~Subscriber() { stop(); }
    QList<Message> stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
        m_output += m_process.readAllStandardOutput();
        QList<Message> messages;
        for (const QByteArray &line : m_output.split('\n')) {
            const QList<QByteArray> parts = line.split('|');
            if (parts.size() >= 4)
                messages.append({parts[0] == "1", parts[1].toInt(), QString::fromUtf8(parts[2]),
                                 line.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3)});
        }
        return messages;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QList<Message> retainedMessages(int port, const QStringList &extra = {})
{
    Subscriber late(port, QStringList{"-W", "1"} + extra);
    QTest::qWait(1200);
    return late.stop();
}

QList<Message> onTopic(const QList<Message> &messages, const QString &topic)
{
    QList<Message> matching;
    for (const Message &message : messages) {
        if (message.topic == topic)
            matching.append(message);
    }
    return matching;
}

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The broker's TLS listener with the test's server certificate.
QString brokerTlsSettings(const TestCertificates &certificates)
{
    return QStringLiteral("allow_anonymous true\ncafile %1/ca.pem\ncertfile %1/server.pem\nkeyfile %1/server.key\n")
        .arg(certificates.path());
}

// windlog run by the tests' one harness, at 3 m/s, publishing to the broker
// as the station "shed" (the last --station of `arguments` wins).
class Windlog : public WindlogRun
{
public:
    Windlog(int brokerPort, const QStringList &arguments, const QStringList &environment = {},
            const QString &scheme = QStringLiteral("mqtt"), const QString &user = {})
        // By name, as a user gives it; the broker listens on 127.0.0.1 alone.
        : WindlogRun(QStringList{"--mqtt",
                                 QStringLiteral("%1://%2localhost:%3").arg(scheme, user.isEmpty() ? QString() : user + '@').arg(brokerPort),
                                 "--station", "shed"}
                         + arguments,
                     localhostAsAsked() + QStringList{"PORTSIM_WIND=3"} + environment)
    {
        start();
    }
    ~Windlog() { end(SIGKILL); }
    void end(int signal = SIGTERM)
    {
        if (process.state() != QProcess::NotRunning)
            stop(signal);
    }
    int exitCode() const { return process.exitCode(); }
    QString errors() { return errorsButHeldUp(); }

private:
    // As on a fresh Debian, where localhost is ::1 first, when the test is
    // run so.
    static QStringList localhostAsAsked()
    {
        if (qEnvironmentVariable("WINDLOG_TEST_LOCALHOST") == QLatin1String("v6first"))
            return {"LD_PRELOAD=" FAKE_RESOLVER, "FAKE_RESOLVER_LOCALHOST=v6first"};
        return {};
    }
};

} // namespace

// Every record of a run in the steady 3 m/s, 6 pulses a second, whatever the
// broker did meanwhile; a record of a window that the machine held up
// measured nothing and is no calm.
void verifyCountedExactly(const QByteArray &output, qsizetype atLeast)
{
    QList<QByteArray> lines = output.split('\n');
    lines.removeAll(QByteArray());
    QVERIFY2(lines.size() > atLeast, output.constData()); // and the header
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> fields = line.split(',');
        const bool heldUp = fields.value(2) == "0" && fields.value(4).isEmpty();
        QVERIFY2(heldUp || fields.value(3).toInt() == 6 * fields.value(2).toInt(), line.constData());
    }
}

class WindlogMqttTest : public QObject
{
    Q_OBJECT

private slots:
    void recordsAndDiscoveryArrive();
    void brokerAwayAndBack();
    void killedRecorderGoesOffline();
    void passwords();
    void tls();
    void connectsOnEveryAddress_data();
    void connectsOnEveryAddress();
    void brokenConnectionIsToldOnceAndRetried_data();
    void brokenConnectionIsToldOnceAndRetried();
    void calibratedWindAndTheSensorsState();
    void alarmCommandCantSpeakAsTheStation();
    void twoStationsOfOneNameBackOff();
    void brokerThatSendsTooMuchIsLeft();
};

void WindlogMqttTest::recordsAndDiscoveryArrive()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber subscriber(broker.port());
    Windlog windlog(broker.port(), {"--every", "2", "--ha-discovery", "--alarm", "high:speed>=2.5", "--alarm",
                                    "calm:gust>=10"});
    QTest::qWait(5500);
    windlog.end();
    QCOMPARE(windlog.exitCode(), 0);
    QCOMPARE(windlog.errors(), QStringLiteral("windlog: alarm high ON: speed 3 m/s >= 2.5 m/s\n"
                                              "windlog: alarm calm OFF: gust 3 m/s < 10 m/s\n"));
    QTest::qWait(500); // the last record and "offline" on their way
    const QList<Message> seen = subscriber.stop();

    // Every window, live, at QoS 0; every record, as its JSON Lines object, at QoS 1.
    const QList<Message> live = onTopic(seen, "windlog/shed/live");
    QVERIFY2(live.size() >= 4, qPrintable(QString::number(live.size())));
    for (const Message &message : live) {
        QCOMPARE(message.qos, 0);
        QCOMPARE(json(message.payload).value("speed").toDouble(), 3.0);
        QVERIFY(json(message.payload).value("time").toString().endsWith('Z'));
    }
    const QList<Message> states = onTopic(seen, "windlog/shed/state");
    QVERIFY(states.size() >= 2);
    // The records' first ten columns, the wind's; a steady wind's spread after them.
    QList<QByteArray> records;
    for (const QByteArray &line : windlog.output().split('\n').mid(1))
        records.append(line.split(',').mid(0, 10).join(','));
    for (const Message &message : states) {
        QCOMPARE(message.qos, 1);
        const QJsonObject state = json(message.payload);
        QCOMPARE(state.keys().size(), 17);
        QCOMPARE(state.value("status").toString(), "ok");
        QCOMPARE(state.value("mean").toDouble(), 3.0);
        QCOMPARE(state.value("pulses").toInt(), 6 * state.value("seconds").toInt());
        QVERIFY(state.value("mean10").isNull());
        QCOMPARE(state.value("sigma").toDouble(), 0.0);
        QVERIFY(state.value("flags").isArray());
        // The same record that the file got.
        QVERIFY(records.contains(state.value("time").toString().toLatin1() + ',' + QByteArray("ok,")
                                 + QByteArray::number(state.value("seconds").toInt()) + ','
                                 + QByteArray::number(state.value("pulses").toInt()) + ",3.00,"
                                 + (state.value("gust").isNull() ? QByteArray(",") : QByteArray("3.00,3.00"))
                                 + ",,,"));
    }
    QCOMPARE(onTopic(seen, "windlog/shed/availability").first().payload, QByteArray("online"));

    // What stays on the broker: the last record, offline, and the configs.
    const QList<Message> retained = retainedMessages(broker.port());
    QCOMPARE(onTopic(retained, "windlog/shed/availability").value(0).payload, QByteArray("offline"));
    QCOMPARE(onTopic(retained, "windlog/shed/state").value(0).payload, states.last().payload);
    QVERIFY(onTopic(retained, "windlog/shed/live").isEmpty());
    const QStringList sensors{"mean", "gust", "lull", "mean10", "beaufort", "sigma", "ti", "gust_factor", "live"};
    const QStringList ratios{"beaufort", "ti", "gust_factor"}; // no unit
    for (const QString &sensor : sensors) {
        const QList<Message> configs = onTopic(retained, "homeassistant/sensor/windlog_shed/" + sensor + "/config");
        QCOMPARE(configs.size(), 1);
        const QJsonObject config = json(configs[0].payload);
        QCOMPARE(config.value("unique_id").toString(), "windlog_shed_" + sensor);
        QCOMPARE(config.value("state_topic").toString(), sensor == "live" ? "windlog/shed/live" : "windlog/shed/state");
        QCOMPARE(config.value("availability_topic").toString(), "windlog/shed/availability");
        QCOMPARE(config.value("state_class").toString(), "measurement");
        QCOMPARE(config.value("expire_after").toInt(), sensor == "live" ? 3 : 6);
        if (ratios.contains(sensor)) {
            QVERIFY(!config.contains("device_class") && !config.contains("unit_of_measurement"));
        } else {
            QCOMPARE(config.value("device_class").toString(), "wind_speed");
            QCOMPARE(config.value("unit_of_measurement").toString(), "m/s");
        }
        const QJsonObject device = config.value("device").toObject();
        QCOMPARE(device.value("identifiers").toArray().first().toString(), "windlog_shed");
        QCOMPARE(device.value("sw_version").toString(), QStringLiteral(WINDMETER_VERSION));
        QVERIFY(!device.value("name").toString().isEmpty() && !device.value("model").toString().isEmpty());
    }

    // Each alarm's state, once, at QoS 1 and retained; each a binary sensor
    // of the same device, unavailable with it.
    for (const auto &[alarm, state] : {std::pair{"high", "ON"}, std::pair{"calm", "OFF"}}) {
        const QString topic = QStringLiteral("windlog/shed/alarm/%1").arg(QLatin1String(alarm));
        const QList<Message> published = onTopic(seen, topic);
        QCOMPARE(published.size(), 1);
        QCOMPARE(published[0].qos, 1);
        QCOMPARE(published[0].payload, QByteArray(state));
        QCOMPARE(onTopic(retained, topic).value(0).payload, QByteArray(state));
        const QList<Message> configs =
            onTopic(retained, QStringLiteral("homeassistant/binary_sensor/windlog_shed/alarm_%1/config").arg(QLatin1String(alarm)));
        QCOMPARE(configs.size(), 1);
        const QJsonObject config = json(configs[0].payload);
        QCOMPARE(config.value("state_topic").toString(), topic);
        QCOMPARE(config.value("device_class").toString(), "safety");
        QCOMPARE(config.value("payload_on").toString(), "ON");
        QCOMPARE(config.value("payload_off").toString(), "OFF");
        QCOMPARE(config.value("availability_topic").toString(), "windlog/shed/availability");
        QCOMPARE(config.value("unique_id").toString(), QStringLiteral("windlog_shed_alarm_%1").arg(QLatin1String(alarm)));
        QCOMPARE(config.value("device").toObject().value("identifiers").toArray().first().toString(), "windlog_shed");
    }
}

// The broker stops and starts again (losing its retained messages): the file
// goes on, windlog says so once, reconnects, and is online with its latest
// record and its alarm's state again.
void WindlogMqttTest::brokerAwayAndBack()
{
    Broker broker;
    QVERIFY(broker.start());
    Windlog windlog(broker.port(), {"--every", "1", "--alarm", "high:speed>=2.5"});
    QTest::qWait(2500);
    broker.stop();
    QTest::qWait(3000);
    QVERIFY(broker.start());
    QTest::qWait(6000); // the retries come after 1, 2 and 4 s
    const QList<Message> retained = retainedMessages(broker.port());
    windlog.end();
    QCOMPARE(windlog.exitCode(), 0);
    QCOMPARE(onTopic(retained, "windlog/shed/availability").value(0).payload, QByteArray("online"));
    QCOMPARE(json(onTopic(retained, "windlog/shed/state").value(0).payload).value("status").toString(), "ok");
    QCOMPARE(onTopic(retained, "windlog/shed/alarm/high").value(0).payload, QByteArray("ON"));
    const QStringList lines = windlog.errors().split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^windlog: MQTT"));
    QVERIFY2(lines.size() == 2 && lines[0].contains("no connection to localhost:" + QString::number(broker.port()))
                 && lines[1].contains("connected to localhost:" + QString::number(broker.port()) + " again"),
             qPrintable(lines.join('\n')));
    // One record a window all along.
    const QList<QByteArray> records = windlog.output().split('\n');
    QVERIFY2(records.size() >= 12, windlog.output().constData());
}

// A recorder that dies without a word: the broker tells its last will.
void WindlogMqttTest::killedRecorderGoesOffline()
{
    Broker broker;
    QVERIFY(broker.start());
    Windlog windlog(broker.port(), {"--every", "1"});
    QTest::qWait(1500);
    Subscriber subscriber(broker.port(), {"-t", "windlog/shed/availability"});
    windlog.end(SIGKILL);
    QTest::qWait(1000);
    const QList<Message> availability = onTopic(subscriber.stop(), "windlog/shed/availability");
    QVERIFY(availability.size() >= 2);
    QCOMPARE(availability.first().payload, QByteArray("online"));
    QCOMPARE(availability.last().payload, QByteArray("offline"));
}

// Where the password comes from: the file, else the environment, else the
// service's credential. Right ones are taken; a wrong one is refused and told
// once for its series of attempts; none is ever printed.
void WindlogMqttTest::passwords()
{
    QTemporaryDir dir;
    const QString passwords = dir.filePath("passwords");
    QVERIFY(runQuietly("mosquitto_passwd", {"-b", "-c", passwords, "station", "s3cret word"}));
    Broker broker(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords));
    QVERIFY(broker.start());
    auto write = [&dir](const QString &name, const QByteArray &content) {
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? file.fileName() : QString();
    };
    const QString rightFile = write("right", "s3cret word\n"), wrongFile = write("wrong", "guess\n");
    // $CREDENTIALS_DIRECTORY as systemd makes it; the unit's default is an empty line.
    const QString rightCredential = "CREDENTIALS_DIRECTORY=" + QFileInfo(write("c1/mqtt-password", "s3cret word\n")).path();
    const QString wrongCredential = "CREDENTIALS_DIRECTORY=" + QFileInfo(write("c2/mqtt-password", "guess\n")).path();
    const QString emptyCredential = "CREDENTIALS_DIRECTORY=" + QFileInfo(write("c3/mqtt-password", "\n")).path();
    const QString rightEnvironment = "WINDLOG_MQTT_PASSWORD=s3cret word", wrongEnvironment = "WINDLOG_MQTT_PASSWORD=guess";

    struct Case
    {
        QString station;
        QStringList arguments, environment;
        bool accepted;
    };
    const QList<Case> cases = {
        {"file", {"--mqtt-password-file", rightFile}, {}, true},
        {"environment", {}, {rightEnvironment}, true},
        {"credential", {}, {rightCredential}, true},
        {"wrong-environment", {}, {wrongEnvironment}, false},
        {"wrong-credential", {}, {wrongCredential}, false},
        {"empty-credential", {}, {emptyCredential}, false},
        {"file-first", {"--mqtt-password-file", rightFile}, {wrongEnvironment, wrongCredential}, true},
        {"environment-second", {}, {rightEnvironment, wrongCredential}, true},
        {"wrong-file-first", {"--mqtt-password-file", wrongFile}, {rightEnvironment, rightCredential}, false},
    };
    std::vector<std::unique_ptr<Windlog>> runs;
    for (const Case &run : cases) {
        runs.push_back(std::make_unique<Windlog>(broker.port(), QStringList{"--every", "1", "--station", run.station} + run.arguments,
                                                 run.environment, "mqtt", "station"));
    }
    QTest::qWait(5000);
    for (auto &run : runs)
        run->end();
    const QList<Message> retained = retainedMessages(broker.port(), {"-u", "station", "-P", "s3cret word"});
    const QString log = broker.log();
    int refused = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &run = cases[i];
        const QString errors = runs[i]->errors();
        QVERIFY2(!errors.contains("guess") && !errors.contains("s3cret"), qPrintable(errors));
        QVERIFY2(onTopic(retained, "windlog/" + run.station + "/state").isEmpty() != run.accepted, qPrintable(run.station));
        if (run.accepted) {
            QVERIFY2(errors.isEmpty(), qPrintable(run.station + ": " + errors));
            continue;
        }
        ++refused;
        // One line for the whole series of refusals.
        const QStringList refusals = errors.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(refusals.size() == 1 && refusals[0].contains("refused") && refusals[0].contains("not authori"),
                 qPrintable(run.station + ": " + errors));
    }
    // A few attempts each, not a tight loop.
    QVERIFY2(log.count("not authorised") <= 4 * refused, qPrintable(log));
    QVERIFY(!log.contains("guess") && !log.contains("s3cret"));
}

// A certificate that the test makes: checked against its CA and the host's
// name; a client that trusts another CA refuses the broker.
void WindlogMqttTest::tls()
{
    TestCertificates certificates;
    QVERIFY(certificates.made());
    const QString d = certificates.path();
    Broker broker(brokerTlsSettings(certificates));
    QVERIFY(broker.start());
    Windlog trusting(broker.port(), {"--every", "1", "--mqtt-cafile", d + "/ca.pem"}, {}, "mqtts");
    Windlog doubting(broker.port(), {"--every", "1", "--mqtt-cafile", d + "/other-ca.pem", "--station", "other"}, {}, "mqtts");
    QTest::qWait(4000);
    trusting.end();
    doubting.end();
    QCOMPARE(trusting.errors(), QString());
    const QStringList refusals = doubting.errors().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals[0].contains("no connection to localhost:" + QString::number(broker.port())), qPrintable(refusals[0]));

    // Read back over TLS too.
    Subscriber reader(broker.port(), {"--cafile", d + "/ca.pem", "-W", "1"});
    QTest::qWait(1200);
    const QList<Message> retained = reader.stop();
    QVERIFY(!onTopic(retained, "windlog/shed/state").isEmpty());
    QVERIFY(onTopic(retained, "windlog/other/state").isEmpty());
}

void WindlogMqttTest::connectsOnEveryAddress_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("plain") << "mqtt";
    QTest::newRow("TLS") << "mqtts";
}

// A broker on 127.0.0.1 alone, named by a name whose first address is ::1
// (as localhost is on a fresh Debian): windlog goes on to the next address
// and connects, at once and without a word.
void WindlogMqttTest::connectsOnEveryAddress()
{
    QFETCH(QString, scheme);
    TestCertificates certificates;
    QVERIFY(certificates.made());
    const bool tls = scheme == QLatin1String("mqtts");
    Broker broker(tls ? brokerTlsSettings(certificates) : QStringLiteral("allow_anonymous true\n"));
    QVERIFY(broker.start());
    const QStringList arguments = tls ? QStringList{"--every", "1", "--mqtt-cafile", certificates.path() + "/ca.pem"}
                                      : QStringList{"--every", "1"};
    Windlog windlog(broker.port(), arguments, {"LD_PRELOAD=" FAKE_RESOLVER, "FAKE_RESOLVER_LOCALHOST=v6first"}, scheme);
    QTest::qWait(2500);
    const QStringList reader = tls ? QStringList{"--cafile", certificates.path() + "/ca.pem"} : QStringList{};
    const QList<Message> retained = retainedMessages(broker.port(), reader);
    windlog.end();
    QCOMPARE(windlog.errors(), QString());
    QCOMPARE(onTopic(retained, "windlog/shed/availability").value(0).payload, QByteArray("online"));
    const QJsonObject state = json(onTopic(retained, "windlog/shed/state").value(0).payload);
    QCOMPARE(state.value("status").toString(), "ok");
    QCOMPARE(state.value("mean").toDouble(), 3.0);
}

void WindlogMqttTest::brokenConnectionIsToldOnceAndRetried_data()
{
    connectsOnEveryAddress_data(); // plain and TLS
}

// A peer that takes the TCP connection and closes it at once, before the TLS
// handshake or the broker's answer: one line, attempts after growing delays,
// and no loop that spins on the dead socket meanwhile.
void WindlogMqttTest::brokenConnectionIsToldOnceAndRetried()
{
    QFETCH(QString, scheme);
    QTcpServer closer;
    QVERIFY(closer.listen(QHostAddress::LocalHost, 0));
    int attempts = 0;
    connect(&closer, &QTcpServer::newConnection, &closer, [&closer, &attempts] {
        while (QTcpSocket *socket = closer.nextPendingConnection()) {
            ++attempts;
            socket->abort();
            socket->deleteLater();
        }
    });
    Windlog windlog(closer.serverPort(), {"--every", "1"}, {}, scheme);
    QTest::qWait(5000);
    const double cpuSeconds = windlog.cpuSeconds();
    windlog.end();
    QCOMPARE(windlog.exitCode(), 0);
    const QStringList lines = windlog.errors().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(QStringLiteral("no connection to localhost:%1").arg(closer.serverPort())), qPrintable(lines[0]));
    // At 0, 1 and 3 s.
    QVERIFY2(attempts >= 2 && attempts <= 4, qPrintable(QString::number(attempts)));
    // Counting costs a few hundredths of a second a second; a spinning loop
    // would cost all of them.
    QVERIFY2(cpuSeconds < 1.5, qPrintable(QString::number(cpuSeconds)));
}

// Two stations with the same --station (the host name of two Raspberry
// Pis) throw each other off the broker at each try: the tries back off to a
// minute instead of one a second, and each says so in a few lines, the
// likely cause among them, not a line or two a try.
void WindlogMqttTest::twoStationsOfOneNameBackOff()
{
    Broker broker;
    QVERIFY(broker.start());
    Windlog first(broker.port(), {"--every", "1"});
    QTest::qWait(1000);
    Windlog second(broker.port(), {"--every", "1"});
    QTest::qWait(16'000);
    first.end();
    second.end();
    const QString log = broker.log();
    const qsizetype connections = log.count(QRegularExpression("New client connected from .* as windlog-shed"));
    // Tries after 1, 2, 4 and 8 s for each, where one a second would be 32.
    QVERIFY2(connections >= 4 && connections <= 14, qPrintable(QStringLiteral("%1 connections\n%2").arg(connections).arg(log)));
    for (Windlog *windlog : {&first, &second}) {
        const QStringList lines = windlog->errors().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() <= 3, qPrintable(lines.join('\n')));
        for (const QString &line : lines)
            QVERIFY2(line.startsWith("windlog: MQTT: "), qPrintable(line));
    }
    const QString told = first.errors() + second.errors();
    QVERIFY2(told.contains("another client with the station name 'shed' (client id windlog-shed) takes the connection"),
             qPrintable(told));
    verifyCountedExactly(first.output(), 14);
    verifyCountedExactly(second.output(), 14);
}

// A broker that announces a message of 256 MB and trickles it: windlog
// leaves the connection once it has sent a megabyte that nobody asked for,
// says so, and its memory stays small.
void WindlogMqttTest::brokerThatSendsTooMuchIsLeft()
{
    QTcpServer broker;
    QVERIFY(broker.listen(QHostAddress::LocalHost, 0));
    QTcpSocket *client = nullptr;
    bool closedByWindlog = false;
    QTimer trickle;
    const Windlog *running = nullptr;
    qint64 beforeTrickle = 0; // windlog's memory, in kB
    connect(&broker, &QTcpServer::newConnection, &broker, [&] {
        QTcpSocket *socket = broker.nextPendingConnection();
        if (client) { // a later try: refused at once
            socket->abort();
            return;
        }
        client = socket;
        connect(client, &QTcpSocket::readyRead, client, [&] {
            if (client->readAll().startsWith('\x10') && !trickle.isActive()) { // CONNECT
                beforeTrickle = running ? running->residentKilobytes() : 0;
                // CONNACK, then a PUBLISH of 268,435,455 bytes, the most there is.
                client->write(QByteArray("\x20\x02\x00\x00\x30\xff\xff\xff\x7f", 9));
                trickle.start(20);
            }
        });
        connect(client, &QTcpSocket::disconnected, client, [&] {
            closedByWindlog = true;
            trickle.stop();
        });
    });
    connect(&trickle, &QTimer::timeout, &trickle, [&] {
        if (client && client->bytesToWrite() < 1024 * 1024)
            client->write(QByteArray(64 * 1024, 'x'));
    });
    Windlog windlog(broker.serverPort(), {"--every", "1"});
    running = &windlog;
    QTRY_VERIFY_WITH_TIMEOUT(closedByWindlog, 15'000);
    const qint64 resident = windlog.residentKilobytes();
    windlog.end();
    QVERIFY2(windlog.errors().contains("the broker sent more than 1 MB that windlog never asked for"),
             qPrintable(windlog.errors()));
    // What it read of the message, a megabyte or two, and no more.
    QVERIFY2(beforeTrickle > 0 && resident - beforeTrickle < 20'000,
             qPrintable(QStringLiteral("%1 kB before, %2 kB after").arg(beforeTrickle).arg(resident)));
    verifyCountedExactly(windlog.output(), 1);
}

// The alarm command runs while windlog is connected to a broker with a
// password: it gets no descriptor but its three (the broker's connection
// would let it publish as the station) and no secret in its environment.
void WindlogMqttTest::alarmCommandCantSpeakAsTheStation()
{
    QTemporaryDir dir;
    const QString passwords = dir.filePath("passwords");
    QVERIFY(runQuietly("mosquitto_passwd", {"-b", "-c", passwords, "station", "s3cret word"}));
    Broker broker(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords));
    QVERIFY(broker.start());
    const QString script = dir.filePath("command.sh"), seen = dir.filePath("seen");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The shell's descriptors, listed by a child of its own (a redirection
    // of the shell's own would open one more).
    file.write(QStringLiteral("#!/bin/sh\nls -l /proc/$$/fd | sed -n 's/.* \\([0-9]*\\) -> /fd \\1 /p' >>'%1'\n"
                              "env >>'%1'\necho done >>'%1'\n")
                   .arg(seen)
                   .toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Windlog windlog(broker.port(), {"--every", "1", "--alarm", "breeze:speed>=1,after=3", "--alarm-command", script,
                                     "--alarm-command-at-start"},
                    {"WINDLOG_MQTT_PASSWORD=s3cret word", "WINDLOG_CWOP_PASSCODE=12345", "WINDLOG_WOW_KEY=k3y",
                     "CREDENTIALS_DIRECTORY=" + dir.path(), "WINDLOG_TEST_KEPT=yes"},
                    "mqtt", "station");
    QTRY_VERIFY_WITH_TIMEOUT(QFile(seen).size() > 0 && QFile(seen).open(QIODevice::ReadOnly), 15'000);
    QTRY_VERIFY_WITH_TIMEOUT([&] { QFile f(seen); return f.open(QIODevice::ReadOnly) && f.readAll().contains("\ndone\n"); }(), 5000);
    const QList<Message> retained = retainedMessages(broker.port(), {"-u", "station", "-P", "s3cret word"});
    windlog.end();
    QFile result(seen);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(result.readAll());
    // Connected all the while, so the broker's socket was there to inherit.
    QVERIFY2(onTopic(retained, "windlog/shed/availability").value(0).payload == "online", qPrintable(windlog.errors()));
    for (const QString &line : text.split('\n').filter(QRegularExpression("^fd "))) {
        const QStringList fields = line.split(' ');
        // Beyond the three, the shell's own script alone.
        QVERIFY2(fields.value(1).toInt() <= 2 || fields.value(2) == script, qPrintable(text));
        QVERIFY2(!fields.value(2).startsWith("socket:"), qPrintable(text));
    }
    for (const char *secret : {"s3cret", "WINDLOG_MQTT_PASSWORD", "WINDLOG_CWOP_PASSCODE", "WINDLOG_WOW_KEY", "CREDENTIALS_DIRECTORY"})
        QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
    QVERIFY2(text.contains("WINDLOG_TEST_KEPT=yes"), qPrintable(text));
}

QTEST_GUILESS_MAIN(WindlogMqttTest)
#include "tst_mqtt.moc"

// The state carries the wind as the calibration makes it (6 pulses a second:
// 0.765 x 6 + 0.35 m/s), the live window too; the sensor's own topic says
// "ok" while the cups turn, and why not once they have stopped.
void WindlogMqttTest::calibratedWindAndTheSensorsState()
{
    Broker broker;
    QVERIFY(broker.start());
    Subscriber subscriber(broker.port());
    Windlog turning(broker.port(), {"--every", "1", "--calibration", "0.765,0.35", "--station", "mast"});
    QTest::qWait(3500);
    const QList<Message> retained = retainedMessages(broker.port());
    turning.end();
    const QString speed = QString::number(0.765 * 6 + 0.35, 'f', 2);
    QVERIFY(turning.rawErrors().startsWith("windlog: calibration: 0.765 m/s per pulse a second + 0.35 m/s\n"));
    const QJsonObject state = json(onTopic(retained, "windlog/mast/state").value(0).payload);
    QCOMPARE(QString::number(state.value("mean").toDouble(), 'f', 2), speed);
    QCOMPARE(onTopic(retained, "windlog/mast/sensor").value(0).payload, QByteArray("ok"));
    const QList<Message> live = onTopic(subscriber.stop(), "windlog/mast/live");
    QVERIFY(!live.isEmpty());
    QCOMPARE(QString::number(json(live.last().payload).value("speed").toDouble(), 'f', 2), speed);

    Windlog still(broker.port(), {"--every", "1", "--still-warning", "2", "--station", "still"}, {"PORTSIM_WIND=0"});
    QTest::qWait(3500);
    const QList<Message> stillRetained = retainedMessages(broker.port());
    still.end();
    QCOMPARE(onTopic(stillRetained, "windlog/still/sensor").value(0).payload.left(12), QByteArray("no pulse for"));
}
