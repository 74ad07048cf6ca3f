#include "MqttPublisher.h"

#include "AlarmChange.h"
#include "Console.h"
#include "HomeAssistant.h"
#include "JsonText.h"
#include "RecordFormat.h"
#include "Recorder.h"

#include <QCoreApplication>
#include <QFile>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/tcp.h> // tcp_info with the bytes received, newer than glibc's
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int keepAliveSeconds = 30;
// Tries back off from 1 s, doubling, to a minute; a connection must hold for
// a minute before the next outage starts from 1 s again and is told anew, so
// that a broker that takes each connection and drops it (another station of
// the same name taking it over) costs a try a minute and a few lines.
constexpr int longestRetryDelaySeconds = 60;
constexpr std::chrono::seconds heldConnection{60};
// What a broker may send beyond its answers: more is a broker that has
// gone wrong (a message of 256 MB trickled), and the connection goes.
constexpr int64_t mostUnaskedBytes = 1024 * 1024;
constexpr int64_t bytesPerAnswer = 64; // an acknowledgement in a TLS record, with room
// From the TCP connection to the broker's answer (TLS handshake and CONNACK).
constexpr std::chrono::seconds answerTimeout{10};
// Keep-alive pings and retries of unacknowledged messages.
constexpr std::chrono::seconds housekeepingInterval{1};
constexpr std::chrono::milliseconds goodbyeTimeout{500};
// Messages waiting for the client's thread; past this the oldest go.
constexpr std::size_t outboxLimit = 64;
const QByteArray online = "online", offline = "offline";

// For MOSQ_ERR_ERRNO and MOSQ_ERR_EAI the reason is in errno, so call this before anything else
// can overwrite it.
QString errorText(int result)
{
    if (result == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (result == MOSQ_ERR_EAI) // libmosquitto leaves getaddrinfo's code in errno
        return QStringLiteral("can't look the name up: %1").arg(QString::fromLocal8Bit(gai_strerror(errno)));
    return QString::fromLocal8Bit(mosquitto_strerror(result));
}

// The library calls this from within mosquitto_loop_read(), so it runs on the client's thread; the
// second argument is the pointer given to mosquitto_new().
void onConnack(mosquitto *, void *publisher, int result)
{
    static_cast<MqttPublisher *>(publisher)->connackReceived(result);
}

// A timeout for poll(). A time already past gives 0, as a negative number would make poll() wait
// without limit. Longer waits are cut to a minute, so callers must check the clock again and loop.
int millisecondsUntil(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::optional<QByteArray> password, int everySeconds,
                             Console &console)
    : m_settings(std::move(settings)), m_password(std::move(password)), m_every(everySeconds), m_console(console),
      m_version(QCoreApplication::applicationVersion())
{
}

MqttPublisher::~MqttPublisher()
{
    stop();
    m_thread.wait();
    if (m_client)
        mosquitto_destroy(m_client);
}

bool MqttPublisher::setUp()
{
    static const bool initialised = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
    if (!initialised || !m_thread.wakeUp().isValid())
        return false;
    const QByteArray clientId = "windlog-" + m_settings.station.toUtf8();
    m_client = mosquitto_new(clientId.constData(), true, this);
    if (!m_client)
        return false;
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, onConnack);
    const QByteArray availability = m_settings.topic(QStringLiteral("availability")).toUtf8();
    mosquitto_will_set(m_client, availability.constData(), offline.size(), offline.constData(), 1, true);
    if (!m_settings.user.isEmpty() || m_password) {
        const QByteArray user = m_settings.user.toUtf8();
        mosquitto_username_pw_set(m_client, user.isEmpty() ? nullptr : user.constData(),
                                  m_password ? m_password->constData() : nullptr);
    }
    if (m_settings.tls) {
        // The server's certificate is checked against the given CA, else the
        // system's, and its name against the host's.
        const QByteArray caFile = QFile::encodeName(m_settings.caFile);
        const int result = m_settings.caFile.isEmpty()
            ? mosquitto_tls_set(m_client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_client, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        if (result != MOSQ_ERR_SUCCESS) {
            m_console.message(QStringLiteral("MQTT: can't use the certificates of %1: %2")
                                  .arg(m_settings.caFile.isEmpty() ? QStringLiteral("/etc/ssl/certs") : m_settings.caFile,
                                       errorText(result)));
            return false;
        }
        mosquitto_tls_opts_set(m_client, 1, nullptr, nullptr);
    }
    return true;
}

void MqttPublisher::begin()
{
    m_thread.start([this] { run(); });
}

// The caller's side.

void MqttPublisher::enqueue(Message message)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_outbox.size() >= outboxLimit)
            m_outbox.pop_front();
        m_outbox.push_back(std::move(message));
    }
    m_thread.wake();
}

