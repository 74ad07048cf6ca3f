#pragma once

#include "MqttSettings.h"
#include "Output.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

class Console;
struct AlarmChange;
struct MeasuredWindow;
struct WindRecord;
struct mosquitto;

// Publishes the recorder's windows and records to an MQTT broker with
// libmosquitto, on a thread of its own that owns the client from begin() to
// finish(): the look-up of the broker's name, connecting to each of its
// addresses in turn, the TLS handshake, reading and writing all happen there,
// so that none of them holds up the caller. The caller hands its messages over
// through an outbox and never waits for the network. While the broker is away
// nothing is kept but the latest record, which is published again on every
// connection, and each alarm's latest state.
class MqttPublisher : public Output
{
public:
    MqttPublisher(MqttSettings settings, std::optional<QByteArray> password, int everySeconds, Console &console);
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Sets the client up; false, with the reason told, when it can't be (a CA
    // file that doesn't load, say).
    bool setUp();
    // Starts the client's thread.
    void begin() override;
    // From the caller's thread: each window live, each record as the state.
    void addWindow(const MeasuredWindow &window) override;
    void addRecord(const WindRecord &record) override;
    // An alarm's change to ON or OFF, retained; nothing while it is unknown.
    void alarmChanged(const AlarmChange &change) override;
    // Whether the broker has taken the connection.
    std::optional<OutputHealth> health() const override;
    // Out with what is queued, then "offline" and a clean disconnect, and the
    // thread ends.
    void stop() override;
    bool finish(Clock::time_point deadline) override;

    // libmosquitto's callback, on the client's thread.
    void connackReceived(int result);

private:
    void publishSensor(const QByteArray &state);
    struct Message
    {
        QByteArray topic, payload;
        int qos = 0;
        bool retain = false;
    };
    using Clock = std::chrono::steady_clock;

    // The caller's side.
    void enqueue(Message message);

    // The client's thread.
    void run();
    bool connectToBroker();
    void serveConnection();
    bool handleSocket(short events);
    bool receivedTooMuch();
    void connectionHeld();
    void connectionFailed(const QString &failure);
    void waitBeforeRetry();
    void waitForWake(Clock::time_point until);
    void greetBroker();
    void sendOutbox();
    void sayGoodbye();
    bool publishNow(const QByteArray &topic, const QByteArray &payload, int qos, bool retain);
    bool stopping() const;

    const MqttSettings m_settings;
    const std::optional<QByteArray> m_password;
    const int m_every;
    Console &m_console;
    const QString m_version;

    mosquitto *m_client = nullptr;
    WorkerThread m_thread;
    std::atomic<bool> m_connected{false};

    // Shared by both sides, under the mutex.
    mutable std::mutex m_mutex;
    std::deque<Message> m_outbox;
    QByteArray m_latestState;
    // The alarms' ON or OFF and the sensor's state, by topic: published again on every connection.
    std::map<QByteArray, QByteArray> m_retainedStates;

    // The client's thread alone.
    Clock::time_point m_connackDue;
    std::optional<QString> m_refusal; // why the broker refused this connection
    int m_retryDelaySeconds = 1;
    bool m_outageTold = false;
    bool m_refusalTold = false;
    bool m_againTold = false;
    Clock::time_point m_connectedSince;
    int m_shortConnections = 0; // in a row, each dropped by the broker within a minute
    bool m_takeoverTold = false;
    // What the broker may send on this connection: windlog subscribes to
    // nothing, so an acknowledgement for each message of QoS 1 and an
    // answer to each ping, past a bound for the rest.
    int64_t m_answersAsked = 0;
};

// The publisher that the options ask for, its password read and its thread
// started (exit 1, told, when it can't be); none without a broker.
BuiltOutput MakeMqttOutput(const std::optional<MqttSettings> &settings, int everySeconds, Console &console);
