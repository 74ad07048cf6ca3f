/*
 * Runs a libmosquitto client from Qt's event loop without a thread. start sets the client up and
 * connectNow begins a connection; watchSocket then ties the socket to two notifiers, whose signals
 * call the library's read and write steps. The broker's answer arrives in connected, which
 * publishes the availability, the discovery configs and the latest record. Failures of these steps
 * meet in connectionFailed, which switches the notifiers off and starts m_retry, and that leads
 * back to connectNow. start must come before the rest has any effect, and finish belongs before
 * destruction for a clean goodbye.
 */
#include "MqttPublisher.h"

#include "Console.h"
#include "HomeAssistant.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int keepAliveSeconds = 30;
constexpr int longestRetryDelaySeconds = 60;
const QByteArray online = "online", offline = "offline";

// MOSQ_ERR_ERRNO means that the cause is in errno, so this must be called straight after the
// failing call, before anything else can overwrite it.
QString errorText(int result)
{
    if (result == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromLocal8Bit(mosquitto_strerror(result));
}

// A plain function, as the C library needs; `publisher` is the `this` that start gave to
// mosquitto_new.
void onConnect(mosquitto *, void *publisher, int result)
{
    static_cast<MqttPublisher *>(publisher)->connected(result);
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::optional<QByteArray> password, int everySeconds,
                             Console &console)
    : m_settings(std::move(settings)), m_password(std::move(password)), m_every(everySeconds), m_console(console)
{
    m_housekeeping.setInterval(1000);
    connect(&m_housekeeping, &QTimer::timeout, this, [this] {
        // Between two attempts there may be no socket, and then there is nothing to keep alive. A
        // ping queued here needs the write notifier, hence the update after it.
        if (m_client && mosquitto_socket(m_client) >= 0) {
            if (const int result = mosquitto_loop_misc(m_client); result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_NO_CONN)
                connectionFailed(errorText(result));
            updateWriteInterest();
        }
    });
    // Single-shot, so the timer is active only while an attempt is waited for; connectionFailed
    // relies on that to tell a second report of the same failure.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectNow);
}

MqttPublisher::~MqttPublisher()
{
    // The notifiers go before the client, whose destruction closes the socket that they watch.
    // m_client is null when start was never called.
    dropSocket();
    m_retired.clear();
    if (m_client)
        mosquitto_destroy(m_client);
}

bool MqttPublisher::start()
{
    // The library is initialised once for the whole process, however many publishers are started.
    static const bool initialised = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
    if (!initialised)
        return false;
    const QByteArray clientId = "windlog-" + m_settings.station.toUtf8();
    // The session is a clean one, so the broker keeps nothing for this client between connections.
    // A broker drops the older of two connections with the same client id, so stations on one
    // broker need different names.
    m_client = mosquitto_new(clientId.constData(), true, this);
    if (!m_client)
        return false;
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, onConnect);
    const QByteArray availability = m_settings.topic(QStringLiteral("availability")).toUtf8();
    // The will has to be set before connecting, as it travels in the connect message. The broker
    // publishes it when the connection is lost without a disconnect, and as it is retained, later
    // subscribers see "offline" too.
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
        // The second argument is a single CA file, the third a directory of certificates; one of
        // the two is given.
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
    m_housekeeping.start();
    connectNow();
    // True means that the client is set up, not that it is connected: a failed first attempt is
    // already waiting for its retry.
    return true;
}

// Called from start and from the retry timer, never from a notifier's signal, which is why the
// retired notifiers can be deleted here.
void MqttPublisher::connectNow()
{
    dropSocket();
    m_retired.clear();
    // The name is looked up by the system's resolver here: a resolver that
    // hangs holds the counting loop as long, so a LAN broker is best given by
    // address or by a name in /etc/hosts.
    const QByteArray host = m_settings.host.toUtf8();
    // This only begins the connection: m_connected stays false until the broker's answer has been
    // read and connected is called.
    const int result = mosquitto_connect_async(m_client, host.constData(), m_settings.port, keepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS) {
        connectionFailed(errorText(result));
        return;
    }
    watchSocket();
}

void MqttPublisher::watchSocket()
{
    const int socket = mosquitto_socket(m_client);
    if (socket < 0)
        return;
    m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &MqttPublisher::readable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MqttPublisher::writable);
    updateWriteInterest();
}

// A notifier may be dropped from inside its own signal (a refusal comes in
// while reading): it is only switched off here, and deleted at the next
// attempt, which a timer starts.
void MqttPublisher::dropSocket()
{
    // Moving a notifier out leaves a null pointer behind, so a second call finds nothing to do.
    for (auto *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            m_retired.push_back(std::move(*notifier));
        }
    }
}

// A socket can nearly always be written to, so a write notifier left on would fire without pause.
// It is on only while the library has bytes waiting, and this is called after each step that may
// queue or send some.
void MqttPublisher::updateWriteInterest()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
}