void MqttPublisher::addWindow(const MeasuredWindow &window)
{
    if (window.stillSeconds)
        publishSensor(window.sensorStill ? StillWarningText(*window.stillSeconds).toUtf8() : QByteArray("ok"));
    if (!m_connected) // a live window is news for a moment only
        return;
    // An implausible window has no speed, and says why.
    JsonObjectText payload;
    payload.text("time", UtcTimeText((window.end + 999) / 1000)).number("speed", window.speed, 2);
    if (window.implausible)
        payload.boolean("implausible", true);
    enqueue({m_settings.topic(QStringLiteral("live")).toUtf8(), payload.done(), 0, false});
}

void MqttPublisher::addRecord(const WindRecord &record)
{
    const QByteArray json = RecordLine(record, RecordFormat::JsonLines).trimmed();
    {
        const std::lock_guard lock(m_mutex);
        m_latestState = json;
    }
    if (m_connected)
        enqueue({m_settings.topic(QStringLiteral("state")).toUtf8(), json, 1, true});
}

// "ok", or why the sensor may have stopped; retained, and sent at each change.
void MqttPublisher::publishSensor(const QByteArray &state)
{
    const QByteArray topic = m_settings.topic(QStringLiteral("sensor")).toUtf8();
    {
        const std::lock_guard lock(m_mutex);
        QByteArray &retained = m_retainedStates[topic];
        if (retained == state)
            return;
        retained = state;
    }
    if (m_connected)
        enqueue({topic, state, 1, true});
}

void MqttPublisher::alarmChanged(const AlarmChange &change)
{
    if (change.state == AlarmState::Unknown)
        return;
    const QByteArray topic = m_settings.topic(QStringLiteral("alarm/") + change.name).toUtf8();
    const QByteArray payload = AlarmStateName(change.state);
    {
        const std::lock_guard lock(m_mutex);
        m_retainedStates[topic] = payload;
    }
    if (m_connected)
        enqueue({topic, payload, 1, true});
}

std::optional<OutputHealth> MqttPublisher::health() const
{
    OutputHealth health{"mqtt", "mqtt", m_connected};
    if (!health.ok)
        health.reason = QStringLiteral("not connected to the broker");
    health.metrics.push_back({"windlog_mqtt_connected", "gauge", "1 while the MQTT broker has windlog's connection, else 0.",
                              {}, health.ok ? 1.0 : 0.0});
    const std::lock_guard lock(m_mutex);
    health.waiting = static_cast<int64_t>(m_outbox.size());
    return health;
}

void MqttPublisher::stop()
{
    m_thread.requestStop();
}

bool MqttPublisher::finish(Clock::time_point deadline)
{
    return m_thread.waitUntil(deadline);
}

// The client's thread.

bool MqttPublisher::stopping() const
{
    return m_thread.stopRequested();
}

void MqttPublisher::run()
{
    while (!stopping()) {
        if (connectToBroker())
            serveConnection();
        if (!stopping() && !m_connected)
            waitBeforeRetry();
    }
    sayGoodbye();
}

// Looks the name up and tries each of its addresses in turn until one takes
// the TCP connection (the asynchronous connect would try the first alone);
// the TLS handshake and the broker's answer follow in serveConnection().
bool MqttPublisher::connectToBroker()
{
    const QByteArray host = m_settings.host.toUtf8();
    m_refusal.reset();
    const int result = mosquitto_connect(m_client, host.constData(), m_settings.port, keepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        connectionFailed(errorText(result));
        return false;
    }
    m_connackDue = Clock::now() + answerTimeout;
    m_answersAsked = 1; // the CONNACK
    return true;
}

