#pragma once

#include "MqttSettings.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class Console;
class QSocketNotifier;
struct mosquitto;

// Publishes the recorder's windows and records to an MQTT broker with
// libmosquitto, driven from Qt's event loop through the client's socket: the
// recorder's loop hands the events on between two samples, so the client has
// no thread of its own. While the broker is away the records go on: nothing
// is queued but the latest record, which is published when it is back.
class MqttPublisher : public QObject
{
public:
    MqttPublisher(MqttSettings settings, std::optional<QByteArray> password, int everySeconds, Console &console);
    ~MqttPublisher() override;

    // Starts connecting; false, with the reason told, when the client can't
    // even be set up (a CA file that doesn't load, say).
    bool start();
    void publishWindow(const QByteArray &time, std::optional<double> speed);
    void publishRecord(const QByteArray &json);
    // "offline", a clean disconnect, and the last bytes out, in at most 0.5 s.
    void finish();

    // libmosquitto's callbacks, on this thread.
    void connected(int result);

private:
    void connectNow();
    void watchSocket();
    void dropSocket();
    void readable();
    void writable();
    void updateWriteInterest();
    void connectionFailed(const QString &reason, bool refused = false);
    void publish(const QString &topic, const QByteArray &payload, int qos, bool retain);

    MqttSettings m_settings;
    std::optional<QByteArray> m_password;
    int m_every;
    Console &m_console;

    mosquitto *m_client = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier, m_writeNotifier;
    std::vector<std::unique_ptr<QSocketNotifier>> m_retired;
    QTimer m_housekeeping; // keep-alive pings and retries of unacknowledged messages
    QTimer m_retry;
    int m_retryDelaySeconds = 1;
    bool m_connected = false;
    bool m_outageTold = false;
    bool m_refusalTold = false;
    QByteArray m_latestState;
};
