#include "Responsiveness.h"

#include "MeasureOnce.h"
#include "Module1.h"
#include "Statistics.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A click as it reaches the program: posted from outside the user-interface
// thread. Qt's mouse events can only be made on that thread, so the click is
// turned into a press and a release when it is delivered.
class ClickEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    ClickEvent() : QEvent(type()) {}
};

class ClickTarget : public QObject
{
public:
    explicit ClickTarget(QPushButton &button) : m_button(button) {}

    bool event(QEvent *event) override
    {
        if (event->type() != ClickEvent::type())
            return QObject::event(event);
        const QPointF centre = QRectF(m_button.rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, m_button.mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, m_button.mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_button, &press);
        QCoreApplication::sendEvent(&m_button, &release);
        return true;
    }

private:
    QPushButton &m_button;
};

// Posts one click at a time, from its own thread as the window system would,
// at random moments 2 to 12 ms apart, and notes each one's delay.
class Clicker
{
public:
    explicit Clicker(QPushButton &button)
        : m_target(button)
    {
        QObject::connect(&button, &QPushButton::clicked, [this] {
            const auto postedAt = SteadyClock::time_point(SteadyClock::duration(m_postedAt.load()));
            m_delays.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - postedAt).count());
            m_handled = true;
        });
    }

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    std::vector<double> stop()
    {
        m_stop = true;
        m_thread.join();
        return std::exchange(m_delays, {});
    }

private:
    void run()
    {
        std::mt19937 random(1);
        std::uniform_int_distribution<int> pause(2000, 12000);
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            if (!m_handled)
                continue;
            m_handled = false;
            m_postedAt = SteadyClock::now().time_since_epoch().count();
            QCoreApplication::postEvent(&m_target, new ClickEvent);
        }
    }

    ClickTarget m_target;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_handled{true};
    std::atomic<SteadyClock::rep> m_postedAt{0};
    std::vector<double> m_delays; // written on the user-interface thread only
};

void printRow(const char *when, const std::vector<double> &delays)
{
    std::printf("| %s | %zu | %.3f | %.3f | %.3f |\n", when, delays.size(), median(delays),
                quantile(delays, 0.99), quantile(delays, 1));
}

} // namespace

int benchResponsiveness(int seconds)
{
    QPushButton button(QStringLiteral("Konec měření"));
    button.resize(121, 33);
    button.show();
    Clicker clicker(button);
    const PortEntries &port = Module1::entries();
    port.OPENCOM("COM1,9600,N,8,1");
    port.DTR(1);

    clicker.start();
    for (int cycle = 0; cycle < seconds; ++cycle)
        MeasureOnce(port, ProcessPendingEvents);
    const std::vector<double> measuring = clicker.stop();

    clicker.start();
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const std::vector<double> waiting = clicker.stop();
    port.CLOSECOM();

    std::printf("| while | clicks | median (ms) | p99 (ms) | max (ms) |\n|---|---:|---:|---:|---:|\n");
    printRow("measuring", measuring);
    printRow("idle (reference)", waiting);
    std::printf("\nclick-p99-ratio %.3f\nclick-p99 %.3f\n", quantile(measuring, 0.99) / quantile(waiting, 0.99),
                quantile(measuring, 0.99));
    return 0;
}