void MqttPublisher::serveConnection()
{
    auto nextHousekeeping = Clock::now() + housekeepingInterval;
    while (true) {
        if (m_connected)
            sendOutbox();
        if (stopping())
            return;
        const int socket = mosquitto_socket(m_client);
        if (socket < 0) {
            connectionFailed(QStringLiteral("the connection was closed"));
            return;
        }
        const auto due = m_connected ? nextHousekeeping : std::min(nextHousekeeping, m_connackDue);
        pollfd watched[2] = {
            {socket, static_cast<short>(POLLIN | POLLRDHUP | (mosquitto_want_write(m_client) ? POLLOUT : 0)), 0},
            {m_thread.wakeUp().fd(), POLLIN, 0},
        };
        if (::poll(watched, 2, millisecondsUntil(due)) < 0 && errno != EINTR) {
            connectionFailed(errorText(MOSQ_ERR_ERRNO));
            return;
        }
        if (watched[1].revents)
            m_thread.wakeUp().drain();
        if (watched[0].revents && !handleSocket(watched[0].revents))
            return;
        if (receivedTooMuch())
            return;
        const auto now = Clock::now();
        if (!m_connected && now >= m_connackDue) {
            connectionFailed(QStringLiteral("no answer from the broker"));
            return;
        }
        if (now >= nextHousekeeping) {
            nextHousekeeping = now + housekeepingInterval;
            ++m_answersAsked; // a ping's answer, at most one a second
            if (m_connected && now - m_connectedSince >= heldConnection)
                connectionHeld();
            if (const int result = mosquitto_loop_misc(m_client); result != MOSQ_ERR_SUCCESS) {
                connectionFailed(errorText(result));
                return;
            }
        }
    }
}

// Reads and writes what the socket is ready for; false when the connection
// has failed (and that is told).
bool MqttPublisher::handleSocket(short events)
{
    if (events & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        // Reads even when the peer has hung up: a refusal still in the buffer then reaches
        // connackReceived() before the failure is told.
        if (const int result = mosquitto_loop_read(m_client, 1); result != MOSQ_ERR_SUCCESS) {
            connectionFailed(errorText(result));
            return false;
        }
    }
    // The read above may have closed the socket, so it is looked at again before writing.
    if ((events & POLLOUT) && mosquitto_socket(m_client) >= 0) {
        if (const int result = mosquitto_loop_write(m_client, 1); result != MOSQ_ERR_SUCCESS) {
            connectionFailed(errorText(result));
            return false;
        }
    }
    // A peer that has closed its side is gone, even where the library, in
    // the middle of a TLS handshake, would wait on it for ever.
    if (events & (POLLRDHUP | POLLHUP | POLLERR)) {
        connectionFailed(QStringLiteral("the broker closed the connection"));
        return false;
    }
    return true;
}