void MqttPublisher::readable()
{
    // The read may call connected before it returns. If the broker refused, connectionFailed has
    // then already run, and a further error from here ends at its check of m_retry.
    if (const int result = mosquitto_loop_read(m_client, 1); result != MOSQ_ERR_SUCCESS) {
        connectionFailed(errorText(result));
        return;
    }
    updateWriteInterest();
}

void MqttPublisher::writable()
{
    if (const int result = mosquitto_loop_write(m_client, 1); result != MOSQ_ERR_SUCCESS) {
        connectionFailed(errorText(result));
        return;
    }
    updateWriteInterest();
}

void MqttPublisher::connected(int result)
{
    if (result != 0) {
        // Refused: the socket closes, and the next attempt waits as after any
        // other failure.
        connectionFailed(QStringLiteral("the broker refused the connection: %1")
                             .arg(QString::fromLocal8Bit(mosquitto_connack_string(result))),
                         true);
        return;
    }
    // Set before the publishing below, since publish discards everything while it is false.
    m_connected = true;
    m_retryDelaySeconds = 1;
    m_refusalTold = false;
    if (m_outageTold)
        m_console.message(QStringLiteral("MQTT: connected to %1 again").arg(m_settings.brokerName()));
    m_outageTold = false;
    // Replaces the retained "offline" that the will or an earlier finish left at the broker.
    publish(m_settings.topic(QStringLiteral("availability")), online, 1, true);
    if (m_settings.discoveryPrefix) {
        const auto configs = HomeAssistantDiscovery(m_settings, m_every, QCoreApplication::applicationVersion());
        for (const DiscoveryConfig &config : configs)
            publish(config.topic, config.payload, 1, true);
    }
    // Empty until the first record; otherwise the record that was made last, perhaps during the
    // outage.
    if (!m_latestState.isEmpty())
        publish(m_settings.topic(QStringLiteral("state")), m_latestState, 1, true);
}

// An outage is told once, when it starts; a refusal by the broker (a login
// it won't take) once more, as it needs the user's attention.
void MqttPublisher::connectionFailed(const QString &reason, bool refused)
{
    if (m_retry.isActive())
        return; // this attempt has failed already
    m_connected = false;
    // The notifiers are off before the library ends the connection, so that none watches a
    // descriptor that has been closed.
    dropSocket();
    mosquitto_disconnect(m_client);
    // If the broker is unreachable and later refuses the login, two messages appear: the first
    // sets m_outageTold, the second m_refusalTold. Further failures of either kind stay silent
    // until connected clears both.
    if (!m_outageTold || (refused && !m_refusalTold)) {
        m_console.message(QStringLiteral("MQTT: no connection to %1 (%2); records go on, trying again in %3 s at the longest")
                              .arg(m_settings.brokerName(), reason)
                              .arg(longestRetryDelaySeconds));
        m_outageTold = true;
        m_refusalTold = refused;
    }
    m_retry.start(m_retryDelaySeconds * 1000);
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 s, as 64 is cut to the limit; connected sets
    // the delay back to 1.
    m_retryDelaySeconds = std::min(m_retryDelaySeconds * 2, longestRetryDelaySeconds);
}

// Discards the message while there is no connection. A failure here clears m_connected, so the
// rest of a series, such as the discovery configs, is discarded as well.
void MqttPublisher::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_connected)
        return;
    const QByteArray name = topic.toUtf8();
    const int result = mosquitto_publish(m_client, nullptr, name.constData(), static_cast<int>(payload.size()),
                                         payload.constData(), qos, retain);
    if (result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_NO_CONN)
        connectionFailed(errorText(result));
    else
        updateWriteInterest();
}

// Sent with QoS 0 and not retained: a lost window is replaced by the next. A speed of 4.5 is
// written as 4.50, and a window without a speed as null.
void MqttPublisher::publishWindow(const QByteArray &time, std::optional<double> speed)
{
    const QByteArray payload = "{\"time\": \"" + time + "\", \"speed\": "
        + (speed ? QByteArray::number(*speed, 'f', 2) : QByteArray("null")) + "}";
    publish(m_settings.topic(QStringLiteral("live")), payload, 0, false);
}

void MqttPublisher::publishRecord(const QByteArray &json)
{
    // Kept before publishing, so that a record made during an outage is there for connected to
    // send.
    m_latestState = json;
    publish(m_settings.topic(QStringLiteral("state")), json, 1, true);
}

void MqttPublisher::finish()
{
    m_retry.stop();
    m_housekeeping.stop();
    if (!m_connected)
        return;
    // Sent by hand because a broker discards the will at a clean disconnect, and subscribers would
    // go on seeing "online".
    publish(m_settings.topic(QStringLiteral("availability")), offline, 1, true);
    mosquitto_disconnect(m_client);
    // Out with what is queued, the disconnect last.
    const QDeadlineTimer deadline(500);
    // The event loop no longer does the writing at this point, so the queue is emptied here, until
    // it is empty, a write fails or the time is up.
    while (mosquitto_want_write(m_client) && !deadline.hasExpired()) {
        if (mosquitto_loop_write(m_client, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    m_connected = false;
    dropSocket();
}