// The bytes the broker has sent on this connection, counted by the kernel
// (TLS or not), against what windlog asked for.
bool MqttPublisher::receivedTooMuch()
{
    tcp_info info{};
    socklen_t size = sizeof info;
    const int socket = mosquitto_socket(m_client);
    if (socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    if (int64_t(info.tcpi_bytes_received) <= mostUnaskedBytes + bytesPerAnswer * m_answersAsked)
        return false;
    mosquitto_disconnect(m_client);
    connectionFailed(QStringLiteral("the broker sent more than %1 MB that windlog never asked for")
                         .arg(mostUnaskedBytes / (1024 * 1024)));
    return true;
}

// A minute connected: the outage is over, and the next one is told and
// backed off from the start.
void MqttPublisher::connectionHeld()
{
    m_retryDelaySeconds = 1;
    m_outageTold = m_againTold = m_refusalTold = m_takeoverTold = false;
    m_shortConnections = 0;
}

void MqttPublisher::connackReceived(int result)
{
    if (result != 0) {
        // The library closes the socket after this; serveConnection() tells why.
        m_refusal = QStringLiteral("the broker refused the connection: %1")
                        .arg(QString::fromLocal8Bit(mosquitto_connack_string(result)));
        return;
    }
    greetBroker();
}

void MqttPublisher::greetBroker()
{
    m_connected = true;
    m_connectedSince = Clock::now();
    if (m_outageTold && !m_againTold)
        m_console.message(QStringLiteral("MQTT: connected to %1 again").arg(m_settings.brokerName()));
    m_againTold = m_outageTold;
    publishNow(m_settings.topic(QStringLiteral("availability")).toUtf8(), online, 1, true);
    if (m_settings.discoveryPrefix) {
        const auto configs = HomeAssistantDiscovery(m_settings, m_every, m_version);
        for (const DiscoveryConfig &config : configs)
            publishNow(config.topic.toUtf8(), config.payload, 1, true);
    }
    QByteArray latestState;
    std::map<QByteArray, QByteArray> retainedStates;
    {
        const std::lock_guard lock(m_mutex);
        latestState = m_latestState;
        retainedStates = m_retainedStates;
        m_outbox.clear(); // the latest states are all of it that counts now
    }
    if (!latestState.isEmpty())
        publishNow(m_settings.topic(QStringLiteral("state")).toUtf8(), latestState, 1, true);
    for (const auto &[topic, state] : retainedStates)
        publishNow(topic, state, 1, true);
}

void MqttPublisher::sendOutbox()
{
    std::deque<Message> messages;
    {
        const std::lock_guard lock(m_mutex);
        // The swap keeps the lock short: the caller can go on queueing while these messages are
        // handed to the library.
        messages.swap(m_outbox);
    }
    for (const Message &message : messages) {
        if (!publishNow(message.topic, message.payload, message.qos, message.retain))
            return;
    }
}

bool MqttPublisher::publishNow(const QByteArray &topic, const QByteArray &payload, int qos, bool retain)
{
    const int result = mosquitto_publish(m_client, nullptr, topic.constData(), static_cast<int>(payload.size()),
                                         payload.constData(), qos, retain);
    if (qos > 0)
        ++m_answersAsked;
    return result == MOSQ_ERR_SUCCESS;
}

// An outage is told once, when it starts; a refusal by the broker (a login
// it won't take) once more, as it needs the user's attention. A refusal is
// told as such, whatever went wrong with the connection after it.
void MqttPublisher::connectionFailed(const QString &failure)
{
    const bool refused = m_refusal.has_value();
    const QString reason = m_refusal.value_or(failure);
    // Taken and dropped again soon, twice in a row: with MQTT 3.1.1 a broker
    // says nothing when another client with the same id takes the session
    // over, which a second station of the same name does at each of its
    // tries. Told once, until a connection holds.
    if (m_connected && !refused && Clock::now() - m_connectedSince < heldConnection && ++m_shortConnections >= 2
        && !m_takeoverTold) {
        m_console.message(QStringLiteral("MQTT: %1 drops each connection soon after taking it: another client with the "
                                         "station name '%2' (client id windlog-%2) takes the connection, or the broker "
                                         "closes it on its own; give each station a --station of its own")
                              .arg(m_settings.brokerName(), m_settings.station));
        m_takeoverTold = true;
    }
    m_connected = false;
    {
        const std::lock_guard lock(m_mutex);
        m_outbox.clear();
    }
    if (!m_outageTold || (refused && !m_refusalTold)) {
        m_console.message(QStringLiteral("MQTT: no connection to %1 (%2); records go on, trying again in %3 s at the longest")
                              .arg(m_settings.brokerName(), reason, QString::number(longestRetryDelaySeconds)));
        m_outageTold = true;
        m_refusalTold = refused;
    }
}

void MqttPublisher::waitBeforeRetry()
{
    waitForWake(Clock::now() + std::chrono::seconds(m_retryDelaySeconds));
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds, until greetBroker() sets them back to
    // 1.
    m_retryDelaySeconds = std::min(m_retryDelaySeconds * 2, longestRetryDelaySeconds);
}

// Until then, or until the caller stops the thread.
void MqttPublisher::waitForWake(Clock::time_point until)
{
    while (!stopping() && Clock::now() < until) {
        pollfd wake = {m_thread.wakeUp().fd(), POLLIN, 0};
        if (::poll(&wake, 1, millisecondsUntil(until)) > 0)
            m_thread.wakeUp().drain();
    }
}

void MqttPublisher::sayGoodbye()
{
    if (!m_connected)
        return;
    sendOutbox();
    // After a proper disconnect the broker discards the will, so "offline" has to be published
    // here.
    publishNow(m_settings.topic(QStringLiteral("availability")).toUtf8(), offline, 1, true);
    mosquitto_disconnect(m_client);
    // Out with what is queued, the disconnect last.
    const auto deadline = Clock::now() + goodbyeTimeout;
    // One deadline for the whole loop: a broker that takes the data in small pieces can't stretch
    // it.
    while (mosquitto_want_write(m_client) && Clock::now() < deadline) {
        pollfd writable = {mosquitto_socket(m_client), POLLOUT, 0};
        if (writable.fd < 0 || ::poll(&writable, 1, millisecondsUntil(deadline)) <= 0
            || mosquitto_loop_write(m_client, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    m_connected = false;
}

BuiltOutput MakeMqttOutput(const std::optional<MqttSettings> &settings, int everySeconds, Console &console)
{
    if (!settings)
        return {};
    std::optional<QByteArray> password;
    if (const QString error = ReadMqttPassword(*settings, password); !error.isEmpty()) {
        console.message(error);
        return BuiltOutput::failed(EXIT_FAILURE);
    }
    auto publisher = std::make_unique<MqttPublisher>(*settings, password, everySeconds, console);
    if (!publisher->setUp())
        return BuiltOutput::failed(EXIT_FAILURE);
    return {std::move(publisher)};
}
